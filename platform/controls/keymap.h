// The keyboard of the SDL2 backend as window messages: a pure function from one SDL key event
// (its key code and modifier state) to the messages the focused window gets, as the program
// expects them from a US English keyboard, the first installed layout:
//   - WM_KEYDOWN (WM_SYSKEYDOWN while Alt is held without Ctrl) on the press; WM_KEYUP
//     (WM_SYSKEYUP) on the release;
//   - Alt+Shift (the second of the two pressed while the first is held) adds
//     WM_INPUTLANGCHANGEREQUEST with INPUTLANGCHANGE_FORWARD and the next installed layout.
// lParam carries a repeat count of 1, bit 29 while Alt is held, bit 30 for a repeated press or
// a release, bit 31 for a release.
//
// No WM_CHAR comes from here. As on the original system, the character of a key is made by
// TranslateMessage when the message loop translates the key's WM_KEYDOWN, so a key that a
// pre-translation takes (a dialog's Enter or Escape) types nothing. CharacterForKeyMessage is
// TranslateMessage's side, and CharacterForKey is the one table of characters:
//   - letters and the punctuation keys with their shifted forms (Caps Lock shifts letters
//     only), Ctrl+letter as 1..26 (Ctrl+C 3, Ctrl+V 22, Ctrl+X 24, Ctrl+Z 26), Enter 13,
//     Ctrl+Enter 10, Backspace 8, Tab 9, Escape 27; Alt combinations type nothing.
//
// RegisterControlClasses installs these as the SDL2 backend's key translator
// (platform/display/paint.h) and as TranslateMessage's key character function
// (platform/win/backend.h). The backend posts the key messages with the modifier state SDL
// reported for the key (ModifiersForSdlEvent), and TranslateMessage computes the character
// from that record; key downs posted by anyone else (a test posting WM_KEYDOWN) get theirs
// from the Shift and Ctrl state that GetKeyState reports.
#pragma once

#include "platform/win/backend.h"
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

// The modifier state an SDL key event reports, as the backend records it with the key.
velor::platform::KeyModifiers ModifiersForSdlEvent(const SdlKeyEvent& event);

// The character a virtual key types on the US layout, or -1 for none.
int CharacterForKey(WPARAM virtualKey, bool shift, bool ctrl, bool capsLock);

// TranslateMessage's key character function: the character a key message types (-1 for none),
// from the device's recorded modifiers when there are some, else from GetKeyState (Caps Lock
// unknown). Every key message it sees keeps GetKeyState current, and a recorded state sets the
// Shift, Ctrl and Alt keys to what the device saw first.
int CharacterForKeyMessage(const MSG& key, const velor::platform::KeyModifiers* recorded);

}  // namespace velor::controls
