// CUltraProgressCtrl: a progress bar painted as a fixed two-colour gradient of which the done
// part is shown, horizontally or vertically (PBS_VERTICAL), optionally reversed. The gradient
// stays where it is and the growing bar uncovers it.
#pragma once

#include "platform/controls/afxcmn.h"
#include "platform/display/afxgdi.h"
#include "platform/framework/afx.h"

class CUltraProgressCtrl : public CProgressCtrl {
public:
    CUltraProgressCtrl();
    ~CUltraProgressCtrl() override;

    // Each stores the colour and repaints at once when the window exists. Setting the
    // background colour drops the background brush; setting a bar colour drops the bar brush.
    void SetBkColor(COLORREF color);
    void SetStartColor(COLORREF color);
    void SetEndColor(COLORREF color);
    // Brushes the control owns from now on (null: none).
    void SetBkBrush(HBRUSH brush);
    void SetBarBrush(HBRUSH brush);
    // A reversed bar grows from the right (horizontal) or from the top (vertical).
    void SetReversed(BOOL reversed);

    COLORREF GetBkColor() const { return m_crBackground; }
    COLORREF GetStartColor() const { return m_crStart; }
    COLORREF GetEndColor() const { return m_crEnd; }

protected:
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnPaint();

    DECLARE_MESSAGE_MAP()

private:
    void Redraw();

    COLORREF m_crBackground;
    COLORREF m_crStart;
    COLORREF m_crEnd;
    HBRUSH m_hBackgroundBrush = nullptr;
    HBRUSH m_hBarBrush = nullptr;
    BOOL m_bReversed = FALSE;
};
