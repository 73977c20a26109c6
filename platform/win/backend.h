// The point where a display backend attaches to the window core. The core keeps windows as plain
// state (geometry, visibility, text, focus); a backend that shows real windows or paints them
// learns of every change here and may answer the messages only it can make (WM_PAINT).
// With no backend attached (the default, and in tests) windows exist without a display.
#pragma once

#include "platform/win/winuser.h"

namespace velor::platform {

class WindowBackend {
public:
    virtual ~WindowBackend() = default;
    // Notifications, on the window's thread, after the core's state changed.
    virtual void WindowCreated(HWND) {}
    virtual void WindowDestroyed(HWND) {}
    virtual void WindowShown(HWND, bool /*visible*/) {}
    virtual void WindowMoved(HWND) {}
    virtual void WindowTextChanged(HWND) {}
    virtual void WindowZOrderChanged(HWND) {}
    // The active window changed (null: none of ours is active).
    virtual void WindowActivated(HWND) {}
    // Asked by the pump after the posted messages and before the timers, as WM_PAINT ranks.
    virtual bool TakePaintMessage(HWND /*filter*/, UINT /*min*/, UINT /*max*/, bool /*remove*/,
                                  MSG* /*out*/)
    {
        return false;
    }
    // Asked by DefWindowProc first; returning true answers the message with *result.
    virtual bool DefaultProc(HWND, UINT, WPARAM, LPARAM, LRESULT* /*result*/) { return false; }
};

// Attaches a backend (null detaches). The caller keeps it alive while attached.
void SetWindowBackend(WindowBackend* backend);
WindowBackend* GetWindowBackend();

// The keyboard's characters. As on the original system, WM_CHAR is made in one place only:
// TranslateMessage, for a key down that the message loop took and chose to translate. A key
// down that a PreTranslateMessage takes (a dialog's Enter or Escape) types nothing.
//
// The modifier keys' state as a keyboard device saw it when it made a key message.
struct KeyModifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool capsLock = false;  // toggled on
};
// Posts a key message (WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP) made by a keyboard
// device, such as the SDL2 backend, with the modifier state at the time of the key recorded
// beside it, out of the program's sight. When the loop translates that very message,
// TranslateMessage hands the record to the key character function, so the character is the
// one the device's state calls for even when the modifier keys' own messages went elsewhere
// or were taken on the way. Fails as PostMessage does.
BOOL PostKeyboardMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, const KeyModifiers& modifiers);
// Called by TranslateMessage, in order, for every key message (WM_KEYDOWN, WM_KEYUP,
// WM_SYSKEYDOWN, WM_SYSKEYUP) it is given, so that the owner of the keyboard state
// (platform/controls) sees every key that is translated; `recorded` is the device's modifier
// state for a message from PostKeyboardMessage, null for one posted or sent by anyone else.
// Answers the character a key down types, or -1. Without one, TranslateMessage types the
// unshifted letters, digits, Backspace, Tab, Enter, Escape and Space.
using KeyCharacterFunction = int (*)(const MSG& key, const KeyModifiers* recorded);
void SetKeyCharacterFunction(KeyCharacterFunction function);

// What the default window procedure does with WM_INPUTLANGCHANGEREQUEST: the owner of the
// keyboard layouts (platform/controls) makes the requested layout (lParam) the thread's active
// one, as the original default procedure does. A WH_GETMESSAGE hook that rewrites the request
// (the program keeps its Persian entry fields on one layout so) is therefore what decides.
// Without a handler the request changes nothing.
using InputLanguageRequestHandler = void (*)(LPARAM layout);
void SetInputLanguageRequestHandler(InputLanguageRequestHandler handler);
InputLanguageRequestHandler GetInputLanguageRequestHandler();

// TrackMouseEvent state: the TME_ flags a window asked for; the backend clears them when it
// posts WM_MOUSELEAVE.
DWORD MouseTrackingFlags(HWND hwnd);
void ClearMouseTracking(HWND hwnd);

}  // namespace velor::platform
