// CWnd and message maps: chaining to the base map, command and notification routing, the
// pre-translate chain, subclassing, the handle maps and windows that delete themselves.
#include "platform/framework/afx.h"

#include "tests/support/win_test.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// Temporary objects made by FromHandle during a test are dropped after it, so they don't outlive
// the windows they wrap.
class FrameworkTest : public velor::testing::WinThreadTest {
protected:
    void TearDown() override
    {
        AfxDeleteTempMap();
        WinThreadTest::TearDown();
    }
};

// NMHDR as the controls declare it: the maps only need its layout.
struct TestNotifyHeader {
    HWND hwndFrom;
    UINT_PTR idFrom;
    // The map matches code against an ON_NOTIFY code and idFrom against its control id.
    UINT code;
};

// Codes are compared as UINT, so the negative values are cast once here and reused by both the
// maps and the test cases.
constexpr UINT kNotifyDoubleClick = static_cast<UINT>(-3);
constexpr UINT kNotifyTip = static_cast<UINT>(-520);
// The cases send 0xC0DE literally, so this value and those cases must be changed together.
UINT g_registeredMessage = 0xC0DE;

// CBaseWnd handles a timer, two user messages, command 100 and one notification from control 9.
// CDerivedWnd's map chains to it.
class CBaseWnd : public CWnd {
public:
    Log log;

protected:
    afx_msg void OnTimer(UINT_PTR id) { log.push_back("base timer " + std::to_string(id)); }
    afx_msg LRESULT OnUser1(WPARAM w, LPARAM) { log.push_back("base user1"); return 100 + w; }
    afx_msg LRESULT OnUser2(WPARAM, LPARAM) { log.push_back("base user2"); return 2; }
    afx_msg void OnBaseCommand() { log.push_back("base command"); }
    // The value written to *result becomes the return value of SendMessage.
    afx_msg void OnTip(TestNotifyHeader* header, LRESULT* result)
    {
        log.push_back("base tip " + std::to_string(header->idFrom));
        *result = 7;
    }
    DECLARE_MESSAGE_MAP()
};

// Naming CWnd as the base map lets lookups that miss here fall through to CWnd's handling.
BEGIN_MESSAGE_MAP(CBaseWnd, CWnd)
    ON_WM_TIMER()
    ON_MESSAGE(WM_USER + 1, &CBaseWnd::OnUser1)
    ON_MESSAGE(WM_USER + 2, &CBaseWnd::OnUser2)
    ON_COMMAND(100, &CBaseWnd::OnBaseCommand)
    ON_NOTIFY(kNotifyTip, 9, &CBaseWnd::OnTip)
END_MESSAGE_MAP()

class CDerivedWnd : public CBaseWnd {
public:
    // tipHandled is what OnTipEx returns. When it is FALSE, the base map's OnTip also runs for the
    // same notification.
    BOOL tipHandled = FALSE;

protected:
    afx_msg LRESULT OnUser1(WPARAM, LPARAM) { log.push_back("derived user1"); return 1; }
    afx_msg void OnOk() { log.push_back("ok"); }
    afx_msg void OnClicked() { log.push_back("clicked 5"); }
    afx_msg void OnChanged() { log.push_back("changed 5"); }
    afx_msg void OnRange(UINT id) { log.push_back("range " + std::to_string(id)); }
    afx_msg void OnDoubleClick(TestNotifyHeader* header, LRESULT* result)
    {
        log.push_back("dblclk " + std::to_string(header->idFrom));
        *result = 42;
    }
    // An _EX handler also receives the control id and returns BOOL. FALSE lets the lookup go on to
    // the base map.
    afx_msg BOOL OnTipEx(UINT id, TestNotifyHeader*, LRESULT* result)
    {
        log.push_back("derived tip " + std::to_string(id));
        *result = 8;
        return tipHandled;
    }
    afx_msg LRESULT OnRegistered(WPARAM, LPARAM) { log.push_back("registered"); return 3; }
    // Logging lpszName shows that the CREATESTRUCT reaches the object. Calling CWnd::OnCreate lets
    // creation go on.
    afx_msg int OnCreate(LPCREATESTRUCT cs)
    {
        log.push_back(std::string("create ") + cs->lpszName);
        return CWnd::OnCreate(cs);
    }
    afx_msg void OnDestroy()
    {
        log.push_back("destroy");
        CWnd::OnDestroy();
    }
    DECLARE_MESSAGE_MAP()
};

