// The main window on its own: what its initialisation leaves, the dispatcher fed with messages
// made here (WM_SERVER_MESSAGE), its own messages, the tray icon, the close box and Exit.
#include "Voice/SoundConnector.h"
#include "app/FriendStatusAlertDlg.h"
#include "app/NotificationSounds.h"
#include "app/OpenChatRequest.h"
#include "app/PersianLiteral.h"
#include "devserver/wire.h"
#include "platform/controls/menu.h"
#include "platform/display/sysparams.h"
#include "tests/app/main_frame_fixture.h"

using namespace velor::platform;

namespace velor::test {
namespace {

// A received message as the connection hands it over, cut from a frame of the kind with the
// UTF-16 text.
std::unique_ptr<MsgHolderStruct> Incoming(uint16_t kind, const std::u16string& text = u"")
{
    auto holder = std::make_unique<MsgHolderStruct>();
    if (!holder->CreateByKind(kind)) {
        holder->message = std::make_unique<CMessage>();
        holder->message->kind = kind;
        return holder;
    }
    std::string frame = devserver::EncodeFrame(kind, devserver::EncodeText(text));
    std::vector<BYTE> buffer(frame.begin(), frame.end());
    buffer.resize(buffer.size() + 8);
    int fill = int(frame.size());
    holder->message->Parse(buffer.data(), fill);
    return holder;
}

class MainFrameDispatchTest : public MainFrameTest {
protected:
    void Dispatch(uint16_t kind, const std::u16string& text = u"")
    {
        auto holder = Incoming(kind, text);
        EXPECT_EQ(frame_->SendMessage(WM_SERVER_MESSAGE, reinterpret_cast<WPARAM>(holder.get()), 0), 1);
    }
    // The login answer: own record, then friends.
    void LogIn(const std::u16string& records = u"alice;-1;0;Alice;;0;|bob;-1;0;Bob;;-1;|carol;1;1;Carol;;-1;|")
    {
        Dispatch(MSG_OK_BE_ONLINE, records);
    }
};

TEST_F(MainFrameTest, InitialisationLeavesTheSignedOutWindow)
{
    CreateFrame();
    EXPECT_FALSE(frame_->IsSignedIn());
    EXPECT_EQ(frame_->GetTrayIconId(), UINT(IDI_TRAY_SIGNED_OUT));
    EXPECT_EQ(frame_->GetAcceleratorId(), UINT(IDR_ACCEL_SIGNED_OUT));
    EXPECT_EQ(frame_->GetOwnStatusBitmapId(), UINT(IDB_OWN_STATUS_OFFLINE));
    ASSERT_NE(frame_->GetSignInPanel(), nullptr);
    EXPECT_FALSE(frame_->GetSignInPanel()->IsRunning());
    EXPECT_FALSE(frame_->m_StatusCombo.IsWindowVisible());
    EXPECT_EQ(frame_->m_StatusCombo.GetCount(), 4);
    char status[32] = {};
    COMBOBOXEXITEM item{};
    item.mask = CBEIF_TEXT | CBEIF_IMAGE;
    item.iItem = 2;
    item.pszText = status;
    item.cchTextMax = sizeof status;
    ASSERT_TRUE(frame_->m_StatusCombo.GetItem(&item));
    EXPECT_STREQ(status, "On the phone");
    EXPECT_EQ(item.iImage, 2);
    EXPECT_NE(g_hToolTipWnd, nullptr);
    EXPECT_NE(GetSoundThreadId(), 0u);
    CString title;
    frame_->GetWindowText(title);
    EXPECT_EQ(title, "Velor");
    char className[64] = {};
    GetClassNameA(frame_->m_hWnd, className, sizeof className);
    EXPECT_STREQ(className, MAIN_WINDOW_CLASS);

    // The system menu: the about item, no maximise.
    HMENU sysMenu = GetSystemMenu(frame_->m_hWnd, FALSE);
    ASSERT_NE(sysMenu, nullptr);
    char about[64] = {};
    EXPECT_GT(GetMenuStringA(sysMenu, IDM_ABOUTBOX, about, sizeof about, MF_BYCOMMAND), 0);
    EXPECT_STREQ(about, "&About Velor...");
    EXPECT_EQ(GetMenuState(sysMenu, SC_MAXIMIZE, MF_BYCOMMAND), UINT(-1));

    auto icons = TrayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].iconResource, IDI_TRAY_SIGNED_OUT);
    EXPECT_EQ(icons[0].id, UINT(TRAY_ICON_ID));
}

