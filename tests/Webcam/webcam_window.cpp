// The private webcam window on the screen: received frames painted in their picture with the
// caption and the image information; the recording controls that the first frame enables; a
// recording of the friend's frames, repaints included, read by ffprobe; the sending side's own
// camera on its frame timer, the rate and quality choices (numbers only), "Send My Webcam", and
// the closed window that ends the link.
#include "tests/Webcam/webcam_windows_support.h"

#include <filesystem>

using namespace webcam_test;

namespace {

constexpr COLORREF kRed = RGB(220, 30, 30);
constexpr COLORREF kBlue = RGB(30, 40, 220);
constexpr COLORREF kGreen = RGB(30, 200, 60);

std::string OnlyFile(const std::string& folder)
{
    std::vector<std::string> files;
    if (std::filesystem::exists(folder))
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            files.push_back(entry.path().string());
    EXPECT_EQ(files.size(), 1u) << folder;
    return files.empty() ? std::string() : files[0];
}

TEST_F(WebcamWindowsTest, ViewerPaintsTheFriendsFramesAndRecordsThem)
{
    ASSERT_EQ(cam_->Start(FALSE, FALSE), S_OK);
    const HWND dlg = FindWebcamWindow();
    ASSERT_NE(dlg, nullptr);
    CWebcamDlg* window = WebcamDlgFromHandle(dlg);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(IsWindowVisible(dlg));
    ASSERT_TRUE(WaitShown(dlg));
    RECT placed{};
    GetWindowRect(dlg, &placed);
    EXPECT_EQ(placed.top, 0);  // at the top edge of the screen
    // The labels are in the font the template names: 8-point "Tahoma".
    for (int id : {IDC_WEBCAM_WIDTH, IDC_WEBCAM_SEND_MINE, IDC_WEBCAM_LEFT_SAVE}) {
        const auto font = reinterpret_cast<HFONT>(SendMessageA(GetDlgItem(dlg, id), WM_GETFONT, 0, 0));
        LOGFONTA lf{};
        ASSERT_NE(font, nullptr) << id;
        ASSERT_GT(GetObjectA(font, sizeof lf, &lf), 0);
        EXPECT_STREQ(lf.lfFaceName, "Tahoma");
        EXPECT_EQ(lf.lfHeight, -11);
    }

    // The viewer's sending controls are off; nothing to record before the first frame.
    for (int id : {IDC_WEBCAM_QUALITY_COMBO, IDC_WEBCAM_RATE_COMBO, IDC_WEBCAM_NORMAL, IDC_WEBCAM_STRETCH,
                   IDC_WEBCAM_QUALITY_SET, IDC_WEBCAM_RATE_SET, IDC_WEBCAM_LEFT_SAVE, IDC_WEBCAM_LEFT_AVI_RATE})
        EXPECT_FALSE(Enabled(dlg, id)) << id;
    EXPECT_TRUE(Checked(dlg, IDC_WEBCAM_STRETCH));
    EXPECT_TRUE(Checked(dlg, IDC_WEBCAM_LEFT_UNCOMPRESS));
    EXPECT_TRUE(Checked(dlg, IDC_WEBCAM_RIGHT_UNCOMPRESS));
    EXPECT_EQ(ItemText(dlg, IDC_WEBCAM_QUALITY_COMBO), "50");
    EXPECT_EQ(ItemText(dlg, IDC_WEBCAM_RATE_COMBO), "1");
    EXPECT_EQ(ItemText(dlg, IDC_WEBCAM_LEFT_AVI_RATE), "2");
    EXPECT_EQ(ItemText(dlg, IDC_WEBCAM_RIGHT_AVI_RATE), "2");
    // This machine has a camera: the friend may be sent it.
    EXPECT_TRUE(Visible(dlg, IDC_WEBCAM_SEND_MINE));
    EXPECT_TRUE(Enabled(dlg, IDC_WEBCAM_SEND_MINE));

    // The first frame: red left, blue right, painted stretched into the left picture.
    const std::vector<BYTE> first = HalvesFrame(160, 120, kRed, kBlue);
    Receive(first);
    const HWND left = GetDlgItem(dlg, IDC_WEBCAM_LEFT_PICTURE);
    EXPECT_TRUE(ShowsColour(left, 60, 120, kRed));
    EXPECT_TRUE(ShowsColour(left, 260, 120, kBlue));
    EXPECT_EQ(Text(dlg), "Webcam (size = " + std::to_string(first.size() - 8) + ")");
    EXPECT_EQ(ItemText(dlg, IDC_WEBCAM_WIDTH), "160");
    EXPECT_EQ(ItemText(dlg, IDC_WEBCAM_HEIGHT), "120");
    EXPECT_EQ(ItemText(dlg, IDC_WEBCAM_QUALITY), "90");
    EXPECT_EQ(ItemText(dlg, IDC_WEBCAM_FPS), "0");  // no frame before it
    EXPECT_TRUE(Enabled(dlg, IDC_WEBCAM_LEFT_SAVE));
    EXPECT_TRUE(Enabled(dlg, IDC_WEBCAM_LEFT_AVI_RATE));

    // A second frame of another size: the picture and the fields follow; the rate is a number.
    const std::vector<BYTE> second = HalvesFrame(64, 48, kGreen, kGreen, 60);
    Receive(second);
    EXPECT_TRUE(ShowsColour(left, 160, 120, kGreen));
    EXPECT_EQ(ItemText(dlg, IDC_WEBCAM_WIDTH), "64");
    EXPECT_EQ(Text(dlg), "Webcam (size = " + std::to_string(second.size() - 8) + ")");
    const std::string fps = ItemText(dlg, IDC_WEBCAM_FPS);
    EXPECT_FALSE(fps.empty());
    EXPECT_EQ(fps.find_first_not_of("0123456789"), std::string::npos) << fps;

    // The person records at 5 frames a second: the rate combo and the codec go off for good.
    Choose(dlg, IDC_WEBCAM_LEFT_AVI_RATE, "5");
    Click(GetDlgItem(dlg, IDC_WEBCAM_LEFT_SAVE));
    ASSERT_TRUE(PumpUntil([&] { return cam_->m_bRecordReceived == TRUE; }));
    EXPECT_TRUE(Checked(dlg, IDC_WEBCAM_LEFT_SAVE));
    EXPECT_EQ(cam_->m_nReceivedAviRate, 5);
    for (int id : {IDC_WEBCAM_LEFT_AVI_RATE, IDC_WEBCAM_LEFT_UNCOMPRESS, IDC_WEBCAM_LEFT_COMPRESS})
        EXPECT_FALSE(Enabled(dlg, id)) << id;

    // Three frames, each painted once and recorded; a repaint with no new frame records too.
    for (COLORREF c : {kRed, kBlue, kGreen}) {
        Receive(HalvesFrame(160, 120, c, c));
        ASSERT_TRUE(ShowsColour(left, 160, 120, c));
    }
    ASSERT_NE(cam_->GetReceivedWriter(), nullptr);
    const long painted = window->GetLeftHolder().GetPaintCount();
    window->GetLeftHolder().Redraw();
    ASSERT_TRUE(PumpUntil([&] { return window->GetLeftHolder().GetPaintCount() > painted; }));
    const long recorded = cam_->GetReceivedWriter()->GetFrameCount();
    EXPECT_EQ(recorded, 4);
    // After recording started once, a frame no longer brings the rate combo back.
    EXPECT_FALSE(Enabled(dlg, IDC_WEBCAM_LEFT_AVI_RATE));

    // "Save" cleared: frames still show, none is recorded.
    Click(GetDlgItem(dlg, IDC_WEBCAM_LEFT_SAVE));
    ASSERT_TRUE(PumpUntil([&] { return cam_->m_bRecordReceived == FALSE; }));
    Receive(HalvesFrame(160, 120, kRed, kRed));
    ASSERT_TRUE(ShowsColour(left, 160, 120, kRed));
    EXPECT_EQ(cam_->GetReceivedWriter()->GetFrameCount(), recorded);

    // The link ends: the window goes and the recording is finished.
    EXPECT_EQ(cam_->Stop(), S_OK);
    Pump();
    EXPECT_FALSE(IsWindow(dlg));
    const auto probe = oracle::Probe(OnlyFile(dir_ / "SavedWebcam/Received"));
    EXPECT_EQ(probe.at("width"), "320");
    EXPECT_EQ(probe.at("height"), "240");
    EXPECT_EQ(probe.at("r_frame_rate"), "5/1");
    EXPECT_EQ(probe.at("nb_read_frames"), "4");
}

TEST_F(WebcamWindowsTest, SenderShowsAndSendsItsCameraOnTheFrameTimer)
{
    ASSERT_EQ(cam_->Start(TRUE, FALSE), S_OK);
    const HWND dlg = FindWebcamWindow();
    ASSERT_NE(dlg, nullptr);
    CWebcamDlg* window = WebcamDlgFromHandle(dlg);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitShown(dlg));
    EXPECT_EQ(window->GetFrameTimerPeriod(), 500u);
    EXPECT_FALSE(Visible(dlg, IDC_WEBCAM_SEND_MINE));
    EXPECT_TRUE(Enabled(dlg, IDC_WEBCAM_LEFT_SAVE));
    EXPECT_TRUE(Enabled(dlg, IDC_WEBCAM_QUALITY_SET));

