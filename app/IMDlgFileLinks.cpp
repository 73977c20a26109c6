// The private window's part in the file and blackboard links with its friend: it answers the
// friend's offers through the claims, listens when its own offer was accepted, connects when
// the friend's connect information comes, and shows each step as a notice pair.
#include "app/IMDlg.h"

#include "GUIClasses/MyAppMessages.h"
#include "app/PersianLiteral.h"
#include "filetransfer/FileClaims.h"
#include "network/MsgLinks.h"
#include "network/ServerConnection.h"
#include "platform/framework/file.h"
#include "platform/framework/filedialog.h"

namespace {

const char kFileResultCaption[] = "File send request result";
const char kBoardResultCaption[] = "Blackboard send request result";

// The three texts of a refusal: the box's (A), the Persian line's (B), both formatted with the
// window's caption, and the English line's (C), formatted with the peer.
struct RefusalTexts {
    uint16_t kind;
    const char16_t* box;
    const char16_t* persianLine;
    const char* englishLine;
};
const RefusalTexts kRefusals[] = {
    // A refused or busy answer to a file offer carries no words at all.
    {MSG_FILE_REFUSE, u"", u"", ""},
    {MSG_FILE_BUSY, u"", u"", ""},
    // "%s does not want to see your blackboard."
    {MSG_BLACKBOARD_REFUSE, u"%s نمی‌خواهد تخته سیاه شما را ببیند.", u"%s نمی‌خواهد تخته سیاه شما را ببیند.",
     "User %s doesn't want to see you blackboard"},
    // "%s is busy and cannot see your blackboard."
    {MSG_BLACKBOARD_BUSY, u"%s گرفتار است و نمی‌تواند تخته سیاه شما را ببیند.",
     u"%s گرفتار است و نمی‌تواند تخته سیاه شما را ببیند.", "User %s is busy and can't see you blackboard"},
};

// What the window says when a transfer to it ended without the whole file.
struct FailureTexts {
    FileReceiveFailure failure;
    const char16_t* persian;
    const char* english;
};
const FailureTexts kFailures[] = {
    // "Receiving the file failed: the link was closed."
    {FileReceiveFailure::LinkClosed, u"دریافت فایل ناموفق بود: ارتباط بسته شد.", "Receive file failed: the link was closed"},
    // "Receiving the file failed: the file arrived incomplete."
    {FileReceiveFailure::Short, u"دریافت فایل ناموفق بود: فایل ناقص رسید.", nullptr},
    // "Receiving the file failed: the file was larger than announced."
    {FileReceiveFailure::TooLong, u"دریافت فایل ناموفق بود: فایل بزرگ‌تر از اندازه گفته‌شده بود.",
     "Receive file failed: more bytes than announced"},
    // "Receiving the file failed: the file could not be written."
    {FileReceiveFailure::CannotWrite, u"دریافت فایل ناموفق بود: فایل نوشته نشد.",
     "Receive file failed: the file could not be written"},
    // "Receiving the file failed: the sender stopped sending."
    {FileReceiveFailure::SenderStopped, u"دریافت فایل ناموفق بود: فرستنده ارسال را قطع کرد.",
     "Receive file failed: the sender stopped"},
    // "Receiving the file failed: a wrong packet arrived."
    {FileReceiveFailure::BadPacket, u"دریافت فایل ناموفق بود: بسته نادرست رسید.",
     "Receive file failed: the sender broke the link's rules"},
};

CString Format(const char* format, const CString& value)
{
    CString text;
    if (format && *format)
        text.Format(format, value.GetString());
    return text;
}

}  // namespace

void CIMDlg::OnFileOffer(MsgHolderStruct* holder)
{
    auto* offer = dynamic_cast<CMsgSendFileRequest*>(holder->message.get());
    if (!offer)
        return;
    // Copied before the question: the message is gone by the time a slow user answers.
    const CString fileName = offer->fileRequest.fileName;
    const DWORD size = DWORD(offer->sizeLow);
    const CString peer = GetWindowTextString();
    const HWND self = m_hWnd;
    const int answer = ClaimFileConnector(GetDialogTitle(), this, fileName, size, FALSE);
    if (!IsWindow(self))
        return;
    const int reply = answer == FILE_CLAIM_YES ? MSG_FILE_ACCEPT : answer == FILE_CLAIM_NO ? MSG_FILE_REFUSE : MSG_FILE_BUSY;
    SendMsg(reply, peer.GetString());
    // An offer not taken is said in the conversation, so that it never looks pending.
    if (reply != MSG_FILE_ACCEPT)
        // "The file was refused."
        AddNoticePair(PersianLiteral(u"فایل پذیرفته نشد."), "Receive file refused");
}

