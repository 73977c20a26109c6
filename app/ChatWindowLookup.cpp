// OpenChatWindow: the conversation window of a peer, found among this process's top-level
// windows or made, and the rules that decide which window ends up in front.
#include "app/MainFrame.h"

#include "network/MessageKinds.h"

namespace {

// Names and classes are compared up to this many characters, as the windows' texts are read.
constexpr int kCompareChars = 260;

CString WindowClassOf(HWND hWnd)
{
    char buffer[kCompareChars + 1] = {};
    GetClassNameA(hWnd, buffer, sizeof buffer);
    return buffer;
}

BOOL IsChatWindow(HWND hWnd)
{
    return hWnd && WindowClassOf(hWnd).CompareNoCase(CHAT_WINDOW_CLASS) == 0;
}

struct FindChatWindow {
    CString name;
    HWND found = nullptr;
};

BOOL CALLBACK FindChatWindowProc(HWND hWnd, LPARAM lParam)
{
    auto* search = reinterpret_cast<FindChatWindow*>(lParam);
    DWORD process = 0;
    GetWindowThreadProcessId(hWnd, &process);
    if (process != GetCurrentProcessId() || !IsChatWindow(hWnd))
        return TRUE;
    char title[kCompareChars + 1] = {};
    GetWindowTextA(hWnd, title, sizeof title);
    if (CString(title).CompareNoCase(search->name) != 0)
        return TRUE;
    search->found = hWnd;
    return FALSE;
}

}  // namespace

HWND FindChatWindowHandle(const char* name)
{
    FindChatWindow search;
    search.name = CString(name ? name : "").Left(kCompareChars);
    EnumWindows(&FindChatWindowProc, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

CMessageDlg* CMainFrame::OpenChatWindow(CUserInfo* friendRecord, const char* name, BOOL create)
{
    HWND found = FindChatWindowHandle(name);
    CMessageDlg* dlg = found ? ChatWindowFromHandle(found) : nullptr;
    if (!dlg) {
        if (!create)
            return nullptr;
        // Copied before the window is made: its making runs messages that may change the list.
        const BOOL offline = friendRecord && friendRecord->state < 0;
        HWND before = ::GetActiveWindow();
        dlg = CreatePrivateChatWindow(friendRecord, name ? name : "");
        HWND hNew = ChatWindowHandle(dlg);
        if (!hNew || !IsWindow(hNew))
            return nullptr;
        if (before && IsWindow(before))
            ::SetActiveWindow(before);
        ::SetWindowTextA(hNew, name ? name : "");
        if (offline) {
            // Shows the peer as offline from the start.
            MsgHolderStruct holder;
            if (holder.CreateByKind(MSG_USER_CHANGE_STATE))
                DeliverToChatWindow(dlg, &holder);
        }
    }

    HWND hDlg = ChatWindowHandle(dlg);
    if (!hDlg || !IsWindow(hDlg))
        return nullptr;
    BringChatWindowForward(hDlg);
    return dlg;
}

void CMainFrame::BringChatWindowForward(HWND hDlg)
{
    HWND active = ::GetActiveWindow();
    if (active == hDlg) {
        // Made while no window was active, it took the activation before it was ever shown.
        if (!::IsWindowVisible(hDlg))
            ::ShowWindow(hDlg, SW_SHOW);
        return;
    }
    if (active && IsChatWindow(active)) {
        // The conversation the user is typing in stays in front; the new one waits behind it.
        ::SetWindowPos(hDlg, nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        ::SetActiveWindow(active);
        ::SetForegroundWindow(active);
        PostMessage(WM_RESTORE_ACTIVE, 0, reinterpret_cast<LPARAM>(active));
        return;
    }
    ::EnableWindow(hDlg, FALSE);
    ::ShowWindow(hDlg, SW_SHOWNOACTIVATE);
    ::EnableWindow(hDlg, TRUE);
}