// ON_BN_CLICKED and ON_EN_CHANGE share id 5 and are told apart only by the notification code in
// the high word of wParam.
BEGIN_MESSAGE_MAP(CDerivedWnd, CBaseWnd)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_MESSAGE(WM_USER + 1, &CDerivedWnd::OnUser1)
    ON_COMMAND(IDOK, &CDerivedWnd::OnOk)
    ON_BN_CLICKED(5, &CDerivedWnd::OnClicked)
    ON_EN_CHANGE(5, &CDerivedWnd::OnChanged)
    ON_COMMAND_RANGE(200, 209, &CDerivedWnd::OnRange)
    ON_NOTIFY(kNotifyDoubleClick, 6, &CDerivedWnd::OnDoubleClick)
    ON_NOTIFY_EX(kNotifyTip, 9, &CDerivedWnd::OnTipEx)
    ON_REGISTERED_MESSAGE(g_registeredMessage, &CDerivedWnd::OnRegistered)
END_MESSAGE_MAP()

TEST_F(FrameworkTest, AWindowOfAForeignClassSeesItsOwnCreate)
{
    // A class of the program registered with DefWindowProcA, as the floating menu's is.
    WNDCLASSA wc{};
    // The class procedure is plain DefWindowProcA, yet the object still receives WM_CREATE and
    // WM_DESTROY and is entered in the permanent map.
    wc.lpfnWndProc = &DefWindowProcA;
    wc.lpszClassName = "ForeignClassForCreate";
    ASSERT_NE(RegisterClassA(&wc), 0);
    CDerivedWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, "ForeignClassForCreate", "f", WS_POPUP, 0, 0, 20, 20, nullptr,
                             nullptr));
    EXPECT_EQ(wnd.log, Log{"create f"});
    EXPECT_EQ(CWnd::FromHandlePermanent(wnd.m_hWnd), &wnd);
    wnd.log.clear();
    wnd.DestroyWindow();
    EXPECT_EQ(wnd.log, Log{"destroy"});
    // The class is unregistered so that registering the same name again later does not fail.
    UnregisterClassA("ForeignClassForCreate", nullptr);
}

TEST_F(FrameworkTest, CreateExSendsCreateToTheObjectAndMapsChainToTheBase)
{
    CDerivedWnd wnd;
    // With a null class name, CreateEx supplies a class itself.
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, "w", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr));
    EXPECT_EQ(CWnd::FromHandlePermanent(wnd.m_hWnd), &wnd);
    EXPECT_EQ(wnd.log, Log{"create w"});
    wnd.log.clear();

    struct Case {
        UINT message;
        WPARAM wParam;
        LRESULT result;
        Log log;
    };
    // The result column is what SendMessage must return. For a message with no entry, it is
    // whatever DefWindowProc returns.
    const Case cases[] = {
        {WM_USER + 1, 5, 1, {"derived user1"}},  // the derived entry hides the base one
        {WM_USER + 2, 0, 2, {"base user2"}},     // found in the base map
        {WM_TIMER, 77, 0, {"base timer 77"}},
        {0xC0DE, 0, 3, {"registered"}},
        {WM_USER + 3, 0, 0, {}},                 // no entry: DefWindowProc
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        wnd.log.clear();
        // The derived map is searched first, then CBaseWnd's map, then CWnd's handling.
        EXPECT_EQ(wnd.SendMessage(c.message, c.wParam, 0), c.result);
        EXPECT_EQ(wnd.log, c.log);
    }
    wnd.log.clear();
    wnd.DestroyWindow();
    // DestroyWindow runs OnDestroy synchronously and then leaves m_hWnd null.
    EXPECT_EQ(wnd.log, Log{"destroy"});
    EXPECT_EQ(wnd.m_hWnd, nullptr);
}

