// The progress bar ("msctls_progress32") and the trackbar ("msctls_trackbar32").
//
// Progress: a range and a position kept within it; the default paint fills the done part with
// the bar colour, horizontally from the left or, with PBS_VERTICAL, from the bottom. An empty
// range paints as empty.
// Trackbar: a range and a position; the user moves the thumb with the keys or the mouse, and
// every move reaches the parent as WM_HSCROLL (WM_VSCROLL with TBS_VERT) with the trackbar's
// handle, ended by TB_ENDTRACK.
#include "platform/controls/internal.h"

#include <algorithm>

namespace velor::controls {

using namespace detail;

namespace {

struct ProgressData {
    int low = 0;
    int high = 100;
    int pos = 0;
    int step = 10;
    COLORREF bar = CLR_DEFAULT;
    COLORREF back = CLR_DEFAULT;
};

// Clamps pos into [low, max(low, high)]; taking the max keeps the bounds ordered when a range is
// set upside down, so with low 50 and high 10 every position becomes 50.
int Clamp(const ProgressData& d, int pos) { return std::clamp(pos, d.low, std::max(d.low, d.high)); }
// A step may carry the position past the end of an int; it stops at the end of the range.
int Clamp(const ProgressData& d, long long pos)
{
    return static_cast<int>(std::clamp<long long>(pos, d.low, std::max(d.low, d.high)));
}

void Redraw(HWND hwnd) { InvalidateRect(hwnd, nullptr, TRUE); }

void PaintProgress(HWND hwnd, const ProgressData& d)
{
    PaintScope paint(hwnd);
    if (!paint)
        return;
    HDC dc = paint.Dc();
    const RECT rc = paint.Client();
    // CLR_DEFAULT in either colour stands for the system colour, so PBM_SETBARCOLOR or
    // PBM_SETBKCOLOR with CLR_DEFAULT goes back to the system look.
    FillSolid(dc, rc, d.back == CLR_DEFAULT ? GetSysColor(COLOR_BTNFACE) : d.back);
    if (d.high > d.low) {
        // In floating point from the start: the length of a wide range does not fit an int.
        const double fraction = (double(std::min(d.pos, d.high)) - double(d.low)) / (double(d.high) - double(d.low));
        RECT done = rc;
        // The style is read at each paint, so changing PBS_VERTICAL later takes effect on the next
        // redraw.
        if (GetWindowLongA(hwnd, GWL_STYLE) & PBS_VERTICAL)
            done.top = rc.bottom - static_cast<int>(fraction * (rc.bottom - rc.top));
        else
            done.right = rc.left + static_cast<int>(fraction * (rc.right - rc.left));
        // A fraction that rounds to zero pixels leaves an empty rectangle, which is not filled.
        if (done.right > done.left && done.bottom > done.top)
            FillSolid(dc, done, d.bar == CLR_DEFAULT ? GetSysColor(COLOR_HIGHLIGHT) : d.bar);
    }
}

LRESULT ProgressMessage(HWND hwnd, ProgressData& d, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case PBM_SETRANGE:
    case PBM_SETRANGE32: {
        // The old range is packed into 16-bit halves for the return value, for both messages.
        const LRESULT old = MAKELRESULT(d.low, d.high);
        if (message == PBM_SETRANGE) {
            // PBM_SETRANGE takes two unsigned 16-bit words, so neither bound can be negative;
            // PBM_SETRANGE32 takes full ints from wParam and lParam.
            d.low = LOWORD(lParam);
            d.high = HIWORD(lParam);
        } else {
            d.low = static_cast<int>(wParam);
            d.high = static_cast<int>(lParam);
        }
        // The position is clamped again, since a narrower range may leave it outside.
        d.pos = Clamp(d, d.pos);
        Redraw(hwnd);
        return old;
    }
    case PBM_GETRANGE: {
        if (auto* range = reinterpret_cast<PBRANGE*>(lParam)) {
            range->iLow = d.low;
            range->iHigh = d.high;
        }
        // A nonzero wParam asks for the low bound and zero for the high one; the PBRANGE is filled
        // only when lParam is non-null.
        return wParam ? d.low : d.high;
    }
    case PBM_SETPOS: {
        const int old = d.pos;
        d.pos = Clamp(d, static_cast<int>(wParam));
        // Unlike the other setters, this one redraws only when the clamped position actually
        // changed.
        if (d.pos != old)
            Redraw(hwnd);
        return old;
    }
    case PBM_DELTAPOS: {
        const int old = d.pos;
        // The sum is formed in 64 bits so a large delta stops at the range end instead of
        // overflowing; for example pos 90, delta 30, range 0..100 gives 100.
        d.pos = Clamp(d, static_cast<long long>(d.pos) + static_cast<int>(wParam));
        Redraw(hwnd);
        return old;
    }
    case PBM_GETPOS:
        return d.pos;
    case PBM_SETSTEP: {
        const int old = d.step;
        d.step = static_cast<int>(wParam);
        return old;
    }
    case PBM_STEPIT: {
        const int old = d.pos;
        // When a step passes high, the overshoot starts again from low: range 0..100, pos 95, step
        // 10 gives 105, then 0 + 5 = 5. A negative step does not wrap and stops at low.
        long long next = static_cast<long long>(d.pos) + d.step;
        if (next > d.high)
            next = d.low + (next - d.high);  // wraps around as the original does
        d.pos = Clamp(d, next);
        Redraw(hwnd);
        return old;
    }
    case PBM_SETBARCOLOR: {
        const COLORREF old = d.bar;
        d.bar = static_cast<COLORREF>(lParam);
        Redraw(hwnd);
        return static_cast<LRESULT>(old);
    }
    case PBM_SETBKCOLOR: {
        const COLORREF old = d.back;
        d.back = static_cast<COLORREF>(lParam);
        Redraw(hwnd);
        return static_cast<LRESULT>(old);
    }
    case WM_PAINT:
        PaintProgress(hwnd, d);
        return 0;
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

// ---- Trackbar ----

constexpr int kThumb = 10;

struct TrackData {
    int low = 0;
    int high = 100;
    int pos = 0;
    int line = 1;
    int page = 20;
    bool dragging = false;
};

// The style is read on every call, so layout, painting and the choice of WM_VSCROLL follow
// TBS_VERT as it is now.
bool Vertical(HWND hwnd) { return (GetWindowLongA(hwnd, GWL_STYLE) & TBS_VERT) != 0; }

// The channel's extent along the bar, in client pixels.
void Channel(HWND hwnd, int* from, int* to)
{
    // Example: a 110-pixel-wide client gives a channel from 5 to 105; the max keeps at least one
    // pixel between the ends, so the divisions by to - from never divide by zero.
    RECT rc{};
    GetClientRect(hwnd, &rc);
    const int length = Vertical(hwnd) ? rc.bottom - rc.top : rc.right - rc.left;
    *from = kThumb / 2;
    *to = std::max(*from + 1, length - kThumb / 2);
}

// Positions are worked out in 64 bits: the length of a range wider than an int, and a line or
// page step from near its end, do not fit an int.
long long PosFromPoint(HWND hwnd, const TrackData& d, POINT p)
{
    int from, to;
    Channel(hwnd, &from, &to);
    const int v = Vertical(hwnd) ? p.y : p.x;
    // Points before or past the channel count as its ends; with the 5..105 channel, x = 55 gives
    // 0.5, and the +0.5 rounds so a range of 0..100 yields 50.
    const double f = double(std::clamp(v, from, to) - from) / double(to - from);
    return d.low + static_cast<long long>(f * (double(d.high) - double(d.low)) + 0.5);
}

// A move the user made; it stops at the ends of the range.
void Scroll(HWND hwnd, TrackData& d, int code, long long target)
{
    // The target arrives as 64 bits from key steps and mouse points, and the clamp to the range is
    // the only place it returns to int.
    const int pos = static_cast<int>(std::clamp<long long>(target, d.low, std::max(d.low, d.high)));
    if (pos != d.pos) {
        d.pos = pos;
        InvalidateRect(hwnd, nullptr, TRUE);
    }
    HWND parent = GetParent(hwnd);
    if (!parent)
        return;
    const UINT msg = Vertical(hwnd) ? WM_VSCROLL : WM_HSCROLL;
    // The position goes in the high word only for thumb messages; line, page, top and bottom send
    // 0 there, and the parent reads TBM_GETPOS.
    const int shown = code == TB_THUMBTRACK || code == TB_THUMBPOSITION ? d.pos : 0;
    SendMessageA(parent, msg, MAKEWPARAM(code, shown), reinterpret_cast<LPARAM>(hwnd));
    // Each move except a drag in progress is closed by TB_ENDTRACK at once; it is skipped when the
    // trackbar was destroyed while the parent handled the first message.
    if (code != TB_THUMBTRACK && IsWindow(hwnd))
        SendMessageA(parent, msg, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(hwnd));
}

void PaintTrack(HWND hwnd, const TrackData& d)
{
    PaintScope paint(hwnd);
    if (!paint)
        return;
    HDC dc = paint.Dc();
    const RECT rc = paint.Client();
    FillCtlColor(hwnd, WM_CTLCOLORSTATIC, dc, rc, GetSysColor(COLOR_BTNTEXT), GetSysColor(COLOR_BTNFACE));
    int from, to;
    Channel(hwnd, &from, &to);
    // An empty or inverted range puts the thumb at the channel start.
    const double f = d.high > d.low ? (double(d.pos) - double(d.low)) / (double(d.high) - double(d.low)) : 0.0;
    const int at = from + static_cast<int>(f * (to - from));
    if (Vertical(hwnd)) {
        const int cx = (rc.right - rc.left) / 2;
        FillSolid(dc, RECT{cx - 2, from, cx + 2, to}, GetSysColor(COLOR_BTNSHADOW));
        FillSolid(dc, RECT{rc.left + 2, at - kThumb / 2, rc.right - 2, at + kThumb / 2}, GetSysColor(COLOR_BTNTEXT));
    } else {
        const int cy = (rc.bottom - rc.top) / 2;
        FillSolid(dc, RECT{from, cy - 2, to, cy + 2}, GetSysColor(COLOR_BTNSHADOW));
        FillSolid(dc, RECT{at - kThumb / 2, rc.top + 2, at + kThumb / 2, rc.bottom - 2}, GetSysColor(COLOR_BTNTEXT));
    }
}

LRESULT TrackbarMessage(HWND hwnd, TrackData& d, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case TBM_GETPOS:
        return d.pos;
    case TBM_GETRANGEMIN:
        return d.low;
    case TBM_GETRANGEMAX:
        return d.high;
    case TBM_SETPOS:
        // A nonzero wParam asks for a redraw; otherwise the new position shows only at the next
        // paint.
        d.pos = std::clamp(static_cast<int>(lParam), d.low, std::max(d.low, d.high));
        if (wParam)
            InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case TBM_SETRANGE:
    case TBM_SETRANGEMIN:
    case TBM_SETRANGEMAX:
        if (message == TBM_SETRANGE) {
            // TBM_SETRANGE packs both bounds in 16 bits, read as signed, so a word of 0xFFFF gives
            // -1; the MIN and MAX messages take a full int.
            d.low = static_cast<SHORT>(LOWORD(lParam));
            d.high = static_cast<SHORT>(HIWORD(lParam));
        } else if (message == TBM_SETRANGEMIN) {
            d.low = static_cast<int>(lParam);
        } else {
            d.high = static_cast<int>(lParam);
        }
        d.pos = std::clamp(d.pos, d.low, std::max(d.low, d.high));
        if (wParam)
            InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case TBM_SETPAGESIZE: {
        const int old = d.page;
        d.page = static_cast<int>(lParam);
        return old;
    }
    case TBM_GETPAGESIZE:
        return d.page;
    case TBM_SETLINESIZE: {
        const int old = d.line;
        d.line = static_cast<int>(lParam);
        return old;
    }
    case TBM_GETLINESIZE:
        return d.line;
    case WM_KEYDOWN: {
        // Held as 64 bits so pos plus or minus a line or page near the int limits does not
        // overflow before Scroll clamps it.
        const long long pos = d.pos;
        switch (wParam) {
        // Left and Up both move towards low, and Right and Down towards high, whatever the
        // orientation.
        case VK_LEFT:
        case VK_UP:
            Scroll(hwnd, d, TB_LINEUP, pos - d.line);
            break;
        case VK_RIGHT:
        case VK_DOWN:
            Scroll(hwnd, d, TB_LINEDOWN, pos + d.line);
            break;
        case VK_PRIOR:
            Scroll(hwnd, d, TB_PAGEUP, pos - d.page);
            break;
        case VK_NEXT:
            Scroll(hwnd, d, TB_PAGEDOWN, pos + d.page);
            break;
        case VK_HOME:
            Scroll(hwnd, d, TB_TOP, d.low);
            break;
        case VK_END:
            Scroll(hwnd, d, TB_BOTTOM, d.high);
            break;
        default:
            break;
        }
        return 0;
    }
    case WM_LBUTTONDOWN: {
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // Capture keeps moves and the release reaching this control when the pointer leaves it,
        // and the thumb jumps to the press at once.
        d.dragging = true;
        SetCapture(hwnd);
        Scroll(hwnd, d, TB_THUMBTRACK, PosFromPoint(hwnd, d, p));
        return 0;
    }
    case WM_MOUSEMOVE:
        if (d.dragging)
            Scroll(hwnd, d, TB_THUMBTRACK,
                   PosFromPoint(hwnd, d, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}));
        return 0;
    case WM_LBUTTONUP:
        if (d.dragging) {
            d.dragging = false;
            if (GetCapture() == hwnd)
                ReleaseCapture();
            // Release reports the last dragged position with TB_THUMBPOSITION, which Scroll
            // follows with TB_ENDTRACK.
            Scroll(hwnd, d, TB_THUMBPOSITION, d.pos);
        }
        return 0;
    case WM_PAINT:
        PaintTrack(hwnd, d);
        return 0;
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

constexpr WNDPROC ProgressProc = ControlProc<ProgressData, ProgressMessage>;
constexpr WNDPROC TrackbarProc = ControlProc<TrackData, TrackbarMessage>;

}  // namespace

namespace detail {
void RegisterProgress()
{
    RegisterControlClass(PROGRESS_CLASSA, ProgressProc, COLOR_BTNFACE);
}
void RegisterTrackbar()
{
    RegisterControlClass(TRACKBAR_CLASSA, TrackbarProc, COLOR_BTNFACE);
}
}  // namespace detail

bool GetProgressState(HWND progress, RangeState& state)
{
    // Returns false with state untouched when DataOf finds no ProgressData for the handle;
    // otherwise copies the range and position.
    const ProgressData* d = DataOf<ProgressData>(progress, ProgressProc);
    if (!d)
        return false;
    state = RangeState{d->low, d->high, d->pos};
    return true;
}

bool GetTrackbarState(HWND trackbar, RangeState& state)
{
    // Same as GetProgressState for a trackbar: the range and position, or false when DataOf finds
    // no TrackData.
    const TrackData* d = DataOf<TrackData>(trackbar, TrackbarProc);
    if (!d)
        return false;
    state = RangeState{d->low, d->high, d->pos};
    return true;
}

}  // namespace velor::controls
