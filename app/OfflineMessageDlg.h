// COfflineMessageDlg: the skinned window that shows, in an HTML conversation view, a list of
// conversation lines. The main window holds two: one for the messages that the server kept
// while the user was away (kind 31), made when such messages come and it has no window; one for
// a saved conversation (*.Msg) that the user opens with the Saved messages command, made anew
// for each file. Both are closed at sign-out; Cancel and OK destroy the window. Each line of
// kind 31 also goes to the daily log of its sender, like a line received in a conversation
// window.
#pragma once

#include "GUIClasses/MyDialog.h"
#include "GUIClasses/WebBrowser2.h"
#include "platform/controls/afxcmn.h"
#include "app/DividedMessageLog.h"
#include "app/SavedConversationReader.h"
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

    // Shows the saved conversation in the file, recorded by the signed-in user, in place of
    // what the view held. Returns 1 when the whole file was shown; 0 when it could not be opened
    // or read (the file error box told why); -1 when it is no saved conversation of this user:
    // recorded by another (whose cipher key differs, so it reads as damaged), damaged, cut
    // short or another kind of file. Then the lines read before the fault stay and a box tells
    // the person.
    int ShowSavedConversation(const CString& path);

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
