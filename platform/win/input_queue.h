// The queue's side of the keyboard (platform/input builds the key path on it). A keyboard
// device's key messages wait in the queue like posted ones, but each keeps beside it, out of
// the program's sight, the modifier state the device saw at the key; the pump remembers that
// record for the message it took last, so that TranslateMessage can make the character the
// device's state calls for. The character it makes goes ahead of the device's messages still
// waiting, as a posted message goes ahead of input on the original system.
#pragma once

#include "platform/win/winuser.h"

namespace velor::platform {

// The modifier keys' state as a keyboard device saw it when it made a key message.
struct KeyModifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool capsLock = false;  // toggled on
};

// Queues a keyboard device's message for the window's thread, behind everything queued so far,
// with the modifier state recorded beside it. Fails as PostMessage does.
BOOL QueueKeyboardInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, const KeyModifiers& modifiers);

// The recorded modifier state of `msg`, when it is the keyboard device's message that the
// calling thread's loop took last; false for any other (posted or sent by anyone else, or
// taken before a nested loop ran). A pre-translation may have changed the key (wParam), not
// which message it is.
bool TakenKeyboardRecord(const MSG& msg, KeyModifiers* modifiers);

// Queues a message made from a key (its character) behind what was posted so far but in front
// of the keyboard device's messages still waiting, so the window that reads the character
// still sees the key state of the key down. Nothing happens for a window that is gone.
void QueueAheadOfKeyboardInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace velor::platform
