// The server message dispatcher: what the main window does with each kind of message that
// arrives while it is connected. It runs on the GUI thread inside the connection's receive
// loop, and the message is freed when it returns: whatever outlives a call is copied.
#include "app/MainFrame.h"

#include "GUIClasses/MyAppMessages.h"
#include "app/FriendPresence.h"
#include "app/IMDlg.h"
#include "app/OfflineMessageDlg.h"
#include "app/PersianLiteral.h"
#include "app/VoiceCallDispatch.h"
#include "app/WebcamOfferDispatch.h"
#include "network/MsgFriends.h"
#include "network/MsgLogin.h"
#include "network/MsgOffline.h"
#include "network/MsgText.h"
#include "network/ServerConnection.h"

namespace {

// A Persian sentence with a user name inside, in display order: the text after the name stands
// to its left, the text before it to its right. The name is never a format.
CString WithName(const WCHAR* before, const CString& name, const WCHAR* after)
{
    CString text;
    if (after && *after)
        text = PersianLiteral(after) + " ";
    text += name;
    if (before && *before)
        text += " " + PersianLiteral(before);
    return text;
}

// The friend record the dispatcher makes for an accepted or offered friendship: the group
// with index 0.
CUserInfo NewFriendRecord(const CUserInfo& from)
{
    CUserInfo record;
    record.name = from.name;
    record.info1 = from.info1;
    record.state = from.state;
    record.groupId = -1;
    return record;
}

}  // namespace

void CMainFrame::ShowServerBox(const CString& text, const char* caption)
{
    CMyAppMessages::ShowAppMessage(this, text, caption, 0, TRUE);
}

LRESULT CMainFrame::OnServerMessage(MsgHolderStruct* holder)
{
    if (!holder || !holder->message)
        return 0;
    CMessage& message = *holder->message;
    switch (message.kind) {
    case MSG_OK_BE_ONLINE:
        OnLoginSucceeded(message);
        break;
    case MSG_PRIVATE_MESSAGE:
    case MSG_CHATROOM_MESSAGE:
        RouteTextMessage(holder);
        break;
    case MSG_ADD_FRIEND_INVALID:
        if (auto* m = dynamic_cast<CMsgNotValidUser*>(&message))
            ShowServerBox(WithName(u"کاربری به نام", m->name, u"وجود ندارد."), "Add friend...");
        break;
    case MSG_ADD_FRIEND_REFUSED:
        if (auto* m = dynamic_cast<CMsgNotValidUser*>(&message))
            ShowServerBox(WithName(u"", m->name, u"درخواست دوستی شما را نپذیرفت."), "Add friend...");
        break;
    case MSG_ADD_FRIEND_REQUEST:
        OnAddFriendRequest(message);
        break;
    case MSG_ACCEPT_YOU_9:
    case MSG_ACCEPT_YOU_11:
        OnFriendAccepted(message);
        break;
    case MSG_FRIEND_REMOVED:
        OnFriendRemoved(message);
        break;
    case MSG_USER_CHANGE_STATE:
        OnFriendStatusChanged(holder);
        break;
    case MSG_SERVER_ERROR_25:
        ShowServerBox(PersianLiteral(u"سرور درخواست را نپذیرفت."), "Error");
        break;
    case MSG_SERVER_ERROR_26:
        ShowServerBox(PersianLiteral(u"خطایی در سرور رخ داد."), "Error");
        break;

    case MSG_CHATROOM_USER_CHANGE_STATE:
    case MSG_CHATROOM_SPEAK_ALLOWED:
    case MSG_CHATROOM_SPEAK_BLOCKED:
    case MSG_CHATROOM_WEBCAM_FLAG_ON:
    case MSG_CHATROOM_WEBCAM_FLAG_OFF:
    case MSG_CHATROOM_WRITE_FLAG_ON:
    case MSG_CHATROOM_WRITE_FLAG_OFF:
        RouteRoomMessage(holder);
        break;
    case MSG_CHATROOM_ENTER_NOW:
        OnChatroomEntered(holder);
        break;
    case MSG_CHATROOMS_LIST:
        OnChatroomList(message);
        break;
    case MSG_OFFLINE_MESSAGES:
        OnOfflineMessages(message);
        break;
    case MSG_VOICE_REQUEST:
    case MSG_VOICE_CONNECT_INFO:
    case MSG_VOICE_ABORT:
    case MSG_VOICE_ACCEPT:
    case MSG_VOICE_REFUSE:
    case MSG_VOICE_BUSY:
        OnVoiceOrWebcamMessage(holder);
        break;
    case MSG_WEBCAM_REQUEST:
    case MSG_WEBCAM_CONNECT_INFO:
    case MSG_WEBCAM_ACCEPT:
    case MSG_WEBCAM_REFUSE:
    case MSG_WEBCAM_BUSY:
        OnVoiceOrWebcamMessage(holder);
        break;
    case MSG_FILE_OFFER:
    case MSG_BLACKBOARD_REQUEST:
    case MSG_SEND_FILE_REQUEST:
    case MSG_FILE_ACCEPT:
    case MSG_FILE_REFUSE:
    case MSG_FILE_BUSY:
    case MSG_TRANSFER_ABORT:
    case MSG_FILE_CONNECT_INFO:
    case MSG_BLACKBOARD_ACCEPT:
    case MSG_BLACKBOARD_REFUSE:
    case MSG_BLACKBOARD_BUSY:
    case MSG_BLACKBOARD_CONNECT_INFO:
        RouteFileLinkMessage(holder);
        break;
    default:  // kinds the client takes no action on
        break;
    }
    return 0;
}

