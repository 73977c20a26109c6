// CTreeCtrlPro: own item drawing, own horizontal scrolling and the context menu.
#include "GUIClasses/TreeCtrlPro.h"

#include <algorithm>

namespace {

// The layer reports Windows 5.1, so the text is never drawn with right-to-left reading order.
constexpr int kWindowsMajorVersion = 5;

// A dotted frame that inverts what is under it, as a focus rectangle does.
void DrawFocusFrame(HDC dc, const RECT& r)
{
    // Each visited pixel has its RGB bits flipped by XOR with 0xFFFFFF, so drawing the same frame
    // a second time restores what was under it.
    auto invert = [dc](int x, int y) { SetPixel(dc, x, y, GetPixel(dc, x, y) ^ 0xFFFFFF); };
    for (int x = r.left; x < r.right; x += 2) {
        invert(x, r.top);
        invert(x, r.bottom - 1);
    }
    // The sides start two pixels below the top and stop before the bottom row, so the corner
    // pixels already flipped by the horizontal pass are not flipped back.
    for (int y = r.top + 2; y < r.bottom - 1; y += 2) {
        invert(r.left, y);
        invert(r.right - 1, y);
    }
}

}  // namespace

// OCM_NOTIFY is the tree's own notification reflected back to it, which is how its custom-draw
// stages reach OnReflectedNotify.
BEGIN_MESSAGE_MAP(CTreeCtrlPro, CTreeCtrl)
    ON_MESSAGE(OCM_NOTIFY, &CTreeCtrlPro::OnReflectedNotify)
    ON_WM_HSCROLL()
    ON_WM_RBUTTONDOWN()
    ON_WM_RBUTTONUP()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CTreeCtrlPro::~CTreeCtrlPro()
{
    // IsMenu guards against a handle that is already gone, so the menu is destroyed at most once.
    delete m_pOwnedImageList;
    if (m_hLoadedMenu && IsMenu(m_hLoadedMenu))
        ::DestroyMenu(m_hLoadedMenu);
}

// Only the id is stored here; OnRButtonUp loads the menu from it on each right click. The popup
// handle is cleared too, so GetContextPopup returns null until the next menu is shown.
void CTreeCtrlPro::SetContextMenu(UINT menuId)
{
    if (m_hLoadedMenu && IsMenu(m_hLoadedMenu))
        ::DestroyMenu(m_hLoadedMenu);
    m_hLoadedMenu = nullptr;
    m_hMenuPopup = nullptr;
    m_nMenuId = menuId;
}

void CTreeCtrlPro::SetOwnedImageList(CImageList* list)
{
    // Passing the list the tree already owns keeps it rather than deleting it and then storing a
    // freed pointer.
    if (list != m_pOwnedImageList)
        delete m_pOwnedImageList;
    m_pOwnedImageList = list;
}

CWnd* CTreeCtrlPro::MenuOwner()
{
    return m_pOwnerWnd ? m_pOwnerWnd : GetParent();
}

BOOL CTreeCtrlPro::PreTranslateMessage(MSG* msg)
{
    return CTreeCtrl::PreTranslateMessage(msg);
}

// With no draw callback the prepaint answer is just CDRF_NOTIFYITEMDRAW. The callback's bits are
// OR'd in so that per-item notifications still arrive.
LRESULT CTreeCtrlPro::OnReflectedNotify(WPARAM, LPARAM lParam)
{
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    if (!hdr || hdr->code != NM_CUSTOMDRAW)
        return Default();  // not ours: it goes on to the parent
    auto* draw = reinterpret_cast<NMTVCUSTOMDRAW*>(lParam);
    switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT: {
        const LRESULT answer = m_pfnDrawCallback ? m_pfnDrawCallback(m_lDrawCallbackArg) : 0;
        return answer | CDRF_NOTIFYITEMDRAW;
    }
    // Every item is drawn by DrawTreeItem, and CDRF_SKIPDEFAULT stops the control from drawing it
    // again over that.
    case CDDS_ITEMPREPAINT:
        DrawTreeItem(draw, this, FALSE);
        return CDRF_SKIPDEFAULT;
    default:
        return CDRF_DODEFAULT;
    }
}

BOOL CTreeCtrlPro::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // The tree's own children (its tooltip) draw their text in black.
    const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
    // Answering TRUE here means the base class never sees these notifications.
    if (hdr && hdr->code == NM_CUSTOMDRAW && hdr->hwndFrom != m_hWnd) {
        const auto* draw = reinterpret_cast<const NMCUSTOMDRAW*>(lParam);
        if (draw->hdc)
            ::SetTextColor(draw->hdc, 0);
        *result = CDRF_DODEFAULT;
        return TRUE;
    }
    return CTreeCtrl::OnNotify(wParam, lParam, result);
}

