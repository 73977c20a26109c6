// fuzz-deps: Webcam imagecodec platform_capture platform_display platform_avi
//
// The webcam's receiving side: any bytes through CWebCam::OnData in reads of a size the input
// chooses, as a viewer whose window shows every decoded picture. The reassembler never holds
// more than a header, never expects more than the cap, and cuts the same frames however the
// reads are split; every picture handed on is within 4096 x 4096 and 8 or 24 bits.
//
// Input: one byte choosing the read size (1 + byte % 64, or all at once for 0), then the stream.
#include "Webcam/WebCam.h"
#include "platform/display/paint.h"
#include "tests/Webcam/webcam_fakes.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_webcam_frames: %s\n", what);
        std::abort();
    }
}

struct Engine {
    Engine()
    {
        velor::platform::UseHeadlessDisplay();
        velor::platform::SetCaptureBackend(velor::platform::MakeNoneCaptureBackend());
        cam = new CWebCam(&link, &windows);  // kept for the process: windows are made once
        windows.viewer->onReceived = [this](CWebCam* webcam) {
            CxImage& image = webcam->GetReceivedImage();
            Check(image.IsValid(), "a shown picture is valid");
            Check(image.GetWidth() <= 4096 && image.GetHeight() <= 4096, "a shown picture is within the cap");
            Check(image.GetBpp() == 8 || image.GetBpp() == 24, "a shown picture is 8 or 24 bits");
            ++shown;
        };
    }
    webcam_test::FakeLink link;
    webcam_test::FakeWindows windows;
    CWebCam* cam = nullptr;
    size_t shown = 0;
};

std::vector<std::string> CutWhole(const uint8_t* data, size_t size)
{
    std::vector<std::string> frames;
    CWebcamFrameReader reader;
    reader.Feed(data, size, [&](const BYTE* jpeg, DWORD length) {
        frames.emplace_back(reinterpret_cast<const char*>(jpeg), length);
    });
    return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static Engine engine;
    const size_t step = data[0] == 0 ? size : 1 + data[0] % 64;
    ++data;
    --size;

    engine.cam->Start(FALSE, FALSE);
    engine.shown = 0;
    for (size_t at = 0; at < size; at += step) {
        const size_t n = step < size - at ? step : size - at;
        engine.cam->OnData(data + at, static_cast<DWORD>(n));
        const CWebcamFrameReader& reader = engine.cam->GetFrameReader();
        Check(reader.HeaderCount() < kWebcamFrameHeaderSize, "at most a partial header is held");
        Check(reader.ExpectedLength() <= kWebcamMaxFrameLength, "no frame above the cap");
        Check(reader.ReceivedCount() <= reader.ExpectedLength(), "never more than announced");
    }

    // The same frames come out of one read and of reads of this size.
    std::vector<std::string> pieces;
    CWebcamFrameReader reader;
    for (size_t at = 0; at < size; at += step) {
        const size_t n = step < size - at ? step : size - at;
        reader.Feed(data + at, n, [&](const BYTE* jpeg, DWORD length) {
            pieces.emplace_back(reinterpret_cast<const char*>(jpeg), length);
        });
    }
    Check(pieces == CutWhole(data, size), "the frames do not depend on how the reads are cut");
    Check(engine.shown <= pieces.size(), "no more pictures than frames");
    engine.cam->Stop();
    return 0;
}