void CMainFrame::OnLoginSucceeded(CMessage& message)
{
    auto* answer = dynamic_cast<CMsgOkBeOnline*>(&message);
    if (!answer)
        return;
    StopReconnectTimer();
    HideSignInPanel();

    for (const CUserInfo& record : answer->users)
        m_Friends.AddUser(record, FALSE);
    m_Friends.RedrawMainWindow();

    // Copied before the box: the answer is freed when the dispatcher returns, and the box runs
    // messages meanwhile.
    const CString ownName = g_OwnUserInfo.name;
    if (m_strSignInName.CompareNoCase(ownName) != 0) {
        ShowServerBox(PersianLiteral(u"نامی که سرور شما را با آن شناخت با نامی که نوشتید یکی نیست."), "Warning");
        if (!m_hWnd || !IsOnline())
            return;  // signed out while the box was up
    }

    // The start page opens on the first sign-in of a day for each user (only the last key is
    // kept, so a user who signs in after another one gets it again).
    SYSTEMTIME now{};
    GetLocalTime(&now);
    CString key;
    key.Format("%02d\\%02d\\%02d", now.wYear % 100, now.wMonth, now.wDay);
    key += ownName;
    if (m_Settings.GetSetting("LastConnectionDate").CompareNoCase(key) != 0) {
        ShowStartPage();
        m_Settings.SetSetting(key, "LastConnectionDate");
    }

    // A second answer on one connection restarts the thread rather than starting another.
    m_KeepAlive.Start(m_hWnd);
    m_Friends.RedrawMainWindow();

    LoadAcceleratorTable(IDR_ACCEL_SIGNED_IN);
    UpdateTrayIcon(IDI_TRAY_SIGNED_IN);
    if (m_StatusCombo.m_hWnd)
        m_StatusCombo.ShowWindow(SW_SHOW);
    SetOwnStatusBitmap(IDB_OWN_STATUS_ONLINE);
}

void CMainFrame::OnVoiceOrWebcamMessage(MsgHolderStruct* holder)
{
    // The conversation windows as the voice and webcam rows see them.
    class VoiceHost : public IVoiceDispatchHost {
    public:
        explicit VoiceHost(CMainFrame& main) : m_Main(main) {}
        HWND FindChatWindow(const CString& sender) override
        {
            return ChatWindowHandle(m_Main.OpenChatWindow(nullptr, sender, FALSE));
        }
        HWND OpenChatWindowFor(const CString& sender) override
        {
            return ChatWindowHandle(m_Main.OpenChatWindow(m_Main.m_Friends.FindUser(sender), sender, TRUE));
        }
        void HandToWindow(HWND window, const MsgHolderStruct& message) override
        {
            // The chat room, while it holds the link, or a private conversation window.
            if (window && window == m_Main.ChatRoomHandle())
                DeliverToChatWindow(static_cast<CMessageDlg*>(m_Main.m_pChatRoomDlg), const_cast<MsgHolderStruct*>(&message));
            else if (CMessageDlg* dlg = ChatWindowFromHandle(window))
                DeliverToChatWindow(dlg, const_cast<MsgHolderStruct*>(&message));
        }

    private:
        CMainFrame& m_Main;
    } host(*this);
    switch (holder->message->kind) {
    case MSG_VOICE_REQUEST:
        OnIncomingVoiceCall(host, *holder);
        break;
    case MSG_WEBCAM_REQUEST:
        OnIncomingWebcamOffer(host, *holder);
        break;
    default:
        if (!RouteVoiceMessage(host, *holder))
            RouteWebcamMessage(host, *holder);
        break;
    }
}

