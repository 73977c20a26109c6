// The main window against the development server on loopback, on the virtual clock: signing in
// and what the login answer sets up, the login's failures and their boxes, the wait before the
// hello, a lost connection and the reconnect timer, signing out and in, friends' presence and
// the add-friend question.
#include "app/FriendStatusAlertDlg.h"
#include "app/PersianLiteral.h"
#include "tests/app/main_frame_fixture.h"
#include "tests/app/peer_client.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

using namespace velor::platform;

namespace velor::test {
namespace {

TEST_F(MainFrameTest, SigningInSetsUpTheWindowAndRemembersTheUser)
{
    StartServer();
    CreateFrame();
    SignIn("alice", "alice123");

    EXPECT_EQ(loginDialogs_, 1);
    EXPECT_EQ(loginPreset_.user, "");     // nothing remembered yet
    EXPECT_FALSE(loginPreset_.remember);  // remember is off without a remembered user
    ASSERT_NE(Friend("bob"), nullptr);
    ASSERT_NE(Friend("carol"), nullptr);
    EXPECT_EQ(Friend("carol")->groupId, 1);
    EXPECT_EQ(frame_->GetTrayIconId(), UINT(IDI_TRAY_SIGNED_IN));
    EXPECT_EQ(frame_->GetAcceleratorId(), UINT(IDR_ACCEL_SIGNED_IN));
    EXPECT_EQ(frame_->GetOwnStatusBitmapId(), UINT(IDB_OWN_STATUS_ONLINE));
    EXPECT_TRUE(frame_->m_StatusCombo.IsWindowVisible());
    EXPECT_EQ(frame_->GetSignInPanel(), nullptr);
    EXPECT_TRUE(frame_->GetKeepAlive().IsRunning());
    EXPECT_EQ(frame_->GetSetting("LastUser"), "alice");
    EXPECT_EQ(frame_->GetSetting("LastPassword"), "alice123");
    EXPECT_EQ(frame_->GetSetting("LastSelectedServer"), "0");
    EXPECT_TRUE(boxes_.empty());

    // The tray icon is the signed-in one, with the program's tip and callback.
    auto icons = TrayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].iconResource, IDI_TRAY_SIGNED_IN);
    EXPECT_EQ(icons[0].tip, TRAY_TIP);
    EXPECT_EQ(icons[0].callbackMessage, UINT(WM_TRAY_NOTIFY));

    // The next login dialog offers what was remembered.
    frame_->SendMessage(WM_COMMAND, ID_LOGIN, 0);
    EXPECT_EQ(loginPreset_.user, "alice");
    EXPECT_EQ(loginPreset_.password, "alice123");
    EXPECT_TRUE(loginPreset_.remember);
}

TEST_F(MainFrameTest, WithoutRememberTheCredentialsAreForgotten)
{
    StartServer();
    CreateFrame();
    WriteFile("nowait", "");
    loginAnswers_.push_back({"alice", "alice123", false, IDOK});
    frame_->PostMessage(WM_COMMAND, ID_LOGIN, 0);
    ASSERT_TRUE(PumpUntil([&] { return frame_->IsSignedIn(); }));
    EXPECT_EQ(frame_->GetSetting("LastUser"), "");
    EXPECT_EQ(frame_->GetSetting("LastPassword"), "");
}

TEST_F(MainFrameTest, TheHelloWaitsForFiftyTicksOfTheAnimation)
{
    StartServer();
    CreateFrame();
    loginAnswers_.push_back({"alice", "alice123", true, IDOK});
    // The wait runs a loop of its own inside the connection's report: the clock is moved from
    // beside it, one animation tick at a time, until the hello arrives.
    const DWORD gui = GetCurrentThreadId();
    std::atomic<int> ticksBeforeHello{-1};
    std::thread clock([&] {
        auto helloSeen = [&] { return Received(MSG_HELO_SERVER, u"") + Received(MSG_HELO_SERVER) > 0; };
        if (!WaitUntil([&] { return server_->ConnectionCount() == 1; }))
            return;
        // Ticks go on until the server has the hello: on a loaded machine its thread can see it
        // many ticks after it was sent (which can only make the count larger), so the bound is
        // real time, not a number of ticks.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (int tick = 0; std::chrono::steady_clock::now() < giveUp; ++tick) {
            // The GUI thread asleep: the tick before was taken.
            if (helloSeen() || !WaitUntilBlocked(gui, 0) || helloSeen()) {
                ticksBeforeHello = tick;
                return;
            }
            const uint64_t before = BlockingWaitsBegun(gui);
            AdvanceClock(CONNECTING_TIMER_MS);
            if (!WaitUntil([&] { return helloSeen() || BlockingWaitsBegun(gui) > before; }))
                return;
        }
    });
    frame_->PostMessage(WM_COMMAND, ID_LOGIN, 0);
    // Nothing but the clock and the connection wakes the program here.
    const bool signedIn = PumpUntil([&] { return frame_->IsSignedIn(); }, false);
    clock.join();
    ASSERT_TRUE(signedIn);
    EXPECT_GE(ticksBeforeHello, CONNECTING_WAIT_TICKS);
}

