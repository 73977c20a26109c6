// The skinned dialog base: painting, skin buttons, dragging, system menu, tooltips, flashing.
#include "GUIClasses/MyDialog.h"

#include "GUIClasses/FarsiTables.h"
#include "GUIClasses/HelperFunctions.h"
#include "GUIClasses/PersianTextBidi.h"
#include "platform/controls/menu.h"
#include "platform/gdi/surface.h"

#include <cstring>

HWND g_hToolTipWnd = nullptr;
HCURSOR g_hHandCursor = nullptr;

void InstallIranSystemCharacterMap()
{
    char32_t map[256];
    for (int code = 0; code < 256; ++code)
        map[code] = char32_t(FontCodeToUnicode(BYTE(code)));
    velor::platform::SetFaceCharacterMap("Iran System", map);
    // Letters take their joined forms as they are drawn.
    velor::platform::SetFaceTextShaper("Iran System", persian::ShapeForDrawing);
}

namespace {

bool Contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// The frame's dark colour (a COLORREF).
constexpr COLORREF kFrameShadow = 0x5D735A;

}  // namespace

// ---- structSkinButton ----

structSkinButton::structSkinButton(const structSkinButton& other)
{
    *this = other;
}

structSkinButton& structSkinButton::operator=(const structSkinButton& other)
{
    if (this == &other)
        return *this;
    RemoveToolTip();
    bEnabled = other.bEnabled;
    rcPosition = other.rcPosition;
    rcHover = other.rcHover;
    rcPressed = other.rcPressed;
    rcGrayed = other.rcGrayed;
    rcDisabled = other.rcDisabled;
    nState = other.nState;
    nCommandId = other.nCommandId;
    bToggle = other.bToggle;
    bChecked = other.bChecked;
    bHoverable = other.bHoverable;
    bFireOnPress = other.bFireOnPress;
    std::memcpy(rcSpare, other.rcSpare, sizeof rcSpare);
    hOwnerWnd = other.hOwnerWnd;
    bToolRegistered = false;
    std::memcpy(szTipText, other.szTipText, sizeof szTipText);
    // A copy with a tip owns a registration of its own; a disabled record has none.
    if (szTipText[0] && bEnabled) {
        char text[sizeof szTipText];
        std::memcpy(text, szTipText, sizeof text);
        AddToolTip(text);
    }
    return *this;
}

structSkinButton::~structSkinButton()
{
    RemoveToolTip();
}

BOOL structSkinButton::AddToolTip(const char* text)
{
    RemoveToolTip();
    if (text != szTipText) {
        // At most 261 characters: a longer tip is cut, never written past the record.
        std::strncpy(szTipText, text ? text : "", sizeof szTipText - 1);
        szTipText[sizeof szTipText - 1] = 0;
    }
    TOOLINFOA ti{};
    ti.cbSize = TTTOOLINFOA_V2_SIZE;
    ti.uFlags = 0;
    ti.hwnd = hOwnerWnd;
    ti.uId = nCommandId;
    ti.rect = rcPosition;
    ti.hinst = GetModuleHandleA(nullptr);
    ti.lpszText = szTipText;
    ti.lParam = LPARAM(nCommandId);
    bToolRegistered = g_hToolTipWnd && SendMessageA(g_hToolTipWnd, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti)) != 0;
    return bToolRegistered;
}

