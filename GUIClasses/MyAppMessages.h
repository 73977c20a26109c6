// CMyAppMessages: the skinned message box. Every message to the user goes through
// ShowAppMessage, which runs the box modally and returns the button that closed it.
#pragma once

#include "GUIClasses/MyDialog.h"

#define IDD_APP_MESSAGES 191

// The program's first shared font ("Iran System", weight 100), made at start-up; the box
// draws its text with it. Null until then: the box makes an equal font for each paint.
extern HFONT g_hFirstSharedFont;

class CMyAppMessages : public CMyDialog {
public:
    explicit CMyAppMessages(CWnd* parent);
    ~CMyAppMessages() override;

    // Runs a box of the kind (0 one button, 4 two, 6 three; 1 and 3 with the further buttons
    // grayed; 2 and 5 without skin) and returns 6, 7 or 10 by button (6 also for Enter), or 2
    // for the close box or Escape when closing is allowed.
    static int ShowAppMessage(CWnd* parent, const CString& text, const CString& caption, int kind, BOOL allowClose);

    CString m_strText;     // '\n' separates lines
    CString m_strCaption;  // kept with the box, never drawn
    int m_bCloseNotAllowed = 0;
    int m_nKind = 0;
    RECT m_rcText{12, 36, 304, 144};

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void DrawExtra(CDC* paintDC, CDC* memoryDC) override;
    CBitmap* GetBackgroundBitmap() override;
    CBitmap* GetHoverBitmap() override;
    CBitmap* GetPressedBitmap() override;
    CBitmap* GetGrayedBitmap() override;
    CBitmap* GetDisabledBitmap() override;
    void LayoutSkin() override;
    BOOL IsCommandEnabled(UINT commandId) override;

    virtual void OnThirdButton();
    virtual void OnSecondButton();
    virtual void OnFirstButton();

    // The uses of a kind's bitmap set by open boxes (tests look at it).
    static int SkinSetUses(int kind);

    // How much taller than its skin the box is, so that its whole text shows (0 for a text
    // that fits).
    int ExtraHeight() const { return m_nExtraHeight; }

    struct SkinSet;

protected:
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    int TextHeight(int width);
    void GrowSkin();

    SkinSet* m_pSkinSet = nullptr;
    int m_nExtraHeight = 0;
    // The shared set made taller by m_nExtraHeight, this box's own.
    CBitmap m_bmGrownBackground, m_bmGrownHover, m_bmGrownPressed;
};
