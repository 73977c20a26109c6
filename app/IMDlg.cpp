// The private conversation window.
#include "app/IMDlg.h"

#include "GUIClasses/HelperFunctions.h"
#include "GUIClasses/MyAppMessages.h"
#include "GUIClasses/PersianText.h"
#include "Webcam/WebcamConnector.h"
#include "app/PersianLiteral.h"
#include "filetransfer/FileConnector.h"
#include "network/MsgText.h"
#include "network/ServerConnection.h"

#include <cstdlib>

// Removal copies the last entry into the freed slot and drops the tail, so the array keeps no
// order; example: {A, B, C} without A becomes {C, B}.
CArray<CIMDlg*, CIMDlg*> g_OpenChatWindows;
// A count rises in PlaceInEmptiestQuarter and falls in OnDestroy, which never takes it below zero.
int g_QuarterWindowCount[4] = {0, 0, 0, 0};

namespace {

// The skins shared by all private windows: the first loads them, the last deletes them.
struct PrivateSkin {
    // The count follows constructions and destructions of CIMDlg objects, not windows: an object
    // that is built but never created still keeps the bitmaps loaded until it is deleted.
    CBitmap background, hover, pressed, grayed;
    int uses = 0;
} g_skin;

// Null when the bitmap has no handle, either because its load failed or because the last window
// deleted it.
CBitmap* Loaded(CBitmap& bitmap) { return bitmap.m_hObject ? &bitmap : nullptr; }

// Client rectangle where DrawExtra writes "- " and the window text, left-aligned and centred
// vertically.
constexpr RECT kCaptionRect{71, 13, 329, 29};
constexpr COLORREF kBackground = RGB(218, 218, 210);

// The skin buttons: command, place, toggle, hoverable, tip (UTF-16, the program's own words).
struct ButtonRow {
    UINT command;
    RECT rect;
    // TRUE for buttons that keep a checked state in bChecked (voice, file, talk lock and so on);
    // the others only send their command.
    BOOL toggle;
    const char16_t* tip;
};
// LayoutSkin adds these in this order, turning each tip into the program's Persian text with
// PersianLiteral.
const ButtonRow kButtons[] = {
    {IDCANCEL, {420, 10, 436, 26}, FALSE, u"بستن"},
    {ID_SKIN_MINIMIZE, {400, 10, 416, 26}, FALSE, u"کوچک کردن"},
    {ID_VOICE_BUTTON, {410, 38, 438, 62}, TRUE, u"گفتگوی صوتی"},
    {ID_FILE_BUTTON, {378, 38, 406, 62}, TRUE, u"فرستادن فایل"},
    {ID_WEBCAM_BUTTON, {346, 38, 374, 62}, TRUE, u"وب کم"},
    {ID_ROOMS_BUTTON, {314, 38, 342, 62}, FALSE, u"اتاق‌های گفتگو"},
    {ID_RECORD_CONVERSATION, {282, 38, 310, 62}, TRUE, u"ذخیره گفتگو"},
    {ID_RECORD_VOICE, {250, 38, 278, 62}, TRUE, u"ضبط صدا"},
    {ID_PERSIAN_MODE, {410, 306, 438, 330}, TRUE, u"فارسی"},
    {ID_ENGLISH_MODE, {378, 306, 406, 330}, TRUE, u"انگلیسی"},
    {ID_TEXT_COLOR, {346, 306, 374, 330}, FALSE, u"رنگ متن"},
    {ID_EMOTICON, {314, 306, 342, 330}, FALSE, u"شکلک"},
    // A toggle, so that it shows pressed while the talk lock is on; the conversation base
    // makes it fire on press.
    {ID_PUSH_TO_TALK, {12, 404, 150, 426}, TRUE, u"برای صحبت فشار دهید"},
    {ID_TALK_LOCK, {154, 404, 178, 426}, TRUE, u"قفل صحبت"},
    {ID_SEND, {190, 404, 270, 426}, FALSE, u"فرستادن"},
};

// Where a window may be dragged from: not over the view, the inputs and the lists.
constexpr RECT kNoDrag1{12, 68, 438, 400};
constexpr RECT kNoDrag2{12, 306, 190, 330};

// A Persian sentence around a name: the text before the name, the name, the text after it, in
// reading order; shown in display order (right to left, so the last part stands leftmost).
CString PersianAround(const char16_t* before, const CString& name, const char16_t* after)
{
    // Example: before "B", name "N", after "A" gives "A N B". A null or empty part adds neither
    // text nor its space, so PersianAround(nullptr, "N", "A") gives "A N".
    CString shown;
    if (after && *after)
        shown = PersianLiteral(after) + " ";
    shown += name;
    if (before && *before)
        shown += " " + PersianLiteral(before);
    return shown;
}

}  // namespace

