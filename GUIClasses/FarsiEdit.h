// CFarsiEdit: the edit control in which the user types Persian without a Persian keyboard
// layout. In Persian mode each Latin key types the Persian letter at its position, in the
// embedded font's 8-bit code, and the whole text is reshaped after every key; the text is kept
// in display order (letters grow to the left of the caret, digit runs to the right). The
// layout-switch request (Alt+Shift) toggles Persian and Latin mode instead of changing the
// keyboard layout, and tells the parent with FEN_LANGCHANGE.
#pragma once

#include "platform/controls/afxcmn.h"
#include "platform/framework/afx.h"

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

    // 1 Persian letter, 3 Persian digit, 2 ASCII letter, 4 ASCII digit, 0 anything else.
    static int ClassifyChar(unsigned char ch);
    // Every letter takes the joined form its neighbours in display order call for.
    static void ReshapeText(CString& text);

    BOOL PreTranslateMessage(MSG* msg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The read-only state CFarsiEdit keeps of its own (the style's ES_READONLY counts too).
    void SetReadOnlyFlag(BOOL readOnly) { m_bReadOnly = readOnly; }

    // Inspection for tests and the conversation windows.
    int GetMode() const { return m_nMode; }
    int GetDigitRunCount() const { return m_nDigitRun; }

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
    void TypePersian(UINT ch);
    bool IsReadOnly() const;
    void NotifyOwnerChange();

    int m_nMode = 1;  // 1 Persian, 0 Latin
    HKL m_hFirstLayout = nullptr;
    int m_nRememberedSelStart = 0;
    int m_nDigitRun = 0;
    int m_nMaxLength = kMaxLength;
    BOOL m_bReadOnly = FALSE;
};