BOOL structSkinButton::RemoveToolTip()
{
    if (!bToolRegistered)
        return FALSE;
    TOOLINFOA ti{};
    ti.cbSize = TTTOOLINFOA_V2_SIZE;
    ti.hwnd = hOwnerWnd;
    ti.uId = nCommandId;
    if (g_hToolTipWnd && IsWindow(g_hToolTipWnd))
        SendMessageA(g_hToolTipWnd, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
    bToolRegistered = false;
    return TRUE;
}

void structSkinButton::Enable(BOOL on)
{
    on = on ? 1 : 0;
    if (bEnabled == on)
        return;
    bEnabled = on;
    if (!on)
        RemoveToolTip();
    else if (hOwnerWnd && szTipText[0])
        AddToolTip(szTipText);
}

// ---- CMyDialog ----

BEGIN_MESSAGE_MAP(CMyDialog, CDialog)
    ON_WM_PAINT()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_LBUTTONUP()
    ON_WM_RBUTTONDOWN()
    ON_WM_RBUTTONUP()
    ON_COMMAND(ID_SKIN_MINIMIZE, &CMyDialog::OnSkinMinimize)
    ON_WM_ACTIVATE()
    ON_WM_CTLCOLOR()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CMyDialog::CMyDialog(UINT templateId, CWnd* parent) : CDialog(templateId, parent), m_clrFill(GetSysColor(COLOR_BTNFACE))
{
}

CMyDialog::~CMyDialog()
{
    if (m_hControlBrush)
        ::DeleteObject(m_hControlBrush);
}

CString CMyDialog::GetDialogTitle() { return CString(); }
CBitmap* CMyDialog::GetDisabledBitmap() { return nullptr; }
void CMyDialog::DrawExtra(CDC*, CDC*) {}

BOOL CMyDialog::CanDragAt(CPoint point)
{
    if (Contains(m_rcNoDrag1, point))
        return FALSE;
    for (const structSkinButton& b : m_SkinButtons)
        if (Contains(b.rcPosition, point))
            return FALSE;
    return Contains(m_rcNoDrag2, point) ? FALSE : TRUE;
}

// ---- Creation ----

BOOL CMyDialog::Create(UINT templateId, CWnd* parent)
{
    return CreateFromTemplate(MAKEINTRESOURCEA(templateId), parent);
}

BOOL CMyDialog::CreateFromTemplate(LPCSTR templateName, CWnd* parent)
{
    SetTemplateName(templateName);
    if (IS_INTRESOURCE(templateName) && m_nIDHelp == 0)
        m_nIDHelp = UINT(reinterpret_cast<UINT_PTR>(templateName));
    HINSTANCE instance = GetModuleHandleA(nullptr);
    HRSRC resource = FindResourceA(instance, templateName, RT_DIALOG);
    HGLOBAL loaded = resource ? LoadResource(instance, resource) : nullptr;
    BOOL result = loaded ? CreateFromResource(loaded, parent, instance) : FALSE;
    if (result && m_hWnd && ::IsWindow(m_hWnd)) {
        ::SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, 0);
        if (!parent) {
            ::SetWindowLongA(m_hWnd, GWL_STYLE, ::GetWindowLongA(m_hWnd, GWL_STYLE) | WS_MINIMIZEBOX | WS_SYSMENU);
            ::DeleteMenu(::GetSystemMenu(m_hWnd, FALSE), SC_MAXIMIZE, MF_BYCOMMAND);
        }
    }
    return result;
}

// The framework's two indirect creations are routed through the skinned dialog's own steps, so a
// derived dialog that overrides CreateFromResource or CreateFromDialogTemplate sees every creation.
BOOL CMyDialog::CreateIndirect(HGLOBAL templateHandle, CWnd* parent)
{
    return CreateFromResource(templateHandle, parent, nullptr);
}

BOOL CMyDialog::CreateIndirect(LPCDLGTEMPLATE dialogTemplate, CWnd* parent, void* initData)
{
    return CreateFromDialogTemplate(dialogTemplate, parent, initData, GetModuleHandleA(nullptr));
}

BOOL CMyDialog::CreateFromResource(HGLOBAL resource, CWnd* parent, HINSTANCE instance)
{
    auto* t = static_cast<LPCDLGTEMPLATE>(LockResource(resource));
    if (!t)
        return FALSE;
    return CreateFromDialogTemplate(t, parent, nullptr, instance);
}

BOOL CMyDialog::CreateFromDialogTemplate(LPCDLGTEMPLATE dialogTemplate, CWnd* parent, void* initData, HINSTANCE instance)
{
    m_lpDialogInit = initData;
    return CDialog::CreateIndirect(dialogTemplate, parent, initData, instance);
}

