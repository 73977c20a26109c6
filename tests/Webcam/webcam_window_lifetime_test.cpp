// The webcam window's life, headless (so that the sanitizer builds run it): a window that the
// person closed ends the link from inside its own frame tick, and the stop destroys it there; a
// window that goes with its conversation window ends the link at the next frame. Either way the
// object is deleted after its last message and nothing of it is touched after.
#include "Webcam/WebCam.h"
#include "Webcam/WebcamDlg.h"
#include "Webcam/WebcamConnector.h"
#include "Webcam/WebcamWindows.h"
#include "platform/controls/controls.h"
#include "platform/display/paint.h"
#include "platform/res/resource.h"
#include "platform/win/clock.h"
#include "tests/Webcam/webcam_fakes.h"
#include "tests/Webcam/webcam_pictures.h"
#include "tests/imagecodec/oracles.h"
#include "tests/support/win_test.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace webcam_test;

namespace {

// A link that stops the camera object when it ends, as the program's link does.
struct StoppingLink : FakeLink {
    CWebCam* cam = nullptr;
    void StopLink() override
    {
        ++stops;
        if (cam)
            cam->Stop();
    }
};

class WebcamWindowLifetime : public velor::testing::WinThreadTest {
protected:
    void SetUp() override
    {
        WinThreadTest::SetUp();
        velor::platform::UseHeadlessDisplay();
        velor::platform::UseRealClock();  // the camera and the frame timer run in real time
        velor::controls::RegisterControlClasses();
        const char* source = std::getenv("VELOR_SOURCE_DIR");
        velor::platform::SetResourceFolder(std::string(source ? source : ".") + "/resources");
        velor::platform::SetCaptureBackend(velor::platform::MakeSyntheticCaptureBackend(320, 240, 60));
        cam_ = std::make_unique<CWebCam>(&link_, &windows_);
        cam_->SetAppFolder(dir_.Path().c_str());
        link_.cam = cam_.get();
    }
    void TearDown() override
    {
        link_.cam = nullptr;
        cam_.reset();
        g_pWebcamLinkDlg = nullptr;
        velor::platform::SetCaptureBackend(velor::platform::MakeNoneCaptureBackend());
        WinThreadTest::TearDown();
    }
    static bool PumpUntil(const std::function<bool()>& done)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            MSG m;
            while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&m);
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    oracle::TempDir dir_;
    StoppingLink link_;
    CWebcamWindows windows_;
    std::unique_ptr<CWebCam> cam_;
};

TEST_F(WebcamWindowLifetime, AClosedWindowEndsTheLinkFromItsOwnFrameTick)
{
    ASSERT_EQ(cam_->Start(TRUE, FALSE), S_OK);
    const HWND dlg = FindWindowA(nullptr, "Webcam");
    ASSERT_NE(WebcamDlgFromHandle(dlg), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return link_.sends >= 1; }));
    SendMessageA(dlg, WM_CLOSE, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(dlg); }));
    EXPECT_EQ(link_.stops, 1);
    EXPECT_EQ(cam_->GetMode(), WEBCAM_MODE_IDLE);
    EXPECT_FALSE(cam_->HasGraph());
    EXPECT_EQ(WebcamDlgFromHandle(dlg), nullptr);
}

TEST_F(WebcamWindowLifetime, AWindowThatWentWithItsConversationEndsTheLinkAtTheNextFrame)
{
    const HWND conversation = velor::testing::CreateTestWindow({}, nullptr, WS_POPUP | WS_VISIBLE, 0, "sara");
    g_pWebcamLinkDlg = conversation;
    ASSERT_EQ(cam_->Start(FALSE, FALSE), S_OK);
    const HWND dlg = FindWindowA(nullptr, "Webcam");
    ASSERT_NE(dlg, nullptr);
    const std::vector<BYTE> frame = HalvesFrame(32, 24, RGB(200, 0, 0), RGB(0, 0, 200));
    cam_->OnData(frame.data(), static_cast<DWORD>(frame.size()));
    EXPECT_EQ(link_.stops, 0);

    DestroyWindow(conversation);  // its owned webcam window goes with it
    EXPECT_FALSE(IsWindow(dlg));
    cam_->OnData(frame.data(), static_cast<DWORD>(frame.size()));
    EXPECT_EQ(link_.stops, 1);
    EXPECT_EQ(cam_->GetMode(), WEBCAM_MODE_IDLE);
}

}  // namespace