TEST_F(FrameworkTest, CommandsRouteByIdAndNotificationCode)
{
    CDerivedWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, "w", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr));
    // The child control gets id 5 and wnd as its parent. Its handle in lParam marks a WM_COMMAND
    // as coming from a control.
    HWND control = velor::testing::CreateTestWindow(nullptr, wnd.m_hWnd, WS_CHILD, 5);
    const LPARAM fromControl = reinterpret_cast<LPARAM>(control);

    struct Case {
        const char* what;
        WPARAM wParam;
        LPARAM lParam;
        Log log;
    };
    // The low word of wParam is the id and the high word is the code. A code of 1 with lParam 0 is
    // an accelerator, which still reaches ON_COMMAND. Code 0x0400 has no entry for id 5. The range
    // 200..209 includes both ends, so 210 is outside it.
    const Case cases[] = {
        {"menu command", MAKEWPARAM(IDOK, 0), 0, {"ok"}},
        {"accelerator", MAKEWPARAM(IDOK, 1), 0, {"ok"}},
        {"base command", MAKEWPARAM(100, 0), 0, {"base command"}},
        {"button click", MAKEWPARAM(5, 0), fromControl, {"clicked 5"}},
        {"edit change", MAKEWPARAM(5, 0x0300), fromControl, {"changed 5"}},
        {"other code", MAKEWPARAM(5, 0x0400), fromControl, {}},
        {"range first", MAKEWPARAM(200, 0), 0, {"range 200"}},
        {"range last", MAKEWPARAM(209, 0), 0, {"range 209"}},
        {"past range", MAKEWPARAM(210, 0), 0, {}},
        {"unknown id", MAKEWPARAM(999, 0), 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wnd.log.clear();
        // Only the log is checked here, not SendMessage's result.
        wnd.SendMessage(WM_COMMAND, c.wParam, c.lParam);
        EXPECT_EQ(wnd.log, c.log);
    }
}

TEST_F(FrameworkTest, NotificationsRouteByCodeAndIdAndSetTheResult)
{
    CDerivedWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, "w", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr));
    wnd.log.clear();

    TestNotifyHeader header{nullptr, 6, kNotifyDoubleClick};
    const LPARAM l = reinterpret_cast<LPARAM>(&header);
    // The handler's *result of 42 is returned from SendMessage.
    EXPECT_EQ(wnd.SendMessage(WM_NOTIFY, 6, l), 42);
    EXPECT_EQ(wnd.log, Log{"dblclk 6"});

    wnd.log.clear();
    header.idFrom = 7;  // no entry for this control
    EXPECT_EQ(wnd.SendMessage(WM_NOTIFY, 7, l), 0);
    EXPECT_EQ(wnd.log, Log{});

    // An _EX handler that declines passes the notification on to the base map's entry.
    header = {nullptr, 9, kNotifyTip};
    wnd.log.clear();
    // Both handlers write *result. The base handler runs second, so its 7 is what comes back.
    EXPECT_EQ(wnd.SendMessage(WM_NOTIFY, 9, l), 7);
    EXPECT_EQ(wnd.log, (Log{"derived tip 9", "base tip 9"}));

    wnd.tipHandled = TRUE;
    wnd.log.clear();
    // When the _EX handler returns TRUE, the base entry is skipped and its 8 stands.
    EXPECT_EQ(wnd.SendMessage(WM_NOTIFY, 9, l), 8);
    EXPECT_EQ(wnd.log, Log{"derived tip 9"});

    // With lParam 0 there is no header to read, so nothing runs and the result is 0.
    EXPECT_EQ(wnd.SendMessage(WM_NOTIFY, 0, 0), 0);  // no header: nothing to route
}

