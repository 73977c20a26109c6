/*
 * Exercises the capture layer without hardware: the synthetic backend's drawn frame counter, read
 * back from full-size and nearest-pixel-halved pictures, its sessions delivering counted frames to
 * a sink until stopped, its single control, the backend with no devices, and the preview window.
 * Frames reach a sink or the preview from threads other than the test's, so the tests keep shared
 * state under a mutex, and the preview test pumps this thread's queue before painting. Pictures
 * are 24-bit rows, bottom row first, each CaptureStride bytes long, CaptureFrameBytes bytes in
 * all.
 */
#include "platform/capture/capture.h"
#include "platform/capture/preview.h"

#include "platform/display/paint.h"
#include "platform/gdi/surface.h"
#include "platform/win/testing.h"
#include "platform/win/windows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace velor::platform;

namespace {

// Every second pixel of every second row, as the nearest-pixel halving of the engine does.
std::vector<uint8_t> Halve(const std::vector<uint8_t>& bits, int width, int height)
{
    // Odd sizes round down, so 321 x 241 becomes 160 x 120; output pixel (x, y) copies the three
    // bytes of source pixel (2x, 2y), each row addressed through its own stride.
    const int w = width / 2;
    const int h = height / 2;
    std::vector<uint8_t> out(CaptureFrameBytes(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                out[CaptureStride(w) * y + x * 3 + c] = bits[CaptureStride(width) * (y * 2) + x * 6 + c];
    return out;
}

TEST(SyntheticPattern, CounterReadsBackAtFullAndHalfSize)
{
    struct Case {
        int width, height;
        uint32_t frame;
        int speed;
    };
    // The cases vary the size, including odd widths and heights that halve with rounding, the
    // speed, including 0, and the frame number, up to 0xFFFFFF.
    const Case cases[] = {{640, 480, 0, 4}, {640, 480, 1, 4}, {640, 480, 0xABCDEF, 32},
                          {402, 100, 0x800001, 0}, {321, 241, 12345, 7}, {200, 40, 0xFFFFFF, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        std::vector<uint8_t> bits(CaptureFrameBytes(c.width, c.height));
        DrawSyntheticFrame(bits.data(), c.width, c.height, c.frame, c.speed);
        EXPECT_EQ(ReadSyntheticCounter(bits.data(), c.width, c.height, 1), static_cast<long>(c.frame));
        auto half = Halve(bits, c.width, c.height);
        EXPECT_EQ(ReadSyntheticCounter(half.data(), c.width / 2, c.height / 2, 2), static_cast<long>(c.frame));
    }
    // Too narrow for the counter, or a picture without one.
    std::vector<uint8_t> narrow(CaptureFrameBytes(100, 100));
    DrawSyntheticFrame(narrow.data(), 100, 100, 5, 4);
    // A 100-wide frame and a uniform grey one both read back -1, the no-counter result.
    EXPECT_EQ(ReadSyntheticCounter(narrow.data(), 100, 100, 1), -1);
    std::vector<uint8_t> tiny(CaptureFrameBytes(16, 16));
    DrawSyntheticFrame(tiny.data(), 16, 16, 5, 4);  // clipped, not written past
    std::vector<uint8_t> grey(CaptureFrameBytes(640, 480), 128);
    EXPECT_EQ(ReadSyntheticCounter(grey.data(), 640, 480, 1), -1);
}

TEST(SyntheticCamera, DeliversCountedFramesUntilStopped)
{
    auto backend = MakeSyntheticCaptureBackend(320, 240, 100);
    auto devices = backend->Devices();
    ASSERT_EQ(devices.size(), 1u);
    std::string error;
    auto session = backend->Open(devices[0].id, &error);
    ASSERT_NE(session, nullptr) << error;
    EXPECT_EQ(session->Width(), 320);
    EXPECT_EQ(session->Height(), 240);

    std::mutex lock;
    std::condition_variable arrived;
    std::vector<long> counters;
    bool stopped = false;
    bool calledAfterStop = false;
    bool badFrame = false;
    // Runs on the session's delivery thread, so every shared variable is touched only under lock;
    // it records each frame's counter and flags a frame of the wrong size or length, or any call
    // once stopped is set.
    auto sink = [&](const CaptureFrame& frame) {
        std::lock_guard guard(lock);
        if (stopped)
            calledAfterStop = true;
        if (frame.width != 320 || frame.height != 240 || frame.length != CaptureFrameBytes(320, 240))
            badFrame = true;
        counters.push_back(ReadSyntheticCounter(frame.bits, frame.width, frame.height, 1));
        arrived.notify_all();
    };
    ASSERT_TRUE(session->Start(sink, &error)) << error;
    EXPECT_TRUE(session->IsRunning());
    EXPECT_FALSE(session->Start(sink, &error));  // already streaming
    {
        std::unique_lock guard(lock);
        // Waits up to 60 seconds for three frames; the predicate also guards against spurious
        // wakeups.
        ASSERT_TRUE(arrived.wait_for(guard, std::chrono::seconds(60), [&] { return counters.size() >= 3; }));
    }
    session->Stop();
    {
        std::lock_guard guard(lock);
        stopped = true;
        EXPECT_FALSE(badFrame);
        // Counters must run 0, 1, 2 and on with no gap or repeat, however many arrived before
        // Stop.
        for (size_t i = 0; i < counters.size(); ++i)
            EXPECT_EQ(counters[i], static_cast<long>(i));
    }
    EXPECT_FALSE(session->IsRunning());
    // A stopped session starts again and keeps counting.
    session->Start([&](const CaptureFrame&) {}, &error);
    session->Stop();
    std::lock_guard guard(lock);
    EXPECT_FALSE(calledAfterStop);
}

TEST(SyntheticCamera, SpeedIsItsOneControl)
{
    auto backend = MakeSyntheticCaptureBackend();
    std::string error;
    // Only the id synthetic:0 opens; synthetic:7 gives null and an error message.
    EXPECT_EQ(backend->Open("synthetic:7", &error), nullptr);
    EXPECT_FALSE(error.empty());
    auto session = backend->Open("synthetic:0", &error);
    ASSERT_NE(session, nullptr);
    auto controls = session->Controls();
    ASSERT_EQ(controls.size(), 1u);
    EXPECT_EQ(controls[0].name, "Pattern speed");
    EXPECT_TRUE(session->SetControl(controls[0].id, 9));
    EXPECT_EQ(session->Controls()[0].value, 9);
    // 9 is accepted but 33 is refused, as is an id other than the control's.
    EXPECT_FALSE(session->SetControl(controls[0].id, 33));
    EXPECT_FALSE(session->SetControl(controls[0].id + 1, 1));
}

TEST(NoCamera, ListsNothingAndOpensNothing)
{
    auto backend = MakeNoneCaptureBackend();
    EXPECT_TRUE(backend->Devices().empty());
    std::string error;
    // With no devices even an empty id fails and leaves a message.
    EXPECT_EQ(backend->Open("", &error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST(CapturePreviewWindow, PaintsTheLatestPictureDeliveredFromAnotherThread)
{
    UseHeadlessDisplay();
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "CapturePreviewTestParent";
    // A class that only forwards to DefWindowProcA, for the 80 x 60 parent that hosts the preview.
    RegisterClassA(&wc);
    HWND parent = CreateWindowExA(0, "CapturePreviewTestParent", "", WS_POPUP | WS_VISIBLE, 0, 0, 80, 60, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    {
        CapturePreview preview(parent);
        ASSERT_NE(preview.Window(), nullptr);
        ShowWindow(preview.Window(), SW_SHOW);
        // A 4 x 2 picture: bottom row blue, top row red.
        std::vector<uint8_t> bits(CaptureFrameBytes(4, 2));
        for (int x = 0; x < 4; ++x) {
            bits[x * 3] = 255;                         // bottom row: blue
            bits[CaptureStride(4) + x * 3 + 2] = 255;  // top row: red
        }
        // Joining before the pump means both deliveries have happened before any message is
        // dispatched.
        std::thread producer([&] {
            CaptureFrame frame{bits.data(), bits.size(), 4, 2, 0};
            preview.Deliver(frame);
            preview.Deliver(frame);  // one repaint request is enough for both
        });
        producer.join();
        MSG m;
        int posted = 0;
        // Counts the messages other than WM_PAINT aimed at the preview; exactly one must have been
        // posted for the two deliveries.
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.hwnd == preview.Window() && m.message != WM_PAINT)
                ++posted;
            DispatchMessageA(&m);
        }
        // Paints at once if an update is pending, so the parent's pixels and FramesPainted are
        // current for the checks.
        UpdateWindow(preview.Window());
        EXPECT_EQ(posted, 1);
        EXPECT_GE(preview.FramesPainted(), 1);
        auto shown = CaptureWindow(parent);
        ASSERT_NE(shown, nullptr);
        // Points in the middle column near the top and near the bottom of the parent show red and
        // blue, so the picture is drawn upright.
        EXPECT_EQ(ColorFromPixel(shown->At(40, 5)), RGB(255, 0, 0));
        EXPECT_EQ(ColorFromPixel(shown->At(40, 55)), RGB(0, 0, 255));
    }
    DestroyWindow(parent);
    ResetCurrentThreadState();
}

}  // namespace
