// Where a new top-level window opens when the program gives it no place of its own (a dialog
// template at 0, 0): one step down and right of the last window placed so while that one is
// still on the screen, so that windows opened one after another never hide each other exactly;
// otherwise centred on its owner, or on the screen. A place where a visible top-level window
// already has its corner is passed over for the next step.
#pragma once

#include "platform/win/winuser.h"

namespace velor::platform {

// The place for a window of `size` owned by `owner` (may be null), kept on the screen.
POINT CascadePosition(HWND owner, SIZE size);
// The window now made at that place: the next one cascades from it.
void NoteCascadedWindow(HWND hwnd);

}  // namespace velor::platform