TEST_F(MainFrameTest, AStoredServerIndexOutsideTheListCountsAsTheFirst)
{
    for (const char* stored : {"3", "7", "-1", "junk", ""}) {
        SCOPED_TRACE(stored);
        CWinApp* app = AfxGetApp();
        ASSERT_NE(app, nullptr);
        {
            CSettingsMap settings;
            settings.SetSetting(stored, "LastSelectedServer");
        }
        CreateFrame();
        EXPECT_EQ(g_nServerIndex, std::string(stored) == "3" ? 3 : 0);
        frame_->DestroyWindow();
        frame_.reset();
    }
}

TEST_F(MainFrameTest, AGarbledSettingsStoreStartsAsAnEmptyOne)
{
    app_->WriteProfileString(CSettingsMap::kSection, CSettingsMap::kValueName, "\x7f#$$##\x01LastSelectedServer#9");
    CreateFrame();
    EXPECT_EQ(g_nServerIndex, 0);
    EXPECT_FALSE(frame_->IsSignedIn());
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(MainFrameDispatchTest, TheLoginAnswerFillsTheListAndSignsIn)
{
    CreateFrame();
    frame_->m_strSignInName = "ALICE";  // the case of the typed name does not matter
    LogIn();
    EXPECT_NE(frame_->GetFriends().FindUser("bob"), nullptr);
    EXPECT_NE(frame_->GetFriends().FindUser("carol"), nullptr);
    EXPECT_TRUE(frame_->IsSignedIn());
    EXPECT_EQ(frame_->GetTrayIconId(), UINT(IDI_TRAY_SIGNED_IN));
    EXPECT_EQ(frame_->GetSignInPanel(), nullptr);
    EXPECT_TRUE(boxes_.empty());

    // The start page's key: the local date and the own name; a second answer that day keeps it.
    const CString key = frame_->GetSetting("LastConnectionDate");
    EXPECT_EQ(key, "26\\01\\01alice");
    LogIn();
    EXPECT_EQ(frame_->GetSetting("LastConnectionDate"), key);
    EXPECT_EQ(frame_->GetFriends().GetFriendCount(0), 2);  // bob twice: a second answer adds again
}

TEST_F(MainFrameDispatchTest, AnAnswerForAnotherNameWarns)
{
    CreateFrame();
    frame_->m_strSignInName = "alicia";
    LogIn();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "Warning");
}

