// CIMDlg: the window of a private conversation with one friend (template 104, window class
// "QuillantroVelorIM", window text = the friend's user name). The main window keeps at most one
// per friend. Besides the conversation of CMessageDlg it places itself in the emptiest quarter
// of the screen, sends and shows typing notices, and is where the links with the friend are
// negotiated: their rows join the table of OnMessageReceived. The file, webcam and emoticon
// buttons stay disabled (the window answers file and webcam offers; it offers voice only), so
// their commands come only from a program that sends them.
#pragma once

#include "app/MessageDlg.h"
#include "app/PrivateVoiceLink.h"
#include "platform/framework/collections.h"

#define IDD_PRIVATE_CONVERSATION 104
#define CONVERSATION_WINDOW_CLASS "QuillantroVelorIM"

// Skin buttons and controls of the private window.
#define ID_VOICE_BUTTON 33002
#define ID_FILE_BUTTON 33003
#define ID_ROOMS_BUTTON 33018
#define ID_WEBCAM_BUTTON 33033
#define IDC_EXIT_USER 1086
#define ID_MAIN_ROOMS 32779  // the main window's Rooms command

// The typing indicator's timer, and the pace of the notices.
#define TIMER_TYPING 255
constexpr DWORD TYPING_NOTICE_INTERVAL_MS = 3000;
constexpr UINT TYPING_INDICATOR_MS = 5000;
// The text of a typing notice (sent as Persian, colour 0).
constexpr char TYPING_NOTICE_CHAR = '\x01';

class CIMDlg;

// The open private windows (each adds itself at initialisation, removes itself when destroyed,
// the last entry taking its place), and how many of them stand in each quarter of the screen.
extern CArray<CIMDlg*, CIMDlg*> g_OpenChatWindows;
extern int g_QuarterWindowCount[4];

class CIMDlg : public CMessageDlg, protected IPrivateVoiceHost {
public:
    // `friendRecord`: the friend's record, or null for a peer who is no friend; `peerName`: the
    // window text (the friend's name when not given). The window looks the friend up again by
    // its window text whenever it needs the record, so a record that the friends list drops
    // meanwhile is never read.
    explicit CIMDlg(CUserInfo* friendRecord, const char* peerName = nullptr);
    ~CIMDlg() override;

    // Creates the window modeless from template 104 without a parent (its window class is
    // registered at start-up, RegisterVelorWindowClasses). Once it returns TRUE the window owns the object: its destruction deletes it. On
    // FALSE the caller still owns it.
    BOOL CreateConversation();

    // True for a kind-5 message whose text is exactly the one character 0x01.
    static BOOL IsTypingNotice(const MsgHolderStruct* holder);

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
    void OnSend() override;
    BOOL IsPeerOnline() override;
    int GetSendKind() override;
    void OnInputChanged() override;

    // The friend's record as the friends list holds it now, or null.
    CUserInfo* GetFriend();

    CString m_strFontFace = "Arial";  // combo 1072
    CString m_strFontSize = "10";     // combo 1073
    DWORD m_dwLastTypingNotice = 0;
    bool m_bTypingIndicator = false;
    RECT m_rcTypingIndicator{13, 432, 436, 447};
    int m_nScreenQuarter = -1;

protected:
    afx_msg void OnDestroy();
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnRoomsButton();
    afx_msg void OnExitUser();
    afx_msg void OnNothing();
    afx_msg void OnVoiceButton();
    // Offers a file (33003) or the own camera (33033) to the friend, or ends the link held.
    afx_msg void OnFileButton();
    afx_msg void OnWebcamButton();
    void PostNcDestroy() override;

    DECLARE_MESSAGE_MAP()

private:
    // A message of the server for this conversation; FALSE when no row of the table takes its
    // kind, so the base handles it.
    using KindHandler = void (CIMDlg::*)(MsgHolderStruct* holder);
    struct KindRow {
        int kind;
        KindHandler handler;
    };
    static const KindRow s_KindRows[];

    void OnPresenceChanged(MsgHolderStruct* holder);
    void OnTextMessage(MsgHolderStruct* holder);

    // The file and blackboard links with the friend (IMDlgFileLinks.cpp): the answers to the
    // friend's offers, the steps of a held link, and the link's messages to its window.
    void OnFileOffer(MsgHolderStruct* holder);         // 17, 112
    void OnBoardOffer(MsgHolderStruct* holder);        // 40
    void OnFileAccepted(MsgHolderStruct* holder);      // 18
    void OnBoardAccepted(MsgHolderStruct* holder);     // 41
    void OnFileConnectInfo(MsgHolderStruct* holder);   // 39
    void OnBoardConnectInfo(MsgHolderStruct* holder);  // 44
    void OnTransferAbort(MsgHolderStruct* holder);     // 51
    void OnLinkRefusal(MsgHolderStruct* holder);       // 37, 38, 42, 43
    // WM_FILE_STARTED, WM_FILE_DISCONNECTED and WM_FILE_FINISHED of the file link.
    void OnFileLinkMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // A friend gone offline takes the transfers this window holds with it.
    void EndTransfersHeld();
    // Says how each transfer received in this window ended, once.
    void ShowReceiveReports();
    void SetFileButtonChecked(BOOL checked);

    // The webcam link with the friend (IMDlgWebcamLink.cpp): the friend's offer asked and
    // answered, the own offer's answers, the connect information, the link's messages.
    void OnWebcamOffer(MsgHolderStruct* holder);        // 49
    void OnWebcamAccepted(MsgHolderStruct* holder);     // 130
    void OnWebcamConnectInfo(MsgHolderStruct* holder);  // 45
    void OnWebcamRefusal(MsgHolderStruct* holder);      // 131, 132
    // WM_WEBCAM_CONNECTED and WM_WEBCAM_CLOSED.
    void OnWebcamLinkMessage(UINT message);
    // A friend gone offline takes the webcam link this window holds with it.
    void EndWebcamLinkHeld();
    bool HoldsWebcamLink() const;
    void SetWebcamButtonChecked(BOOL checked);
    void ShowTypingIndicator(bool on);
    void PlaceInEmptiestQuarter();

    CString m_strPeerAtCreation;
    bool m_bOwnedByWindow = false;

    // The voice negotiation with the friend, and what it needs of this window.
    CPrivateVoiceLink m_VoiceLink{*this};
    HWND GetVoiceWindow() override { return m_hWnd; }
    CString GetPeerName() override { return GetWindowTextString(); }
    CString GetDialogCaption() override { return GetDialogTitle(); }
    CString GetFriendText() override;
    bool IsVoicePeerOnline() override { return IsPeerOnline() != FALSE; }
    bool IsVoiceReady() override { return m_bVoiceReady != 0; }
    void SetVoiceReady(bool ready) override { m_bVoiceReady = ready ? 1 : 0; }
    void ShowVoiceActive(bool active) override { SetVoiceActive(active ? 1 : 0); }
    void SetVoiceButtonChecked(bool checked) override { SetButtonChecked(ID_VOICE_BUTTON, checked); }
    void EndTalk() override;
    void ShowNotice(const CString& persian, const CString& english) override { AddNoticePair(persian, english); }
    void ShowResultBox(const CString& text, const CString& caption) override;

public:
    // The file this window offered last (OnFileButton).
    CString m_strChosenFile;
};
