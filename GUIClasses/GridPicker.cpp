// CGridPicker: placing, hover tracking, framing and closing of the two pickers.
#include "GUIClasses/GridPicker.h"

#include "GUIClasses/HelperFunctions.h"

namespace {

// Half-open test: a point on a rectangle's right or bottom edge is outside it, so cells that touch
// never both claim a point; with left 0 and right 10, x = 10 is outside.
bool Contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// The left and top edges, from the bottom-left corner, with the DC's current pen.
void LeftAndTop(HDC dc, const RECT& r)
{
    // RECT right and bottom are exclusive, so the frame runs along right - 1 and bottom - 1;
    // LineTo leaves out its end point, and the following stroke starts there and paints it.
    MoveToEx(dc, r.left, r.bottom - 1, nullptr);
    LineTo(dc, r.left, r.top);
    LineTo(dc, r.right - 1, r.top);
}

// The right and bottom edges, going on from the top-right corner.
void RightAndBottom(HDC dc, const RECT& r)
{
    MoveToEx(dc, r.right - 1, r.top, nullptr);
    LineTo(dc, r.right - 1, r.bottom - 1);
    LineTo(dc, r.left, r.bottom - 1);
}

}  // namespace

BEGIN_MESSAGE_MAP(CGridPicker, CDialog)
    ON_WM_PAINT()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_ACTIVATE()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CGridPicker::CGridPicker(UINT bitmapId, CWnd* owner, int x, int y)
    : CDialog(IDD_PICKER, owner), m_nBitmapId(bitmapId), m_ptAnchor{x, y}, m_pOwner(owner)
{
}

// OnDestroy deletes the bitmap and nulls the handle, so this only deletes it when the window was
// never destroyed.
CGridPicker::~CGridPicker()
{
    if (m_hPicture)
        DeleteObject(m_hPicture);
}

BOOL CGridPicker::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_hPicture = LoadBitmapA(nullptr, MAKEINTRESOURCEA(m_nBitmapId));
    // With the capture, moves and releases outside the window still arrive here; losing it closes
    // the picker in WindowProc.
    SetCapture();
    HWND owner = m_pOwner ? m_pOwner->m_hWnd : nullptr;
    if (owner)
        ::EnableWindow(owner, TRUE);  // the pickers leave their owner usable
    // The anchor is in the owner's client coordinates; without an owner it is used as screen
    // coordinates unchanged.
    POINT at = m_ptAnchor;
    if (owner)
        ::ClientToScreen(owner, &at);
    BITMAP bm{};
    if (m_hPicture)
        GetObjectA(m_hPicture, sizeof bm, &bm);
    // The window takes the bitmap's size; if no bitmap loaded, bm stays zeroed and the window is 0
    // by 0.
    MoveWindow(at.x, at.y, bm.bmWidth, bm.bmHeight);
    return TRUE;
}

// This definition is an empty rectangle, which Contains never matches.
RECT CGridPicker::CellRect(int) const { return RECT{0, 0, 0, 0}; }

// The lowest-numbered cell containing the point wins; -1 when none does.
int CGridPicker::CellAt(POINT point) const
{
    for (int i = 0; i < kCellCount; ++i)
        if (Contains(CellRect(i), point))
            return i;
    return -1;
}

void CGridPicker::InvalidateCell(int cell)
{
    // Accepting -1 lets callers pass m_nHotCell without checking it first.
    if (cell < 0 || cell >= kCellCount)
        return;
    RECT r = CellRect(cell);
    ::InvalidateRect(m_hWnd, &r, FALSE);
}

