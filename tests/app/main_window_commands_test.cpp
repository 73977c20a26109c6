// The main window's commands driven as a user drives them, through the real pump: the menu bar
// by mouse and by keyboard, the accelerators, against the development server on loopback. Each
// test is a chain of steps run inside whatever loop runs at the time (a popup's, a modal
// dialog's), each posting its input and the next step behind it.
#include "app/MainFrame.h"

#include "app/MainCommandState.h"
#include "app/MainMenuLabels.h"
#include "app/OpenChatRequest.h"
#include "app/StatusSelector.h"
#include "app/VelorApp.h"
#include "network/MessageKinds.h"
#include "network/ServerConnection.h"
#include "network/UserInfo.h"
#include "platform/controls/controls.h"
#include "platform/controls/menu.h"
#include "platform/input/keystate.h"
#include "platform/framework/filedialog.h"
#include "platform/display/paint.h"
#include "platform/gdi/surface.h"
#include "platform/res/resource.h"
#include "platform/win/testing.h"
#include "platform/web/html_view.h"
#include "tests/app/devserver_friend.h"
#include "tests/app/app_test_support.h"
#include "tests/support/win_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr LPARAM kAltBit = LPARAM(1) << 29;

// The menu bar's buttons and the position of each command in its popup.
struct MenuPlace {
    int top;        // the button
    int position;   // the item in the popup, separators counted
    UINT mnemonic;  // Alt with this key opens the button's popup
    int downs;      // presses of Down from the popup's first item to this one
};

MenuPlace PlaceOf(UINT command)
{
    switch (command) {
    case ID_CMD_LOGIN: return {0, 0, 'A', 0};
    case ID_CMD_DISCONNECT: return {0, 1, 'A', 1};
    case ID_CMD_PROXY: return {0, 3, 'A', 2};
    case ID_CMD_EXIT: return {0, 5, 'A', 3};
    case ID_CMD_ADD_FRIEND: return {1, 0, 'N', 0};
    case ID_CMD_DELETE_FRIEND: return {1, 1, 'N', 1};
    case ID_CMD_SEND_MESSAGE: return {1, 3, 'N', 2};
    case ID_CMD_ROOMS: return {1, 4, 'N', 3};
    case ID_CMD_PLAY_VOICE: return {2, 0, 'W', 0};
    case ID_CMD_TEST_AUDIO: return {2, 1, 'W', 1};
    case ID_CMD_OFFLINE_MESSAGES: return {3, 0, 0xC0, 0};
    case ID_CMD_SAVED_MESSAGES: return {3, 1, 0xC0, 1};
    case ID_CMD_SHOW_USERNAME: return {4, 0, 'K', 0};
    case ID_CMD_KEYBOARD: return {4, 1, 'K', 1};
    case ID_CMD_HELP: return {5, 0, 'V', 0};
    case ID_CMD_ABOUT: return {5, 1, 'V', 1};
    default: return {-1, -1, 0, 0};
    }
}

enum class Way { Mouse, Keyboard, Accelerator };
const char* Name(Way w)
{
    return w == Way::Mouse ? "menu bar by mouse" : w == Way::Keyboard ? "menu bar by keyboard" : "accelerator";
}

class MainWindowCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        velor::testing::InstallPlatformTestHooks();
        velor::platform::UseHeadlessDisplay();
        velor::controls::RegisterControlClasses();
        velor::controls::ClearPopupMenus();
        velor::input::ResetKeyState();
        velor::controls::SetUnscriptedPopupMenuHandler(nullptr);  // popups run their own loop
        velor::platform::SetResourceFolder(velor::test::SourceDir() + "/resources");
        char dir[] = "/tmp/velor-commands-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        setenv("VELOR_REGISTRY_FILE", (dir_ + "/registry").c_str(), 1);
        // The hello goes out as soon as the socket is connected: a "nowait" file in the current
        // folder, a folder of this test's own so that no other test sees it.
        char cwd[4096] = {};
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        cwd_ = cwd;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        std::FILE* nowait = std::fopen("nowait", "w");
        ASSERT_NE(nowait, nullptr);
        std::fclose(nowait);
        LoadEmbeddedFont();
        CreateSharedFonts();
        RegisterVelorWindowClasses(nullptr);
        StartServer();

        frame_ = std::make_unique<CMainFrame>();
        ASSERT_TRUE(frame_->Create(IDD_MAIN_DIALOG, nullptr));
        frame_->SetWindowPos(nullptr, 200, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        frame_->ShowWindow(SW_SHOW);
        hook_ = SetWindowsHookExA(WH_GETMESSAGE, &RecordOpenChat, nullptr, GetCurrentThreadId());
        s_openChats.clear();
    }
    void TearDown() override
    {
        if (hook_)
            UnhookWindowsHookEx(hook_);
        for (const char* cls : {"QuillantroVelorVoicePlayer", "QuillantroVelorMicTestDlg", "QuillantroVelorIM"})
            while (HWND w = FindWindowA(cls, nullptr))
                DestroyWindow(w);
        if (frame_ && frame_->m_hWnd)
            frame_->DestroyWindow();
        velor::test::Drain();
        frame_.reset();
        InitServerConnection(nullptr);
        g_nServerIndex = savedServerIndex_;
        if (server_)
            server_->Stop();
        server_ = nullptr;
        dev_ = {};
        UnregisterVelorWindowClasses();
        DeleteSharedFonts();
        RemoveEmbeddedFont();
        std::remove("nowait");
        (void)!chdir(cwd_.c_str());
        unsetenv("VELOR_REGISTRY_FILE");
        (void)!system(("rm -rf '" + dir_ + "'").c_str());
        velor::input::ResetKeyState();
        velor::platform::SetResourceFolder("");
    }

    void StartServer()
    {
        savedServerIndex_ = g_nServerIndex;
        std::string error;
        dev_ = velor::test::StartDevServer("account alice alice123 ordinary Alice\n"
                                           "account bob bob123 ordinary Bob\n"
                                           "account carol carol123 ordinary Carol\n"
                                           "account dave dave123 ordinary Dave\n"
                                           "group alice 2 Class\n"
                                           "friend alice bob\n"
                                           "friend alice carol 2\n"
                                           "friend alice dave\n",
                                           error);
        ASSERT_TRUE(dev_.server) << error;
        server_ = dev_.server.get();
        serverIndex_ = dev_.serverIndex;
    }
    bool PumpUntil(const std::function<bool()>& done) { return velor::test::PumpUntil(steps_.Window(), done); }

    void SignIn()
    {
        // The main window keeps the server index it read from the settings: the test's server.
        g_nServerIndex = serverIndex_;
        frame_->SetSetting("alice", "LastUser");
        frame_->SetSetting("alice123", "LastPassword");
        frame_->OnRelogin();
        ASSERT_TRUE(PumpUntil([this] { return frame_->IsSignedIn() && frame_->GetFriends().FindUser("bob"); }))
            << "state " << GetServerConnectionState();
        // The first sign-in of the day opens the start page over the main window; the person
        // closes it before going on.
        if (frame_->m_pPalvornDlg && frame_->m_pPalvornDlg->m_hWnd)
            frame_->m_pPalvornDlg->SendMessage(WM_COMMAND, IDCANCEL, 0);
    }

    // Selects a friend the way the tree does.
    void Select(const char* name)
    {
        CUserInfo* record = name ? frame_->GetFriends().FindUser(name) : nullptr;
        frame_->GetFriends().SetSelectedUser(record);
    }

    void Step(std::function<void()> step) { steps_.Add(std::move(step)); }
    void Run()
    {
        steps_.Start();
        velor::test::Drain();
        steps_.Clear();
    }
    void Key(WPARAM key) { Step([this, key] { PostKey(WM_KEYDOWN, key, 0); PostKey(WM_KEYUP, key, 0); }); }
    void PostKey(UINT message, WPARAM key, LPARAM extra) { PostMessageA(frame_->m_hWnd, message, key, 1 | extra); }
    POINT ButtonCentre(int index)
    {
        const RECT r = frame_->m_MenuBar.GetButton(index).rc;
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(frame_->m_MenuBar.m_hWnd, &p);
        return p;
    }
    void Click(std::function<POINT()> where)
    {
        Step([where] {
            const POINT p = where();
            velor::platform::InjectMouse(WM_MOUSEMOVE, p);
            velor::platform::InjectMouse(WM_LBUTTONDOWN, p, 1);
            velor::platform::InjectMouse(WM_LBUTTONUP, p);
        });
    }
    POINT ItemCentre(int top, int position)
    {
        RECT r{};
        EXPECT_TRUE(GetMenuItemRect(nullptr, GetSubMenu(frame_->m_MenuBar.GetMenuHandle(), top), UINT(position), &r));
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }

    // Chooses the command the given way; `after` runs once it was chosen, inside whatever loop
    // the command left running (a modal dialog's), so that it can look and close.
    void Choose(UINT command, Way way, std::function<void()> after = {})
    {
        const MenuPlace place = PlaceOf(command);
        switch (way) {
        case Way::Mouse:
            Click([this, place] { return ButtonCentre(place.top); });
            Step([] {});  // the popup opens and paints
            Click([this, place] { return ItemCentre(place.top, place.position); });
            break;
        case Way::Keyboard:
            Step([this, place] {
                PostKey(WM_SYSKEYDOWN, VK_MENU, kAltBit);
                PostKey(WM_SYSKEYDOWN, place.mnemonic, kAltBit);
                PostKey(WM_SYSKEYUP, place.mnemonic, kAltBit);
                PostKey(WM_SYSKEYUP, VK_MENU, 0);
            });
            Step([] {});
            for (int i = 0; i < place.downs; ++i)
                Key(VK_DOWN);
            Key(VK_RETURN);
            break;
        case Way::Accelerator:
            Step([this, command] {
                const bool ctrl = command != ID_CMD_HELP && command != ID_CMD_OK;
                if (ctrl)
                    PostKey(WM_KEYDOWN, VK_CONTROL, 0);
                PostKey(WM_KEYDOWN, AcceleratorKey(command), 0);
                PostKey(WM_KEYUP, AcceleratorKey(command), 0);
                if (ctrl)
                    PostKey(WM_KEYUP, VK_CONTROL, 0);
            });
            break;
        }
        Step([] {});
        // A greyed item does not close its popup: the user gives up with Escape.
        Step([this] {
            if (!velor::controls::OpenPopupMenuWindows().empty())
                PostKey(WM_KEYDOWN, VK_ESCAPE, 0);
        });
        if (after)
            Step(std::move(after));
    }
    WPARAM AcceleratorKey(UINT command) const
    {
        switch (command) {
        case ID_CMD_ROOMS: return 'G';
        case ID_CMD_SHOW_USERNAME: return 'K';
        case ID_CMD_LOGIN: return frame_->IsSignedIn() ? 'J' : 'L';
        case ID_CMD_ADD_FRIEND: return 'N';
        case ID_CMD_DISCONNECT: return 'R';
        case ID_CMD_HELP: return VK_F1;
        case ID_CMD_OK: return VK_RETURN;
        case ID_CMD_SEND_MESSAGE: return 'Y';
        default: return 0;
        }
    }

    // What the menus draw: a procedure put in front of the main window's own records the
    // state of every owner-drawn item it is asked to draw.
    void RecordDrawnItems()
    {
        s_before = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(frame_->m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordDrawItem)));
    }
    static LRESULT CALLBACK RecordDrawItem(HWND h, UINT m, WPARAM w, LPARAM l)
    {
        if (m == WM_DRAWITEM) {
            const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(l);
            s_drawnState[d->itemID] = d->itemState;
        }
        return CallWindowProcA(s_before, h, m, w, l);
    }
    static inline WNDPROC s_before = nullptr;
    static inline std::map<UINT, UINT> s_drawnState;

    // Windows of this process that are shown, other than the main window and the menus.
    static int ShownTopWindows(HWND except)
    {
        int n = 0;
        std::pair<HWND, int*> ctx{except, &n};
        EnumWindows(
            [](HWND w, LPARAM p) -> BOOL {
                auto* ctx = reinterpret_cast<std::pair<HWND, int*>*>(p);
                char cls[64] = {};
                GetClassNameA(w, cls, sizeof cls);
                if (w != ctx->first && IsWindowVisible(w) && std::string(cls) != "#32768" &&
                    std::string(cls) != TOOLTIPS_CLASSA)
                    ++*ctx->second;
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&ctx));
        return n;
    }
    size_t FramesOfKind(uint16_t kind) const
    {
        size_t n = 0;
        for (const auto& f : server_->ReceivedFrames())
            n += f.frame.kind == kind;
        return n;
    }

    static LRESULT CALLBACK RecordOpenChat(int code, WPARAM wParam, LPARAM lParam)
    {
        const MSG* m = reinterpret_cast<const MSG*>(lParam);
        if (code >= 0 && m->message == WM_OPEN_CHAT_WINDOW && m->lParam)
            s_openChats.push_back(std::string(static_cast<LPCSTR>(*reinterpret_cast<const CString*>(m->lParam))));
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static inline std::vector<std::string> s_openChats;

    std::string dir_, cwd_;
    velor::test::DevServer dev_;
    devserver::Server* server_ = nullptr;
    std::unique_ptr<CMainFrame> frame_;
    HHOOK hook_ = nullptr;
    int savedServerIndex_ = 0, serverIndex_ = 0;
    velor::test::StepChain steps_;
};

