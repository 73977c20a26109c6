// Pictures of the proxy dialog, the about box and the add-friend box as a person sees them,
// headless, for docs/screenshots/ (scripts/screenshots-small-dialogs); and the about box's
// lines and close box.
#include "app/AboutDlg.h"
#include "app/AddFriendDlg.h"
#include "app/PrefrenceDlg.h"
#include "app/VelorApp.h"

#include "GUIClasses/MyAppMessages.h"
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

// An integer average of each side pair: RECT{272, 152, 301, 180} gives (286, 166).
POINT Centre(RECT r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

std::string Folder()
{
    const char* dir = std::getenv("VELOR_SCREENSHOT_DIR");
    // An unset or empty variable falls back to the test framework's temporary folder.
    return dir && *dir ? dir : ::testing::TempDir();
}

class SmallDialogsTest : public velor::testing::WinThreadTest {
protected:
    void SetUp() override
    {
        WinThreadTest::SetUp();
        velor::testing::InstallPlatformTestHooks();
        UseHeadlessDisplay();
        velor::controls::RegisterControlClasses();
        SetResourceFolder(SourceDir() + "/resources");
        LoadEmbeddedFont();
        CreateSharedFonts();
        // If a modal loop goes idle with its dialog still open, the test fails and the dialog is
        // ended with -1 instead of hanging.
        CDialog::SetModalIdleHandler([](CDialog& d) {
            ADD_FAILURE() << "a dialog was left open";
            d.EndDialog(-1);
        });
    }
    void TearDown() override
    {
        // Both handlers are cleared so later tests do not run this fixture's callbacks.
        CDialog::SetModalIdleHandler(nullptr);
        CDialog::SetModalShownHandler(nullptr);
        DeleteSharedFonts();
        RemoveEmbeddedFont();
        WinThreadTest::TearDown();
    }
    INT_PTR Run(CDialog& dlg, std::function<void(CDialog&)> act)
    {
        // act runs once the dialog is shown, inside DoModal; it must end the dialog, or the idle
        // handler fails the test.
        CDialog::SetModalShownHandler([act](CDialog& d) { act(d); });
        return dlg.DoModal();
    }
};

TEST_F(SmallDialogsTest, ProxyDialogPicture)
{
    CPrefrenceDlg dlg;
    dlg.m_nProxyType = 3;
    dlg.m_strHost = "proxy.example.org";
    dlg.m_nPort = 1080;
    dlg.m_strUser = "sara";
    dlg.m_strPassword = "secret";
    Run(dlg, [](CDialog& d) {
        // The dialog and then each child are painted so the picture has every control drawn.
        UpdateWindow(d.m_hWnd);
        for (HWND child = GetWindow(d.m_hWnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            UpdateWindow(child);
        EXPECT_TRUE(SaveWindowPng(d.m_hWnd, Folder() + "/proxy_preferences.png"));
        d.EndDialog(IDCANCEL);
    });
}

TEST_F(SmallDialogsTest, AddFriendPicture)
{
    CAddFriendDlg dlg;
    Run(dlg, [](CDialog& d) {
        SetWindowTextA(GetDlgItem(d.m_hWnd, IDC_ADD_FRIEND_NAME), "dave");
        // The pointer moves to (286, 166), and Drain handles the queued move so whatever it
        // changes is painted before the picture is saved.
        InjectMouseAt(d.m_hWnd, WM_MOUSEMOVE, Centre(RECT{272, 152, 301, 180}));
        Drain();
        UpdateWindow(d.m_hWnd);
        EXPECT_TRUE(SaveWindowPng(d.m_hWnd, Folder() + "/add_friend.png"));
        d.EndDialog(IDCANCEL);
    });
}

// The about box: three lines, the version in the font's Persian digits, and its close box ends
// it with Cancel (the WM_DESTROY it also posts finds no window and does nothing more).
TEST_F(SmallDialogsTest, AboutBox)
{
    const std::string version = CAboutDlg::VersionLine().str();
    EXPECT_EQ(version, "\x84.\x89\x88\x80\x81\x81\x86");
    CAboutDlg dlg;
    const INT_PTR result = Run(dlg, [](CDialog& d) {
        UpdateWindow(d.m_hWnd);
        EXPECT_TRUE(SaveWindowPng(d.m_hWnd, Folder() + "/about_box.png"));
        // The centre of the close box's area is (295, 19); a move, a press and a release there act
        // as one click.
        const POINT close = Centre(RECT{288, 12, 303, 27});
        InjectMouseAt(d.m_hWnd, WM_MOUSEMOVE, close);
        InjectMouseAt(d.m_hWnd, WM_LBUTTONDOWN, close, 1);
        InjectMouseAt(d.m_hWnd, WM_LBUTTONUP, close);
    });
    // The click ends DoModal with Cancel; Drain then handles what it posted, after which the
    // window handle is null.
    EXPECT_EQ(result, IDCANCEL);
    Drain();
    EXPECT_EQ(dlg.m_hWnd, nullptr);
}

}  // namespace