void CTreeCtrlPro::DrawTreeItem(NMTVCUSTOMDRAW* draw, CTreeCtrl* tree, BOOL keepBackground)
{
    HDC dc = draw->nmcd.hdc;
    const HTREEITEM item = reinterpret_cast<HTREEITEM>(draw->nmcd.dwItemSpec);
    ::SetBkMode(dc, TRANSPARENT);
    RECT rc = draw->nmcd.rc;
    if (!keepBackground) {
        // TVM_GETBKCOLOR answers -1 when the tree uses the system colour; masking to 24 bits turns
        // that into 0xFFFFFF, white.
        const COLORREF back = static_cast<COLORREF>(::SendMessageA(tree->m_hWnd, TVM_GETBKCOLOR, 0, 0)) & 0xFFFFFF;
        HBRUSH brush = ::CreateSolidBrush(back);
        ::FillRect(dc, &rc, brush);
        ::DeleteObject(brush);
    }
    // The item's leading edge: the left, or the right of a right-to-left tree, which is drawn as
    // the mirror image (image right of the label, text against the label's right end).
    const bool mirrored = (tree->GetExStyle() & WS_EX_LAYOUTRTL) != 0;
    // 2 pixels plus 15 per ancestor, so an item two levels deep starts at 32.
    int lead = 2;
    for (HTREEITEM p = tree->GetParentItem(item); p; p = tree->GetParentItem(p))
        lead += 15;
    ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
    // The horizontal scroll position is subtracted from the leading edge, so scrolling right moves
    // every item towards its leading edge.
    if (tree->GetStyle() & WS_HSCROLL)
        lead -= ::GetScrollPos(tree->m_hWnd, SB_HORZ);
    // [from, to) measured from the leading edge, as a rectangle of the row.
    auto span = [&](int from, int to) {
        // For a mirrored row with rc 0..200, span(10, 26) gives left 174 and right 190.
        return mirrored ? RECT{rc.right - to, rc.top, rc.right - from, rc.bottom}
                        : RECT{rc.left + from, rc.top, rc.left + to, rc.bottom};
    };
    if (HIMAGELIST images = tree->GetImageList(TVSIL_NORMAL)) {
        TVITEMA tv{};
        tv.mask = TVIF_IMAGE;
        tv.hItem = item;
        ::SendMessageA(tree->m_hWnd, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&tv));
        int cx = 0, cy = 0;
        ImageList_GetIconSize(images, &cx, &cy);
        // The image is placed at the span's left edge in both layouts, and the label starts 5
        // pixels past its width.
        ImageList_Draw(images, tv.iImage, dc, span(lead, lead + cx).left, rc.top, ILD_TRANSPARENT);
        lead += cx + 5;
    }
    const CString text = tree->GetItemText(item);
    if (draw->nmcd.uItemState & CDIS_SELECTED) {
        SIZE size{0, 0};
        ::GetTextExtentPoint32A(dc, text, text.GetLength(), &size);
        // The highlight is 5 pixels wider than the measured text. The focus frame is drawn on its
        // edge after the fill, so the frame inverts the highlight colour.
        RECT selection = span(lead, lead + size.cx + 5);
        ::FillRect(dc, &selection, ::GetSysColorBrush(COLOR_HIGHLIGHT));
        ::SetTextColor(dc, ::GetSysColor(COLOR_HIGHLIGHTTEXT));
        DrawFocusFrame(dc, selection);
    }
    lead += 2;
    // A mirrored tree keeps the text rectangle from the row's left edge up to the leading offset
    // and right-aligns the text against it.
    RECT textRect = mirrored ? RECT{rc.left, rc.top, rc.right - lead, rc.bottom} : RECT{rc.left + lead, rc.top, rc.right, rc.bottom};
    UINT format = DT_VCENTER | DT_SINGLELINE;
    if (mirrored)
        format |= DT_RIGHT;
    if (kWindowsMajorVersion >= 6)
        format |= DT_RTLREADING;
    ::DrawTextA(dc, text, text.GetLength(), &textRect, format);
}

