// CFarsiEdit: the edit control in which the user types Persian without a Persian keyboard
// layout. In Persian mode each Latin key types the Persian letter at its position, in the
// embedded font's 8-bit code; in Latin mode keys type themselves. Either way the character goes
// into the text in reading order at the caret, and the window shows the whole text laid out in
// display order as a standard shaper shows it (PersianTextBidi.h); the drawing joins the
// letters. Backspace and Delete remove one character of the reading order, cut and paste work
// on it too. The layout-switch request (Alt+Shift) toggles Persian and Latin mode instead of
// changing the keyboard layout, and tells the parent with FEN_LANGCHANGE.
#pragma once

#include "platform/controls/afxcmn.h"
#include "platform/framework/afx.h"

#include <string>
#include <vector>

// WM_NOTIFY code of a mode switch; the header is followed by the new mode.
#define FEN_LANGCHANGE (-952)
#define FARSIEDIT_MODE_PERSIAN 15
#define FARSIEDIT_MODE_LATIN 240

struct NMFARSILANGCHANGE {
    NMHDR hdr;
    DWORD dwMode;  // FARSIEDIT_MODE_PERSIAN or FARSIEDIT_MODE_LATIN
};

#ifndef WM_STYLECHANGING
#define WM_STYLECHANGING 0x007C
#endif
struct STYLESTRUCT {
    DWORD styleOld;
    DWORD styleNew;
};

class CFarsiEdit : public CEdit {
public:
    CFarsiEdit();
    ~CFarsiEdit() override;

    // The window class made from "Edit" at the first construction.
    static constexpr const char* kClassName = "FarsiEdit";
    // A text reaching this length is refused.
    static constexpr int kMaxLength = 256;

    // The classes of ClassifyChar.
    enum CharClass { kOtherChar = 0, kPersianLetter = 1, kLatinLetter = 2, kPersianDigit = 3, kAsciiDigit = 4 };
    static int ClassifyChar(unsigned char ch);
    // Every letter takes the joined form its neighbours in display order call for.
    static void ReshapeText(CString& text);

    BOOL PreTranslateMessage(MSG* msg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The read-only state CFarsiEdit keeps of its own (the style's ES_READONLY counts too).
    void SetReadOnlyFlag(BOOL readOnly) { m_bReadOnly = readOnly; }

    // Types Unicode text at the caret as a paste of it would (Persian as Persian), in Persian
    // mode when it holds a Persian character (the mode switch is told as Alt+Shift tells it).
    void TypeText(const std::u16string& text);
    // Characters of the Persian script (letters, digits, signs, presentation forms).
    static bool IsPersianCharacter(char32_t c);

    // What a typed key gives: the Persian letter at its place, or what the desktop's layout has
    // on it. A new control types Persian.
    enum class Mode { Latin = 0, Persian = 1 };
    // Inspection for tests and the conversation windows.
    Mode GetMode() const { return m_mode; }
    // How many digits of the number the caret stands behind were typed before it.
    int GetDigitRunCount() const;

    // The shared "Iran System" font every Persian input uses (height -15, weight 100).
    static HFONT SharedFont();

protected:
    afx_msg void OnSetFocus(CWnd* oldWnd);
    afx_msg void OnChar(UINT ch, UINT repeat, UINT flags);
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg LRESULT OnStyleChanging(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()

private:
    // The text in reading order with the caret and the selection in it.
    struct Editing;
    Editing Read() const;
    // Shows the text; false (with a beep) when it would reach the length limit.
    bool Write(const Editing& e);
    void TypeChar(UINT ch);
    void DeleteForward();
    LRESULT MoveOverMarks(UINT message, WPARAM wParam, LPARAM lParam);
    void CopyLogical();
    void CutLogical();
    void PasteLogical();
    bool IsReadOnly() const;
    void NotifyOwnerChange();
    // The one place the mode changes: the parent hears of it (FEN_LANGCHANGE).
    void SetMode(Mode mode);
    // Inserts logical font code at the caret, cut to stay within the length limit.
    void InsertLogical(std::string logical);

    // The caret this control last placed, in the window's text and in reading order: a caret
    // between two runs has two places in reading order, and the one typed at is kept.
    struct CaretHint {
        CString display;
        int displayCaret = -1;
        int logicalCaret = 0;
    };
    CaretHint m_caretHint;

    Mode m_mode = Mode::Persian;
    HKL m_hFirstLayout = nullptr;
    int m_nMaxLength = kMaxLength;
    BOOL m_bReadOnly = FALSE;
};

// The text in reading order (logical font code), the caret and the selection in it.
struct CFarsiEdit::Editing {
    std::string logical;
    int caret = 0;
    // The selected characters of the reading order, ascending (a selection made on screen may
    // take characters from several runs).
    std::vector<int> selected;

    void RemoveSelection()
    {
        for (auto it = selected.rbegin(); it != selected.rend(); ++it)
            logical.erase(size_t(*it), 1);
        if (!selected.empty())
            caret = selected.front();
        selected.clear();
    }
    void Insert(const std::string& text)
    {
        RemoveSelection();
        logical.insert(size_t(caret), text);
        caret += int(text.size());
    }
};
