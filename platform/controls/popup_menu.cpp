// TrackPopupMenu: the popup menu as a real top-level window ("#32768", borderless and topmost,
// so the SDL backend shows it as a window of its own and the headless screen keeps its pixels),
// and the modal loop that runs while it is open.
//
// The loop's contract:
//   - it takes every message of the thread; each one is offered first to the thread's
//     WH_MSGFILTER hooks with MSGF_MENU (pt filled with the screen point), and one they consume
//     is skipped;
//   - key downs posted to any window of the thread are menu keys (Up, Down, Left, Right, Enter,
//     Escape, Alt, F10, mnemonic letters); key ups and characters are swallowed, so nothing is
//     typed into the focused control behind the menu;
//   - mouse messages select, open and choose items; a press outside every open popup closes the
//     menu and is not delivered (the user only meant to close it); a button release that no
//     press in the loop and no move over an item came before (the release of the press that
//     opened the menu) is ignored;
//   - everything else is dispatched as usual;
//   - it ends on Escape at the outermost level, an item chosen, a click outside, WM_CANCELMODE
//     posted to the owner or reaching the owner's default procedure (EnableWindow(FALSE) sends
//     one), EndMenu, the loss of the capture to another window, the owner's destruction, or
//     WM_QUIT (queued again for the loop around it).
#include "platform/controls/controls.h"
#include "platform/controls/menu.h"
#include "platform/controls/menu_internal.h"

#include "platform/display/paint.h"
#include "platform/gdi/wingdi.h"
#include "platform/win/menu_mode.h"
#include "platform/win/winbase.h"

#include <algorithm>
#include <cctype>

using MenuItemCopy = velor::controls::detail::MenuItem;

namespace {

constexpr char kPopupClass[] = "#32768";
constexpr int kBorder = 3;          // frame around the items
constexpr int kCheckGutter = 20;    // the check mark's column, left of the text
constexpr int kArrowGutter = 18;    // the submenu arrow's column, right of the text
constexpr int kAcceleratorGap = 16; // between the text and the text after its tab
constexpr int kSeparatorHeight = 8;
constexpr int kMinItemHeight = 18;
constexpr DWORD kErrorPopupAlreadyActive = 1446;  // ERROR_POPUP_ALREADY_ACTIVE

struct Level {
    HMENU menu = nullptr;
    HWND hwnd = nullptr;
    std::vector<MenuItemCopy> items;
    std::vector<RECT> rects;  // client coordinates of the popup window
    HBRUSH background = nullptr;
    int selected = -1;
};

struct Loop {
    HWND owner = nullptr;
    UINT flags = 0;
    std::vector<Level> levels;
    bool done = false;
    UINT chosen = 0;
    // A release counts only after a press in the loop or a move over an item: the release of
    // the press that opened the menu must not close it.
    bool armed = false;
};

thread_local Loop* t_loop = nullptr;

bool IsSeparator(const MenuItemCopy& item) { return (item.flags & MF_SEPARATOR) != 0; }
bool IsOwnerDrawn(const MenuItemCopy& item) { return (item.flags & MF_OWNERDRAW) != 0; }
bool IsGrayed(const MenuItemCopy& item) { return (item.flags & (MF_GRAYED | MF_DISABLED)) != 0; }
bool HasSubmenu(const MenuItemCopy& item) { return (item.flags & MF_POPUP) && IsMenu(item.popup); }

// The letter after a single '&' ("&&" is a literal '&'); 0 when the text names none, as
// "File&" does.
char Mnemonic(const std::string& text)
{
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&')
            continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 1])));
    }
    return 0;
}

// The text before and after its tab (the accelerator's text).
std::pair<std::string, std::string> SplitAtTab(const std::string& text)
{
    const size_t tab = text.find('\t');
    if (tab == std::string::npos)
        return {text, std::string()};
    return {text.substr(0, tab), text.substr(tab + 1)};
}

