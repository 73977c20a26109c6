// CMainFrame: the client's main window, a skinned dialog (template 102) that the application
// runs modally for the whole life of the process. It owns the friends data, the settings map,
// the tray icon and every other top-level window of the messenger, and it is the one receiver
// of the server connection's reports (WM_CONNECTION_EVENT, sent synchronously).
//
// The window's work is split by job:
//   MainFrame.cpp              initialisation, connection events, sign-out, the tray icon, its
//                              own messages, destruction
//   MainFrameSignIn.cpp        sign-in, signing in again, the reconnect timer, the failure box
//   ServerMessageDispatch.cpp  OnServerMessage and its branches
//   ChatWindowLookup.cpp       OpenChatWindow: finding a conversation window and its activation
//   ChatWindowFactory.cpp      making a conversation window and handing it a message
//   MainFrameCommands.cpp      the menu bar, accelerators and every command but sign-in and exit
#pragma once

#include "GUIClasses/FloatingMenu.h"
#include "GUIClasses/MyDialog.h"
#include "app/ConnectingDlg.h"
#include "app/KeepAliveThread.h"
#include "app/MainCommandState.h"
#include "app/MainTreeFriends.h"
#include "app/SettingsMap.h"
#include "app/UserInfoHolder.h"
#include "network/Message.h"
#include "platform/controls/afxcmn.h"

#include <vector>

#define IDD_MAIN_DIALOG 102
#define IDC_STATUS_COMBO 1071

// The main window's skins, in the slots of the skinned dialog base.
#define IDB_MAIN_BACKGROUND 169
#define IDB_MAIN_HOVER 172
#define IDB_MAIN_PRESSED 170
#define IDB_MAIN_GRAYED 171
// The own-status picture: signed in, signed out. The status selector's images (18 x 18 each).
#define IDB_OWN_STATUS_ONLINE 174
#define IDB_OWN_STATUS_OFFLINE 216
#define IDB_STATUS_IMAGES 364
// Where the window puts what it draws and makes itself (client coordinates).
constexpr RECT MAIN_TREE_RECT{9, 140, 309, 511};
constexpr POINT MAIN_OWN_STATUS_AT{263, 67};

#define IDR_MAIN_MENU 186
#define IDR_ACCEL_SIGNED_OUT 128
#define IDR_ACCEL_SIGNED_IN 187
#define IDI_APP_ICON 128
#define IDI_TRAY_SIGNED_OUT 327
#define IDI_TRAY_SIGNED_IN 328

#define IDS_ABOUTBOX 101
#define IDS_SOCKETS_INIT_FAILED 103
#define IDM_ABOUTBOX 16

// Commands the main window handles itself; every other command goes to OnMenuCommand.
#define ID_LOGIN 32772
#define ID_RELOGIN 33028
#define ID_APP_EXIT 57665

// The window's own messages (WM_OPEN_CHAT_WINDOW, 1151, is in app/OpenChatRequest.h).
#define WM_SERVER_MESSAGE 1144
#define WM_CHATROOM_CLOSED 1152
#define WM_TRAY_NOTIFY 13370
#define WM_SHOW_TRAY_MENU 13372
#define WM_RESTORE_ACTIVE 13373

#define RECONNECT_TIMER_ID 10
constexpr UINT RECONNECT_PERIOD_MS = 5000;
#define TRAY_ICON_ID 1
#define TRAY_TIP "Quillantro(R) Velor"

// The window classes of the messenger's top-level windows.
#define MAIN_WINDOW_CLASS "QuillantroVelorMain"
#define CHAT_WINDOW_CLASS "QuillantroVelorIM"
#define CHATROOM_WINDOW_CLASS "QuillantroVelorChatroom"

// A conversation window (app/MessageDlg.h).
class CMessageDlg;

// The window that holds the webcam link, g_pWebcamLinkDlg, lives beside its connector
// (Webcam/WebcamConnector.h), as the voice, file and blackboard links' do.

// The first top-level window of this process of class "QuillantroVelorIM" whose title is
// `name` (ASCII letters compared without case, at most 260 characters), in the order windows
// are enumerated; null when none.
HWND FindChatWindowHandle(const char* name);

