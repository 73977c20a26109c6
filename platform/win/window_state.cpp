// Window state kept as plain data on the headless side: visibility, enabled state, focus,
// activation, foreground, capture, geometry and mouse tracking. A display backend follows the
// changes through platform/win/backend.h.
#include "platform/win/backend.h"
#include "platform/win/detail/core.h"
#include "platform/win/winbase.h"

#include <atomic>

using namespace velor::platform;
using namespace velor::platform::detail;

namespace {

// One input state for the process (headless: there is one user and one screen). Guarded by
// WinLock.
HWND g_focus = nullptr;
// g_active and g_foreground are always set together by SetActiveWindow, so they hold the same root
// handle unless ShowWindow or ForgetWindowState clears them; ForgetWindowState runs from Unlink so
// a destroyed handle never stays in any of these four.
HWND g_active = nullptr;
HWND g_foreground = nullptr;
// Set only by SetCapture and cleared by ReleaseCapture or ForgetWindowState; DestroyWindow
// releases it before destruction so the holder still gets WM_CAPTURECHANGED.
HWND g_capture = nullptr;

// Atomic rather than guarded by WinLock, so callers can fetch the backend after releasing the
// lock; null means every notification is skipped.
std::atomic<WindowBackend*> g_backend{nullptr};

// Called with WinLock released, after the style change it reports has been stored.
void NotifyShown(HWND hwnd, bool visible)
{
    if (WindowBackend* backend = GetWindowBackend())
        backend->WindowShown(hwnd, visible);
}

// The window's client origin in screen coordinates (holding WinLock).
POINT ScreenOrigin(const WindowPtr& w)
{
    // Starts from the window's rect, which is relative to its parent's client area, and adds each
    // ancestor's left/top: a child at (10,20) in a top-level window at (100,50) gives (110,70). A
    // missing parent record stops the walk early.
    POINT p{w->rect.left, w->rect.top};
    WindowPtr at = w;
    while (at->parent) {
        WindowPtr parent = LookupWindow(at->parent);
        if (!parent)
            break;
        p.x += parent->rect.left;
        p.y += parent->rect.top;
        at = parent;
    }
    return p;
}

}  // namespace

namespace velor::platform::detail {

// Clears the process-wide handles silently, with no WM_KILLFOCUS or WM_CAPTURECHANGED; the caller
// already holds WinLock.
void ForgetWindowState(HWND hwnd)
{
    if (g_focus == hwnd)
        g_focus = nullptr;
    if (g_active == hwnd)
        g_active = nullptr;
    if (g_foreground == hwnd)
        g_foreground = nullptr;
    if (g_capture == hwnd)
        g_capture = nullptr;
}

// Unlike GetWindowRect, this returns the stored rect unchanged, in parent-relative coordinates.
bool GetWindowRectRelative(HWND hwnd, RECT* out)
{
    WinGuard guard(WinLock());
    WindowPtr w = LookupWindow(hwnd);
    if (!w)
        return false;
    *out = w->rect;
    return true;
}

}  // namespace velor::platform::detail

void velor::platform::SetWindowBackend(WindowBackend* backend)
{
    // Takes effect for the next GetWindowBackend call; notifications already in flight keep the
    // backend they loaded.
    g_backend = backend;
}

WindowBackend* velor::platform::GetWindowBackend()
{
    return g_backend.load();
}