// The messages of the server this window takes itself; every other kind goes to the base. The
// link rows (voice, file, blackboard, webcam) join this table with their windows.
const CIMDlg::KindRow CIMDlg::s_KindRows[] = {
    {MSG_USER_CHANGE_STATE, &CIMDlg::OnPresenceChanged},
    {MSG_PRIVATE_MESSAGE, &CIMDlg::OnTextMessage},
    // The file and blackboard links.
    {MSG_FILE_OFFER, &CIMDlg::OnFileOffer},
    {MSG_SEND_FILE_REQUEST, &CIMDlg::OnFileOffer},
    {MSG_BLACKBOARD_REQUEST, &CIMDlg::OnBoardOffer},
    {MSG_FILE_ACCEPT, &CIMDlg::OnFileAccepted},
    {MSG_BLACKBOARD_ACCEPT, &CIMDlg::OnBoardAccepted},
    {MSG_FILE_CONNECT_INFO, &CIMDlg::OnFileConnectInfo},
    {MSG_BLACKBOARD_CONNECT_INFO, &CIMDlg::OnBoardConnectInfo},
    {MSG_TRANSFER_ABORT, &CIMDlg::OnTransferAbort},
    {MSG_FILE_REFUSE, &CIMDlg::OnLinkRefusal},
    {MSG_FILE_BUSY, &CIMDlg::OnLinkRefusal},
    {MSG_BLACKBOARD_REFUSE, &CIMDlg::OnLinkRefusal},
    {MSG_BLACKBOARD_BUSY, &CIMDlg::OnLinkRefusal},
    // The webcam link.
    {MSG_WEBCAM_REQUEST, &CIMDlg::OnWebcamOffer},
    {MSG_WEBCAM_ACCEPT, &CIMDlg::OnWebcamAccepted},
    {MSG_WEBCAM_CONNECT_INFO, &CIMDlg::OnWebcamConnectInfo},
    {MSG_WEBCAM_REFUSE, &CIMDlg::OnWebcamRefusal},
    {MSG_WEBCAM_BUSY, &CIMDlg::OnWebcamRefusal},
};

// Command 1027 goes to OnNothing, so this map takes it and does nothing with it.
BEGIN_MESSAGE_MAP(CIMDlg, CMessageDlg)
    ON_WM_DESTROY()
    ON_WM_TIMER()
    ON_COMMAND(ID_ROOMS_BUTTON, &CIMDlg::OnRoomsButton)
    ON_COMMAND(1027, &CIMDlg::OnNothing)
    ON_COMMAND(IDC_EXIT_USER, &CIMDlg::OnExitUser)
    ON_COMMAND(ID_VOICE_BUTTON, &CIMDlg::OnVoiceButton)
    ON_COMMAND(ID_FILE_BUTTON, &CIMDlg::OnFileButton)
    ON_COMMAND(ID_WEBCAM_BUTTON, &CIMDlg::OnWebcamButton)
END_MESSAGE_MAP()

CIMDlg::CIMDlg(CUserInfo* friendRecord, const char* peerName) : CMessageDlg(IDD_PRIVATE_CONVERSATION, nullptr)
{
    // A given peer name wins over the record's name; with neither, the stored name stays empty and
    // GetFriend finds no friend until the window text is set.
    if (peerName && *peerName)
        m_strPeerAtCreation = peerName;
    else if (friendRecord)
        m_strPeerAtCreation = friendRecord->name;
    m_strPersianText.Empty();
    m_strEnglishText.Empty();
    // Persian input from the start, matching the Persian-mode button that OnInitDialog checks.
    m_nInputMode = INPUT_MODE_PERSIAN;
    m_bVoiceReady = 0;
    m_clrControlBack = kBackground;
    m_clrFill = kBackground;
    // A load that fails leaves that bitmap without a handle, and its getter then returns null.
    if (g_skin.uses++ == 0) {
        g_skin.background.LoadBitmap(179);
        g_skin.hover.LoadBitmap(165);
        g_skin.pressed.LoadBitmap(181);
        g_skin.grayed.LoadBitmap(164);
    }
}