// A window whose pre-translation is recorded and whose answer is chosen by the test.
class CPreWnd : public CWnd {
public:
    // All windows and the app push to one shared log, so the order of entries is the order of
    // visits.
    CPreWnd(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
    BOOL answer = FALSE;
    int dispatched = 0;
    // Only WM_USER + 50 is logged. Returning TRUE stops the chain before dispatch.
    BOOL PreTranslateMessage(MSG* msg) override
    {
        if (msg->message == WM_USER + 50)
            log_.push_back(name_);
        return answer;
    }
    // Counting in WindowProc shows whether the message was dispatched after pre-translation.
    LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override
    {
        if (message == WM_USER + 50)
            ++dispatched;
        return CWnd::WindowProc(message, w, l);
    }

private:
    std::string name_;
    Log& log_;
};

class CPreApp : public CWinApp {
public:
    explicit CPreApp(Log& log) : log_(log) {}
    BOOL answer = FALSE;
    BOOL PreTranslateMessage(MSG* msg) override
    {
        if (msg->message == WM_USER + 50)
            log_.push_back("app");
        // When answer is FALSE, the decision is left to CWinApp::PreTranslateMessage.
        return answer || CWinApp::PreTranslateMessage(msg);
    }

private:
    Log& log_;
};

TEST_F(FrameworkTest, PreTranslateChainRunsThroughTheApplicationThenFromTargetToTopLevel)
{
    Log log;
    CPreApp app(log);
    CPreWnd owner("owner", log), top("top", log), child("child", log), grandchild("grand", log);
    ASSERT_TRUE(owner.CreateEx(0, nullptr, "owner", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr));
    ASSERT_TRUE(top.CreateEx(0, nullptr, "top", WS_POPUP, 0, 0, 100, 100, owner.m_hWnd, nullptr));
    ASSERT_TRUE(child.Create(nullptr, "child", 0, CRect(0, 0, 50, 50), &top, 1));
    // A window without an object sits between the child and the grandchild.
    HWND plain = velor::testing::CreateTestWindow(nullptr, child.m_hWnd, WS_CHILD, 2);
    ASSERT_TRUE(grandchild.CreateEx(0, nullptr, "grand", WS_CHILD, 0, 0, 5, 5, plain,
                                    reinterpret_cast<HMENU>(3)));

    struct Case {
        const char* stopAt;  // whose PreTranslateMessage answers TRUE
        Log visited;
        bool dispatched;
    };
    // An empty stopAt means nobody answers TRUE: every window is visited up to the top, and the
    // message is dispatched. The owner is never visited.
    const Case cases[] = {
        {"", {"app", "grand", "child", "top"}, true},  // the owner is not a parent
        {"grand", {"app", "grand"}, false},
        {"child", {"app", "grand", "child"}, false},
        {"top", {"app", "grand", "child", "top"}, false},
        {"app", {"app"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stopAt);
        const std::string stop = c.stopAt;
        // At most one of the four answers is TRUE in each case.
        grandchild.answer = stop == "grand";
        child.answer = stop == "child";
        top.answer = stop == "top";
        app.answer = stop == "app";
        log.clear();
        grandchild.dispatched = 0;
        ASSERT_TRUE(PostMessageA(grandchild.m_hWnd, WM_USER + 50, 0, 0));
        // PumpMessage takes the posted message, runs the chain and dispatches it unless someone
        // answered TRUE.
        ASSERT_TRUE(app.PumpMessage());
        EXPECT_EQ(log, c.visited);
        EXPECT_EQ(grandchild.dispatched, c.dispatched ? 1 : 0);
    }
}

// Deletes itself after its window is gone; closes itself from its own handler.
class CSelfDeleting : public CWnd {
public:
    // The flag lives outside the object, so it can still be read after the object deletes itself.
    CSelfDeleting(Log& log, bool* deleted) : log_(log), deleted_(deleted) {}
    ~CSelfDeleting() override { *deleted_ = true; }

protected:
    // The log entry comes before delete this, so its position in the log shows when deletion
    // happened.
    void PostNcDestroy() override
    {
        log_.push_back("post nc destroy");
        delete this;
    }
    afx_msg void OnClose()
    {
        DestroyWindow();
        // The object is still here: its deletion waits for this handler to return.
        log_.push_back(m_hWnd == nullptr ? "after destroy, detached" : "after destroy, attached");
    }
    afx_msg LRESULT OnCloseTwice(WPARAM, LPARAM)
    {
        // Sending WM_CLOSE from inside this handler nests OnClose one level deeper. The deletion
        // still waits until this outer handler returns.
        SendMessage(WM_CLOSE);
        log_.push_back("outer handler done");
        return 0;
    }
    afx_msg void OnDestroy()
    {
        log_.push_back("destroy");
        CWnd::OnDestroy();
    }
    DECLARE_MESSAGE_MAP()

private:
    Log& log_;
    bool* deleted_;
};

BEGIN_MESSAGE_MAP(CSelfDeleting, CWnd)
    ON_WM_CLOSE()
    ON_WM_DESTROY()
    ON_MESSAGE(WM_USER + 9, &CSelfDeleting::OnCloseTwice)
END_MESSAGE_MAP()

TEST_F(FrameworkTest, WindowDeletedFromItsOwnHandlerIsDeletedAfterTheDispatch)
{
    struct Case {
        const char* what;
        UINT message;
        Log log;
    };
    const Case cases[] = {
        {"close", WM_CLOSE, {"destroy", "after destroy, detached", "post nc destroy"}},
        {"nested",
         WM_USER + 9,
         {"destroy", "after destroy, detached", "outer handler done", "post nc destroy"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Log log;
        bool deleted = false;
        // The object is allocated with new because PostNcDestroy deletes it.
        auto* wnd = new CSelfDeleting(log, &deleted);
        ASSERT_TRUE(wnd->CreateEx(0, nullptr, "self", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                  nullptr));
        // The handle is copied because wnd is deleted during SendMessageA, after which only this
        // copy can be used.
        const HWND hwnd = wnd->m_hWnd;
        SendMessageA(hwnd, c.message, 0, 0);
        EXPECT_EQ(log, c.log);
        EXPECT_TRUE(deleted);
        EXPECT_FALSE(IsWindow(hwnd));
        // Once deleted, the object is also gone from the permanent map.
        EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), nullptr);
    }

    // Destroyed from outside any of its handlers: deleted at once.
    Log log;
    bool deleted = false;
    auto* wnd = new CSelfDeleting(log, &deleted);
    ASSERT_TRUE(wnd->CreateEx(0, nullptr, "self", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr));
    // This calls the API directly on the handle, outside any of the object's handlers.
    DestroyWindow(wnd->m_hWnd);
    EXPECT_TRUE(deleted);
    // There is no "after destroy" entry because OnClose does not take part here.
    EXPECT_EQ(log, (Log{"destroy", "post nc destroy"}));
}

class CFailingCreate : public CWnd {
public:
    explicit CFailingCreate(bool* postNcDestroy) : postNcDestroy_(postNcDestroy) {}

protected:
    // Returning -1 from OnCreate makes window creation, and with it CreateEx, fail.
    afx_msg int OnCreate(LPCREATESTRUCT) { return -1; }
    void PostNcDestroy() override { *postNcDestroy_ = true; }
    DECLARE_MESSAGE_MAP()

private:
    bool* postNcDestroy_;
};

BEGIN_MESSAGE_MAP(CFailingCreate, CWnd)
    ON_WM_CREATE()
END_MESSAGE_MAP()

TEST_F(FrameworkTest, CreateFailsWhenOnCreateRefuses)
{
    bool postNcDestroy = false;
    CFailingCreate wnd(&postNcDestroy);
    EXPECT_FALSE(wnd.CreateEx(0, nullptr, "x", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr));
    EXPECT_EQ(wnd.m_hWnd, nullptr);
    // PostNcDestroy still runs for a window whose creation failed.
    EXPECT_TRUE(postNcDestroy);
}

// Takes over a window made elsewhere: handles one message itself, passes the rest on.
class CSubclassing : public CWnd {
public:
    Log log;

protected:
    afx_msg LRESULT OnUser(WPARAM w, LPARAM l)
    {
        log.push_back("object");
        // Default() passes the current message to the former procedure, which returns 20 here. So
        // 20 + 1000 + 1 + 2 gives 1023.
        return Default() + 1000 + static_cast<LRESULT>(w + l);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CSubclassing, CWnd)
    ON_MESSAGE(WM_USER + 20, &CSubclassing::OnUser)
END_MESSAGE_MAP()

TEST_F(FrameworkTest, SubclassedWindowPassesUnhandledMessagesToItsFormerProcedure)
{
    Log procLog;
    HWND hwnd = velor::testing::CreateTestWindow([&](HWND h, UINT m, WPARAM w, LPARAM l) {
        if (m >= WM_USER) {
            procLog.push_back("proc " + std::to_string(m - WM_USER) + " " +
                              std::to_string(w) + " " + std::to_string(l));
            return static_cast<LRESULT>(m - WM_USER);
        }
        return DefWindowProcA(h, m, w, l);
    });
    {
        CSubclassing wnd;
        ASSERT_TRUE(wnd.SubclassWindow(hwnd));
        EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), &wnd);
        // A second object cannot subclass a handle that already has a permanent object.
        EXPECT_FALSE(CSubclassing().SubclassWindow(hwnd));  // one object per handle

        // Handled: the object's handler, whose Default() reaches the former procedure.
        EXPECT_EQ(SendMessageA(hwnd, WM_USER + 20, 1, 2), 20 + 1000 + 3);
        EXPECT_EQ(wnd.log, Log{"object"});
        EXPECT_EQ(procLog, Log{"proc 20 1 2"});
        // Not handled: straight to the former procedure.
        EXPECT_EQ(SendMessageA(hwnd, WM_USER + 21, 4, 5), 21);
        EXPECT_EQ(procLog, (Log{"proc 20 1 2", "proc 21 4 5"}));

        // UnsubclassWindow returns the handle, clears m_hWnd and removes the object from the
        // permanent map.
        EXPECT_EQ(wnd.UnsubclassWindow(), hwnd);
        EXPECT_EQ(wnd.m_hWnd, nullptr);
        EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), nullptr);
        // The former procedure is back in place and answers with 20 itself.
        EXPECT_EQ(SendMessageA(hwnd, WM_USER + 20, 0, 0), 20);  // the object is out of it
        EXPECT_EQ(wnd.log, Log{"object"});
    }
    EXPECT_TRUE(IsWindow(hwnd));  // unsubclassed before the object went: the window stays

    {
        CSubclassing wnd;
        ASSERT_TRUE(wnd.SubclassWindow(hwnd));
    }
    // An object that goes while it holds its window takes the window with it.
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(FrameworkTest, HandleMapsGivePermanentAndTemporaryObjects)
{
    EXPECT_EQ(CWnd::FromHandle(nullptr), nullptr);
    HWND hwnd = velor::testing::CreateTestWindow(nullptr, nullptr, 0, 0, "plain");

    // A handle without a permanent object gets a temporary one. Later calls return the same
    // pointer until AfxDeleteTempMap runs.
    CWnd* temporary = CWnd::FromHandle(hwnd);
    ASSERT_NE(temporary, nullptr);
    EXPECT_EQ(temporary->m_hWnd, hwnd);
    EXPECT_EQ(CWnd::FromHandle(hwnd), temporary);
    EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), nullptr);
    CString text;
    temporary->GetWindowText(text);
    EXPECT_EQ(text, "plain");

    AfxDeleteTempMap();
    EXPECT_TRUE(IsWindow(hwnd));  // temporary objects never destroy their windows

    CWnd attached;
    ASSERT_TRUE(attached.Attach(hwnd));
    // Once attached, FromHandle returns the permanent object instead of making a temporary one.
    EXPECT_EQ(CWnd::FromHandle(hwnd), &attached);
    EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), &attached);
    EXPECT_EQ(attached.Detach(), hwnd);
    EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), nullptr);
    EXPECT_TRUE(IsWindow(hwnd));
    // Attaching a null handle fails.
    EXPECT_FALSE(attached.Attach(nullptr));
}

