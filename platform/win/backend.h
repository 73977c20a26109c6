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

// TrackMouseEvent state: the TME_ flags a window asked for; the backend clears them when it
// posts WM_MOUSELEAVE.
DWORD MouseTrackingFlags(HWND hwnd);
void ClearMouseTracking(HWND hwnd);

}  // namespace velor::platform
