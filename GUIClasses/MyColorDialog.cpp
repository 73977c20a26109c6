// CMyColorDialog: the colour grid's cells and the static call.
#include "GUIClasses/MyColorDialog.h"

namespace {
constexpr int kPitch = 31;   // neighbouring cells share one pixel
constexpr int kInset = 2;
constexpr int kCellSize = 32;
}  // namespace

CMyColorDialog::CMyColorDialog(CWnd* owner, int x, int y, int initialIndex)
    : CGridPicker(IDB_COLOR_GRID, owner, x, y), m_nInitialIndex(initialIndex)
{
    // The result starts as the initial index, so a picker closed without a choice still returns
    // it.
    m_nResult = initialIndex;
}

RECT CMyColorDialog::CellRect(int cell) const
{
    // Cells run four to a row, left to right: cell 5 is column 1, row 1, giving {33, 33, 65, 65}.
    const int column = cell % 4, row = cell / 4;
    const int left = kPitch * column + kInset, top = kPitch * row + kInset;
    return RECT{left, top, left + kCellSize, top + kCellSize};
}

int CMyColorDialog::PickColor(CWnd* parent, int x, int y, int initialIndex)
{
    // The picker is deleted only after its result is read.
    CMyColorDialog* picker = new CMyColorDialog(parent, x, y, initialIndex);
    picker->DoModal();
    const int result = picker->GetResult();
    delete picker;
    return result;
}