TEST_F(FrameworkTest, ThinWrappersReachTheirWindow)
{
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, "parent", WS_OVERLAPPED, 10, 20, 200, 100, nullptr,
                                nullptr));
    CWnd child;
    ASSERT_TRUE(child.Create(nullptr, "child", WS_VISIBLE, CRect(5, 6, 45, 26), &parent, 33));
    // GetDlgItem finds the child by its id 33 and returns its permanent object.
    EXPECT_EQ(parent.GetDlgItem(33), &child);
    EXPECT_EQ(child.GetDlgCtrlID(), 33);
    EXPECT_EQ(child.GetParent(), &parent);
    EXPECT_NE(child.GetStyle() & WS_CHILD, 0u);

    // The title includes bytes above 0x7F and a control byte, and they must come back unchanged.
    parent.SetWindowText("\xe1\xc7\x01\xff title");
    CString text;
    parent.GetWindowText(text);
    EXPECT_EQ(text, "\xe1\xc7\x01\xff title");

    parent.MoveWindow(1, 2, 300, 150);
    CRect rect;
    parent.GetWindowRect(rect);
    // MoveWindow takes a width and height, so right is 1 + 300 = 301 and bottom is 2 + 150 = 152.
    EXPECT_EQ(rect, CRect(1, 2, 301, 152));

    // The parent was created without WS_VISIBLE.
    EXPECT_FALSE(parent.IsWindowVisible());
    parent.ShowWindow(SW_SHOW);
    EXPECT_TRUE(parent.IsWindowVisible());
    parent.EnableWindow(FALSE);
    EXPECT_FALSE(parent.IsWindowEnabled());

    EXPECT_TRUE(parent.ModifyStyle(0, WS_CLIPCHILDREN));
    EXPECT_NE(parent.GetStyle() & WS_CLIPCHILDREN, 0u);
    // ModifyStyle returns FALSE when the style already had the bit.
    EXPECT_FALSE(parent.ModifyStyle(0, WS_CLIPCHILDREN));  // nothing changed
}