// Show username: a flag of the main window, off at start, toggled by each way.
TEST_F(MainWindowCommandsTest, ShowUsernameThreeWays)
{
    SignIn();
    EXPECT_FALSE(frame_->IsShowingUsernames());
    BOOL expected = FALSE;
    for (const Way way : {Way::Mouse, Way::Keyboard, Way::Accelerator}) {
        Choose(ID_CMD_SHOW_USERNAME, way);
        Run();
        expected = !expected;
        EXPECT_EQ(frame_->IsShowingUsernames(), expected) << Name(way);
    }
}

// What the menu bar draws greyed is what the enable table says, item by item, in each state.
TEST_F(MainWindowCommandsTest, MenuBarGreysByTheTable)
{
    RecordDrawnItems();
    struct Case {
        const char* what;
        bool signedIn;
        std::function<void()> select;
    };
    const Case cases[] = {
        {"signed out", false, [this] { Select(nullptr); }},
        {"signed in, nothing selected", true, [this] { Select(nullptr); }},
        {"signed in, an ordinary friend", true, [this] { Select("bob"); }},
        {"signed in, a friend of a named group", true, [this] { Select("carol"); }},
        {"signed in, a group header",
         true,
         [this] { frame_->GetFriends().SetSelectedUser(&frame_->GetFriends().GetGroup(2)->header); }},
    };
    int disabledSeen = 0, enabledSeen = 0;
    for (const Case& c : cases) {
        if (c.signedIn && !frame_->IsSignedIn())
            SignIn();
        c.select();
        for (int top = 0; top < frame_->m_MenuBar.GetButtonCount(); ++top) {
            s_drawnState.clear();
            Click([this, top] { return ButtonCentre(top); });
            Step([] {
                const auto open = velor::controls::OpenPopupMenuWindows();
                ASSERT_EQ(open.size(), 1u);
                UpdateWindow(open[0]);
            });
            Key(VK_ESCAPE);
            Run();
            HMENU popup = GetSubMenu(frame_->m_MenuBar.GetMenuHandle(), top);
            for (int i = 0; i < GetMenuItemCount(popup); ++i) {
                const UINT id = GetMenuItemID(popup, i);
                if (GetMenuState(popup, UINT(i), MF_BYPOSITION) & MF_SEPARATOR)
                    continue;
                ASSERT_TRUE(s_drawnState.count(id)) << c.what << ": item " << id << " not drawn";
                const bool drawnGrey = (s_drawnState[id] & ODS_GRAYED) != 0;
                EXPECT_EQ(drawnGrey, !IsMainCommandEnabled(frame_->CommandState(), id)) << c.what << ": item " << id;
                (drawnGrey ? disabledSeen : enabledSeen)++;
            }
        }
    }
    EXPECT_GT(disabledSeen, 0);
    EXPECT_GT(enabledSeen, 0);
}

