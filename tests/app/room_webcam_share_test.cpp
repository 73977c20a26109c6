// The chat room's webcam share through the development server: alice is the program with a
// synthetic camera, the teacher a raw client who moderates the room. The room's side is tested
// here against a stand-in for the share window that records what the room asks of it: the camera
// flag of the request to enter, the share button claiming the webcam link, the share link tied by
// the server once the room allows it, "Stop Sharing" ending it, the frame timer following the talk
// button, a share the server ends closing the share window, no link without a camera, and the
// room's end releasing all of it. The share window itself and the frames end to end are tested with the real window
// (tests/app/client/room_webcam_share_e2e_test.cpp).
#include "tests/app/main_frame_fixture.h"
#include "tests/app/fake_share_window.h"

#include "Webcam/WebcamConnector.h"
#include "app/WebcamObjects.h"
#include "app/rooms/ChatRoomListDlg.h"
#include "app/rooms/PMDlg.h"
#include "app/rooms/RoomWebcamShare.h"
#include "platform/capture/capture.h"
#include "tests/app/peer_client.h"
#include "tests/app/silent_listener.h"

namespace velor::test {
namespace {

class RoomWebcamShareTest : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        previousShare_ = SetRoomShareWindow(&share_);
        savedBasePort_ = g_nWebcamBasePort;
    }

    void TearDown() override
    {
        MainFrameTest::TearDown();
        GetWebcamConnector().Stop();
        CreateWebcamObjects(FALSE);
        velor::platform::SetCaptureBackend(nullptr);
        SetRoomShareWindow(previousShare_);
        g_nWebcamBasePort = savedBasePort_;
    }

    // The teacher moderates the Lobby; alice enters it from the list, with the camera given.
    void StartRoom(bool camera)
    {
        ASSERT_NE(voice_.Port(), 0);
        velor::platform::SetCaptureBackend(camera ? velor::platform::MakeSyntheticCaptureBackend(160, 120)
                                                  : velor::platform::MakeNoneCaptureBackend());
        CreateWebcamObjects(TRUE);
        StartServerWith("account alice alice123 privileged Alice\n"
                        "account teacher teach123 privileged Teacher\n"
                        "room 1 127.0.0.1:" + std::to_string(voice_.Port()) + " teacher Lobby\n");
        g_nWebcamBasePort = server_->SharePort();  // server index 0
        teacher_ = PeerClient::SignIn(address_, uint16_t(SERVER_BASE_PORT), u"teacher", u"teach123");
        ASSERT_TRUE(teacher_);
        ASSERT_TRUE(teacher_->Send(117, u"1;0"));
        ASSERT_TRUE(teacher_->WaitFor(30));
        CreateFrame();
        SignIn("alice", "alice123");
        frame_->SendMessage(WM_COMMAND, ID_CMD_ROOMS, 0);
        ASSERT_TRUE(PumpUntil([&] { return List() && List()->m_hWnd && List()->IsWindowVisible(); }));
        CTreeCtrlPro& tree = List()->m_RoomTree;
        tree.SelectItem(tree.GetRootItem());
        List()->SendMessage(WM_COMMAND, IDOK, 0);
        ASSERT_TRUE(PumpUntil([&] { return Room() && Room()->m_hWnd && Room()->IsWindowVisible(); }));
        // The room blocks speaking while the teacher is in it; the share does not care.
    }

    CChatRoomListDlg* List() { return dynamic_cast<CChatRoomListDlg*>(frame_->m_pChatRoomListDlg); }
    CPMDlg* Room() { return dynamic_cast<CPMDlg*>(frame_->m_pChatRoomDlg); }

    std::u16string EnterText()
    {
        for (const devserver::ReceivedFrame& f : server_->ReceivedFrames())
            if (f.frame.kind == 117 && f.user == u"alice")
                return devserver::DecodeText(f.frame.payload);
        return u"";
    }

    bool Shares(size_t count) { return server_->WaitShareCount(count, std::chrono::seconds(10)); }
    bool LinkUp() { return GetWebcamConnector().IsConnected(0) != FALSE; }

