// The keyboard state that GetKeyState (winuser.h) reports: per thread, kept from the key
// messages that reach the controls (platform/controls) and that TranslateMessage translates,
// so that the framework and every program folder can ask it.
#pragma once

#include "platform/win/winuser.h"

namespace velor::input {

// Records a key message (WM_KEYDOWN, WM_KEYUP and the SYS forms) for GetKeyState; the controls
// do it for what reaches them.
void NoteKeyMessage(UINT message, WPARAM key);
// Forgets every pressed key of the calling thread.
void ResetKeyState();

}  // namespace velor::input
