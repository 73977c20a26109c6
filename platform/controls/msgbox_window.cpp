// The message box as a real window: a plain box of ours (a caption band, an icon, the text, the
// buttons of its type) shown modally over its owner, which is disabled while the box is open,
// and its own loop, which ends when a button is pressed and answers that button.
//
// Keys in the box: Enter presses the button that has the focus (the default button when the
// focus is elsewhere), Escape and the close of the window answer the box's way out (Cancel, or
// OK for a box with OK alone; boxes without one keep waiting for a choice, as the system's do),
// Tab, Shift+Tab and the arrows move the focus between the buttons, Space presses the focused
// button. Mouse and keys for a disabled window (the blocked owner) are dropped; a press there
// brings the box forward. Every message of the loop is offered first to the thread's WH_MSGFILTER hooks with
// MSGF_DIALOGBOX; one they consume is skipped. WM_QUIT ends the box with no button (0) and is
// queued again for the loop around it.
//
// The text is drawn in the controls' default face, which reads the program's plain 8-bit texts
// (English, Windows-1252) right; the program gives its Persian messages to its own skinned box.
#include "platform/controls/controls.h"
#include "platform/controls/internal.h"

#include "platform/gdi/wingdi.h"
#include "platform/win/msgbox.h"
#include "platform/win/winbase.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

namespace velor::controls::detail {

namespace {

constexpr char kBoxClass[] = "VelorMessageBox";

constexpr int kMargin = 14;
constexpr int kCaptionHeight = 24;
constexpr int kIconSize = 32;
constexpr int kIconGap = 12;
constexpr int kMaxTextWidth = 420;
constexpr int kMinTextWidth = 120;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 24;
constexpr int kButtonGap = 8;
constexpr COLORREF kCaptionColour = RGB(46, 82, 140);
constexpr COLORREF kCaptionTextColour = RGB(255, 255, 255);

struct ButtonSpec {
    int id;
    const char* text;
};

// The buttons of each type, in order, and the answer of Escape (0: Escape does nothing).
struct TypeSpec {
    std::vector<ButtonSpec> buttons;
    int escape;
};

TypeSpec SpecOf(UINT type)
{
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{{IDOK, "OK"}, {IDCANCEL, "Cancel"}}, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {{{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}}, 0};
    case MB_YESNOCANCEL: return {{{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}}, IDCANCEL};
    case MB_YESNO: return {{{IDYES, "&Yes"}, {IDNO, "&No"}}, 0};
    case MB_RETRYCANCEL: return {{{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}}, IDCANCEL};
    default: return {{{IDOK, "OK"}}, IDOK};
    }
}

// The default button's place in the row (MB_DEFBUTTON2, 3), kept inside the row.
size_t DefaultIndex(UINT type, size_t count)
{
    const size_t asked = (type & MB_DEFMASK) == MB_DEFBUTTON3 ? 2 : (type & MB_DEFMASK) == MB_DEFBUTTON2 ? 1 : 0;
    return std::min(asked, count - 1);
}

// What the icon shows: its colour and the sign drawn in it.
struct IconSpec {
    COLORREF colour;
    const char* sign;
};

bool IconOf(UINT type, IconSpec* icon)
{
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND: *icon = {RGB(200, 40, 40), "X"}; return true;
    case MB_ICONQUESTION: *icon = {RGB(40, 90, 190), "?"}; return true;
    case MB_ICONEXCLAMATION: *icon = {RGB(230, 170, 20), "!"}; return true;
    case MB_ICONASTERISK: *icon = {RGB(40, 90, 190), "i"}; return true;
    default: return false;
    }
}

struct Box {
    HWND defaultButton = nullptr;
    std::string caption, text;
    HFONT font = nullptr, bold = nullptr;
    bool hasIcon = false;
    IconSpec icon{};
    RECT textRect{};
    std::vector<HWND> buttons;
    int escape = 0;
    int answer = 0;
    bool done = false;
};

Box* BoxOf(HWND hwnd) { return reinterpret_cast<Box*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)); }

