// CMessageDlg: what the two conversation windows (a private conversation, a chat room) share.
// The Persian and English inputs, the quick replies, the face, size, colour and emoticon
// choices, the conversation view, the send path (limits, the HTML form of English text, the
// send, the own line, the drain of keys typed right after Send), the receive path of text
// messages, the push-to-talk buttons, and the daily log and saved conversation of every line.
// The derived windows say whom they talk to: the kind they send with, whether the peer is
// online, and their own server messages.
#pragma once

#include "GUIClasses/FarsiEdit.h"
#include "GUIClasses/MyDialog.h"
#include "GUIClasses/TreeCtrlPro.h"
#include "GUIClasses/WebBrowser2.h"
#include "app/DividedMessageLog.h"
#include "app/SavedConversation.h"
#include "app/VoiceTalkControls.h"
#include "network/Message.h"
#include "network/UserInfo.h"

// Controls of the conversation templates.
#define IDC_PERSIAN_INPUT 1002
#define IDC_ENGLISH_INPUT 1003
#define IDC_QUICK_REPLIES 1006
#define IDC_CHAT_VIEW 1069
#define IDC_FONT_FACE 1072
#define IDC_FONT_SIZE 1073

// Skin buttons of every conversation window.
#define ID_TEXT_COLOR 33004
#define ID_ENGLISH_MODE 33005
#define ID_PERSIAN_MODE 33006
#define ID_RECORD_CONVERSATION 33007
#define ID_PUSH_TO_TALK 33008
#define ID_SEND 33009
#define ID_RECORD_VOICE 33027
#define ID_TALK_LOCK 33032
#define ID_EMOTICON 33036

// Posted to itself after each appended line (wParam: the line's language flag).
#define WM_CHAT_LINE_ADDED 0x2C00
// Posted to itself when a file of the conversation cannot be written: the box that says so
// comes after the line that was being written is shown.
#define WM_FILE_NOT_WRITTEN 0x2C01
#ifndef WM_VOICE_CLOSED
#define WM_VOICE_CLOSED (WM_USER + 122)
#endif
#ifndef WM_VOICE_OPENING
#define WM_VOICE_OPENING (WM_USER + 123)
#endif

// Input modes; the keyboard languages the Persian input reports.
enum { INPUT_MODE_PERSIAN = 0, INPUT_MODE_ENGLISH = 1 };
enum { KEYBOARD_PERSIAN = 15, KEYBOARD_LATIN = 240 };

// The longest message a conversation sends, in characters.
constexpr int MAX_MESSAGE_CHARS = 255;
// How long after Send the keys typed are thrown away.
constexpr DWORD SEND_KEY_DRAIN_MS = 700;

// The chat colour a notice's English line is shown in.
constexpr int NOTICE_ENGLISH_COLOR = 4;

// What a conversation window asks of the main window: by default the program's CMainFrame
// (GetMainFrame); tests put their own in its place.
class IConversationMainWindow {
public:
    virtual ~IConversationMainWindow() = default;
    // The friend of that name, or null (the friends list's FindUser).
    virtual CUserInfo* FindFriend(LPCSTR name) = 0;
    // The main window (commands such as Rooms go to it).
    virtual HWND GetMainWindowHandle() = 0;
    // Ends the program the orderly way (files closed, threads stopped, tray icon removed) with
    // the exit code.
    virtual void ExitProgram(int exitCode) = 0;
};
// Null gives the default back.
void SetConversationMainWindow(IConversationMainWindow* mainWindow);
// Binds a drop-down list's choice to a string, for the conversation windows' font boxes: the
// item of that text is chosen, and the chosen item's text is read back.
void ExchangeComboText(CDataExchange* dx, HWND dialog, int id, CString& value);
IConversationMainWindow* GetConversationMainWindow();

class CMessageDlg : public CMyDialog, protected IConversationFilesHost, protected IVoiceTalkHost {
public:
    CMessageDlg(UINT templateId, CWnd* parent);
    ~CMessageDlg() override;

    // Framework and skinned-dialog operations.
    void DoDataExchange(CDataExchange* dx) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void DrawExtra(CDC* paintDC, CDC* memoryDC) override;
    BOOL IsCommandEnabled(UINT commandId) override;

    // The conversation's own operations, in this order.
    virtual void OnMessageReceived(MsgHolderStruct* holder);
    virtual void SetVoiceActive(int active) = 0;
    virtual void OnSend();
    virtual void OnTextColor();
    virtual void OnEmoticon();
    virtual void OnRecordToggle();
    virtual void StartTalking();
    virtual void StopTalking();
    virtual void OnEnglishMode();
    virtual void OnPersianMode();
    virtual void OnTalkButton();
    virtual BOOL IsPeerOnline() = 0;
    virtual int GetSendKind() = 0;
    virtual void OnInputChanged();

