// CMyEmotionDialog: the emoticon grid's cells, their codes and the static call.
#include "GUIClasses/MyEmotionDialog.h"

// Maps each cell of the emoticon grid to an 18-pixel square, four per row, and runs the picker
// modally, turning the chosen cell into its code from g_szEmotionCodes.
const char* const g_szEmotionCodes[17] = {":-^", ":-)", ":-(", ":-*", ":-&", ":-%", ":-$", ":-#", ":-@",
                                          ":-!", ":-~", ":-`", ":--", ":-+", ":-=", ":-?", ""};

namespace {
constexpr int kCellSize = 18;
}

CMyEmotionDialog::CMyEmotionDialog(CWnd* owner, int x, int y) : CGridPicker(IDB_EMOTION_GRID, owner, x, y) {}

RECT CMyEmotionDialog::CellRect(int cell) const
{
    // Cell 5 is column 1, row 1: the square from (18, 18) to (36, 36).
    const int left = kCellSize * (cell % 4), top = kCellSize * (cell / 4);
    return RECT{left, top, left + kCellSize, top + kCellSize};
}

CString CMyEmotionDialog::PickEmotion(CWnd* parent, int x, int y)
{
    CMyEmotionDialog* picker = new CMyEmotionDialog(parent, x, y);
    picker->DoModal();
    // Read before the picker is deleted; a result outside 0 to kCellCount - 1 gives an empty text.
    const int result = picker->GetResult();
    delete picker;
    return result >= 0 && result < kCellCount ? CString(g_szEmotionCodes[result]) : CString();
}
