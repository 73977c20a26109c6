// fuzz-deps: Webcam imagecodec platform_capture platform_display platform_avi
//
// The webcam link's receive path as pure code: the peer's bytes in reads of a size the input
// chooses, first through the token check (as the listening or the connecting side), then, once
// the token passed, through the frame reassembler as the link hands them to the camera object.
// The check judges exactly the first four bytes however they are split, takes nothing after
// them, and the reassembler never expects more than its cap.
//
// Input: a byte (bit 0: connecting side; bits 1-7: the read size, 1 + value, or all at once
// for 0), the token (4 bytes), then the stream.
#include "Webcam/FrameReader.h"
#include "Webcam/WebcamToken.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_webcam_link: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    const bool connecting = data[0] & 1;
    const size_t step = (data[0] >> 1) ? 1 + (data[0] >> 1) : size;
    int32_t token = 0;
    std::memcpy(&token, data + 1, 4);
    const BYTE* stream = data + 5;
    const size_t length = size - 5;

    CWebcamTokenCheck check;
    check.Reset(token);
    CWebcamFrameReader reader;
    size_t taken = 0, handedOn = 0;
    for (size_t at = 0; at < length; at += step) {
        const int n = static_cast<int>(length - at < step ? length - at : step);
        if (check.GetState() == CWebcamTokenCheck::State::Pending) {
            const int took = check.Take(stream + at, n);
            Check(took >= 0 && took <= n, "took more than the read");
            taken += static_cast<size_t>(took);
            if (check.GetState() == CWebcamTokenCheck::State::Failed)
                break;  // the link ends
            if (check.GetState() == CWebcamTokenCheck::State::Passed && connecting && n > took) {
                reader.Feed(stream + at + took, static_cast<size_t>(n - took), [](const BYTE*, DWORD) {});
                handedOn += static_cast<size_t>(n - took);
            }
            continue;
        }
        reader.Feed(stream + at, static_cast<size_t>(n), [](const BYTE*, DWORD) {});
        handedOn += static_cast<size_t>(n);
        Check(reader.ExpectedLength() <= kWebcamMaxFrameLength, "expects more than the cap");
        Check(reader.HeaderCount() <= kWebcamFrameHeaderSize, "holds more than a header");
    }
    Check(taken == (length < 4 ? length : 4), "the token check took other than the first four bytes");
    BYTE expected[4];
    WriteWebcamToken(token, expected);
    const bool match = length >= 4 && std::memcmp(expected, stream, 4) == 0;
    const auto state = check.GetState();
    Check(length < 4 ? state == CWebcamTokenCheck::State::Pending
                     : state == (match ? CWebcamTokenCheck::State::Passed : CWebcamTokenCheck::State::Failed),
          "wrong verdict");
    if (state != CWebcamTokenCheck::State::Passed)
        Check(handedOn == 0, "bytes handed on without a passed token");
    return 0;
}
