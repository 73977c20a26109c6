// A keyboard device's key messages (PostKeyboardMessage) and TranslateMessage, which turns a
// key down the loop took into WM_CHAR or WM_SYSCHAR.
#include "platform/input/keyboard.h"

#include "platform/input/keymap.h"

BOOL velor::input::PostKeyboardMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                       const KeyModifiers& modifiers)
{
    return velor::platform::QueueKeyboardInput(hwnd, message, wParam, lParam, modifiers);
}

BOOL TranslateMessage(const MSG* msg)
{
    if (msg == nullptr)
        return FALSE;
    const UINT m = msg->message;
    if (m != WM_KEYDOWN && m != WM_SYSKEYDOWN && m != WM_KEYUP && m != WM_SYSKEYUP)
        return FALSE;
    // Every key message translated keeps GetKeyState current, the ups too.
    velor::platform::KeyModifiers record;
    const bool recorded = velor::platform::TakenKeyboardRecord(*msg, &record);
    const int ch = velor::input::CharacterForKeyMessage(*msg, recorded ? &record : nullptr);
    if (m == WM_KEYUP || m == WM_SYSKEYUP || ch < 0)
        return TRUE;
    // As on the original system, where a posted message is taken before the keyboard's input,
    // the character goes behind what was posted so far but in front of the keyboard device's
    // messages still queued: the key's release (and the release of Ctrl around it) comes after
    // its character, so the window that reads the character still sees the key state of the
    // key down.
    velor::platform::QueueAheadOfKeyboardInput(msg->hwnd, m == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR,
                                               static_cast<WPARAM>(ch), msg->lParam);
    return TRUE;
}
