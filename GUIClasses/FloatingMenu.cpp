// CFloatingMenu: layout, painting, the bar's three modes and the popup's message filter.
#include "GUIClasses/FloatingMenu.h"

#include "GUIClasses/HelperFunctions.h"
#include "GUIClasses/MyAppMessages.h"
#include "platform/controls/controls.h"

#include <algorithm>

// The bar whose popup is open, for the static message-filter hook, which gets no pointer of its
// own; TrackButtonPopup sets it before installing the hook and clears it afterwards, and the
// destructor clears it if it still names this bar.
CFloatingMenu* CFloatingMenu::s_pHookTarget = nullptr;

namespace {

constexpr int kEdgeGap = 5;        // between the client edge and the first button
constexpr int kButtonPadding = 8;  // added to the text's width
constexpr int kTextBufferSize = 1024;
constexpr int kUnderlineDrop = 2;  // the text sits this much above the button's bottom
// Bit 29 of a key message's lParam is set when Alt is down: it lets Alt+letter open a popup and
// keeps Alt+F10 from toggling keyboard mode.
constexpr DWORD kAltHeld = 1u << 29;  // the context bit of a key message
// The mouse-button messages and the wheel: WM_LBUTTONDOWN through WM_XBUTTONDBLCLK.
constexpr UINT kFirstButtonMessage = 0x0201, kLastButtonMessage = 0x020D;

// The text without mnemonic markers: "&&" is "&", a single "&" is dropped.
CString StripMnemonics(const CString& text)
{
    CString out;
    for (int i = 0; i < text.GetLength(); ++i) {
        char c = text[i];
        // Example: "A&&B&C" gives "A&BC"; after the skip c is still '&', so the pair yields one
        // '&', and the lone '&' before C is dropped, as a trailing one would be.
        if (c == '&') {
            if (i + 1 < text.GetLength() && text[i + 1] == '&')
                ++i;
            else
                continue;
        }
        out += c;
    }
    return out;
}

// The letter after a single '&', upper case; 0 for none (a trailing '&' names none).
char MnemonicOf(const CString& text)
{
    // The loop stops one short of the end, so a trailing '&' names nothing; "&&File" gives 0 and
    // "Save &as" gives 'A'.
    for (int i = 0; i + 1 < text.GetLength(); ++i) {
        if (text[i] != '&')
            continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(text[i + 1]);
        // Only ASCII letters are raised, so that the result matches a letter's virtual-key code,
        // which is its upper-case ASCII code; other bytes come back as they are.
        return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return 0;
}

// Both variants count because keys pressed with Alt held, and F10, arrive as the system messages.
bool IsKeyDown(UINT message) { return message == WM_KEYDOWN || message == WM_SYSKEYDOWN; }
bool IsKeyUp(UINT message) { return message == WM_KEYUP || message == WM_SYSKEYUP; }

}  // namespace

// WM_MOUSELEAVE has no entry here; WindowProc handles it.
BEGIN_MESSAGE_MAP(CFloatingMenu, CWnd)
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONDOWN()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CFloatingMenu::CFloatingMenu() = default;

// The hook and the popup brush normally live only while TrackButtonPopup runs; they are released
// here in case the bar goes while still holding them. The font is deleted only when the bar owns
// it.
CFloatingMenu::~CFloatingMenu()
{
    if (m_hHook)
        UnhookWindowsHookEx(m_hHook);
    if (s_pHookTarget == this)
        s_pHookTarget = nullptr;
    if (m_hPopupBrush)
        DeleteObject(m_hPopupBrush);
    if (m_bOwnsFont && m_hFont)
        DeleteObject(m_hFont);
}

// owned TRUE hands the font's deletion to the bar. A previously owned font is deleted unless it is
// the same handle, so setting one font twice does not free it.
void CFloatingMenu::SetMenuFont(HFONT font, BOOL owned)
{
    if (m_bOwnsFont && m_hFont && m_hFont != font)
        DeleteObject(m_hFont);
    m_hFont = font;
    m_bOwnsFont = owned;
}

// Once the fallback font is made, m_hFont holds it, so later calls return it even if the shared
// font appears afterwards.
HFONT CFloatingMenu::Font()
{
    if (m_hFont)
        return m_hFont;
    // The program's first shared font; before start-up made it, an equal one of the bar's own.
    if (g_hFirstSharedFont)
        return g_hFirstSharedFont;
    SetMenuFont(CreateFontA(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Iran System"), TRUE);
    return m_hFont;
}

// The window the text, popup and mnemonic callbacks receive: the explicit owner when set, else the
// bar's parent.
HWND CFloatingMenu::OwnerWindow() const
{
    if (m_hOwner)
        return m_hOwner;
    return ::GetParent(m_hWnd);
}

// A failed load leaves the current menu and buttons as they were. Otherwise the old attached menu
// is destroyed, the buttons are rebuilt from the new handle, and only then is it attached.
HMENU CFloatingMenu::LoadMenu(LPCTSTR name)
{
    HMENU menu = ::LoadMenuA(nullptr, name);
    if (!menu)
        return nullptr;
    m_Menu.DestroyMenu();
    m_hMenu = menu;
    BuildButtons();
    m_Menu.Attach(m_hMenu);
    return m_hMenu;
}

void CFloatingMenu::BuildButtons()
{
    // GetMenuItemCount gives -1 on failure, which the clamp turns into no buttons.
    m_nItemCount = m_hMenu ? std::max(GetMenuItemCount(m_hMenu), 0) : 0;
    m_Buttons.RemoveAll();
    m_Buttons.SetSize(m_nItemCount);
    if (!m_hWnd)
        return;
    HDC dc = ::GetDC(m_hWnd);
    HGDIOBJ oldFont = SelectObject(dc, Font());
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    // Button 0 sits at the leading edge. Example, right-to-left, client 0 to 200, labels 40 and 30
    // wide: button 0 spans 147 to 195, the edge moves to 146, button 1 spans 108 to 146, one pixel
    // apart.
    int edge = m_bLeftToRight ? client.left + kEdgeGap : client.right - kEdgeGap;
    for (int i = 0; i < m_nItemCount; ++i) {
        // Zeroed so a callback that writes nothing leaves an empty label.
        char text[kTextBufferSize] = {0};
        if (m_pfnText)
            m_pfnText(OwnerWindow(), i, text, kTextBufferSize);
        else
            GetMenuStringA(m_hMenu, static_cast<UINT>(i), text, kTextBufferSize, MF_BYPOSITION);
        // Terminated in case the callback or GetMenuStringA filled the whole buffer.
        text[kTextBufferSize - 1] = '\0';
        // The layer reports Windows 5.1: labels are already in display order (no visual-order
        // conversion, which newer Windows would need).
        structFloatMenuButton& button = m_Buttons[i];
        button.strMenuText = text;
        button.strDisplayText = StripMnemonics(button.strMenuText);
        SIZE extent{0, 0};
        GetTextExtentPoint32A(dc, button.strDisplayText, button.strDisplayText.GetLength(), &extent);
        const int width = extent.cx + kButtonPadding;
        if (m_bLeftToRight) {
            button.rc = RECT{edge, client.top, edge + width, client.bottom};
            edge = button.rc.right + 1;
        } else {
            button.rc = RECT{edge - width, client.top, edge, client.bottom};
            edge = button.rc.left - 1;
        }
        button.bPressed = 0;
        button.bHot = 0;
    }
    SelectObject(dc, oldFont);
    ::ReleaseDC(m_hWnd, dc);
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
}

// Returns -1 outside the client area, in the one-pixel gaps between buttons and past the last
// button.
int CFloatingMenu::HitTest(int x, int y)
{
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    if (x < client.left || x >= client.right || y < client.top || y >= client.bottom)
        return -1;
    for (int i = 0; i < m_Buttons.GetSize(); ++i) {
        const RECT& r = m_Buttons[i].rc;
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return i;
    }
    return -1;
}

BOOL CFloatingMenu::OnEraseBkgnd(CDC* dc)
{
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    HBRUSH brush = CreateSolidBrush(m_crBackground);
    FillRect(dc->m_hDC, &client, brush);
    DeleteObject(brush);
    // TRUE tells the default handling the background is already painted.
    return TRUE;
}

void CFloatingMenu::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    if (!dc)
        return;
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ oldFont = SelectObject(dc, Font());
    HBRUSH background = CreateSolidBrush(m_crBackground);
    HPEN white = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    HPEN black = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HGDIOBJ oldPen = SelectObject(dc, white);
    for (int i = 0; i < m_Buttons.GetSize(); ++i) {
        const structFloatMenuButton& button = m_Buttons[i];
        RECT r = button.rc;
        FillRect(dc, &r, background);
        SetTextColor(dc, m_crText);
        // Idle labels show no underline and no markers: drawn without prefix processing, so
        // "A&&B" reads "A&B" from its display text. With the keyboard or a popup, the markers.
        if (m_nState == STATE_IDLE) {
            RECT text = r;
            text.bottom -= kUnderlineDrop;
            DrawTextA(dc, button.strDisplayText, button.strDisplayText.GetLength(), &text,
                      DT_CENTER | DT_BOTTOM | DT_NOPREFIX);
        } else {
            // This call draws only the mnemonic underlines, against the full rectangle, so they
            // land kUnderlineDrop pixels lower than the text the next call draws two pixels
            // higher.
            DrawTextA(dc, button.strMenuText, button.strMenuText.GetLength(), &r, DT_PREFIXONLY | DT_CENTER | DT_BOTTOM);
            RECT text = r;
            text.bottom -= kUnderlineDrop;
            DrawTextA(dc, button.strMenuText, button.strMenuText.GetLength(), &text, DT_CENTER | DT_BOTTOM);
        }
        if (button.bPressed || button.bHot) {
            // Sunk when pressed (dark top-left), raised when hot.
            const bool pressed = button.bPressed != 0;
            // The frame ends above the underline strip: pressed draws top and left black and
            // bottom and right white, hot the reverse.
            const int bottom = r.bottom - kUnderlineDrop;
            SelectObject(dc, pressed ? black : white);
            MoveToEx(dc, r.left, bottom, nullptr);
            LineTo(dc, r.left, r.top);
            LineTo(dc, r.right - 1, r.top);
            SelectObject(dc, pressed ? white : black);
            LineTo(dc, r.right - 1, bottom - 1);
            LineTo(dc, r.left, bottom - 1);
        }
    }
    SelectObject(dc, oldPen);
    SelectObject(dc, oldFont);
    DeleteObject(white);
    DeleteObject(black);
    DeleteObject(background);
    ::EndPaint(m_hWnd, &ps);
}

// An index outside the buttons, such as -1, is still stored but leaves no button hot. While
// m_bUpdating is set the repaint waits for a later call.
void CFloatingMenu::SetHotIndex(int index)
{
    if (m_nHotIndex >= 0 && m_nHotIndex < m_Buttons.GetSize()) {
        m_Buttons[m_nHotIndex].bHot = 0;
        ::InvalidateRect(m_hWnd, &m_Buttons[m_nHotIndex].rc, TRUE);
    }
    m_nHotIndex = index;
    if (index >= 0 && index < m_Buttons.GetSize()) {
        m_Buttons[index].bHot = 1;
        ::InvalidateRect(m_hWnd, &m_Buttons[index].rc, TRUE);
    }
    if (!m_bUpdating)
        ::UpdateWindow(m_hWnd);
}

// m_bUpdating keeps this first SetHotIndex from repainting, so the final SetHotIndex draws the
// whole change once. A pressed button is also the hot one; index -1 clears both.
void CFloatingMenu::SetPressedIndex(int index, BYTE pressed)
{
    m_bUpdating = TRUE;
    SetHotIndex(-1);
    m_bUpdating = FALSE;
    if (m_nPressedIndex >= 0 && m_nPressedIndex < m_Buttons.GetSize()) {
        m_Buttons[m_nPressedIndex].bPressed = 0;
        ::InvalidateRect(m_hWnd, &m_Buttons[m_nPressedIndex].rc, TRUE);
    }
    m_nPressedIndex = index;
    // The flag first, so that the update the hot change makes already draws the button sunk.
    if (index >= 0 && index < m_Buttons.GetSize())
        m_Buttons[index].bPressed = pressed;
    SetHotIndex(index);
}

// Every change of mode goes through here.
void CFloatingMenu::SetState(int state, int index)
{
    // An unchanged state returns before touching the hot index; TrackButtonPopup returns to idle
    // after each popup, so the next popup's SetState does take effect.
    if (state == m_nState)
        return;
    if (state == STATE_IDLE)
        index = -1;
    m_nState = state;
    SetHotIndex(index);
    // Clears the Escape flag and records the open button, the index SwitchTo and FilterMenuInput
    // compare against.
    if (state == STATE_POPUP) {
        m_bEscapePressed = FALSE;
        m_nOpenIndex = index;
    }
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
}

void CFloatingMenu::ToggleKeyboardMode()
{
    if (m_nState == STATE_KEYBOARD) {
        // Leaving keyboard mode remembers the hot button, or 0 when none is valid, for the next
        // entry. In popup state the call does nothing.
        m_nRememberedHot = (m_nHotIndex >= 0 && m_nHotIndex < m_Buttons.GetSize()) ? m_nHotIndex : 0;
        SetState(STATE_IDLE, -1);
    } else if (m_nState == STATE_IDLE) {
        SetState(STATE_KEYBOARD, m_nRememberedHot);
    }
}

// Wraps over m_nItemCount, which BuildButtons makes the button count. With 3 buttons, forward from
// 2 gives 0 and backwards from 0 gives 2; from -1, forward gives 0, backwards 2. No buttons gives
// -1.
int CFloatingMenu::Neighbour(int index, bool backwards) const
{
    const int count = m_nItemCount;
    if (count <= 0)
        return -1;
    int next = backwards ? index - 1 : index + 1;
    if (next < 0)
        next = count - 1;
    if (next >= count)
        next = 0;
    return next;
}

bool CFloatingMenu::GoesBackwards(WPARAM key) const
{
    // In a right-to-left bar button 0 is rightmost, so the Right arrow moves to the lower index.
    return m_bLeftToRight ? key == VK_LEFT : key == VK_RIGHT;
}

void CFloatingMenu::TrackButtonPopup(int index)
{
    // One popup per pass: while it is open the filter may set m_nNextIndex, and that button's
    // popup opens as soon as this one closes. The loop ends when no valid next index was set.
    while (index >= 0 && index < m_Buttons.GetSize()) {
        m_nNextIndex = -1;
        SetPressedIndex(index, 1);
        // The popup opens with its first item selected, as the keyboard's Down does.
        HWND parent = ::GetParent(m_hWnd);
        ::PostMessageA(parent, WM_KEYDOWN, VK_DOWN, 1);
        ::PostMessageA(parent, WM_KEYUP, VK_DOWN, 1);
        SetState(STATE_POPUP, index);

        s_pHookTarget = this;
        // A thread-wide MSGF_MENU filter lets the bar see keys and mouse input inside
        // TrackPopupMenu's modal loop.
        m_hHook = SetWindowsHookExA(WH_MSGFILTER, &CFloatingMenu::MessageFilterHook, nullptr, GetCurrentThreadId());

        const RECT& r = m_Buttons[index].rc;
        POINT anchor{m_bLeftToRight ? r.left : r.right, r.bottom};
        ::ClientToScreen(m_hWnd, &anchor);
        BOOL chosen = FALSE;
        HMENU popup = GetSubMenu(m_hMenu, index);
        if (popup) {
            if (m_pfnPopup)
                m_pfnPopup(OwnerWindow(), popup);
            m_hPopupBrush = CreateSolidBrush(RGB(255, 255, 255));
            MENUINFO info{sizeof(MENUINFO), MIM_BACKGROUND, 0, 0, m_hPopupBrush, 0, 0};
            SetMenuInfo(popup, &info);
            // The bar's parent owns the popup, which is why SwitchTo's WM_CANCELMODE to the parent
            // closes it.
            chosen = ::TrackPopupMenu(popup, m_bLeftToRight ? TPM_LEFTALIGN : TPM_RIGHTALIGN, anchor.x, anchor.y, 0,
                                      parent, nullptr);
            // The menu keeps no brush that is about to be deleted.
            info.hbrBack = nullptr;
            SetMenuInfo(popup, &info);
        } else {
            // A top-level item without a submenu: nothing opens. Its VK_DOWN must not reach
            // the window behind the bar.
            MSG stray;
            // Removes the WM_KEYDOWN and WM_KEYUP just posted to the parent.
            while (::PeekMessageA(&stray, parent, WM_KEYDOWN, WM_KEYUP, PM_REMOVE)) {
            }
        }
        if (m_hPopupBrush) {
            DeleteObject(m_hPopupBrush);
            m_hPopupBrush = nullptr;
        }
        if (m_hHook) {
            UnhookWindowsHookEx(m_hHook);
            m_hHook = nullptr;
        }
        if (s_pHookTarget == this)
            s_pHookTarget = nullptr;
        if (!::IsWindow(m_hWnd))
            return;  // the bar went with its window while the popup was open
        // A WM_CANCELMODE the filter posted for the popup that just closed (a click ended it
        // first) must not close the next one.
        MSG stale;
        while (::PeekMessageA(&stale, parent, WM_CANCELMODE, WM_CANCELMODE, PM_REMOVE)) {
        }
        // Back to idle and unpressed before the next pass presses its own button.
        SetPressedIndex(-1, 0);
        SetState(STATE_IDLE, -1);
        if (chosen)
            SetHotIndex(-1);
        index = m_nNextIndex;
    }
}

LRESULT CALLBACK CFloatingMenu::MessageFilterHook(int code, WPARAM wParam, LPARAM lParam)
{
    CFloatingMenu* bar = s_pHookTarget;
    // Only input inside a menu's loop is filtered; TRUE keeps the message from the menu. With no
    // bar registered nothing is chained.
    if (code == MSGF_MENU && bar && bar->FilterMenuInput(reinterpret_cast<MSG*>(lParam)))
        return TRUE;
    return bar ? CallNextHookEx(bar->m_hHook, code, wParam, lParam) : 0;
}

void CFloatingMenu::SwitchTo(int index)
{
    // The open index is ignored, so an arrow in a one-button bar keeps its popup. Any other index,
    // -1 included, closes the popup; -1 then ends TrackButtonPopup's loop.
    if (index == m_nOpenIndex)
        return;
    // The popup's owner is the bar's parent: WM_CANCELMODE there closes it.
    ::PostMessageA(::GetParent(m_hWnd), WM_CANCELMODE, 0, 0);
    m_nNextIndex = index;
}

BOOL CFloatingMenu::FilterMenuInput(MSG* msg)
{
    if (!msg || m_nState != STATE_POPUP)
        return FALSE;
    switch (msg->message) {
    case WM_KEYDOWN:
        // Escape also reaches the menu (FALSE) and closes it there; the WM_CANCELMODE posted here
        // is then the stale one TrackButtonPopup removes.
        if (msg->wParam == VK_ESCAPE) {
            m_bEscapePressed = TRUE;
            SwitchTo(-1);
            return FALSE;
        }
        if (msg->wParam == VK_LEFT || msg->wParam == VK_RIGHT) {
            SwitchTo(Neighbour(m_nOpenIndex, GoesBackwards(msg->wParam)));
            return TRUE;
        }
        return FALSE;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN: {
        POINT point = msg->pt;
        ::ScreenToClient(m_hWnd, &point);
        // Moves that report the last position are ignored, so an unmoved pointer does not switch
        // popups.
        const bool moved = point.x != m_ptLastMouse.x || point.y != m_ptLastMouse.y;
        m_ptLastMouse = point;
        const int under = HitTest(point.x, point.y);
        if (msg->message == WM_MOUSEMOVE) {
            if (moved && under >= 0 && under != m_nOpenIndex)
                SwitchTo(under);
            return FALSE;
        }
        // A click on the open button is swallowed and closes it without opening another; other
        // clicks go on to the menu.
        if (under >= 0 && under == m_nOpenIndex) {
            SwitchTo(-1);
            return TRUE;
        }
        return FALSE;
    }
    default:
        // Other mouse messages only update the last position the next move is compared with.
        if (msg->message >= WM_MOUSEFIRST && msg->message <= WM_MOUSELAST) {
            POINT point = msg->pt;
            ::ScreenToClient(m_hWnd, &point);
            m_ptLastMouse = point;
        }
        return FALSE;
    }
}

BOOL CFloatingMenu::MatchMnemonic(UINT key, int* index)
{
    // When set, the callback decides alone, even on no match.
    if (m_pfnMnemonic)
        return m_pfnMnemonic(OwnerWindow(), key, index);
    // Without a callback the labels' own mnemonics count.
    for (int i = 0; i < m_Buttons.GetSize(); ++i) {
        const char letter = MnemonicOf(m_Buttons[i].strMenuText);
        if (letter != 0 && static_cast<unsigned char>(letter) == key) {
            *index = i;
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CFloatingMenu::TranslateMenuKey(MSG* msg)
{
    if (!msg || !m_hWnd)
        return FALSE;
    const UINT message = msg->message;
    // Mouse buttons and the wheel are never consumed; one in another window returns the bar to
    // idle.
    if (message >= kFirstButtonMessage && message <= kLastButtonMessage) {
        if (msg->hwnd != m_hWnd && m_nState != STATE_IDLE)
            SetState(STATE_IDLE, -1);
        return FALSE;
    }
    if (!IsKeyDown(message) && !IsKeyUp(message))
        return FALSE;
    const WPARAM key = msg->wParam;
    const bool altHeld = (static_cast<DWORD>(msg->lParam) & kAltHeld) != 0;

    // Alt pressed and released with no key between toggles keyboard mode; every Alt message is
    // swallowed.
    if (key == VK_MENU) {
        if (IsKeyDown(message))
            m_bAltAlone = TRUE;
        else if (m_bAltAlone) {
            m_bAltAlone = FALSE;
            ToggleKeyboardMode();
        }
        return TRUE;
    }
    if (IsKeyDown(message))
        m_bAltAlone = FALSE;  // another key came between Alt's press and release
    // F10 counts only without Shift, Ctrl or Alt (GetKeyState is negative while a key is down);
    // press and release are both swallowed and the release toggles.
    if (key == VK_F10 && GetKeyState(VK_SHIFT) >= 0 && GetKeyState(VK_CONTROL) >= 0 && !altHeld) {
        if (IsKeyUp(message))
            ToggleKeyboardMode();
        return TRUE;
    }
    if (!IsKeyDown(message))
        return FALSE;
    // Space, Up or Down open the hot button's popup, none when no button is hot; the arrows move
    // the hot button with wraparound.
    if (m_nState == STATE_KEYBOARD) {
        switch (key) {
        case VK_ESCAPE:
            ToggleKeyboardMode();
            return TRUE;
        case VK_SPACE:
        case VK_UP:
        case VK_DOWN:
            TrackButtonPopup(m_nHotIndex);
            return TRUE;
        case VK_LEFT:
        case VK_RIGHT:
            SetHotIndex(Neighbour(m_nHotIndex, GoesBackwards(key)));
            return TRUE;
        default:
            break;
        }
    }
    // An unmatched key in keyboard mode without Alt beeps and is swallowed; an unmatched Alt+key
    // returns the bar to idle and goes on to its window.
    if (altHeld || m_nState == STATE_KEYBOARD) {
        int index = -1;
        if (MatchMnemonic(static_cast<UINT>(key), &index) && index >= 0 && index < m_Buttons.GetSize()) {
            TrackButtonPopup(index);
            return TRUE;
        }
        if (m_nState == STATE_KEYBOARD && !altHeld) {
            MessageBeep(0);
            return TRUE;
        }
    }
    if (m_nState != STATE_IDLE)
        SetState(STATE_IDLE, -1);
    return FALSE;
}

void CFloatingMenu::StartMouseTracking()
{
    if (m_bTrackingMouseLeave)
        return;
    // TME_LEAVE asks for a single WM_MOUSELEAVE; the flag stops each move asking again, and
    // WindowProc clears it when the message comes.
    TRACKMOUSEEVENT tme{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
    m_bTrackingMouseLeave = TrackMouseEvent(&tme);
}

void CFloatingMenu::StopMouseTracking()
{
    if (m_bTrackingMouseLeave)
        CancelMouseTracking(m_hWnd);
    m_bTrackingMouseLeave = FALSE;
}

void CFloatingMenu::OnMouseMove(UINT, CPoint point)
{
    StartMouseTracking();
    if (m_nState == STATE_POPUP)
        return;
    const int under = HitTest(point.x, point.y);
    // Over a gap or outside, keyboard mode keeps its hot button.
    if (m_nState == STATE_KEYBOARD && under < 0)
        return;
    SetHotIndex(under);
}

void CFloatingMenu::OnLButtonDown(UINT, CPoint point)
{
    const int under = HitTest(point.x, point.y);
    // During a popup, clicks are left to the message filter.
    if (under >= 0 && m_nState != STATE_POPUP)
        TrackButtonPopup(under);
}

void CFloatingMenu::OnDestroy()
{
    StopMouseTracking();
    CWnd::OnDestroy();
}

LRESULT CFloatingMenu::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_MOUSELEAVE) {
        // The pointer left the bar: no button stays hot. Cleared here rather than by a move to
        // (0, 0), which a right-to-left bar may cover with a button.
        m_bTrackingMouseLeave = FALSE;
        // In keyboard or popup state the hot button belongs to the keyboard or the open popup and
        // stays.
        if (m_nState == STATE_IDLE)
            SetHotIndex(-1);
        return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