// Each refusal and a connection that cannot be made: the box, then the login dialog again; the
// panel rests and no reconnect runs.
TEST_F(MainFrameTest, AFailedSignInShowsItsBoxAndTheLoginDialogAgain)
{
    struct Case {
        const char* what;
        std::string user, password;
        const char* caption;
        CString text;
    };
    const std::vector<Case> cases = {
        {"wrong password", "alice", "nope", "Error", PersianLiteral(u"گذرواژه درست نیست. گذرواژه را دوباره بنویسید.")},
        {"no such user", "zoe", "zoe", "Error", PersianLiteral(u"این نام کاربری وجود ندارد.")},
        {"unreadable hello", "", "", "Error", PersianLiteral(u"درخواست ورود شما خوانده نشد. دوباره وارد شوید.")},
        {"already online", "bob", "bob123", "Error",
         PersianLiteral(u"این نام کاربری هم‌اکنون از جای دیگری وارد شبکه شده است.")},
    };
    StartServer();
    auto bob = PeerClient::SignIn(address_, SERVER_BASE_PORT, u"bob", u"bob123");
    ASSERT_TRUE(bob);
    CreateFrame();
    WriteFile("nowait", "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes_.clear();
        loginDialogs_ = 0;
        loginAnswers_.push_back({c.user, c.password, true, IDOK});
        frame_->PostMessage(WM_COMMAND, ID_LOGIN, 0);
        // The dialog comes again after the box (and is cancelled).
        ASSERT_TRUE(PumpUntil([&] { return loginDialogs_ == 2; }));
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].caption, c.caption);
        EXPECT_EQ(boxes_[0].text, c.text.str());
        EXPECT_FALSE(frame_->IsSignedIn());
        EXPECT_FALSE(frame_->IsReconnecting());
        ASSERT_NE(frame_->GetSignInPanel(), nullptr);
        EXPECT_FALSE(frame_->GetSignInPanel()->IsRunning());
    }

    // No server: a connection error with its number.
    server_->Stop();
    boxes_.clear();
    loginDialogs_ = 0;
    loginAnswers_.push_back({"alice", "alice123", true, IDOK});
    frame_->PostMessage(WM_COMMAND, ID_LOGIN, 0);
    ASSERT_TRUE(PumpUntil([&] { return loginDialogs_ == 2; }));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "Connection error");
    const std::u16string refused = u"اتصال به سرور برقرار نشد. کد خطا: " + std::u16string(u"10061");
    EXPECT_EQ(boxes_[0].text, PersianLiteral(refused.c_str()).str());
}

// A server that drops the connection during the wait before the hello: the box of a
// connection error, and no reconnect.
TEST_F(MainFrameTest, ADropDuringTheWaitEndsTheSignIn)
{
    StartServer(std::chrono::milliseconds(100));
    CreateFrame();
    loginAnswers_.push_back({"alice", "alice123", true, IDOK});
    frame_->PostMessage(WM_COMMAND, ID_LOGIN, 0);
    ASSERT_TRUE(PumpUntil([&] { return loginDialogs_ == 2; }));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "Connection error");
    EXPECT_FALSE(frame_->IsReconnecting());
    EXPECT_EQ(Received(MSG_HELO_SERVER, u""), 0u);
}