// Stands in for the drawing classes' CDC: the maps take the DC type from the handler.
struct FakeDC {
    HDC hdc;
    // Every call returns the same static object with hdc overwritten, so a returned pointer
    // reflects only the latest call.
    static FakeDC* FromHandle(HDC hdc)
    {
        static FakeDC dc;
        dc.hdc = hdc;
        return &dc;
    }
};

// Each handler logs its unpacked parameters in one fixed "name a b c" form, so each case compares
// a single string.
class CCracking : public CWnd {
public:
    Log log;

protected:
    afx_msg void OnLButtonDown(UINT flags, CPoint p) { Add("ldown", flags, p.x, p.y); }
    afx_msg void OnMouseMove(UINT flags, CPoint p) { Add("move", flags, p.x, p.y); }
    afx_msg void OnSize(UINT type, int cx, int cy) { Add("size", type, cx, cy); }
    afx_msg void OnKeyDown(UINT ch, UINT repeat, UINT flags) { Add("key", ch, repeat, flags); }
    afx_msg void OnChar(UINT ch, UINT repeat, UINT flags) { Add("char", ch, repeat, flags); }
    afx_msg void OnSysCommand(UINT id, LPARAM l) { Add("syscmd", id, static_cast<int>(l), 0); }
    afx_msg void OnShowWindow(BOOL show, UINT status) { Add("show", show, status, 0); }
    afx_msg void OnMouseLeave() { Add("leave", 0, 0, 0); }
    afx_msg void OnActivate(UINT state, CWnd* other, BOOL minimized)
    {
        Add("activate", state, other == nullptr ? 0 : 1, minimized);
    }
    afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hit, UINT message)
    {
        Add("cursor", wnd == this ? 1 : 0, hit, message);
        return TRUE;
    }
    afx_msg BOOL OnEraseBkgnd(FakeDC* dc)
    {
        Add("erase", static_cast<int>(reinterpret_cast<UINT_PTR>(dc->hdc)), 0, 0);
        return TRUE;
    }
    afx_msg HBRUSH OnCtlColor(FakeDC* dc, CWnd* wnd, UINT kind)
    {
        Add("ctlcolor", static_cast<int>(reinterpret_cast<UINT_PTR>(dc->hdc)),
            wnd == nullptr ? 0 : 1, kind);
        return reinterpret_cast<HBRUSH>(static_cast<UINT_PTR>(0x5151));
    }
    DECLARE_MESSAGE_MAP()

