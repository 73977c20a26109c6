// The camera object's receiving side and its lifecycle: the mode checks of OnData, frames that do
// not decode, the room share's own preview, the camera's own file, no camera, and repeated
// starts and stops.
#include "Webcam/WebCam.h"
#include "platform/display/paint.h"
#include "platform/win/clock.h"
#include "platform/win/testing.h"
#include "tests/Webcam/webcam_fakes.h"
#include "tests/imagecodec/oracles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace velor::platform;
using namespace webcam_test;

namespace {

// An 8-byte webcam frame header plus a 64x48 24-bit JPEG; the tests expect the viewer to be shown
// good.size() - 8 bytes. EXPECT_TRUE records a failed encode without stopping the test.
std::vector<BYTE> SmallJpegFrame()
{
    CxImage image;
    image.Create(64, 48, 24);
    BYTE* jpeg = nullptr;
    long length = 0;
    EXPECT_TRUE(image.Encode(jpeg, length, CXIMAGE_FORMAT_JPG));
    std::vector<BYTE> frame = BuildWebcamFrame(jpeg, static_cast<DWORD>(length));
    std::free(jpeg);
    return frame;
}

class WebCamReceive : public ::testing::Test {
protected:
    // The headless display and the synthetic 320x240, 60-per-second camera must be set before
    // CWebCam exists. The parent popup reaches the camera through FakeWindows, and the temp folder
    // is where recordings such as SavedWebcam/Sent/own.avi appear.
    void SetUp() override
    {
        UseHeadlessDisplay();
        SetCaptureBackend(MakeSyntheticCaptureBackend(320, 240, 60));
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "WebCamReceiveTestParent";
        // The return value is not checked, so a class already registered by an earlier test does
        // not stop CreateWindowExA from using it.
        RegisterClassA(&wc);
        parent = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr,
                                 nullptr, nullptr);
        windows.previewParent = parent;
        cam = std::make_unique<CWebCam>(&link, &windows);
        cam->SetAppFolder(dir.Path().c_str());
    }
    void TearDown() override
    {
        // The camera is destroyed first so the next check sees it unregister from the link. The
        // real clock is restored after, since one test switches to the virtual clock.
        cam.reset();
        EXPECT_EQ(link.registered, nullptr);  // unregistered on destruction
        SetCaptureBackend(MakeNoneCaptureBackend());
        DestroyWindow(parent);
        UseRealClock();
        ResetCurrentThreadState();
    }
    // Polls the preview's latest frame for up to 30 s and reads the counter the synthetic camera
    // drew into it, returning the first counter above `after` (-1 accepts any picture). On timeout
    // it records a failure and returns `after`, so the waits that follow still run.
    long WaitForPicture(long after)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::vector<uint8_t> bits;
        int width = 0;
        int height = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (cam->GetPreview() && cam->GetPreview()->LatestFrame(&bits, &width, &height)) {
                long counter = ReadSyntheticCounter(bits.data(), width, height, 1);
                if (counter > after)
                    return counter;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ADD_FAILURE() << "no new picture from the camera";
        return after;
    }
    static void Pump()
    {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
    }

    oracle::TempDir dir;
    HWND parent = nullptr;
    FakeLink link;
    FakeWindows windows;
    std::unique_ptr<CWebCam> cam;
};

