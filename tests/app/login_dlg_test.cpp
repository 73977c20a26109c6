// The login dialog through real input: typed fields, the server list by arrow keys, the
// remember toggle, OK, Cancel and the close box; and the login state it shares with the main
// window.
#include "app/LoginDlg.h"

#include "GUIClasses/MyAppMessages.h"
#include "GUIClasses/PersianText.h"
#include "network/ServerConnection.h"
#include "platform/controls/controls.h"
#include "platform/display/paint.h"
#include "platform/win/testing.h"
#include "tests/app/sign_in_test_support.h"
#include "tests/support/win_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

using namespace velor::platform;
using velor::test::Drain;
using velor::test::SourceDir;

namespace {

// Integer midpoint of a rectangle, truncated toward zero: for kOk {279, 151, 308, 178} it gives
// (293, 164).
POINT Centre(RECT r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// Rectangles of the dialog's buttons and toggle in its client coordinates, as InjectMouseAt takes
// them; clicks land on their centres.
const RECT kClose{290, 12, 306, 28};
const RECT kRemember{52, 157, 193, 172};
const RECT kCancel{248, 151, 276, 178};
const RECT kOk{279, 151, 308, 178};

void Click(CLoginDlg& dlg, RECT button)
{
    // The move comes before the press so the button has seen the pointer arrive, as it would under
    // a real mouse.
    InjectMouseAt(dlg.m_hWnd, WM_MOUSEMOVE, Centre(button));
    InjectMouseAt(dlg.m_hWnd, WM_LBUTTONDOWN, Centre(button), 1);
    InjectMouseAt(dlg.m_hWnd, WM_LBUTTONUP, Centre(button));
}

// A click on a control of the dialog, as a user gives it the keyboard; handled at once, so
// that the keys that follow go where the user clicked.
void ClickControl(CLoginDlg& dlg, int control)
{
    // GetWindowRect gives screen coordinates; after taking the centre, ScreenToClient turns it
    // into the dialog's client coordinates that InjectMouseAt expects, like the ones of the fixed
    // rectangles above.
    RECT r{};
    GetWindowRect(GetDlgItem(dlg.m_hWnd, control), &r);
    POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ScreenToClient(dlg.m_hWnd, &centre);
    InjectMouseAt(dlg.m_hWnd, WM_LBUTTONDOWN, centre, 1);
    InjectMouseAt(dlg.m_hWnd, WM_LBUTTONUP, centre);
    Drain();
}

// Clicks the control first so it has the keyboard, then sends one WM_CHAR per byte; the BYTE cast
// keeps a char above 127 from being sign-extended into a huge WPARAM.
void Type(CLoginDlg& dlg, int control, const std::string& text)
{
    ClickControl(dlg, control);
    for (char c : text)
        InjectKey(dlg.m_hWnd, WM_CHAR, WPARAM(BYTE(c)));
}

// Moves the server list's selection the way a user does: a click opens the list, a second
// closes it, and the arrow keys move the selection.
void ArrowDown(CLoginDlg& dlg, int times)
{
    // Two clicks leave the list closed but focused, so the arrow keys that follow move its
    // selection instead of landing elsewhere.
    ClickControl(dlg, IDC_LOGIN_SERVER_COMBO);
    ClickControl(dlg, IDC_LOGIN_SERVER_COMBO);
    for (int i = 0; i < times; ++i)
        InjectKey(dlg.m_hWnd, WM_KEYDOWN, VK_DOWN);
}

class LoginDlgTest : public velor::testing::WinThreadTest {
protected:
    // Prepares the headless display, the control classes, the resource folder, the character map
    // and the shared font the dialog draws with before any case runs.
    void SetUp() override
    {
        WinThreadTest::SetUp();
        UseHeadlessDisplay();
        velor::controls::RegisterControlClasses();
        SetResourceFolder(SourceDir() + "/resources");
        InstallIranSystemCharacterMap();
        // A negative height asks for a character height of 13 pixels, at weight 100; the handle is
        // deleted and cleared again in TearDown.
        g_hFirstSharedFont = CreateFontA(-13, 0, 0, 0, 100, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Iran System");
        // Runs when the modal loop goes idle with the dialog still open, meaning a case's input
        // did not end it: the failure is recorded and the dialog ended with -1 so the test does
        // not hang.
        CDialog::SetModalIdleHandler([](CDialog& d) {
            ADD_FAILURE() << "the login dialog was left open";
            d.EndDialog(-1);
        });
        // g_nServerIndex is global and the cases set it, so it is saved here and put back in
        // TearDown to keep them from leaking into other tests.
        savedServerIndex_ = g_nServerIndex;
    }
    void TearDown() override
    {
        g_nServerIndex = savedServerIndex_;
        CDialog::SetModalIdleHandler(nullptr);
        CDialog::SetModalShownHandler(nullptr);
        DeleteObject(g_hFirstSharedFont);
        g_hFirstSharedFont = nullptr;
        WinThreadTest::TearDown();
    }
    // Runs the dialog as the main window does; `act` gives the input once it is shown.
    INT_PTR Run(CLoginDlg& dlg, std::function<void(CLoginDlg&)> act)
    {
        // The shown handler hands `act` the dialog once it is on screen; the reference
        // dynamic_cast throws if any other kind of dialog is shown.
        CDialog::SetModalShownHandler([act](CDialog& d) { act(dynamic_cast<CLoginDlg&>(d)); });
        return dlg.DoModal();
    }

    int savedServerIndex_ = 0;
};

// Each row sets the stored server index and the remember flag, gives the input, then checks the
// result and what the caller reads back.
TEST_F(LoginDlgTest, AnswersOfTheDialog)
{
    const std::string longName(150, 'u');
    struct Case {
        const char* what;
        int storedServer;             // g_nServerIndex when the dialog opens
        int rememberBefore;
        std::function<void(CLoginDlg&)> act;
        INT_PTR result;
        std::string user;             // what the caller reads back
        std::string password;
        int rememberAfter;
        int serverNumber;             // ServerNumberAt(g_nServerSelIndex)
    } cases[] = {
        {"OK with the first server", 0, 0,
         [](CLoginDlg& d) { Type(d, 1008, "ali"); Type(d, 1009, "secret"); Click(d, kOk); },
         IDOK, "ali", "secret", 0, 0},
        {"Enter in the password field confirms", 0, 0,
         [](CLoginDlg& d) {
             // Enter is sent while the password field still has the keyboard from typing, and the
             // dialog ends with IDOK.
             Type(d, 1008, "ali");
             Type(d, 1009, "pw");
             InjectKey(d.m_hWnd, WM_KEYDOWN, VK_RETURN);
         },
         IDOK, "ali", "pw", 0, 0},
        {"second position is server 2", 0, 0, [](CLoginDlg& d) { ArrowDown(d, 1); Click(d, kOk); }, IDOK, "", "", 0, 2},
        {"third position is server 3", 0, 0, [](CLoginDlg& d) { ArrowDown(d, 2); Click(d, kOk); }, IDOK, "", "", 0, 3},
        {"fourth position is server 4", 0, 0, [](CLoginDlg& d) { ArrowDown(d, 3); Click(d, kOk); }, IDOK, "", "", 0, 4},
        {"fifth position is server 5", 0, 0, [](CLoginDlg& d) { ArrowDown(d, 4); Click(d, kOk); }, IDOK, "", "", 0, 5},
        {"last position is server 6", 0, 0, [](CLoginDlg& d) { ArrowDown(d, 5); Click(d, kOk); }, IDOK, "", "", 0, 6},
        {"past the end stays on server 6", 0, 0, [](CLoginDlg& d) { ArrowDown(d, 9); Click(d, kOk); }, IDOK, "", "", 0, 6},
        {"stored 1 preselects server 2", 1, 0, [](CLoginDlg& d) { Click(d, kOk); }, IDOK, "", "", 0, 2},
        {"stored 6 preselects the last position", 6, 0, [](CLoginDlg& d) { Click(d, kOk); }, IDOK, "", "", 0, 6},
        {"stored 3 then one down is server 4", 3, 0, [](CLoginDlg& d) { ArrowDown(d, 1); Click(d, kOk); }, IDOK, "", "", 0, 4},
        {"stored 7 counts as 0", 7, 0, [](CLoginDlg& d) { Click(d, kOk); }, IDOK, "", "", 0, 0},
        {"stored -3 counts as 0", -3, 0, [](CLoginDlg& d) { Click(d, kOk); }, IDOK, "", "", 0, 0},
        {"remember turned on", 0, 0, [](CLoginDlg& d) { Click(d, kRemember); Click(d, kOk); }, IDOK, "", "", 1, 0},
        {"remember turned off", 0, 1, [](CLoginDlg& d) { Click(d, kRemember); Click(d, kOk); }, IDOK, "", "", 0, 0},
        {"remember left on", 0, 1, [](CLoginDlg& d) { Click(d, kOk); }, IDOK, "", "", 1, 0},
        {"remember clicked twice", 0, 0,
         [](CLoginDlg& d) { Click(d, kRemember); Click(d, kRemember); Click(d, kOk); }, IDOK, "", "", 0, 0},
        {"long names are cut at 100", 0, 0,
         [&](CLoginDlg& d) { Type(d, 1008, longName); Type(d, 1009, longName); Click(d, kOk); },
         IDOK, std::string(100, 'u'), std::string(100, 'u'), 0, 0},
    };
    // SCOPED_TRACE labels every failure with the row's name, since all rows share one test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_nServerIndex = c.storedServer;
        CLoginDlg dlg;
        dlg.m_bRemember = c.rememberBefore;
        // An ASSERT here ends the whole test on a wrong result, so the read-back checks never run
        // against a dialog that did not confirm.
        ASSERT_EQ(Run(dlg, c.act), c.result);
        EXPECT_EQ(std::string(dlg.m_strUserName), c.user);
        EXPECT_EQ(std::string(dlg.m_strPassword), c.password);
        EXPECT_EQ(dlg.m_bRemember, c.rememberAfter);
        // The dialog leaves its chosen list position in g_nServerSelIndex; ServerNumberAt maps it
        // to a server number, e.g. position 1 gives 2.
        EXPECT_EQ(ServerNumberAt(g_nServerSelIndex), c.serverNumber);
    }
}

// Cancel, the close box and Escape each end with IDCANCEL and leave the caller's values untouched,
// even after the fields were typed into.
TEST_F(LoginDlgTest, CancelKeepsWhatTheCallerSet)
{
    struct Case {
        const char* what;
        std::function<void(CLoginDlg&)> act;
    } cases[] = {
        {"Cancel button", [](CLoginDlg& d) { Click(d, kCancel); }},
        {"close box", [](CLoginDlg& d) { Click(d, kClose); }},
        {"Escape", [](CLoginDlg& d) { InjectKey(d.m_hWnd, WM_KEYDOWN, VK_ESCAPE); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLoginDlg dlg;
        // Presets that would be replaced by "typed" if a cancelled dialog still copied the fields
        // back.
        dlg.m_strUserName = "kept";
        dlg.m_strPassword = "hidden";
        ASSERT_EQ(Run(dlg,
                      [&](CLoginDlg& d) {
                          Type(d, 1008, "typed");
                          Type(d, 1009, "typed");
                          c.act(d);
                      }),
                  IDCANCEL);
        EXPECT_EQ(std::string(dlg.m_strUserName), "kept");
        EXPECT_EQ(std::string(dlg.m_strPassword), "hidden");
    }
}

// The list holds six entries whose item data point at display names, in the order 0, 2, 3, 4, 5,
// 6, with server 1 absent; the second combo is hidden and both edit fields are limited to 100
// characters, the cut seen in the long-name case.
TEST_F(LoginDlgTest, TheListOffersEveryServerButEntryOne)
{
    g_nServerIndex = 0;
    CLoginDlg dlg;
    Run(dlg, [](CLoginDlg& d) {
        HWND combo = GetDlgItem(d.m_hWnd, IDC_LOGIN_SERVER_COMBO);
        ASSERT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 6);
        const int numbers[] = {0, 2, 3, 4, 5, 6};
        for (int k = 0; k < 6; ++k) {
            auto* name = reinterpret_cast<const CString*>(SendMessageA(combo, CB_GETITEMDATA, WPARAM(k), 0));
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(std::string(*name), std::string(ServerDisplayName(numbers[k]))) << k;
            EXPECT_NE(std::string(*name), std::string(ServerDisplayName(1))) << k;
        }
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(d.m_hWnd, IDC_LOGIN_SERVER_COMBO_NEW)));
        EXPECT_EQ(SendMessageA(GetDlgItem(d.m_hWnd, 1008), EM_GETLIMITTEXT, 0, 0), 100);
        EXPECT_EQ(SendMessageA(GetDlgItem(d.m_hWnd, 1009), EM_GETLIMITTEXT, 0, 0), 100);
        Click(d, kCancel);
    });
    // The dialog fills g_ServerNumbers with the same six numbers.
    EXPECT_EQ(g_ServerNumbers.GetSize(), 6);
}

TEST(LoginState, ServerIndexLookups)
{
    // Fills the table the lookups read with the dialog's list, without opening the dialog.
    g_ServerNumbers.RemoveAll();
    for (int n : {0, 2, 3, 4, 5, 6})
        g_ServerNumbers.Add(n);
    struct Case {
        int serverIndex, selection;
    } selections[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {6, 5}, {7, 0}, {-1, 0}, {1000, 0}};
    for (const Case& c : selections)
        EXPECT_EQ(ServerSelectionFor(c.serverIndex), c.selection) << c.serverIndex;
    struct Number {
        int selection, number;
    } numbers[] = {{-1, 0}, {0, 0}, {1, 2}, {5, 6}, {6, 0}, {99, 0}};
    for (const Number& c : numbers)
        EXPECT_EQ(ServerNumberAt(c.selection), c.number) << c.selection;
    for (int i : {-5, 7, 0x7FFFFFFF})
        EXPECT_EQ(ValidServerIndex(i), 0) << i;
}

// Saves a picture of the filled-in dialog to VELOR_SCREENSHOT_DIR when that is set and non-empty,
// otherwise to the test framework's temporary folder.
TEST_F(LoginDlgTest, Screenshot)
{
    const char* dir = std::getenv("VELOR_SCREENSHOT_DIR");
    const std::string folder = dir && *dir ? dir : ::testing::TempDir();
    g_nServerIndex = 3;
    CLoginDlg dlg;
    dlg.m_bRemember = 1;
    Run(dlg, [&](CLoginDlg& d) {
        Type(d, 1008, "sara");
        Type(d, 1009, "secret");
        // Hovering over OK, draining and forcing a paint make the capture show the button's hover
        // look and the typed fields.
        InjectMouseAt(d.m_hWnd, WM_MOUSEMOVE, Centre(kOk));
        Drain();
        UpdateWindow(d.m_hWnd);
        EXPECT_TRUE(SaveWindowPng(d.m_hWnd, folder + "/login_dialog.png"));
        Click(d, kCancel);
    });
}

}  // namespace
