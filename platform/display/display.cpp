// The common backend: each window paints into a surface of its client size; invalid areas are
// kept per window and turned into WM_PAINT when the window's thread has nothing else to do.
#include "platform/display/display_internal.h"

#include "platform/win/backend.h"
#include "platform/win/winbase.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

using velor::platform::Surface;

namespace velor::display {

namespace {

// Per-window paint state. There is one surface the size of the client area and one update
// rectangle that grows as a bounding box. The erase flag stays set until BeginPaint or
// ValidateRect clears it. paints counts BeginPaint calls, moves counts SC_MOVE requests, and flash
// holds the last FlashWindowEx flags. All of it is read and written under Backend::mutex.
struct WinPaint {
    std::shared_ptr<Surface> surface;
    RECT update{0, 0, 0, 0};
    bool erase = false;
    int paints = 0;
    int moves = 0;
    DWORD flash = 0;
};

// A zero or negative width or height counts as empty, so {5,5,5,10} is empty.
bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Returns the bounding box, not an exact region, so {10,10,20,20} and {30,5,40,15} give
// {10,5,40,20}. An empty operand is skipped so the zeroed initial update area does not stretch the
// box to the origin.
RECT Union(const RECT& a, const RECT& b)
{
    if (Empty(a))
        return b;
    if (Empty(b))
        return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// Intersects with {0,0,w,h}. For example, {-5,10,50,60} with w=40 and h=30 gives {0,10,40,30},
// while {50,0,60,10} with w=40 ends up with right below left and becomes all zeros.
RECT Clamp(const RECT& r, int w, int h)
{
    RECT c{std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0), std::min<LONG>(r.right, w),
           std::min<LONG>(r.bottom, h)};
    return Empty(c) ? RECT{0, 0, 0, 0} : c;
}

// Negative extents become 0. If GetClientRect fails, r stays zeroed and the size is 0x0.
SIZE ClientSize(HWND hwnd)
{
    RECT r{0, 0, 0, 0};
    GetClientRect(hwnd, &r);
    return SIZE{std::max<LONG>(r.right, 0), std::max<LONG>(r.bottom, 0)};
}

// Hooks the window layer calls on window events, on paint retrieval and for default handling.
// mutex guards the windows map and the cursor and hover fields.
class Backend : public velor::platform::WindowBackend {
public:
    std::mutex mutex;
    std::map<HWND, WinPaint> windows;  // handles grow and are never reused: creation order
    Presenter* presenter = nullptr;
    // The window DeliverMouse last found under the pointer, kept so the previous one can get
    // WM_MOUSELEAVE when it changes.
    HWND lastHover = nullptr;
    POINT cursor{0, 0};

    WinPaint* Find(HWND hwnd)
    {
        auto it = windows.find(hwnd);
        return it == windows.end() ? nullptr : &it->second;
    }

    // A null rect marks the whole surface. Any other rect is clipped to the surface first, and one
    // that falls entirely outside is dropped without setting erase. Windows unknown to the map are
    // ignored.
    void Invalidate(HWND hwnd, const RECT* rect, bool erase)
    {
        std::lock_guard<std::mutex> lock(mutex);
        WinPaint* w = Find(hwnd);
        if (!w)
            return;
        RECT all{0, 0, w->surface->width, w->surface->height};
        RECT r = rect ? Clamp(*rect, w->surface->width, w->surface->height) : all;
        if (Empty(r))
            return;
        w->update = Union(w->update, r);
        w->erase = w->erase || erase;
    }

    // The client size is read before taking the lock. If the handle is already in the map, its
    // surface is replaced.
    void WindowCreated(HWND hwnd) override
    {
        SIZE s = ClientSize(hwnd);
        std::lock_guard<std::mutex> lock(mutex);
        WinPaint& w = windows[hwnd];
        w.surface = std::make_shared<Surface>(s.cx, s.cy, 0);
    }

    // The presenter pointer is copied under the lock but called after releasing it, so the
    // presenter can call back into functions that take the same non-recursive mutex.
    void WindowDestroyed(HWND hwnd) override
    {
        Presenter* p;
        {
            std::lock_guard<std::mutex> lock(mutex);
            windows.erase(hwnd);
            if (lastHover == hwnd)
                lastHover = nullptr;
            p = presenter;
        }
        if (p)
            p->Destroyed(hwnd);
    }

