// The static control ("Static"): a text (left, centred or right) or a bitmap (SS_BITMAP,
// STM_SETIMAGE), coloured by the parent through WM_CTLCOLORSTATIC; with SS_NOTIFY a click
// reaches the parent as STN_CLICKED.
#include "platform/controls/internal.h"

#include <string>

namespace velor::controls::detail {

namespace {

struct StaticData {
    HFONT font = nullptr;
    HBITMAP bitmap = nullptr;
};

DWORD Style(HWND hwnd) { return static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)); }

void Paint(HWND hwnd, StaticData& d)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc)
        return;
    RECT rc{};
    GetClientRect(hwnd, &rc);
    const DWORD style = Style(hwnd);
    HBRUSH brush = AskCtlColor(hwnd, WM_CTLCOLORSTATIC, dc, GetSysColor(COLOR_WINDOWTEXT), GetSysColor(COLOR_BTNFACE));
    if (brush)
        FillRect(dc, &rc, brush);
    else
        FillSolid(dc, rc, GetSysColor(COLOR_BTNFACE));
    if ((style & SS_TYPEMASK) == SS_BITMAP) {
        if (d.bitmap) {
            BITMAP bm{};
            GetObjectA(d.bitmap, sizeof bm, &bm);
            HDC mem = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(mem, d.bitmap);
            int x = 0, y = 0;
            if (style & SS_CENTERIMAGE) {
                x = (rc.right - bm.bmWidth) / 2;
                y = (rc.bottom - bm.bmHeight) / 2;
            }
            BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
            SelectObject(mem, old);
            DeleteDC(mem);
        }
    } else {
        char text[1024];
        const int n = GetWindowTextA(hwnd, text, sizeof text);
        HGDIOBJ old = SelectObject(dc, ControlFont(d.font));
        UINT format = DT_WORDBREAK;
        if ((style & SS_TYPEMASK) == SS_CENTER)
            format |= DT_CENTER;
        else if ((style & SS_TYPEMASK) == SS_RIGHT)
            format |= DT_RIGHT;
        if (!IsWindowEnabled(hwnd))
            SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        DrawTextA(dc, text, n, &rc, format);
        SelectObject(dc, old);
    }
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT common = 0;
    if (CommonControlMessage(hwnd, message, wParam, lParam, &common))
        return common;
    if (message == WM_NCCREATE) {
        SetData(hwnd, new StaticData);
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    StaticData* d = Data<StaticData>(hwnd);
    if (!d)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_NCDESTROY:
        SetData<StaticData>(hwnd, nullptr);
        delete d;
        return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_SETTEXT: {
        const LRESULT r = DefWindowProcA(hwnd, message, wParam, lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return r;
    }
    case WM_SETFONT:
        d->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam))
            InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(d->font);
    case STM_SETIMAGE: {
        if (wParam != IMAGE_BITMAP)
            return 0;
        HBITMAP old = d->bitmap;
        d->bitmap = reinterpret_cast<HBITMAP>(lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETIMAGE:
        return wParam == IMAGE_BITMAP ? reinterpret_cast<LRESULT>(d->bitmap) : 0;
    case WM_PAINT:
        Paint(hwnd, *d);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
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
    RegisterControlClass(WC_STATICA, StaticProc, COLOR_BTNFACE);
}

}  // namespace velor::controls::detail
