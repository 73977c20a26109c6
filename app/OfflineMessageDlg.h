// COfflineMessageDlg: the skinned window that shows, in an HTML conversation view, the messages
// that the server kept while the user was away (kind 31). The main window makes it when such
// messages come and it has no window, and closes it at sign-out; Cancel and OK destroy the
// window, and the next kind 31 makes a new one. Each shown line also goes to the daily log of
// its sender, like a line received in a conversation window.
#pragma once

#include "GUIClasses/MyDialog.h"
#include "GUIClasses/WebBrowser2.h"
#include "platform/controls/afxcmn.h"
#include "app/DividedMessageLog.h"
#include "network/OfflineMessage.h"

#include <vector>

#define IDD_OFFLINE_MESSAGES 190
#define IDC_OFFLINE_EDIT 1019
#define IDC_OFFLINE_VIEW 1069
#define IDB_OFFLINE_BACKGROUND 213
#define IDB_OFFLINE_HOVER 214
#define IDB_OFFLINE_PRESSED 215

class COfflineMessageDlg : public CMyDialog {
public:
    COfflineMessageDlg();
    ~COfflineMessageDlg() override;

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    CBitmap* GetBackgroundBitmap() override;
    CBitmap* GetHoverBitmap() override;
    CBitmap* GetPressedBitmap() override;
    CBitmap* GetGrayedBitmap() override;
    void LayoutSkin() override;
    BOOL IsCommandEnabled(UINT commandId) override;

    // Appends the messages to the view in their order (typing notices are skipped), each headed
    // by its sender and the time it was sent, and writes them to the daily logs.
    void ShowOfflineMessages(const std::vector<COfflineMessage>& messages);

    // "(" + the send time in the form of strftime's "%c" in the local zone + ")"; "()" when the
    // time cannot be converted.
    static CString TimeLabel(int64_t sentAt);

    // Where the view sits (the skin keeps its place free).
    static RECT ViewRect() { return RECT{12, 34, 368, 262}; }

    CEdit m_Edit;         // control 1019
    CWebBrowser2 m_View;  // control 1069

private:
    CDividedMessageLog m_dailyLog;
};