// A connection lost after the login: signed out at once, then a new attempt every 5000 ms with
// the remembered user until one succeeds; "AutoReconnect" "0" leaves the client signed out.
TEST_F(MainFrameTest, ALostConnectionIsRetriedEveryFiveSeconds)
{
    StartServer();
    CreateFrame();
    SignIn("alice", "alice123");
    RestartServer();
    ASSERT_TRUE(PumpUntil([&] { return !frame_->IsSignedIn(); }));
    EXPECT_TRUE(frame_->IsReconnecting());
    EXPECT_EQ(frame_->GetFriends().GetGroupCount(), 0);
    EXPECT_EQ(frame_->GetTrayIconId(), UINT(IDI_TRAY_SIGNED_OUT));
    EXPECT_EQ(frame_->GetAcceleratorId(), UINT(IDR_ACCEL_SIGNED_OUT));
    EXPECT_EQ(frame_->GetOwnStatusBitmapId(), UINT(IDB_OWN_STATUS_OFFLINE));
    EXPECT_FALSE(frame_->GetKeepAlive().IsRunning());
    EXPECT_TRUE(boxes_.empty());

    AdvanceClock(RECONNECT_PERIOD_MS - 1);
    Drain();
    EXPECT_EQ(server_->ConnectionCount(), 0u);
    AdvanceClock(1);
    ASSERT_TRUE(PumpUntil([&] { return frame_->IsSignedIn(); }));
    EXPECT_FALSE(frame_->IsReconnecting());
    EXPECT_NE(Friend("bob"), nullptr);
    EXPECT_EQ(loginDialogs_, 1);
    EXPECT_TRUE(boxes_.empty());

    // Told not to: the client stays signed out.
    frame_->SetSetting("0", "AutoReconnect");
    RestartServer();
    ASSERT_TRUE(PumpUntil([&] { return !frame_->IsSignedIn(); }));
    EXPECT_FALSE(frame_->IsReconnecting());
    AdvanceClock(3 * RECONNECT_PERIOD_MS);
    Drain();
    EXPECT_EQ(server_->ConnectionCount(), 0u);
}

// "Remember me" off stores nothing of the password, yet the session's own sign-in brings the
// client back when the server returns; while the server is away the tree says so above the
// sign-in panel. Signing out afterwards forgets the password and leaves the tree as it was
// before the sign-in.
TEST_F(MainFrameTest, WithoutRememberTheSessionsSignInReconnects)
{
    StartServer();
    CreateFrame();
    CMainTreeFriends& tree = frame_->GetFriendsTree();
    auto onScreen = [&] {
        UpdateWindow(tree.m_hWnd);
        return velor::platform::CaptureWindow(tree.m_hWnd);
    };
    const auto signedOut = onScreen();
    ASSERT_TRUE(signedOut);
    // The pixels of the tree's first rows (above the panel) that differ from the signed-out look.
    auto changedAtTop = [&](const velor::platform::Surface& now) {
        int changed = 0;
        for (int y = 0; y < 20 && y < now.height; ++y)
            for (int x = 0; x < now.width; ++x)
                changed += now.At(x, y) != signedOut->At(x, y);
        return changed;
    };

    WriteFile("nowait", "");
    loginAnswers_.push_back({"alice", "alice123", false, IDOK});
    frame_->PostMessage(WM_COMMAND, ID_LOGIN, 0);
    ASSERT_TRUE(PumpUntil([&] { return frame_->IsSignedIn(); }));

    server_->Stop();
    ASSERT_TRUE(PumpUntil([&] { return !frame_->IsSignedIn(); }));
    ASSERT_TRUE(frame_->IsReconnecting());
    for (int attempt = 0; attempt < 2; ++attempt) {
        AdvanceClock(RECONNECT_PERIOD_MS);
        PumpUntil([&] { return GetServerConnectionState() != int(ServerConnectionState::Connecting); });
    }
    const auto away = onScreen();
    ASSERT_EQ(tree.GetCount(), 1u);
    EXPECT_EQ(tree.GetItemText(tree.GetRootItem()), PersianLiteral(u"ارتباط با سرور قطع شد. دوباره وصل می‌شویم..."));
    EXPECT_GT(changedAtTop(*away), 50);
    EXPECT_NE(frame_->GetSignInPanel(), nullptr);

    // Back at the same address: the next tick signs alice in, with no box and no dialog.
    server_.reset();
    StartServer();
    AdvanceClock(RECONNECT_PERIOD_MS);
    ASSERT_TRUE(PumpUntil([&] { return frame_->IsSignedIn(); }));
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(loginDialogs_, 1);
    EXPECT_TRUE(server_->IsOnline(u"alice"));
    EXPECT_FALSE(frame_->IsReconnecting());
    EXPECT_NE(Friend("carol"), nullptr);
    onScreen();
    EXPECT_EQ(tree.GetItemText(tree.GetRootItem()), CMainTreeFriends::ServerTitle(0));

    // Nothing of the password was stored, enciphered or not.
    CSettingsMap stored;
    stored.Load();
    for (const auto& [name, value] : stored.GetMap())
        EXPECT_EQ(value.str().find("alice123"), std::string::npos) << name.str();
    EXPECT_EQ(frame_->GetSetting("LastPassword"), "");
    std::ifstream registry(dir_ + "/registry", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(registry)), std::istreambuf_iterator<char>());
    EXPECT_EQ(raw.find("alice123"), std::string::npos);

    // Signed out by the user: the tree shows what it showed before the sign-in, and signing in
    // again asks for the password.
    frame_->PostMessage(WM_COMMAND, ID_CMD_DISCONNECT, 0);
    ASSERT_TRUE(PumpUntil([&] { return !frame_->IsSignedIn(); }));
    EXPECT_FALSE(frame_->IsReconnecting());
    const auto after = onScreen();
    EXPECT_EQ(tree.GetCount(), 0u);
    EXPECT_EQ(changedAtTop(*after), 0);
    EXPECT_TRUE(after->pixels == signedOut->pixels);
    frame_->PostMessage(WM_COMMAND, ID_RELOGIN, 0);
    ASSERT_TRUE(PumpUntil([&] { return loginDialogs_ == 2; }));
    EXPECT_EQ(loginPreset_.user, "");
    EXPECT_EQ(loginPreset_.password, "");
}