    // Frames go out on the timer, and the window tells each one: halved, quality 50, 2 a second.
    ASSERT_TRUE(PumpUntil([&] { return link_.sends >= 2; }));
    std::string caption;
    ASSERT_TRUE(PumpUntil([&] { return (caption = Text(dlg)).rfind("Webcam (size = ", 0) == 0; }));
    EXPECT_EQ(ItemText(dlg, IDC_WEBCAM_WIDTH), "320");
    EXPECT_EQ(ItemText(dlg, IDC_WEBCAM_HEIGHT), "240");
    EXPECT_EQ(ItemText(dlg, IDC_WEBCAM_QUALITY), "50");
    EXPECT_EQ(ItemText(dlg, IDC_WEBCAM_FPS), "2");

    // The own camera moves in the left picture: two pictures of it differ.
    const HWND left = GetDlgItem(dlg, IDC_WEBCAM_LEFT_PICTURE);
    const oracle::Picture before = Grab(left);
    ASSERT_GT(before.width, 0);
    EXPECT_TRUE(PumpUntil([&] { return Grab(left).pixels != before.pixels; }));

    // 5 frames a second and "Set": a 200 ms timer and recordings of sent frames at 5.
    Choose(dlg, IDC_WEBCAM_RATE_COMBO, "5");
    Click(GetDlgItem(dlg, IDC_WEBCAM_RATE_SET));
    ASSERT_TRUE(PumpUntil([&] { return window->GetFrameTimerPeriod() == 200u; }));
    EXPECT_EQ(cam_->m_nSentAviRate, 5);
    // Choices that are not numbers above 0 change nothing (and never divide by zero).
    HWND rate = GetDlgItem(dlg, IDC_WEBCAM_RATE_COMBO);
    for (const char* bad : {"0", "fast", ""}) {
        SendMessageA(rate, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(bad));
        Choose(dlg, IDC_WEBCAM_RATE_COMBO, bad);
        SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDC_WEBCAM_RATE_SET, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDC_WEBCAM_RATE_SET)));
        EXPECT_EQ(window->GetFrameTimerPeriod(), 200u) << bad;
        EXPECT_EQ(cam_->m_nSentAviRate, 5) << bad;
    }

    // The left "Save" records the own camera as it is sent.
    Click(GetDlgItem(dlg, IDC_WEBCAM_LEFT_SAVE));
    ASSERT_TRUE(PumpUntil([&] { return cam_->m_bRecordSent == TRUE; }));
    const int sendsBefore = link_.sends;
    ASSERT_TRUE(PumpUntil([&] { return link_.sends >= sendsBefore + 3; }));

    // Quality 10 and "Set": the next frames are sent at 10.
    Choose(dlg, IDC_WEBCAM_QUALITY_COMBO, "10");
    Click(GetDlgItem(dlg, IDC_WEBCAM_QUALITY_SET));
    ASSERT_TRUE(PumpUntil([&] { return window->GetQuality() == 10; }));
    EXPECT_TRUE(PumpUntil([&] { return ItemText(dlg, IDC_WEBCAM_QUALITY) == "10"; }));

    // "&Normal": frames go out unhalved.
    Click(GetDlgItem(dlg, IDC_WEBCAM_NORMAL));
    ASSERT_TRUE(PumpUntil([&] { return window->IsFullSize() == TRUE; }));
    EXPECT_TRUE(PumpUntil([&] { return ItemText(dlg, IDC_WEBCAM_WIDTH) == "640"; }));

    // The friend sends back: the frame shows on the right, whose recording controls come on; its
    // "Save" records the friend at the rate of its own combo, with its own codec boxes.
    Receive(HalvesFrame(160, 120, kRed, kBlue));
    const HWND right = GetDlgItem(dlg, IDC_WEBCAM_RIGHT_PICTURE);
    EXPECT_TRUE(ShowsColour(right, 60, 120, kRed));
    EXPECT_TRUE(Enabled(dlg, IDC_WEBCAM_RIGHT_SAVE));
    EXPECT_TRUE(Enabled(dlg, IDC_WEBCAM_RIGHT_AVI_RATE));
    Choose(dlg, IDC_WEBCAM_RIGHT_AVI_RATE, "3");
    Click(GetDlgItem(dlg, IDC_WEBCAM_RIGHT_SAVE));
    ASSERT_TRUE(PumpUntil([&] { return cam_->m_bRecordReceived == TRUE; }));
    EXPECT_EQ(cam_->m_nReceivedAviRate, 3);
    for (int id : {IDC_WEBCAM_RIGHT_AVI_RATE, IDC_WEBCAM_RIGHT_UNCOMPRESS, IDC_WEBCAM_RIGHT_COMPRESS})
        EXPECT_FALSE(Enabled(dlg, id)) << id;
    EXPECT_TRUE(Enabled(dlg, IDC_WEBCAM_LEFT_COMPRESS));  // the own camera's codec is another choice
    Receive(HalvesFrame(160, 120, kBlue, kBlue));
    EXPECT_TRUE(ShowsColour(right, 160, 120, kBlue));

    // "Webcam Properties": the camera's settings come up over the window.
    CWnd* settingsParent = nullptr;
    bool settingsShown = false;
    CDialog::SetModalShownHandler([&](CDialog& d) {
        settingsShown = true;
        settingsParent = d.GetParent();
        d.EndDialog(IDCANCEL);
    });
    Click(GetDlgItem(dlg, IDC_WEBCAM_PROPERTIES));
    const bool settingsCame = PumpUntil([&] { return settingsShown; });
    CDialog::SetModalShownHandler(nullptr);
    ASSERT_TRUE(settingsCame);
    EXPECT_EQ(settingsParent ? settingsParent->m_hWnd : nullptr, dlg);

    // Closing the window hides it; the next tick ends the link.
    SendMessageA(dlg, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindowVisible(dlg));
    EXPECT_TRUE(PumpUntil([&] { return link_.stops >= 1; }));

    // The link's end finishes the recordings of what was sent and of what came back.
    cam_->Stop();
    const auto sentProbe = oracle::Probe(OnlyFile(dir_ / "SavedWebcam/Sent"));
    EXPECT_EQ(sentProbe.at("width"), "320");
    EXPECT_EQ(sentProbe.at("height"), "240");
    EXPECT_EQ(sentProbe.at("r_frame_rate"), "5/1");
    EXPECT_GE(std::stoi(sentProbe.at("nb_read_frames")), 3);
    const auto receivedProbe = oracle::Probe(OnlyFile(dir_ / "SavedWebcam/Received"));
    EXPECT_EQ(receivedProbe.at("r_frame_rate"), "3/1");
    EXPECT_GE(std::stoi(receivedProbe.at("nb_read_frames")), 1);
}

