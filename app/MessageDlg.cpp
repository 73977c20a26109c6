// The conversation window base: inputs, quick replies, the send and receive paths.
#include "app/MessageDlg.h"

#include "GUIClasses/ChatView.h"
#include "GUIClasses/MyAppMessages.h"
#include "GUIClasses/MyColorDialog.h"
#include "GUIClasses/MyEmotionDialog.h"
#include "Voice/SoundConnector.h"
#include "Webcam/WebcamConnector.h"
#include "app/AddressLinks.h"
#include "app/NotificationSounds.h"
#include "app/PersianLiteral.h"
#include "app/ProgramFolder.h"
#include "filetransfer/FileClaims.h"
#include "network/MsgText.h"
#include "network/ServerConnection.h"
#include "platform/controls/richedit.h"
#include "platform/display/paint.h"

#include <algorithm>

namespace {

// The rich edit's font, "arial" at 10.5 points, made by the first window that needs it.
HFONT g_hEnglishInputFont = nullptr;

// The keyboard indicator's picture: the Latin layout in its left half, the Persian one in its
// right half.
constexpr int kKeyboardBitmap = 282;
// Source x offsets inside the keyboard picture. DrawKeyboardIndicator copies a part the size of
// m_rcKeyboardIndicator, 16 pixels wide, from one of them.
constexpr int kKeyboardLatinX = 0;
constexpr int kKeyboardPersianX = 16;

// The meters over the push-to-talk button: the microphone above, the speaker below. The lit
// part of each is cut from the pressed look.
constexpr RECT kMicrophoneMeter{18, 408, 146, 413};
// Both meters are 128 pixels wide and 5 high, so a level maps straight to a lit width in
// DrawLevelMeters.
constexpr RECT kSpeakerMeter{18, 417, 146, 422};

// The range of key messages DrainKeys takes out of the queue after a send.
constexpr UINT kKeyMessagesFirst = 0x100;  // WM_KEYDOWN
constexpr UINT kKeyMessagesLast = 0x108;

// The English texts of the too-long quick reply box and of the failed-send notice. The Persian
// half of the notice is built in OnSend.
const char kQuickReplyTooLong[] = "Please enter no more than 255 characters.";
const char kNotSentEnglish[] = "Your message was not sent.";

bool IsEnglish(int mode) { return mode == INPUT_MODE_ENGLISH; }

}  // namespace

// The empty entry ends the list: SetInputMode inserts entries until it reaches one whose first
// character is zero.
const char* const CMessageDlg::s_EnglishQuickReplies[] = {
    "Hello", "You're well come", "Any question?", "bye", "excuse me!", "Please wait",
    "I have a question", "next session", "",
};

// The table is built once, on the first call, as a function-local static, so every window shares
// the same converted strings for the program's life.
const CString* CMessageDlg::PersianQuickReplies()
{
    static const CString* table = [] {
        static const char16_t* const phrases[] = {
            u"سلام", u"خوبی؟", u"لطفا صبر کنید", u"یک لحظه", u"سوالی دارید؟", u"یک سوال دارم",
            u"ممنون", u"خواهش می‌کنم", u"ببخشید", u"بله", u"خداحافظ", u"جلسه بعد",
        };
        // One slot more than the phrases; it stays default-constructed and empty, and SetInputMode
        // stops there.
        static CString out[std::size(phrases) + 1];
        for (size_t i = 0; i < std::size(phrases); ++i)
            out[i] = PersianLiteral(phrases[i]);
        return out;  // the last entry stays empty and ends the list
    }();
    return table;
}

// Each button command goes to a non-virtual ...Command handler, which calls the matching virtual
// operation.
BEGIN_MESSAGE_MAP(CMessageDlg, CMyDialog)
    ON_WM_DESTROY()
    ON_COMMAND(ID_SEND, &CMessageDlg::OnSendCommand)
    ON_COMMAND(ID_TEXT_COLOR, &CMessageDlg::OnTextColorCommand)
    ON_COMMAND(ID_EMOTICON, &CMessageDlg::OnEmoticonCommand)
    ON_COMMAND(ID_RECORD_CONVERSATION, &CMessageDlg::OnRecordToggleCommand)
    ON_COMMAND(ID_PUSH_TO_TALK, &CMessageDlg::OnTalkButtonCommand)
    ON_COMMAND(ID_ENGLISH_MODE, &CMessageDlg::OnEnglishModeCommand)
    ON_COMMAND(ID_PERSIAN_MODE, &CMessageDlg::OnPersianModeCommand)
    ON_COMMAND(ID_RECORD_VOICE, &CMessageDlg::OnVoiceRecordToggle)
    ON_COMMAND(ID_TALK_LOCK, &CMessageDlg::OnTalkLock)
    ON_NOTIFY(NM_DBLCLK, IDC_QUICK_REPLIES, &CMessageDlg::OnQuickReply)
    ON_NOTIFY(FEN_LANGCHANGE, IDC_PERSIAN_INPUT, &CMessageDlg::OnLangChange)
    ON_NOTIFY(EN_FOREIGNTEXT, IDC_ENGLISH_INPUT, &CMessageDlg::OnEnglishForeignText)
    ON_EN_CHANGE(IDC_PERSIAN_INPUT, &CMessageDlg::OnInputChangedCommand)
    ON_EN_CHANGE(IDC_ENGLISH_INPUT, &CMessageDlg::OnInputChangedCommand)
