// CFriendStatusAlertDlg: the small window that comes up above the notification area when a
// friend comes online or goes offline. Alerts stack upwards from the bottom right corner of the
// work area; each lives 7000 ms or until it is clicked (a click asks the main window for the
// conversation with the friend), and the ones above it move down when it goes.
//
// An alert keeps its friend's name, not the record: the friends list may be emptied (sign-out)
// while it is shown.
#pragma once

#include "network/UserInfo.h"
#include "platform/framework/afx.h"
#include "platform/framework/dialog.h"

#include <vector>

#define IDD_FRIEND_STATUS_ALERT 234
#define TIMER_ALERT 1
constexpr UINT FRIEND_ALERT_LIFETIME_MS = 7000;

// Colours of the alert: background, text, text under the mouse.
constexpr COLORREF FRIEND_ALERT_BACK = RGB(0x6D, 0x8D, 0x71);
constexpr COLORREF FRIEND_ALERT_TEXT = RGB(0xF6, 0xF6, 0x0A);
constexpr COLORREF FRIEND_ALERT_TEXT_HOT = RGB(0xFF, 0xFF, 0xFF);

class CFriendStatusAlertDlg : public CDialog {
public:
    // Creates and shows one alert for the friend, above the ones already shown, without taking
    // the activation or the foreground from where they were. Null when it cannot be made or
    // when the stack has no room left in the work area.
    static CFriendStatusAlertDlg* ShowFriendStatusAlert(const CUserInfo& record, CWnd* mainWnd);

    // The alert's font (the Persian normal font); null: the system's.
    static void SetAlertFont(HFONT font);

    // The alerts shown, lowest first.
    static const std::vector<CFriendStatusAlertDlg*>& Alerts();

    const CString& GetFriendName() const { return m_strFriendName; }
    const CString& GetText() const { return m_strText; }
    BOOL IsHighlighted() const { return m_bHighlighted; }

    // The alert's text for a friend: a Persian sentence with the friend's display name.
    static CString AlertText(const CUserInfo& record);

protected:
    CFriendStatusAlertDlg(const CUserInfo& record, CWnd* mainWnd);
    ~CFriendStatusAlertDlg() override = default;

    BOOL OnInitDialog() override;
    void PostNcDestroy() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnOK() override {}
    void OnCancel() override { Close(); }

    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnDestroy();
    afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg LRESULT OnMouseLeave(WPARAM, LPARAM);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);

    DECLARE_MESSAGE_MAP()

private:
    // Posts WM_DESTROY once, whichever of the timer and the click comes first.
    void Close();
    // Places the alert at its index of the stack.
    void Place(size_t index);
    SIZE TextSize();

    CString m_strFriendName;
    CString m_strText;
    HWND m_hMainWnd = nullptr;
    BOOL m_bHighlighted = FALSE;
    BOOL m_bPressed = FALSE;
    BOOL m_bClosing = FALSE;
    BOOL m_bDestroying = FALSE;
    BOOL m_bListed = FALSE;
};