void CTreeCtrlPro::OnHScroll(UINT code, UINT pos, CWnd* scrollBar)
{
    // The whole SCROLLINFO is read, so the page cases can clamp against nMin and nMax: nPos 3 with
    // nPage 10 gives max(0, -7) = 0.
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    ::GetScrollInfo(m_hWnd, SB_HORZ, &si);
    switch (code) {
    case SB_LINELEFT:
        if (si.nPos > si.nMin)
            --si.nPos;
        break;
    case SB_LINERIGHT:
        if (si.nPos < si.nMax)
            ++si.nPos;
        break;
    case SB_PAGELEFT:
        if (si.nPos > si.nMin)
            si.nPos = std::max(si.nMin, si.nPos - static_cast<int>(si.nPage));
        break;
    case SB_PAGERIGHT:
        if (si.nPos < si.nMax)
            si.nPos = std::min(si.nMax, si.nPos + static_cast<int>(si.nPage));
        break;
    // SB_THUMBTRACK falls to default, so dragging the thumb moves the view only when the thumb is
    // released.
    case SB_THUMBPOSITION:
        si.nPos = static_cast<int>(pos);
        break;
    case SB_LEFT:
        si.nPos = si.nMin;
        break;
    case SB_RIGHT:
        si.nPos = si.nMax;
        break;
    default:
        break;
    }
    // The repaint that follows redraws every item at the new offset, because DrawTreeItem reads
    // the bar's position.
    si.fMask = SIF_ALL;
    ::SetScrollInfo(m_hWnd, SB_HORZ, &si, TRUE);
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
    ::UpdateWindow(m_hWnd);
    // The framework's handling: a message from a scroll-bar control goes back to it. The
    // tree's own bar was handled above; scrolling it again by default would move it twice.
    if (scrollBar)
        CTreeCtrl::OnHScroll(code, pos, scrollBar);
}

void CTreeCtrlPro::OnRButtonDown(UINT, CPoint point)
{
    // The press point is kept so that the release can open a menu only when it lands on the same
    // item as the press.
    m_ptRightPress = point;
}

void CTreeCtrlPro::OnRButtonUp(UINT, CPoint point)
{
    UINT flags = 0;
    const HTREEITEM item = HitTest(point, &flags);
    // A menu opens only on the item's icon, label or state icon, not on its indent, button or the
    // blank part of the row.
    if (!item || item != HitTest(m_ptRightPress) || !m_bContextMenuEnabled ||
        !(flags & (TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON)))
        return;
    SetFocus();
    SelectItem(item);
    // The handlers may have destroyed the tree or removed the item.
    if (!::IsWindow(m_hWnd))
        return;
    if (m_pfnVetoCallback && !m_pfnVetoCallback(MenuOwner()))
        return;
    const CString text = GetItemText(item);
    const int paren = text.Find('(');
    // The name is the text before the first '(': "Ali (away)" gives "Ali " with its trailing
    // blank.
    m_strContextName = paren >= 0 ? text.Left(paren) : text;
    m_hContextItem = item;

    if (m_hLoadedMenu && IsMenu(m_hLoadedMenu))
        ::DestroyMenu(m_hLoadedMenu);
    // The id is passed as an integer resource name; if loading fails, no menu is shown.
    m_hLoadedMenu = ::LoadMenuA(nullptr, reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(m_nMenuId)));
    if (!m_hLoadedMenu)
        return;
    CWnd* owner = MenuOwner();
    // The callback can change the loaded menu before it is shown. Only its first submenu is
    // displayed.
    if (m_pfnMenuCallback)
        m_pfnMenuCallback(owner, m_hLoadedMenu);
    m_hMenuPopup = ::GetSubMenu(m_hLoadedMenu, 0);
    if (m_hMenuPopup) {
        POINT screen = point;
        ::ClientToScreen(m_hWnd, &screen);
        ::TrackPopupMenu(m_hMenuPopup, TPM_RIGHTBUTTON, screen.x, screen.y, 0, owner ? owner->m_hWnd : nullptr, nullptr);
    }
    // The menu is destroyed right after tracking, so GetContextPopup is non-null only while the
    // menu is being tracked.
    if (m_hLoadedMenu && IsMenu(m_hLoadedMenu))
        ::DestroyMenu(m_hLoadedMenu);
    m_hLoadedMenu = nullptr;
    m_hMenuPopup = nullptr;
}

void CTreeCtrlPro::OnDestroy()
{
    CTreeCtrl::OnDestroy();
    // A menu still loaded when the window goes is destroyed here; the destructor's null check then
    // skips it.
    if (m_hLoadedMenu && IsMenu(m_hLoadedMenu))
        ::DestroyMenu(m_hLoadedMenu);
    m_hLoadedMenu = nullptr;
}
