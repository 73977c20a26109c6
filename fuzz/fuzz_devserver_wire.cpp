// fuzz-deps: devserver_lib network
//
// The devserver's reading of what a client sends: frames cut off a stream, then the payload
// layouts, the hello, UTF-16LE and UTF-8 text and numbers. The input is the byte stream.
//
// What must hold:
//   - CutFrame takes exactly one encoded frame off the front, or nothing (waiting for more, the
//     buffer untouched), or refuses the stream with a reason; L is never trusted beyond its bounds;
//   - each layout reads back to the bytes it came from;
//   - the hello's fields never hold the separator they were cut at;
//   - text survives UTF-16 -> UTF-8 -> UTF-16 (lone surrogates become U+FFFD), and valid UTF-8
//     survives the way back;
//   - numbers are read as the client reads them (the client's own ParseDecimal).
#include "devserver/wire.h"
#include "network/MessageFields.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace devserver;

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_devserver_wire: %s\n", what);
        std::abort();
    }
}

bool IsSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

void CheckUtf8(const std::u16string& text)
{
    const std::string utf8 = ToUtf8(text);
    std::u16string back;
    Check(FromUtf8(utf8, back), "ToUtf8 made UTF-8 that FromUtf8 refuses");
    Check(back.size() == text.size(), "UTF-8 round trip changed the number of units");
    for (size_t i = 0; i < text.size(); ++i) {
        if (!IsSurrogate(text[i]))
            Check(back[i] == text[i], "UTF-8 round trip changed a unit");
        else
            Check(back[i] == text[i] || back[i] == 0xFFFD, "a surrogate came back as another unit");
    }
}

// The devserver and the client read a number token alike: the client's ParseDecimal works on the
// 8-bit narrowed text, so only tokens of ASCII units are compared.
void CheckNumber(const std::u16string& token)
{
    std::string ascii;
    for (char16_t c : token) {
        if (c == 0 || c > 0x7F)
            return;
        ascii.push_back(static_cast<char>(c));
    }
    const int32_t server = ReadNumber(token);
    const int32_t client = ParseDecimal(CString(ascii));
    if (server != client) {
        std::fprintf(stderr, "fuzz_devserver_wire: \"%s\" reads as %d here, %d in the client\n",
                     ascii.c_str(), server, client);
        std::abort();
    }
}

void CheckPayload(const Frame& frame)
{
    const std::string& payload = frame.payload;
    Check(payload.size() % 2 == 0, "a cut frame has an odd payload");
    const std::u16string text = DecodeText(payload);
    Check(text.size() == payload.size() / 2, "DecodeText is not one unit per two bytes");
    Check(EncodeText(text) == payload, "EncodeText does not give the payload back");
    CheckUtf8(text);

    int32_t w0 = 0, w1 = 0;
    std::u16string rest;
    if (SplitWords(payload, w0, w1, rest)) {
        Check(payload.size() >= 8, "SplitWords read words that are not there");
        Check(WordsPayload(w0, w1, rest) == payload, "words and text do not give the payload back");
    } else {
        Check(payload.size() < 8, "SplitWords refused a payload with both words");
    }
    int32_t value = 0;
    if (ReadInt32Payload(payload, value))
        Check(payload.size() == 4 && Int32Payload(value) == payload, "one-word payload changed");
    else
        Check(payload.size() != 4, "ReadInt32Payload refused four bytes");

    HelloRequest hello;
    if (ParseHello(text, hello)) {
        Check(!hello.user.empty(), "a hello without a user was taken");
        for (const std::u16string* field : {&hello.user, &hello.password, &hello.version})
            Check(field->find(u';') == std::u16string::npos, "a hello field holds its separator");
    }
    (void)IsTypingNotice(text);

    // Every ';' field as a number, as the server reads states, room ids and words in text.
    std::u16string fields = text;
    while (!fields.empty())
        CheckNumber(NextToken(fields, u";"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);

    // Valid UTF-8 comes back byte for byte.
    std::u16string wide;
    if (FromUtf8(input, wide))
        Check(ToUtf8(wide) == input, "valid UTF-8 did not survive the way back");

    std::string buffer = input;
    for (;;) {
        const std::string before = buffer;
        CutResult cut = CutFrame(buffer);
        if (cut.status == CutStatus::kNeedMore) {
            Check(buffer == before, "waiting for more changed the buffer");
            Check(cut.error.empty(), "waiting for more came with an error");
            if (before.size() >= 4) {
                // Only a sound length may be waited for.
                const int32_t L = int32_t(uint32_t(uint8_t(before[0])) | uint32_t(uint8_t(before[1])) << 8 |
                                          uint32_t(uint8_t(before[2])) << 16 |
                                          uint32_t(uint8_t(before[3])) << 24);
                Check(L >= kMinFrameLength && L <= kMaxFrameLength && L % 2 == 0,
                      "waiting for the rest of a frame whose length is bad");
                Check(before.size() < size_t(L) + 4, "waiting although the frame is whole");
            }
            break;
        }
        if (cut.status == CutStatus::kBad) {
            Check(!cut.error.empty(), "a bad frame without a reason");
            break;
        }
        const std::string encoded = EncodeFrame(cut.frame.kind, cut.frame.payload);
        Check(encoded.size() <= before.size() && before.compare(0, encoded.size(), encoded) == 0,
              "the cut frame is not the front of the buffer");
        Check(buffer == before.substr(encoded.size()), "the rest of the buffer changed");
        Check(cut.frame.payload.size() + 2 <= size_t(kMaxFrameLength), "a frame past the limit");
        CheckPayload(cut.frame);
    }
    return 0;
}
