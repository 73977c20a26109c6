// CMyDialog: the skinned dialog base. The window is painted from whole-window skin bitmaps into
// one off-screen bitmap per paint; skin buttons are rectangles of the dialog (not child
// windows) whose looks are cut from the matching whole-window bitmap. It also gives dragging by
// any free spot, a trimmed system menu on right click, a minimise command, tooltips through the
// program's one tooltip window, and window flashing. Derived dialogs supply bitmaps, buttons
// and command states through the virtual operations.
#pragma once

#include "platform/controls/commctrl.h"
#include "platform/display/afxgdi.h"
#include "platform/framework/dialog.h"

#include <deque>

#define ID_SKIN_MINIMIZE 33010

// Program-wide user-interface objects that the skinned windows read. Start-up makes them: the
// one tooltip window (created by the main window before any skinned dialog lays out its
// buttons) and the hand cursor (resource 219).
extern HWND g_hToolTipWnd;
extern HCURSOR g_hHandCursor;

// Makes the face "Iran System" draw the Unicode character of every font code (start-up calls
// it when it loads the embedded Persian font).
void InstallIranSystemCharacterMap();

// The look of a skin button. The record keeps it as an int (derived dialogs pass any value to
// AddSkinButton and SetButtonState); these are the values the base gives meaning to.
enum SkinButtonState {
    SKIN_STATE_NORMAL = 0,   // drawn by the background (a checked toggle: the pressed look)
    SKIN_STATE_HOVER = 1,    // the pointer rests over it
    SKIN_STATE_PRESSED = 2,  // held down with the left button, the pointer over it
    SKIN_STATE_GRAYED = 3,   // its command is disabled (IsCommandEnabled answered FALSE)
};

// Whether SetButtonState keeps the state it replaces, to be given back when a hover ends.
enum SkinSaveOld : BOOL { SKIN_KEEP_SAVED = FALSE, SKIN_SAVE_OLD = TRUE };

// One skin button. The record owns its tooltip registration: adding a tip registers a tool,
// a copy with a tip registers its own, and destroying a record unregisters its tool.
struct structSkinButton {
    int bEnabled = 1;
    RECT rcPosition{0, 0, 0, 0};  // hit tests, invalidation and the normal look
    RECT rcHover{0, 0, 0, 0};     // drawn for state 1 (destination and source)
    RECT rcPressed{0, 0, 0, 0};   // state 2
    RECT rcGrayed{0, 0, 0, 0};    // state 3
    RECT rcDisabled{0, 0, 0, 0};  // a disabled record
    int nState = SKIN_STATE_NORMAL;  // a SkinButtonState
    UINT nCommandId = 0;          // the WM_COMMAND id; also the tool id
    int bToggle = 0;
    int bChecked = 0;
    int bHoverable = 0;
    int bFireOnPress = 0;
    RECT rcSpare[4] = {};  // never read here: derived dialogs keep sub-areas of a button
    HWND hOwnerWnd = nullptr;
    bool bToolRegistered = false;
    char szTipText[262] = {};

    structSkinButton() = default;
    structSkinButton(const structSkinButton& other);
    structSkinButton& operator=(const structSkinButton& other);
    ~structSkinButton();

    BOOL AddToolTip(const char* text);
    BOOL RemoveToolTip();
    void Enable(BOOL on);
    BOOL IsEnabled() const { return bEnabled; }
};

class CMyDialog : public CDialog {
public:
    CMyDialog(UINT templateId, CWnd* parent);
    ~CMyDialog() override;

    // Virtual operations of the skinned dialog, in this order.
    virtual CString GetDialogTitle();
    virtual BOOL CreateFromTemplate(LPCSTR templateName, CWnd* parent);
    virtual BOOL CanDragAt(CPoint point);
    virtual void DrawExtra(CDC* paintDC, CDC* memoryDC);
    virtual CBitmap* GetBackgroundBitmap() = 0;
    virtual CBitmap* GetHoverBitmap() = 0;
    virtual CBitmap* GetPressedBitmap() = 0;
    virtual CBitmap* GetGrayedBitmap() = 0;
    virtual CBitmap* GetDisabledBitmap();
    virtual void LayoutSkin() = 0;
    virtual BOOL IsCommandEnabled(UINT commandId) = 0;
    virtual BOOL CreateFromDialogTemplate(LPCDLGTEMPLATE dialogTemplate, CWnd* parent, void* initData, HINSTANCE instance);
    virtual BOOL CreateFromResource(HGLOBAL resource, CWnd* parent, HINSTANCE instance);

    // CDialog operations.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL Create(UINT templateId, CWnd* parent = nullptr) override;
    BOOL CreateIndirect(LPCDLGTEMPLATE dialogTemplate, CWnd* parent = nullptr, void* initData = nullptr) override;
    BOOL CreateIndirect(HGLOBAL templateHandle, CWnd* parent = nullptr) override;
    BOOL OnInitDialog() override;
    void OnCancel() override;

    // For derived dialogs.
    int AddSkinButton(UINT commandId, BOOL toggle, const RECT& rect, BOOL checked, BOOL hoverable,
                      BOOL fireOnPress, int initialState, const char* tipText);
    int SetButtonState(int index, int state, BOOL saveOld);
    BOOL UpdateButtonStates();
    void SetHoverButton(int index);
    void PressButton(int index);
    void BlitBitmap(const POINT* sourcePoint, const RECT& destRect, CDC* paintDC, CDC* targetDC, CBitmap* bitmap);
    LONG_PTR GetWindowUserData();
    void SetWindowLongChecked(int index, LONG_PTR value);
    LONG GetWindowStyle();
    void SetWindowStyleChecked(LONG style);
    CString GetWindowTextString();
    void FlashDialogWindow(BOOL start);

    // State, for derived dialogs and tests.
    std::deque<structSkinButton> m_SkinButtons;  // no record moves when one is added
    int m_bTrackingMouseLeave = 0;
    int m_nHoverButton = -1;
    int m_nPressedButton = -1;
    RECT m_rcNoDrag1{0, 0, 0, 0};
    RECT m_rcNoDrag2{0, 0, 0, 0};
    HCURSOR m_hArrowCursor = nullptr;
    COLORREF m_clrControlBack = 0xFFFFFFFF;
    COLORREF m_clrFill;
    int m_bInMouseMove = 0;
    int m_nSavedState = SKIN_STATE_NORMAL;
    int m_bRightPressOnFreeSpot = 0;
    int m_nLastReleasedButton = -1;

protected:
    void DrawSkin();
    afx_msg void OnPaint();
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnRButtonDown(UINT flags, CPoint point);
    afx_msg void OnRButtonUp(UINT flags, CPoint point);
    afx_msg void OnSkinMinimize();
    afx_msg void OnActivate(UINT state, CWnd* other, BOOL minimized);
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    afx_msg void OnDestroy();
    afx_msg void OnToolTipText(NMHDR* header, LRESULT* result);

    DECLARE_MESSAGE_MAP()

private:
    void OnCaptureLost();
    void ReleaseHeldButton(int index, const POINT* releasePoint);

    HBRUSH m_hControlBrush = nullptr;
    COLORREF m_clrControlBrush = 0xFFFFFFFF;
};