HFONT MenuFont() { return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

SIZE TextSize(HDC dc, const std::string& text)
{
    RECT r{0, 0, 0, 0};
    if (!text.empty())
        DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_SINGLELINE | DT_CALCRECT);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

Level* LevelOf(HWND hwnd)
{
    if (!t_loop)
        return nullptr;
    for (Level& level : t_loop->levels)
        if (level.hwnd == hwnd)
            return &level;
    return nullptr;
}

// Item rectangles and the window's size; owner-drawn items are measured by the owner.
SIZE Layout(Level& level, HWND owner)
{
    HDC dc = GetDC(nullptr);
    HGDIOBJ oldFont = SelectObject(dc, MenuFont());
    const int textHeight = std::max<int>(TextSize(dc, "Xg").cy, 1);
    const int itemHeight = std::max(kMinItemHeight, textHeight + 6);
    std::vector<int> heights;
    int textWidth = 0, acceleratorWidth = 0, ownerWidth = 0;
    for (const MenuItemCopy& item : level.items) {
        if (IsSeparator(item)) {
            heights.push_back(kSeparatorHeight);
        } else if (IsOwnerDrawn(item)) {
            MEASUREITEMSTRUCT mis{ODT_MENU, 0, item.id, 0, static_cast<UINT>(itemHeight), item.data};
            if (owner)
                SendMessageA(owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis));
            heights.push_back(static_cast<int>(std::max<UINT>(mis.itemHeight, 1)));
            ownerWidth = std::max(ownerWidth, static_cast<int>(mis.itemWidth));
        } else {
            auto [text, accelerator] = SplitAtTab(item.text);
            textWidth = std::max<int>(textWidth, TextSize(dc, text).cx);
            acceleratorWidth = std::max<int>(acceleratorWidth, TextSize(dc, accelerator).cx);
            heights.push_back(itemHeight);
        }
    }
    SelectObject(dc, oldFont);
    ReleaseDC(nullptr, dc);

    int inner = kCheckGutter + textWidth + kArrowGutter;
    if (acceleratorWidth > 0)
        inner += kAcceleratorGap + acceleratorWidth;
    inner = std::max({inner, kCheckGutter + ownerWidth, 60});
    level.rects.clear();
    int y = kBorder;
    for (int h : heights) {
        level.rects.push_back(RECT{kBorder, y, kBorder + inner, y + h});
        y += h;
    }
    return SIZE{inner + 2 * kBorder, std::max(y + kBorder, 2 * kBorder + 4)};
}

POINT KeepOnScreen(POINT at, SIZE size)
{
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    at.x = std::max<LONG>(0, std::min<LONG>(at.x, sw - size.cx));
    at.y = std::max<LONG>(0, std::min<LONG>(at.y, sh - size.cy));
    return at;
}

void Invalidate(const Level& level) { InvalidateRect(level.hwnd, nullptr, TRUE); }

POINT Align(UINT flags, POINT at, SIZE size)
{
    if (flags & TPM_CENTERALIGN)
        at.x -= size.cx / 2;
    else if (flags & TPM_RIGHTALIGN)
        at.x -= size.cx;
    if (flags & TPM_VCENTERALIGN)
        at.y -= size.cy / 2;
    else if (flags & TPM_BOTTOMALIGN)
        at.y -= size.cy;
    return at;
}

// Opens `menu` as a new innermost level at the screen point, placed by the alignment flags.
bool OpenLevel(Loop& loop, HMENU menu, POINT at, UINT align = 0, SIZE* sizeOut = nullptr)
{
    Level level;
    level.menu = menu;
    if (!velor::controls::detail::CopyMenu(menu, &level.items, &level.background))
        return false;
    SIZE size = Layout(level, loop.owner);
    if (sizeOut)
        *sizeOut = size;
    at = KeepOnScreen(Align(align, at, size), size);
    level.hwnd = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kPopupClass, "", WS_POPUP, at.x, at.y, size.cx,
                                 size.cy, loop.owner, nullptr, nullptr, nullptr);
    if (!level.hwnd)
        return false;
    loop.levels.push_back(std::move(level));
    ShowWindow(loop.levels.back().hwnd, SW_SHOWNA);
    return true;
}

void CloseLevelsAbove(Loop& loop, size_t keep)
{
    while (loop.levels.size() > keep) {
        HWND hwnd = loop.levels.back().hwnd;
        loop.levels.pop_back();
        if (IsWindow(hwnd))
            DestroyWindow(hwnd);
    }
    if (!loop.levels.empty())
        Invalidate(loop.levels.back());
}

void Select(Loop& loop, size_t levelIndex, int item)
{
    Level& level = loop.levels[levelIndex];
    if (level.selected == item)
        return;
    level.selected = item;
    Invalidate(level);
}

// Opens the submenu of the level's selected item beside it; `selectFirst` for the keyboard.
void OpenSubmenu(Loop& loop, size_t levelIndex, bool selectFirst);

