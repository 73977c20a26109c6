#include "filetransfer/FileClaims.h"

#include "GUIClasses/Cp1256.h"
#include "GUIClasses/MyAppMessages.h"
#include "GUIClasses/MyDialog.h"
#include "GUIClasses/PersianText.h"
#include "filetransfer/FileProgressDlg.h"
#include "network/ServerConnection.h"
#include "platform/framework/filedialog.h"

namespace {

enum AppMessageKind { APP_MESSAGE_TWO_BUTTONS = 4, APP_MESSAGE_THREE_BUTTONS = 6 };

const char kFileCaption[] = "File transfer";
const char kBoardCaption[] = "Blackboard send request result";

const char kOutgoingFileBusyText[] =
    "If you send file to user %s you fail\nsending file to user %s\n\n\tDo you want to continue?";
const char kIncomingBoardBusyText[] =
    "user %s want to send you his/her blackboard,\nThis will close your blackboard connection with user "
    "%s\n\n\tDo you want to continue?";
// "A file of %u bytes named %s has come from %s; taking it ends the file transfer with %s.
// Do you accept it?"
const char16_t kIncomingFileBusyText[] =
    u"فایلی به اندازه %u بایت با نام %s از سوی %s رسیده است؛ پذیرفتن آن ارسال فایل با %s را پایان می‌دهد. می‌پذیرید؟";
// "%s wants to send you the file %s (%u bytes). Do you accept it?"
const char16_t kIncomingFileText[] = u"%s می‌خواهد فایل %s (%u بایت) را برای شما بفرستد. می‌پذیرید؟";
// "Sending the blackboard to %s ends the blackboard link with %s. Do you want to continue?"
const char16_t kOutgoingBoardBusyText[] = u"فرستادن تخته سیاه به %s ارتباط تخته سیاه با %s را پایان می‌دهد. ادامه می‌دهید؟";
// "%s wants to show you his or her blackboard. Do you accept?"
const char16_t kIncomingBoardText[] = u"%s می‌خواهد تخته سیاه خود را به شما نشان دهد. می‌پذیرید؟";

int Ask(CWnd* owner, const CString& text, LPCSTR caption, int kind)
{
    CWnd* parent = owner && IsWindow(owner->GetSafeHwnd()) ? owner : nullptr;
    return CMyAppMessages::ShowAppMessage(parent, text, caption, kind, TRUE);
}

// The peer of the running transfer: the holder's title.
CString HolderTitle(CWnd* holder)
{
    if (auto* dialog = dynamic_cast<CMyDialog*>(holder))
        return dialog->GetDialogTitle();
    CString title;
    if (holder && holder->GetSafeHwnd())
        holder->GetWindowText(title);
    return title;
}

SaveTargetAnswer AskSaveTarget(const CString& name, const CString& extension, CString& target)
{
    CFileDialog dialog(FALSE, extension, name, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, nullptr, nullptr);
    if (dialog.DoModal() != IDOK)
        return SaveTargetAnswer::Cancelled;
    target = dialog.GetPathName();
    return SaveTargetAnswer::Chosen;
}

// One of the two links, as a claim sees it.
struct ClaimedLink {
    CFileConnector& connector;
    CWnd*& holderSlot;
    void (*cancel)();
    BOOL blackboard;
};

// Acts on the user's answer (6 when nobody was asked) to a claim made while `holder` held the
// link: 10 remembers never to ask again, 6 ends what ran and gives the link to the owner window.
int Settle(ClaimedLink link, int answer, CWnd* holder, CWnd* ownerWnd, HWND ownerHandle, BOOL asked)
{
    if (answer == FILE_CLAIM_NEVER_ASK)
        link.connector.m_bNeverAsk = TRUE;
    if (answer != FILE_CLAIM_YES)
        return answer;
    // The box ran a message loop: a window that went meanwhile takes nothing, and a transfer
    // that started meanwhile was not the one the user agreed to end.
    if ((ownerHandle && !IsWindow(ownerHandle)) || link.holderSlot != holder)
        return FILE_CLAIM_CLOSED;
    if (asked)
        link.cancel();  // the answer to a question ends what ran
    CFileConnector& c = link.connector;
    c.m_pOwnerWnd = ownerWnd;
    link.holderSlot = ownerWnd;
    c.m_bHandshake = TRUE;
    c.m_bNoProgressWindow = link.blackboard;
    c.m_bBlackboard = link.blackboard;
    c.m_bStopOnFailure = TRUE;
    c.m_bSaveWithoutAsking = link.blackboard;
    return answer;
}

CFileConnector& MakeConnector(FileLinkRole role)
{
    auto* connector = new CFileConnector(role);
    connector->m_Hooks.createProgressWindow = CreateFileProgressWindow;
    connector->m_Hooks.destroyProgressWindow = DestroyFileProgressWindow;
    connector->m_Hooks.askSaveTarget = AskSaveTarget;
    return *connector;
}

}  // namespace

