// CMyEmotionDialog: the emoticon picker of the conversation windows, a 4 x 4 grid of emoticons
// (bitmap 363) whose cells stand for the codes of g_szEmotionCodes.
#pragma once

#include "GUIClasses/GridPicker.h"

#define IDB_EMOTION_GRID 363

// The emoticon codes, cell by cell; the 17th is empty.
extern const char* const g_szEmotionCodes[17];

class CMyEmotionDialog : public CGridPicker {
public:
    CMyEmotionDialog(CWnd* owner, int x, int y);

    // Runs the picker with its top-left corner at (x, y) of the parent's client area; returns
    // the chosen emoticon's code, or an empty text when none was chosen.
    static CString PickEmotion(CWnd* parent, int x, int y);

protected:
    RECT CellRect(int cell) const override;
    // The current choice stays marked; leaving the cells keeps it.
    int MarkedCell() const override { return m_nResult; }
};
