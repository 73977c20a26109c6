// The cost of Persian text per message and per key: laying out a received line, reading a
// shown line back for sending, and picking the letter forms the drawing needs. A long message
// line (about 200 characters of words, numbers, a Latin word and signs) is the case that counts:
// each key typed lays the whole text out again.
#include "GUIClasses/PersianText.h"
#include "GUIClasses/PersianTextBidi.h"
#include "network/Messages.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

// Windows-1256: "salam, saat 10:30 miayam (shanbe) ok 12 GB" and the like, repeated.
CString LongLine()
{
    const std::string piece =
        "\xD3\xE1\xC7\xE3\xA1 \xD3\xC7\xDA\xCA 10:30 \xE3\xED\x9D\xC2\xED\xE3 (\xD4\xE4\xC8\xE5) ok 12 GB \xBF ";
    std::string line;
    while (line.size() + piece.size() <= 200)
        line += piece;
    return CString(line);
}

void BM_ReorderForDisplay(benchmark::State& state)
{
    const CString line = LongLine();
    for (auto _ : state)
        benchmark::DoNotOptimize(ReorderForDisplay(line));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReorderForDisplay);

void BM_ConvertToBstr(benchmark::State& state)
{
    const CString shown = ReorderForDisplay(LongLine());
    for (auto _ : state)
        benchmark::DoNotOptimize(ConvertToBstr(shown));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConvertToBstr);

void BM_ShapeForDrawing(benchmark::State& state)
{
    const CString shown = ReorderForDisplay(LongLine());
    for (auto _ : state)
        benchmark::DoNotOptimize(persian::ShapeForDrawing(shown.str()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ShapeForDrawing);

// A received private message frame: sender, language prefix and text, as UTF-16LE units.
std::vector<BYTE> PrivateMessageFrame(const std::u16string& text)
{
    std::vector<BYTE> payload;
    for (char16_t unit : text) {
        payload.push_back(BYTE(unit));
        payload.push_back(BYTE(unit >> 8));
    }
    std::vector<BYTE> frame;
    const uint32_t length = uint32_t(payload.size() + 2);
    for (int shift = 0; shift < 32; shift += 8)
        frame.push_back(BYTE(length >> shift));
    frame.push_back(BYTE(MSG_PRIVATE_MESSAGE));
    frame.push_back(BYTE(MSG_PRIVATE_MESSAGE >> 8));
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

void ParseFrame(const std::vector<BYTE>& frame, std::vector<BYTE>& buffer)
{
    buffer = frame;
    int fill = int(buffer.size());
    MsgHolderStruct holder;
    holder.CreateByKind(MSG_PRIVATE_MESSAGE);
    benchmark::DoNotOptimize(holder.message->Parse(buffer.data(), fill));
}

// A received private message of Persian text against one of Latin text of the same length, both
// parsed in the same iterations (sender, prefix, narrowing and putting in display order); the
// "ratio" counter is the Persian time over the Latin one.
void BM_ParsePrivateMessagePersianOverLatin(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    std::u16string persian = u"alice;FA ";
    std::u16string latin = u"alice;EN C=0 ";
    const std::u16string persianWords = u"\u0633\u0644\u0627\u0645\u060C \u06A9\u062C\u0627\u06CC\u06CC\u061F "
                                        u"\u0641\u0631\u062F\u0627 \u0645\u06CC\u200C\u0622\u06CC\u0645 ";
    const std::u16string latinWords = u"hello, where are you? tomorrow I will come ";
    const size_t length = size_t(state.range(0));
    while (persian.size() < length)
        persian += persianWords;
    while (latin.size() < persian.size())
        latin += latinWords;
    persian.resize(length);
    latin.resize(persian.size());
    const std::vector<BYTE> persianFrame = PrivateMessageFrame(persian);
    const std::vector<BYTE> latinFrame = PrivateMessageFrame(latin);
    std::vector<BYTE> buffer;
    double persianSeconds = 0, latinSeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ParseFrame(persianFrame, buffer);
        const auto t1 = Clock::now();
        ParseFrame(latinFrame, buffer);
        const auto t2 = Clock::now();
        persianSeconds += std::chrono::duration<double>(t1 - t0).count();
        latinSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["persian_us"] = 1e6 * persianSeconds / n;
    state.counters["latin_us"] = 1e6 * latinSeconds / n;
    state.counters["ratio"] = latinSeconds > 0 ? persianSeconds / latinSeconds : 0;
}
BENCHMARK(BM_ParsePrivateMessagePersianOverLatin)->Arg(40)->Arg(200)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