END_MESSAGE_MAP()

CMessageDlg::CMessageDlg(UINT templateId, CWnd* parent)
    : CMyDialog(templateId, parent), m_dailyLog(ProgramFolder()), m_recording(*this, ProgramFolder())
{
    // Write failures of the daily log come back through ReportUnwritableFile, which queues the
    // text and posts WM_FILE_NOT_WRITTEN, so no box is shown from inside the write.
    m_dailyLog.SetFailureReport([this](const CString& path, DWORD error) { ReportUnwritableFile(path, error); });
}

CMessageDlg::~CMessageDlg() = default;

// Every button goes through its virtual operation, so an override takes the button too.
void CMessageDlg::OnSendCommand() { OnSend(); }
void CMessageDlg::OnTextColorCommand() { OnTextColor(); }
void CMessageDlg::OnEmoticonCommand() { OnEmoticon(); }
void CMessageDlg::OnRecordToggleCommand() { OnRecordToggle(); }
void CMessageDlg::OnTalkButtonCommand() { OnTalkButton(); }
void CMessageDlg::OnEnglishModeCommand() { OnEnglishMode(); }
void CMessageDlg::OnPersianModeCommand() { OnPersianMode(); }
void CMessageDlg::OnInputChangedCommand() { OnInputChanged(); }

// On save, it reads at most 63 characters and keeps the old value when the combo's text is empty.
// On load, CB_SELECTSTRING with -1 searches the whole list for an item starting with the value. A
// missing control does nothing.
void ExchangeComboText(CDataExchange* dx, HWND dialog, int id, CString& value)
{
    HWND combo = ::GetDlgItem(dialog, id);
    if (!combo)
        return;
    if (dx->m_bSaveAndValidate) {
        char text[64] = {};
        ::GetWindowTextA(combo, text, sizeof text);
        if (text[0])
            value = text;
    } else {
        ::SendMessageA(combo, CB_SELECTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>(LPCSTR(value)));
    }
}

// DDV_MaxChars makes UpdateData(TRUE) fail on an over-long input, and OnSend then returns before
// anything is sent.
void CMessageDlg::DoDataExchange(CDataExchange* dx)
{
    CMyDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_ENGLISH_INPUT, m_EnglishInput);
    DDX_Control(dx, IDC_PERSIAN_INPUT, m_PersianInput);
    DDX_Control(dx, IDC_QUICK_REPLIES, m_QuickReplies);
    DDX_Text(dx, IDC_ENGLISH_INPUT, m_strEnglishText);
    DDV_MaxChars(dx, m_strEnglishText, MAX_MESSAGE_CHARS);
    DDX_Text(dx, IDC_PERSIAN_INPUT, m_strPersianText);
    DDV_MaxChars(dx, m_strPersianText, MAX_MESSAGE_CHARS);
}

RECT CMessageDlg::ChatViewRect() { return RECT{12, 68, 438, 300}; }

RECT CMessageDlg::MeterRect(int which) { return which == 0 ? kMicrophoneMeter : kSpeakerMeter; }