TEST_F(WebCamReceive, ModeChecksAndUndecodableFrames)
{
    const std::vector<BYTE> good = SmallJpegFrame();
    const std::vector<BYTE> empty = BuildWebcamFrame(nullptr, 0);
    const std::vector<BYTE> garbage = BuildWebcamFrame(reinterpret_cast<const BYTE*>("not a jpeg"), 10);

    // Before Start there is no window: a complete frame is dropped.
    EXPECT_EQ(cam->OnData(good.data(), static_cast<DWORD>(good.size())), S_OK);
    EXPECT_EQ(windows.viewersMade, 0);

    ASSERT_EQ(cam->Start(FALSE, FALSE), S_OK);
    // A second Start fails while the first viewer window exists.
    EXPECT_EQ(cam->Start(FALSE, FALSE), E_FAIL);  // one viewer window at a time
    // The header-only frame and the ten bytes that are not JPEG both fail to decode and show
    // nothing.
    EXPECT_EQ(cam->OnData(empty.data(), static_cast<DWORD>(empty.size())), E_FAIL);
    EXPECT_EQ(cam->OnData(garbage.data(), static_cast<DWORD>(garbage.size())), E_FAIL);
    EXPECT_TRUE(windows.viewer->shown.empty());
    EXPECT_EQ(cam->OnData(good.data(), static_cast<DWORD>(good.size())), S_OK);
    ASSERT_EQ(windows.viewer->shown.size(), 1u);
    EXPECT_EQ(windows.viewer->shown[0].size, good.size() - 8);
    EXPECT_TRUE(windows.viewer->shown[0].received);
    EXPECT_EQ(cam->GetReceivedImage().GetWidth(), 64u);
    EXPECT_EQ(cam->GetReceivedWriter(), nullptr);  // not asked to record

    // The viewer window was closed: the link is stopped and nothing more is read.
    windows.viewer->visible = FALSE;
    // Only 5 bytes are passed, yet the invisible viewer already stops the link and the reader
    // keeps no header.
    EXPECT_EQ(cam->OnData(good.data(), 5), S_OK);
    EXPECT_EQ(link.stops, 1);
    EXPECT_EQ(cam->GetFrameReader().HeaderCount(), 0u);

    // Stop forgets a partly received frame.
    windows.viewer->visible = TRUE;
    // 20 bytes are a header plus part of a JPEG, leaving a partial frame buffer for Stop to
    // discard.
    cam->OnData(good.data(), 20);
    EXPECT_TRUE(cam->GetFrameReader().HasFrameBuffer());
    EXPECT_EQ(cam->Stop(), S_OK);
    EXPECT_FALSE(cam->GetFrameReader().HasFrameBuffer());
    EXPECT_FALSE(cam->GetReceivedImage().IsValid());

    // In a room, frames come only while the share window exists.
    cam->SetMode(WEBCAM_MODE_ROOM_SHARE);
    windows.shareExists = FALSE;
    EXPECT_EQ(cam->OnData(good.data(), static_cast<DWORD>(good.size())), S_OK);
    EXPECT_EQ(link.stops, 2);
    EXPECT_EQ(windows.shareUpdates, 0);
}

TEST_F(WebCamReceive, RoomShareHidesTheOwnPreviewWhileFramesComeAndShowsItAfter5001Ms)
{
    UseVirtualClock();
    windows.shareExists = windows.shareVisible = TRUE;
    cam->SetPreviewWindow(parent);
    ASSERT_EQ(cam->BuildCaptureGraph(nullptr), S_OK);
    cam->Start(TRUE, TRUE);
    ASSERT_EQ(cam->GetMode(), WEBCAM_MODE_ROOM_SHARE);
    HWND preview = cam->GetPreview()->Window();
    ASSERT_TRUE(IsWindowVisible(preview));

    const std::vector<BYTE> good = SmallJpegFrame();
    EXPECT_EQ(cam->OnData(good.data(), static_cast<DWORD>(good.size())), S_OK);
    EXPECT_EQ(windows.shareUpdates, 1);
    EXPECT_FALSE(IsWindowVisible(preview));

    long picture = WaitForPicture(-1);
    // Advancing exactly 5000 ms and waiting for a fresh picture lets the camera thread see the new
    // time; the preview stays hidden, so the threshold is strictly more than 5000 ms.
    AdvanceClock(5000);
    picture = WaitForPicture(picture);
    Pump();
    EXPECT_FALSE(IsWindowVisible(preview)) << "back too early";

    AdvanceClock(1);
    picture = WaitForPicture(picture);  // a picture after 5001 ms asks for the preview back
    Pump();
    EXPECT_TRUE(IsWindowVisible(preview));

    // A received frame hides the preview again and counts as the second share update.
    EXPECT_EQ(cam->OnData(good.data(), static_cast<DWORD>(good.size())), S_OK);
    EXPECT_FALSE(IsWindowVisible(preview));
    EXPECT_EQ(windows.shareUpdates, 2);
}

