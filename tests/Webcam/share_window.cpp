// The room's share window on the screen: the frame timer runs exactly while the person shares,
// the room allows this member's camera and the talk button is held; "Stop Sharing" and a
// permission taken away stop it and tell the room; the other members' frames paint in its
// picture; closing it releases the camera, and sharing again after a share ended opens it again.
#include "tests/Webcam/webcam_windows_support.h"

#include "Webcam/WebcamConnector.h"

#include <vector>

using namespace webcam_test;

namespace {

constexpr COLORREF kRed = RGB(220, 30, 30);
constexpr COLORREF kBlue = RGB(30, 40, 220);

class ShareWindowTest : public WebcamWindowsTest {
protected:
    void SetUp() override
    {
        WebcamWindowsTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        room_ = velor::testing::CreateTestWindow(
            [this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                if (m == WM_WEBCAM_SHARE)
                    shares_.push_back(static_cast<int>(w));
                return DefWindowProcA(h, m, w, l);
            },
            nullptr, WS_POPUP, 0, "room");
    }
    void Command(HWND dlg, int id)
    {
        SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
    }
    // Runs the loop until the camera's preview painted `pictures` more pictures.
    bool PumpPictures(long pictures)
    {
        velor::platform::CapturePreview* preview = cam_->GetPreview();
        if (!preview)
            return false;
        const long until = preview->FramesPainted() + pictures;
        return PumpUntil([&] { return preview->FramesPainted() >= until; });
    }

    void TearDown() override
    {
        GetWebcamConnector().Stop();
        WebcamWindowsTest::TearDown();
    }