BOOL CMessageDlg::OnInitDialog()
{
    // The view is made before the controls are bound, in the place the skin keeps for it.
    const RECT viewRect = ChatViewRect();
    m_ChatView.Create(nullptr, "", WS_CHILD | WS_VISIBLE, viewRect, this, IDC_CHAT_VIEW);

    CMyDialog::OnInitDialog();
    // Push to talk in every conversation window: the press starts talking and the release ends
    // it, wherever the pointer is let go. A button that fired on release only would send nothing
    // while held and leave the microphone open after a click.
    if (structSkinButton* talk = FindSkinButton(ID_PUSH_TO_TALK))
        talk->bFireOnPress = 1;
    // The indicator's rectangle is 16 x 11, one half of the keyboard picture.
    m_rcKeyboardIndicator = RECT{280, 410, 296, 421};
    m_nKeyboardLanguage = KEYBOARD_PERSIAN;
    // The last drawn language is set to differ from the current one, as SetKeyboardIndicator does,
    // so the indicator counts as not yet drawn.
    m_nLastDrawnLanguage = KEYBOARD_LATIN;

    if (m_QuickReplies.m_hWnd) {
        m_QuickReplies.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(CFarsiEdit::SharedFont()), TRUE);
        m_QuickReplies.SetBkColor(m_clrControlBack);
    }
    m_ChatView.ModifyStyle(WS_BORDER, 0, 0);
    InitChatView(&m_ChatView);
    if (m_EnglishInput.m_hWnd)
        m_EnglishInput.ShowWindow(SW_HIDE);
    m_ChatView.ShowWindow(SW_SHOW);

    if (m_PersianInput.m_hWnd)
        m_PersianInput.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(CFarsiEdit::SharedFont()), TRUE);
    if (m_EnglishInput.m_hWnd) {
        // The font is created by the first window that has an English input; later windows reuse
        // the same handle. A height of -14 asks for a character height of 14 pixels.
        if (!g_hEnglishInputFont)
            g_hEnglishInputFont = ::CreateFontA(-14, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "arial");
        m_EnglishInput.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(g_hEnglishInputFont), TRUE);
        m_EnglishInput.SetBackgroundColor(FALSE, m_clrControlBack);
        // Without ENM_CHANGE the rich edit sends no EN_CHANGE, and the Send button would not
        // follow typing in English mode.
        m_EnglishInput.SetEventMask(ENM_CHANGE);
    }
    m_VoiceTalk.Attach(m_hWnd);
    // Every conversation opens in English mode.
    PostMessage(WM_COMMAND, ID_ENGLISH_MODE, 0);
    // FALSE leaves focus alone here; the posted ID_ENGLISH_MODE runs SetInputMode, which focuses
    // the visible input.
    return FALSE;
}

LRESULT CMessageDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The base handles every message first, and its result is returned unchanged; the cases below
    // only add work after it.
    const LRESULT result = CMyDialog::WindowProc(message, wParam, lParam);
    switch (message) {
    case WM_CTLCOLOREDIT:
        // The text colour is set on the edit's DC after the base has answered WM_CTLCOLOREDIT, so
        // it wins over whatever the base chose.
        if (wParam)
            ::SetTextColor(reinterpret_cast<HDC>(wParam), ::GetSysColor(COLOR_WINDOWTEXT));
        break;
    case WM_VOICE_OPENING:
        SetVoiceActive(1);
        break;
    case WM_CHAT_LINE_ADDED:
        m_ChatView.ShowIfNotHidden();
        break;
    case WM_FILE_NOT_WRITTEN:
        // The queued file errors are shown here, from the posted message, once the write that
        // failed has returned.
        ShowUnwrittenFiles();
        break;
    default:
        break;
    }
    return result;
}

BOOL CMessageDlg::PreTranslateMessage(MSG* msg)
{
    // Enter in an input sends; Ctrl+Enter is left to the input (a line break).
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN &&
        (::GetWindowLongA(msg->hwnd, GWL_STYLE) & ES_MULTILINE)) {
        // A negative GetKeyState value means Ctrl is held down.
        if (::GetKeyState(VK_CONTROL) < 0)
            return FALSE;  // the input's own: a line break, never the dialog's default button
        // The message is sent, not posted: IDOK reaches OnOK, which sends ID_SEND, so OnSend
        // finishes before this Enter is discarded.
        SendMessage(WM_COMMAND, IDOK, 0);
        // The Enter that sent is not typed into the emptied input.
        return TRUE;
    }
    return CMyDialog::PreTranslateMessage(msg);
}

// Enter and the default button take the same path as the Send button, through the virtual OnSend.
void CMessageDlg::OnOK() { SendMessage(WM_COMMAND, ID_SEND, 0); }

// Escape and closing destroy the window, which runs OnDestroy's teardown of links, recording and
// log.
void CMessageDlg::OnCancel() { DestroyWindow(); }

// This is only current after UpdateData(TRUE) has copied the inputs into the members.
CString CMessageDlg::VisibleInputText() { return IsEnglish(m_nInputMode) ? m_strEnglishText : m_strPersianText; }

CString CMessageDlg::ConvertToHtml(const CString& text)
{
    char face[64] = {};
    char size[16] = {};
    ::GetWindowTextA(::GetDlgItem(m_hWnd, IDC_FONT_FACE), face, sizeof face);
    ::GetWindowTextA(::GetDlgItem(m_hWnd, IDC_FONT_SIZE), size, sizeof size);
    // The size comes from atoi, so a size box holding no number gives 0. Web addresses are linked
    // before the text is wrapped in the font element.
    return WrapInFontElement(face, std::atoi(size), LinkWebAddresses(text));
}

