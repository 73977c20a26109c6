// The button control ("Button"): push and default push buttons, check boxes, radio buttons
// (the automatic kinds check themselves; an automatic radio button unchecks the others of its
// group, from the WS_GROUP sibling before it to the next one), group boxes and bitmap buttons.
// A click (press and release inside, Space, or BM_CLICK) sends BN_CLICKED to the parent.
#include "platform/controls/internal.h"

#include <vector>

namespace velor::controls::detail {

namespace {

// Holds each button's state in a ButtonData that ButtonMessage receives with every message.
// ButtonMessage turns mouse, Space and BM_* messages into changes of that state and a repaint, and
// on a completed click it calls Click. Click applies the automatic check or radio rule, using
// Group to find the radio siblings, then notifies the parent. Paint reads the same state and the
// window style to draw each kind. A press starts on button-down or Space-down and becomes a click
// only if the button is still pushed on release; losing the capture cancels it.
struct ButtonData {
    HFONT font = nullptr;
    HBITMAP bitmap = nullptr;
    // One of BST_UNCHECKED, BST_CHECKED or BST_INDETERMINATE, as BM_SETCHECK masks it; only
    // BST_CHECKED draws a mark.
    int check = BST_UNCHECKED;
    // True while the button shows pressed: during a mouse press with the pointer inside, while
    // Space is held, or after BM_SETSTATE with a nonzero wParam.
    bool pushed = false;
    bool focused = false;
    // Set from a left-button press until its release or loss of capture; mouse moves update pushed
    // only while it is set.
    bool tracking = false;
};

DWORD Style(HWND hwnd) { return static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)); }
// The button kind comes from the type bits of the style; BM_SETSTYLE changes only these bits.
DWORD Kind(HWND hwnd) { return Style(hwnd) & BS_TYPEMASK; }
bool IsRadio(DWORD kind) { return kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON; }

LRESULT ButtonMessage(HWND, ButtonData&, UINT, WPARAM, LPARAM);
constexpr WNDPROC ButtonProc = ControlProc<ButtonData, ButtonMessage>;

// A window counts as one of these buttons only when its class procedure is ButtonProc, so Click
// leaves other controls in a radio group alone.
bool IsButton(HWND hwnd)
{
    return ClassProcIs(hwnd, ButtonProc);
}

// The siblings of the radio button's group: back to the first WS_GROUP sibling (inclusive),
// forward to the next one (exclusive).
std::vector<HWND> Group(HWND hwnd)
{
    std::vector<HWND> siblings;
    HWND parent = GetParent(hwnd);
    // A window without a parent forms a group of one.
    if (!parent)
        return {hwnd};
    // Collects the siblings in window order, from the parent's first child onward.
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        siblings.push_back(c);
    size_t self = 0;
    while (self < siblings.size() && siblings[self] != hwnd)
        ++self;
    size_t first = self;
    // Walks back to a sibling with WS_GROUP or to the first sibling; for siblings A (WS_GROUP), B,
    // C (WS_GROUP), D with hwnd = B, first ends at 0.
    while (first > 0 && !(GetWindowLongA(siblings[first], GWL_STYLE) & WS_GROUP))
        --first;
    // Starts after the button itself, so its own WS_GROUP bit never ends the range; in the example
    // last stops at C, index 2, and the group is A and B.
    size_t last = self + 1;
    while (last < siblings.size() && !(GetWindowLongA(siblings[last], GWL_STYLE) & WS_GROUP))
        ++last;
    return {siblings.begin() + std::ptrdiff_t(first), siblings.begin() + std::ptrdiff_t(last)};
}

// Plain BS_CHECKBOX and BS_RADIOBUTTON keep their state, which leaves the parent to set it; every
// kind, push buttons included, then sends BN_CLICKED.
void Click(HWND hwnd, ButtonData& d)
{
    const DWORD kind = Kind(hwnd);
    if (kind == BS_AUTOCHECKBOX) {
        // Toggles between checked and unchecked; an indeterminate box becomes checked.
        d.check = d.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        InvalidateRect(hwnd, nullptr, TRUE);
    } else if (kind == BS_AUTORADIOBUTTON) {
        // Siblings are unchecked through BM_SETCHECK so that each one updates its own ButtonData
        // and repaints; plain radio buttons in the group are cleared too.
        for (HWND other : Group(hwnd)) {
            if (other != hwnd && IsButton(other) && IsRadio(Kind(other)))
                SendMessageA(other, BM_SETCHECK, BST_UNCHECKED, 0);
        }
        d.check = BST_CHECKED;
        InvalidateRect(hwnd, nullptr, TRUE);
    }
    // The parent hears of the click after the new check state is stored, so BM_GETCHECK from its
    // handler already sees it.
    NotifyParent(hwnd, BN_CLICKED);
}

