// The webcam windows on an X server of the test's own: Xvfb, SDL's X11 driver, the synthetic
// camera, a camera object over a stand-in link and the real windows port; what the X server
// shows read back with ImageMagick, clicks made with xdotool.
#pragma once

#include "Webcam/ShareMyWebcamDlg.h"
#include "Webcam/WebCam.h"
#include "Webcam/WebcamDlg.h"
#include "Webcam/WebcamWindows.h"
#include "platform/controls/controls.h"
#include "platform/display/paint.h"
#include "platform/res/resource.h"
#include "platform/win/clock.h"
#include "tests/Webcam/webcam_fakes.h"
#include "tests/Webcam/webcam_pictures.h"
#include "tests/imagecodec/oracles.h"
#include "tests/support/win_test.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace webcam_test {

inline std::string SourceDir()
{
    const char* s = std::getenv("VELOR_SOURCE_DIR");
    return s ? s : ".";
}

class WebcamWindowsTest : public velor::testing::WinThreadTest {
protected:
    void SetUp() override
    {
        WinThreadTest::SetUp();
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "SDL's X11 driver under AddressSanitizer (see the display tests)";
#endif
        x_ = std::make_unique<velor::testing::XvfbServer>();
        if (!x_->Running())
            GTEST_SKIP() << "no Xvfb";
        // The camera and the frame timers run in real time.
        velor::platform::UseRealClock();
        ASSERT_TRUE(velor::platform::UseSdlDisplay());
        velor::controls::RegisterControlClasses();
        velor::platform::SetResourceFolder(SourceDir() + "/resources");
        velor::platform::SetCaptureBackend(velor::platform::MakeSyntheticCaptureBackend(640, 480, 60));
        cam_ = std::make_unique<CWebCam>(&link_, &windows_);
        cam_->SetAppFolder(dir_.Path().c_str());
        GetShareMyWebcamDlg().SetWebCam(cam_.get());
    }
    void TearDown() override
    {
        CShareMyWebcamDlg& share = GetShareMyWebcamDlg();
        if (share.Exists())
            share.DestroyWindow();
        cam_.reset();
        share.SetWebCam(nullptr);
        share.EnableControls(FALSE);
        share.StopFrameTimer();
        velor::platform::SetCaptureBackend(velor::platform::MakeNoneCaptureBackend());
        WinThreadTest::TearDown();
        velor::platform::DetachDisplay();
        velor::platform::UseHeadlessDisplay();
        x_.reset();
    }

    static void Pump()
    {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    }
    // Runs the loop until `done` holds; false after 30 s.
    static bool PumpUntil(const std::function<bool()>& done)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            Pump();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // What the X server shows of a window, rows top-down, RGB.
    static oracle::Picture Grab(HWND hwnd)
    {
        RECT r{};
        GetWindowRect(hwnd, &r);
        const std::string geometry = std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + "+" +
                                     std::to_string(r.left) + "+" + std::to_string(r.top);
        const auto shot = oracle::Run({"import", "-window", "root", "-crop", geometry, "+repage", "-depth", "8", "ppm:-"});
        return oracle::ParsePnm(shot.out);
    }
    static COLORREF ColourAt(const oracle::Picture& p, int x, int y)
    {
        if (x < 0 || y < 0 || x >= p.width || y >= p.height)
            return CLR_INVALID;
        return RGB(p.at(x, y, 0), p.at(x, y, 1), p.at(x, y, 2));
    }
    // Waits (bounded) until the X server shows `colour` at (x, y) of the window.
    bool ShowsColour(HWND hwnd, int x, int y, COLORREF colour)
    {
        return PumpUntil([&] { return NearColour(ColourAt(Grab(hwnd), x, y), colour); });
    }

    // Waits (bounded) until the X server shows the window: a person can click into it then.
    bool WaitShown(HWND hwnd)
    {
        return PumpUntil([&] {
            const oracle::Picture p = Grab(hwnd);
            for (size_t i = 0; i < p.pixels.size(); ++i)
                if (p.pixels[i] != 0)
                    return true;
            return false;
        });
    }
    // For people: the window as the X server shows it, into VELOR_SCREENSHOT_DIR when set
    // (scripts/screenshots-webcam).
    static void SaveShot(HWND hwnd, const std::string& name)
    {
        const char* dir = std::getenv("VELOR_SCREENSHOT_DIR");
        if (!dir || !*dir)
            return;
        RECT r{};
        GetWindowRect(hwnd, &r);
        const std::string geometry = std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + "+" +
                                     std::to_string(r.left) + "+" + std::to_string(r.top);
        EXPECT_EQ(oracle::Run({"import", "-window", "root", "-crop", geometry, "+repage", std::string(dir) + "/" + name})
                      .status,
                  0);
    }

    // A person's click in the middle of a control.
    static void Click(HWND control)
    {
        RECT r{};
        GetWindowRect(control, &r);
        velor::testing::XvfbServer::Run({"xdotool", "mousemove", "--sync", std::to_string((r.left + r.right) / 2),
                                         std::to_string((r.top + r.bottom) / 2), "click", "1"});
    }
    static std::string Text(HWND hwnd)
    {
        char text[256] = {};
        GetWindowTextA(hwnd, text, sizeof text);
        return text;
    }
    static std::string ItemText(HWND dialog, int id) { return Text(GetDlgItem(dialog, id)); }
    static bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)); }
    static bool Visible(HWND dialog, int id) { return IsWindowVisible(GetDlgItem(dialog, id)); }
    static bool Checked(HWND dialog, int id)
    {
        return SendMessageA(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
    }
    static void Choose(HWND dialog, int id, const char* text)
    {
        HWND combo = GetDlgItem(dialog, id);
        const LRESULT index = SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text));
        SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
    // The webcam window, as a person finds it: by its caption's beginning.
    static HWND FindWebcamWindow() { return FindWindowA(nullptr, "Webcam"); }

    // One received frame through the camera object's receiving path, in two reads.
    void Receive(const std::vector<BYTE>& frame)
    {
        const DWORD half = static_cast<DWORD>(frame.size() / 2);
        cam_->OnData(frame.data(), half);
        cam_->OnData(frame.data() + half, static_cast<DWORD>(frame.size()) - half);
    }

    oracle::TempDir dir_;
    FakeLink link_;
    CWebcamWindows windows_;
    std::unique_ptr<CWebCam> cam_;
    std::unique_ptr<velor::testing::XvfbServer> x_;
};

}  // namespace webcam_test