    // A window that becomes visible gets its whole area invalidated with erase, so its first
    // WM_PAINT covers everything.
    void WindowShown(HWND hwnd, bool visible) override
    {
        if (visible)
            Invalidate(hwnd, nullptr, true);
        if (Presenter* p = presenter)
            p->Shown(hwnd, visible);
    }

    // The surface is replaced only on a size change, so a pure move keeps its pixels. Invalidate
    // is called after the block because it takes the mutex itself.
    void WindowMoved(HWND hwnd) override
    {
        SIZE s = ClientSize(hwnd);
        bool resized = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (WinPaint* w = Find(hwnd); w && (w->surface->width != s.cx || w->surface->height != s.cy)) {
                // A new surface: a DC still open on the old one keeps drawing there harmlessly.
                w->surface = std::make_shared<Surface>(s.cx, s.cy, 0);
                resized = true;
            }
        }
        if (resized)
            Invalidate(hwnd, nullptr, true);
        if (Presenter* p = presenter)
            p->Moved(hwnd);
    }

    void WindowTextChanged(HWND hwnd) override
    {
        if (Presenter* p = presenter)
            p->TextChanged(hwnd);
    }

    // Reports only when the window is now the topmost top-level window.
    void WindowZOrderChanged(HWND hwnd) override
    {
        if (GetTopWindow(nullptr) == hwnd)
            if (Presenter* p = presenter)
                p->Raised(hwnd);
    }

    void WindowActivated(HWND hwnd) override
    {
        if (Presenter* p = presenter)
            p->Activated(hwnd);
    }

    // A 0,0 range accepts any message; otherwise WM_PAINT must lie within it. Candidates are
    // gathered under the lock and checked after it. They are taken in map order, so the
    // earliest-created window that is visible, belongs to this thread and matches the filter
    // (itself or a descendant) wins. The update area is not cleared here: BeginPaint does that, so
    // the message keeps coming until the window paints.
    bool TakePaintMessage(HWND filter, UINT min, UINT max, bool, MSG* out) override
    {
        if ((min != 0 || max != 0) && (WM_PAINT < min || WM_PAINT > max))
            return false;
        std::vector<HWND> candidates;
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (auto& [hwnd, w] : windows)
                if (!Empty(w.update))
                    candidates.push_back(hwnd);
        }
        DWORD me = GetCurrentThreadId();
        for (HWND hwnd : candidates) {
            if (!IsWindow(hwnd) || GetWindowThreadProcessId(hwnd, nullptr) != me || !IsWindowVisible(hwnd))
                continue;
            if (filter && filter != hwnd && !IsChild(filter, hwnd))
                continue;
            *out = MSG{hwnd, WM_PAINT, 0, 0, GetTickCount(), cursor};
            return true;
        }
        return false;
    }

    bool DefaultProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM, LRESULT* result) override
    {
        switch (msg) {
        // Begin and end with no drawing clears the update area and presents the window. Without
        // that step the window would be offered WM_PAINT again and again.
        case WM_PAINT: {
            PAINTSTRUCT ps;
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
            *result = 0;
            return true;
        }
        case WM_ERASEBKGND: {
            // The class brush, as the default procedure erases.
            char name[256] = {0};
            WNDCLASSA wc{};
            HBRUSH brush = nullptr;
            // The class is looked up under the window's instance first, then under a null
            // instance.
            if (GetClassNameA(hwnd, name, sizeof name) > 0 &&
                (GetClassInfoA(reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(hwnd, GWLP_HINSTANCE)), name, &wc) ||
                 GetClassInfoA(nullptr, name, &wc)))
                brush = wc.hbrBackground;
            // Without a brush the result 0 reports that nothing was erased, so BeginPaint sets
            // fErase.
            if (!brush) {
                *result = 0;
                return true;
            }
            RECT r;
            GetClientRect(hwnd, &r);
            FillRect(reinterpret_cast<HDC>(wParam), &r, brush);
            *result = 1;
            return true;
        }
        case WM_SYSCOMMAND:
            // The low four bits of a WM_SYSCOMMAND value are masked off before comparing. The move
            // is counted and then handed to the presenter to carry out.
            if ((wParam & 0xFFF0) == SC_MOVE) {
                Presenter* p;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (WinPaint* w = Find(hwnd))
                        ++w->moves;
                    p = presenter;
                }
                if (p)
                    p->StartMove(hwnd);
                *result = 0;
                return true;
            }
            return false;
        default:
            return false;
        }
    }
};

