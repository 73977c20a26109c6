#include "GUIClasses/MyAppMessages.h"
#include "app/PageDialogs.h"
#include "app/PersianLiteral.h"
#include "app/ProgramFolder.h"
#include "platform/web/html_view.h"

namespace {

// The background, loaded by the first window and deleted with the last.
struct HelpSkin {
    CBitmap background;
    int uses = 0;
} g_helpSkin;

}  // namespace

CHelpDialog::CHelpDialog() : CPageDialog(IDD_HELP_DIALOG, IDC_HELP_VIEW)
{
    if (g_helpSkin.uses++ == 0)
        g_helpSkin.background.LoadBitmap(IDB_HELP_BACKGROUND);
}

CHelpDialog::~CHelpDialog()
{
    if (--g_helpSkin.uses == 0)
        g_helpSkin.background.DeleteObject();
}

CBitmap* CHelpDialog::GetBackgroundBitmap()
{
    return g_helpSkin.background.m_hObject ? &g_helpSkin.background : nullptr;
}

BOOL CHelpDialog::OnInitDialog()
{
    CMyDialog::OnInitDialog();
    SetWindowText("Help");
    CreateView();
    m_strPagePath.Format(HELP_PAGE_PATH, static_cast<LPCTSTR>(ProgramFolder()));
    CFileFind find;
    // A file that is there but cannot be read counts as missing too: the window never shows an
    // empty page.
    if (find.FindFile(m_strPagePath) &&
        velor::web::NavigateView(m_View.m_hWnd, m_strPagePath.GetString()) == velor::web::NavigateResult::Opened) {
        ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        return TRUE;
    }
    m_bPageMissing = TRUE;
    CMyAppMessages::ShowAppMessage(this, PersianLiteral(u"فایل راهنما پیدا نشد."), "Error", 0, TRUE);
    EndDialog(HELP_RESULT_PAGE_MISSING);
    return TRUE;
}
