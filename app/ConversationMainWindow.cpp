// The conversation windows' view of the main window: the program's CMainFrame, unless a test
// put another in its place.
#include "app/MainFrame.h"
#include "app/MessageDlg.h"
#include "app/VelorApp.h"

namespace {

class CMainFrameForConversations : public IConversationMainWindow {
public:
    CUserInfo* FindFriend(LPCSTR name) override
    {
        CMainFrame* frame = GetMainFrame();
        return frame && name ? frame->GetFriends().FindUser(name) : nullptr;
    }

    HWND GetMainWindowHandle() override
    {
        CMainFrame* frame = GetMainFrame();
        return frame ? frame->m_hWnd : nullptr;
    }

    void ExitProgram(int exitCode) override
    {
        // The quit ends the main window's modal run, whose end closes files, stops the threads
        // and removes the tray icon; the application then ends with the quit's code, which the
        // modal loop, unlike the application's own, does not note.
        if (CWinApp* app = AfxGetApp()) {
            app->m_msgCur = MSG{};
            app->m_msgCur.message = WM_QUIT;
            app->m_msgCur.wParam = WPARAM(exitCode);
        }
        ::PostQuitMessage(exitCode);
    }
};

CMainFrameForConversations g_mainFrameForConversations;
IConversationMainWindow* g_pConversationMainWindow = nullptr;

}  // namespace

void SetConversationMainWindow(IConversationMainWindow* mainWindow) { g_pConversationMainWindow = mainWindow; }

IConversationMainWindow* GetConversationMainWindow()
{
    return g_pConversationMainWindow ? g_pConversationMainWindow : &g_mainFrameForConversations;
}