TEST_F(MainFrameDispatchTest, ServerNoticesShowTheirBoxes)
{
    struct Case {
        uint16_t kind;
        std::u16string text;
        const char* caption;  // nullptr: no box
    };
    const std::vector<Case> cases = {
        {MSG_ADD_FRIEND_INVALID, u"zoe", "Add friend..."},
        {MSG_ADD_FRIEND_REFUSED, u"dave", "Add friend..."},
        {MSG_SERVER_ERROR_25, u"", "Error"},
        {MSG_SERVER_ERROR_26, u"", "Error"},
        {MSG_FRIEND_REMOVED, u"bob", "Delete friend..."},
        {MSG_FRIEND_REMOVED, u"nobody", nullptr},
        // Kinds the client takes no action on, and kinds of windows yet to come.
        {4, u"bob", nullptr},
        {99, u"x", nullptr},
        {MSG_OFFLINE_MESSAGES, u"", nullptr},
        {MSG_CHATROOMS_LIST, u"Lobby=1;", nullptr},
        {MSG_FILE_ACCEPT, u"bob;", nullptr},
        {500, u"", nullptr},
    };
    CreateFrame();
    frame_->m_strSignInName = "alice";
    LogIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        boxes_.clear();
        Dispatch(c.kind, c.text);
        if (!c.caption) {
            EXPECT_TRUE(boxes_.empty());
            continue;
        }
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].caption, c.caption);
        EXPECT_EQ(boxes_[0].kind, 0);
        // The name stands in the text as it came, never read as a format.
        if (!c.text.empty()) {
            EXPECT_NE(boxes_[0].text.find(devserver::ToUtf8(c.text)), std::string::npos) << boxes_[0].text;
        }
    }
    EXPECT_EQ(frame_->GetFriends().FindUser("bob"), nullptr);  // removed after its box
}

// An incoming call opens the caller's window, which asks the user and, answered yes, holds the
// voice link.
TEST_F(MainFrameDispatchTest, AnIncomingCallAsksInTheCallersWindow)
{
    CreateFrame();
    frame_->m_strSignInName = "alice";
    LogIn();
    boxes_.clear();
    boxAnswers_ = {6};
    Dispatch(MSG_VOICE_REQUEST, u"bob");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "Active voice");
    ASSERT_NE(g_pVoiceLinkDlg, nullptr);
    char title[64] = {};
    GetWindowTextA(g_pVoiceLinkDlg, title, sizeof title);
    EXPECT_STREQ(title, "bob");
    HWND bob = g_pVoiceLinkDlg;
    CloseVoiceConnection();
    EXPECT_EQ(g_pVoiceLinkDlg, nullptr);
    ::DestroyWindow(bob);
    Drain();
}

TEST_F(MainFrameDispatchTest, AnAcceptedFriendshipAddsTheFriendOnce)
{
    CreateFrame();
    frame_->m_strSignInName = "alice";
    LogIn();
    Dispatch(MSG_ACCEPT_YOU_9, u"dave;Dave:0;");
    Dispatch(MSG_ACCEPT_YOU_11, u"dave;Dave:0;");
    CUserInfo* dave = frame_->GetFriends().FindUser("dave");
    ASSERT_NE(dave, nullptr);
    EXPECT_EQ(dave->groupId, -1);
    EXPECT_EQ(dave->state, 0);
    EXPECT_EQ(frame_->GetFriends().GetFriendCount(0), 2);
}

TEST_F(MainFrameDispatchTest, BadMessagesChangeNothingAndShowNothing)
{
    CreateFrame();
    frame_->m_strSignInName = "alice";
    LogIn();
    const int friends = frame_->GetFriends().GetFriendCount(0);
    Dispatch(MSG_USER_CHANGE_STATE, u"");               // a record without a name
    Dispatch(MSG_USER_CHANGE_STATE, u"bob;99999999;0;Bob;;0;|");  // a group out of range
    Dispatch(MSG_ACCEPT_YOU_9, u"");
    Dispatch(MSG_ADD_FRIEND_REQUEST, u"");
    Dispatch(MSG_PRIVATE_MESSAGE, u"%s%n;FA \u0001");
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(frame_->GetFriends().GetFriendCount(0), friends);
    // A login answer of broken records confirms nobody: the name differs from the typed one.
    Dispatch(MSG_OK_BE_ONLINE, u";;;;;;;;|||");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "Warning");
    auto holder = std::make_unique<MsgHolderStruct>();  // an empty holder
    EXPECT_EQ(frame_->SendMessage(WM_SERVER_MESSAGE, reinterpret_cast<WPARAM>(holder.get()), 0), 1);
}