CIMDlg::~CIMDlg()
{
    // After the last window goes, the next construction loads the bitmaps again.
    if (--g_skin.uses == 0) {
        g_skin.background.DeleteObject();
        g_skin.hover.DeleteObject();
        g_skin.pressed.DeleteObject();
        g_skin.grayed.DeleteObject();
    }
}

BOOL CIMDlg::CreateConversation()
{
    // The class is the program's, registered at start-up with the others.
    if (!Create(IDD_PRIVATE_CONVERSATION, nullptr))
        return FALSE;
    // The flag is false until Create has returned, so PostNcDestroy deletes the object only for a
    // window made here.
    m_bOwnedByWindow = true;
    return TRUE;
}

BOOL CIMDlg::IsTypingNotice(const MsgHolderStruct* holder)
{
    // The kind is checked before the cast. Example: the text "\x01" is a notice, but "\x01a"
    // (length 2) is an ordinary message.
    if (!holder || !holder->message || holder->message->kind != MSG_PRIVATE_MESSAGE)
        return FALSE;
    const auto* message = dynamic_cast<const CMsgSendMessage*>(holder->message.get());
    return message && message->messageText.GetLength() == 1 && message->messageText[0] == TYPING_NOTICE_CHAR;
}

CUserInfo* CIMDlg::GetFriend()
{
    IConversationMainWindow* mainWindow = GetConversationMainWindow();
    if (!mainWindow)
        return nullptr;
    // Once the window exists its text is the key, since the main window may set it again; before
    // that, the name from construction is used. An empty key returns null without a lookup.
    const CString peer = m_hWnd ? GetWindowTextString() : m_strPeerAtCreation;
    return peer.IsEmpty() ? nullptr : mainWindow->FindFriend(peer);
}

void CIMDlg::DoDataExchange(CDataExchange* dx)
{
    CMessageDlg::DoDataExchange(dx);
    // Moves the font face and size combo texts to and from m_strFontFace and m_strFontSize.
    ExchangeComboText(dx, m_hWnd, IDC_FONT_FACE, m_strFontFace);
    ExchangeComboText(dx, m_hWnd, IDC_FONT_SIZE, m_strFontSize);
}

BOOL CIMDlg::OnInitDialog()
{
    CMessageDlg::OnInitDialog();
    // The window text names the peer from the start; the main window sets it again.
    if (!m_strPeerAtCreation.IsEmpty())
        SetWindowText(m_strPeerAtCreation);
    // The friend is looked up after the window text is set, so the lookup uses the name the window
    // shows; OnPresenceChanged stores the record again.
    SetWindowLongChecked(8, reinterpret_cast<LONG_PTR>(GetFriend()));
    if (structSkinButton* b = FindSkinButton(ID_PERSIAN_MODE))
        b->bChecked = 1;
    if (structSkinButton* b = FindSkinButton(ID_ENGLISH_MODE))
        b->bChecked = 0;
    if (CWnd* exitUser = GetDlgItem(IDC_EXIT_USER))
        exitUser->ShowWindow(g_OwnUserInfo.groupId > 0 ? SW_SHOW : SW_HIDE);
    // The window is listed before placement; OnDestroy undoes both the list entry and the quarter
    // count.
    g_OpenChatWindows.Add(this);
    PlaceInEmptiestQuarter();
    SendMessage(DM_SETDEFID, 0, 0);
    m_bTypingIndicator = false;
    m_rcTypingIndicator = RECT{13, 432, 436, 447};
    // FALSE: the dialog manager does not set the focus to the first control itself.
    return FALSE;
}

void CIMDlg::PlaceInEmptiestQuarter()
{
    // Picks the lowest count, and the lowest index on a tie. Example: counts {2, 1, 1, 3} choose
    // quarter 1, which then becomes 2.
    int quarter = 0;
    for (int q = 1; q < 4; ++q)
        if (g_QuarterWindowCount[q] < g_QuarterWindowCount[quarter])
            quarter = q;
    ++g_QuarterWindowCount[quarter];
    m_nScreenQuarter = quarter;
    RECT r;
    ::GetWindowRect(m_hWnd, &r);
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    // The window's present size is handed over before asking for the quarter's position, and the
    // size is kept when moving.
    SetConversationWindowSize(width, height);
    const POINT at = PlaceInScreenQuarter(quarter);
    MoveWindow(at.x, at.y, width, height, TRUE);
}

