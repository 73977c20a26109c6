// CUltraProgressCtrl: the gradient progress bar.
#include "GUIClasses/UltraProgressCtrl.h"

#include <algorithm>

namespace {

TRIVERTEX Vertex(LONG x, LONG y, COLORREF c)
{
    // TRIVERTEX channels are 16 bits wide, so each 8-bit component moves to the high byte (0xFF
    // becomes 0xFF00). Alpha is 0.
    return TRIVERTEX{x, y, static_cast<COLOR16>(GetRValue(c) << 8), static_cast<COLOR16>(GetGValue(c) << 8),
                     static_cast<COLOR16>(GetBValue(c) << 8), 0};
}

}  // namespace

BEGIN_MESSAGE_MAP(CUltraProgressCtrl, CProgressCtrl)
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
END_MESSAGE_MAP()

CUltraProgressCtrl::CUltraProgressCtrl()
    : m_crBackground(::GetSysColor(COLOR_BTNFACE)),
      m_crStart(::GetSysColor(COLOR_HIGHLIGHT)),
      m_crEnd(::GetSysColor(COLOR_HIGHLIGHT))
{
}

CUltraProgressCtrl::~CUltraProgressCtrl()
{
    // Both brushes are owned by the control, whether they were passed to SetBkBrush or
    // SetBarBrush.
    if (m_hBackgroundBrush)
        ::DeleteObject(m_hBackgroundBrush);
    if (m_hBarBrush)
        ::DeleteObject(m_hBarBrush);
}

void CUltraProgressCtrl::Redraw()
{
    // Before the window exists, the setters only store their value.
    if (m_hWnd && ::IsWindow(m_hWnd)) {
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
        ::UpdateWindow(m_hWnd);
    }
}

void CUltraProgressCtrl::SetBkColor(COLORREF color)
{
    m_crBackground = color;
    SetBkBrush(nullptr);
}

void CUltraProgressCtrl::SetStartColor(COLORREF color)
{
    m_crStart = color;
    SetBarBrush(nullptr);
}

void CUltraProgressCtrl::SetEndColor(COLORREF color)
{
    m_crEnd = color;
    SetBarBrush(nullptr);
}

void CUltraProgressCtrl::SetBkBrush(HBRUSH brush)
{
    // Passing the brush that is already held keeps it rather than deleting it.
    if (m_hBackgroundBrush && m_hBackgroundBrush != brush)
        ::DeleteObject(m_hBackgroundBrush);
    m_hBackgroundBrush = brush;
    Redraw();
}

void CUltraProgressCtrl::SetBarBrush(HBRUSH brush)
{
    if (m_hBarBrush && m_hBarBrush != brush)
        ::DeleteObject(m_hBarBrush);
    m_hBarBrush = brush;
    Redraw();
}

void CUltraProgressCtrl::SetReversed(BOOL reversed)
{
    m_bReversed = reversed;
    Redraw();
}

BOOL CUltraProgressCtrl::OnEraseBkgnd(CDC*)
{
    // Nothing is erased here because OnPaint fills the whole client area itself.
    return TRUE;
}

void CUltraProgressCtrl::OnPaint()
{
    CPaintDC dc(m_hWnd);
    int lower = 0, upper = 0;
    GetRange(lower, upper);
    // A position below the range counts as empty; one above it is clamped when the fraction is
    // computed.
    const int pos = std::max(GetPos(), lower);
    CRect r;
    GetClientRect(&r);

    if (m_hBackgroundBrush) {
        ::FillRect(dc, &r, m_hBackgroundBrush);
    } else {
        dc.FillSolidRect(&r, m_crBackground);
    }
    // An empty range has nothing done.
    if (upper <= lower)
        return;
    // In floating point from the start: the length of a wide range does not fit an int.
    const double fraction = (double(std::min(pos, upper)) - double(lower)) / (double(upper) - double(lower));
    const bool vertical = (GetStyle() & PBS_VERTICAL) != 0;
    CRect done = r;
    if (vertical) {
        // Range 0..200 at position 50 gives fraction 0.25; on a 120-pixel length d is truncated to
        // 30.
        const int d = static_cast<int>(fraction * r.Height());
        if (m_bReversed)
            done.bottom = done.top + d;
        else
            done.top = done.bottom - d;
    } else {
        const int d = static_cast<int>(fraction * r.Width());
        if (m_bReversed)
            done.left = done.right - d;
        else
            done.right = done.left + d;
    }
    // A zero length (d = 0) leaves only the background.
    if (done.IsRectEmpty())
        return;
    // A bar brush replaces the gradient.
    if (m_hBarBrush) {
        ::FillRect(dc, &done, m_hBarBrush);
        return;
    }
    // The gradient covers the whole control; only the done part is copied, so the growing bar
    // uncovers a gradient that stays in place.
    HDC mem = ::CreateCompatibleDC(dc);
    HBITMAP bitmap = ::CreateCompatibleBitmap(dc, r.Width(), r.Height());
    if (!mem || !bitmap) {
        if (bitmap)
            ::DeleteObject(bitmap);
        if (mem)
            ::DeleteDC(mem);
        return;
    }
    HGDIOBJ old = ::SelectObject(mem, bitmap);
    // Reversing swaps the colours, so a reversed horizontal bar shows the start colour at its
    // right edge, where it begins to grow.
    const COLORREF from = m_bReversed ? m_crEnd : m_crStart;
    const COLORREF to = m_bReversed ? m_crStart : m_crEnd;
    TRIVERTEX vertices[2] = {Vertex(0, 0, from), Vertex(r.Width(), r.Height(), to)};
    // The mesh joins vertex 0 (top left) to vertex 1 (bottom right). The gradient is filled in the
    // memory DC and then copied to the screen at the done rectangle's own coordinates, so the bar
    // shows that slice of the fixed gradient.
    GRADIENT_RECT mesh{0, 1};
    ::GradientFill(mem, vertices, 2, &mesh, 1, vertical ? GRADIENT_FILL_RECT_V : GRADIENT_FILL_RECT_H);
    ::BitBlt(dc, done.left, done.top, done.Width(), done.Height(), mem, done.left - r.left, done.top - r.top, SRCCOPY);
    ::SelectObject(mem, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(mem);
}