// Signing in again (the panel's click, the tray) while the reconnect timer runs is that
// reconnect at once, with the session's own sign-in: no dialog, even with nothing remembered.
TEST_F(MainFrameTest, SigningInAgainWhileReconnectingUsesTheSessionsSignIn)
{
    StartServer();
    CreateFrame();
    WriteFile("nowait", "");
    loginAnswers_.push_back({"alice", "alice123", false, IDOK});
    frame_->PostMessage(WM_COMMAND, ID_LOGIN, 0);
    ASSERT_TRUE(PumpUntil([&] { return frame_->IsSignedIn(); }));
    RestartServer();
    ASSERT_TRUE(PumpUntil([&] { return !frame_->IsSignedIn(); }));
    ASSERT_TRUE(frame_->IsReconnecting());

    frame_->PostMessage(WM_COMMAND, ID_RELOGIN, 0);
    ASSERT_TRUE(PumpUntil([&] { return frame_->IsSignedIn(); }));
    EXPECT_EQ(loginDialogs_, 1);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_TRUE(server_->IsOnline(u"alice"));
}

// Attempts of the reconnect timer that fail show nothing, and the timer goes on.
TEST_F(MainFrameTest, FailedReconnectAttemptsAreQuiet)
{
    StartServer();
    CreateFrame();
    SignIn("alice", "alice123");
    server_->Stop();
    ASSERT_TRUE(PumpUntil([&] { return !frame_->IsSignedIn(); }));
    for (int attempt = 0; attempt < 3; ++attempt) {
        AdvanceClock(RECONNECT_PERIOD_MS);
        PumpUntil([&] { return GetServerConnectionState() != int(ServerConnectionState::Connecting); });
    }
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(loginDialogs_, 1);
    EXPECT_TRUE(frame_->IsReconnecting());
}

// Signing out (the connection closed by this client) and in again with what was remembered.
TEST_F(MainFrameTest, SignOutAndInAgain)
{
    StartServer();
    CreateFrame();
    SignIn("alice", "alice123");
    DisconnectFromServer();
    ASSERT_TRUE(PumpUntil([&] { return !frame_->IsSignedIn(); }));
    EXPECT_FALSE(frame_->IsReconnecting());
    EXPECT_EQ(frame_->GetFriends().GetGroupCount(), 0);
    ASSERT_NE(frame_->GetSignInPanel(), nullptr);
    EXPECT_TRUE(server_->WaitOnline(u"alice", false, std::chrono::seconds(60)));

    frame_->PostMessage(WM_COMMAND, ID_RELOGIN, 0);
    ASSERT_TRUE(PumpUntil([&] { return frame_->IsSignedIn(); }));
    EXPECT_EQ(loginDialogs_, 1);  // no dialog: the remembered user signed in
    EXPECT_NE(Friend("carol"), nullptr);
}

