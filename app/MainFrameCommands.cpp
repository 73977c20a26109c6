// The main window's commands, menu bar, skin buttons and tray menu. For now the window has no
// menu bar, no skin buttons and no command of its own beyond sign-in and exit.
#include "app/MainFrame.h"

void CMainFrame::BuildMenuBar() {}

BOOL CMainFrame::OnMenuCommand(UINT)
{
    return FALSE;
}

void CMainFrame::LayoutSkin() {}

BOOL CMainFrame::IsCommandEnabled(UINT)
{
    return TRUE;
}

void CMainFrame::ShowTrayMenu() {}

void CMainFrame::ShowAboutBox() {}
