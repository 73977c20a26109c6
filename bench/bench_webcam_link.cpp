// Frames per second through the webcam link on loopback, at 320 x 240 and 640 x 480 (a JPEG
// of a busy picture at quality 50, in its webcam frame): one frame sent by the listening side
// and wholly handed to the viewer's camera object per iteration, both connectors on this
// thread as in the program. The yardstick sends the same frames over a plain blocking
// loopback socket read by a thread of its own.
#include "Webcam/FrameReader.h"
#include "Webcam/WebcamConnector.h"
#include "bench/raw_frame_stream.h"
#include "imagecodec/xImage.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<BYTE> FrameOf(int width, int height)
{
    CxImage image;
    image.Create(width, height, 24);
    for (int y = 0; y < height; ++y) {
        BYTE* row = image.GetBits(static_cast<DWORD>(y));
        for (int x = 0; x < width * 3; ++x)
            row[x] = static_cast<BYTE>((x * 7 + y * 13 + (x * y) % 31) & 0xFF);
    }
    image.SetJpegQuality(50);
    BYTE* jpeg = nullptr;
    long length = 0;
    if (!image.Encode(jpeg, length, CXIMAGE_FORMAT_JPG))
        return {};
    auto frame = BuildWebcamFrame(jpeg, static_cast<DWORD>(length));
    std::free(jpeg);
    return frame;
}

struct CountingCam : TWebCamCallbacks {
    size_t received = 0;
    HRESULT OnData(const BYTE*, DWORD n) override
    {
        received += n;
        return S_OK;
    }
    HRESULT Start(BOOL, BOOL) override { return S_OK; }
    HRESULT Stop() override { return S_OK; }
};

bool PumpUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        MSG msg;
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        } else if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
    }
    return true;
}

void BM_WebcamLink(benchmark::State& state)
{
    const auto frame = FrameOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    g_nWebcamBasePort = 0;
    CWebcamConnector asker, viewer;
    CountingCam askerCam, viewerCam;
    asker.SetWebCam(&askerCam);
    viewer.SetWebCam(&viewerCam);
    int32_t token = 0;
    if (frame.empty() || !asker.Listen(&token) || !viewer.ConnectAndWait(token, "127.0.0.1", asker.GetPort()) ||
        !PumpUntil([&] { return asker.IsStreaming(); })) {
        state.SkipWithError("no link");
        return;
    }
    for (auto _ : state) {
        const size_t want = viewerCam.received + frame.size();
        if (asker.Send(frame.data(), static_cast<int>(frame.size())) != S_OK ||
            !PumpUntil([&] { return viewerCam.received >= want; })) {
            state.SkipWithError("frame lost");
            break;
        }
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["frame_bytes"] = static_cast<double>(frame.size());
    viewer.Stop();
    asker.Stop();
}
BENCHMARK(BM_WebcamLink)->Args({320, 240})->Args({640, 480})->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_RawSocket(benchmark::State& state)
{
    const auto frame = FrameOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    auto stream = RawFrameStream::Open();
    if (frame.empty() || !stream) {
        state.SkipWithError("no connection");
        return;
    }
    for (auto _ : state) {
        if (!stream->SendAndWait(frame.data(), frame.size())) {
            state.SkipWithError("send failed");
            break;
        }
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["frame_bytes"] = static_cast<double>(frame.size());
}
BENCHMARK(BM_RawSocket)->Args({320, 240})->Args({640, 480})->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
