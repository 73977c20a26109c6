// The scroll bar ("ScrollBar"): a bar control of its own (SB_CTL, SBS_HORZ or SBS_VERT), and the
// standard bars of a window with WS_HSCROLL or WS_VSCROLL, which are bar controls the layer keeps
// along the window's bottom and side edges (the windows here have no frame to hold them).
//
// A bar shows the scroll state of SetScrollInfo: its own (SB_CTL) or its window's (SB_HORZ,
// SB_VERT). Two arrow buttons at the ends, the track between them and a thumb whose length is
// the page's share of the range. A press on an arrow sends a line step, on the track a page step
// towards the press, and a drag of the thumb SB_THUMBTRACK while it moves and SB_THUMBPOSITION
// where it is let go; SB_ENDSCROLL closes every action. The messages go to the window scrolled
// (a standard bar, lParam 0) or to the bar's parent (a bar control, lParam the bar). A
// horizontal bar in a right-to-left window (WS_EX_LAYOUTRTL) is mirrored: its start is at the
// right, so that its thumb moves the way the mirrored content does.
#include "platform/controls/internal.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace velor::controls {

using namespace detail;

namespace {

constexpr const char* kClassName = "ScrollBar";

enum class Part { None, LineBack, PageBack, Thumb, PageForward, LineForward };

struct BarData {
    HWND scrolled = nullptr;  // the window a standard bar belongs to; null for a bar control
    int bar = SB_CTL;         // SB_HORZ or SB_VERT for a standard bar
    bool vertical = false;
    Part pressed = Part::None;
    int grabOffset = 0;       // where in the thumb the drag took it
};

bool Mirrored(HWND hwnd)
{
    return (GetWindowLongA(hwnd, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
}

// Where the bar's state lives.
HWND StateWindow(HWND hwnd, const BarData& d) { return d.scrolled ? d.scrolled : hwnd; }
int StateBar(const BarData& d) { return d.scrolled ? d.bar : SB_CTL; }

SCROLLINFO Info(HWND hwnd, const BarData& d)
{
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(StateWindow(hwnd, d), StateBar(d), &si);
    return si;
}

// The bar's geometry along its length, in pixels from its start (the left, the top, or for a
// mirrored horizontal bar the right).
struct Layout {
    int length = 0;      // the whole bar
    int button = 0;      // each arrow button
    int thumbStart = 0;  // from the bar's start
    int thumbLength = 0;
    int track = 0;       // the room the thumb moves in
};

Layout LayoutOf(HWND hwnd, const BarData& d)
{
    RECT rc{};
    GetClientRect(hwnd, &rc);
    Layout l;
    l.length = d.vertical ? rc.bottom : rc.right;
    const int thickness = d.vertical ? rc.right : rc.bottom;
    l.button = std::min(thickness, l.length / 2);
    l.track = std::max(0, l.length - 2 * l.button);
    const SCROLLINFO si = Info(hwnd, d);
    const double range = double(si.nMax) - si.nMin + 1;
    if (range <= 0 || l.track <= 0)
        return l;
    l.thumbLength = si.nPage ? int(l.track * std::min(1.0, si.nPage / range)) : std::min(l.track, thickness);
    l.thumbLength = std::clamp(l.thumbLength, std::min(8, l.track), l.track);
    const double span = range - (si.nPage ? si.nPage : 1);
    const double share = span > 0 ? (si.nPos - si.nMin) / span : 0.0;
    l.thumbStart = l.button + int((l.track - l.thumbLength) * std::clamp(share, 0.0, 1.0) + 0.5);
    return l;
}

// A client point's place along the bar, from its start.
int Along(HWND hwnd, const BarData& d, POINT p)
{
    if (d.vertical)
        return p.y;
    if (!Mirrored(hwnd))
        return p.x;
    RECT rc{};
    GetClientRect(hwnd, &rc);
    return rc.right - 1 - p.x;
}

Part PartAt(HWND hwnd, const BarData& d, POINT p)
{
    const Layout l = LayoutOf(hwnd, d);
    const int at = Along(hwnd, d, p);
    if (at < 0 || at >= l.length)
        return Part::None;
    if (at < l.button)
        return Part::LineBack;
    if (at >= l.length - l.button)
        return Part::LineForward;
    if (l.thumbLength <= 0)
        return Part::None;
    if (at < l.thumbStart)
        return Part::PageBack;
    if (at < l.thumbStart + l.thumbLength)
        return Part::Thumb;
    return Part::PageForward;
}

// The scroll position for a thumb whose start is at `thumbStart`.
int PositionForThumb(HWND hwnd, const BarData& d, int thumbStart)
{
    const Layout l = LayoutOf(hwnd, d);
    const SCROLLINFO si = Info(hwnd, d);
    const int room = l.track - l.thumbLength;
    const double span = double(si.nMax) - si.nMin + 1 - (si.nPage ? si.nPage : 1);
    if (room <= 0 || span <= 0)
        return si.nMin;
    const double share = std::clamp(double(thumbStart - l.button) / room, 0.0, 1.0);
    return si.nMin + int(share * span + 0.5);
}

void Notify(HWND hwnd, const BarData& d, UINT code, int pos = 0)
{
    const UINT message = d.vertical ? WM_VSCROLL : WM_HSCROLL;
    const WPARAM wParam = MAKEWPARAM(code, static_cast<WORD>(pos));
    if (d.scrolled)
        SendMessageA(d.scrolled, message, wParam, 0);
    else if (HWND parent = GetParent(hwnd))
        SendMessageA(parent, message, wParam, reinterpret_cast<LPARAM>(hwnd));
}

// A rectangle given along the bar (from its start) in client coordinates.
RECT Span(HWND hwnd, const BarData& d, int from, int to)
{
    RECT rc{};
    GetClientRect(hwnd, &rc);
    if (d.vertical)
        return RECT{0, from, rc.right, to};
    if (Mirrored(hwnd))
        return RECT{rc.right - to, 0, rc.right - from, rc.bottom};
    return RECT{from, 0, to, rc.bottom};
}

void DrawButtonFace(HDC dc, const RECT& r, bool pressed)
{
    FillSolid(dc, r, GetSysColor(COLOR_BTNFACE));
    FrameRect(dc, &r, GetSysColorBrush(pressed ? COLOR_BTNSHADOW : COLOR_3DDKSHADOW));
}

// A small solid triangle pointing `dir` (0 left, 1 right, 2 up, 3 down) centred in r.
void DrawArrow(HDC dc, const RECT& r, int dir, bool enabled)
{
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    const int size = std::max(2, std::min(r.right - r.left, r.bottom - r.top) / 4);
    const COLORREF color = GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    for (int i = 0; i < size; ++i) {
        RECT line{};
        switch (dir) {
        case 0: line = RECT{cx - size / 2 + i, cy - i, cx - size / 2 + i + 1, cy + i + 1}; break;
        case 1: line = RECT{cx + size / 2 - i, cy - i, cx + size / 2 - i + 1, cy + i + 1}; break;
        case 2: line = RECT{cx - i, cy - size / 2 + i, cx + i + 1, cy - size / 2 + i + 1}; break;
        default: line = RECT{cx - i, cy + size / 2 - i, cx + i + 1, cy + size / 2 - i + 1}; break;
        }
        FillSolid(dc, line, color);
    }
}

void Paint(HWND hwnd, BarData& d)
{
    PaintScope paint(hwnd);
    if (!paint)
        return;
    HDC dc = paint.Dc();
    const RECT rc = paint.Client();
    FillSolid(dc, rc, GetSysColor(COLOR_SCROLLBAR));
    const Layout l = LayoutOf(hwnd, d);
    const bool enabled = l.thumbLength > 0 && l.thumbLength < l.track;
    const RECT back = Span(hwnd, d, 0, l.button);
    const RECT forward = Span(hwnd, d, l.length - l.button, l.length);
    DrawButtonFace(dc, back, d.pressed == Part::LineBack);
    DrawButtonFace(dc, forward, d.pressed == Part::LineForward);
    const bool mirrored = !d.vertical && Mirrored(hwnd);
    // The back arrow points to the bar's start: left, or right when mirrored, or up.
    DrawArrow(dc, back, d.vertical ? 2 : mirrored ? 1 : 0, enabled);
    DrawArrow(dc, forward, d.vertical ? 3 : mirrored ? 0 : 1, enabled);
    if (enabled)
        DrawButtonFace(dc, Span(hwnd, d, l.thumbStart, l.thumbStart + l.thumbLength), d.pressed == Part::Thumb);
}

LRESULT BarMessage(HWND hwnd, BarData& d, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        d.vertical = (GetWindowLongA(hwnd, GWL_STYLE) & SBS_VERT) != 0;
        return 0;
    case WM_PAINT:
        Paint(hwnd, d);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        d.pressed = PartAt(hwnd, d, p);
        if (d.pressed == Part::None)
            return 0;
        SetCapture(hwnd);
        InvalidateRect(hwnd, nullptr, FALSE);
        switch (d.pressed) {
        case Part::LineBack: Notify(hwnd, d, SB_LINELEFT); break;
        case Part::LineForward: Notify(hwnd, d, SB_LINERIGHT); break;
        case Part::PageBack: Notify(hwnd, d, SB_PAGELEFT); break;
        case Part::PageForward: Notify(hwnd, d, SB_PAGERIGHT); break;
        case Part::Thumb: d.grabOffset = Along(hwnd, d, p) - LayoutOf(hwnd, d).thumbStart; break;
        default: break;
        }
        return 0;
    }
    case WM_MOUSEMOVE:
        if (d.pressed == Part::Thumb && GetCapture() == hwnd) {
            const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            const int pos = PositionForThumb(hwnd, d, Along(hwnd, d, p) - d.grabOffset);
            SetScrollTrackPos(StateWindow(hwnd, d), StateBar(d), pos);
            Notify(hwnd, d, SB_THUMBTRACK, pos);
        }
        return 0;
    case WM_LBUTTONUP: {
        if (d.pressed == Part::None)
            return 0;
        const Part was = d.pressed;
        d.pressed = Part::None;
        if (GetCapture() == hwnd)
            ReleaseCapture();
        if (was == Part::Thumb) {
            // SIF_TRACKPOS holds where the thumb was let go, also when it never moved.
            const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            const int pos = PositionForThumb(hwnd, d, Along(hwnd, d, p) - d.grabOffset);
            SetScrollTrackPos(StateWindow(hwnd, d), StateBar(d), pos);
            Notify(hwnd, d, SB_THUMBPOSITION, pos);
        }
        Notify(hwnd, d, SB_ENDSCROLL);
        if (IsWindow(hwnd))
            InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    }
    case WM_CAPTURECHANGED:
        if (d.pressed != Part::None && reinterpret_cast<HWND>(lParam) != hwnd) {
            d.pressed = Part::None;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    case SBM_SETSCROLLINFO:
        return SetScrollInfo(hwnd, SB_CTL, reinterpret_cast<LPCSCROLLINFO>(lParam), BOOL(wParam));
    case SBM_GETSCROLLINFO:
        return GetScrollInfo(hwnd, SB_CTL, reinterpret_cast<LPSCROLLINFO>(lParam));
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

// The standard bars kept for windows: (window, SB_HORZ or SB_VERT) to the bar.
std::mutex g_standardMutex;
std::map<std::pair<HWND, int>, HWND> g_standard;

HWND StandardBar(HWND hwnd, int bar)
{
    std::lock_guard lock(g_standardMutex);
    auto it = g_standard.find({hwnd, bar});
    if (it == g_standard.end())
        return nullptr;
    if (!IsWindow(it->second)) {
        g_standard.erase(it);
        return nullptr;
    }
    return it->second;
}

}  // namespace

namespace detail {

void RegisterScrollBar()
{
    RegisterControlClass(kClassName, &ControlProc<BarData, BarMessage>, -1);
}

RECT ContentRect(HWND hwnd)
{
    RECT rc{};
    GetClientRect(hwnd, &rc);
    const LONG style = GetWindowLongA(hwnd, GWL_STYLE);
    if (style & WS_HSCROLL)
        rc.bottom = std::max(rc.top, rc.bottom - GetSystemMetrics(SM_CYHSCROLL));
    if (style & WS_VSCROLL) {
        if (Mirrored(hwnd))
            rc.left = std::min(rc.right, rc.left + GetSystemMetrics(SM_CXVSCROLL));
        else
            rc.right = std::max(rc.left, rc.right - GetSystemMetrics(SM_CXVSCROLL));
    }
    return rc;
}

void SyncStandardBars(HWND hwnd)
{
    if (!IsWindow(hwnd))
        return;
    char name[32] = {};
    GetClassNameA(hwnd, name, sizeof name);
    if (std::string(name) == kClassName)
        return;  // a bar control shows its own state
    RECT client{};
    GetClientRect(hwnd, &client);
    const RECT content = ContentRect(hwnd);
    const LONG style = GetWindowLongA(hwnd, GWL_STYLE);
    const bool rtl = Mirrored(hwnd);
    for (const int bar : {SB_HORZ, SB_VERT}) {
        const bool wanted = style & (bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL);
        HWND control = StandardBar(hwnd, bar);
        if (!wanted) {
            if (control) {
                {
                    std::lock_guard lock(g_standardMutex);
                    g_standard.erase({hwnd, bar});
                }
                DestroyWindow(control);
            }
            continue;
        }
        const RECT r = bar == SB_HORZ ? RECT{content.left, content.bottom, content.right, client.bottom}
                       : rtl          ? RECT{client.left, content.top, content.left, content.bottom}
                                      : RECT{content.right, content.top, client.right, content.bottom};
        if (!control) {
            control = CreateWindowExA(rtl ? WS_EX_LAYOUTRTL : 0, kClassName, "",
                                      WS_CHILD | WS_VISIBLE | (bar == SB_VERT ? SBS_VERT : SBS_HORZ), r.left, r.top,
                                      r.right - r.left, r.bottom - r.top, hwnd, nullptr, nullptr, nullptr);
            if (!control)
                continue;
            if (auto* d = Data<BarData>(control)) {
                d->scrolled = hwnd;
                d->bar = bar;
            }
            std::lock_guard lock(g_standardMutex);
            g_standard[{hwnd, bar}] = control;
        } else {
            // The window may have turned right to left since its bar was made.
            const LONG ex = GetWindowLongA(control, GWL_EXSTYLE);
            if (((ex & WS_EX_LAYOUTRTL) != 0) != rtl)
                SetWindowLongA(control, GWL_EXSTYLE, rtl ? ex | WS_EX_LAYOUTRTL : ex & ~WS_EX_LAYOUTRTL);
            MoveWindow(control, r.left, r.top, r.right - r.left, r.bottom - r.top, FALSE);
        }
        InvalidateRect(control, nullptr, FALSE);
    }
}

void ForgetStandardBars(HWND hwnd)
{
    std::lock_guard lock(g_standardMutex);
    g_standard.erase({hwnd, SB_HORZ});
    g_standard.erase({hwnd, SB_VERT});
}

}  // namespace detail

HWND GetStandardScrollBar(HWND hwnd, int bar) { return StandardBar(hwnd, bar); }

void ForgetWindowScrollBars(HWND hwnd) { ForgetScrollBars(hwnd); }

}  // namespace velor::controls
