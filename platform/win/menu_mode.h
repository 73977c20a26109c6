// The thread's menu mode: the popup menu's modal loop (platform/controls) enters it for as long
// as a popup is open; EndMenu, and WM_CANCELMODE reaching the default procedure of the menu's
// owner, ask the loop to end. Kept here so that the window core can end a menu it knows nothing
// else about.
#pragma once

#include "platform/win/winuser.h"

namespace velor::platform {

struct MenuMode {
    bool active = false;
    HWND owner = nullptr;
    bool ended = false;
};

// Enters menu mode for a popup owned by `owner`; returns the mode it replaces (a popup opened
// from inside another's loop), which LeaveMenuMode puts back.
MenuMode EnterMenuMode(HWND owner);
void LeaveMenuMode(const MenuMode& previous);
// True once the running popup loop was asked to end.
bool MenuModeEnded();
// What WM_CANCELMODE does in the default procedure: ends the menu that `hwnd` owns.
void CancelMenuOf(HWND hwnd);

}  // namespace velor::platform