// Draws by kind: owner-drawn buttons are left to the parent, group boxes and check or radio
// buttons have their own layouts, and every other kind is drawn as a push button.
void Paint(HWND hwnd, ButtonData& d)
{
    PaintScope paint(hwnd);
    if (!paint)
        return;
    HDC dc = paint.Dc();
    RECT rc = paint.Client();
    const DWORD kind = Kind(hwnd);
    const DWORD style = Style(hwnd);
    if (kind == BS_OWNERDRAW) {
        // The state flags come from pushed, focused and the enabled state; itemID is always 0.
        DRAWITEMSTRUCT dis{ODT_BUTTON, static_cast<UINT>(GetDlgCtrlID(hwnd)), 0, ODA_DRAWENTIRE,
                           static_cast<UINT>((d.pushed ? ODS_SELECTED : 0) | (d.focused ? ODS_FOCUS : 0) |
                                             (IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED)),
                           hwnd, dc, rc, 0};
        // The parent draws the whole button into the paint DC, and nothing else is drawn here.
        SendMessageA(GetParent(hwnd), WM_DRAWITEM, static_cast<WPARAM>(dis.CtlID), reinterpret_cast<LPARAM>(&dis));
        return;
    }
    FillCtlColor(hwnd, WM_CTLCOLORBTN, dc, rc, GetSysColor(COLOR_BTNTEXT), GetSysColor(COLOR_BTNFACE));
    char text[256];
    // At most 255 characters are drawn; n is the copied length.
    const int n = GetWindowTextA(hwnd, text, sizeof text);
    paint.SelectFont(d.font);
    SetBkMode(dc, TRANSPARENT);
    if (!IsWindowEnabled(hwnd))
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    if (kind == BS_GROUPBOX) {
        const int h = FontHeight(d.font);
        // The top edge of the frame runs through the middle of the label line: with a 16-pixel
        // font it starts 8 pixels down.
        RECT frame{rc.left, rc.top + h / 2, rc.right, rc.bottom};
        FrameRect(dc, &frame, GetSysColorBrush(COLOR_BTNSHADOW));
        RECT label{rc.left + 8, rc.top, rc.right - 8, rc.top + h};
        const int w = n > 0 ? TextWidth(d.font, text, n) : 0;
        // The label background is filled 2 pixels wider on each side, which cuts a gap in the
        // frame line behind the text.
        if (w > 0)
            FillSolid(dc, RECT{label.left - 2, label.top, label.left + w + 2, label.bottom}, GetSysColor(COLOR_BTNFACE));
        DrawTextA(dc, text, n, &label, DT_SINGLELINE);
    } else if (kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || IsRadio(kind)) {
        const int box = 13;
        // The 13-pixel box is centred vertically: a client height of 25 gives a top of 6.
        const int top = (rc.bottom - box) / 2;
        RECT b{rc.left, top, rc.left + box, top + box};
        FillSolid(dc, b, GetSysColor(COLOR_WINDOW));
        FrameRect(dc, &b, GetSysColorBrush(COLOR_BTNSHADOW));
        // Only BST_CHECKED draws the 7-pixel inner square, so an indeterminate box looks
        // unchecked.
        if (d.check == BST_CHECKED) {
            RECT mark{b.left + 3, b.top + 3, b.right - 3, b.bottom - 3};
            FillSolid(dc, mark, GetSysColor(COLOR_WINDOWTEXT));
        }
        RECT label{rc.left + box + 4, rc.top, rc.right, rc.bottom};
        // A picture given to a check box stands between the box and the text (BS_BITMAP: in
        // place of the text).
        if (d.bitmap) {
            BITMAP bm{};
            GetObjectA(d.bitmap, sizeof bm, &bm);
            DrawBitmap(dc, d.bitmap, RECT{label.left, rc.top, label.left + bm.bmWidth, rc.bottom}, true);
            // The text moves right past the bitmap, with a 4-pixel gap.
            label.left += bm.bmWidth + 4;
        }
        if (!(style & BS_BITMAP) || !d.bitmap)
            DrawTextA(dc, text, n, &label, DT_SINGLELINE | DT_VCENTER);
    } else {
        // Push buttons, plain or with a bitmap.
        FrameRect(dc, &rc, GetSysColorBrush(d.pushed ? COLOR_3DDKSHADOW : COLOR_BTNSHADOW));
        // A default push button gets a second dark frame one pixel inside the first.
        if (kind == BS_DEFPUSHBUTTON) {
            RECT inner{rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1};
            FrameRect(dc, &inner, GetSysColorBrush(COLOR_3DDKSHADOW));
        }
        // A pushed button's bitmap or text moves one pixel right and one pixel down.
        const int shift = d.pushed ? 1 : 0;
        if ((style & BS_BITMAP) && d.bitmap) {
            DrawBitmap(dc, d.bitmap, rc, true, shift);
        } else {
            RECT label{rc.left + shift, rc.top + shift, rc.right + shift, rc.bottom + shift};
            DrawTextA(dc, text, n, &label, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
        }
    }
}

// Each handled message changes ButtonData and invalidates the window so that Paint redraws it;
// clicks reach the parent only through Click.
LRESULT ButtonMessage(HWND hwnd, ButtonData& d, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SETTEXT:
        return SetTextAndRepaint(hwnd, wParam, lParam);
    case WM_SETFONT:
        return KeepFont(hwnd, d.font, wParam, lParam);
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(d.font);
    case BM_GETCHECK:
        return d.check;
    case BM_SETCHECK:
        // Only the two low bits are kept, so any wParam maps into the three check states plus one
        // more; no notification is sent.
        d.check = static_cast<int>(wParam) & 3;
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case BM_GETSTATE:
        return d.check | (d.pushed ? BST_PUSHED : 0) | (d.focused ? BST_FOCUS : 0);
    case BM_SETSTATE:
        // Changes only the pushed look; no click follows from it.
        d.pushed = wParam != 0;
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case BM_SETSTYLE:
        // Only the type bits are replaced and the other style bits stay; a nonzero low word of
        // lParam asks for a repaint.
        SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>((Style(hwnd) & ~BS_TYPEMASK) | (wParam & BS_TYPEMASK)));
        if (LOWORD(lParam))
            InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case BM_CLICK:
        // A disabled button ignores BM_CLICK; the click skips the pushed phase entirely.
        if (IsWindowEnabled(hwnd))
            Click(hwnd, d);
        return 0;
    case BM_SETIMAGE:
        return SetBitmapImage(hwnd, d.bitmap, wParam, lParam);
    case BM_GETIMAGE:
        return wParam == IMAGE_BITMAP ? reinterpret_cast<LRESULT>(d.bitmap) : 0;
    case WM_NCHITTEST:
        // A group box lies over the controls it frames (it comes first in its template, so
        // first in the Z order): the mouse goes through it to them.
        if (Kind(hwnd) == BS_GROUPBOX)
            return HTTRANSPARENT;
        return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // A group box takes no press and never becomes pushed or captures the mouse.
        if (Kind(hwnd) == BS_GROUPBOX)
            return 0;
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        d.pushed = true;
        d.tracking = true;
        // The capture keeps button-up and mouse moves coming here even after the pointer leaves,
        // so a press can end outside without a click.
        SetCapture(hwnd);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_MOUSEMOVE:
        if (d.tracking) {
            RECT rc{};
            GetClientRect(hwnd, &rc);
            const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // The pushed look follows the pointer: leaving the client area unpushes, coming back
            // pushes again, and only a change triggers a repaint.
            const bool inside = p.x >= rc.left && p.x < rc.right && p.y >= rc.top && p.y < rc.bottom;
            if (inside != d.pushed) {
                d.pushed = inside;
                InvalidateRect(hwnd, nullptr, TRUE);
            }
        }
        return 0;
    case WM_LBUTTONUP: {
        if (!d.tracking)
            return 0;
        // tracking is cleared before ReleaseCapture, so the WM_CAPTURECHANGED it causes finds
        // nothing to cancel.
        d.tracking = false;
        const bool click = d.pushed;
        d.pushed = false;
        if (GetCapture() == hwnd)
            ReleaseCapture();
        InvalidateRect(hwnd, nullptr, TRUE);
        // A release with the pointer outside ends the press with no click.
        if (click)
            Click(hwnd, d);
        return 0;
    }
    case WM_KEYDOWN:
        // Space on a group box is ignored, so the box is never pushed this way and the key-up
        // below never clicks it.
        if (wParam == VK_SPACE && Kind(hwnd) != BS_GROUPBOX) {
            d.pushed = true;
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    case WM_KEYUP:
        // A Space key-up clicks only after something pushed the button, such as the key-down
        // above.
        if (wParam == VK_SPACE && d.pushed) {
            d.pushed = false;
            InvalidateRect(hwnd, nullptr, TRUE);
            Click(hwnd, d);
        }
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        d.focused = message == WM_SETFOCUS;
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_CAPTURECHANGED:
        // A capture taken by another window cancels a mouse press without a click.
        if (d.tracking && reinterpret_cast<HWND>(lParam) != hwnd) {
            d.tracking = false;
            d.pushed = false;
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    case WM_PAINT:
        Paint(hwnd, d);
        return 0;
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

}  // namespace

void RegisterButton()
{
    // The class is registered under WC_BUTTONA with ButtonProc and COLOR_BTNFACE as its colour.
    RegisterControlClass(WC_BUTTONA, ButtonProc, COLOR_BTNFACE);
}

}  // namespace velor::controls::detail