void CMessageDlg::OnSend()
{
    // The tick is taken before any work, so DrainKeys' time window counts from the moment Send was
    // pressed.
    const DWORD started = ::GetTickCount();
    if (!UpdateData(TRUE))
        return;
    const CString text = VisibleInputText();
    // An empty or over-long text is dropped silently, without a notice.
    if (text.IsEmpty() || text.GetLength() > MAX_MESSAGE_CHARS)
        return;
    const BOOL sent = SendText(text);
    // The own line is shown whether or not the send worked, as HTML in English mode, the same form
    // the peer receives.
    const CString line = IsEnglish(m_nInputMode) ? ConvertToHtml(text) : text;
    AddMessageLine(g_OwnUserInfo.name, line, m_nInputMode, m_nColorIndex, TRUE);
    if (sent)
        PlaySoundEvent(SOUND_SENT);
    else
        AddNoticePair(PersianLiteral(u"پیام شما فرستاده نشد."), kNotSentEnglish);

    CWnd& input = IsEnglish(m_nInputMode) ? static_cast<CWnd&>(m_EnglishInput) : m_PersianInput;
    (IsEnglish(m_nInputMode) ? m_strEnglishText : m_strPersianText).Empty();
    if (input.m_hWnd) {
        input.SetWindowText("");
        ::UpdateWindow(input.m_hWnd);
    }
    RepaintButton(ID_SEND);

    // Keys are drained after the input is emptied and repainted, and before focus returns, so
    // nothing typed meanwhile lands in it.
    DrainKeys(started);
    if (input.m_hWnd && ::GetFocus() != input.m_hWnd)
        input.SetFocus();
}

// Empties the queue of key and WM_CHAR messages, sleeping 1 ms between rounds, until
// SEND_KEY_DRAIN_MS has passed since startTick.
void CMessageDlg::DrainKeys(DWORD startTick)
{
    // What is typed in the moments after Send belongs to the message just sent (a key held
    // down, a second Enter) and is thrown away.
    // A last round after the time is up takes what came during the last sleep.
    for (;;) {
        MSG msg;
        while (::PeekMessageA(&msg, nullptr, kKeyMessagesFirst, kKeyMessagesLast, PM_REMOVE)) {
        }
        while (::PeekMessageA(&msg, nullptr, WM_CHAR, WM_CHAR, PM_REMOVE)) {
        }
        // DWORD subtraction survives the tick counter wrapping: a start of 0xFFFFFFF0 and a now of
        // 0x10 give 0x20, which is 32 ms. The check comes after draining, so the last round still
        // empties the queue.
        if (::GetTickCount() - startTick >= SEND_KEY_DRAIN_MS)
            break;
        ::Sleep(1);
    }
}

BOOL CMessageDlg::SendText(const CString& text)
{
    const BOOL english = IsEnglish(m_nInputMode);
    const CString payload = english ? ConvertToHtml(text) : text;
    // The window's title is the peer's name, and it is passed to SendMsg as the receiver.
    const CString peer = GetWindowTextString();
    const int result = SendMsg(GetSendKind(), LPCSTR(g_OwnUserInfo.name), LPCSTR(peer), LPCSTR(payload),
                               m_nColorIndex, english ? 1 : 0);
    // SendMsg counts as success only when it returns more than zero.
    if (result <= 0)
        return FALSE;  // not said, so neither logged nor recorded
    // The log and the recording keep the plain text, never the HTML.
    m_dailyLog.LogDividedMessage(text, peer, g_OwnUserInfo.name, m_nInputMode);
    // A sent line is added to the recording only while one is running.
    if (m_recording.IsRecording())
        m_recording.WriteRecord(g_OwnUserInfo.name, m_nInputMode, m_nColorIndex, text);
    return TRUE;
}

BOOL CMessageDlg::SendExitUser()
{
    const CString peer = GetWindowTextString();
    // The same send path as a message, with the fixed text "ExitUser" and language flag 0.
    // OnMessageReceived treats that text as a command.
    return SendMsg(GetSendKind(), LPCSTR(g_OwnUserInfo.name), LPCSTR(peer), "ExitUser", m_nColorIndex, 0) > 0;
}

void CMessageDlg::AddMessageLine(LPCSTR name, LPCSTR text, int languageFlag, int colorIndex, BOOL withColon)
{
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    CString stamp;
    // The stamp is the local time with a blank on each side: 9:05 gives " 09:05 ".
    stamp.Format(" %02d:%02d ", now.wHour, now.wMinute);
    AppendChatLine(stamp, name, text, languageFlag, colorIndex, &m_ChatView, withColon);
    m_ChatView.ShowIfNotHidden();
    // The posted message makes WindowProc call ShowIfNotHidden once more, after the queue has
    // caught up.
    PostMessage(WM_CHAT_LINE_ADDED, WPARAM(languageFlag), 0);
}