TEST_F(WebCamReceive, TheCamerasOwnFileGetsPicturesOnlyWhileRecordingIsOn)
{
    cam->SetPreviewWindow(parent);
    ASSERT_EQ(cam->BuildCaptureGraph("own.avi"), S_OK);
    const std::string path = dir / "SavedWebcam/Sent/own.avi";
    long picture = WaitForPicture(-1);
    picture = WaitForPicture(picture);
    EXPECT_FALSE(std::filesystem::exists(path)) << "nothing is recorded before SetRecording";
    EXPECT_EQ(cam->SetRecording(TRUE), S_OK);
    EXPECT_TRUE(cam->IsCaptureFileRecording());
    for (int i = 0; i < 4; ++i)
        picture = WaitForPicture(picture);
    EXPECT_EQ(cam->SetRecording(FALSE), S_OK);
    // stoppedAt is the counter of the first picture after recording was switched off, giving the
    // upper bound for the file's frame count below.
    const long stoppedAt = WaitForPicture(picture);
    for (int i = 0; i < 3; ++i)
        picture = WaitForPicture(picture);
    // Releasing the graph finishes the file before ffprobe reads it.
    cam->ReleaseCaptureGraph();
    auto probe = oracle::Probe(path);
    EXPECT_EQ(probe["width"], "320");
    EXPECT_EQ(probe["height"], "240");
    EXPECT_EQ(probe["r_frame_rate"], "60/1");
    const long frames = std::atol(probe["nb_read_frames"].c_str());
    EXPECT_GE(frames, 3);
    EXPECT_LE(frames, stoppedAt + 1);
    EXPECT_LT(frames, picture);  // the pictures after SetRecording(FALSE) are not in it
}

TEST_F(WebCamReceive, StartsAndStopsKeepOneWorkBufferSizedFromTheCamera)
{
    for (int i = 0; i < 10; ++i) {
        cam->SetPreviewWindow(parent);
        ASSERT_EQ(cam->BuildCaptureGraph(nullptr), S_OK) << i;
        EXPECT_EQ(cam->BuildCaptureGraph(nullptr), E_FAIL) << "one graph at a time";
        // 40 bytes of bitmap header, as the grabber test's first byte shows, plus one 320x240
        // capture frame. Each release returns the size to 0, so ten builds neither keep nor grow
        // the buffer.
        EXPECT_EQ(cam->GetWorkBufferSize(), 40u + CaptureFrameBytes(320, 240));
        WaitForPicture(-1);
        cam->ReleaseCaptureGraph();
        EXPECT_EQ(cam->GetWorkBufferSize(), 0u);
        EXPECT_FALSE(cam->HasGraph());
    }
}

TEST_F(WebCamReceive, BuiltWithoutAPreviewWindowTheCameraWaitsForShowPreview)
{
    ASSERT_EQ(cam->BuildCaptureGraph(nullptr), S_OK);
    // With no preview window at build time the session stays stopped until ShowPreview.
    EXPECT_FALSE(cam->GetCaptureSession()->IsRunning());
    cam->HideOwnPreview(TRUE);  // no preview: nothing happens
    cam->SetPreviewWindow(parent);
    cam->ShowPreview();
    EXPECT_TRUE(cam->GetCaptureSession()->IsRunning());
    EXPECT_TRUE(IsWindowVisible(cam->GetPreview()->Window()));
    RECT rc{};
    GetClientRect(cam->GetPreview()->Window(), &rc);
    // The preview's client area takes the camera's 240-pixel height.
    EXPECT_EQ(rc.bottom, 240);
}

TEST_F(WebCamReceive, WithoutACameraNothingIsBuiltOrSent)
{
    // The backend is swapped after SetUp, so the device check happens when the camera is used, not
    // when it is constructed.
    SetCaptureBackend(MakeNoneCaptureBackend());
    EXPECT_FALSE(cam->HasCaptureDevice());
    EXPECT_EQ(cam->BuildCaptureGraph(nullptr), E_FAIL);
    EXPECT_EQ(cam->Start(TRUE, FALSE), E_FAIL);  // the sender's window could not build its graph
    EXPECT_FALSE(cam->SendFrame());
    EXPECT_EQ(link.sends, 0);
}