Backend& B()
{
    static Backend* backend = new Backend;  // windows may outlive any static order
    return *backend;
}

// Installs this backend unless it already is the active one. Entry points call it so first use
// needs no setup.
void Attach()
{
    if (velor::platform::GetWindowBackend() != &B())
        velor::platform::SetWindowBackend(&B());
}

// Non-null exactly while the SDL display is in use; UsingSdlDisplay reads it.
std::unique_ptr<Presenter>& OwnedPresenter()
{
    static std::unique_ptr<Presenter> p;
    return p;
}

// A window that lets the mouse through to what lies beneath it (a group box over the controls
// it frames). Only a window of the calling thread is asked: asking another thread would wait
// for it.
bool HitTransparent(HWND hwnd, POINT screen)
{
    if (GetWindowThreadProcessId(hwnd, nullptr) != GetCurrentThreadId())
        return false;
    return SendMessageA(hwnd, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y)) == HTTRANSPARENT;
}

// The topmost visible child under the point, searched first to last (GW_CHILD is on top).
HWND ChildAt(HWND parent, POINT screen)
{
    // Recurses to the deepest visible child containing the point, treating right and bottom edges
    // as outside. A child answering HTTRANSPARENT is skipped so a later sibling beneath it can
    // take the point.
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        RECT r;
        if (IsWindowVisible(c) && GetWindowRect(c, &r) && screen.x >= r.left && screen.x < r.right &&
            screen.y >= r.top && screen.y < r.bottom && !HitTransparent(c, screen))
            return ChildAt(c, screen);
    }
    return parent;
}

struct Finder {
    POINT pt;
    HWND found = nullptr;
};

// EnumWindows callback: returning FALSE stops at the first visible, non-transparent top-level
// window that contains the point.
BOOL CALLBACK FindTop(HWND hwnd, LPARAM lParam)
{
    auto* f = reinterpret_cast<Finder*>(lParam);
    RECT r;
    if (IsWindowVisible(hwnd) && GetWindowRect(hwnd, &r) && f->pt.x >= r.left && f->pt.x < r.right &&
        f->pt.y >= r.top && f->pt.y < r.bottom && !HitTransparent(hwnd, f->pt)) {
        f->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// An atomic, so it can be set and read without the mutex.
std::atomic<velor::platform::DisplayChangedHook> g_displayChanged{nullptr};

void DisplayChanged()
{
    // The hook is told whether the SDL display is now the one in use.
    if (velor::platform::DisplayChangedHook hook = g_displayChanged.load())
        hook(velor::platform::UsingSdlDisplay());
}

}  // namespace

void SetPresenter(Presenter* presenter)
{
    std::lock_guard<std::mutex> lock(B().mutex);
    B().presenter = presenter;
}

HWND TopLevelOf(HWND hwnd)
{
    // Falls back to the handle itself when GetAncestor yields null.
    HWND root = GetAncestor(hwnd, GA_ROOT);
    return root ? root : hwnd;
}

// Records the position that GetCursorPos returns and that WM_PAINT messages carry, without
// delivering any message.
void NotePointerAt(POINT screen)
{
    std::lock_guard<std::mutex> lock(B().mutex);
    B().cursor = screen;
}

namespace {

bool WantsDoubleClicks(HWND hwnd)
{
    char name[256] = {};
    WNDCLASSA wc{};
    // Only a class found under a null instance with CS_DBLCLKS turns a second click into a double
    // click.
    return GetClassNameA(hwnd, name, sizeof name) > 0 && GetClassInfoA(nullptr, name, &wc) &&
           (wc.style & CS_DBLCLKS) != 0;
}

}  // namespace

// The cursor and hover window are updated together under the lock. The previous hover window gets
// WM_MOUSELEAVE only if it asked for TME_LEAVE, and that tracking is cleared so the leave is sent
// once. Mouse capture takes precedence over the window under the pointer. Coordinates are made
// client-relative to the target, so they can be negative for a capturing window. The message is
// posted, so it is handled in the target's own pump.
void DeliverMouse(UINT message, POINT screen, WPARAM keys, bool secondClick)
{
    Attach();
    HWND under = WindowFromPoint(screen);
    HWND left = nullptr;
    {
        std::lock_guard<std::mutex> lock(B().mutex);
        B().cursor = screen;
        if (B().lastHover != under) {
            left = B().lastHover;
            B().lastHover = under;
        }
    }
    if (left && IsWindow(left) && (velor::platform::MouseTrackingFlags(left) & TME_LEAVE)) {
        velor::platform::ClearMouseTracking(left);
        PostMessageA(left, WM_MOUSELEAVE, 0, 0);
    }
    HWND target = GetCapture();
    if (!target)
        target = under;
    if (!target)
        return;
    POINT client = screen;
    ScreenToClient(target, &client);
    // A second down click becomes WM_LBUTTONDBLCLK or WM_RBUTTONDBLCLK only when the target's
    // class asks for double clicks.
    if (secondClick && (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN) && WantsDoubleClicks(target))
        message = message == WM_LBUTTONDOWN ? WM_LBUTTONDBLCLK : WM_RBUTTONDBLCLK;
    PostMessageA(target, message, keys, MAKELPARAM(client.x, client.y));
}

}  // namespace velor::display

