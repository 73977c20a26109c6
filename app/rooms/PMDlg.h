// CPMDlg: the window of the chat room the user is in (template 105, window class
// "QuillantroVelorChatroom", window text = the room's title). At most one exists; the main
// window makes it from the answer to entering a room (kind 30) and hands it the room's kinds
// 27, 28, 32, 33 and 52-55. On top of the conversation of CMessageDlg it shows the members in
// their three groups, the permissions the server grants or takes (speak, write, webcam), the
// moderator's three check boxes, and holds the voice link to the room's endpoint. Closing the
// window leaves the room (kind 118).
//
// What it knows of the room lives in a CRoomModel; the window shows it. Members are named,
// never pointed at, across messages and nested loops.
#pragma once

#include "app/MessageDlg.h"
#include "app/rooms/RoomModel.h"
#include "network/MsgChatRoom.h"

#include <vector>

#define IDD_CHATROOM 105
#define CHATROOM_CLASS_NAME "QuillantroVelorChatroom"

// Controls of template 105.
#define IDC_ROOM_MEMBERS 1005
#define IDC_ALLOW_SPEAK 1047
#define IDC_ALLOW_WEBCAM 1048
#define IDC_ALLOW_WRITE 1049

// Skin buttons of the room window besides the conversation's.
#define ID_ROOM_SHARE_WEBCAM 33033

// Skin and picture bitmaps.
#define IDB_ROOM_BACKGROUND 180
#define IDB_ROOM_HOVER 163
#define IDB_ROOM_PRESSED 161
#define IDB_ROOM_GRAYED 162
#define IDB_ROOM_CHECK_WRITE 283
#define IDB_ROOM_CHECK_SPEAK 284
#define IDB_ROOM_CHECK_WEBCAM 285
#define IDB_ROOM_TREE_IMAGES 183
#define IDB_ROOM_TREE_MASK 240

// Posted to itself: join the voice endpoint once creation is complete; close the room; close
// the webcam share window after its link ended.
#define WM_ROOM_START_VOICE 0x2C10
#define WM_ROOM_CLOSE 0x2C11
#define WM_ROOM_CLOSE_SHARE 0x2C12

class CPMDlg : public CMessageDlg {
public:
    CPMDlg();
    ~CPMDlg() override;

    // What kind 30 gives the window before it is made (and again for a second kind 30).
    CString m_strVoiceHost;
    int m_nVoicePort = 0;
    int m_nRoomNumber1 = 0, m_nRoomNumber2 = 0;  // kept, never read
    HWND m_hMainWindow = nullptr;
    // The main window's name option when the room opened: user names instead of the second
    // texts.
    bool m_bShowUserNames = false;

    // Creates the window modeless from template 105 without a parent. The main window keeps
    // the object and deletes it on WM_CHATROOM_CLOSED.
    BOOL CreateRoom();
    // A second kind 30 for the open window: the new title and members; a new voice endpoint
    // reconnects the link, and the last room's voice failure and write ban are forgotten.
    void EnterRoom(const CMsgChatroomEnterNow& answer);
    // Joins the room's voice endpoint once the caller's work is done (the connect runs the
    // message loop, so it never starts inside the creation or the dispatcher).
    void JoinVoice();

    // The member operations of the room.
    const CUserInfo* FindRoomUser(const CString& name);
    void AddOrUpdateUser(const CUserInfo& record);
    void RemoveRoomUser(const CString& name);
    void SetRoomUsers(const std::vector<CChatRoomUser>& users);
    void SetSpeakBlocked(int blocked);
    void SetWebcamAllowed(BOOL allowed);
    void SetWriteAllowed(BOOL allowed);
    // Rebuilds the member tree when the model changed, then marks the current member.
    void RebuildUserTree();

    // Framework and conversation operations.
    void DoDataExchange(CDataExchange* dx) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnInitDialog() override;
    CString GetDialogTitle() override;
    void DrawExtra(CDC* paintDC, CDC* memoryDC) override;
    CBitmap* GetBackgroundBitmap() override;
    CBitmap* GetHoverBitmap() override;
    CBitmap* GetPressedBitmap() override;
    CBitmap* GetGrayedBitmap() override;
    void LayoutSkin() override;
    BOOL IsCommandEnabled(UINT commandId) override;
    void OnMessageReceived(MsgHolderStruct* holder) override;
    void SetVoiceActive(int active) override;
    BOOL IsPeerOnline() override { return TRUE; }
    int GetSendKind() override;
    // The talk button also sends the webcam share's frames (RoomWebcamShare.h).
    void StartTalking() override;
    void StopTalking() override;

    // State, for the main window and tests.
    const CRoomModel& Model() const { return m_Model; }
    BOOL IsReady() const { return m_bReady; }
    BOOL m_bInitialising = TRUE;
    BOOL m_bReady = FALSE;
    BOOL m_bClosing = FALSE;
    int m_nVoiceFailed = 0;
    int m_nVoiceActive = 0;
    int m_nSpeakCheck = 0, m_nWriteCheck = 0, m_nWebcamCheck = 0;
    CString m_strFontFace = "Arial";  // combo 1072
    CString m_strFontSize = "10";     // combo 1073
    CTreeCtrlPro m_MemberTree;
    // The user names of the tree's items: item data n stands for m_TreeNames[n - 1].
    std::vector<CString> m_TreeNames;

protected:
    afx_msg void OnDestroy();
    afx_msg void OnMemberDoubleClick(NMHDR* header, LRESULT* result);
    afx_msg void OnAllowSpeak();
    afx_msg void OnAllowWrite();
    afx_msg void OnAllowWebcam();
    afx_msg void OnShareWebcam();
    void OnWebcamShareRequest(BOOL start);  // WM_WEBCAM_SHARE from the share window
    void OnWebcamLinkClosed();               // WM_WEBCAM_CLOSED
    RECT ChatViewRect() override;
    RECT MeterRect(int which) override;

    DECLARE_MESSAGE_MAP()

private:
    // Brings the controls in line with the model after any change of it.
    void ShowModel();
    void ShowModeratorChecks();
    void StartVoice();
    void OnVoiceClosed();
    // The webcam share (PMDlgWebcam.cpp).
    BOOL CanOpenShareWindow();
    void ShowShareControls(bool always);
    void ShowShareTalking();
    void CloseShareWindow();
    void ReleaseWebcamShare(HWND self);

    CRoomModel m_Model;
    bool m_bSkinLoaded = false;
    bool m_bLinkUp = false;         // the voice link reached its endpoint
    bool m_bJoiningVoice = false;   // inside the connect: an end now is a failure to join
    bool m_bDestroying = false;     // OnDestroy runs once
    bool m_bShownModerator = false;
    bool m_bShownInputsEnabled = true;
    bool m_bShownWebcamAllowed = false;  // what the share window's controls were last given
    BOOL m_bShareTalking = FALSE;        // between StartTalking and StopTalking
    CImageList* m_pImages = nullptr;
    CBitmap m_CheckBitmaps[3];
    HBITMAP m_hTreeImages = nullptr, m_hTreeMask = nullptr;
};