BOOL CMyDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Bit 0x00010000: WS_MAXIMIZEBOX on the top-level skinned windows (WS_TABSTOP on a child);
    // the maximise command itself is taken off the system menu at creation.
    ModifyStyle(0, WS_MAXIMIZEBOX, 0);
    m_hArrowCursor = LoadCursorA(nullptr, IDC_ARROW);
    SetFocus();
    LayoutSkin();
    if (CBitmap* background = GetBackgroundBitmap()) {
        BITMAP bm{};
        background->GetBitmap(&bm);
        RECT r;
        ::GetWindowRect(m_hWnd, &r);
        POINT topLeft{r.left, r.top};
        if ((GetStyle() & WS_CHILD) && ::GetParent(m_hWnd))
            ::ScreenToClient(::GetParent(m_hWnd), &topLeft);
        MoveWindow(topLeft.x, topLeft.y, bm.bmWidth, bm.bmHeight, TRUE);
    }
    return FALSE;
}

void CMyDialog::OnCancel()
{
    EndDialog(IDCANCEL);
    PostMessage(WM_DESTROY, 0, 0);
}

// ---- Buttons ----

int CMyDialog::AddSkinButton(UINT commandId, BOOL toggle, const RECT& rect, BOOL checked, BOOL hoverable,
                             BOOL fireOnPress, int initialState, const char* tipText)
{
    structSkinButton& b = m_SkinButtons.emplace_back();
    b.bEnabled = 1;
    b.rcPosition = b.rcHover = b.rcPressed = b.rcGrayed = b.rcDisabled = rect;
    b.nState = initialState;
    b.nCommandId = commandId;
    b.bToggle = toggle;
    b.bChecked = checked;
    b.bHoverable = hoverable;
    b.bFireOnPress = fireOnPress;
    if (tipText) {
        b.hOwnerWnd = m_hWnd;
        b.AddToolTip(tipText);
    }
    return int(m_SkinButtons.size()) - 1;
}

int CMyDialog::SetButtonState(int index, int state, BOOL saveOld)
{
    // Indexes below zero are ignored like indexes past the end.
    if (index < 0 || index >= int(m_SkinButtons.size()))
        return 0;
    structSkinButton& b = m_SkinButtons[size_t(index)];
    if (b.nState == state)
        return 0;
    if (saveOld)
        m_nSavedState = b.nState;
    b.nState = state;
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, &b.rcPosition, TRUE);
    return 1;
}

BOOL CMyDialog::UpdateButtonStates()
{
    BOOL changed = FALSE;
    for (size_t i = 0; i < m_SkinButtons.size(); ++i) {
        BOOL enabled = IsCommandEnabled(m_SkinButtons[i].nCommandId);
        if (i >= m_SkinButtons.size())
            break;  // the answer changed the buttons
        if (!enabled)
            changed |= SetButtonState(int(i), SKIN_STATE_GRAYED, SKIN_KEEP_SAVED);
        else if (m_SkinButtons[i].nState == SKIN_STATE_GRAYED)
            changed |= SetButtonState(int(i), SKIN_STATE_NORMAL, SKIN_KEEP_SAVED);
    }
    return changed;
}

void CMyDialog::SetHoverButton(int index)
{
    if (m_nHoverButton != -1) {
        SetButtonState(m_nHoverButton, m_nSavedState, SKIN_KEEP_SAVED);
        m_nHoverButton = -1;
    }
    if (index < 0 || index >= int(m_SkinButtons.size()))
        return;
    structSkinButton& b = m_SkinButtons[size_t(index)];
    if (b.nState == SKIN_STATE_GRAYED)
        return;
    ::SetCursor(g_hHandCursor);
    if (!b.bEnabled || !b.bHoverable || (b.bToggle && b.bChecked))
        return;
    SetButtonState(index, SKIN_STATE_HOVER, SKIN_SAVE_OLD);
    m_nHoverButton = index;
}

