#include "app/PageDialogs.h"

#include "app/StartPage.h"
#include "app/MainFrame.h"
#include "network/ServerConnection.h"
#include "platform/web/html_view.h"

namespace {

struct PalvornSkin {
    CBitmap background;
    int uses = 0;
} g_palvornSkin;

}  // namespace

CPalvornDlg::CPalvornDlg() : CPageDialog(IDD_PALVORN_DIALOG, IDC_PALVORN_VIEW)
{
    if (g_palvornSkin.uses++ == 0)
        g_palvornSkin.background.LoadBitmap(IDB_PALVORN_BACKGROUND);
}

CPalvornDlg::~CPalvornDlg()
{
    if (--g_palvornSkin.uses == 0)
        g_palvornSkin.background.DeleteObject();
}

CBitmap* CPalvornDlg::GetBackgroundBitmap()
{
    return g_palvornSkin.background.m_hObject ? &g_palvornSkin.background : nullptr;
}

BOOL CPalvornDlg::OnInitDialog()
{
    CMyDialog::OnInitDialog();
    SetWindowText("News");
    CreateView();
    // The view fetches the page itself, through the proxy the program uses, and shows a page
    // of its own when it cannot; the window stays responsive meanwhile.
    velor::web::SetViewProxy(m_View.m_hWnd, StartPageProxy());
    m_strAddress = StartPageAddress(g_nServerIndex);
    if (velor::web::NavigateView(m_View.m_hWnd, m_strAddress) == velor::web::NavigateResult::Refused) {
        // A base address that is no web address (a broken deployment file) says so too.
        if (velor::web::HtmlDocument* document = m_View.GetDocument()) {
            document->Write(velor::web::FetchFailurePage(m_strAddress, "not an http or https address"));
            document->SetTextCode(velor::web::TextCode::Utf8);
        }
    }
    HICON icon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_APP_ICON));
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    return TRUE;
}
