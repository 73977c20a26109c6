// The tray icon's menu (menu 329): shown at the pointer, owned by the main window when it is
// visible and otherwise by an invisible window of its own (CTrayDialog), so that the menu opens
// and closes as a tray menu should even while the main window is hidden.
#pragma once

#include "platform/framework/dialog.h"

#define IDD_TRAY_DIALOG 100

// The invisible owner of the tray menu. Its owner-drawn items are measured and drawn by the
// main window, so it hands WM_MEASUREITEM and WM_DRAWITEM on to its parent.
class CTrayDialog : public CDialog {
public:
    CTrayDialog() = default;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

// Shows the tray menu at the pointer and runs its loop; returns the chosen command (0 for
// none). The default item is "Show messenger" when signed in and "Sign in" when signed out; the
// items are owner-drawn with their label indexes (the sign-in item's by the state) as data.
UINT TrackTrayMenu(HWND mainWnd, bool signedIn);

// What a tray command does: Show messenger shows the main window in front; Sign in shows it and
// posts sign-out (32773) when signed in or sign-in again (33028) when signed out; Exit posts the
// main window's Exit (57665).
void RunTrayCommand(HWND mainWnd, UINT command, bool signedIn);
