// CGridPicker: what the colour and the emoticon picker share. A plain dialog on the empty
// template 222 showing one bitmap of 16 cells, opened with its top-left corner at a point of its
// owner's client area; it frames the cell under the pointer (raised, or sunken while the button
// is held) and closes on the first of: a release after a press, deactivation, the loss of the
// mouse capture. It leaves its owner enabled.
#pragma once

#include "platform/display/afxgdi.h"
#include "platform/framework/afx.h"
#include "platform/framework/dialog.h"

#define IDD_PICKER 222

class CGridPicker : public CDialog {
public:
    static constexpr int kCellCount = 16;

    CGridPicker(UINT bitmapId, CWnd* owner, int x, int y);
    ~CGridPicker() override;

    int GetResult() const { return m_nResult; }
    int GetHotCell() const { return m_nHotCell; }

    BOOL OnInitDialog() override;

protected:
    virtual RECT CellRect(int cell) const = 0;
    // The cell framed as marked when the pointer is elsewhere.
    virtual int MarkedCell() const = 0;
    // The pointer left every cell.
    virtual void OnNoCell() {}

    afx_msg void OnPaint();
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnActivate(UINT state, CWnd* other, BOOL minimized);
    afx_msg void OnDestroy();
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    DECLARE_MESSAGE_MAP()

    int m_nResult = -1;

private:
    void TrackHover(POINT point);
    void InvalidateCell(int cell);
    void Close();
    int CellAt(POINT point) const;

    UINT m_nBitmapId;
    HBITMAP m_hPicture = nullptr;
    POINT m_ptAnchor;
    CWnd* m_pOwner;
    POINT m_ptLast{0, 0};
    BOOL m_bPressed = FALSE;
    int m_nHotCell = -1;
    BOOL m_bTrackingMouseLeave = FALSE;
    // Closing posts IDCANCEL once: the capture loss that the closing itself causes must not
    // post a second one, which could end an outer modal loop.
    BOOL m_bClosing = FALSE;
};