void Finish(Box& box, int answer)
{
    box.answer = answer;
    box.done = true;
}

// A filled circle, one row at a time.
void FillCircle(HDC dc, RECT r, COLORREF colour)
{
    HBRUSH brush = CreateSolidBrush(colour);
    const double radius = (r.right - r.left) / 2.0;
    const double cx = r.left + radius, cy = r.top + radius;
    for (int y = r.top; y < r.bottom; ++y) {
        const double dy = y + 0.5 - cy;
        const double half = radius * radius - dy * dy;
        if (half <= 0)
            continue;
        const int w = static_cast<int>(std::sqrt(half) + 0.5);
        RECT row{static_cast<LONG>(cx) - w, y, static_cast<LONG>(cx) + w, y + 1};
        FillRect(dc, &row, brush);
    }
    DeleteObject(brush);
}

void Paint(HWND hwnd, Box& box)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client;
    GetClientRect(hwnd, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    FrameRect(dc, &client, GetSysColorBrush(COLOR_3DDKSHADOW));

    HBRUSH band = CreateSolidBrush(kCaptionColour);
    RECT caption{client.left + 1, client.top + 1, client.right - 1, client.top + kCaptionHeight};
    FillRect(dc, &caption, band);
    DeleteObject(band);
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ oldFont = SelectObject(dc, box.bold);
    SetTextColor(dc, kCaptionTextColour);
    RECT captionText{caption.left + 8, caption.top, caption.right - 8, caption.bottom};
    DrawTextA(dc, box.caption.c_str(), static_cast<int>(box.caption.size()), &captionText,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);

    if (box.hasIcon) {
        RECT icon{kMargin, kCaptionHeight + kMargin, kMargin + kIconSize, kCaptionHeight + kMargin + kIconSize};
        FillCircle(dc, icon, box.icon.colour);
        DrawTextA(dc, box.icon.sign, -1, &icon, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
    }

    SelectObject(dc, box.font);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    RECT text = box.textRect;
    DrawTextA(dc, box.text.c_str(), static_cast<int>(box.text.size()), &text, DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, oldFont);
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK BoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Box* box = BoxOf(hwnd);
    switch (message) {
    case WM_PAINT:
        if (box) {
            Paint(hwnd, *box);
            return 0;
        }
        break;
    case WM_ERASEBKGND:
        return 1;
    case WM_COMMAND:
        if (box && HIWORD(wParam) == BN_CLICKED && lParam != 0)
            Finish(*box, LOWORD(wParam));
        return 0;
    case WM_CLOSE:
        if (box && box->escape)
            Finish(*box, box->escape);
        return 0;
    case WM_LBUTTONDOWN:
        // The caption band moves the box, as a title bar does.
        if (static_cast<short>(HIWORD(lParam)) < kCaptionHeight)
            SendMessageA(hwnd, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
        return 0;
    default:
        break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

void RegisterBoxClass()
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = BoxProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kBoxClass;
    RegisterClassA(&wc);
}

// The text's size when wrapped at `width`. A word longer than that (a path) keeps its width.
SIZE MeasureText(HFONT font, const std::string& text, int width)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    RECT r{0, 0, width, 0};
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
    SelectObject(dc, old);
    DeleteDC(dc);
    return SIZE{r.right - r.left, std::max<LONG>(r.bottom - r.top, 1)};
}

// Centred on the owner, or on the screen without one; kept on the screen.
POINT PlaceBox(HWND owner, SIZE size)
{
    RECT around{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (owner && IsWindowVisible(owner) && !IsIconic(owner))
        GetWindowRect(owner, &around);
    POINT at{(around.left + around.right - size.cx) / 2, (around.top + around.bottom - size.cy) / 2};
    at.x = std::max<LONG>(0, std::min<LONG>(at.x, GetSystemMetrics(SM_CXSCREEN) - size.cx));
    at.y = std::max<LONG>(0, std::min<LONG>(at.y, GetSystemMetrics(SM_CYSCREEN) - size.cy));
    return at;
}

HWND MakeBoxWindow(Box& box, HWND owner, UINT type)
{
    const TypeSpec spec = SpecOf(type);
    box.escape = spec.escape;
    box.hasIcon = IconOf(type, &box.icon);

    const int iconWidth = box.hasIcon ? kIconSize + kIconGap : 0;
    // Wrapped at the usual width; a word that does not fit widens the box, up to the screen.
    SIZE text = MeasureText(box.font, box.text, kMaxTextWidth);
    if (text.cx > kMaxTextWidth) {
        const int widest = std::max(kMaxTextWidth, GetSystemMetrics(SM_CXSCREEN) - 2 * kMargin - iconWidth);
        text = MeasureText(box.font, box.text, std::min<int>(text.cx, widest));
        text.cx = std::min<LONG>(text.cx, widest);
    }
    const int buttonsWidth = static_cast<int>(spec.buttons.size()) * (kButtonWidth + kButtonGap) - kButtonGap;
    const int inner = std::max<int>(iconWidth + std::max<int>(text.cx, kMinTextWidth), buttonsWidth);
    const int bodyHeight = std::max<int>(text.cy, box.hasIcon ? kIconSize : 0);
    const SIZE size{inner + 2 * kMargin, kCaptionHeight + kMargin + bodyHeight + kMargin + kButtonHeight + kMargin};
    const int textTop = kCaptionHeight + kMargin + (box.hasIcon && text.cy < kIconSize ? (kIconSize - text.cy) / 2 : 0);
    box.textRect = RECT{kMargin + iconWidth, textTop, kMargin + iconWidth + text.cx, textTop + text.cy};

    const POINT at = PlaceBox(owner, size);
    DWORD exStyle = 0;
    if (type & MB_TOPMOST)
        exStyle |= WS_EX_TOPMOST;
    HWND hwnd = CreateWindowExA(exStyle, kBoxClass, box.caption.c_str(), WS_POPUP | WS_CLIPCHILDREN, at.x, at.y,
                                size.cx, size.cy, owner, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!hwnd)
        return nullptr;
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&box));

    const size_t defaultIndex = DefaultIndex(type, spec.buttons.size());
    int x = (size.cx - buttonsWidth) / 2;
    const int y = size.cy - kMargin - kButtonHeight;
    for (size_t i = 0; i < spec.buttons.size(); ++i) {
        const DWORD kind = i == defaultIndex ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
        HWND b = CreateWindowExA(0, "Button", spec.buttons[i].text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | kind, x, y,
                                 kButtonWidth, kButtonHeight, hwnd,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(spec.buttons[i].id)),
                                 GetModuleHandleA(nullptr), nullptr);
        if (!b) {
            DestroyWindow(hwnd);
            return nullptr;
        }
        SendMessageA(b, WM_SETFONT, reinterpret_cast<WPARAM>(box.font), FALSE);
        box.buttons.push_back(b);
        x += kButtonWidth + kButtonGap;
    }
    box.defaultButton = box.buttons[defaultIndex];
    return hwnd;
}

