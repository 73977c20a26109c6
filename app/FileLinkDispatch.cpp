// The dispatcher's rows of the file and blackboard links: an offer opens the sender's
// conversation window; every later step of a link goes only to the window that holds that link,
// so that a stranger's answer or connect information never reaches a transfer.
#include "app/MainFrame.h"
#include "app/MessageDlg.h"

#include "filetransfer/FileClaims.h"
#include "network/MsgLinks.h"

namespace {

// The sender each link kind names.
CString LinkMessageSender(CMessage& message)
{
    if (auto* offer = dynamic_cast<CMsgSendFileRequest*>(&message))
        return offer->fileRequest.peer;
    if (auto* info = dynamic_cast<CMsgConnectVoice*>(&message))
        return info->name;
    if (auto* answer = dynamic_cast<CMsgRequestForVoice*>(&message))
        return answer->name;
    return CString();
}

bool IsBlackboardStep(uint16_t kind)
{
    return kind == MSG_BLACKBOARD_ACCEPT || kind == MSG_BLACKBOARD_REFUSE || kind == MSG_BLACKBOARD_BUSY ||
           kind == MSG_BLACKBOARD_CONNECT_INFO;
}

}  // namespace

void CMainFrame::RouteFileLinkMessage(MsgHolderStruct* holder)
{
    CMessage& message = *holder->message;
    const CString sender = LinkMessageSender(message);
    if (sender.IsEmpty())
        return;
    switch (message.kind) {
    case MSG_FILE_OFFER:
    case MSG_SEND_FILE_REQUEST:
    case MSG_BLACKBOARD_REQUEST: {
        CMessageDlg* dlg = OpenChatWindow(m_Friends.FindUser(sender), sender, TRUE);
        if (dlg)
            DeliverToChatWindow(dlg, holder);
        return;
    }
    default: {
        CMessageDlg* dlg = ChatWindowFromHandle(FindChatWindowHandle(sender));
        // Kind 51 concerns the file link only: this client never offers a blackboard.
        CWnd* linkHolder = IsBlackboardStep(message.kind) ? g_pBoardLinkDlg : g_pFileLinkDlg;
        if (dlg && static_cast<CWnd*>(dlg) == linkHolder)
            DeliverToChatWindow(dlg, holder);
        else
            TRACE("link message %u from %s: not the window of that link, dropped\n", unsigned(message.kind),
                  sender.GetString());
        return;
    }
    }
}