void CMessageDlg::AddNoticePair(const CString& persian, const CString& english)
{
    // The Persian line goes first with flag 0 and colour -1, then the English one with flag 1 and
    // NOTICE_ENGLISH_COLOR. Neither has a name or a colon.
    AddMessageLine("", persian, 0, -1, FALSE);
    AddMessageLine("", english, 1, NOTICE_ENGLISH_COLOR, FALSE);
}

void CMessageDlg::OnMessageReceived(MsgHolderStruct* holder)
{
    if (!holder || !holder->message)
        return;
    const int kind = holder->message->kind;
    if (kind != MSG_PRIVATE_MESSAGE && kind != MSG_CHATROOM_MESSAGE)
        return;
    // The kind check alone is not trusted; the cast must also succeed before the fields are read.
    auto* message = dynamic_cast<CMsgSendMessage*>(holder->message.get());
    if (!message)
        return;

    IConversationMainWindow* mainWindow = GetConversationMainWindow();
    const CUserInfo* sender = mainWindow ? mainWindow->FindFriend(message->sender) : nullptr;
    // It acts as a command only when the sender is a friend the main window knows with a group id
    // above 0, and the own group id is below 0. Any other "ExitUser" is shown as an ordinary line.
    if (message->messageText == "ExitUser" && sender && sender->groupId > 0 && g_OwnUserInfo.groupId < 0) {
        // This calls the base's OnCancel rather than this class's, which destroys the window.
        CMyDialog::OnCancel();
        // Without a main window, the program is ended through the message loop with code 1.
        if (mainWindow)
            mainWindow->ExitProgram(1);
        else
            ::PostQuitMessage(1);
        return;
    }

    const CString senderName = message->sender;
    const CString text = message->messageText;
    const int flag = message->language;
    const int colour = message->colour;
    AddMessageLine(senderName, text, flag, colour, TRUE);
    m_ChatView.ShowIfNotHidden();
    PlaySoundEvent(SOUND_MSGBACK);
    // The log gets the receiver (the own name) before the sender, mirroring SendText, which passes
    // the peer first.
    m_dailyLog.LogDividedMessage(text, g_OwnUserInfo.name, senderName, flag);
    if (m_recording.IsRecording())
        m_recording.WriteRecord(senderName, flag, colour, text);
    // The window only flashes when it is not already the active one.
    if (::GetActiveWindow() != m_hWnd)
        FlashDialogWindow(TRUE);
}

// A linear search that returns the first button with the command id, or null when none has it.
structSkinButton* CMessageDlg::FindSkinButton(UINT commandId)
{
    for (structSkinButton& b : m_SkinButtons)
        if (b.nCommandId == commandId)
            return &b;
    return nullptr;
}

void CMessageDlg::RepaintButton(UINT commandId)
{
    // All button states are refreshed first, so the repainted button shows what IsCommandEnabled
    // now says.
    UpdateButtonStates();
    // Only this button's rectangle is invalidated and painted at once; without a window only the
    // states change.
    if (structSkinButton* b = FindSkinButton(commandId); b && m_hWnd) {
        ::InvalidateRect(m_hWnd, &b->rcPosition, FALSE);
        ::UpdateWindow(m_hWnd);
    }
}

BOOL CMessageDlg::IsCommandEnabled(UINT commandId)
{
    switch (commandId) {
    case ID_TEXT_COLOR:
    case ID_EMOTICON:
        // Colour and emoticons apply to English text only.
        return IsEnglish(m_nInputMode);
    case ID_PUSH_TO_TALK:
    case ID_TALK_LOCK:
        return m_bVoiceReady;
    case ID_SEND: {
        // The live length of the visible input is read rather than the member, so it follows
        // typing before UpdateData. An empty input gives 0, which disables Send.
        const int length = m_hWnd ? ::GetWindowTextLengthA(::GetDlgItem(m_hWnd, IsEnglish(m_nInputMode)
                                                                                      ? IDC_ENGLISH_INPUT
                                                                                      : IDC_PERSIAN_INPUT))
                                  : 0;
        return length >= 1 && length <= MAX_MESSAGE_CHARS;
    }
    default:
        return TRUE;
    }
}

void CMessageDlg::OnInputChanged()
{
    const BOOL enabled = IsCommandEnabled(ID_SEND);
    // It repaints only when the enabled state flips, so ordinary typing does not repaint Send on
    // every key.
    if (enabled != m_bSendShownEnabled) {
        m_bSendShownEnabled = enabled;
        RepaintButton(ID_SEND);
    }
}