    // Appends one line to the view with the time of day in front.
    void AddMessageLine(LPCSTR name, LPCSTR text, int languageFlag, int colorIndex, BOOL withColon);
    // A notice: the Persian text (font code) and its English twin, without a name.
    void AddNoticePair(const CString& persian, const CString& english);
    // The send without the window's work: daily log, recording, SendMsg. FALSE when the message
    // did not go out.
    BOOL SendText(const CString& text);
    BOOL SendExitUser();
    void SetInputMode(int mode);
    void SetKeyboardIndicator(int language);
    // The voice link's level callback: which 0 the microphone, 1 the speaker.
    void OnVoiceLevel(int level, int which) override;

    // The HTML form of English text as it is sent: links and the chosen face and size.
    CString ConvertToHtml(const CString& text);

    // State, for the derived windows and tests.
    CString m_strPersianText;  // control 1002
    CString m_strEnglishText;  // control 1003
    int m_nInputMode = INPUT_MODE_PERSIAN;
    int m_nColorIndex = NOTICE_ENGLISH_COLOR;
    int m_bTalking = 0;
    int m_bVoiceReady = 0;
    int m_nKeyboardLanguage = KEYBOARD_PERSIAN;
    int m_nLastDrawnLanguage = KEYBOARD_LATIN;
    RECT m_rcKeyboardIndicator{280, 410, 296, 421};
    int m_nMicrophoneLevel = 0;
    int m_nSpeakerLevel = 0;

    CFarsiEdit m_PersianInput;
    CRichEditCtrl m_EnglishInput;
    CTreeCtrlPro m_QuickReplies;
    CWebBrowser2 m_ChatView;

    CDividedMessageLog& DailyLog() { return m_dailyLog; }
    CSavedConversation& Recording() { return m_recording; }

    // The phrases of the quick-reply list, each table ending with an empty entry.
    static const char* const s_EnglishQuickReplies[];
    static const CString* PersianQuickReplies();

protected:
    afx_msg void OnDestroy();
    afx_msg void OnVoiceRecordToggle();
    afx_msg void OnTalkLock();
    afx_msg void OnQuickReply(NMHDR* header, LRESULT* result);
    afx_msg void OnLangChange(NMHDR* header, LRESULT* result);
    // Persian typed through the desktop's layout or pasted into the English input (which cannot
    // hold it) switches the window to Persian mode and goes into the Persian input.
    afx_msg void OnEnglishForeignText(NMHDR* header, LRESULT* result);
    afx_msg void OnSendCommand();
    afx_msg void OnTextColorCommand();
    afx_msg void OnEmoticonCommand();
    afx_msg void OnRecordToggleCommand();
    afx_msg void OnTalkButtonCommand();
    afx_msg void OnEnglishModeCommand();
    afx_msg void OnPersianModeCommand();
    afx_msg void OnInputChangedCommand();

    // The skin button record of a command, or null.
    structSkinButton* FindSkinButton(UINT commandId);
    void RepaintButton(UINT commandId);
    // The text of the input that is shown.
    CString VisibleInputText();
    // Where the view lies in the window (it is made at initialisation).
    virtual RECT ChatViewRect();
    // Where the level meters lie: which 0 the microphone, 1 the speaker.
    virtual RECT MeterRect(int which);

    // IConversationFilesHost.
    CString GetConversationTitle() const override;
    CWnd* GetDialogWindow() override { return this; }
    void SetRecordChecked(BOOL checked) override;
    BOOL ConfirmReplace(const CString& path) override;
    void ShowNoticePair(const CString& persian, const CString& english) override;
    void ReportUnwritableFile(const CString& path, DWORD error) override;

    // IVoiceTalkHost: what the voice link's push to talk needs of the window.
    HWND GetTalkWindow() override { return m_hWnd; }
    bool IsVoiceReady() override { return m_bVoiceReady != 0; }
    void SetVoiceReady(bool ready) override { m_bVoiceReady = ready ? 1 : 0; }
    bool IsButtonChecked(UINT commandId) override;
    void SetButtonChecked(UINT commandId, bool checked) override;

    CVoiceTalkControls m_VoiceTalk{*this};

    DECLARE_MESSAGE_MAP()

private:
    void DrainKeys(DWORD startTick);
    void DrawLevelMeters(CDC* paintDC, CDC* memoryDC);
    void DrawKeyboardIndicator(CDC* paintDC, CDC* memoryDC);

    void ShowUnwrittenFiles();

    CDividedMessageLog m_dailyLog;
    CSavedConversation m_recording;
    std::vector<CString> m_unwrittenFiles;  // the texts of the boxes still to show
    BOOL m_bSendShownEnabled = FALSE;
};