bool IsBoxWindow(HWND box, HWND hwnd) { return hwnd == box || IsChild(box, hwnd); }

// Moves the focus `step` buttons on, round the row.
void MoveFocus(Box& box, int step)
{
    const HWND focus = GetFocus();
    const auto at = std::find(box.buttons.begin(), box.buttons.end(), focus);
    const int count = static_cast<int>(box.buttons.size());
    const int from = at == box.buttons.end() ? 0 : static_cast<int>(at - box.buttons.begin());
    SetFocus(box.buttons[static_cast<size_t>(((from + step) % count + count) % count)]);
}

// The keys the box takes itself; true when the message is used up.
bool TakeKey(HWND hwnd, Box& box, const MSG& msg)
{
    if (!IsBoxWindow(hwnd, msg.hwnd))
        return false;
    if (msg.message == WM_CHAR || msg.message == WM_KEYUP)
        return msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE || msg.wParam == VK_TAB;
    if (msg.message != WM_KEYDOWN)
        return false;
    switch (msg.wParam) {
    case VK_RETURN: {
        const HWND focus = GetFocus();
        const bool onButton = std::find(box.buttons.begin(), box.buttons.end(), focus) != box.buttons.end();
        Finish(box, GetDlgCtrlID(onButton ? focus : box.defaultButton));
        return true;
    }
    case VK_ESCAPE:
        if (box.escape)
            Finish(box, box.escape);
        return true;
    case VK_TAB:
        MoveFocus(box, (GetKeyState(VK_SHIFT) & 0x8000) ? -1 : 1);
        return true;
    case VK_LEFT:
    case VK_UP:
        MoveFocus(box, -1);
        return true;
    case VK_RIGHT:
    case VK_DOWN:
        MoveFocus(box, 1);
        return true;
    default:
        return false;
    }
}

