// CAddFriendDlg: the modal skinned box in which the user types the user name of a friend to add
// (template 192, skins 158-160, edit 1008), and the add-friend flow of the main window's command
// that runs it and sends the request (kind 104).
#pragma once

#include "GUIClasses/MyDialog.h"

#define IDD_ADD_FRIEND 192
#define IDC_ADD_FRIEND_NAME 1008

class CUserInfoHolder;

class CAddFriendDlg : public CMyDialog {
public:
    explicit CAddFriendDlg(CWnd* parent = nullptr);
    ~CAddFriendDlg() override;

    CString m_strUserName;  // edit 1008, read on OK

    void OnOK() override;
    void DoDataExchange(CDataExchange* dx) override;
    void DrawExtra(CDC* paintDC, CDC* memoryDC) override;
    CBitmap* GetBackgroundBitmap() override;
    CBitmap* GetHoverBitmap() override;
    CBitmap* GetPressedBitmap() override;
    CBitmap* GetGrayedBitmap() override;
    void LayoutSkin() override;
    BOOL IsCommandEnabled(UINT commandId) override;
};

// What became of a typed friend name.
enum class AddFriendResult {
    Cancelled,      // the box was not confirmed
    RefusedName,    // empty, or holding a sign the protocol uses or a control character: a box
    AlreadyFriend,  // "User already exist"
    GuestName,      // begins with "user": the Persian box
    OwnName,        // the user's own name: nothing happens
    Sent,           // kind 104 went out with the lower-cased name
    NotSent,        // the send failed (not signed in); nothing visible
};

// A name that can travel as the one field of kind 104: not empty, and without the separators of
// the server's messages (';', '|', '=', ':', ',') or control characters, which would split the
// request or the answers that carry the name back.
bool IsAcceptableFriendName(const CString& name);

// The add-friend command: runs the box over the parent, then checks the typed name against the
// friends and the own account and sends the request.
AddFriendResult RunAddFriend(CWnd* parent, CUserInfoHolder& friends);
// The same after the box, for a name already typed.
AddFriendResult AddFriendByName(CWnd* parent, CUserInfoHolder& friends, const CString& typed);
