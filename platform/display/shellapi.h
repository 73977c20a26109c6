// Notification-area (tray) icons: Shell_NotifyIcon add, modify and delete. A mouse action on an
// icon reaches its window as the icon's callback message, wParam the icon's id, lParam the mouse
// message (WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN, ...).
//
// On the SDL2 backend under X11 the icon is real, in the desktop's system tray (the freedesktop
// protocol); where no tray host runs (or SDL is not on X11) NIM_ADD fails and the program goes
// on without an icon. When a tray host starts later, every top-level window is posted the
// message registered as "TaskbarCreated" (RegisterWindowMessage), as the desktop does after
// its task bar starts, and adds its icon again; an icon whose host went away is gone (NIM_MODIFY
// fails) until then. Headless, every icon is kept as state that tests read and click.
#pragma once

#include "platform/win/winuser.h"

#include <string>
#include <vector>

#define NIM_ADD 0x00000000
#define NIM_MODIFY 0x00000001
#define NIM_DELETE 0x00000002

#define NIF_MESSAGE 0x00000001
#define NIF_ICON 0x00000002
#define NIF_TIP 0x00000004

struct NOTIFYICONDATAA {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    CHAR szTip[64];
};
typedef NOTIFYICONDATAA* PNOTIFYICONDATAA;

// NIM_ADD needs an icon (NIF_ICON) and fails for an id the window already shows; NIM_MODIFY
// changes what uFlags names; NIM_DELETE removes. FALSE for an icon that is not there, and for
// NIM_ADD where there is no tray.
BOOL Shell_NotifyIconA(DWORD message, PNOTIFYICONDATAA data);
#define Shell_NotifyIcon Shell_NotifyIconA
#define NOTIFYICONDATA NOTIFYICONDATAA

namespace velor::platform {

// The icons shown, in the order they were added.
struct TrayIconState {
    HWND hwnd = nullptr;
    UINT id = 0;
    UINT callbackMessage = 0;  // 0: no NIF_MESSAGE given
    HICON icon = nullptr;
    int iconResource = 0;  // the resource the icon came from (0: not from a resource)
    std::string tip;
    unsigned long x11Window = 0;  // the real icon's X window, 0 headless
};
std::vector<TrayIconState> TrayIcons();

// Headless: what a mouse action on the icon does (posts the callback message). The real tray
// does the same from the X server's button events; a second press of the left or right
// button within the double-click time becomes WM_LBUTTONDBLCLK / WM_RBUTTONDBLCLK.
bool ClickTrayIcon(HWND hwnd, UINT id, UINT mouseMessage);

}  // namespace velor::platform