void CMessageDlg::SetKeyboardIndicator(int language)
{
    m_nKeyboardLanguage = language;
    // The last drawn language is set to the other one, so the indicator counts as stale until
    // DrawKeyboardIndicator draws it again.
    m_nLastDrawnLanguage = language == KEYBOARD_PERSIAN ? KEYBOARD_LATIN : KEYBOARD_PERSIAN;
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, &m_rcKeyboardIndicator, FALSE);
}

void CMessageDlg::SetInputMode(int mode)
{
    const BOOL english = IsEnglish(mode);
    SetKeyboardIndicator(english ? KEYBOARD_LATIN : KEYBOARD_PERSIAN);
    if (CWnd* face = GetDlgItem(IDC_FONT_FACE))
        face->EnableWindow(english);
    if (CWnd* size = GetDlgItem(IDC_FONT_SIZE))
        size->EnableWindow(english);
    if (structSkinButton* b = FindSkinButton(ID_ENGLISH_MODE))
        b->bChecked = english ? 1 : 0;
    if (structSkinButton* b = FindSkinButton(ID_PERSIAN_MODE))
        b->bChecked = english ? 0 : 1;

    // Any mode that is not English is stored as Persian.
    m_nInputMode = english ? INPUT_MODE_ENGLISH : INPUT_MODE_PERSIAN;
    m_ChatView.ShowIfNotHidden();
    // Only one input is visible at a time; the other is hidden but keeps its text.
    CWnd& shown = english ? static_cast<CWnd&>(m_EnglishInput) : m_PersianInput;
    CWnd& hidden = english ? static_cast<CWnd&>(m_PersianInput) : m_EnglishInput;
    if (hidden.m_hWnd)
        hidden.ShowWindow(SW_HIDE);
    if (shown.m_hWnd) {
        shown.ShowWindow(SW_SHOW);
        shown.SetFocus();
    }

    if (m_QuickReplies.m_hWnd) {
        // The quick reply list is rebuilt for the new mode's language on every switch.
        m_QuickReplies.DeleteAllItems();
        if (english) {
            for (int i = 0; s_EnglishQuickReplies[i][0]; ++i)
                m_QuickReplies.InsertItem(s_EnglishQuickReplies[i]);
        } else {
            const CString* phrases = PersianQuickReplies();
            for (int i = 0; !phrases[i].IsEmpty(); ++i)
                m_QuickReplies.InsertItem(phrases[i]);
        }
    }
    // These buttons' enabled or checked state depends on the mode.
    for (UINT id : {ID_TEXT_COLOR, ID_ENGLISH_MODE, ID_PERSIAN_MODE, ID_EMOTICON})
        RepaintButton(id);
    // Send's state is recomputed for the input that is now visible.
    OnInputChanged();
}

void CMessageDlg::OnEnglishMode() { SetInputMode(INPUT_MODE_ENGLISH); }
void CMessageDlg::OnPersianMode() { SetInputMode(INPUT_MODE_PERSIAN); }