using namespace velor::display;

namespace velor::platform {

void SetDisplayChangedHook(DisplayChangedHook hook) { g_displayChanged.store(hook); }

// The presenter pointer is cleared before the presenter is destroyed. The hook fires only when the
// display actually changed away from SDL.
void UseHeadlessDisplay()
{
    const bool wasSdl = OwnedPresenter() != nullptr;
    SetPresenter(nullptr);
    OwnedPresenter().reset();
    Attach();
    if (wasSdl)
        DisplayChanged();
}

// Calling it again while SDL is active does nothing. If MakeSdlPresenter fails, the display stays
// as it was and false is returned.
bool UseSdlDisplay()
{
    Attach();
    if (OwnedPresenter())
        return true;
    auto p = MakeSdlPresenter();
    if (!p)
        return false;
    OwnedPresenter() = std::move(p);
    SetPresenter(OwnedPresenter().get());
    // Windows that exist already appear now.
    std::vector<HWND> shown;
    {
        std::lock_guard<std::mutex> lock(B().mutex);
        for (auto& [hwnd, w] : B().windows)
            shown.push_back(hwnd);
    }
    // Each visible window is shown and fully invalidated, so its next paint reaches the new
    // presenter.
    for (HWND h : shown)
        if (IsWindowVisible(h)) {
            OwnedPresenter()->Shown(h, true);
            B().Invalidate(h, nullptr, true);
        }
    DisplayChanged();
    return true;
}

void DetachDisplay()
{
    const bool wasSdl = OwnedPresenter() != nullptr;
    SetPresenter(nullptr);
    OwnedPresenter().reset();
    // The backend is removed only if it is this one.
    if (GetWindowBackend() == &B())
        SetWindowBackend(nullptr);
    if (wasSdl)
        DisplayChanged();
}

bool UsingSdlDisplay() { return OwnedPresenter() != nullptr; }

// The window's own surface is copied under the lock, then its children are drawn into the copy
// recursively. Windows not in the map, including invisible children that were never created here,
// yield null.
std::shared_ptr<Surface> CaptureWindow(HWND hwnd)
{
    std::shared_ptr<Surface> own;
    {
        std::lock_guard<std::mutex> lock(B().mutex);
        WinPaint* w = B().Find(hwnd);
        if (!w)
            return nullptr;
        own = std::make_shared<Surface>(*w->surface);
    }
    RECT parentRect;
    GetWindowRect(hwnd, &parentRect);
    // The first child is on top: draw from the bottom up. A window the mouse goes through (a
    // group box) frames the controls beneath it rather than covering them, so it is drawn
    // under all its siblings.
    std::vector<HWND> children, transparent;
    for (HWND c = GetWindow(hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        (HitTransparent(c, POINT{0, 0}) ? transparent : children).push_back(c);
    children.insert(children.end(), transparent.begin(), transparent.end());
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (!IsWindowVisible(*it))
            continue;
        auto child = CaptureWindow(*it);
        RECT r;
        if (!child || !GetWindowRect(*it, &r))
            continue;
        // The offset comes from screen rectangles. A child at (110,220) inside a parent at
        // (100,200) lands at (10,20), and pixels falling outside the parent are clipped.
        int ox = r.left - parentRect.left, oy = r.top - parentRect.top;
        for (int y = 0; y < child->height; ++y) {
            int ty = y + oy;
            if (ty < 0 || ty >= own->height)
                continue;
            for (int x = 0; x < child->width; ++x) {
                int tx = x + ox;
                if (tx >= 0 && tx < own->width)
                    own->Row(ty)[tx] = child->At(x, y);
            }
        }
    }
    return own;
}

bool SaveWindowPng(HWND hwnd, const std::string& path)
{
    auto s = CaptureWindow(hwnd);
    // False when the window is unknown or the PNG write fails.
    return s && WritePng(*s, path);
}

void InjectMouse(UINT message, POINT screenPoint, WPARAM keys) { DeliverMouse(message, screenPoint, keys); }

// The point is made relative to hwnd, but delivery goes to whatever window is under it or holds
// the capture.
void InjectMouseAt(HWND hwnd, UINT message, POINT clientPoint, WPARAM keys)
{
    POINT screen = clientPoint;
    ClientToScreen(hwnd, &screen);
    DeliverMouse(message, screen, keys);
}

void InjectKey(HWND hwnd, UINT message, WPARAM key)
{
    HWND target = GetFocus();
    if (!target)
        target = hwnd;
    // The focused window takes precedence over hwnd. lParam 1 is a repeat count of one.
    PostMessageA(target, message, key, 1);
}

// Counters for inspecting a window: each is 0 for a window not in the map.
int MoveRequests(HWND hwnd)
{
    std::lock_guard<std::mutex> lock(B().mutex);
    WinPaint* w = B().Find(hwnd);
    return w ? w->moves : 0;
}

DWORD FlashFlags(HWND hwnd)
{
    std::lock_guard<std::mutex> lock(B().mutex);
    WinPaint* w = B().Find(hwnd);
    return w ? w->flash : 0;
}

int PaintCount(HWND hwnd)
{
    std::lock_guard<std::mutex> lock(B().mutex);
    WinPaint* w = B().Find(hwnd);
    return w ? w->paints : 0;
}

}  // namespace velor::platform

// ---- The Win32-like calls ----

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint)
{
    Attach();
    if (!paint)
        return nullptr;
    *paint = PAINTSTRUCT{};
    std::shared_ptr<Surface> surface;
    RECT update;
    bool erase;
    {
        std::lock_guard<std::mutex> lock(B().mutex);
        WinPaint* w = B().Find(hwnd);
        if (!w)
            return nullptr;
        surface = w->surface;
        update = w->update;
        erase = w->erase;
        w->update = RECT{0, 0, 0, 0};
        w->erase = false;
        ++w->paints;
    }
    // The DC draws onto the shared surface, limited to the taken update rectangle.
    HDC dc = velor::platform::CreateSurfaceDC(surface, POINT{0, 0}, update);
    if (!dc)
        return nullptr;
    paint->hdc = dc;
    paint->rcPaint = update;
    paint->fErase = FALSE;
    // fErase is TRUE when the WM_ERASEBKGND handler returned zero, that is, when the background
    // still needs erasing by the painter.
    if (erase)
        paint->fErase = SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
    return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint)
{
    if (!paint)
        return FALSE;
    if (paint->hdc)
        DeleteDC(paint->hdc);
    // The top-level window is presented, not the child that painted, so its children are shown
    // with it.
    if (Presenter* p = B().presenter)
        p->Present(TopLevelOf(hwnd));
    return TRUE;
}