private:
    void Add(const char* what, long a, long b, long c)
    {
        log.push_back(std::string(what) + " " + std::to_string(a) + " " + std::to_string(b) +
                      " " + std::to_string(c));
    }
};

BEGIN_MESSAGE_MAP(CCracking, CWnd)
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEMOVE()
    ON_WM_SIZE()
    ON_WM_KEYDOWN()
    ON_WM_CHAR()
    ON_WM_SYSCOMMAND()
    ON_WM_SHOWWINDOW()
    ON_WM_MOUSELEAVE()
    ON_WM_ACTIVATE()
    ON_WM_SETCURSOR()
    ON_WM_ERASEBKGND()
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

TEST_F(FrameworkTest, StandardHandlersGetTheirParametersUnpacked)
{
    CCracking wnd;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, "w", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr));
    // The other window supplies a handle that is not wnd, for messages whose lParam names a
    // window.
    HWND other = velor::testing::CreateTestWindow(nullptr);
    const LPARAM otherL = reinterpret_cast<LPARAM>(other);
    const WPARAM selfW = reinterpret_cast<WPARAM>(wnd.m_hWnd);
    struct Case {
        UINT message;
        WPARAM w;
        LPARAM l;
        LRESULT result;
        std::string log;
    };
    // MAKELPARAM(-3, 40) stores a low word of 0xFFFD, which must be read as signed to give -3. The
    // key lParam gives repeat 1 and flags 0x0101 = 257. The cursor lParam gives hit 1 and message
    // 0x200 = 512. 0x1234 is 4660. The ctlcolor kinds 1, 6 and 4 are CTLCOLOR_EDIT,
    // CTLCOLOR_STATIC and CTLCOLOR_DLG. The returned brush becomes the result.
    const Case cases[] = {
        {WM_LBUTTONDOWN, 1, MAKELPARAM(-3, 40), 0, "ldown 1 -3 40"},  // signed coordinates
        {WM_MOUSEMOVE, 0, MAKELPARAM(7, -8), 0, "move 0 7 -8"},
        {WM_SIZE, 0, MAKELPARAM(640, 480), 0, "size 0 640 480"},
        {WM_KEYDOWN, 0x1B, MAKELPARAM(1, 0x0101), 0, "key 27 1 257"},
        {WM_CHAR, 'a', MAKELPARAM(2, 0), 0, "char 97 2 0"},
        {WM_SYSCOMMAND, 0xF020, 5, 0, "syscmd 61472 5 0"},
        {WM_SHOWWINDOW, TRUE, 3, 0, "show 1 3 0"},
        {WM_MOUSELEAVE, 0, 0, 0, "leave 0 0 0"},
        {WM_ACTIVATE, MAKEWPARAM(2, 1), otherL, 0, "activate 2 1 1"},
        {WM_SETCURSOR, selfW, MAKELPARAM(1, WM_MOUSEMOVE), TRUE, "cursor 1 1 512"},
        {WM_ERASEBKGND, 0x1234, 0, TRUE, "erase 4660 0 0"},
        {WM_CTLCOLOREDIT, 0x99, otherL, 0x5151, "ctlcolor 153 1 1"},
        {WM_CTLCOLORSTATIC, 0x99, otherL, 0x5151, "ctlcolor 153 1 6"},
        {WM_CTLCOLORDLG, 0x99, otherL, 0x5151, "ctlcolor 153 1 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        wnd.log.clear();
        EXPECT_EQ(wnd.SendMessage(c.message, c.w, c.l), c.result);
        EXPECT_EQ(wnd.log, Log{c.log});
    }
}

class CMainWnd : public CWnd {};

TEST_F(FrameworkTest, DestroyingTheMainWindowEndsTheApplicationLoop)
{
    CWinApp app;
    CMainWnd main;
    ASSERT_TRUE(main.CreateEx(0, nullptr, "main", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr));
    // The loop watches m_pMainWnd. Once this window is destroyed, Run ends.
    app.m_pMainWnd = &main;
    main.PostMessage(WM_CLOSE);  // DefWindowProc destroys the window
    // Run returns 0 after the main window is destroyed. m_pMainWnd and the window's m_hWnd are
    // both left null.
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    EXPECT_EQ(main.m_hWnd, nullptr);
}

}  // namespace