CString CIMDlg::GetDialogTitle()
{
    // Example: name "ali" and info1 "Ali R" give "(ali)Ali R"; with no record, the window text is
    // used.
    if (CUserInfo* friendRecord = GetFriend())
        return "(" + friendRecord->name + ")" + friendRecord->info1;
    return GetWindowTextString();
}

BOOL CIMDlg::IsPeerOnline()
{
    // A peer who is no friend has no presence to go by: such a window counts it as online.
    const CUserInfo* friendRecord = GetFriend();
    // A state of zero or more counts as online; a negative state as offline.
    return !friendRecord || friendRecord->state >= 0;
}

int CIMDlg::GetSendKind() { return MSG_SEND_PRIVATE_MESSAGE; }

BOOL CIMDlg::IsCommandEnabled(UINT commandId)
{
    // File, webcam and emoticon are disabled whatever the state; voice follows the voice link.
    switch (commandId) {
    case ID_FILE_BUTTON:
    case ID_WEBCAM_BUTTON:
    case ID_EMOTICON:
        return FALSE;
    case ID_VOICE_BUTTON:
        return m_VoiceLink.IsVoiceButtonEnabled();
    default:
        return CMessageDlg::IsCommandEnabled(commandId);
    }
}

LRESULT CIMDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The base handles every message first, and its result is the one returned; the link messages
    // are then also passed to the voice, file or webcam handlers.
    const LRESULT result = CMessageDlg::WindowProc(message, wParam, lParam);
    if (message == WM_VOICE_CLOSED)
        m_VoiceLink.OnVoiceClosed();
    else if (message == WM_FILE_STARTED || message == WM_FILE_DISCONNECTED || message == WM_FILE_FINISHED)
        OnFileLinkMessage(message, wParam, lParam);
    else if (message == WM_WEBCAM_CONNECTED || message == WM_WEBCAM_CLOSED)
        OnWebcamLinkMessage(message);
    return result;
}

void CIMDlg::OnMessageReceived(MsgHolderStruct* holder)
{
    if (!holder || !holder->message)
        return;
    // The voice link gets the first chance at each message and returns true when it took it.
    if (m_VoiceLink.OnServerMessage(*holder))
        return;
    // The first row with the message's kind wins. Private messages go to OnTextMessage, which
    // passes all but typing notices back to the base.
    for (const KindRow& row : s_KindRows) {
        if (row.kind == holder->message->kind) {
            (this->*row.handler)(holder);
            return;
        }
    }
    CMessageDlg::OnMessageReceived(holder);
}

void CIMDlg::OnPresenceChanged(MsgHolderStruct*)
{
    // The friends list has taken the new state before the message comes here; a peer who is no
    // friend has no presence to show.
    CUserInfo* friendRecord = GetFriend();
    if (!friendRecord)
        return;
    // The pointer is stored again because the friends list may hold a new record for the friend.
    SetWindowLongChecked(8, reinterpret_cast<LONG_PTR>(friendRecord));
    m_VoiceLink.OnFriendPresence(friendRecord->state >= 0);
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    // The notice names the friend by info1, or by the user name when info1 is empty.
    const CString shown = friendRecord->info1.IsEmpty() ? friendRecord->name : friendRecord->info1;
    CString english;
    if (friendRecord->state >= 0) {
        english.Format("%s is now online.", LPCSTR(friendRecord->name));
        AddNoticePair(PersianAround(nullptr, shown, u"آنلاین شد."), english);
    } else {
        // When the friend goes offline, any file, blackboard or webcam link this window holds ends
        // before the notice is shown.
        EndTransfersHeld();
        EndWebcamLinkHeld();
        english.Format("%s is not online.", LPCSTR(friendRecord->name));
        AddNoticePair(PersianAround(nullptr, shown, u"آنلاین نیست."), english);
    }
}

void CIMDlg::OnTextMessage(MsgHolderStruct* holder)
{
    if (IsTypingNotice(holder)) {
        if (!m_bTypingIndicator) {
            // Only the first notice of a run repaints, and only the indicator's rectangle.
            m_bTypingIndicator = true;
            ::InvalidateRect(m_hWnd, &m_rcTypingIndicator, FALSE);
        }
        // Each notice sets the same timer id again, so the indicator goes off TYPING_INDICATOR_MS
        // after the last notice.
        SetTimer(TIMER_TYPING, TYPING_INDICATOR_MS, nullptr);
        return;
    }
    // A real message hides the indicator at once rather than waiting for the timer.
    KillTimer(TIMER_TYPING);
    ShowTypingIndicator(false);
    CMessageDlg::OnMessageReceived(holder);
}

