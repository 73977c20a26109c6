// Keys to window messages and characters. As on the original system, WM_CHAR is made in one
// place only: TranslateMessage (winuser.h), for a key down that the message loop took and
// chose to translate, so a key down that a PreTranslateMessage takes (a dialog's Enter or
// Escape) types nothing. The character is keymap.h's CharacterForKeyMessage of the key.
#pragma once

#include "platform/win/input_queue.h"
#include "platform/win/winuser.h"

namespace velor::input {

using velor::platform::KeyModifiers;

// Posts a key message (WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP) made by a keyboard
// device, such as the SDL2 backend, with the modifier state at the time of the key recorded
// beside it, out of the program's sight. When the loop translates that very message,
// TranslateMessage makes the character from the record, so the character is the one the
// device's state calls for even when the modifier keys' own messages went elsewhere or were
// taken on the way; key messages posted or sent by anyone else go by GetKeyState. Fails as
// PostMessage does.
BOOL PostKeyboardMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, const KeyModifiers& modifiers);

}  // namespace velor::input
