/*
 * Drives CDialog on a headless display using a two-control template that is rebuilt before each
 * test. The tests open it modally or modelessly and check what the windows do. Modal runs are
 * steered by the static shown and idle handlers, which post messages or end the dialog from inside
 * the loop. TearDown resets those handlers so none leaks into the next test. TestDialog records
 * the WM_INITDIALOG and WM_DESTROY it sees, counts OnInitDialog calls and exchanges two members
 * with controls 100 and 101. Later tests cover validation, tab and Z order, key routing and where
 * a dialog without a position opens.
 */
#include "platform/framework/dialog.h"

#include "platform/display/paint.h"
#include "platform/win/msgbox.h"
#include "platform/win/testing.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using velor::platform::DialogItem;
using velor::platform::DialogTemplate;

namespace {

// Counts CB_ADDSTRING messages across all TestControl windows. SetUp zeroes it so each test sees
// only its own dialog's strings.
int g_addStrings = 0;

// A stand-in control: keeps its text (DefWindowProc) and counts combo strings.
LRESULT CALLBACK TestControlProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Returns the running count as the new string's index, so control 101's three init strings
    // leave the counter at 3.
    if (msg == CB_ADDSTRING)
        return g_addStrings++;
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Dialog whose public fields let the tests look inside. seen and inits record the setup and
// teardown path, and name and age are the data exchanged with controls 100 and 101.
class TestDialog : public CDialog {
public:
    // Only points at the template; the window is made later by DoModal or CreateIndirect, so the
    // template must outlive the window's creation.
    explicit TestDialog(const DialogTemplate* t) { m_lpDialogTemplate = t; }
    std::vector<UINT> seen;
    int inits = 0;
    CString name;
    int age = 0;
    // When set, DoDataExchange also caps name at five characters, so a longer name makes
    // UpdateData(TRUE) fail.
    bool validate = false;
    BOOL OnInitDialog() override
    {
        ++inits;
        return CDialog::OnInitDialog();
    }
    // Runs from UpdateData and, as the data test shows, from OnInitDialog to write the members
    // into the controls. Reading age fails on text that is no number, such as "3x", but accepts
    // surrounding spaces, as in " 31 ".
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Text(dx, 100, name);
        if (validate)
            DDV_MaxChars(dx, name, 5);
        DDX_Text(dx, 101, age);
    }
    // Records only the two messages that bracket the window's life. It ends the dialog itself on
    // command 77 and answers 0, so the base class never sees that command.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_DESTROY || message == WM_INITDIALOG)
            seen.push_back(message);
        if (message == WM_COMMAND && LOWORD(wParam) == 77) {
            EndDialog(77);
            return 0;
        }
        return CDialog::WindowProc(message, wParam, lParam);
    }
};

class DialogTest : public ::testing::Test {
protected:
    // Registers TestControl and builds a 200 by 100 visible popup template. Control 101 is copied
    // from control 100 and adds three init strings to put into it when it is created.
    void SetUp() override
    {
        velor::platform::UseHeadlessDisplay();
        WNDCLASSA wc{};
        wc.lpfnWndProc = TestControlProc;
        wc.lpszClassName = "TestControl";
        RegisterClassA(&wc);
        t_.cx = 200;
        t_.cy = 100;
        t_.style = WS_POPUP | WS_VISIBLE;
        DialogItem edit;
        edit.id = 100;
        edit.className = "TestControl";
        edit.text = "Sara";
        edit.style = WS_VISIBLE | WS_TABSTOP;
        edit.cx = 50;
        edit.cy = 20;
        // The copy shares class, style and size with control 100; only id, text and init differ.
        DialogItem number = edit;
        number.id = 101;
        number.text = "42";
        number.init = {"a", "b", "c"};
        t_.items = {edit, number};
        // Both the counter and the message box record are global, so they are reset here to keep
        // earlier tests from changing these counts.
        g_addStrings = 0;
        velor::platform::ClearMessageBoxes();
    }
    void TearDown() override
    {
        // The handlers are static and outlive each dialog. One left set would fire in the next
        // test's DoModal, holding references to a finished test's locals.
        CDialog::SetModalShownHandler(nullptr);
        CDialog::SetModalIdleHandler(nullptr);
        velor::platform::ResetCurrentThreadState();
    }
    DialogTemplate t_;
};

}  // namespace