void CMyDialog::PressButton(int index)
{
    m_nPressedButton = -1;
    if (index < 0 || index >= int(m_SkinButtons.size()))
        return;
    structSkinButton& b = m_SkinButtons[size_t(index)];
    if (b.nState == SKIN_STATE_GRAYED || !b.bEnabled)
        return;
    m_nPressedButton = index;
    SetButtonState(index, SKIN_STATE_PRESSED, SKIN_KEEP_SAVED);
    SetCapture();
    ::UpdateWindow(m_hWnd);
    if (index < int(m_SkinButtons.size()) && m_SkinButtons[size_t(index)].bFireOnPress)
        SendMessage(WM_COMMAND, m_SkinButtons[size_t(index)].nCommandId, 0);
}

// ---- Mouse ----

void CMyDialog::OnMouseMove(UINT, CPoint point)
{
    if (!m_bTrackingMouseLeave) {
        TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, m_hWnd, 0};
        ::TrackMouseEvent(&t);
        m_bTrackingMouseLeave = 1;
    }
    if (m_bInMouseMove)
        return;
    m_bInMouseMove = 1;
    UpdateButtonStates();
    ::SetCursor(m_hArrowCursor);
    int count = int(m_SkinButtons.size());
    if (m_nPressedButton >= 0 && m_nPressedButton < count) {
        // A held button whose command has just turned disabled stays grayed; one whose record
        // was disabled takes no pressed look.
        const structSkinButton& b = m_SkinButtons[size_t(m_nPressedButton)];
        if (b.nState != SKIN_STATE_GRAYED)
            SetButtonState(m_nPressedButton,
                           b.bEnabled && Contains(b.rcPosition, point) ? SKIN_STATE_PRESSED : SKIN_STATE_NORMAL,
                           SKIN_KEEP_SAVED);
    } else if (m_nHoverButton >= 0 && m_nHoverButton < count) {
        const structSkinButton& b = m_SkinButtons[size_t(m_nHoverButton)];
        if (!Contains(b.rcPosition, point))
            SetHoverButton(-1);
        else if (b.bEnabled && b.nState != SKIN_STATE_GRAYED)  // its command may have turned disabled under the pointer
            ::SetCursor(g_hHandCursor);
    } else {
        for (int i = 0; i < count; ++i) {
            const structSkinButton& b = m_SkinButtons[size_t(i)];
            if (Contains(b.rcPosition, point) && b.bEnabled) {
                SetHoverButton(i);
                break;
            }
        }
    }
    ::UpdateWindow(m_hWnd);
    m_bInMouseMove = 0;
}