void CGridPicker::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    if (!dc)
        return;
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    if (m_hPicture) {
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(memory, m_hPicture);
        BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
        SelectObject(memory, old);
        DeleteDC(memory);
    }
    HPEN highlight = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
    HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    // The black pen is selected only to save the DC's original pen, restored before both created
    // pens are deleted, since a pen still selected must not be deleted.
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    if (m_nHotCell >= 0) {
        // Raised under the pointer, sunken while the button is held.
        const RECT r = CellRect(m_nHotCell);
        // Swapping the pens while pressed puts the shadow on the top-left edges, which reads as
        // sunken.
        SelectObject(dc, m_bPressed ? shadow : highlight);
        LeftAndTop(dc, r);
        SelectObject(dc, m_bPressed ? highlight : shadow);
        RightAndBottom(dc, r);
    }
    // The marked cell keeps the pen the hot frame left for its left and top edges. Only a real
    // cell is marked: an initial colour outside the grid frames nothing.
    const int marked = MarkedCell();
    if (marked >= 0 && marked < kCellCount && marked != m_nHotCell) {
        const RECT r = CellRect(marked);
        // With no hot cell, the current pen is still black, so the marked frame is black on
        // top-left.
        LeftAndTop(dc, r);
        SelectObject(dc, shadow);
        RightAndBottom(dc, r);
    }
    SelectObject(dc, oldPen);
    DeleteObject(highlight);
    DeleteObject(shadow);
    ::EndPaint(m_hWnd, &ps);
}

void CGridPicker::TrackHover(POINT point)
{
    // A repeated position, such as a move reported twice, changes nothing.
    if (point.x == m_ptLast.x && point.y == m_ptLast.y)
        return;
    m_ptLast = point;
    const int cell = CellAt(point);
    if (cell >= 0) {
        if (cell == m_nHotCell)
            return;
        InvalidateCell(m_nHotCell);
        m_nHotCell = cell;
        if (m_bPressed)
            m_nResult = cell;  // while the button is held the choice follows the pointer
        InvalidateCell(cell);
        ::UpdateWindow(m_hWnd);
        return;
    }
    // Off every cell, the frame is removed and OnNoCell runs for each new position, even when
    // nothing was hot.
    if (m_nHotCell >= 0) {
        InvalidateCell(m_nHotCell);
        m_nHotCell = -1;
    }
    OnNoCell();
}

void CGridPicker::OnMouseMove(UINT, CPoint point)
{
    // Leave tracking is asked for once; WM_MOUSELEAVE ends it and clears the flag so the next move
    // asks again.
    if (!m_bTrackingMouseLeave) {
        TRACKMOUSEEVENT tme{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
        m_bTrackingMouseLeave = TrackMouseEvent(&tme);
    }
    TrackHover(point);
}

void CGridPicker::OnLButtonDown(UINT, CPoint)
{
    m_bPressed = TRUE;
    if (m_nHotCell >= 0) {
        m_nResult = m_nHotCell;
        InvalidateCell(m_nHotCell);
    }
}

void CGridPicker::OnLButtonUp(UINT, CPoint)
{
    // A release with no press in this window, such as the end of the click that opened it, does
    // not close it.
    if (!m_bPressed)
        return;
    m_bPressed = FALSE;
    Close();
}

void CGridPicker::OnActivate(UINT state, CWnd* other, BOOL minimized)
{
    CDialog::OnActivate(state, other, minimized);
    if (state == WA_INACTIVE)
        Close();
}

void CGridPicker::OnDestroy()
{
    if (m_bTrackingMouseLeave)
        CancelMouseTracking(m_hWnd);
    m_bTrackingMouseLeave = FALSE;
    CDialog::OnDestroy();
    if (m_hPicture) {
        DeleteObject(m_hPicture);
        m_hPicture = nullptr;
    }
}

void CGridPicker::Close()
{
    if (m_bClosing)
        return;
    m_bClosing = TRUE;
    // Posted, so the dialog ends after the current message is handled; the choice is read through
    // GetResult, not the dialog's return value.
    PostMessage(WM_COMMAND, IDCANCEL, 0);
}

LRESULT CGridPicker::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CAPTURECHANGED:
        Close();
        return 0;
    case WM_MOUSELEAVE:
        // (-1, -1) lies outside every cell, so this removes the hot frame.
        TrackHover(POINT{-1, -1});
        m_bTrackingMouseLeave = FALSE;
        return 0;
    default:
        return CDialog::WindowProc(message, wParam, lParam);
    }
}