BOOL ShowWindow(HWND hwnd, int command)
{
    bool wasVisible;
    bool visible;
    bool topLevel;
    bool sizeStateChanged;
    {
        WinGuard guard(WinLock());
        WindowPtr w = LookupWindow(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        wasVisible = (w->style & WS_VISIBLE) != 0;
        // Minimised and maximised are exclusive: each case below clears both bits before setting
        // one.
        constexpr DWORD kSizeState = WS_MINIMIZE | WS_MAXIMIZE;
        const DWORD sizeStateBefore = w->style & kSizeState;
        // SW_HIDE, SW_SHOW and any other command leave the size state as it was.
        switch (command) {
        case SW_HIDE:
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
        case SW_SHOWMINNOACTIVE:
            w->style = (w->style & ~kSizeState) | WS_MINIMIZE;
            break;
        case SW_SHOWMAXIMIZED:
            w->style = (w->style & ~kSizeState) | WS_MAXIMIZE;
            break;
        case SW_SHOWNORMAL:
        case SW_RESTORE:
            w->style &= ~kSizeState;
            break;
        default:
            break;
        }
        // Every command but SW_HIDE shows the window, SW_MINIMIZE included.
        visible = command != SW_HIDE;
        topLevel = w->parent == nullptr;
        sizeStateChanged = (w->style & kSizeState) != sizeStateBefore;
    }
    // WM_SHOWWINDOW goes out before WS_VISIBLE changes, so its handler still sees the old
    // visibility; the window is looked up again because the handler may have destroyed it.
    if (visible != wasVisible) {
        SendMessageA(hwnd, WM_SHOWWINDOW, visible ? TRUE : FALSE, 0);
        {
            WinGuard guard(WinLock());
            if (WindowPtr w = LookupWindow(hwnd)) {
                if (visible)
                    w->style |= WS_VISIBLE;
                else
                    w->style &= ~static_cast<DWORD>(WS_VISIBLE);
            }
        }
        NotifyShown(hwnd, visible);
    }
    // Minimised or restored: a display shows the window so.
    if (sizeStateChanged)
        if (WindowBackend* backend = GetWindowBackend())
            backend->WindowMoved(hwnd);
    // The minimising commands and any command not listed here show the window without activating
    // it.
    bool activates = command == SW_SHOWNORMAL || command == SW_SHOW ||
                     command == SW_SHOWMAXIMIZED || command == SW_RESTORE;
    if (topLevel && visible && activates && IsWindow(hwnd))
        SetActiveWindow(hwnd);
    // Hiding the active top-level window must move activation away, else g_active would name a
    // hidden window.
    if (topLevel && !visible && GetActiveWindow() == hwnd) {
        // The owner, when there is one, takes the activation back.
        HWND owner = GetWindow(hwnd, GW_OWNER);
        if (owner && IsWindowVisible(owner)) {
            SetActiveWindow(owner);
        } else {
            {
                WinGuard guard(WinLock());
                // Cleared directly, so the hidden window gets WA_INACTIVE with no successor in
                // lParam.
                g_active = nullptr;
                g_foreground = nullptr;
            }
            SendMessageA(hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
        }
    }
    // Returns the previous visibility, not success.
    return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd)
{
    WinGuard guard(WinLock());
    WindowPtr w = LookupWindow(hwnd);
    if (!w)
        return FALSE;
    // Visible only if the window and every ancestor have WS_VISIBLE; a parent handle with no
    // record counts as hidden.
    for (;;) {
        if (!(w->style & WS_VISIBLE))
            return FALSE;
        if (!w->parent)
            return TRUE;
        w = LookupWindow(w->parent);
        if (!w)
            return FALSE;
    }
}

BOOL IsIconic(HWND hwnd)
{
    WinGuard guard(WinLock());
    WindowPtr w = LookupWindow(hwnd);
    return (w && (w->style & WS_MINIMIZE)) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    bool wasDisabled;
    {
        WinGuard guard(WinLock());
        WindowPtr w = LookupWindow(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // The return value reports this previous disabled state.
        wasDisabled = (w->style & WS_DISABLED) != 0;
        if (enable)
            w->style &= ~static_cast<DWORD>(WS_DISABLED);
        else
            w->style |= WS_DISABLED;
        // A disabled window cannot keep the focus; it is dropped without WM_KILLFOCUS.
        if (!enable && g_focus == hwnd)
            g_focus = nullptr;
    }
    // A window being disabled first gives up what its mouse began (a popup menu, the capture).
    if (!wasDisabled && !enable)
        SendMessageA(hwnd, WM_CANCELMODE, 0, 0);
    // True only when the state really changes: previously disabled and now enabled, or previously
    // enabled and now disabled.
    if (wasDisabled == (enable != FALSE))
        SendMessageA(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd)
{
    WinGuard guard(WinLock());
    WindowPtr w = LookupWindow(hwnd);
    return (w && !(w->style & WS_DISABLED)) ? TRUE : FALSE;
}

HWND GetLastActivePopup(HWND hwnd)
{
    WinGuard guard(WinLock());
    WindowPtr w = LookupWindow(hwnd);
    if (!w)
        return nullptr;
    // lastActivePopup is recorded on the root owner by SetActiveWindow; a gone, hidden or disabled
    // popup falls back to the window itself.
    WindowPtr popup = LookupWindow(w->lastActivePopup);
    if (!popup || !(popup->style & WS_VISIBLE) || (popup->style & WS_DISABLED))
        return hwnd;
    return popup->handle;
}

HWND SetActiveWindow(HWND hwnd)
{
    HWND old;
    HWND root = nullptr;
    {
        WinGuard guard(WinLock());
        // A null hwnd leaves root null, which clears the activation.
        if (hwnd != nullptr) {
            root = GetAncestor(hwnd, GA_ROOT);
            if (!root) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
        }
        // A disabled window with an enabled popup of its own hands the activation to that popup,
        // as a click on a blocked owner does: a modal box stays in front of the window it blocks.
        if (WindowPtr r = LookupWindow(root); r && (r->style & WS_DISABLED)) {
            // Example: activating a disabled main window whose modal dialog is visible and enabled
            // makes the dialog the active window instead.
            WindowPtr popup = LookupWindow(r->lastActivePopup);
            if (popup && popup->handle != root && (popup->style & WS_VISIBLE) && !(popup->style & WS_DISABLED))
                root = popup->handle;
        }
        old = g_active;
        // Reactivating the active window sends nothing and leaves the Z order alone.
        if (old == root)
            return old;
        g_active = root;
        g_foreground = root;
        if (root) {
            // The new root becomes the last active popup of its root owner, which
            // GetLastActivePopup and the redirect above read.
            HWND ownerRoot = GetAncestor(root, GA_ROOTOWNER);
            if (WindowPtr o = LookupWindow(ownerRoot))
                o->lastActivePopup = root;
        }
    }
    // The window that becomes active comes to the top of the Z order, as on the original system;
    // EnumWindows and FindWindow then meet it first.
    if (root)
        SetWindowPos(root, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // The old window hears WA_INACTIVE, naming the new one, before the new one hears WA_ACTIVE,
    // naming the old one.
    if (old && IsWindow(old))
        SendMessageA(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(root));
    if (root)
        SendMessageA(root, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
    // The backend is told only if the WM_ACTIVATE handlers left this window active.
    if (WindowBackend* backend = GetWindowBackend(); backend && GetActiveWindow() == root)
        backend->WindowActivated(root);
    return old;
}

HWND GetActiveWindow()
{
    WinGuard guard(WinLock());
    return g_active;
}

BOOL SetForegroundWindow(HWND hwnd)
{
    // Always activates; there is no foreground lock, so any valid window succeeds.
    if (!IsWindow(hwnd))
        return FALSE;
    SetActiveWindow(hwnd);
    return TRUE;
}

HWND GetForegroundWindow()
{
    WinGuard guard(WinLock());
    return g_foreground;
}

HWND SetFocus(HWND hwnd)
{
    HWND old;
    {
        WinGuard guard(WinLock());
        if (hwnd != nullptr) {
            WindowPtr w = LookupWindow(hwnd);
            if (!w) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            // A disabled target is refused without an error code, and the focus stays where it
            // was.
            if (w->style & WS_DISABLED)
                return nullptr;
        }
        old = g_focus;
        if (old == hwnd)
            return old;
    }
    // The root is activated first; DefWindowProc's WM_ACTIVATE may call SetFocus(root) itself, so
    // g_focus is read again below.
    if (hwnd) {
        HWND root = GetAncestor(hwnd, GA_ROOT);
        if (GetActiveWindow() != root)
            SetActiveWindow(root);
    }
    {
        WinGuard guard(WinLock());
        old = g_focus;
        g_focus = hwnd;
    }
    // WM_KILLFOCUS names the new focus and WM_SETFOCUS names the old one; either may be null.
    if (old && IsWindow(old))
        SendMessageA(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (hwnd && IsWindow(hwnd))
        SendMessageA(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND GetFocus()
{
    WinGuard guard(WinLock());
    return g_focus;
}

HWND SetCapture(HWND hwnd)
{
    HWND old;
    {
        WinGuard guard(WinLock());
        // An unknown handle changes nothing and returns null.
        if (!LookupWindow(hwnd))
            return nullptr;
        old = g_capture;
        g_capture = hwnd;
    }
    // Recapturing by the same window sends no WM_CAPTURECHANGED.
    if (old && old != hwnd && IsWindow(old))
        SendMessageA(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return old;
}

BOOL ReleaseCapture()
{
    HWND old;
    {
        WinGuard guard(WinLock());
        // Succeeds even when nothing held the capture.
        old = g_capture;
        g_capture = nullptr;
    }
    if (old && IsWindow(old))
        SendMessageA(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture()
{
    WinGuard guard(WinLock());
    return g_capture;
}

// The repaint flag is ignored: a headless window has nothing to repaint.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL)
{
    bool moved;
    bool sized;
    {
        WinGuard guard(WinLock());
        WindowPtr w = LookupWindow(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // Negative sizes clamp to zero: x=10, width=-5 gives left and right both 10.
        RECT r{x, y, x + (width > 0 ? width : 0), y + (height > 0 ? height : 0)};
        moved = r.left != w->rect.left || r.top != w->rect.top;
        sized = (r.right - r.left) != (w->rect.right - w->rect.left) ||
                (r.bottom - r.top) != (w->rect.bottom - w->rect.top);
        w->rect = r;
    }
    if (moved || sized) {
        if (WindowBackend* backend = GetWindowBackend())
            backend->WindowMoved(hwnd);
    }
    // WM_MOVE carries the coordinates as passed, relative to the parent for a child window.
    if (moved)
        SendMessageA(hwnd, WM_MOVE, 0, MAKELPARAM(x, y));
    // A minimised window reports SIZE_MINIMIZED, otherwise SIZE_RESTORED.
    if (sized)
        SendMessageA(hwnd, WM_SIZE, IsIconic(hwnd) ? SIZE_MINIMIZED : SIZE_RESTORED,
                     MAKELPARAM(width > 0 ? width : 0, height > 0 ? height : 0));
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect)
{
    WinGuard guard(WinLock());
    WindowPtr w = LookupWindow(hwnd);
    if (!w || rect == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Screen coordinates; the size is the stored rect's, since a headless window has no frame.
    POINT origin = ScreenOrigin(w);
    *rect = RECT{origin.x, origin.y, origin.x + (w->rect.right - w->rect.left),
                 origin.y + (w->rect.bottom - w->rect.top)};
    return TRUE;
}

// Headless windows have no frame: the client area is the whole window.
BOOL GetClientRect(HWND hwnd, LPRECT rect)
{
    WinGuard guard(WinLock());
    WindowPtr w = LookupWindow(hwnd);
    if (!w || rect == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point)
{
    WinGuard guard(WinLock());
    WindowPtr w = LookupWindow(hwnd);
    if (!w || point == nullptr)
        return FALSE;
    POINT origin = ScreenOrigin(w);
    // Adds the origin in place, so the point must hold client coordinates on entry.
    point->x += origin.x;
    point->y += origin.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point)
{
    WinGuard guard(WinLock());
    WindowPtr w = LookupWindow(hwnd);
    if (!w || point == nullptr)
        return FALSE;
    POINT origin = ScreenOrigin(w);
    // Exact inverse of ClientToScreen for the same window.
    point->x -= origin.x;
    point->y -= origin.y;
    return TRUE;
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* event)
{
    if (event == nullptr || event->cbSize != sizeof(TRACKMOUSEEVENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    WinGuard guard(WinLock());
    WindowPtr w = LookupWindow(event->hwndTrack);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Only the hover and leave bits are kept; with TME_CANCEL the bits named are removed and the
    // rest stay armed.
    DWORD kinds = event->dwFlags & (TME_HOVER | TME_LEAVE);
    if (event->dwFlags & TME_CANCEL)
        w->mouseTracking &= ~kinds;
    else
        w->mouseTracking |= kinds;
    return TRUE;
}

// Zero for an unknown handle, the same as for a window that tracks nothing.
DWORD velor::platform::MouseTrackingFlags(HWND hwnd)
{
    WinGuard guard(WinLock());
    WindowPtr w = LookupWindow(hwnd);
    return w ? w->mouseTracking : 0;
}

void velor::platform::ClearMouseTracking(HWND hwnd)
{
    WinGuard guard(WinLock());
    // An unknown handle is ignored without error.
    if (WindowPtr w = LookupWindow(hwnd))
        w->mouseTracking = 0;
}
