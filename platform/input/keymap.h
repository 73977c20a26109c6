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
// Keys have two meanings. Where a key is (its SDL scan code, carried in bits 16-23 of the key
// messages' lParam) decides the virtual key when the desktop's layout puts no Latin character on
// it, and the character of a window that types by position: a window of the class named by
// SetPositionalKeyboard (the Persian edit) gets the character of the standard Persian keyboard
// (ISIRI 9147) at that place, whatever the desktop's layout, as the byte the program asked for.
// What the key code says (the desktop's layout) decides the character of every other window, so
// Latin typing follows the layout. A positional window that hands a character on to the edit's
// own handling (the Persian edit's Latin mode) gets the layout's character there instead
// (LayoutCharacterFor). Where the layout's character has no 8-bit form, the window can still ask
// for it (LayoutUnicodeFor): an edit offers it to its parent before typing the US key's
// character (EN_FOREIGNTEXT, controls.h).
//
// The SDL2 backend (platform/display) turns each key event into messages here and posts the key
// messages with the modifier state SDL reported for the key (ModifiersForSdlEvent,
// PostKeyboardMessage); TranslateMessage (keyboard.cpp) computes the character from that
// record; key downs posted by anyone else (a test posting WM_KEYDOWN) get theirs from the
// Shift and Ctrl state that GetKeyState reports.
#pragma once

#include "platform/input/keyboard.h"
#include "platform/win/winuser.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velor::input {

struct SdlKeyEvent {
    int32_t keycode = 0;   // SDL_Keycode
    uint16_t modifiers = 0;  // SDL_Keymod
    bool down = true;
    bool repeat = false;
    int32_t scancode = 0;  // SDL_Scancode (0: unknown; the key code's US key is assumed)
};

struct KeyMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

std::vector<KeyMessage> KeyMessagesForSdlEvent(const SdlKeyEvent& event);

// The virtual key of an SDL key code (0 for a key the program has no use for).
WPARAM VirtualKeyForSdlKeycode(int32_t keycode);
// The virtual key of the US layout at a scan code's place (0 for none).
WPARAM VirtualKeyForSdlScancode(int32_t scancode);
// The virtual key of a key: its key code's when that is one the program uses (a Latin layout's
// letter or symbol, as the system does), else the one at the key's place.
WPARAM VirtualKeyForSdlKey(int32_t keycode, int32_t scancode);

// The character of the standard Persian keyboard (ISIRI 9147) on the key that has the given
// virtual key on the US layout, plain or with Shift; 0 for none.
char16_t PersianKeyboardCharacter(WPARAM usVirtualKey, bool shift);

// The windows that type by position, and the byte their WM_CHAR carries for each character of
// the Persian keyboard that they can type. A character with no byte types an ASCII character as
// itself, unless a listed byte is that same character (the key would type something else). A
// shifted character that still has nothing types the key's unshifted one, and a key with nothing
// at all types the layout's character. An empty class name: no window types by position.
// Characters listed in `asThemselves` have no byte of the window's own; their WM_CHAR carries
// the character itself (its UTF-16 unit, above 0xFF), for the window to type as it can.
struct PositionalKeyboard {
    std::string windowClass;
    std::vector<std::pair<char16_t, char>> characters;
    std::vector<char16_t> asThemselves;
};
void SetPositionalKeyboard(PositionalKeyboard keyboard);

// For a WM_CHAR that a window of the positional class hands to the edit's own handling: the
// character the desktop's layout typed with that key (-1: none). Any other character, and any
// window that was not given that very character by position, keeps it.
int LayoutCharacterFor(HWND hwnd, WPARAM character);

// For a WM_CHAR a key just gave a window: the character the desktop's layout has on that key
// when it has no 8-bit Latin form (a Persian or Cyrillic layout's letter), else 0. SDL tells the
// unshifted character of a key only; with Shift, a key whose unshifted character is the standard
// Persian keyboard's gives that keyboard's shifted one, any other gives 0. Does not forget the
// key, as LayoutCharacterFor does.
char32_t LayoutUnicodeFor(HWND hwnd, WPARAM character);

// The modifier state an SDL key event reports, as the backend records it with the key.
KeyModifiers ModifiersForSdlEvent(const SdlKeyEvent& event);

// The character a virtual key types on the US layout, or -1 for none.
int CharacterForKey(WPARAM virtualKey, bool shift, bool ctrl, bool capsLock);

// What TranslateMessage types for a key message: the character  (-1 for none),
// from the device's recorded modifiers when there are some, else from GetKeyState (Caps Lock
// unknown). Every key message it sees keeps GetKeyState current, and a recorded state sets the
// Shift, Ctrl and Alt keys to what the device saw first.
int CharacterForKeyMessage(const MSG& key, const KeyModifiers* recorded);

}  // namespace velor::input
