// The conversation windows as the main window sees them: made, found by handle, handed a
// message, their transfers cancelled. Until the conversation windows exist there are none: no
// window is made, and nothing is handed on.
#include "app/MainFrame.h"

CMessageDlg* CreatePrivateChatWindow(CUserInfo*, const char*)
{
    return nullptr;
}

CMessageDlg* ChatWindowFromHandle(HWND)
{
    return nullptr;
}

HWND ChatWindowHandle(CMessageDlg*)
{
    return nullptr;
}

void DeliverToChatWindow(CMessageDlg*, MsgHolderStruct*) {}

void CancelChatWindowTransfer(CWnd*, BOOL) {}