void CMyDialog::OnLButtonDown(UINT, CPoint point)
{
    SetHoverButton(-1);
    if (CanDragAt(point)) {
        SendMessage(WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
    } else {
        m_nPressedButton = -1;
        for (int i = 0; i < int(m_SkinButtons.size()); ++i)
            if (Contains(m_SkinButtons[size_t(i)].rcPosition, point)) {
                PressButton(i);
                break;
            }
    }
    Default();
}

// The program's window classes ask for double clicks, so a second press soon after the first
// comes as a double click: it is a press all the same. Otherwise a button pressed again quickly
// would do nothing, and the talk button, pressed again to go on talking, would stay silent.
void CMyDialog::OnLButtonDblClk(UINT flags, CPoint point)
{
    OnLButtonDown(flags, point);
}

void CMyDialog::OnLButtonUp(UINT, CPoint point)
{
    // The held button is let go before the capture: releasing the capture tells this window that
    // its capture changed, which must not read as the capture taken away. A capture that another
    // window holds now is not ours to release.
    int index = m_nPressedButton;
    m_nPressedButton = -1;
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    if (index < 0 || index >= int(m_SkinButtons.size()))
        return;
    ReleaseHeldButton(index, &point);
}

// Another window took the mouse (a box opened over the dialog, the user switching away) while a
// button was held: no release will come to us, so the press ends here as a release away from the
// button would end it. An ordinary button fires nothing; a fire-on-press button sends its release
// once, so what its press began (the voice link's sending) does not go on. The button takes the
// normal look (state 0), not the hover look even when the pointer rests over it: the dialog hears
// no moves while another window has the mouse, so a hover look given now could outlive the
// pointer's stay, and the next move over the button gives it back through the ordinary hover.
void CMyDialog::OnCaptureLost()
{
    int index = m_nPressedButton;
    m_nPressedButton = -1;
    if (index < 0 || index >= int(m_SkinButtons.size()))
        return;
    ReleaseHeldButton(index, nullptr);
}

void CMyDialog::ReleaseHeldButton(int index, const POINT* releasePoint)
{
    m_nLastReleasedButton = index;
    structSkinButton& b = m_SkinButtons[size_t(index)];
    // A button grayed or disabled while it was held fires nothing; a fire-on-press button
    // still sends its release, which ends what its press began.
    bool live = b.bEnabled && b.nState != SKIN_STATE_GRAYED;
    bool over = releasePoint && Contains(b.rcPosition, *releasePoint);
    if (!b.bFireOnPress && (!live || !over)) {
        // Sends nothing. The button normally went back to state 0 when the pointer left it, but
        // a release may come elsewhere with no move between: it must not keep the pressed look.
        if (b.nState == SKIN_STATE_PRESSED && SetButtonState(index, SKIN_STATE_NORMAL, SKIN_KEEP_SAVED))
            ::UpdateWindow(m_hWnd);
        return;
    }
    if (b.bToggle)
        b.bChecked = !b.bChecked;
    else
        b.bChecked = 0;
    UINT command = b.nCommandId;
    SetButtonState(index, SKIN_STATE_NORMAL, SKIN_SAVE_OLD);
    ::UpdateWindow(m_hWnd);
    SendMessage(WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

void CMyDialog::OnRButtonDown(UINT, CPoint point)
{
    m_bRightPressOnFreeSpot = CanDragAt(point);
    Default();
}

void CMyDialog::OnRButtonUp(UINT, CPoint point)
{
    if (m_bRightPressOnFreeSpot) {
        HMENU menu = ::GetSystemMenu(m_hWnd, FALSE);
        ::EnableMenuItem(menu, SC_RESTORE, MF_GRAYED);
        ::EnableMenuItem(menu, SC_SIZE, MF_GRAYED);
        ::EnableMenuItem(menu, SC_MINIMIZE, MF_ENABLED);
        ::EnableMenuItem(menu, SC_MOVE, MF_ENABLED);
        POINT at = point;
        ::ClientToScreen(m_hWnd, &at);
        UINT command = UINT(::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, m_hWnd, nullptr));
        POINT cursor{0, 0};
        ::GetCursorPos(&cursor);
        SendMessage(WM_SYSCOMMAND, command, MAKELPARAM(cursor.x, cursor.y));
    }
    m_bRightPressOnFreeSpot = 0;
    if (m_hWnd)
        Default();
}

// ---- Other messages ----

void CMyDialog::OnSkinMinimize()
{
    SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

void CMyDialog::OnActivate(UINT state, CWnd*, BOOL)
{
    Default();
    if (state != WA_INACTIVE)
        FlashDialogWindow(FALSE);
}

HBRUSH CMyDialog::OnCtlColor(CDC* dc, CWnd*, UINT)
{
    // No control colour set (0xFFFFFFFF is no colour): the controls keep their own look.
    if (m_clrControlBack == 0xFFFFFFFF)
        return reinterpret_cast<HBRUSH>(Default());
    if (dc)
        dc->SetBkColor(m_clrControlBack);
    if (!m_hControlBrush || m_clrControlBrush != m_clrControlBack) {
        if (m_hControlBrush)
            ::DeleteObject(m_hControlBrush);
        m_hControlBrush = ::CreateSolidBrush(m_clrControlBack);
        m_clrControlBrush = m_clrControlBack;
    }
    return m_hControlBrush;
}

void CMyDialog::OnDestroy()
{
    while (!m_SkinButtons.empty())
        m_SkinButtons.pop_back();  // each record removes its tool
    if (m_bTrackingMouseLeave) {
        TRACKMOUSEEVENT t{sizeof t, TME_CANCEL | TME_LEAVE, m_hWnd, 0};
        ::TrackMouseEvent(&t);
        m_bTrackingMouseLeave = 0;
    }
    if (m_hControlBrush) {
        ::DeleteObject(m_hControlBrush);
        m_hControlBrush = nullptr;
    }
    m_nHoverButton = -1;
    m_nPressedButton = -1;
    CDialog::OnDestroy();
}

void CMyDialog::OnToolTipText(NMHDR* header, LRESULT* result)
{
    static char empty[1] = {0};
    auto* info = reinterpret_cast<NMTTDISPINFOA*>(header);
    info->lpszText = empty;
    for (structSkinButton& b : m_SkinButtons)
        if (LPARAM(b.nCommandId) == info->lParam) {
            if (b.bEnabled)
                info->lpszText = b.szTipText;
            break;
        }
    *result = TRUE;
}

LRESULT CMyDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NEXTDLGCTL:
        return 0;  // focus moves between controls never happen on a skinned dialog
    case WM_MOUSELEAVE:
        m_bTrackingMouseLeave = 0;
        if (m_nPressedButton != -1)
            return 1;
        SetButtonState(m_nHoverButton, m_nSavedState, SKIN_KEEP_SAVED);
        m_nHoverButton = -1;
        ::UpdateWindow(m_hWnd);
        return 0;
    case WM_CAPTURECHANGED:
        // lParam names the window that takes the capture.
        if (reinterpret_cast<HWND>(lParam) != m_hWnd && m_nPressedButton != -1)
            OnCaptureLost();
        break;
    case WM_DESTROY: {
        // A posted WM_DESTROY (OnCancel of a modeless window) ends in one real destruction: the
        // real one sends WM_DESTROY again, handled below while the window is on its way out.
        HWND self = m_hWnd;
        if (self && ::IsWindow(self)) {
            ::DestroyWindow(self);
            if (!::IsWindow(self))
                return 0;  // destroyed just now (the object may be gone too)
        }
        break;
    }
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (header && header->code == TTN_GETDISPINFOA) {
            LRESULT result = 0;
            OnToolTipText(header, &result);
            return result;
        }
        break;
    }
    default:
        break;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

// ---- Painting ----

// The message map's WM_PAINT entry; DrawSkin is the paint itself, which derived dialogs reach too.
void CMyDialog::OnPaint()
{
    DrawSkin();
}

void CMyDialog::BlitBitmap(const POINT* sourcePoint, const RECT& destRect, CDC* paintDC, CDC* targetDC, CBitmap* bitmap)
{
    CDC memory;
    if (!memory.CreateCompatibleDC(paintDC)) {
        if (::GetLastError() != 0)
            WriteErrorReport("GUIClasses\\MyDialog", -1, 487);
        return;
    }
    HGDIOBJ old = ::SelectObject(memory, bitmap ? bitmap->m_hObject : nullptr);
    POINT source = sourcePoint ? *sourcePoint : POINT{0, 0};
    targetDC->BitBlt(destRect.left, destRect.top, destRect.right - destRect.left, destRect.bottom - destRect.top,
                     &memory, source.x, source.y, SRCCOPY);
    if (old)
        ::SelectObject(memory, old);
}

void CMyDialog::DrawSkin()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    CDC memory;
    CBitmap canvas;
    // A paint whose off-screen bitmap cannot be made is skipped; the window stays invalid-free
    // and is painted again at the next invalidation.
    if (!memory.CreateCompatibleDC(&dc))
        return;
    if (!canvas.CreateCompatibleBitmap(&dc, client.Width(), client.Height())) {
        memory.DeleteDC();
        return;
    }
    HGDIOBJ oldBitmap = ::SelectObject(memory, canvas.m_hObject);

    if (CBitmap* background = GetBackgroundBitmap()) {
        BlitBitmap(nullptr, client, &dc, &memory, background);
    } else {
        HBRUSH fill = ::CreateSolidBrush(m_clrFill);
        ::FillRect(memory, &client, fill);
        ::DeleteObject(fill);
    }

    CBitmap* looks = GetGrayedBitmap();
    if (!looks)
        looks = GetHoverBitmap();
    if (!looks)
        looks = GetPressedBitmap();
    if (looks) {
        UpdateButtonStates();
        for (size_t i = 0; i < m_SkinButtons.size(); ++i) {
            const structSkinButton& b = m_SkinButtons[i];
            CBitmap* bitmap = nullptr;
            const RECT* rect = nullptr;
            if (!b.bEnabled) {
                bitmap = GetDisabledBitmap();
                rect = &b.rcDisabled;
            } else if (b.nState == SKIN_STATE_NORMAL) {
                if (b.bToggle && b.bChecked) {
                    bitmap = GetPressedBitmap();
                    rect = &b.rcPosition;
                }
            } else if (b.nState == SKIN_STATE_HOVER) {
                bitmap = GetHoverBitmap();
                rect = &b.rcHover;
            } else if (b.nState == SKIN_STATE_PRESSED) {
                bitmap = GetPressedBitmap();
                rect = &b.rcPressed;
            } else if (b.nState == SKIN_STATE_GRAYED) {
                bitmap = GetGrayedBitmap();
                rect = &b.rcGrayed;
            }
            if (bitmap && rect) {
                POINT source{rect->left, rect->top};
                BlitBitmap(&source, *rect, &dc, &memory, bitmap);
            }
        }
    }

    // The inset frame, one pixel inside the client area.
    RECT f{client.left + 1, client.top + 1, client.right - 1, client.bottom - 1};
    HPEN light = ::CreatePen(PS_SOLID, 1, 0xFFFFFF);
    HPEN shadow = ::CreatePen(PS_SOLID, 1, kFrameShadow);
    POINT oldPosition;
    ::MoveToEx(memory, f.left, f.bottom, &oldPosition);
    HGDIOBJ oldPen = ::SelectObject(memory, light);
    ::LineTo(memory, f.left, f.top);
    ::LineTo(memory, f.right - 1, f.top);
    ::SelectObject(memory, shadow);
    ::LineTo(memory, f.right - 1, f.bottom - 1);
    ::LineTo(memory, f.left, f.bottom - 1);
    ::MoveToEx(memory, f.left, f.bottom - 2, nullptr);
    ::LineTo(memory, f.right, f.bottom - 2);
    ::SelectObject(memory, oldPen);
    ::MoveToEx(memory, oldPosition.x, oldPosition.y, nullptr);
    ::DeleteObject(light);
    ::DeleteObject(shadow);

    DrawExtra(&dc, &memory);

    dc.BitBlt(0, 0, client.Width(), client.Height(), &memory, 0, 0, SRCCOPY);
    ::SelectObject(memory, oldBitmap);
}

// ---- Small window helpers ----

LONG_PTR CMyDialog::GetWindowUserData()
{
    return m_hWnd && ::IsWindow(m_hWnd) ? ::GetWindowLongPtrA(m_hWnd, GWLP_USERDATA) : 0;
}

void CMyDialog::SetWindowLongChecked(int index, LONG_PTR value)
{
    if (m_hWnd && ::IsWindow(m_hWnd))
        ::SetWindowLongPtrA(m_hWnd, index, value);
}

LONG CMyDialog::GetWindowStyle()
{
    return m_hWnd && ::IsWindow(m_hWnd) ? ::GetWindowLongA(m_hWnd, GWL_STYLE) : 0;
}

void CMyDialog::SetWindowStyleChecked(LONG style)
{
    if (m_hWnd && ::IsWindow(m_hWnd))
        ::SetWindowLongA(m_hWnd, GWL_STYLE, style);
}

CString CMyDialog::GetWindowTextString()
{
    CString text;
    GetWindowText(text);
    return text;
}

void CMyDialog::FlashDialogWindow(BOOL start)
{
    FLASHWINFO info{sizeof info, m_hWnd, start ? DWORD(FLASHW_TRAY | FLASHW_TIMER) : DWORD(FLASHW_STOP), 0, 0};
    ::FlashWindowEx(&info);
}