    HWND room_ = nullptr;
    std::vector<int> shares_;  // WM_WEBCAM_SHARE's wParam, in order
};

TEST_F(ShareWindowTest, FramesGoOutWhileSharingAllowedAndTalking)
{
    CShareMyWebcamDlg& share = GetShareMyWebcamDlg();
    ASSERT_TRUE(share.Open(CWnd::FromHandle(room_)));
    const HWND dlg = share.m_hWnd;
    ASSERT_TRUE(WaitShown(dlg));
    RECT placed{};
    GetWindowRect(dlg, &placed);
    EXPECT_EQ(placed.top, 0);
    EXPECT_TRUE(cam_->HasGraph());  // the camera opened with the window
    EXPECT_EQ(ItemText(dlg, IDC_SHARE_RATE_COMBO), "1");
    EXPECT_EQ(ItemText(dlg, IDC_SHARE_QUALITY_COMBO), "50");
    EXPECT_FALSE(Enabled(dlg, IDC_SHARE_STOP));
    // The room has not allowed this member's camera yet.
    for (int id : {IDC_SHARE_START, IDC_SHARE_QUALITY_COMBO, IDC_SHARE_RATE_COMBO, IDC_SHARE_QUALITY_SET,
                   IDC_SHARE_RATE_SET})
        EXPECT_FALSE(Enabled(dlg, id)) << id;
    // The own camera moves in the picture.
    const HWND picture = GetDlgItem(dlg, IDC_SHARE_PICTURE);
    const oracle::Picture first = Grab(picture);
    EXPECT_TRUE(PumpUntil([&] { return Grab(picture).pixels != first.pixels; }));

    // "Share Webcam" while the room does not allow: the room hears it, no timer starts, not
    // even with the talk button held.
    Command(dlg, IDC_SHARE_START);
    Pump();
    EXPECT_EQ(shares_, std::vector<int>{1});
    EXPECT_TRUE(share.IsSharing());
    share.StartFrameTimer();
    EXPECT_EQ(share.GetFrameTimerPeriod(), 0u);
    // The room allows it: 1000 ms.
    share.EnableControls(TRUE);
    EXPECT_EQ(share.GetFrameTimerPeriod(), 1000u);
    EXPECT_FALSE(Enabled(dlg, IDC_SHARE_START));
    EXPECT_TRUE(Enabled(dlg, IDC_SHARE_STOP));
    EXPECT_TRUE(Enabled(dlg, IDC_SHARE_RATE_SET));
    // Talk button let go and held again.
    share.StopFrameTimer();
    EXPECT_EQ(share.GetFrameTimerPeriod(), 0u);
    share.StartFrameTimer();
    EXPECT_EQ(share.GetFrameTimerPeriod(), 1000u);

    // 5 frames a second, and frames go out through the room's link.
    Choose(dlg, IDC_SHARE_RATE_COMBO, "5");
    Click(GetDlgItem(dlg, IDC_SHARE_RATE_SET));
    ASSERT_TRUE(PumpUntil([&] { return share.GetFrameTimerPeriod() == 200u; }));
    cam_->Start(TRUE, TRUE);  // the link to the server is up
    ASSERT_EQ(cam_->GetMode(), WEBCAM_MODE_ROOM_SHARE);
    ASSERT_TRUE(PumpUntil([&] { return link_.sends >= 3; }));

    // "Stop Sharing": the timer stops, the room hears it, and no frame leaves after it.
    Click(GetDlgItem(dlg, IDC_SHARE_STOP));
    ASSERT_TRUE(PumpUntil([&] { return !share.IsSharing(); }));
    EXPECT_EQ(share.GetFrameTimerPeriod(), 0u);
    EXPECT_EQ(shares_, (std::vector<int>{1, 0}));
    EXPECT_TRUE(Enabled(dlg, IDC_SHARE_START));
    EXPECT_FALSE(Enabled(dlg, IDC_SHARE_STOP));
    const int sent = link_.sends;
    ASSERT_TRUE(PumpPictures(40));
    EXPECT_EQ(link_.sends, sent);

    // The room takes its permission away while the person shares: as "Stop Sharing".
    Click(GetDlgItem(dlg, IDC_SHARE_START));
    ASSERT_TRUE(PumpUntil([&] { return share.IsSharing() == TRUE; }));
    EXPECT_EQ(share.GetFrameTimerPeriod(), 200u);
    share.EnableControls(FALSE);
    EXPECT_FALSE(share.IsSharing());
    EXPECT_EQ(share.GetFrameTimerPeriod(), 0u);
    Pump();
    EXPECT_EQ(shares_, (std::vector<int>{1, 0, 1, 0}));
    EXPECT_FALSE(Enabled(dlg, IDC_SHARE_START));
    EXPECT_FALSE(Enabled(dlg, IDC_SHARE_STOP));
}

TEST_F(ShareWindowTest, MembersFramesShowAndTheCameraIsReleasedAndOpenedAgain)
{
    CShareMyWebcamDlg& share = GetShareMyWebcamDlg();
    share.EnableControls(TRUE);  // kept until the window exists
    ASSERT_TRUE(share.Open(CWnd::FromHandle(room_)));
    const HWND dlg = share.m_hWnd;
    EXPECT_TRUE(Enabled(dlg, IDC_SHARE_START));
    ASSERT_TRUE(WaitShown(dlg));
    Click(GetDlgItem(dlg, IDC_SHARE_START));
    ASSERT_TRUE(PumpUntil([&] { return share.IsSharing() == TRUE; }));
    SaveShot(dlg, "share_window.png");
    cam_->Start(TRUE, TRUE);

    // Another member's frame replaces the own preview in the picture.
    Receive(HalvesFrame(160, 120, kRed, kBlue));
    const HWND picture = GetDlgItem(dlg, IDC_SHARE_PICTURE);
    EXPECT_TRUE(ShowsColour(picture, 60, 120, kRed));
    EXPECT_TRUE(ShowsColour(picture, 260, 120, kBlue));

    // The share ends (the link's end stops the camera object, which releases the camera);
    // sharing again opens it again.
    Click(GetDlgItem(dlg, IDC_SHARE_STOP));
    ASSERT_TRUE(PumpUntil([&] { return !share.IsSharing(); }));
    cam_->Stop();
    EXPECT_FALSE(cam_->HasGraph());
    Click(GetDlgItem(dlg, IDC_SHARE_START));
    ASSERT_TRUE(PumpUntil([&] { return share.IsSharing() == TRUE; }));
    EXPECT_TRUE(cam_->HasGraph());

    // "Stop Sharing" ends the room's share link itself, whatever the room does with the
    // message: no picture can leave after it.
    const int basePort = g_nWebcamBasePort;
    g_nWebcamBasePort = 0;  // any free port
    int32_t token = 0;
    ASSERT_TRUE(GetWebcamConnector().Listen(&token));
    GetWebcamConnector().m_bShare = true;
    g_pWebcamLinkDlg = room_;
    Click(GetDlgItem(dlg, IDC_SHARE_STOP));
    ASSERT_TRUE(PumpUntil([&] { return !share.IsSharing(); }));
    EXPECT_FALSE(GetWebcamConnector().IsConnected(1));
    EXPECT_FALSE(GetWebcamConnector().IsShare());
    EXPECT_EQ(g_pWebcamLinkDlg, nullptr);
    g_nWebcamBasePort = basePort;
    Click(GetDlgItem(dlg, IDC_SHARE_START));
    ASSERT_TRUE(PumpUntil([&] { return share.IsSharing() == TRUE; }));

    // Closing the window releases the camera, and the room hears that the window went (its
    // share button comes back).
    shares_.clear();
    SendMessageA(dlg, WM_CLOSE, 0, 0);
    Pump();
    EXPECT_FALSE(IsWindow(dlg));
    EXPECT_FALSE(share.Exists());
    EXPECT_FALSE(cam_->HasGraph());
    ASSERT_FALSE(shares_.empty());
    EXPECT_EQ(shares_.back(), WEBCAM_SHARE_WINDOW_CLOSED);
}

}  // namespace
