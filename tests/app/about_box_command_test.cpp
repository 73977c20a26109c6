// The about box comes from the main window's system menu (item 16) as from the About command.
#include "app/AboutDlg.h"
#include "tests/app/main_frame_fixture.h"

namespace velor::test {
namespace {

TEST_F(MainFrameTest, SystemMenuItemOpensTheAboutBox)
{
    CreateFrame();
    int aboutBoxes = 0;
    CDialog::SetModalShownHandler([&](CDialog& d) {
        if (!dynamic_cast<CAboutDlg*>(&d)) {
            OnModalShown(d);
            return;
        }
        ++aboutBoxes;
        EXPECT_TRUE(::IsWindowVisible(d.m_hWnd));
        d.EndDialog(IDCANCEL);
    });
    for (UINT command : {UINT(IDM_ABOUTBOX), UINT(ID_CMD_ABOUT)}) {
        SCOPED_TRACE(command);
        aboutBoxes = 0;
        frame_->PostMessage(command == IDM_ABOUTBOX ? WM_SYSCOMMAND : WM_COMMAND, command, 0);
        ASSERT_TRUE(PumpUntil([&] { return aboutBoxes == 1; }));
    }
    EXPECT_TRUE(::IsWindowVisible(frame_->m_hWnd));
}

}  // namespace
}  // namespace velor::test
