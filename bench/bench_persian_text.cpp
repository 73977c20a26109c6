// The cost of Persian text per message and per key: laying out a received line, reading a
// shown line back for sending, and picking the letter forms the drawing needs. A long message
// line (about 200 characters of words, numbers, a Latin word and signs) is the case that counts:
// each key typed lays the whole text out again.
#include "GUIClasses/PersianText.h"
#include "GUIClasses/PersianTextBidi.h"

#include <benchmark/benchmark.h>

#include <string>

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

}  // namespace

BENCHMARK_MAIN();
