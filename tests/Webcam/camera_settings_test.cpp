// The camera's settings dialog as a person uses it: a slider per setting, keys and clicks that
// change the camera, "Defaults" and "Close"; nothing opens without a camera.
#include "Webcam/CameraSettingsDlg.h"
#include "Webcam/WebCam.h"
#include "platform/display/paint.h"
#include "platform/gdi/surface.h"
#include "platform/win/testing.h"
#include "tests/Webcam/webcam_fakes.h"

#include <gtest/gtest.h>

using namespace velor::platform;
using namespace webcam_test;

namespace {

// Integer midpoint of the rectangle; division truncates, so left 10 and right 31 give x 20.
POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// Sends a move first so the control sees the pointer over it, then a press and a release at the
// same point.
void Click(HWND hwnd, POINT at)
{
    InjectMouseAt(hwnd, WM_MOUSEMOVE, at);
    InjectMouseAt(hwnd, WM_LBUTTONDOWN, at, 0x0001);  // the left button held
    InjectMouseAt(hwnd, WM_LBUTTONUP, at);
}

// Each test starts on a headless display. The modal handlers are static on CDialog and a test's
// lambdas capture its locals by reference, so TearDown clears them before those locals go; it also
// puts back the camera-less backend.
class CameraSettings : public ::testing::Test {
protected:
    void SetUp() override { UseHeadlessDisplay(); }
    void TearDown() override
    {
        CDialog::SetModalIdleHandler(nullptr);
        CDialog::SetModalShownHandler(nullptr);
        SetCaptureBackend(MakeNoneCaptureBackend());
        ResetCurrentThreadState();
    }
    FakeLink link;
    FakeWindows windows;
};

// The idle handler drives the modal dialog as a step machine, one step per idle call. Step 0
// checks the first slider and the skin and presses Right twice; step 1 checks the camera value and
// clicks Defaults; step 2 checks the reset and clicks Close.
TEST_F(CameraSettings, TheSyntheticCamerasSpeedMovesWithItsSliderAndComesBackWithDefaults)
{
    SetCaptureBackend(MakeSyntheticCaptureBackend(320, 240, 30));
    CWebCam cam(&link, &windows);
    // The capture graph must exist before ShowPropertyPage; without it the dialog does not open,
    // as the second test shows.
    ASSERT_EQ(cam.BuildCaptureGraph(nullptr), S_OK);
    CaptureSession* session = cam.GetCaptureSession();

    int step = 0;
    bool shown = false;
    CDialog::SetModalIdleHandler([&](CDialog& d) {
        auto* dialog = dynamic_cast<CCameraSettingsDlg*>(&d);
        ASSERT_NE(dialog, nullptr);
        HWND hwnd = dialog->m_hWnd;
        HWND slider = ::GetDlgItem(hwnd, IDC_CAMERA_SETTING_FIRST);
        RECT client{};
        ::GetClientRect(hwnd, &client);
        // Post-increment: the case is chosen by the old value, so the first idle call runs case 0.
        switch (step++) {
        case 0: {
            shown = true;
            char label[64] = {};
            ::GetWindowTextA(::GetDlgItem(hwnd, IDC_CAMERA_SETTING_FIRST + 100), label, sizeof label);
            EXPECT_STREQ(label, "Pattern speed");
            // 4 is the start position. Two Right keys then give 6 in step 1, so each key moves the
            // setting by one.
            EXPECT_EQ(::SendMessageA(slider, TBM_GETPOS, 0, 0), 4);
            EXPECT_TRUE(::IsWindowVisible(slider));
            // The skin: the dark gradient, the title's light text, the buttons' faces.
            auto picture = CaptureWindow(hwnd);
            ASSERT_NE(picture, nullptr);
            // The bottom-right corner must be dark: its red channel stays under 60.
            EXPECT_LT(GetRValue(ColorFromPixel(picture->At(client.right - 4, client.bottom - 4))), 60);
            RECT close = CCameraSettingsDlg::CloseButton(client.bottom);
            EXPECT_EQ(ColorFromPixel(picture->At(close.left + 2, close.top + 2)), RGB(70, 92, 132));
            // The label is written light on the dark skin.
            RECT labelRect = {};
            ::GetWindowRect(::GetDlgItem(hwnd, IDC_CAMERA_SETTING_FIRST + 100), &labelRect);
            POINT origin{0, 0};
            ::ClientToScreen(hwnd, &origin);
            int light = 0;
            // The label's screen rectangle is moved into client coordinates by subtracting the
            // client origin, then every pixel with red above 180 is counted as light.
            for (int y = labelRect.top - origin.y; y < labelRect.bottom - origin.y; ++y)
                for (int x = labelRect.left - origin.x; x < labelRect.right - origin.x; ++x)
                    light += GetRValue(ColorFromPixel(picture->At(x, y))) > 180 ? 1 : 0;
            EXPECT_GT(light, 20);
            ::SetFocus(slider);
            InjectKey(slider, WM_KEYDOWN, VK_RIGHT);
            InjectKey(slider, WM_KEYDOWN, VK_RIGHT);
            break;
        }
        case 1:
            // The slider's new position reached the session's first control, not just the
            // trackbar.
            EXPECT_EQ(session->Controls()[0].value, 6);
            Click(hwnd, Centre(CCameraSettingsDlg::DefaultsButton(client.bottom)));
            break;
        case 2:
            EXPECT_EQ(session->Controls()[0].value, 4);
            EXPECT_EQ(::SendMessageA(slider, TBM_GETPOS, 0, 0), 4);
            Click(hwnd, Centre(CCameraSettingsDlg::CloseButton(client.bottom)));
            break;
        default:
            // Ends the dialog so that ShowPropertyPage returns instead of idling forever.
            ADD_FAILURE() << "Close did not close the dialog";
            d.EndDialog(IDCANCEL);
        }
    });
    // Runs the modal loop. It returns only when the dialog ends, and the idle handler runs inside
    // it.
    cam.ShowPropertyPage(nullptr);
    EXPECT_TRUE(shown);
    // Three idle steps mean Close ended the dialog right after step 2.
    EXPECT_EQ(step, 3);
}

TEST_F(CameraSettings, WithoutACameraNothingOpens)
{
    SetCaptureBackend(MakeNoneCaptureBackend());
    CWebCam cam(&link, &windows);
    bool shown = false;
    // If a dialog did open, this ends it at once, so the test cannot hang on a modal loop.
    CDialog::SetModalShownHandler([&](CDialog& d) {
        shown = true;
        d.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(cam.BuildCaptureGraph(nullptr), E_FAIL);
    cam.ShowPropertyPage(nullptr);
    EXPECT_FALSE(shown);
}

}  // namespace