// A friend comes online and goes offline: state, alert and sound, in order; a change between
// two online states shows nothing.
TEST_F(MainFrameTest, FriendsPresenceIsShownAndHeard)
{
    StartServer();
    CreateFrame();
    SignIn("alice", "alice123");
    ASSERT_NE(Friend("bob"), nullptr);
    EXPECT_LT(Friend("bob")->state, 0);

    auto bob = PeerClient::SignIn(address_, SERVER_BASE_PORT, u"bob", u"bob123");
    ASSERT_TRUE(bob);
    ASSERT_TRUE(PumpUntil([&] { return Friend("bob") && Friend("bob")->state >= 0; }));
    EXPECT_EQ(CFriendStatusAlertDlg::Alerts().size(), 1u);
    // The tree shows him online at its next paint: the online image, in bold.
    UpdateWindow(frame_->GetFriendsTree().m_hWnd);
    auto item = static_cast<HTREEITEM>(Friend("bob")->treeItem);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(frame_->GetFriendsTree().GetItemImage(item), FRIEND_IMAGE_ONLINE);
    EXPECT_NE(frame_->GetFriendsTree().GetItemState(item, TVIS_BOLD) & TVIS_BOLD, 0u);
    ASSERT_TRUE(WaitUntil([&] { return PlayedSoundPaths().size() >= 1; }));

    // Busy: still online, nothing to hear or see.
    bob->SendState(1);
    ASSERT_TRUE(PumpUntil([&] { return Friend("bob") && Friend("bob")->state == 1; }));
    EXPECT_EQ(CFriendStatusAlertDlg::Alerts().size(), 1u);
    bob->Close();
    ASSERT_TRUE(PumpUntil([&] { return Friend("bob") && Friend("bob")->state < 0; }));
    ASSERT_TRUE(WaitUntil([&] { return PlayedSoundPaths().size() >= 2; }));
    EXPECT_EQ(PlayedSoundPaths(), (std::vector<std::string>{"Sound/KNOCK.wav", "Sound/DOOR.wav"}));
    EXPECT_TRUE(boxes_.empty());
}

// The add-friend question: yes adds the asker and answers 105; no answers 106 and adds nobody.
TEST_F(MainFrameTest, TheAddFriendQuestionIsAnsweredBothWays)
{
    StartServer();
    CreateFrame();
    SignIn("alice", "alice123");
    auto dave = PeerClient::SignIn(address_, SERVER_BASE_PORT, u"dave", u"dave123");
    ASSERT_TRUE(dave);

    boxAnswers_.push_back(IDYES);
    dave->Send(MSG_ADD_ME, u"alice;");
    ASSERT_TRUE(PumpUntil([&] { return Received(MSG_ACCEPT_FRIEND) == 1; }));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "Add friend...");
    EXPECT_EQ(boxes_[0].kind, 4);
    ASSERT_NE(Friend("dave"), nullptr);
    EXPECT_EQ(Friend("dave")->groupId, -1);

    // Asked again by a friend: no question, no answer.
    dave->Send(MSG_ADD_ME, u"alice;");
    auto carol = PeerClient::SignIn(address_, SERVER_BASE_PORT, u"carol", u"carol123");
    ASSERT_TRUE(carol);
    PumpUntil([&] { return Friend("carol") && Friend("carol")->state >= 0; });
    EXPECT_EQ(boxes_.size(), 1u);

    // A stranger asks and is refused.
    auto erin = PeerClient::SignIn(address_, SERVER_BASE_PORT, u"erin", u"erin123");
    ASSERT_TRUE(erin);
    boxAnswers_.push_back(IDNO);
    erin->Send(MSG_ADD_ME, u"alice;");
    ASSERT_TRUE(PumpUntil([&] { return Received(MSG_REFUSE_FRIEND) == 1; }));
    EXPECT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(Friend("erin"), nullptr);
}

}  // namespace
}  // namespace velor::test