TEST_F(WebCamReceive, GrabberRefusesANullPictureAndNeverCopiesPastTheWorkBuffer)
{
    CSampleGrabberCB& grabber = cam->GetGrabber();
    // A null picture is refused with E_POINTER before any size is set.
    EXPECT_EQ(grabber.BufferCB(0, nullptr, 10), E_POINTER);
    grabber.SetSize(4, 2);
    std::vector<BYTE> picture(CaptureFrameBytes(4, 2), 7);
    EXPECT_EQ(grabber.BufferCB(0, picture.data(), static_cast<long>(picture.size())), S_OK);
    std::vector<BYTE> small(40 + picture.size() - 1);
    // One byte too small for header plus pixels: CopyFrame copies nothing and returns 0.
    EXPECT_EQ(grabber.CopyFrame(small.data(), small.size()), 0u);
    std::vector<BYTE> enough(40 + picture.size());
    ASSERT_EQ(grabber.CopyFrame(enough.data(), enough.size()), enough.size());
    // The copied header starts with its own size, 40, followed by width, height and bit depth at
    // their offsets; pixels start at byte 40.
    EXPECT_EQ(enough[0], 40);
    EXPECT_EQ(enough[4], 4);    // width
    EXPECT_EQ(enough[8], 2);    // height
    EXPECT_EQ(enough[14], 24);  // bits per pixel
    EXPECT_EQ(enough[40], 7);
}

}  // namespace

namespace {

// The producer thread beside SendFrame, OnData's received-frame tick, the camera's own file and
// Stop, over and over: what ThreadSanitizer watches (scripts/test runs this program under it).
TEST(WebCamThreads, TheProducerRunsBesideSendFrameOnDataAndStop)
{
    UseHeadlessDisplay();
    // 1000 pictures a second keep the producer thread busy beside the calls on this thread.
    SetCaptureBackend(MakeSyntheticCaptureBackend(320, 240, 1000));
    oracle::TempDir dir;
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "WebCamThreadsTestParent";
    RegisterClassA(&wc);
    HWND parent = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr,
                                  nullptr, nullptr);
    FakeLink link;
    FakeWindows windows;
    windows.previewParent = parent;
    windows.shareExists = windows.shareVisible = TRUE;
    const std::vector<BYTE> good = SmallJpegFrame();
    {
        CWebCam cam(&link, &windows);
        cam.SetAppFolder(dir.Path().c_str());
        int sent = 0;
        for (int round = 0; round < 5; ++round) {
            cam.SetPreviewWindow(parent);
            // Odd rounds also write the camera's own file, so the file writer's teardown is
            // exercised too.
            ASSERT_EQ(cam.BuildCaptureGraph(round % 2 ? "own.avi" : nullptr), S_OK);
            cam.Start(TRUE, TRUE);  // the room share: received frames touch the grabber's tick
            cam.SetRecording(TRUE);
            // Forty rounds at least, and on until the producer's first picture went out (on a
            // loaded machine the camera thread may not have run yet), with a bound.
            const int before = sent;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            // At least 40 iterations. After that the loop keeps going only while no frame has been
            // sent this round, yielding each time, until the 30-second deadline.
            for (int i = 0; i < 40 || (sent == before && std::chrono::steady_clock::now() < deadline); ++i) {
                sent += cam.SendFrame() ? 1 : 0;
                cam.OnData(good.data(), static_cast<DWORD>(good.size()));
                MSG m;
                while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
                    DispatchMessageA(&m);
                if (i >= 40)
                    std::this_thread::yield();
            }
            // Each round stops while the producer may still be running. The camera's scope ends
            // before the backend is replaced and the window destroyed.
            EXPECT_EQ(cam.Stop(), S_OK);
        }
        EXPECT_GT(sent, 0);
    }
    SetCaptureBackend(MakeNoneCaptureBackend());
    DestroyWindow(parent);
    ResetCurrentThreadState();
}

}  // namespace