HDC GetDC(HWND hwnd)
{
    Attach();
    // A null window gives a DC on a single 1x1 surface shared by every call.
    if (!hwnd) {
        // The screen: a DC that programs make compatible DCs from.
        static auto screen = std::make_shared<Surface>(1, 1, 0);
        return velor::platform::CreateSurfaceDC(screen, POINT{0, 0}, RECT{0, 0, 1, 1});
    }
    std::shared_ptr<Surface> surface;
    {
        std::lock_guard<std::mutex> lock(B().mutex);
        WinPaint* w = B().Find(hwnd);
        if (!w)
            return nullptr;
        surface = w->surface;
    }
    // The DC covers the whole surface. It neither uses nor clears the update area.
    return velor::platform::CreateSurfaceDC(surface, POINT{0, 0}, RECT{0, 0, surface->width, surface->height});
}

HDC GetWindowDC(HWND hwnd) { return GetDC(hwnd); }

int ReleaseDC(HWND hwnd, HDC hdc)
{
    // Presents only when the DC was deleted and a window was given.
    if (!DeleteDC(hdc))
        return 0;
    if (hwnd)
        if (Presenter* p = B().presenter)
            p->Present(TopLevelOf(hwnd));
    return 1;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase)
{
    Attach();
    // A null window invalidates every window in full, whatever rect says.
    if (!hwnd) {
        std::vector<HWND> all;
        {
            std::lock_guard<std::mutex> lock(B().mutex);
            for (auto& [h, w] : B().windows)
                all.push_back(h);
        }
        for (HWND h : all)
            B().Invalidate(h, nullptr, erase);
        return TRUE;
    }
    if (!IsWindow(hwnd))
        return FALSE;
    B().Invalidate(hwnd, rect, erase);
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect)
{
    std::lock_guard<std::mutex> lock(B().mutex);
    WinPaint* w = B().Find(hwnd);
    if (!w)
        return FALSE;
    // The update area is one rectangle: validating part of it keeps it whole unless it covers it.
    if (!rect || (rect->left <= w->update.left && rect->top <= w->update.top &&
                  rect->right >= w->update.right && rect->bottom >= w->update.bottom)) {
        w->update = RECT{0, 0, 0, 0};
        w->erase = false;
    }
    return TRUE;
}