void CMessageDlg::OnQuickReply(NMHDR*, LRESULT* result)
{
    if (result)
        *result = 0;
    if (!m_QuickReplies.m_hWnd)
        return;
    HTREEITEM item = m_QuickReplies.GetSelectedItem();
    if (!item)
        return;
    const CString phrase = m_QuickReplies.GetItemText(item);
    UpdateData(TRUE);
    const BOOL english = IsEnglish(m_nInputMode);
    CString& current = english ? m_strEnglishText : m_strPersianText;
    // The 1 counts the blank that goes with the phrase. When the sum exceeds MAX_MESSAGE_CHARS,
    // nothing changes but the warning box.
    if (current.GetLength() + 1 + phrase.GetLength() > MAX_MESSAGE_CHARS) {
        ::MessageBoxA(m_hWnd, kQuickReplyTooLong, nullptr, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // The phrase goes where the reader of the mode starts: before a Persian text (which reads
    // from the right), after an English one.
    current = english ? current + phrase + " " : " " + phrase + current;
    CWnd& input = english ? static_cast<CWnd&>(m_EnglishInput) : m_PersianInput;
    if (input.m_hWnd) {
        // The End key is posted, so the input handles it after UpdateData(FALSE) has put in the
        // new text, and the caret lands at the end.
        input.PostMessage(WM_KEYDOWN, VK_END, 0);
        input.PostMessage(WM_KEYUP, VK_END, 0);
    }
    // This writes both inputs back from their members.
    UpdateData(FALSE);
    OnInputChanged();
}

void CMessageDlg::OnTextColor()
{
    structSkinButton* b = FindSkinButton(ID_TEXT_COLOR);
    const RECT at = b ? b->rcPosition : RECT{0, 0, 0, 0};
    // The picker opens at the lower left of the colour button and returns the new colour index.
    m_nColorIndex = CMyColorDialog::PickColor(this, at.left, at.bottom, m_nColorIndex);
    if ((b = FindSkinButton(ID_TEXT_COLOR)))
        b->bChecked = 0;
    RepaintButton(ID_TEXT_COLOR);
}

void CMessageDlg::OnEmoticon()
{
    structSkinButton* b = FindSkinButton(ID_EMOTICON);
    const RECT at = b ? b->rcPosition : RECT{0, 0, 0, 0};
    // The picker opens below the emoticon button. A chosen code goes in at the English input's
    // caret with a blank after it; an empty result inserts nothing.
    const CString code = CMyEmotionDialog::PickEmotion(this, at.left, at.bottom);
    if (!code.IsEmpty() && m_EnglishInput.m_hWnd) {
        const CString insert = code + " ";
        m_EnglishInput.SendMessage(EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(LPCSTR(insert)));
    }
    if ((b = FindSkinButton(ID_EMOTICON)))
        b->bChecked = 0;
    RepaintButton(ID_EMOTICON);
}

void CMessageDlg::OnRecordToggle() { m_recording.OnRecordToggle(); }

void CMessageDlg::StartTalking() { m_VoiceTalk.StartTalking(); }

void CMessageDlg::StopTalking() { m_VoiceTalk.StopTalking(); }

void CMessageDlg::OnTalkButton()
{
    structSkinButton* talk = FindSkinButton(ID_PUSH_TO_TALK);
    structSkinButton* lock = FindSkinButton(ID_TALK_LOCK);
    if (!talk)
        return;
    // While the lock is checked, pressing talk only keeps it checked; talking is neither started
    // nor stopped.
    if (lock && lock->bChecked) {
        talk->bChecked = 1;
    } else if (m_bTalking || talk->nState == SKIN_STATE_GRAYED) {
        StopTalking();
        m_bTalking = 0;
        talk->bChecked = 0;
        talk->nState = SKIN_STATE_HOVER;
    } else {
        StartTalking();
        m_bTalking = 1;
    }
    RepaintButton(ID_PUSH_TO_TALK);
}

void CMessageDlg::OnTalkLock()
{
    structSkinButton* lock = FindSkinButton(ID_TALK_LOCK);
    structSkinButton* talk = FindSkinButton(ID_PUSH_TO_TALK);
    if (!lock || !talk)
        return;
    // Talking follows the lock's checked state, and the talk button's check mirrors it.
    if (lock->bChecked) {
        talk->bChecked = 1;
        StartTalking();
    } else {
        talk->bChecked = 0;
        StopTalking();
    }
    RepaintButton(ID_PUSH_TO_TALK);
    RepaintButton(ID_TALK_LOCK);
}

void CMessageDlg::OnVoiceRecordToggle() { m_VoiceTalk.OnVoiceRecordToggle(); }

void CMessageDlg::OnVoiceLevel(int level, int which)
{
    (which == 0 ? m_nMicrophoneLevel : m_nSpeakerLevel) = std::clamp(level, 0, 100);
    if (m_hWnd) {
        const RECT meter = MeterRect(which);
        ::InvalidateRect(m_hWnd, &meter, FALSE);
    }
}

void CMessageDlg::OnLangChange(NMHDR* header, LRESULT* result)
{
    if (result)
        *result = 0;
    const auto* change = reinterpret_cast<const NMFARSILANGCHANGE*>(header);
    // Only the two known keyboard modes are taken. Any other value keeps the previous language,
    // but the indicator is still invalidated.
    if (change && (change->dwMode == KEYBOARD_PERSIAN || change->dwMode == KEYBOARD_LATIN))
        m_nKeyboardLanguage = int(change->dwMode);
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, &m_rcKeyboardIndicator, FALSE);
}

void CMessageDlg::DrawExtra(CDC* paintDC, CDC* memoryDC)
{
    // The meters are drawn only while voice is ready; the keyboard indicator is always attempted.
    if (m_bVoiceReady)
        DrawLevelMeters(paintDC, memoryDC);
    DrawKeyboardIndicator(paintDC, memoryDC);
}

void CMessageDlg::DrawLevelMeters(CDC* paintDC, CDC* memoryDC)
{
    CBitmap* lit = GetPressedBitmap();
    if (!lit)
        return;
    for (const auto& [meter, level] : {std::pair{MeterRect(0), m_nMicrophoneLevel}, std::pair{MeterRect(1), m_nSpeakerLevel}}) {
        RECT part = meter;
        // The lit width is proportional to the level: a 128-pixel meter at 50 lights 64 pixels,
        // and at 0 nothing is copied.
        part.right = meter.left + (meter.right - meter.left) * std::min(level, 100) / 100;
        if (part.right > part.left) {
            const POINT from{part.left, part.top};
            BlitBitmap(&from, part, paintDC, memoryDC, lit);
        }
    }
}

void CMessageDlg::DrawKeyboardIndicator(CDC* paintDC, CDC* memoryDC)
{
    const structSkinButton* persian = FindSkinButton(ID_PERSIAN_MODE);
    // The indicator shows only while the Persian mode button is checked. The picture is loaded on
    // every paint that draws it.
    if (!persian || !persian->bChecked)
        return;
    CBitmap picture;
    if (!picture.LoadBitmap(kKeyboardBitmap))
        return;
    const POINT from{m_nKeyboardLanguage == KEYBOARD_PERSIAN ? kKeyboardPersianX : kKeyboardLatinX, 0};
    BlitBitmap(&from, m_rcKeyboardIndicator, paintDC, memoryDC, &picture);
    m_nLastDrawnLanguage = m_nKeyboardLanguage;
}

void CMessageDlg::OnDestroy()
{
    // Voice activity is switched off before the links are ended.
    SetVoiceActive(0);
    // A window that goes ends every link it holds.
    if (g_pVoiceLinkDlg && g_pVoiceLinkDlg == m_hWnd)
        GetSoundConnector().Close();
    // Blackboard and file transfers are cancelled only when this window is the one holding them.
    if (g_pBoardLinkDlg == this)
        CancelBlackboardTransfer();
    if (g_pFileLinkDlg == this)
        CancelFileTransfer();
    if (g_pWebcamLinkDlg && g_pWebcamLinkDlg == m_hWnd) {
        // Forgotten first: the link's end tells no window that is going.
        g_pWebcamLinkDlg = nullptr;
        GetWebcamConnector().Stop();
    }
    m_VoiceTalk.Detach();
    // The recording is stopped and the log closed before the base destroys the window.
    m_recording.StopRecording();
    m_dailyLog.Close();
    CMyDialog::OnDestroy();
}

// ---- The saved conversation's needs ----

CString CMessageDlg::GetConversationTitle() const
{
    // The cast is needed because GetWindowTextString is not const; the text is the peer's name, as
    // in SendText.
    return const_cast<CMessageDlg*>(this)->GetWindowTextString();
}

void CMessageDlg::SetRecordChecked(BOOL checked)
{
    if (structSkinButton* b = FindSkinButton(ID_RECORD_CONVERSATION))
        b->bChecked = checked ? 1 : 0;
    RepaintButton(ID_RECORD_CONVERSATION);
}

BOOL CMessageDlg::ConfirmReplace(const CString& path)
{
    const CString text = path + " already exists.\nDo you want to replace it?";
    // The path is put into the question, shown with "Save As" as the title. TRUE only when
    // ShowAppMessage returns 6.
    return CMyAppMessages::ShowAppMessage(this, text, "Save As", 4, TRUE) == 6;
}

void CMessageDlg::ShowNoticePair(const CString& persian, const CString& english) { AddNoticePair(persian, english); }

void CMessageDlg::ReportUnwritableFile(const CString& path, DWORD error)
{
    // The text is queued even without a window, but then nothing is posted, and it waits for a
    // later post.
    m_unwrittenFiles.push_back(UnwritableFileText(path, error));
    if (m_hWnd)
        PostMessage(WM_FILE_NOT_WRITTEN, 0, 0);
}

void CMessageDlg::ShowUnwrittenFiles()
{
    // Taken first: a box's own loop may bring more of them, which a later post shows.
    std::vector<CString> texts;
    texts.swap(m_unwrittenFiles);
    // The handle is kept, because this object may already be torn down when a box returns.
    const HWND self = m_hWnd;
    for (const CString& text : texts) {
        CMyAppMessages::ShowAppMessage(this, text, "File not written", 0, TRUE);
        if (!::IsWindow(self))
            return;  // the window was closed meanwhile
    }
}

// ---- The voice link's needs ----

bool CMessageDlg::IsButtonChecked(UINT commandId)
{
    const structSkinButton* b = FindSkinButton(commandId);
    // A missing button counts as unchecked.
    return b && b->bChecked;
}

void CMessageDlg::SetButtonChecked(UINT commandId, bool checked)
{
    if (structSkinButton* b = FindSkinButton(commandId))
        b->bChecked = checked ? 1 : 0;
    // The button is repainted even when no such button exists, which then only refreshes the other
    // buttons' states.
    RepaintButton(commandId);
}