int NextSelectable(const Level& level, int from, int step)
{
    const int n = static_cast<int>(level.items.size());
    if (n == 0)
        return -1;
    int i = from;
    for (int tries = 0; tries < n; ++tries) {
        i = (i + step + n) % n;
        if (!IsSeparator(level.items[size_t(i)]))
            return i;
    }
    return -1;
}

void OpenSubmenu(Loop& loop, size_t levelIndex, bool selectFirst)
{
    CloseLevelsAbove(loop, levelIndex + 1);
    Level& level = loop.levels[levelIndex];
    if (level.selected < 0)
        return;
    const MenuItemCopy& item = level.items[size_t(level.selected)];
    if (!HasSubmenu(item) || IsGrayed(item))
        return;
    RECT window, itemRect = level.rects[size_t(level.selected)];
    GetWindowRect(level.hwnd, &window);
    POINT at{window.right - kBorder, window.top + itemRect.top - kBorder};
    HMENU sub = item.popup;
    SIZE size{};
    if (!OpenLevel(loop, sub, at, 0, &size))
        return;
    // No room on the right: open on the left of the parent instead.
    if (window.right - kBorder + size.cx > GetSystemMetrics(SM_CXSCREEN)) {
        RECT r;
        GetWindowRect(loop.levels.back().hwnd, &r);
        MoveWindow(loop.levels.back().hwnd, std::max<LONG>(0, window.left + kBorder - size.cx), r.top, size.cx,
                   size.cy, TRUE);
    }
    if (selectFirst)
        Select(loop, loop.levels.size() - 1, NextSelectable(loop.levels.back(), -1, 1));
}

void End(Loop& loop, UINT command)
{
    loop.chosen = command;
    loop.done = true;
}

// Enter on the item, or its mnemonic, or a release over it.
void Activate(Loop& loop, size_t levelIndex, int item, bool byKeyboard)
{
    Level& level = loop.levels[levelIndex];
    if (item < 0 || item >= static_cast<int>(level.items.size()))
        return;
    const MenuItemCopy& mi = level.items[size_t(item)];
    if (IsSeparator(mi) || IsGrayed(mi))
        return;
    Select(loop, levelIndex, item);
    if (mi.flags & MF_POPUP) {
        OpenSubmenu(loop, levelIndex, byKeyboard);
        return;
    }
    End(loop, mi.id);
}