// The accelerators do what the table allows and nothing else.
TEST_F(MainWindowCommandsTest, AcceleratorsFollowTheTable)
{
    const HWND main = frame_->m_hWnd;
    // Signed out: Disconnect, Rooms, Add friend and Send message may not run.
    for (const UINT command : {ID_CMD_DISCONNECT, ID_CMD_ROOMS, ID_CMD_ADD_FRIEND, ID_CMD_SEND_MESSAGE,
                               ID_CMD_SHOW_USERNAME}) {
        ASSERT_FALSE(IsMainCommandEnabled(frame_->CommandState(), command)) << command;
        const int windows = ShownTopWindows(main);
        Choose(command, Way::Accelerator);
        Run();
        EXPECT_EQ(ShownTopWindows(main), windows) << command;
        EXPECT_FALSE(frame_->IsShowingUsernames()) << command;
    }
    EXPECT_TRUE(s_openChats.empty());

    SignIn();
    Select("carol");
    const size_t roomRequests = FramesOfKind(MSG_GET_CHATROOMS_LIST);
    // Signed in, Rooms (Ctrl+G) asks the server for the list.
    ASSERT_TRUE(IsMainCommandEnabled(frame_->CommandState(), ID_CMD_ROOMS));
    Choose(ID_CMD_ROOMS, Way::Accelerator);
    Run();
    EXPECT_TRUE(PumpUntil([&] { return FramesOfKind(MSG_GET_CHATROOMS_LIST) == roomRequests + 1; }));
    // A group header cannot be opened; Enter and Ctrl+Y open a friend.
    frame_->GetFriends().SetSelectedUser(&frame_->GetFriends().GetGroup(2)->header);
    Choose(ID_CMD_SEND_MESSAGE, Way::Accelerator);
    Choose(ID_CMD_OK, Way::Accelerator);
    Run();
    EXPECT_TRUE(s_openChats.empty());
    Select("carol");
    Choose(ID_CMD_SEND_MESSAGE, Way::Accelerator);
    Choose(ID_CMD_OK, Way::Accelerator);
    Run();
    EXPECT_EQ(s_openChats, (std::vector<std::string>{"carol", "carol"}));
}

