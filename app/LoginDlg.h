// CLoginDlg: the modal skinned dialog of the Login command. The user types a user name and a
// password, picks one of the servers and says whether to be remembered; the main window reads
// the answers back after IDOK and does the rest (settings, connecting). The dialog neither
// checks the fields nor touches the settings.
//
// Also the login state the dialog shares with the main window: which server is in use, which
// list position was chosen, and the server number each position stands for.
#pragma once

#include "GUIClasses/MyDialog.h"
#include "platform/framework/collections.h"

#define IDD_LOGIN_DIALOG 188
#define IDC_LOGIN_USERNAME 1008
#define IDC_LOGIN_PASSWORD 1009
#define IDC_LOGIN_SERVER_COMBO 1065      // drawn by the dialog in the embedded font
#define IDC_LOGIN_SERVER_COMBO_NEW 1066  // the list of newer systems; stays hidden here
#define ID_LOGIN_REMEMBER 33001

// The longest user name or password the fields take.
constexpr int LOGIN_FIELD_MAX_CHARS = 100;

// Server numbers run 0..6; entry 1 of the list is never offered.
constexpr int SERVER_COUNT = 7;

// The list position the user chose in the dialog (g_nServerIndex, network/, is the server in
// use), and the server number each position stands for: 0, 2, 3, 4, 5, 6 once a dialog ran.
extern int g_nServerSelIndex;
extern CArray<int, int> g_ServerNumbers;

// A stored server index is trusted only in 0..6; anything else stands for server 0, so that no
// lookup by it (port, titles, list positions) reads outside its table.
int ValidServerIndex(int serverIndex);
// The list position that shows a server index (0 for 0, 1 for 1, n - 1 for n >= 2).
int ServerSelectionFor(int serverIndex);
// The server number of a list position; a position outside the list (CB_GETCURSEL's -1 when
// nothing is chosen) is position 0.
int ServerNumberAt(int selection);
// The display name of server entry 0..6, in the embedded font's code and display order.
const CString& ServerDisplayName(int entry);

class CLoginDlg : public CMyDialog {
public:
    CLoginDlg();
    ~CLoginDlg() override;

    int m_bRemember;       // set by the caller, read back after IDOK
    CString m_strPassword;  // control 1009
    CString m_strUserName;  // control 1008

    BOOL OnInitDialog() override;
    void OnCancel() override;
    void DoDataExchange(CDataExchange* dx) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    CBitmap* GetBackgroundBitmap() override;
    CBitmap* GetHoverBitmap() override;
    CBitmap* GetPressedBitmap() override;
    CBitmap* GetGrayedBitmap() override;
    void LayoutSkin() override;
    BOOL IsCommandEnabled(UINT commandId) override;

    // The remember toggle's state as the user left it.
    BOOL IsRememberChecked() const;

protected:
    afx_msg void OnDestroy();
    afx_msg void OnServerSelChange();
    void OnDrawServerItem(const DRAWITEMSTRUCT* item);

    int m_nRememberButton = -1;

    DECLARE_MESSAGE_MAP()
};