TEST_F(MainFrameDispatchTest, AFloodOfPresenceChangesKeepsTheAlertsOnTheScreen)
{
    CreateFrame();
    frame_->m_strSignInName = "alice";
    LogIn();
    for (int i = 0; i < 500; ++i) {
        const std::u16string name = u"u" + devserver::Decimal(i);
        Dispatch(MSG_USER_CHANGE_STATE, name + u";-1;0;" + name + u";;0;|");
    }
    EXPECT_NE(frame_->GetFriends().FindUser("u499"), nullptr);  // unknown users are added
    RECT work{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    for (CFriendStatusAlertDlg* alert : CFriendStatusAlertDlg::Alerts()) {
        RECT r{};
        alert->GetWindowRect(&r);
        EXPECT_GE(r.top, work.top);
    }
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(MainFrameTest, TheTrayIconShowsTheWindowAndSignsInAgain)
{
    CreateFrame();
    frame_->SendMessage(WM_COMMAND, IDCANCEL, 0);  // the close box
    EXPECT_FALSE(frame_->IsWindowVisible());
    EXPECT_TRUE(IsWindow(frame_->m_hWnd));

    // A double click shows the window and, signed out with nobody remembered, asks for a login.
    ASSERT_TRUE(ClickTrayIcon(frame_->m_hWnd, TRAY_ICON_ID, WM_LBUTTONDBLCLK));
    Drain();
    EXPECT_TRUE(frame_->IsWindowVisible());
    EXPECT_EQ(loginDialogs_, 1);

    // Other mouse messages on the icon do nothing; the right button asks for the tray menu.
    ASSERT_TRUE(ClickTrayIcon(frame_->m_hWnd, TRAY_ICON_ID, WM_LBUTTONUP));
    Drain();
    ASSERT_TRUE(ClickTrayIcon(frame_->m_hWnd, TRAY_ICON_ID, WM_RBUTTONDOWN));
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, frame_->m_hWnd, WM_TRAY_NOTIFY, WM_TRAY_NOTIFY, PM_REMOVE));
    DispatchMessageA(&m);
    ASSERT_TRUE(PeekMessageA(&m, frame_->m_hWnd, WM_SHOW_TRAY_MENU, WM_SHOW_TRAY_MENU, PM_NOREMOVE));
    velor::controls::ScriptPopupMenuAnswer(0);  // the tray menu opens and is dismissed
    Drain();
    EXPECT_EQ(loginDialogs_, 1);
}

TEST_F(MainFrameTest, OwnMessagesAskNothingOfAWindowThatIsGone)
{
    CreateFrame();
    // A request to open a conversation names a friend; one for nobody, or a group, does nothing.
    EXPECT_TRUE(PostOpenChatWindow(frame_->m_hWnd, "nobody"));
    frame_->PostMessage(WM_OPEN_CHAT_WINDOW, 0, 0);
    // The chat room's closing deletes only the window it names.
    CDialog other;
    frame_->m_pChatRoomDlg = new CDialog;
    frame_->PostMessage(WM_CHATROOM_CLOSED, 0, 0);
    frame_->PostMessage(WM_CHATROOM_CLOSED, reinterpret_cast<WPARAM>(&other), 0);
    Drain();
    ASSERT_NE(frame_->m_pChatRoomDlg, nullptr);
    frame_->PostMessage(WM_CHATROOM_CLOSED, reinterpret_cast<WPARAM>(frame_->m_pChatRoomDlg), 0);
    Drain();
    EXPECT_EQ(frame_->m_pChatRoomDlg, nullptr);
    frame_->PostMessage(WM_RESTORE_ACTIVE, 0, reinterpret_cast<LPARAM>(frame_->m_hWnd));
    Drain();
    EXPECT_EQ(frame_->OpenChatWindow(nullptr, "nobody", FALSE), nullptr);
    EXPECT_TRUE(boxes_.empty());
    // The queued request that the window never took is freed with it (ASan would tell).
    EXPECT_TRUE(PostOpenChatWindow(frame_->m_hWnd, "bob"));
}