void HandleKey(Loop& loop, WPARAM key)
{
    const size_t inner = loop.levels.size() - 1;
    Level& level = loop.levels[inner];
    switch (key) {
    case VK_ESCAPE:
        if (inner > 0)
            CloseLevelsAbove(loop, inner);
        else
            End(loop, 0);
        return;
    case VK_MENU:
    case VK_F10:
        End(loop, 0);
        return;
    case VK_DOWN:
        Select(loop, inner, NextSelectable(level, level.selected < 0 ? -1 : level.selected, 1));
        return;
    case VK_UP:
        Select(loop, inner,
               NextSelectable(level, level.selected < 0 ? static_cast<int>(level.items.size()) : level.selected, -1));
        return;
    case VK_RIGHT:
        if (level.selected >= 0 && (level.items[size_t(level.selected)].flags & MF_POPUP))
            OpenSubmenu(loop, inner, true);
        return;
    case VK_LEFT:
        if (inner > 0)
            CloseLevelsAbove(loop, inner);
        return;
    case VK_RETURN:
        Activate(loop, inner, level.selected, true);
        return;
    default:
        break;
    }
    if (!((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')))
        return;
    // Mnemonics: one item with the letter is activated; several take turns being selected.
    std::vector<int> matches;
    for (size_t i = 0; i < level.items.size(); ++i)
        if (!IsSeparator(level.items[i]) && !IsOwnerDrawn(level.items[i]) &&
            Mnemonic(level.items[i].text) == static_cast<char>(key))
            matches.push_back(static_cast<int>(i));
    if (matches.empty()) {
        MessageBeep(0);
        return;
    }
    if (matches.size() == 1) {
        Activate(loop, inner, matches[0], true);
        return;
    }
    auto next = std::upper_bound(matches.begin(), matches.end(), level.selected);
    Select(loop, inner, next == matches.end() ? matches[0] : *next);
}

// The level and item under the screen point, innermost first; false when it is over no popup.
bool HitTest(const Loop& loop, POINT screen, size_t* levelIndex, int* item)
{
    for (size_t k = loop.levels.size(); k-- > 0;) {
        const Level& level = loop.levels[k];
        RECT window;
        if (!GetWindowRect(level.hwnd, &window) || screen.x < window.left || screen.x >= window.right ||
            screen.y < window.top || screen.y >= window.bottom)
            continue;
        *levelIndex = k;
        *item = -1;
        POINT client{screen.x - window.left, screen.y - window.top};
        for (size_t i = 0; i < level.rects.size(); ++i) {
            const RECT& r = level.rects[i];
            if (client.x >= r.left && client.x < r.right && client.y >= r.top && client.y < r.bottom)
                *item = static_cast<int>(i);
        }
        return true;
    }
    return false;
}

bool IsButtonDown(UINT m)
{
    return m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN || m == WM_LBUTTONDBLCLK ||
           m == WM_RBUTTONDBLCLK || m == 0x0209 /* WM_MBUTTONDBLCLK */;
}

void HandleMouse(Loop& loop, UINT message, POINT screen)
{
    size_t levelIndex = 0;
    int item = -1;
    const bool over = HitTest(loop, screen, &levelIndex, &item);
    const bool usable = over && item >= 0 && !IsSeparator(loop.levels[levelIndex].items[size_t(item)]);
    if (message == WM_MOUSEMOVE) {
        if (!usable)
            return;
        loop.armed = true;
        const bool sameItem = loop.levels[levelIndex].selected == item;
        Select(loop, levelIndex, item);
        // The submenu that is open stays open while its own item is under the pointer.
        if (!(sameItem && loop.levels.size() > levelIndex + 1)) {
            CloseLevelsAbove(loop, levelIndex + 1);
            if (loop.levels[levelIndex].items[size_t(item)].flags & MF_POPUP)
                OpenSubmenu(loop, levelIndex, false);
        }
        return;
    }
    if (IsButtonDown(message)) {
        if (!over) {
            End(loop, 0);  // a press outside closes the menu; the press is not delivered
            return;
        }
        loop.armed = true;
        if (usable && (loop.levels[levelIndex].items[size_t(item)].flags & MF_POPUP)) {
            Select(loop, levelIndex, item);
            OpenSubmenu(loop, levelIndex, false);
        }
        return;
    }
    const bool chooses =
        message == WM_LBUTTONUP || (message == WM_RBUTTONUP && (loop.flags & TPM_RIGHTBUTTON) != 0);
    if (chooses && loop.armed && usable)
        Activate(loop, levelIndex, item, false);
}

bool IsMouseMessage(UINT m) { return m >= WM_MOUSEFIRST && m <= WM_MOUSELAST; }

void FillPoint(MSG* msg)
{
    if (IsMouseMessage(msg->message) && msg->message != WM_MOUSEWHEEL && msg->hwnd) {
        POINT p{static_cast<short>(LOWORD(msg->lParam)), static_cast<short>(HIWORD(msg->lParam))};
        ClientToScreen(msg->hwnd, &p);
        msg->pt = p;
    } else if (msg->message == WM_MOUSEWHEEL) {
        msg->pt = POINT{static_cast<short>(LOWORD(msg->lParam)), static_cast<short>(HIWORD(msg->lParam))};
    } else {
        GetCursorPos(&msg->pt);
    }
}

void Handle(Loop& loop, MSG& msg)
{
    switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        HandleKey(loop, msg.wParam);
        return;
    case WM_KEYUP:
    case WM_SYSKEYUP:
    case WM_CHAR:
    case WM_SYSCHAR:
        return;
    default:
        break;
    }
    if (IsMouseMessage(msg.message)) {
        HandleMouse(loop, msg.message, msg.pt);
        return;
    }
    DispatchMessageA(&msg);
    if (msg.message == WM_CANCELMODE && msg.hwnd == loop.owner)
        End(loop, 0);
}

UINT RunLoop(Loop& loop)
{
    while (!loop.done) {
        if (velor::platform::MenuModeEnded() || (loop.owner && !IsWindow(loop.owner)) ||
            !IsWindow(loop.levels.front().hwnd))
            break;
        MSG msg;
        const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (got < 0)
            break;
        FillPoint(&msg);
        if (CallMsgFilterA(&msg, MSGF_MENU))
            continue;
        Handle(loop, msg);
    }
    return loop.done ? loop.chosen : 0;
}

void PaintCheck(HDC dc, const RECT& r, COLORREF color)
{
    HPEN pen = CreatePen(PS_SOLID, 1, color);
    HGDIOBJ old = SelectObject(dc, pen);
    const int cx = r.left + kCheckGutter / 2 - 3, cy = (r.top + r.bottom) / 2;
    for (int k = 0; k < 2; ++k) {
        MoveToEx(dc, cx, cy - 1 + k, nullptr);
        LineTo(dc, cx + 2, cy + 1 + k);
        LineTo(dc, cx + 7, cy - 4 + k);
    }
    SelectObject(dc, old);
    DeleteObject(pen);
}

void PaintArrow(HDC dc, const RECT& r, COLORREF color)
{
    HPEN pen = CreatePen(PS_SOLID, 1, color);
    HGDIOBJ old = SelectObject(dc, pen);
    const int x = r.right - kArrowGutter / 2 - 2, cy = (r.top + r.bottom) / 2;
    for (int k = 0; k < 4; ++k) {
        MoveToEx(dc, x + k, cy - 3 + k, nullptr);
        LineTo(dc, x + k, cy + 4 - k);
    }
    SelectObject(dc, old);
    DeleteObject(pen);
}

void PaintItem(HDC dc, const Level& level, size_t i, HWND owner)
{
    const MenuItemCopy& item = level.items[i];
    const RECT& r = level.rects[i];
    const bool selected = static_cast<int>(i) == level.selected;
    if (IsSeparator(item)) {
        const int y = (r.top + r.bottom) / 2 - 1;
        RECT dark{r.left + 1, y, r.right - 1, y + 1}, light{r.left + 1, y + 1, r.right - 1, y + 2};
        FillRect(dc, &dark, GetSysColorBrush(COLOR_BTNSHADOW));
        FillRect(dc, &light, GetSysColorBrush(COLOR_BTNHIGHLIGHT));
        return;
    }
    if (IsOwnerDrawn(item)) {
        UINT state = 0;
        if (selected)
            state |= ODS_SELECTED;
        if (IsGrayed(item))
            state |= ODS_GRAYED;
        if (item.flags & MF_CHECKED)
            state |= ODS_CHECKED;
        if (item.flags & MFS_DEFAULT)
            state |= ODS_DEFAULT;
        DRAWITEMSTRUCT dis{ODT_MENU, 0, item.id, ODA_DRAWENTIRE, state, reinterpret_cast<HWND>(level.menu),
                           dc, r, item.data};
        if (owner)
            SendMessageA(owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
        return;
    }
    if (selected)
        FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
    const COLORREF color = IsGrayed(item) ? GetSysColor(COLOR_GRAYTEXT)
                           : selected     ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                                          : GetSysColor(COLOR_MENUTEXT);
    SetTextColor(dc, color);
    auto [text, accelerator] = SplitAtTab(item.text);
    RECT textRect{r.left + kCheckGutter, r.top, r.right - kArrowGutter, r.bottom};
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &textRect, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    if (!accelerator.empty())
        DrawTextA(dc, accelerator.c_str(), static_cast<int>(accelerator.size()), &textRect,
                  DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
    if (item.flags & MF_CHECKED)
        PaintCheck(dc, r, color);
    if (item.flags & MF_POPUP)
        PaintArrow(dc, r, color);
}

void Paint(HWND hwnd)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc)
        return;
    RECT client;
    GetClientRect(hwnd, &client);
    const Level* level = LevelOf(hwnd);
    FillRect(dc, &client, level && level->background ? level->background : GetSysColorBrush(COLOR_MENU));
    // A raised frame: light on the top and left, shadow on the right and bottom.
    RECT edges[4] = {{0, 0, client.right, 1}, {0, 0, 1, client.bottom},
                     {client.right - 1, 0, client.right, client.bottom}, {0, client.bottom - 1, client.right, client.bottom}};
    FillRect(dc, &edges[0], GetSysColorBrush(COLOR_BTNHIGHLIGHT));
    FillRect(dc, &edges[1], GetSysColorBrush(COLOR_BTNHIGHLIGHT));
    FillRect(dc, &edges[2], GetSysColorBrush(COLOR_BTNSHADOW));
    FillRect(dc, &edges[3], GetSysColorBrush(COLOR_BTNSHADOW));
    if (level) {
        HGDIOBJ oldFont = SelectObject(dc, MenuFont());
        SetBkMode(dc, TRANSPARENT);
        for (size_t i = 0; i < level->items.size(); ++i)
            PaintItem(dc, *level, i, t_loop ? t_loop->owner : nullptr);
        SelectObject(dc, oldFont);
    }
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK PopupProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        Paint(hwnd);
        return 0;
    case WM_ERASEBKGND:
        return 1;  // the paint fills everything
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;  // the menu never takes the activation from its owner
    case WM_CAPTURECHANGED:
        // Another window took the mouse: the menu cannot go on.
        if (t_loop && !LevelOf(reinterpret_cast<HWND>(lParam)) && LevelOf(hwnd))
            End(*t_loop, 0);
        return 0;
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

void RegisterPopupClass()
{
    WNDCLASSA wc{};
    if (GetClassInfoA(nullptr, kPopupClass, &wc))
        return;
    wc.style = CS_SAVEBITS;
    wc.lpfnWndProc = PopupProc;
    wc.lpszClassName = kPopupClass;
    RegisterClassA(&wc);
}

UINT ShowAndTrack(HMENU menu, UINT flags, POINT at, HWND owner)
{
    RegisterPopupClass();
    Loop loop;
    loop.owner = owner;
    loop.flags = flags;
    t_loop = &loop;
    const velor::platform::MenuMode previous = velor::platform::EnterMenuMode(owner);
    UINT chosen = 0;
    if (OpenLevel(loop, menu, at, flags)) {
        SetCapture(loop.levels.front().hwnd);
        chosen = RunLoop(loop);
    }
    loop.done = true;
    HWND outer = loop.levels.empty() ? nullptr : loop.levels.front().hwnd;
    CloseLevelsAbove(loop, 0);
    if (outer && GetCapture() == outer)
        ReleaseCapture();
    velor::platform::LeaveMenuMode(previous);
    t_loop = nullptr;
    return chosen;
}

}  // namespace

BOOL TrackPopupMenuEx(HMENU h, UINT flags, int x, int y, HWND owner, LPTPMPARAMS)
{
    velor::controls::ShownPopupMenu shown{owner, POINT{x, y}, flags, {}, {}, 0};
    std::vector<MenuItemCopy> items;
    HBRUSH background;
    if (!velor::controls::detail::CopyMenu(h, &items, &background)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (t_loop) {
        SetLastError(kErrorPopupAlreadyActive);  // one menu at a time, as the system allows
        return FALSE;
    }
    for (const MenuItemCopy& mi : items) {
        shown.items.push_back(mi.text);
        shown.ids.push_back(mi.id);
    }
    if (std::optional<UINT> scripted = velor::controls::detail::TakeScriptedAnswer()) {
        shown.answer = *scripted;
    } else if (auto handler = velor::controls::detail::UnscriptedHandler()) {
        shown.answer = handler(shown);
    } else {
        shown.answer = ShowAndTrack(h, flags, POINT{x, y}, owner);
    }
    velor::controls::detail::RecordShown(shown);
    if (flags & TPM_RETURNCMD)
        return static_cast<BOOL>(shown.answer);
    if (shown.answer != 0 && owner)
        PostMessageA(owner, WM_COMMAND, MAKEWPARAM(shown.answer, 0), 0);
    return shown.answer != 0 ? TRUE : FALSE;
}

BOOL TrackPopupMenu(HMENU h, UINT flags, int x, int y, int, HWND owner, const RECT*)
{
    return TrackPopupMenuEx(h, flags, x, y, owner, nullptr);
}

BOOL GetMenuItemRect(HWND, HMENU menu, UINT item, LPRECT rect)
{
    if (!t_loop || !rect)
        return FALSE;
    for (const Level& level : t_loop->levels) {
        if (level.menu != menu || item >= level.rects.size())
            continue;
        RECT window;
        GetWindowRect(level.hwnd, &window);
        const RECT& r = level.rects[item];
        *rect = RECT{window.left + r.left, window.top + r.top, window.left + r.right, window.top + r.bottom};
        return TRUE;
    }
    return FALSE;
}

namespace velor::controls {

std::vector<HWND> OpenPopupMenuWindows()
{
    std::vector<HWND> out;
    if (t_loop)
        for (const Level& level : t_loop->levels)
            out.push_back(level.hwnd);
    return out;
}

int SelectedPopupMenuItem()
{
    return t_loop && !t_loop->levels.empty() ? t_loop->levels.back().selected : -1;
}

}  // namespace velor::controls