CFileConnector& GetFileConnector()
{
    // Made once and never deleted: windows and sockets may still name it while the process ends.
    static CFileConnector& connector = [] () -> CFileConnector& {
        CFileConnector& c = MakeConnector(FileLinkRole::File);
        RegisterProxiedSocket(&c.m_Socket);
        return c;
    }();
    return connector;
}

CFileConnector& GetBoardConnector()
{
    // The blackboard link always connects directly: its socket follows no proxy setting.
    static CFileConnector& connector = MakeConnector(FileLinkRole::Blackboard);
    return connector;
}

int ClaimFileConnector(LPCSTR peerName, CWnd* ownerWnd, LPCSTR fileName, DWORD fileSize, BOOL outgoing)
{
    CFileConnector& connector = GetFileConnector();
    if (!outgoing && connector.m_bNeverAsk)
        return FILE_CLAIM_CLOSED;
    const CString peer = peerName ? peerName : "";
    const CString file = fileName ? fileName : "";
    CWnd* const holder = g_pFileLinkDlg;
    const HWND ownerHandle = ownerWnd ? ownerWnd->GetSafeHwnd() : nullptr;
    int answer = FILE_CLAIM_YES;
    if (holder) {
        const CString current = HolderTitle(holder);
        CString text;
        if (outgoing)
            text.Format(kOutgoingFileBusyText, (LPCSTR)peer, (LPCSTR)current);
        else
            text = PersianFormat(kIncomingFileBusyText, (unsigned)fileSize, (LPCSTR)file, (LPCSTR)peer,
                                   (LPCSTR)current);
        answer = Ask(ownerWnd, text, kFileCaption, outgoing ? APP_MESSAGE_TWO_BUTTONS : APP_MESSAGE_THREE_BUTTONS);
    } else if (!outgoing) {
        answer = Ask(ownerWnd, PersianFormat(kIncomingFileText, (LPCSTR)peer, (LPCSTR)file, (unsigned)fileSize),
                     kFileCaption, APP_MESSAGE_THREE_BUTTONS);
    }
    return Settle({connector, g_pFileLinkDlg, CancelFileTransfer, FALSE}, answer, holder, ownerWnd, ownerHandle,
                  holder || !outgoing);
}

int ClaimBlackboardConnector(LPCSTR peerName, CWnd* ownerWnd, BOOL outgoing)
{
    CFileConnector& connector = GetBoardConnector();
    const CString peer = peerName ? peerName : "";
    CWnd* const holder = g_pBoardLinkDlg;
    const HWND ownerHandle = ownerWnd ? ownerWnd->GetSafeHwnd() : nullptr;
    int answer = FILE_CLAIM_YES;
    if (holder) {
        if (!outgoing && connector.m_bNeverAsk)
            return FILE_CLAIM_CLOSED;
        const CString current = HolderTitle(holder);
        CString text;
        if (outgoing)
            text = PersianFormat(kOutgoingBoardBusyText, (LPCSTR)peer, (LPCSTR)current);
        else
            text.Format(kIncomingBoardBusyText, (LPCSTR)peer, (LPCSTR)current);
        answer = Ask(ownerWnd, text, kBoardCaption, outgoing ? APP_MESSAGE_TWO_BUTTONS : APP_MESSAGE_THREE_BUTTONS);
    } else if (!outgoing) {
        if (connector.m_bNeverAsk)
            return FILE_CLAIM_NO_BOARD;
        answer = Ask(ownerWnd, PersianFormat(kIncomingBoardText, (LPCSTR)peer), kBoardCaption,
                     APP_MESSAGE_THREE_BUTTONS);
    }
    return Settle({connector, g_pBoardLinkDlg, CancelBlackboardTransfer, TRUE}, answer, holder, ownerWnd,
                  ownerHandle, holder || !outgoing);
}

void CancelFileTransfer()
{
    GetFileConnector().Cancel();
    g_pFileLinkDlg = nullptr;
}

void CancelBlackboardTransfer()
{
    GetBoardConnector().Cancel();
    g_pBoardLinkDlg = nullptr;
}
