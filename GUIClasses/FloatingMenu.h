// CFloatingMenu: the main window's owner-painted menu bar (class "QuillantroFloatingMenu",
// control 1016 of its template). One flat button per top-level item of a menu resource, laid out
// from the right by default; each opens its submenu with TrackPopupMenu under it, the arrows and
// the mouse move between the submenus while one is open, and the keyboard drives the bar: Alt or
// F10 enter and leave it, arrows, Space, Escape and mnemonic letters. GUI thread only.
#pragma once

#include "platform/controls/afxcmn.h"
#include "platform/framework/afx.h"

#define IDC_FLOATING_MENU 1016

// Fills the display text of top-level item `index` (buffer of `size` bytes).
typedef void (*FLOATMENUTEXTCALLBACK)(HWND owner, int index, char* buffer, int size);
// Adjusts a submenu just before it is shown.
typedef void (*FLOATMENUPOPUPCALLBACK)(HWND owner, HMENU menu);
// Maps a key to a button index; FALSE for none.
typedef BOOL (*FLOATMENUMNEMONICCALLBACK)(HWND owner, UINT key, int* index);

class CFloatingMenu : public CWnd {
public:
    // The bar's modes.
    enum { STATE_IDLE = 0, STATE_KEYBOARD = 1, STATE_POPUP = 2 };

    struct structFloatMenuButton {
        virtual ~structFloatMenuButton() = default;
        CString strMenuText;     // the item string, with its '&' mnemonic markers
        CString strDisplayText;  // without them: "&&" is "&", a single "&" is dropped
        RECT rc{0, 0, 0, 0};     // client coordinates
        BYTE bPressed = 0;
        BYTE bHot = 0;
    };

    CFloatingMenu();
    ~CFloatingMenu() override;

    HMENU LoadMenu(LPCTSTR name);
    HMENU LoadMenu(UINT id) { return LoadMenu(MAKEINTRESOURCE(id)); }
    void BuildButtons();
    void TrackButtonPopup(int index);
    // Called by the main window's PreTranslateMessage before anything else; TRUE consumes.
    BOOL TranslateMenuKey(MSG* msg);
    virtual BOOL FilterMenuInput(MSG* msg);
    virtual int HitTest(int x, int y);

    void SetOwnerWnd(HWND owner) { m_hOwner = owner; }
    void SetTextCallback(FLOATMENUTEXTCALLBACK callback) { m_pfnText = callback; }
    void SetPopupCallback(FLOATMENUPOPUPCALLBACK callback) { m_pfnPopup = callback; }
    void SetMnemonicCallback(FLOATMENUMNEMONICCALLBACK callback) { m_pfnMnemonic = callback; }
    void SetLeftToRight(BOOL leftToRight) { m_bLeftToRight = leftToRight; }
    void SetColors(COLORREF background, COLORREF text)
    {
        m_crBackground = background;
        m_crText = text;
    }
    // The bar's font; an owned one is deleted with the bar.
    void SetMenuFont(HFONT font, BOOL owned);

    int GetState() const { return m_nState; }
    int GetHotIndex() const { return m_nHotIndex; }
    int GetOpenIndex() const { return m_nOpenIndex; }
    int GetPressedIndex() const { return m_nPressedIndex; }
    int GetButtonCount() const { return static_cast<int>(m_Buttons.GetSize()); }
    const structFloatMenuButton& GetButton(int index) const { return m_Buttons[index]; }
    HMENU GetMenuHandle() const { return m_hMenu; }
    // The bar whose popup's messages the filter hook sends to FilterMenuInput, or null.
    static CFloatingMenu* HookTarget() { return s_pHookTarget; }

protected:
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnPaint();
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnDestroy();
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

private:
    HWND OwnerWindow() const;
    HFONT Font();
    void SetHotIndex(int index);
    void SetPressedIndex(int index, BYTE pressed);
    void SetState(int state, int index);
    void ToggleKeyboardMode();
    int Neighbour(int index, bool backwards) const;
    bool GoesBackwards(WPARAM key) const;
    void SwitchTo(int index);
    BOOL MatchMnemonic(UINT key, int* index);
    void StartMouseTracking();
    void StopMouseTracking();
    static LRESULT CALLBACK MessageFilterHook(int code, WPARAM wParam, LPARAM lParam);

    HWND m_hOwner = nullptr;
    FLOATMENUTEXTCALLBACK m_pfnText = nullptr;
    FLOATMENUPOPUPCALLBACK m_pfnPopup = nullptr;
    FLOATMENUMNEMONICCALLBACK m_pfnMnemonic = nullptr;
    BOOL m_bLeftToRight = FALSE;
    COLORREF m_crBackground = 0xCFCFCF;
    COLORREF m_crText = 0x000000;
    HFONT m_hFont = nullptr;
    BOOL m_bOwnsFont = FALSE;
    HMENU m_hMenu = nullptr;
    CMenu m_Menu;
    int m_nItemCount = 0;
    CArray<structFloatMenuButton, const structFloatMenuButton&> m_Buttons;
    int m_nState = STATE_IDLE;
    int m_nOpenIndex = -1;
    int m_nHotIndex = -1;
    int m_nPressedIndex = -1;
    int m_nNextIndex = -1;
    int m_nRememberedHot = 0;
    BOOL m_bEscapePressed = FALSE;
    BOOL m_bUpdating = FALSE;
    POINT m_ptLastMouse{-1, -1};
    BOOL m_bTrackingMouseLeave = FALSE;
    HBRUSH m_hPopupBrush = nullptr;
    // Alt went down and no other key came before its release: only then does the release
    // toggle keyboard mode (Alt+Tab or Alt+letter must not leave the bar in keyboard mode).
    BOOL m_bAltAlone = FALSE;
    HHOOK m_hHook = nullptr;

    static CFloatingMenu* s_pHookTarget;
};
