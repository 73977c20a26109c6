// CMyColorDialog: the colour picker of the conversation windows, a 4 x 4 grid of the chat
// colours (bitmap 223) whose cell index is a chat colour index.
#pragma once

#include "GUIClasses/GridPicker.h"

#define IDB_COLOR_GRID 223

class CMyColorDialog : public CGridPicker {
public:
    CMyColorDialog(CWnd* owner, int x, int y, int initialIndex);

    // Runs the picker with its top-left corner at (x, y) of the parent's client area; returns
    // the chosen colour index, or the initial one when none was chosen.
    static int PickColor(CWnd* parent, int x, int y, int initialIndex);

protected:
    RECT CellRect(int cell) const override;
    int MarkedCell() const override { return m_nInitialIndex; }
    void OnNoCell() override { m_nResult = m_nInitialIndex; }

private:
    int m_nInitialIndex;
};