// The whole life of the main window as the application runs it: modal, ended by Exit, and
// nothing of it left behind.
TEST_F(MainFrameTest, ExitEndsTheModalWindowAndLeavesNothingRunning)
{
    frame_ = std::make_unique<CMainFrame>();
    app_->m_pMainFrame = frame_.get();
    app_->m_pMainWnd = frame_.get();
    bool shown = false;
    CDialog::SetModalShownHandler([&](CDialog& d) {
        if (&d == frame_.get()) {
            shown = true;
            EXPECT_TRUE(frame_->IsWindowVisible());
            EXPECT_EQ(TrayIcons().size(), 1u);
            frame_->PostMessage(WM_COMMAND, IDCANCEL, 0);    // the close box only hides it
            frame_->PostMessage(WM_COMMAND, ID_APP_EXIT, 0);
            return;
        }
        OnModalShown(d);
    });
    frame_->DoModal();
    EXPECT_TRUE(shown);
    EXPECT_EQ(frame_->m_hWnd, nullptr);
    EXPECT_TRUE(TrayIcons().empty());
    EXPECT_EQ(GetSoundThreadId(), 0u);
    EXPECT_EQ(GetServerConnectionState(), int(ServerConnectionState::Idle));
    EXPECT_TRUE(frame_->IsClosing());
    // A second destruction does nothing.
    frame_->SendMessage(WM_DESTROY, 0, 0);
}

}  // namespace
}  // namespace velor::test

namespace velor::test {
namespace {

// Windows standing in for conversation windows: of their class, titled with a peer's name.
HWND ChatWindowFor(const char* title, const char* className = CHAT_WINDOW_CLASS)
{
    return CreateWindowExA(0, className, title, WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(MainFrameTest, AConversationWindowIsFoundByItsPeersName)
{
    CreateFrame();
    HWND other = ChatWindowFor("bob", CHATROOM_WINDOW_CLASS);  // another class with that title
    HWND bob = ChatWindowFor("Bob");
    HWND carol = ChatWindowFor("carol");
    const std::string longName(300, 'x');
    HWND longTitle = ChatWindowFor(longName.c_str());

    EXPECT_EQ(FindChatWindowHandle("bob"), bob);
    EXPECT_EQ(FindChatWindowHandle("BOB"), bob);
    EXPECT_EQ(FindChatWindowHandle("carol"), carol);
    EXPECT_EQ(FindChatWindowHandle("dave"), nullptr);
    EXPECT_EQ(FindChatWindowHandle(""), nullptr);
    EXPECT_EQ(FindChatWindowHandle(nullptr), nullptr);
    EXPECT_EQ(FindChatWindowHandle(longName.c_str()), longTitle);  // compared up to 260 characters
    for (HWND h : {other, bob, carol, longTitle})
        DestroyWindow(h);
}

TEST_F(MainFrameTest, AConversationInFrontKeepsTheActivation)
{
    CreateFrame();
    HWND typing = ChatWindowFor("carol");
    ShowWindow(typing, SW_SHOWNORMAL);
    SetActiveWindow(typing);
    HWND arriving = ChatWindowFor("bob");

    frame_->BringChatWindowForward(arriving);
    EXPECT_TRUE(IsWindowVisible(arriving));
    Drain();  // WM_RESTORE_ACTIVE
    EXPECT_EQ(GetActiveWindow(), typing);

    // With the main window active, the new window is shown without taking the activation.
    HWND third = ChatWindowFor("dave");
    frame_->SetActiveWindow();
    frame_->BringChatWindowForward(third);
    EXPECT_TRUE(IsWindowVisible(third));
    EXPECT_TRUE(IsWindowEnabled(third));
    EXPECT_EQ(GetActiveWindow(), frame_->m_hWnd);
    for (HWND h : {typing, arriving, third})
        DestroyWindow(h);
}

}  // namespace
}  // namespace velor::test
