// The static control ("Static"): a text (left, centred or right) or a bitmap (SS_BITMAP,
// STM_SETIMAGE), coloured by the parent through WM_CTLCOLORSTATIC; with SS_NOTIFY a click
// reaches the parent as STN_CLICKED.
#include "platform/controls/internal.h"

#include <string>

namespace velor::controls::detail {

namespace {

// Per-window state that ControlProc keeps for each static control. The font comes from WM_SETFONT
// and the bitmap from STM_SETIMAGE; both stay null until those messages arrive.
struct StaticData {
    HFONT font = nullptr;
    HBITMAP bitmap = nullptr;
};

DWORD Style(HWND hwnd) { return static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)); }

void Paint(HWND hwnd, StaticData& d)
{
    PaintScope paint(hwnd);
    if (!paint)
        return;
    HDC dc = paint.Dc();
    RECT rc = paint.Client();
    const DWORD style = Style(hwnd);
    // The background is filled first through the parent's WM_CTLCOLORSTATIC answer, with the
    // window-text and button-face system colours passed as the defaults, so a bitmap or text is
    // drawn over the parent's colours.
    FillCtlColor(hwnd, WM_CTLCOLORSTATIC, dc, rc, GetSysColor(COLOR_WINDOWTEXT), GetSysColor(COLOR_BTNFACE));
    // A bitmap-type static draws only its bitmap and never its text. With no bitmap set, only the
    // background remains; SS_CENTERIMAGE decides how DrawBitmap places it in the client rectangle.
    if ((style & SS_TYPEMASK) == SS_BITMAP) {
        if (d.bitmap)
            DrawBitmap(dc, d.bitmap, rc, (style & SS_CENTERIMAGE) != 0);
    } else {
        char text[1024];
        // Text longer than 1023 characters is cut by the buffer. The returned length, not the
        // terminator, tells DrawTextA how much to draw.
        const int n = GetWindowTextA(hwnd, text, sizeof text);
        paint.SelectFont(d.font);
        // Text always word-wraps. Left alignment is the default, since it needs no DT_ flag.
        UINT format = DT_WORDBREAK;
        if ((style & SS_TYPEMASK) == SS_CENTER)
            format |= DT_CENTER;
        else if ((style & SS_TYPEMASK) == SS_RIGHT)
            format |= DT_RIGHT;
        // A disabled control overrides the text colour with the gray-text system colour after the
        // parent has coloured the DC.
        if (!IsWindowEnabled(hwnd))
            SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        DrawTextA(dc, text, n, &rc, format);
    }
}

LRESULT StaticMessage(HWND hwnd, StaticData& d, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SETTEXT:
        return SetTextAndRepaint(hwnd, wParam, lParam);
    case WM_SETFONT:
        return KeepFont(hwnd, d.font, wParam, lParam);
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(d.font);
    case STM_SETIMAGE:
        return SetBitmapImage(hwnd, d.bitmap, wParam, lParam);
    case STM_GETIMAGE:
        // Only IMAGE_BITMAP is answered; a request for any other image type returns 0.
        return wParam == IMAGE_BITMAP ? reinterpret_cast<LRESULT>(d.bitmap) : 0;
    case WM_PAINT:
        Paint(hwnd, d);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // Without SS_NOTIFY the click is still consumed, returning 0 rather than reaching
        // DefWindowProcA.
        if (Style(hwnd) & SS_NOTIFY)
            NotifyParent(hwnd, message == WM_LBUTTONDOWN ? STN_CLICKED : STN_DBLCLK);
        return 0;
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

}  // namespace

void RegisterStatic()
{
    RegisterControlClass(WC_STATICA, ControlProc<StaticData, StaticMessage>, COLOR_BTNFACE);
}

}  // namespace velor::controls::detail
