// The conversation windows as the main window sees them: made, found by handle, handed a
// message, their transfers cancelled.
#include "app/IMDlg.h"
#include "app/MainFrame.h"

CMessageDlg* CreatePrivateChatWindow(CUserInfo* friendRecord, const char* name)
{
    auto* dlg = new CIMDlg(friendRecord, name);
    if (!dlg->CreateConversation()) {
        delete dlg;
        return nullptr;
    }
    return dlg;
}

CMessageDlg* ChatWindowFromHandle(HWND hWnd)
{
    if (!hWnd)
        return nullptr;
    for (INT_PTR i = 0; i < g_OpenChatWindows.GetSize(); ++i)
        if (g_OpenChatWindows[i]->m_hWnd == hWnd)
            return g_OpenChatWindows[i];
    return nullptr;
}

HWND ChatWindowHandle(CMessageDlg* dlg)
{
    return dlg ? dlg->m_hWnd : nullptr;
}

void DeliverToChatWindow(CMessageDlg* dlg, MsgHolderStruct* holder)
{
    if (dlg && holder)
        dlg->OnMessageReceived(holder);
}

// The file and blackboard links of a private window come with their own work; until then no
// window holds one.
void CancelChatWindowTransfer(CWnd*, BOOL) {}
