/*
 * Shows and runs the tray icon's popup menu. TrackTrayMenu makes a temporary invisible owner at
 * the pointer, loads the menu, marks its items owner-drawn with label indexes, and returns the
 * chosen command. RunTrayCommand then carries that command out on the main window.
 */
#include "app/TrayMenu.h"

#include "app/MainCommandState.h"
#include "app/MainMenuLabels.h"
#include "platform/controls/menu.h"
#include "platform/display/paint.h"

LRESULT CTrayDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The item measuring and drawing happen in the parent, which is the main window; the owner
    // itself paints nothing.
    if ((message == WM_MEASUREITEM || message == WM_DRAWITEM) && GetParent()) {
        ::SendMessageA(GetParent()->m_hWnd, message, wParam, lParam);
        return TRUE;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

namespace {

void BringForward(HWND wnd)
{
    ::SetActiveWindow(wnd);
    ::SetForegroundWindow(wnd);
}

}  // namespace

UINT TrackTrayMenu(HWND mainWnd, bool signedIn)
{
    POINT at{0, 0};
    GetCursorPos(&at);
    CTrayDialog owner;
    owner.Create(IDD_TRAY_DIALOG, CWnd::FromHandle(mainWnd));
    HWND ownerWnd = owner.m_hWnd;
    if (ownerWnd)
        ::SetWindowPos(ownerWnd, nullptr, at.x, at.y, 0, 0, SWP_NOZORDER | SWP_NOSIZE | SWP_NOACTIVATE);
    // If the main window is visible, or the owner could not be created, the main window owns the
    // menu instead.
    if (::IsWindowVisible(mainWnd) || !ownerWnd) {
        BringForward(mainWnd);
        ownerWnd = mainWnd;
    }

    UINT chosen = 0;
    if (HMENU bar = ::LoadMenuA(nullptr, MAKEINTRESOURCE(IDR_TRAY_MENU))) {
        HMENU menu = ::GetSubMenu(bar, 0);
        const UINT items[] = {ID_CMD_TRAY_SHOW, ID_CMD_TRAY_SIGN_IN, ID_CMD_TRAY_EXIT};
        for (const UINT id : items) {
            // The item data is a label index rather than a text pointer; the owner-draw code reads
            // it back.
            const int label = MenuLabelIndexOf(id, signedIn, false);
            ::ModifyMenuA(menu, id, MF_BYCOMMAND | MF_OWNERDRAW, id, reinterpret_cast<LPCSTR>(static_cast<INT_PTR>(label)));
        }
        ::SetMenuDefaultItem(menu, signedIn ? ID_CMD_TRAY_SHOW : ID_CMD_TRAY_SIGN_IN, FALSE);
        // TPM_RETURNCMD makes the call return the item id instead of posting WM_COMMAND, and 0
        // when the menu is dismissed.
        chosen = static_cast<UINT>(::TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, 0, ownerWnd, nullptr));
        ::DestroyMenu(bar);
    }
    // The temporary owner is destroyed once the menu has closed, whether or not it ended up owning
    // the menu.
    if (owner.m_hWnd)
        owner.DestroyWindow();
    return chosen;
}

void RunTrayCommand(HWND mainWnd, UINT command, bool signedIn)
{
    switch (command) {
    case ID_CMD_TRAY_SHOW:
        ::ShowWindow(mainWnd, SW_SHOW);
        BringForward(mainWnd);
        break;
    // The sign-in item toggles: when signed in it posts disconnect, otherwise relogin.
    case ID_CMD_TRAY_SIGN_IN:
        ::SetActiveWindow(mainWnd);
        ::ShowWindow(mainWnd, SW_SHOW);
        ::SetForegroundWindow(mainWnd);
        ::PostMessageA(mainWnd, WM_COMMAND, signedIn ? ID_CMD_DISCONNECT : ID_CMD_RELOGIN, 0);
        break;
    case ID_CMD_TRAY_EXIT:
        ::PostMessageA(mainWnd, WM_COMMAND, ID_CMD_EXIT, 0);
        break;
    default:
        break;
    }
}