// Each case posts its input from the shown handler, so DoModal's own loop handles it. The test
// expects DoModal's result, a window already destroyed when DoModal returns, and exactly one init
// and one destroy.
TEST_F(DialogTest, ModalAnswersByKeysCommandsAndCloseAndIsGoneBeforeReturning)
{
    struct Case {
        const char* what;
        UINT message;
        WPARAM wParam;
        INT_PTR expected;
    } cases[] = {
        {"Enter", WM_KEYDOWN, 0x0D, IDOK},
        {"Escape", WM_KEYDOWN, 0x1B, IDCANCEL},
        {"close", WM_CLOSE, 0, IDCANCEL},
        {"own command", WM_COMMAND, 77, 77},
    };
    for (const Case& c : cases) {
        TestDialog dlg(&t_);
        HWND seenWindow = nullptr;
        CDialog::SetModalShownHandler([&](CDialog& d) {
            seenWindow = d.m_hWnd;
            EXPECT_TRUE(IsWindowVisible(d.m_hWnd));
            // Posted rather than sent, so the modal loop reads the message after the shown handler
            // returns.
            PostMessageA(d.m_hWnd, c.message, c.wParam, 0);
        });
        EXPECT_EQ(dlg.DoModal(), c.expected) << c.what;
        EXPECT_FALSE(IsWindow(seenWindow)) << c.what;
        ASSERT_EQ(dlg.seen.size(), 2u) << c.what;
        EXPECT_EQ(dlg.seen[0], UINT(WM_INITDIALOG));
        EXPECT_EQ(dlg.seen[1], UINT(WM_DESTROY));
        EXPECT_EQ(dlg.inits, 1);
    }
}

TEST_F(DialogTest, ModalDisablesItsOwnerWhileItRuns)
{
    HWND owner = CreateWindowExA(0, "TestControl", "", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    CWnd ownerWnd;
    ownerWnd.Attach(owner);
    TestDialog dlg(&t_);
    dlg.m_pParentWnd = &ownerWnd;
    CDialog::SetModalShownHandler([&](CDialog& d) {
        // While the modal loop runs the owner must be disabled; once DoModal returns it must be
        // enabled again.
        EXPECT_FALSE(IsWindowEnabled(owner));
        d.EndDialog(5);
    });
    EXPECT_EQ(dlg.DoModal(), 5);
    EXPECT_TRUE(IsWindowEnabled(owner));
    ownerWnd.Detach();
}

// The idle handler runs each time the modal loop has nothing to do. Ending on the second call
// shows it is called more than once, and that EndDialog from inside it stops the loop with that
// code.
TEST_F(DialogTest, AnIdleModalLoopAsksItsHandler)
{
    TestDialog dlg(&t_);
    int idle = 0;
    CDialog::SetModalIdleHandler([&](CDialog& d) {
        if (++idle == 2)
            d.EndDialog(9);
    });
    EXPECT_EQ(dlg.DoModal(), 9);
    EXPECT_GE(idle, 2);
}

TEST_F(DialogTest, ModelessMakesItsControlsWithInitDataAndEndDialogHides)
{
    TestDialog dlg(&t_);
    // CreateIndirect makes a modeless dialog whose controls exist at once. Control 101 has
    // received its three init strings, and focus is on control 100.
    ASSERT_TRUE(dlg.CreateIndirect(&t_, nullptr));
    EXPECT_TRUE(IsWindowVisible(dlg.m_hWnd));
    EXPECT_EQ(dlg.inits, 1);
    HWND edit = GetDlgItem(dlg.m_hWnd, 100);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(GetFocus(), edit);  // OnInitDialog returned TRUE: the first tab stop
    EXPECT_EQ(g_addStrings, 3);
    // For a modeless dialog EndDialog only hides the window, so DestroyWindow is still needed to
    // free it.
    dlg.EndDialog(IDOK);
    EXPECT_TRUE(IsWindow(dlg.m_hWnd));
    EXPECT_FALSE(IsWindowVisible(dlg.m_hWnd));
    dlg.DestroyWindow();
}

TEST_F(DialogTest, UnknownControlClassFailsTheDialog)
{
    // With the second control's class unknown, the whole dialog fails: DoModal answers -1 and no
    // handle remains, even though control 100 could be made.
    t_.items[1].className = "NoSuchClass";
    TestDialog dlg(&t_);
    EXPECT_EQ(dlg.DoModal(), -1);
    EXPECT_EQ(dlg.m_hWnd, nullptr);
}

TEST_F(DialogTest, DataExchangeReadsWritesAndValidates)
{
    TestDialog dlg(&t_);
    ASSERT_TRUE(dlg.CreateIndirect(&t_, nullptr));
    // OnInitDialog wrote the members into the controls: empty name, age 0.
    char text[32];
    GetWindowTextA(GetDlgItem(dlg.m_hWnd, 100), text, sizeof text);
    EXPECT_STREQ(text, "");
    GetWindowTextA(GetDlgItem(dlg.m_hWnd, 101), text, sizeof text);
    EXPECT_STREQ(text, "0");
    // The name is six characters and the number is padded with spaces. UpdateData(TRUE) reads
    // both, trimming the spaces to give 31.
    SetWindowTextA(GetDlgItem(dlg.m_hWnd, 100), "Kamran");
    SetWindowTextA(GetDlgItem(dlg.m_hWnd, 101), " 31 ");
    ASSERT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_EQ(dlg.name, "Kamran");
    EXPECT_EQ(dlg.age, 31);

    dlg.validate = true;
    // The six-character name breaks the five-character cap. The scripted IDOK answers the message
    // box this shows, and focus goes back to the failing control 100.
    velor::platform::ScriptMessageBoxAnswer(IDOK);
    EXPECT_FALSE(dlg.UpdateData(TRUE));
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg.m_hWnd, 100));
    dlg.validate = false;
    // "3x" is no whole number, so reading age fails and shows a second message box, two in all.
    SetWindowTextA(GetDlgItem(dlg.m_hWnd, 101), "3x");
    velor::platform::ScriptMessageBoxAnswer(IDOK);
    EXPECT_FALSE(dlg.UpdateData(TRUE));
    EXPECT_EQ(velor::platform::ShownMessageBoxes().size(), 2u);
    dlg.DestroyWindow();
}