// Made by the conversation windows' own module: a private conversation window for a friend
// (null when the sender is no friend) from template 104, titled `name`; null when none could
// be made.
CMessageDlg* CreatePrivateChatWindow(CUserInfo* friendRecord, const char* name);
// The conversation window object of a top-level window of class "QuillantroVelorIM", or null.
CMessageDlg* ChatWindowFromHandle(HWND hWnd);
// The window handle of a conversation window (null for null).
HWND ChatWindowHandle(CMessageDlg* dlg);
// Hands a server message to a conversation window (its OnMessageReceived).
void DeliverToChatWindow(CMessageDlg* dlg, MsgHolderStruct* holder);
// Cancels the file transfer (or, with `blackboard`, the blackboard transfer) of the conversation
// window that holds that link; the program's end calls it.
void CancelChatWindowTransfer(CWnd* holder, BOOL blackboard);

class CMainFrame : public CMyDialog, public IConnectingWaitHost {
public:
    explicit CMainFrame(CWnd* parent = nullptr);
    ~CMainFrame() override;

    // The skinned dialog's operations.
    CBitmap* GetBackgroundBitmap() override;
    CBitmap* GetHoverBitmap() override;
    CBitmap* GetPressedBitmap() override;
    CBitmap* GetGrayedBitmap() override;
    void LayoutSkin() override;
    BOOL IsCommandEnabled(UINT commandId) override;
    // Draws the own-status picture over the skin.
    void DrawExtra(CDC* paintDC, CDC* memoryDC) override;

    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnOK() override;
    void OnCancel() override;

    // WM_CONNECTION_EVENT: code and parameter of the server connection; returns 0.
    LRESULT OnConnectionEvent(WPARAM code, LPARAM param);
    // The server message dispatcher; returns 0.
    LRESULT OnServerMessage(MsgHolderStruct* holder);

    void OnLogin();
    void OnRelogin();
    // Ends the program: the modal loop of the main window ends.
    void OnAppExit();
    void OnTimer(UINT_PTR id);

    void ResetSignedInState();
    // The reconnect timer after a lost connection, and its end; while it runs the friends tree
    // says that the server is away.
    void StartReconnectTimer();
    void StopReconnectTimer();
    void ShowSignInPanel();
    void HideSignInPanel();
    // Shows `iconId` in the tray (the first call adds the icon); 0 removes it.
    void UpdateTrayIcon(UINT iconId);
    // True while the icon is in a tray: without it, the close box minimises the window instead
    // of hiding it, so that there is always a way back.
    BOOL IsTrayIconInTray();

    // The conversation window with `name`: found among this process's top-level windows, or,
    // when `create` is set, made for `friendRecord` (null: not a friend). Applies the
    // activation rules either way. Null when there is none.
    CMessageDlg* OpenChatWindow(CUserInfo* friendRecord, const char* name, BOOL create);
    // The activation rules of a found or new conversation window: the active window keeps the
    // activation when it is itself a conversation, and the other is shown behind it.
    void BringChatWindowForward(HWND hDlg);

    // Settings (the map is saved at every change).
    CString GetSetting(LPCSTR name) const { return m_Settings.GetSetting(name); }
    void SetSetting(LPCSTR value, LPCSTR name) { m_Settings.SetSetting(value, name); }
    void SaveSecureSettings() { m_Settings.SaveSecureSettings(); }

    // Commands (MainFrameCommands.cpp): the menu bar of start-up, every command id the window
    // does not handle itself (FALSE: not handled), the tray menu and the about box. The skin
    // buttons (LayoutSkin) and their states (IsCommandEnabled) live there too.
    void BuildMenuBar();
    BOOL OnMenuCommand(UINT id);
    void ShowTrayMenu();
    void ShowAboutBox();

    // Replaces the accelerator table in use (a table that does not exist leaves none).
    void LoadAcceleratorTable(UINT id);

    // IConnectingWaitHost.
    CConnectingDlg* GetSignInPanel() override;
    BOOL IsClosing() override;

    // State, read by the commands and by tests.
    BOOL IsSignedIn() const { return m_KeepAlive.IsRunning(); }
    BOOL IsReconnecting() const { return m_bReconnectTimer; }
    UINT GetTrayIconId() const { return m_nTrayIconId; }
    UINT GetAcceleratorId() const { return m_nAcceleratorId; }
    UINT GetOwnStatusBitmapId() const { return m_nOwnStatusBitmapId; }
    CUserInfoHolder& GetFriends() { return m_Friends; }
    CMainTreeFriends& GetFriendsTree() { return m_TreeFriends; }
    CSettingsMap& GetSettings() { return m_Settings; }
    CKeepAliveThread& GetKeepAlive() { return m_KeepAlive; }

