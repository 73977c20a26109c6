// The webcam frame on the wire and its reassembly from reads of any size.
#include "Webcam/FrameReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// Copies every byte of the string, including NULs when it was built with an explicit length.
Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Builds an eight-byte header by hand: three magic bytes, one spare byte, then the length least
// significant byte first. Length 0x0304 gives 04 03 00 00.
Bytes Header(const char* magic, DWORD length)
{
    Bytes h(magic, magic + 3);
    h.push_back(0x5A);  // the spare byte: any value is ignored
    for (int i = 0; i < 4; ++i)
        h.push_back(static_cast<BYTE>(length >> (8 * i)));
    return h;
}

// Built by the code under test, so the header is always well formed.
Bytes Frame(const std::string& jpeg) { return BuildWebcamFrame(reinterpret_cast<const BYTE*>(jpeg.data()), static_cast<DWORD>(jpeg.size())); }

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// pendingReceived and pendingExpected describe a frame still open after the last read.
struct Result {
    std::vector<std::string> frames;
    unsigned long dropped = 0;
    DWORD pendingReceived = 0;
    DWORD pendingExpected = 0;
};

// Feeds the stream in reads cut at the given offsets.
Result Feed(const Bytes& stream, const std::vector<size_t>& cuts)
{
    CWebcamFrameReader reader;
    Result r;
    size_t from = 0;
    // Feeds the bytes from `from` up to `to`, then moves `from` on. Cuts must rise and stay within
    // the stream.
    auto feedTo = [&](size_t to) {
        reader.Feed(stream.data() + from, to - from, [&](const BYTE* jpeg, DWORD length) {
            r.frames.emplace_back(reinterpret_cast<const char*>(jpeg), length);
        });
        from = to;
    };
    for (size_t cut : cuts)
        feedTo(cut);
    // The rest of the stream goes in the last read. If the last cut equals the size, this read is
    // empty and the reader must accept that.
    feedTo(stream.size());
    r.dropped = reader.DroppedHeaders();
    r.pendingReceived = reader.ReceivedCount();
    r.pendingExpected = reader.ExpectedLength();
    return r;
}

TEST(WebcamFrame, HeaderIsAtSignsSpareZeroAndLittleEndianLength)
{
    Bytes frame = BuildWebcamFrame(reinterpret_cast<const BYTE*>("xyz"), 3);
    // Length 3 is written as 03 00 00 00 after "@@@" and a zero spare byte.
    EXPECT_EQ(frame, B(std::string("@@@\0\3\0\0\0xyz", 11)));
    // 0x01020304 & 0xFFFF is 0x0304, that is 772 zero bytes, so the length field must read 04 03
    // 00 00.
    Bytes big(0x01020304 & 0xFFFF);  // only the length bytes matter here
    Bytes header = BuildWebcamFrame(big.data(), 0x0304);
    EXPECT_EQ(Bytes(header.begin(), header.begin() + 8), B(std::string("@@@\0\x04\x03\0\0", 8)));
    // No payload gives the header alone with length zero.
    EXPECT_EQ(BuildWebcamFrame(nullptr, 0), B(std::string("@@@\0\0\0\0\0", 8)));
}

TEST(CWebcamFrameReader, CasesGiveTheSameFramesHoweverTheReadsAreCut)
{
    struct Case {
        const char* name;
        Bytes stream;
        std::vector<std::string> frames;
        unsigned long dropped;
        DWORD pendingReceived;  // of a frame still open at the end
    };
    // The payload holds "@@@", so the reader must not look for a new header while a frame's bytes
    // are still owed.
    const std::string first = "\xFF\xD8 first picture @@@ with at signs \xFF\xD9";
    const std::string second = "\xFF\xD8 second \xFF\xD9";
    const Case cases[] = {
        {"one frame", Frame(first), {first}, 0, 0},
        {"two frames", Cat({Frame(first), Frame(second)}), {first, second}, 0, 0},
        {"bytes before the first '@' are skipped", Cat({B("junk\n"), Frame(first)}), {first}, 0, 0},
        {"garbage between frames", Cat({Frame(first), B("no marks here"), Frame(second)}), {first, second}, 0, 0},
        {"a header not starting with @@@ is dropped whole",
         Cat({Header("@@x", 3), B("abc"), Frame(second)}), {second}, 1, 0},
        // The eight bytes go whole even when a real header starts inside them.
        {"a bad header swallows a frame that starts inside it",
         Cat({B("@x"), Frame("123456789"), Frame(second)}), {second}, 1, 0},
        {"length 0 completes at once", Cat({Frame(""), Frame(second)}), {"", second}, 0, 0},
        {"a length above the cap drops the header",
         Cat({Header("@@@", kWebcamMaxFrameLength + 1), Frame(first)}), {first}, 1, 0},
        {"length 0xFFFFFFFF is refused before any allocation", Cat({Header("@@@", 0xFFFFFFFFu), Frame(second)}), {second}, 1, 0},
        {"a truncated last frame stays open", Cat({Frame(first), Header("@@@", 100), B("only part")}), {first}, 0, 9},
        {"a lone '@' at the end waits for its header", Cat({Frame(second), B("@@")}), {second}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole stream in one read; only this run also checks the bytes of a frame left open.
        const Result whole = Feed(c.stream, {});
        EXPECT_EQ(whole.frames, c.frames);
        EXPECT_EQ(whole.dropped, c.dropped);
        EXPECT_EQ(whole.pendingReceived, c.pendingReceived);
        // One byte a read.
        std::vector<size_t> everyByte;
        // Cuts at 1 to size-1 make every read one byte long; an empty stream gets no cuts.
        for (size_t i = 1; i < c.stream.size(); ++i)
            everyByte.push_back(i);
        const Result bytewise = Feed(c.stream, everyByte);
        EXPECT_EQ(bytewise.frames, c.frames);
        EXPECT_EQ(bytewise.dropped, c.dropped);
        // Two reads, cut at every offset.
        for (size_t cut = 0; cut <= c.stream.size(); ++cut) {
            const Result split = Feed(c.stream, {cut});
            // ASSERT ends the test at the first cut that fails, instead of reporting every later
            // cut.
            ASSERT_EQ(split.frames, c.frames) << "cut at " << cut;
            ASSERT_EQ(split.dropped, c.dropped) << "cut at " << cut;
        }
    }
}

// A header whose length equals the cap is accepted, and a buffer is held while the payload is
// awaited. Reset must drop it, so the next header is parsed fresh rather than taken as payload.
TEST(CWebcamFrameReader, TheCapItselfIsAcceptedAndResetForgetsThePartialFrame)
{
    CWebcamFrameReader reader;
    Bytes header = Header("@@@", kWebcamMaxFrameLength);
    int frames = 0;
    // A header alone delivers nothing, so the count is still zero before the second feed.
    reader.Feed(header.data(), header.size(), [&](const BYTE*, DWORD) { ++frames; });
    EXPECT_TRUE(reader.HasFrameBuffer());
    EXPECT_EQ(reader.ExpectedLength(), kWebcamMaxFrameLength);
    EXPECT_EQ(reader.DroppedHeaders(), 0u);
    reader.Reset();
    EXPECT_FALSE(reader.HasFrameBuffer());
    Bytes next = Frame("after");
    std::string got;
    reader.Feed(next.data(), next.size(), [&](const BYTE* jpeg, DWORD length) {
        got.assign(reinterpret_cast<const char*>(jpeg), length);
        ++frames;
    });
    // One frame in all: the open frame was never delivered, and "after" was parsed as its own
    // frame.
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(got, "after");
}

}  // namespace