// Each live command that opens a window, from the menu by mouse and by keyboard.
TEST_F(MainWindowCommandsTest, CommandsThatOpenWindows)
{
    struct Case {
        UINT command;
        std::function<HWND()> window;
    };
    const Case cases[] = {
        {ID_CMD_PLAY_VOICE, [] { return FindWindowA("QuillantroVelorVoicePlayer", nullptr); }},
        {ID_CMD_TEST_AUDIO, [] { return FindWindowA("QuillantroVelorMicTestDlg", nullptr); }},
        {ID_CMD_KEYBOARD, [] {
             HWND w = FindWindowA(nullptr, "Keyboard");
             return w && IsWindowVisible(w) ? w : nullptr;
         }},
    };
    for (const Case& c : cases) {
        for (const Way way : {Way::Mouse, Way::Keyboard}) {
            ASSERT_EQ(c.window(), nullptr) << c.command;
            Choose(c.command, way);
            Run();
            HWND opened = c.window();
            EXPECT_NE(opened, nullptr) << c.command << " " << Name(way);
            if (c.command == ID_CMD_KEYBOARD)
                ShowWindow(opened, SW_HIDE);  // it lives on, hidden
            else if (opened)
                DestroyWindow(opened);
            velor::test::Drain();
        }
    }
}

// Saved messages, signed in, from the menu by mouse and by keyboard: the open box is asked,
// and the chosen file's window comes up in place of the one before.
TEST_F(MainWindowCommandsTest, SavedMessagesFromTheMenu)
{
    SignIn();
    const std::string saved = dir_ + "/empty.Msg";
    std::fclose(std::fopen(saved.c_str(), "w"));
    int asked = 0;
    CFileDialog::SetFileDialogHandler([&](const CFileDialog::Shown&) {
        ++asked;
        return CString(saved.c_str());
    });
    HWND before = nullptr;
    for (const Way way : {Way::Mouse, Way::Keyboard}) {
        Choose(ID_CMD_SAVED_MESSAGES, way);
        Run();
        CDialog* viewer = frame_->m_pSavedMessagesDlg;
        ASSERT_NE(viewer, nullptr) << Name(way);
        EXPECT_TRUE(viewer->m_hWnd && IsWindowVisible(viewer->m_hWnd)) << Name(way);
        EXPECT_NE(viewer->m_hWnd, before) << Name(way);
        EXPECT_FALSE(before && IsWindow(before)) << Name(way);
        before = viewer->m_hWnd;
    }
    CFileDialog::SetFileDialogHandler(nullptr);
    EXPECT_EQ(asked, 2);
}