BOOL UpdateWindow(HWND hwnd)
{
    bool pending;
    {
        std::lock_guard<std::mutex> lock(B().mutex);
        WinPaint* w = B().Find(hwnd);
        // A window missing from the map still reports success if the handle is valid.
        if (!w)
            return IsWindow(hwnd);
        pending = !Empty(w->update);
    }
    // Paints synchronously through SendMessageA, and only when something is pending and the window
    // is visible.
    if (pending && IsWindowVisible(hwnd))
        SendMessageA(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

// The region argument is not used. Only RDW_INVALIDATE (with RDW_ERASE) and RDW_UPDATENOW have an
// effect.
BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN, UINT flags)
{
    if (!IsWindow(hwnd))
        return FALSE;
    if (flags & RDW_INVALIDATE)
        InvalidateRect(hwnd, rect, (flags & RDW_ERASE) ? TRUE : FALSE);
    if (flags & RDW_UPDATENOW)
        UpdateWindow(hwnd);
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL)
{
    std::lock_guard<std::mutex> lock(B().mutex);
    WinPaint* w = B().Find(hwnd);
    if (!w)
        return FALSE;
    if (rect)
        *rect = w->update;
    // The erase argument is not used. The result tells whether anything is pending.
    return !Empty(w->update);
}

HWND WindowFromPoint(POINT point)
{
    Finder f{point};
    EnumWindows(FindTop, reinterpret_cast<LPARAM>(&f));
    // Finds the top-level window first, then descends to its deepest child at the point.
    return f.found ? ChildAt(f.found, point) : nullptr;
}

BOOL GetCursorPos(LPPOINT point)
{
    if (!point)
        return FALSE;
    // Returns the last recorded position, without querying any device.
    std::lock_guard<std::mutex> lock(B().mutex);
    *point = B().cursor;
    return TRUE;
}

BOOL FlashWindowEx(const FLASHWINFO* info)
{
    if (!info || info->cbSize != sizeof(FLASHWINFO))
        return FALSE;
    DWORD before = 0;
    Presenter* p;
    {
        std::lock_guard<std::mutex> lock(B().mutex);
        WinPaint* w = B().Find(info->hwnd);
        if (!w)
            return FALSE;
        before = w->flash;
        w->flash = info->dwFlags;
        p = B().presenter;
    }
    if (p)
        p->Flash(info->hwnd, info->dwFlags);
    // Returns whether flags were already set before this call. The presenter hears about the new
    // flags after the lock is released.
    return before != 0;
}

BOOL FlashWindow(HWND hwnd, BOOL invert)
{
    // A true invert flashes everything once with no timeout; false stops the flashing.
    FLASHWINFO f{sizeof(FLASHWINFO), hwnd, invert ? DWORD(FLASHW_ALL) : DWORD(FLASHW_STOP), 1, 0};
    return FlashWindowEx(&f);
}