// Input for a disabled window (the blocked owner and its controls) is not delivered, as on the
// system; a press there brings the box forward instead.
bool IsBlockedInput(HWND hwnd, const MSG& msg)
{
    const bool mouse = msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST;
    const bool key = msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST;
    if ((!mouse && !key) || !msg.hwnd || !IsWindow(msg.hwnd) || IsBoxWindow(hwnd, msg.hwnd))
        return false;
    const HWND root = GetAncestor(msg.hwnd, GA_ROOT);
    if (IsWindowEnabled(msg.hwnd) && (!root || IsWindowEnabled(root)))
        return false;
    if (msg.message == WM_LBUTTONDOWN || msg.message == WM_RBUTTONDOWN)
        SetForegroundWindow(hwnd);
    return true;
}

int RunBox(HWND hwnd, Box& box)
{
    while (!box.done && IsWindow(hwnd)) {
        MSG msg;
        const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got <= 0) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return 0;
        }
        if (CallMsgFilterA(&msg, MSGF_DIALOGBOX) || IsBlockedInput(hwnd, msg) || TakeKey(hwnd, box, msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return box.done ? box.answer : 0;
}

int ShowMessageBoxWindow(const velor::platform::ShownMessageBox& shown)
{
    RegisterControlClasses();
    static std::once_flag registered;
    std::call_once(registered, RegisterBoxClass);

    // The box blocks the top-level window it belongs to; a box without an owner blocks nothing.
    HWND owner = shown.owner && IsWindow(shown.owner) ? GetAncestor(shown.owner, GA_ROOT) : nullptr;
    Box box;
    box.caption = shown.caption;
    box.text = shown.text;
    box.font = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma");
    box.bold = CreateFontA(-12, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma");

    const HWND previousFocus = GetFocus();
    const bool disabledOwner = owner && IsWindowEnabled(owner);
    if (disabledOwner)
        EnableWindow(owner, FALSE);
    int answer = 0;
    if (HWND hwnd = MakeBoxWindow(box, owner, shown.type)) {
        ShowWindow(hwnd, SW_SHOWNORMAL);
        SetActiveWindow(hwnd);
        SetFocus(box.defaultButton);
        // The box appears whole, its buttons with it.
        UpdateWindow(hwnd);
        for (HWND b : box.buttons)
            UpdateWindow(b);
        answer = RunBox(hwnd, box);
        // The owner comes back before the box goes, so that the activation returns to it.
        if (disabledOwner && IsWindow(owner))
            EnableWindow(owner, TRUE);
        if (IsWindow(hwnd)) {
            ShowWindow(hwnd, SW_HIDE);
            if (owner && IsWindow(owner) && (GetActiveWindow() == hwnd || GetActiveWindow() == nullptr))
                SetActiveWindow(owner);
            SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
            DestroyWindow(hwnd);
        }
        if (previousFocus && IsWindow(previousFocus) && IsWindowEnabled(previousFocus))
            SetFocus(previousFocus);
    }
    if (disabledOwner && IsWindow(owner))
        EnableWindow(owner, TRUE);
    DeleteObject(box.font);
    DeleteObject(box.bold);
    return answer;
}

}  // namespace

void InstallMessageBoxWindow() { velor::platform::SetMessageBoxWindowFunction(ShowMessageBoxWindow); }

}  // namespace velor::controls::detail