// Proxy, About and (signed in) Add friend open their boxes by every way the menu offers, and
// Add friend by Ctrl+N too; a cancelled box changes nothing.
TEST_F(MainWindowCommandsTest, CommandsThatOpenModalBoxes)
{
    struct Case {
        UINT command;
        bool signedIn;
        std::vector<Way> ways;
        // Whether the active window is that command's box.
        std::function<bool(HWND)> isBox;
    } cases[] = {
        {ID_CMD_PROXY, false, {Way::Mouse, Way::Keyboard},
         [](HWND w) {
             char title[64] = {};
             GetWindowTextA(w, title, sizeof title);
             return std::string(title) == "Prefrences" && GetDlgItem(w, 32805) != nullptr;
         }},
        {ID_CMD_ABOUT, false, {Way::Mouse, Way::Keyboard}, [](HWND w) { return GetDlgItem(w, 1008) == nullptr; }},
        {ID_CMD_ADD_FRIEND, true, {Way::Mouse, Way::Keyboard, Way::Accelerator},
         [](HWND w) { return GetDlgItem(w, 1008) != nullptr; }},
    };
    for (const Case& c : cases) {
        if (c.signedIn && !frame_->IsSignedIn())
            SignIn();
        for (const Way way : c.ways) {
            bool seen = false;
            Choose(c.command, way, [this, &seen, &c] {
                HWND box = GetActiveWindow();
                seen = box && box != frame_->m_hWnd && IsWindowVisible(box) && c.isBox(box);
                PostMessageA(box, WM_COMMAND, IDCANCEL, 0);
            });
            Run();
            EXPECT_TRUE(seen) << c.command << " " << Name(way);
            EXPECT_EQ(GetActiveWindow(), frame_->m_hWnd) << c.command << " " << Name(way);
        }
    }
    EXPECT_EQ(FramesOfKind(MSG_ADD_ME), 0u);
}

// Login opens the login dialog by every way, signed out (Ctrl+L) and signed in (Ctrl+J).
TEST_F(MainWindowCommandsTest, LoginOpensTheLoginDialog)
{
    for (const bool signedIn : {false, true}) {
        if (signedIn)
            SignIn();
        for (const Way way : {Way::Mouse, Way::Keyboard, Way::Accelerator}) {
            bool seen = false;
            Choose(ID_CMD_LOGIN, way, [this, &seen] {
                HWND dlg = GetActiveWindow();
                seen = dlg && dlg != frame_->m_hWnd && GetDlgItem(dlg, 1065) != nullptr;
                PostMessageA(dlg, WM_COMMAND, IDCANCEL, 0);
            });
            Run();
            EXPECT_TRUE(seen) << Name(way) << (signedIn ? " signed in" : " signed out");
            EXPECT_EQ(frame_->IsSignedIn() != FALSE, signedIn) << "a cancelled login changed nothing";
        }
    }
}

// Disconnect signs out (the server sees it); Delete a friend sends kind 107 and drops the friend;
// Send message asks for the conversation.
TEST_F(MainWindowCommandsTest, CommandsThatTalkToTheServer)
{
    for (const Way way : {Way::Mouse, Way::Keyboard, Way::Accelerator}) {
        SignIn();
        Choose(ID_CMD_DISCONNECT, way);
        Run();
        EXPECT_TRUE(PumpUntil([this] { return !frame_->IsSignedIn(); })) << Name(way);
        EXPECT_TRUE(server_->WaitOnline(u"alice", false, 3s)) << Name(way);
    }
    SignIn();
    for (const Way way : {Way::Mouse, Way::Keyboard, Way::Accelerator}) {
        s_openChats.clear();
        Select("bob");
        Choose(ID_CMD_SEND_MESSAGE, way);
        Run();
        EXPECT_EQ(s_openChats, std::vector<std::string>{"bob"}) << Name(way);
        // The conversation window is a real one: it opens once, in front, and is closed here so
        // that the next way reaches the menu bar again.
        HWND chat = FindWindowA("QuillantroVelorIM", "bob");
        EXPECT_NE(chat, nullptr) << Name(way);
        if (chat)
            DestroyWindow(chat);
        Run();
    }
    for (const auto& [way, name] : {std::pair{Way::Mouse, "bob"}, std::pair{Way::Keyboard, "dave"}}) {
        Select(name);
        Choose(ID_CMD_DELETE_FRIEND, way);
        Run();
        const std::u16string wanted(name, name + std::strlen(name));
        EXPECT_TRUE(server_->WaitForReceived(
            [&](const devserver::ReceivedFrame& f) {
                return f.frame.kind == MSG_DELETE_FRIEND && devserver::DecodeText(f.frame.payload) == wanted;
            },
            3s))
            << Name(way);
        EXPECT_EQ(frame_->GetFriends().FindUser(name), nullptr) << Name(way);
    }
    // A friend of a named group cannot be deleted: the item is greyed and choosing it sends nothing.
    Select("carol");
    const size_t deletes = FramesOfKind(MSG_DELETE_FRIEND);
    Choose(ID_CMD_DELETE_FRIEND, Way::Mouse);
    Run();
    EXPECT_EQ(FramesOfKind(MSG_DELETE_FRIEND), deletes);
    EXPECT_NE(frame_->GetFriends().FindUser("carol"), nullptr);
}

