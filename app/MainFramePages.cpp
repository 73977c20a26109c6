// The main window's two page windows: the help window of the Help command (F1, its skin button)
// and the start page that the first sign-in of a day opens.
#include "app/MainFrame.h"
#include "app/PageDialogs.h"

void CMainFrame::ShowHelpWindow()
{
    if (m_pHelpDlg && m_pHelpDlg->m_hWnd) {
        m_pHelpDlg->ShowWindow(SW_SHOWNORMAL);
        return;
    }
    delete m_pHelpDlg;
    auto* help = new CHelpDialog;
    m_pHelpDlg = help;
    if (!help->Create(IDD_HELP_DIALOG, nullptr)) {
        delete help;
        m_pHelpDlg = nullptr;
        return;
    }
    // Without its page the window is gone again at once: the person saw the box, and the next
    // Help command looks for the file anew instead of showing an empty window.
    if (help->IsPageMissing()) {
        help->DestroyWindow();
        return;
    }
    help->ShowWindow(SW_SHOWNORMAL);
}

void CMainFrame::ShowStartPage()
{
    // A window closed earlier (Cancel destroys it) is made anew, with its page fetched again.
    if (!m_pPalvornDlg || !m_pPalvornDlg->m_hWnd) {
        delete m_pPalvornDlg;
        m_pPalvornDlg = new CPalvornDlg;
        if (!m_pPalvornDlg->Create(IDD_PALVORN_DIALOG, nullptr)) {
            delete m_pPalvornDlg;
            m_pPalvornDlg = nullptr;
            return;
        }
    }
    m_pPalvornDlg->ShowWindow(SW_SHOWNORMAL);
}