    FakeShareWindow share_;
    CRoomShareWindow* previousShare_ = nullptr;
    int savedBasePort_ = 0;
    SilentListener voice_;
    std::unique_ptr<PeerClient> teacher_;
};

TEST_F(RoomWebcamShareTest, TheShareFollowsItsWindowThePermissionAndTheTalkButton)
{
    ASSERT_NO_FATAL_FAILURE(StartRoom(true));
    EXPECT_EQ(EnterText().substr(EnterText().size() - 3), u"1;1") << "the camera flag of kind 117";
    HWND room = Room()->m_hWnd;

    // The share button opens the window and claims the link; the room does not allow sharing yet,
    // so the controls are disabled and nothing connects.
    EXPECT_TRUE(Room()->IsCommandEnabled(ID_ROOM_SHARE_WEBCAM));
    Room()->SendMessage(WM_COMMAND, ID_ROOM_SHARE_WEBCAM, 0);
    ASSERT_TRUE(share_.open);
    EXPECT_EQ(share_.parent, room);
    EXPECT_EQ(g_pWebcamLinkDlg, room);
    EXPECT_FALSE(share_.enabled);
    EXPECT_FALSE(LinkUp());
    EXPECT_FALSE(Room()->IsCommandEnabled(ID_ROOM_SHARE_WEBCAM)) << "one share window";

    // The moderator allows the webcam: the controls are enabled; "Share Webcam" connects and the
    // server ties the link to alice.
    ASSERT_TRUE(teacher_->Send(135, u""));
    ASSERT_TRUE(PumpUntil([&] { return share_.enabled; }));
    share_.Share();
    ASSERT_TRUE(LinkUp());
    EXPECT_TRUE(Shares(1)) << "the server took alice's link";
    EXPECT_TRUE(GetWebcamConnector().IsStreaming());

    // Frames go while the talk button is held, and only while sharing.
    EXPECT_FALSE(share_.TimerRuns());
    Room()->StartTalking();
    EXPECT_TRUE(share_.TimerRuns());
    Room()->StopTalking();
    EXPECT_FALSE(share_.TimerRuns());

    // "Stop Sharing" ends the link at once; sharing again makes a new one.
    share_.StopSharing();
    EXPECT_FALSE(LinkUp());
    EXPECT_EQ(g_pWebcamLinkDlg, nullptr);
    EXPECT_TRUE(Shares(0));
    Room()->StartTalking();
    EXPECT_FALSE(share_.TimerRuns()) << "no frames without sharing";
    share_.Share();
    EXPECT_TRUE(share_.TimerRuns()) << "sharing while the talk button is held";
    EXPECT_TRUE(LinkUp());
    EXPECT_EQ(g_pWebcamLinkDlg, room);
    EXPECT_TRUE(Shares(1));
    Room()->StopTalking();

    // The permission taken away disables the controls, which stops the share (and the server
    // drops the link of a member who may not share).
    ASSERT_TRUE(teacher_->Send(136, u""));
    ASSERT_TRUE(PumpUntil([&] { return !share_.enabled && !LinkUp(); }));
    EXPECT_TRUE(Shares(0));
    EXPECT_FALSE(share_.sharing);

    // Allowed again, shared again; then closing the room releases the window and the link.
    ASSERT_TRUE(teacher_->Send(135, u""));
    ASSERT_TRUE(PumpUntil([&] { return share_.enabled; }));
    if (!share_.open)
        Room()->SendMessage(WM_COMMAND, ID_ROOM_SHARE_WEBCAM, 0);
    ASSERT_TRUE(share_.open);
    share_.Share();
    ASSERT_TRUE(Shares(1));
    const int closedBefore = share_.closed;
    Room()->SendMessage(WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(PumpUntil([&] { return !frame_->m_pChatRoomDlg; }));
    EXPECT_EQ(share_.closed, closedBefore + 1);
    EXPECT_FALSE(LinkUp());
    EXPECT_EQ(g_pWebcamLinkDlg, nullptr);
    EXPECT_TRUE(Shares(0));
    EXPECT_TRUE(boxes_.empty()) << boxes_.front().text;
}

TEST_F(RoomWebcamShareTest, AShareTheServerEndsClosesTheShareWindow)
{
    ASSERT_NO_FATAL_FAILURE(StartRoom(true));
    ASSERT_TRUE(teacher_->Send(135, u""));
    ASSERT_TRUE(PumpUntil([&] { return Room()->Model().m_bWebcamAllowed; }));
    Room()->SendMessage(WM_COMMAND, ID_ROOM_SHARE_WEBCAM, 0);
    ASSERT_TRUE(share_.open);
    ASSERT_TRUE(LinkUp());
    ASSERT_TRUE(Shares(1));

    // alice enters the room again: the server ends her share, and the share window goes with
    // it; the room stays.
    HWND room = Room()->m_hWnd;
    frame_->SendMessage(WM_COMMAND, ID_CMD_ROOMS, 0);
    ASSERT_TRUE(PumpUntil([&] { return List() && List()->m_hWnd && List()->IsWindowVisible(); }));
    List()->m_RoomTree.SelectItem(List()->m_RoomTree.GetRootItem());
    List()->SendMessage(WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(PumpUntil([&] { return !share_.open; })) << "the ended link takes the window with it";
    EXPECT_EQ(share_.closed, 1);
    EXPECT_FALSE(LinkUp());
    EXPECT_EQ(g_pWebcamLinkDlg, nullptr);
    EXPECT_TRUE(Shares(0));
    EXPECT_EQ(Room()->m_hWnd, room) << "the room stays";
    EXPECT_TRUE(Room()->IsCommandEnabled(ID_ROOM_SHARE_WEBCAM));
}

TEST_F(RoomWebcamShareTest, WithoutACameraNoLinkIsMade)
{
    // Without a camera alice enters with the flag 0, and the server would take no link of hers:
    // the share window opens (its controls show there is nothing to share) and no link is made.
    ASSERT_NO_FATAL_FAILURE(StartRoom(false));
    EXPECT_EQ(EnterText().substr(EnterText().size() - 3), u"1;0");
    ASSERT_TRUE(teacher_->Send(135, u""));
    ASSERT_TRUE(PumpUntil([&] { return Room()->Model().m_bWebcamAllowed; }));
    Room()->SendMessage(WM_COMMAND, ID_ROOM_SHARE_WEBCAM, 0);
    Drain();
    EXPECT_TRUE(share_.open);
    EXPECT_FALSE(LinkUp());
    // Each test's server has a share port of its own: the link never tried this one.
    EXPECT_NE(GetWebcamConnector().GetPort(), WebcamPort()) << "a connect was tried";

    // The person closes the share window: the room's share button is drawn enabled again at once,
    // not when the pointer next passes over it.
    const auto shareButton = [&] {
        for (const structSkinButton& b : Room()->m_SkinButtons)
            if (b.nCommandId == ID_ROOM_SHARE_WEBCAM)
                return b.nState;
        return -1;
    };
    EXPECT_EQ(shareButton(), SKIN_STATE_GRAYED) << "one share window";
    share_.CloseByItself();
    EXPECT_EQ(shareButton(), SKIN_STATE_NORMAL);
}

TEST_F(RoomWebcamShareTest, APrivateWebcamLinkIsAskedForAndNeverCutByTheRoom)
{
    ASSERT_NO_FATAL_FAILURE(StartRoom(true));
    // A private conversation holds the webcam link.
    HWND privateWindow = velor::testing::CreateTestWindow(
        [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT { return DefWindowProcA(h, m, w, l); }, nullptr, WS_POPUP);
    ::SetWindowTextA(privateWindow, "bob");
    g_pWebcamLinkDlg = privateWindow;

    // The person keeps the private link: no share window.
    boxAnswers_.push_back(7);
    Room()->SendMessage(WM_COMMAND, ID_ROOM_SHARE_WEBCAM, 0);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_FALSE(share_.open);
    EXPECT_EQ(g_pWebcamLinkDlg, privateWindow);

    // Closing the room leaves the private link alone.
    Room()->SendMessage(WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(PumpUntil([&] { return !frame_->m_pChatRoomDlg; }));
    EXPECT_EQ(g_pWebcamLinkDlg, privateWindow);
    g_pWebcamLinkDlg = nullptr;
    DestroyWindow(privateWindow);
}

}  // namespace
}  // namespace velor::test
