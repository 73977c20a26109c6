// The keyboard of the SDL2 backend as window messages: a pure function from one SDL key event
// (its key code and modifier state) to the messages the focused window gets, as the program
// expects them from a US English keyboard, the first installed layout:
//   - WM_KEYDOWN (WM_SYSKEYDOWN while Alt is held), then WM_CHAR for a key that types a
//     character, on the press; WM_KEYUP (WM_SYSKEYUP) on the release;
//   - the characters: letters and the punctuation keys with their shifted forms (Caps Lock
//     shifts letters only), Ctrl+letter as 1..26 (Ctrl+C 3, Ctrl+V 22, Ctrl+X 24, Ctrl+Z 26),
//     Enter 13, Ctrl+Enter 10, Backspace 8, Tab 9, Escape 27; Alt combinations type nothing;
//   - Alt+Shift (the second of the two pressed while the first is held) adds
//     WM_INPUTLANGCHANGEREQUEST with INPUTLANGCHANGE_FORWARD and the next installed layout.
// lParam carries a repeat count of 1, bit 29 while Alt is held, bit 30 for a repeated press or
// a release, bit 31 for a release.
//
// RegisterControlClasses installs this as the SDL2 backend's key translator
// (platform/display/paint.h): the backend posts the messages, in order, to the focused window
// (or the active window when none has the focus), marked so that TranslateMessage makes no
// second WM_CHAR. Key downs that do not come from the backend (a test posting WM_KEYDOWN) get
// their WM_CHAR from TranslateMessage, which asks CharacterForKey with the Shift and Ctrl state
// that GetKeyState reports.
#pragma once

#include "platform/win/winuser.h"

#include <cstdint>
#include <vector>

namespace velor::controls {

struct SdlKeyEvent {
    int32_t keycode = 0;   // SDL_Keycode
    uint16_t modifiers = 0;  // SDL_Keymod
    bool down = true;
    bool repeat = false;
};

struct KeyMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

std::vector<KeyMessage> KeyMessagesForSdlEvent(const SdlKeyEvent& event);

// The virtual key of an SDL key code (0 for a key the program has no use for).
WPARAM VirtualKeyForSdlKeycode(int32_t keycode);

// The character a virtual key types on the US layout, or -1 for none.
int CharacterForKey(WPARAM virtualKey, bool shift, bool ctrl, bool capsLock);

}  // namespace velor::controls