void CMainFrame::RouteTextMessage(MsgHolderStruct* holder)
{
    auto* message = dynamic_cast<CMsgSendMessage*>(holder->message.get());
    if (!message)
        return;
    if (message->kind == MSG_CHATROOM_MESSAGE) {
        // A room's line goes to the chat-room window when one is open; otherwise it is dropped.
        if (auto* room = dynamic_cast<CMessageDlg*>(m_pChatRoomDlg); room && room->m_hWnd)
            DeliverToChatWindow(room, holder);
        return;
    }
    const bool typing = CIMDlg::IsTypingNotice(holder);
    const CString sender = message->sender;
    CUserInfo* friendRecord = m_Friends.FindUser(sender);
    CMessageDlg* dlg = OpenChatWindow(friendRecord, sender, typing ? FALSE : TRUE);
    HWND hDlg = ChatWindowHandle(dlg);
    if (!hDlg) {
        if (!typing)
            TRACE("private message from %s: no conversation window\n", sender.GetString());
        return;
    }
    if (::GetActiveWindow() == m_hWnd) {
        ::SetForegroundWindow(hDlg);
        ::SetActiveWindow(hDlg);
    }
    DeliverToChatWindow(dlg, holder);
}

void CMainFrame::OnOfflineMessages(CMessage& message)
{
    auto* offline = dynamic_cast<CMsgOfflineMessages*>(&message);
    if (!offline)
        return;
    auto* dlg = dynamic_cast<COfflineMessageDlg*>(m_pOfflineMessageDlg);
    if (!dlg || !dlg->m_hWnd) {
        // The window was closed (or never made): a new one, with its buttons.
        delete m_pOfflineMessageDlg;
        dlg = new COfflineMessageDlg();
        m_pOfflineMessageDlg = dlg;
        if (!dlg->Create(IDD_OFFLINE_MESSAGES, nullptr)) {
            delete dlg;
            m_pOfflineMessageDlg = nullptr;
            return;
        }
    }
    dlg->ShowOfflineMessages(offline->messages);
    dlg->ShowWindow(SW_SHOWNORMAL);
}

void CMainFrame::OnAddFriendRequest(CMessage& message)
{
    auto* request = dynamic_cast<CMsgAddMe*>(&message);
    if (!request || request->user.name.IsEmpty())
        return;
    if (m_Friends.FindUser(request->user.name))
        return;
    // Copied before the question: the message is gone by the time a slow user answers.
    const CUserInfo record = NewFriendRecord(request->user);
    const int answer = CMyAppMessages::ShowAppMessage(
        this, WithName(u"کاربر", record.name, u"می‌خواهد شما را به فهرست دوستانش بیفزاید. آیا می‌پذیرید؟"),
        "Add friend...", 4, TRUE);
    if (answer == IDYES) {
        // Signed out meanwhile: the list belongs to no one now, so nothing is added.
        if (IsOnline() && !m_Friends.FindUser(record.name))
            m_Friends.AddUser(record, TRUE);
        SendMsg(MSG_ACCEPT_FRIEND, static_cast<LPCSTR>(record.name));
    } else {
        SendMsg(MSG_REFUSE_FRIEND, static_cast<LPCSTR>(record.name));
    }
}

void CMainFrame::OnFriendAccepted(CMessage& message)
{
    auto* accepted = dynamic_cast<CMsgAcceptYou*>(&message);
    if (!accepted || accepted->user.name.IsEmpty())
        return;
    if (!m_Friends.FindUser(accepted->user.name))
        m_Friends.AddUser(NewFriendRecord(accepted->user), TRUE);
}

void CMainFrame::OnFriendRemoved(CMessage& message)
{
    auto* removed = dynamic_cast<CMsgNotValidUser*>(&message);
    if (!removed || !m_Friends.FindUser(removed->name))
        return;
    const CString name = removed->name;
    ShowServerBox(WithName(u"", name, u"شما را از فهرست دوستانش پاک کرد."), "Delete friend...");
    // Looked up again: the list may have changed while the box was up.
    if (CUserInfo* friendRecord = m_Friends.FindUser(name)) {
        m_Friends.SetSelectedUser(friendRecord);
        m_Friends.RemoveSelectedUser();
    }
}

void CMainFrame::OnFriendStatusChanged(MsgHolderStruct* holder)
{
    auto* change = dynamic_cast<CMsgUserChangeState*>(holder->message.get());
    if (!change)
        return;
    CUserInfo* friendRecord = ApplyFriendPresence(m_Friends, change->user, this);
    if (!friendRecord)
        return;
    const CString name = friendRecord->name;
    if (CMessageDlg* dlg = OpenChatWindow(nullptr, name, FALSE))
        DeliverToChatWindow(dlg, holder);
}