TEST_F(DialogTest, TabOrderIsTheControlsZOrderWhichStartsAsTheTemplateOrder)
{
    // Two more copies of control 100 are added: 102 without WS_TABSTOP and 103 with it. Children
    // come in template order, and the tab walk follows that order, skips 102 and wraps at both
    // ends.
    DialogItem plain = t_.items[0];
    plain.id = 102;
    plain.style = WS_VISIBLE;  // no tab stop
    DialogItem last = t_.items[0];
    last.id = 103;
    t_.items.push_back(plain);
    t_.items.push_back(last);
    TestDialog dlg(&t_);
    ASSERT_TRUE(dlg.CreateIndirect(&t_, nullptr));
    HWND d = dlg.m_hWnd;
    std::vector<int> ids;
    for (HWND c = GetWindow(d, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        ids.push_back(GetDlgCtrlID(c));
    EXPECT_EQ(ids, (std::vector<int>{100, 101, 102, 103}));

    auto next = [&](int from, BOOL previous) {
        // A from of 0 passes null, which asks for the first tab stop; previous TRUE walks
        // backwards.
        return GetDlgCtrlID(GetNextDlgTabItem(d, from ? GetDlgItem(d, from) : nullptr, previous));
    };
    EXPECT_EQ(next(0, FALSE), 100);
    EXPECT_EQ(next(100, FALSE), 101);
    EXPECT_EQ(next(101, FALSE), 103);  // 102 is no tab stop
    EXPECT_EQ(next(103, FALSE), 100);  // round again
    EXPECT_EQ(next(100, TRUE), 103);
    // WM_NEXTDLGCTL with wParam 0 moves focus forward. Focus starts on 100, the first tab stop, so
    // it lands on 101.
    SendMessageA(d, WM_NEXTDLGCTL, 0, 0);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), 101);

    // Moving a control in the Z order moves it in the tab order.
    SetWindowPos(GetDlgItem(d, 103), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // With 103 on top the child order is 103, 100, 101, 102. So 103 comes first, 100 follows it,
    // and from 101 the walk skips 102 and wraps to 103.
    EXPECT_EQ(next(0, FALSE), 103);
    EXPECT_EQ(next(103, FALSE), 100);
    EXPECT_EQ(next(101, FALSE), 103);
    dlg.DestroyWindow();
}

// Enter and Escape go to the dialog unless the focused control says it wants them.
TEST_F(DialogTest, ControlsThatWantAKeyGetItBeforeTheDialog)
{
    // Static so the captureless lambda below, which converts to a window procedure, can read it.
    static WPARAM wanted;
    WNDCLASSA wc{};
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_GETDLGCODE)
            return w == wanted ? DLGC_WANTMESSAGE : 0;
        return DefWindowProcA(h, m, w, l);
    };
    wc.lpszClassName = "WantsKeys";
    RegisterClassA(&wc);
    t_.items[0].className = "WantsKeys";
    for (WPARAM key : {WPARAM(0x0D), WPARAM(0x1B)}) {
        for (bool wants : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "key " << key << (wants ? " wanted" : " not wanted"));
            // Zero means no key is wanted, since 0 matches neither Enter nor Escape.
            wanted = wants ? key : 0;
            TestDialog dlg(&t_);
            ASSERT_TRUE(dlg.CreateIndirect(&t_, nullptr));
            HWND control = GetDlgItem(dlg.m_hWnd, 100);
            MSG m{control, WM_KEYDOWN, key, 1, 0, {}};
            // FALSE means the dialog left the key to the control; TRUE means the dialog took it
            // itself.
            EXPECT_EQ(IsDialogMessageA(dlg.m_hWnd, &m), wants ? FALSE : TRUE);
            dlg.DestroyWindow();
        }
    }
}

