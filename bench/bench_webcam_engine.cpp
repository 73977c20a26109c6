// The camera and frame engine, against libjpeg-turbo alone on the same pixels.
//
// BM_EngineSendFrame: CWebCam::SendFrame of a 320 x 240 camera picture (copy out of the grabber,
// BMP decode, halving, JPEG encode at quality 50, framing, the link's send) against libjpeg
// compressing the halved pixels alone. BM_EngineOnData: CWebCam::OnData of that frame (cutting
// and decoding, handed to a viewer) against libjpeg decompressing the JPEG alone. The "ratio"
// counter is our time over theirs, timed in the same iterations. BM_Engine640: a 640 x 480
// camera's frame sent and received (halved, or full size with arg 1): frames a second.
#include "Webcam/WebCam.h"
#include "platform/display/paint.h"
#include "tests/Webcam/webcam_fakes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <jpeglib.h>

using namespace velor::platform;
using Clock = std::chrono::steady_clock;

namespace {

// Discards what is sent but keeps the last frame.
struct BenchLink : webcam_test::FakeLink {
    int Send(const BYTE* data, int length) override
    {
        last.assign(data, data + length);
        return length;
    }
    std::vector<BYTE> last;
};

// A sender with a running synthetic camera that has delivered a picture.
struct Sender {
    explicit Sender(int width, int height, BOOL fullSize)
    {
        UseHeadlessDisplay();
        SetCaptureBackend(MakeSyntheticCaptureBackend(width, height, 30));
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "BenchWebcamParent";
        RegisterClassA(&wc);
        parent = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP, 0, 0, 320, 240, nullptr, nullptr, nullptr, nullptr);
        windows.previewParent = parent;
        windows.viewer->fullSize = fullSize;
        cam = std::make_unique<CWebCam>(&link, &windows);
        cam->Start(TRUE, FALSE);
        std::vector<BYTE> probe(cam->GetWorkBufferSize());
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (cam->GetGrabber().CopyFrame(probe.data(), probe.size()) == 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        picture = probe;
    }
    ~Sender()
    {
        cam.reset();
        DestroyWindow(parent);
        SetCaptureBackend(MakeNoneCaptureBackend());
    }
    HWND parent = nullptr;
    BenchLink link;
    webcam_test::FakeWindows windows;
    std::unique_ptr<CWebCam> cam;
    std::vector<BYTE> picture;  // header + pixels, as SendFrame copies it
};

// Top-down RGB rows of a bottom-up BGR picture, halved by nearest pixel.
std::vector<BYTE> HalvedRgb(const std::vector<BYTE>& dib, int width, int height)
{
    const int w = width / 2;
    const int h = height / 2;
    const size_t stride = CaptureStride(width);
    std::vector<BYTE> rgb;
    rgb.reserve(size_t(w) * h * 3);
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x) {
            const BYTE* p = dib.data() + 40 + stride * size_t(y * 2) + size_t(x) * 6;
            rgb.insert(rgb.end(), {p[2], p[1], p[0]});
        }
    return rgb;
}

std::vector<BYTE> LibjpegEncode(const std::vector<BYTE>& rgb, int width, int height, int quality)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, FALSE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<BYTE*>(rgb.data()) + size_t(cinfo.next_scanline) * width * 3;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<BYTE> result(out, out + size);
    free(out);
    return result;
}

std::vector<BYTE> LibjpegDecode(const BYTE* jpeg, size_t length)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg, length);
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    std::vector<BYTE> rgb(size_t(cinfo.output_width) * cinfo.output_height * cinfo.output_components);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = rgb.data() + size_t(cinfo.output_scanline) * cinfo.output_width * cinfo.output_components;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return rgb;
}

template <class Ours, class Theirs>
void Compare(benchmark::State& state, Ours ours, Theirs theirs)
{
    double oursSeconds = 0;
    double theirsSeconds = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        ours();
        auto t1 = Clock::now();
        theirs();
        auto t2 = Clock::now();
        oursSeconds += std::chrono::duration<double>(t1 - t0).count();
        theirsSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_us"] = 1e6 * oursSeconds / n;
    state.counters["libjpeg_us"] = 1e6 * theirsSeconds / n;
    state.counters["ratio"] = theirsSeconds > 0 ? oursSeconds / theirsSeconds : 0;
}

void BM_EngineSendFrame(benchmark::State& state)
{
    Sender sender(320, 240, FALSE);
    const std::vector<BYTE> rgb = HalvedRgb(sender.picture, 320, 240);
    Compare(state, [&] { benchmark::DoNotOptimize(sender.cam->SendFrame()); },
            [&] { benchmark::DoNotOptimize(LibjpegEncode(rgb, 160, 120, 50)); });
}
BENCHMARK(BM_EngineSendFrame)->Unit(benchmark::kMicrosecond);

void BM_EngineOnData(benchmark::State& state)
{
    Sender sender(320, 240, FALSE);
    sender.cam->SendFrame();
    const std::vector<BYTE> frame = sender.link.last;
    webcam_test::FakeLink link;
    webcam_test::FakeWindows windows;
    CWebCam receiver(&link, &windows);
    receiver.Start(FALSE, FALSE);
    Compare(state, [&] { benchmark::DoNotOptimize(receiver.OnData(frame.data(), static_cast<DWORD>(frame.size()))); },
            [&] { benchmark::DoNotOptimize(LibjpegDecode(frame.data() + 8, frame.size() - 8)); });
    if (windows.viewer->shown.size() != static_cast<size_t>(state.iterations()))
        state.SkipWithError("a frame was not shown");
}
BENCHMARK(BM_EngineOnData)->Unit(benchmark::kMicrosecond);

void BM_Engine640(benchmark::State& state)
{
    Sender sender(640, 480, state.range(0) ? TRUE : FALSE);
    webcam_test::FakeLink link;
    webcam_test::FakeWindows windows;
    CWebCam receiver(&link, &windows);
    receiver.Start(FALSE, FALSE);
    for (auto _ : state) {
        sender.cam->SendFrame();
        receiver.OnData(sender.link.last.data(), static_cast<DWORD>(sender.link.last.size()));
    }
    state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Engine640)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
