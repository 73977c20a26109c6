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

// The keyboard's characters. WM_CHAR is made in one of two places, never both:
//   - a backend that reads a real keyboard (SDL2) knows each key's characters from the device's
//     own state and posts WM_CHAR right behind the key down; it marks its key messages with
//     kKeyCharactersPosted, a bit the real lParam layout leaves reserved;
//   - TranslateMessage makes WM_CHAR for the other key downs (posted by a test or by the
//     program) with the installed key character function.
constexpr LPARAM kKeyCharactersPosted = LPARAM(1) << 25;
// Called by TranslateMessage, in order, for every key message (WM_KEYDOWN, WM_KEYUP,
// WM_SYSKEYDOWN, WM_SYSKEYUP) it is given, marked ones too, so that the owner of the keyboard
// state (platform/controls) sees every key; answers the character a key down types, or -1.
// Without one, TranslateMessage types the unshifted letters, digits, Backspace, Tab, Enter,
// Escape and Space.
using KeyCharacterFunction = int (*)(const MSG& key);
void SetKeyCharacterFunction(KeyCharacterFunction function);

// TrackMouseEvent state: the TME_ flags a window asked for; the backend clears them when it
// posts WM_MOUSELEAVE.
DWORD MouseTrackingFlags(HWND hwnd);
void ClearMouseTracking(HWND hwnd);

}  // namespace velor::platform
