// The "Keyboard" window (template 357): the Persian keyboard layout, for users who type Persian
// without the letters printed on their keys. Made once per process and kept until its end.
#pragma once

#include "platform/framework/dialog.h"

#define IDD_KEYBOARD 357

// Shows the window, making it the first time with `parent` as its parent.
CDialog* ShowKeyboardWindow(CWnd* parent);