void CIMDlg::ShowTypingIndicator(bool on)
{
    m_bTypingIndicator = on;
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, &m_rcTypingIndicator, TRUE);
}

void CIMDlg::OnTimer(UINT_PTR id)
{
    // The timer runs on until the next text message or the window's end; its ticks after the
    // first find the indicator off already.
    if (id == TIMER_TYPING)
        ShowTypingIndicator(false);
}

void CIMDlg::OnSend()
{
    // After a message the next keystroke may tell the peer at once.
    m_dwLastTypingNotice = 0;
    CMessageDlg::OnSend();
}

void CIMDlg::OnInputChanged()
{
    CMessageDlg::OnInputChanged();
    // No notice goes out while sending is disabled.
    if (!IsCommandEnabled(ID_SEND))
        return;
    const DWORD now = ::GetTickCount();
    // The signed difference survives GetTickCount wrapping. Example: last notice 1000 and now 3500
    // give 2500, at most 3000, so nothing is sent; at 4001 the difference is 3001, so a notice
    // goes.
    const int32_t since = int32_t(now - m_dwLastTypingNotice);
    // 0 stands for "none since the last message": the notice goes at once.
    if (m_dwLastTypingNotice != 0 && std::abs(since) <= int32_t(TYPING_NOTICE_INTERVAL_MS))
        return;
    const CString peer = GetWindowTextString();
    // The one-character text that IsTypingNotice recognises.
    const char notice[2] = {TYPING_NOTICE_CHAR, '\0'};
    SendMsg(MSG_SEND_PRIVATE_MESSAGE, LPCSTR(g_OwnUserInfo.name), LPCSTR(peer), notice, 0, 0);
    // 0 means "none since the last message", so a tick count of exactly 0 is stored as 1.
    m_dwLastTypingNotice = now ? now : 1;
}