// The status selector: each entry chosen in the real combo goes out as kind 150; a friend sees it.
TEST_F(MainWindowCommandsTest, StatusSelectorSeenByAFriend)
{
    auto bob = velor::test::DevserverFriend::SignIn(dev_.Port(), u"bob", u"bob123");
    ASSERT_TRUE(bob);
    SignIn();
    ASSERT_EQ(bob->NextStateOf(u"alice"), 0);
    HWND combo = frame_->m_StatusCombo.m_hWnd;
    ASSERT_TRUE(IsWindowVisible(combo));
    // The user opens the selector's list with a click and clicks an entry.
    auto click = [](POINT at) {
        velor::platform::InjectMouse(WM_MOUSEMOVE, at);
        velor::platform::InjectMouse(WM_LBUTTONDOWN, at, 1);
        velor::platform::InjectMouse(WM_LBUTTONUP, at);
        velor::test::Drain();
    };
    for (const int entry : {1, 2, 3, 0}) {
        RECT box{};
        GetWindowRect(combo, &box);
        click(POINT{(box.left + box.right) / 2, (box.top + box.bottom) / 2});
        HWND list = FindWindowA("ComboLBox", nullptr);
        ASSERT_TRUE(list && IsWindowVisible(list)) << "the list did not drop";
        RECT rows{};
        GetWindowRect(list, &rows);
        const int rowHeight = (rows.bottom - rows.top - 2) / OWN_STATUS_COUNT;
        click(POINT{(rows.left + rows.right) / 2, rows.top + 1 + rowHeight * entry + rowHeight / 2});
        EXPECT_EQ(frame_->m_StatusCombo.GetCurSel(), entry);
        EXPECT_EQ(bob->NextStateOf(u"alice"), entry) << "entry " << entry;
    }
}

// Show profile from the friends tree's context menu: the friend's page in the desktop browser.
TEST_F(MainWindowCommandsTest, ShowProfileFromTheTreesMenu)
{
    std::vector<std::vector<std::string>> launched;
    velor::web::SetBrowserLaunchHook([&](const std::vector<std::string>& argv) { launched.push_back(argv); });
    SignIn();
    ::UpdateWindow(frame_->m_hWnd);  // the tree rebuilds at its paint
    ::UpdateWindow(frame_->GetFriendsTree().m_hWnd);
    CUserInfo* bob = frame_->GetFriends().FindUser("bob");
    ASSERT_TRUE(bob && bob->treeItem);
    RECT r{};
    ASSERT_TRUE(frame_->GetFriendsTree().GetItemRect(static_cast<HTREEITEM>(bob->treeItem), &r, TRUE));
    POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(frame_->GetFriendsTree().m_hWnd, &at);
    Step([at] {
        velor::platform::InjectMouse(WM_MOUSEMOVE, at);
        velor::platform::InjectMouse(WM_RBUTTONDOWN, at, 2);
        velor::platform::InjectMouse(WM_RBUTTONUP, at);
    });
    Step([] {});
    Key(VK_DOWN);
    Key(VK_RETURN);
    Run();
    velor::web::SetBrowserLaunchHook(nullptr);
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0][1], "https://www.velor.example/profile.aspx?UserName=bob&Group=-1");
}