// A top-level dialog whose template gives no position opens centred on its owner, or on the
// screen; a template's own position is kept.
TEST_F(DialogTest, NoPositionMeansCentred)
{
    // The owner spans x 100 to 500 and y 50 to 350, so the 200 by 100 dialog centred on it sits at
    // (200, 150).
    HWND owner = CreateWindowExA(0, "TestControl", "", WS_POPUP | WS_VISIBLE, 100, 50, 400, 300, nullptr, nullptr,
                                 nullptr, nullptr);
    struct Case {
        int x, y;
        HWND owner;
        POINT expected;
    };
    // The screen size comes from the headless display, so the screen-centred case is computed
    // rather than fixed.
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    const Case cases[] = {
        {0, 0, owner, {100 + (400 - 200) / 2, 50 + (300 - 100) / 2}},
        {0, 0, nullptr, {(sw - 200) / 2, (sh - 100) / 2}},
        {30, 40, owner, {30, 40}},
    };
    for (const Case& c : cases) {
        t_.x = c.x;
        t_.y = c.y;
        TestDialog dlg(&t_);
        ASSERT_TRUE(dlg.CreateIndirect(&t_, c.owner ? CWnd::FromHandle(c.owner) : nullptr));
        RECT r;
        GetWindowRect(dlg.m_hWnd, &r);
        EXPECT_EQ(r.left, c.expected.x) << c.x << "," << c.y;
        EXPECT_EQ(r.top, c.expected.y) << c.x << "," << c.y;
        dlg.DestroyWindow();
    }
    DestroyWindow(owner);
}

// Shown dialogs without a position of their own open in a cascade: each a step down and right
// of the last, so none hides another; with the last closed, the next one still covers none of
// those open; a step off the screen starts again at its corner.
TEST_F(DialogTest, NewDialogsWithoutAPlaceCascade)
{
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    const POINT centre{(sw - 200) / 2, (sh - 100) / 2};
    constexpr int kStep = 26;
    // A position of 0,0 counts as none, as the centring test shows.
    t_.x = t_.y = 0;
    std::vector<std::unique_ptr<TestDialog>> open;
    auto openOne = [&] {
        open.push_back(std::make_unique<TestDialog>(&t_));
        EXPECT_TRUE(open.back()->CreateIndirect(&t_, nullptr));
        // Shown without activation; only shown dialogs take part in the cascade.
        open.back()->ShowWindow(SW_SHOWNOACTIVATE);
        RECT r;
        GetWindowRect(open.back()->m_hWnd, &r);
        return POINT{r.left, r.top};
    };
    const POINT first = openOne(), second = openOne(), third = openOne();
    EXPECT_EQ(first.x, centre.x);
    EXPECT_EQ(first.y, centre.y);
    EXPECT_EQ(second.x, centre.x + kStep);
    EXPECT_EQ(second.y, centre.y + kStep);
    EXPECT_EQ(third.x, centre.x + 2 * kStep);
    EXPECT_EQ(third.y, centre.y + 2 * kStep);

    // Closing the third leaves the first two open. The next dialog is expected one step past the
    // second, centre plus two steps, where it covers neither.
    open.back()->DestroyWindow();
    open.pop_back();
    const POINT afterClose = openOne();
    EXPECT_EQ(afterClose.x, centre.x + 2 * kStep) << "it would hide the second";
    EXPECT_EQ(afterClose.y, centre.y + 2 * kStep);

    // Walked down to the bottom of the screen: the next one starts at the corner again.
    const int steps = (sh - 100 - (centre.y + 2 * kStep)) / kStep + 1;
    // steps counts the openings that walk the next place past the bottom edge. On an 800-high
    // screen the centre is at y 350 and the third place at 402, giving (700 - 402) / 26 + 1 = 12.
    // The last of them restarts at (26, 26).
    POINT last = afterClose;
    for (int i = 0; i < steps; ++i)
        last = openOne();
    EXPECT_EQ(last.x, kStep);
    EXPECT_EQ(last.y, kStep);
    for (auto& d : open)
        d->DestroyWindow();
}