    // Members, in construction order (destruction runs in reverse). The windows that come with
    // later work (help, room list, offline messages, saved-conversation viewer, start page,
    // chat room) are held as their dialogs, made when first needed.
    CDialog* m_pHelpDlg = nullptr;
    CDialog* m_pChatRoomListDlg = nullptr;
    CUserInfoHolder m_Friends;
    CDialog* m_pOfflineMessageDlg = nullptr;
    CDialog* m_pSavedMessagesDlg = nullptr;
    CBitmap m_OwnStatusBitmap;
    CImageList m_StatusImages;
    CComboBoxEx m_StatusCombo;
    CMainTreeFriends m_TreeFriends;
    CFloatingMenu m_MenuBar;
    CDialog* m_pPalvornDlg = nullptr;
    CKeepAliveThread m_KeepAlive;
    CConnectingDlg* m_pSignInPanel = nullptr;
    CSettingsMap m_Settings;

    CDialog* m_pChatRoomDlg = nullptr;  // the chat-room window, at most one
    HACCEL m_hAccel = nullptr;
    UINT m_nAcceleratorId = 0;
    HICON m_hIcon = nullptr;
    UINT m_nTrayIconId = 0;
    BOOL m_bTrayIconShown = FALSE;
    UINT m_nOwnStatusBitmapId = 0;
    COLORREF m_crTreeBack;
    BOOL m_bReconnectTimer = FALSE;
    CString m_strSignInName;  // the user name of the last sign-in attempt, as typed
    // The name and password of this session's sign-in, kept in memory for its reconnects
    // whatever "remember me" chose to store; forgotten when the user signs out.
    CString m_strSessionUser;
    CString m_strSessionPassword;

protected:
    // The dispatcher's larger branches (ServerMessageDispatch.cpp).
    void OnLoginSucceeded(CMessage& message);
    // The voice and webcam links' rows: the incoming call (14) and offer (49) and the
    // negotiation (20, 50, 109-111; 45, 130-132).
    void OnVoiceOrWebcamMessage(MsgHolderStruct* holder);
    void RouteTextMessage(MsgHolderStruct* holder);
    // The file and blackboard kinds (FileLinkDispatch.cpp).
    void RouteFileLinkMessage(MsgHolderStruct* holder);
    void OnFriendStatusChanged(MsgHolderStruct* holder);
    void OnChatroomEntered(MsgHolderStruct* holder);
    // The chat rooms' rows and commands (rooms/RoomDispatch.cpp): the room list (24), the room's
    // kinds (27, 32, 33, 52-55), Rooms (32779) and entering the chosen room (33012).
    void OnChatroomList(CMessage& message);
    void RouteRoomMessage(MsgHolderStruct* holder);
    void OnRoomsCommand();
    void OnEnterRoomCommand();
    // The room window's handle, or null.
    HWND ChatRoomHandle() const;
    void OnAddFriendRequest(CMessage& message);
    void OnFriendAccepted(CMessage& message);
    void OnFriendRemoved(CMessage& message);
    // Kind 31: the messages kept while the user was away, in the offline messages window.
    void OnOfflineMessages(CMessage& message);
    // A box of the dispatcher: owner the main window, kind 0.
    void ShowServerBox(const CString& text, const char* caption);
    // The daily start page (template 196), made when it has no window yet, shown.
    void ShowStartPage();
    // The help window: shown when it exists, otherwise made (and destroyed again at once when
    // its page is missing, so that the next Help command looks again).
    void ShowHelpWindow();

    void ShowConnectionFailure(LPARAM code);
    void OnTrayNotify(LPARAM mouseMessage);
    void OnOpenChatWindowRequest(LPARAM lParam);
    void SetOwnStatusBitmap(UINT id);
    void CloseOwnedWindows();

    afx_msg void OnDestroy();
    afx_msg void OnSysCommand(UINT id, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();

    DECLARE_MESSAGE_MAP()

private:
    static int s_nInstances;

    // ---- Commands (MainFrameCommands.cpp): the state the enable rules read, the owner-drawn
    // menu items, and the settings of the commands themselves.
public:
    MainCommandState CommandState();
    // WM_MEASUREITEM and WM_DRAWITEM of an owner-drawn menu item; FALSE for anything else.
    BOOL OnMenuItemOwnerDraw(UINT message, LPARAM lParam);
    // The label an owner-drawn item shows: Login and Show username by the state, the others by
    // the label index they carry.
    int MenuLabelOf(UINT commandId, ULONG_PTR itemData) const;
    // The name option that Show username toggles (off at start); the room window reads it.
    BOOL IsShowingUsernames() const { return m_bShowUsername; }
    BOOL m_bShowUsername = FALSE;
    CString m_strProfileName;  // the friend the context menu's "Show profile" names

private:
    void DeleteSelectedFriend();
    void ShowVoicePlayerWindow();
};
