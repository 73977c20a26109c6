#include "GUIClasses/WebBrowser2.h"

#include "GUIClasses/HelperFunctions.h"
#include "GUIClasses/PersianText.h"
#include "platform/web/html_view.h"

namespace {

// Persian lines reach the page as Windows-1256 bytes in display order; the view draws them in
// the embedded font's code, joined, as every other Persian text of the program is drawn.
void InstallPersianPageFace()
{
    velor::web::SetVisualTextFace({
        "Iran System",
        [](std::string_view text) {
            for (const char c : text)
                if (IsPersianLetterCp1256(c))
                    return true;
            return false;
        },
        [](std::string_view text) {
            const CString visual(std::string(text).c_str());
            const CString shaped = ReshapePersianText(MapToFontCodes(visual));
            return std::string(shaped.GetString(), static_cast<size_t>(shaped.GetLength()));
        },
    });
}

}  // namespace

BOOL CWebBrowser2::Create(LPCTSTR, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                          LPVOID param)
{
    velor::web::RegisterHtmlViewClass();
    InstallPersianPageFace();
    return CWnd::Create(velor::web::kHtmlViewClass, windowName, style, rect, parent, id, param);
}

void CWebBrowser2::Navigate(LPCTSTR url)
{
    if (m_hWnd && url)
        velor::web::NavigateView(m_hWnd, url);
}

velor::web::HtmlDocument* CWebBrowser2::GetDocument() { return velor::web::ViewDocument(m_hWnd); }

BOOL CWebBrowser2::ShowIfNotHidden()
{
    if (m_bShownByVerb)
        return TRUE;
    const BOOL wasVisible = IsWindowVisible();
    ShowWindow(SW_SHOW);
    return wasVisible;
}

void CWebBrowser2::DoVerb(LONG verb)
{
    if (verb == OLEIVERB_SHOW)
        m_bShownByVerb = TRUE;
    else if (verb == OLEIVERB_HIDE)
        m_bShownByVerb = FALSE;
}

BOOL CWebBrowser2::PreTranslateMessage(MSG* msg)
{
    // F5 never reloads the page, and the right button opens nothing.
    if ((msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) && msg->wParam == VK_F5)
        return TRUE;
    if (msg->message == WM_RBUTTONUP)
        return TRUE;
    return CWnd::PreTranslateMessage(msg);
}

LRESULT CWebBrowser2::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CONTEXTMENU)
        return 0;
    return CWnd::WindowProc(message, wParam, lParam);
}