TEST_F(WebcamWindowsTest, ViewerSendsItsOwnCameraBackAndKeepsRecordingTheFriend)
{
    ASSERT_EQ(cam_->Start(FALSE, FALSE), S_OK);
    const HWND dlg = FindWebcamWindow();
    ASSERT_NE(dlg, nullptr);
    CWebcamDlg* window = WebcamDlgFromHandle(dlg);
    ASSERT_TRUE(WaitShown(dlg));
    Receive(HalvesFrame(160, 120, kRed, kBlue));
    ASSERT_TRUE(PumpUntil([&] { return Enabled(dlg, IDC_WEBCAM_LEFT_SAVE); }));
    Click(GetDlgItem(dlg, IDC_WEBCAM_LEFT_SAVE));
    ASSERT_TRUE(PumpUntil([&] { return cam_->m_bRecordReceived == TRUE; }));
    EXPECT_EQ(link_.sends, 0);

    Click(GetDlgItem(dlg, IDC_WEBCAM_SEND_MINE));
    ASSERT_TRUE(PumpUntil([&] { return window->IsSendingOwnCamera() == TRUE; }));
    EXPECT_EQ(cam_->GetMode(), WEBCAM_MODE_VIEWER_SENDING);
    EXPECT_FALSE(Enabled(dlg, IDC_WEBCAM_SEND_MINE));
    EXPECT_TRUE(Enabled(dlg, IDC_WEBCAM_RIGHT_SAVE));
    EXPECT_EQ(window->GetFrameTimerPeriod(), 500u);
    // Opening the camera did not switch off the recording the person had started.
    EXPECT_TRUE(cam_->m_bRecordReceived);
    EXPECT_TRUE(PumpUntil([&] { return link_.sends >= 2; }));
    // The own camera shows in the right picture.
    const HWND right = GetDlgItem(dlg, IDC_WEBCAM_RIGHT_PICTURE);
    const oracle::Picture before = Grab(right);
    EXPECT_TRUE(PumpUntil([&] { return Grab(right).pixels != before.pixels; }));
    // The friend's frames still land in the left picture and the recording.
    Receive(HalvesFrame(320, 240, kGreen, kBlue));
    EXPECT_TRUE(ShowsColour(GetDlgItem(dlg, IDC_WEBCAM_LEFT_PICTURE), 80, 120, kGreen));
    SaveShot(dlg, "webcam_window.png");
    ASSERT_NE(cam_->GetReceivedWriter(), nullptr);
    EXPECT_GE(cam_->GetReceivedWriter()->GetFrameCount(), 1);
}

}  // namespace
