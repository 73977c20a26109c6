// The keyboard state that GetKeyState (winuser.h) reports: per thread, kept from the key
// messages that reach the controls and that TranslateMessage's key character function sees
// (platform/controls), so that the framework and every program folder can ask it.
#pragma once

#include "platform/win/winuser.h"

namespace velor::platform {

// Records a key message (WM_KEYDOWN, WM_KEYUP and the SYS forms) for GetKeyState.
void NoteKeyState(UINT message, WPARAM key);
// Every key up again (tests).
void ResetKeyStates();

}  // namespace velor::platform