void CIMDlg::OnBoardOffer(MsgHolderStruct*)
{
    const CString peer = GetWindowTextString();
    const HWND self = m_hWnd;
    const int answer = ClaimBlackboardConnector(GetDialogTitle(), this, FALSE);
    if (!IsWindow(self))
        return;
    // Never asking again, with no blackboard running (0), answers busy as never asking does.
    const int reply = answer == FILE_CLAIM_YES  ? MSG_BLACKBOARD_ACCEPT
                      : answer == FILE_CLAIM_NO ? MSG_BLACKBOARD_REFUSE
                                                : MSG_BLACKBOARD_BUSY;
    SendMsg(reply, peer.GetString());
}

void CIMDlg::OnFileAccepted(MsgHolderStruct*)
{
    if (g_pFileLinkDlg != this)
        return;
    int32_t token = 0;
    CFileConnector& link = GetFileConnector();
    if (link.Listen(g_nFilePort, token))
        SendMsg(MSG_FILE_CONNECT_INFO, int(token), int(link.GetLocalPort()), GetWindowTextString().GetString());
}

void CIMDlg::OnBoardAccepted(MsgHolderStruct*)
{
    if (g_pBoardLinkDlg != this)
        return;
    int32_t token = 0;
    CFileConnector& link = GetBoardConnector();
    // A link that could not listen has no port to name.
    if (link.Listen(g_nBoardPort, token))
        SendMsg(MSG_BLACKBOARD_CONNECT_INFO, int(token), int(link.GetLocalPort()), GetWindowTextString().GetString());
}

namespace {

// The friend's connect information for a link this window holds and has not connected yet:
// connect; a link that cannot be made is reported to the friend (51) and given back.
void ConnectHeldLink(CIMDlg* self, MsgHolderStruct* holder, CFileConnector& link, CWnd* const& linkHolder,
                     void (*giveBack)())
{
    auto* info = dynamic_cast<CMsgConnectVoice*>(holder->message.get());
    if (!info || linkHolder != self || link.HasSocket())
        return;
    const CString host = info->address, peer = self->GetWindowTextString();
    const HWND window = self->m_hWnd;
    if (!link.Connect(info->token, host, UINT(info->port), TRUE)) {
        SendMsg(MSG_TRANSFER_ABORT, peer.GetString());
        // The wait ran messages: the window or its hold may be gone.
        if (IsWindow(window) && linkHolder == self)
            giveBack();
    }
}

}  // namespace

void CIMDlg::OnFileConnectInfo(MsgHolderStruct* holder)
{
    ConnectHeldLink(this, holder, GetFileConnector(), g_pFileLinkDlg, CancelFileTransfer);
}

void CIMDlg::OnBoardConnectInfo(MsgHolderStruct* holder)
{
    ConnectHeldLink(this, holder, GetBoardConnector(), g_pBoardLinkDlg, CancelBlackboardTransfer);
}

void CIMDlg::OnTransferAbort(MsgHolderStruct*)
{
    const bool file = g_pFileLinkDlg == this, board = g_pBoardLinkDlg == this;
    if (!file && !board)
        return;
    // "A connection for the file could not be made."
    AddNoticePair(PersianLiteral(u"ارتباط برای فایل برقرار نشد."), "Can't stablish a connection for file");
    if (file)
        CancelFileTransfer();
    else
        CancelBlackboardTransfer();
}

void CIMDlg::OnLinkRefusal(MsgHolderStruct* holder)
{
    auto* answer = dynamic_cast<CMsgRequestForVoice*>(holder->message.get());
    const uint16_t kind = holder->message->kind;
    if (!answer || answer->name != GetWindowTextString())
        return;
    const bool fileKind = kind == MSG_FILE_REFUSE || kind == MSG_FILE_BUSY;
    if (fileKind) {
        if (g_pFileLinkDlg != this)
            return;
        SetFileButtonChecked(FALSE);
        CancelFileTransfer();
    } else {
        if (g_pBoardLinkDlg != this)
            return;
        CancelBlackboardTransfer();
    }
    for (const RefusalTexts& texts : kRefusals) {
        if (texts.kind != kind)
            continue;
        const CString caption = GetDialogTitle();
        AddNoticePair(PersianLiteralWithName(texts.persianLine, caption), Format(texts.englishLine, GetWindowTextString()));
        CMyAppMessages::ShowAppMessage(this, PersianLiteralWithName(texts.box, caption),
                                       fileKind ? kFileResultCaption : kBoardResultCaption, 0, TRUE);
        return;
    }
}