// Exit ends the program's main window (the close box only hides it), by mouse and by keyboard.
TEST_F(MainWindowCommandsTest, ExitEndsTheMainWindow)
{
    for (const Way way : {Way::Mouse, Way::Keyboard}) {
        if (!frame_->m_hWnd) {
            frame_ = std::make_unique<CMainFrame>();
            ASSERT_TRUE(frame_->Create(IDD_MAIN_DIALOG, nullptr));
            frame_->ShowWindow(SW_SHOW);
        }
        const HWND main = frame_->m_hWnd;
        Choose(ID_CMD_EXIT, way);
        Run();
        EXPECT_FALSE(IsWindow(main)) << Name(way);
    }
}

// Copies a window's pixels onto a picture of the screen whose top left is `origin`.
void Paste(velor::platform::Surface& screen, POINT origin, HWND hwnd)
{
    auto pixels = velor::platform::CaptureWindow(hwnd);
    RECT r{};
    GetWindowRect(hwnd, &r);
    for (int y = 0; y < pixels->height; ++y)
        for (int x = 0; x < pixels->width; ++x) {
            const int sx = r.left - origin.x + x, sy = r.top - origin.y + y;
            if (sx >= 0 && sx < screen.width && sy >= 0 && sy < screen.height)
                screen.Row(sy)[sx] = pixels->At(x, y);
        }
}

// Writes a picture of the windows (the open popup menu last, over them) on a desktop-blue ground
// with a margin around them.
bool SavePictureWithPopup(const std::string& path, std::vector<HWND> windows)
{
    const auto popups = velor::controls::OpenPopupMenuWindows();
    if (popups.size() != 1)
        return false;
    UpdateWindow(popups[0]);
    windows.push_back(popups[0]);
    RECT all{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (HWND w : windows) {
        RECT r{};
        GetWindowRect(w, &r);
        all = RECT{std::min(all.left, r.left), std::min(all.top, r.top), std::max(all.right, r.right),
                   std::max(all.bottom, r.bottom)};
    }
    constexpr int kMargin = 12;
    const POINT origin{all.left - kMargin, all.top - kMargin};
    velor::platform::Surface screen(all.right - all.left + 2 * kMargin, all.bottom - all.top + 2 * kMargin, 0x3A6EA5);
    for (HWND w : windows)
        Paste(screen, origin, w);
    return velor::platform::WritePng(screen, path);
}

// Pictures for people: the main window signed in with its Friends menu open, and the tray menu.
// scripts/screenshots-commands runs it with VELOR_SCREENSHOT_DIR set to docs/screenshots.
TEST_F(MainWindowCommandsTest, Screenshots)
{
    const char* dir = std::getenv("VELOR_SCREENSHOT_DIR");
    const std::string folder = dir && *dir ? dir : ::testing::TempDir();
    SignIn();
    Select("bob");
    ::UpdateWindow(frame_->m_hWnd);
    bool menuSaved = false, traySaved = false;
    Click([this] { return ButtonCentre(1); });
    Step([] {});
    Key(VK_DOWN);
    Key(VK_DOWN);
    Step([&] { menuSaved = SavePictureWithPopup(folder + "/main_window_menu.png", {frame_->m_hWnd}); });
    Key(VK_ESCAPE);
    Run();
    EXPECT_TRUE(menuSaved);

    // The tray menu opens at the pointer, over the notification area, the main window hidden.
    frame_->ShowWindow(SW_HIDE);
    const POINT pointer{600, 560};
    Step([this, pointer] {
        velor::platform::InjectMouse(WM_MOUSEMOVE, pointer);
        PostMessageA(frame_->m_hWnd, WM_SHOW_TRAY_MENU, 0, 0);
    });
    Step([] {});
    Key(VK_UP);  // the last item selected; the default item, the first, shows bold
    Step([&] { traySaved = SavePictureWithPopup(folder + "/tray_menu.png", {}); });
    Key(VK_ESCAPE);
    Run();
    EXPECT_TRUE(traySaved);
    EXPECT_TRUE(frame_->IsSignedIn());
}
}  // namespace