void CIMDlg::SetVoiceActive(int active)
{
    // An unchanged state does nothing, so repeated calls add no duplicate notices.
    if (m_bVoiceReady == active)
        return;
    m_bVoiceReady = active;
    if (structSkinButton* b = FindSkinButton(ID_RECORD_VOICE))
        b->bChecked = 0;
    // Pulls the font combo texts into their strings.
    UpdateData(TRUE);
    CString english;
    if (active) {
        AddNoticePair(PersianLiteral(u"سیستم برای فرستادن صدا آماده است."), "System is now ready for send voice");
    } else {
        // The lock is unchecked first, so OnTalkLock runs with the button already off.
        if (structSkinButton* lock = FindSkinButton(ID_TALK_LOCK); lock && lock->bChecked) {
            lock->bChecked = 0;
            OnTalkLock();
        }
        if (structSkinButton* voice = FindSkinButton(ID_VOICE_BUTTON))
            voice->bChecked = 0;
        english.Format("Your voice connection with user %s is canceled", LPCSTR(GetWindowTextString()));
        AddNoticePair(PersianAround(u"ارتباط صوتی شما با", GetDialogTitle(), u"قطع شد."), english);
    }
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CIMDlg::DrawExtra(CDC* paintDC, CDC* memoryDC)
{
    CMessageDlg::DrawExtra(paintDC, memoryDC);
    // Extras are drawn only into the memory DC; without one, only the base's drawing is done.
    HDC dc = memoryDC ? memoryDC->GetSafeHdc() : nullptr;
    if (!dc)
        return;
    // Uses the first shared font if there is one, and otherwise the shared CFarsiEdit font; the
    // DC's font, mode and colour are put back at the end.
    HFONT font = g_hFirstSharedFont ? g_hFirstSharedFont : CFarsiEdit::SharedFont();
    HGDIOBJ oldFont = ::SelectObject(dc, font);
    const int oldMode = ::SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColor = ::SetTextColor(dc, RGB(255, 255, 255));
    const CString caption = "- " + GetWindowTextString();
    RECT r = kCaptionRect;
    ::DrawTextA(dc, caption, caption.GetLength(), &r, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
    if (m_bTypingIndicator) {
        const CUserInfo* friendRecord = GetFriend();
        // English input, no record, or an empty info1 shows the window text; otherwise info1 is
        // shown.
        const CString name = m_nInputMode == INPUT_MODE_ENGLISH || !friendRecord || friendRecord->info1.IsEmpty()
                                 ? GetWindowTextString()
                                 : friendRecord->info1;
        const CString typing = PersianAround(nullptr, name, u"در حال نوشتن است...");
        ::SetTextColor(dc, RGB(0x50, 0x50, 0x50));
        r = m_rcTypingIndicator;
        ::DrawTextA(dc, typing, typing.GetLength(), &r, DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
    }
    ::SetTextColor(dc, oldColor);
    ::SetBkMode(dc, oldMode);
    ::SelectObject(dc, oldFont);
}

CBitmap* CIMDlg::GetBackgroundBitmap() { return Loaded(g_skin.background); }
CBitmap* CIMDlg::GetHoverBitmap() { return Loaded(g_skin.hover); }
CBitmap* CIMDlg::GetPressedBitmap() { return Loaded(g_skin.pressed); }
CBitmap* CIMDlg::GetGrayedBitmap() { return Loaded(g_skin.grayed); }

void CIMDlg::LayoutSkin()
{
    for (const ButtonRow& row : kButtons)
        AddSkinButton(row.command, row.toggle, row.rect, FALSE, TRUE, FALSE, SKIN_STATE_NORMAL, PersianLiteral(row.tip));
    // Drags are refused over these two rectangles.
    m_rcNoDrag1 = kNoDrag1;
    m_rcNoDrag2 = kNoDrag2;
}

void CIMDlg::OnRoomsButton()
{
    IConversationMainWindow* mainWindow = GetConversationMainWindow();
    // Forwards the main window's Rooms command; without a main window or its handle nothing
    // happens.
    if (HWND main = mainWindow ? mainWindow->GetMainWindowHandle() : nullptr)
        ::SendMessageA(main, WM_COMMAND, ID_MAIN_ROOMS, 0);
}

void CIMDlg::OnNothing() {}

void CIMDlg::OnExitUser()
{
    const CString question = PersianAround(u"آیا برنامه", GetDialogTitle(), u"بسته شود؟");
    // 6 is IDYES in Windows; any other answer leaves the user be.
    if (CMyAppMessages::ShowAppMessage(this, question, "Instance messaging", 0, TRUE) == 6)
        SendExitUser();
}

void CIMDlg::OnDestroy()
{
    CMessageDlg::OnDestroy();
    // The quarter is set to -1 after the count falls, so a second OnDestroy changes nothing.
    if (m_nScreenQuarter >= 0 && m_nScreenQuarter < 4 && g_QuarterWindowCount[m_nScreenQuarter] > 0)
        --g_QuarterWindowCount[m_nScreenQuarter];
    m_nScreenQuarter = -1;
    for (INT_PTR i = 0; i < g_OpenChatWindows.GetSize(); ++i) {
        if (g_OpenChatWindows[i] == this) {
            g_OpenChatWindows[i] = g_OpenChatWindows[g_OpenChatWindows.GetSize() - 1];
            g_OpenChatWindows.RemoveAt(g_OpenChatWindows.GetSize() - 1);
            break;
        }
    }
}

// The object goes after the window's last message, never inside one of its handlers.
void CIMDlg::PostNcDestroy()
{
    // The object is deleted only when CreateConversation succeeded; otherwise the caller still
    // owns it.
    if (m_bOwnedByWindow)
        delete this;
}

// ---- The voice negotiation's needs ----

void CIMDlg::OnVoiceButton() { m_VoiceLink.OnVoiceButton(); }

CString CIMDlg::GetFriendText()
{
    const CUserInfo* friendRecord = GetFriend();
    // Without a record the window text stands for the friend; with one, info1 is used, or the user
    // name when info1 is empty.
    if (!friendRecord)
        return GetWindowTextString();
    return friendRecord->info1.IsEmpty() ? friendRecord->name : friendRecord->info1;
}

void CIMDlg::EndTalk()
{
    // Stops talking and shows the push-to-talk button released.
    m_bTalking = 0;
    SetButtonChecked(ID_PUSH_TO_TALK, false);
}

void CIMDlg::ShowResultBox(const CString& text, const CString& caption)
{
    CMyAppMessages::ShowAppMessage(this, text, caption, 0, TRUE);
}