void CIMDlg::OnFileLinkMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_FILE_STARTED:
        // This side listens, so it sends: the file it offered.
        if (wParam && g_pFileLinkDlg == this && !m_strChosenFile.IsEmpty())
            GetFileConnector().StartSending(m_strChosenFile);
        break;
    case WM_FILE_DISCONNECTED:
        SetFileButtonChecked(FALSE);
        ShowReceiveReports();
        break;
    case WM_FILE_FINISHED:
        if (lParam == 0) {
            // The receiving side ends its link when the transfer ends, however it ended, so the
            // next offer is asked.
            if (g_pFileLinkDlg == this)
                GetFileConnector().Disconnect();
            ShowReceiveReports();
        } else if (wParam) {
            // "Sending the file is complete."
            AddNoticePair(PersianLiteral(u"فرستادن فایل کامل شد."), "Send file complete");
        } else {
            // "Sending the file failed."
            AddNoticePair(PersianLiteral(u"فرستادن فایل ناموفق بود."), "Send file failed");
        }
        break;
    default:
        break;
    }
}

void CIMDlg::ShowReceiveReports()
{
    FileReceiveReport report;
    while (GetFileConnector().TakeReceiveReport(m_hWnd, report)) {
        switch (report.outcome) {
        case FileReceiveOutcome::Received:
            // "Receiving the file is complete."
            AddNoticePair(PersianLiteral(u"دریافت فایل کامل شد."), "Receive file complete");
            break;
        case FileReceiveOutcome::Cancelled:
            // "Receiving the file was cancelled."
            AddNoticePair(PersianLiteral(u"دریافت فایل لغو شد."), "Receive file cancelled");
            break;
        case FileReceiveOutcome::Failed:
            for (const FailureTexts& texts : kFailures) {
                if (texts.failure != report.failure)
                    continue;
                CString english = texts.english;
                if (report.failure == FileReceiveFailure::Short)
                    english.Format("Receive file failed: %d of %d bytes arrived", int(report.bytesDone),
                                   int(report.size));
                AddNoticePair(PersianLiteral(texts.persian), english);
                break;
            }
            break;
        }
    }
}

void CIMDlg::EndTransfersHeld()
{
    if (g_pFileLinkDlg == this) {
        GetFileConnector().Disconnect();
        SetFileButtonChecked(FALSE);
    }
    if (g_pBoardLinkDlg == this)
        GetBoardConnector().Disconnect();
}

void CIMDlg::SetFileButtonChecked(BOOL checked)
{
    if (structSkinButton* b = FindSkinButton(ID_FILE_BUTTON))
        b->bChecked = checked ? 1 : 0;
    RepaintButton(ID_FILE_BUTTON);
}

void CIMDlg::OnFileButton()
{
    SetFileButtonChecked(TRUE);
    if (g_pFileLinkDlg == this)
        return;
    const HWND self = m_hWnd;
    const CString peer = GetWindowTextString();
    const int answer = ClaimFileConnector(GetDialogTitle(), this, "", 0, TRUE);
    // The claim may have asked whether to end another transfer.
    if (!IsWindow(self))
        return;
    if (answer != FILE_CLAIM_YES) {
        // Nothing is offered: the button does not stay pressed.
        SetFileButtonChecked(FALSE);
        return;
    }
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST, "All files(*.*)|*.*||", this);
    const INT_PTR chosen = dialog.DoModal();
    // The window's end gave the transfer back.
    if (!IsWindow(self))
        return;
    if (chosen != IDOK) {
        CancelFileTransfer();
        SetFileButtonChecked(FALSE);
        return;
    }
    // "Waiting for %s to answer your request."
    AddNoticePair(PersianLiteralWithName(u"منتظر پاسخ %s به درخواست شما", GetFriendText()),
                  Format("Waiting for user %s answer to your request", peer));
    m_strChosenFile = dialog.GetPathName();
    CFile file;
    CFileException error;
    if (!file.Open(m_strChosenFile, CFile::modeRead | CFile::shareDenyNone, &error)) {
        error.ReportError();
        if (!IsWindow(self))
            return;
        m_strChosenFile.Empty();
        // No offer went out: the transfer is given back rather than held for nothing.
        if (g_pFileLinkDlg == this)
            CancelFileTransfer();
        SetFileButtonChecked(FALSE);
        return;
    }
    const ULONGLONG length = file.GetLength();
    const CString name = file.GetFileName();
    file.Close();
    SendMsg(MSG_SEND_FILE_REQUEST, "", name.GetString(), peer.GetString(), int(uint32_t(length)),
            int(uint32_t(length >> 32)));
}
