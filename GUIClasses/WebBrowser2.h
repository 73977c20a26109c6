// CWebBrowser2: the browser control of the conversation and help views. The window is our own
// HTML view (platform/web), so the document it gives is the in-memory page, not a COM object.
#pragma once

#include "platform/framework/afx.h"
#include "platform/web/html_document.h"

#include <string>

#ifndef VK_F5
#define VK_F5 0x74
#endif
#ifndef WM_CONTEXTMENU
#define WM_CONTEXTMENU 0x007B
#endif
#define OLEIVERB_SHOW (-1)
#define OLEIVERB_HIDE (-3)

class CWebBrowser2 : public CWnd {
public:
    CWebBrowser2() = default;

    // The class name is the control's own whatever the caller gives.
    BOOL Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                LPVOID param = nullptr) override;

    // A local HTML file opens in the view; an http or https address is fetched by the view (its
    // page, or a page that says it could not be fetched, shows when the fetch ends); anything
    // else is refused and the page stays as it was.
    void Navigate(LPCTSTR url);
    // The view's document; null before Create.
    velor::web::HtmlDocument* GetDocument();
    BOOL ShowIfNotHidden();
    // The shown-by-verb flag follows OLEIVERB_SHOW and OLEIVERB_HIDE.
    void DoVerb(LONG verb);

    BOOL PreTranslateMessage(MSG* msg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    BOOL m_bShownByVerb = FALSE;
};

// A Persian text (the "Iran System" code in display order) as a page holds it: a right-to-left
// mark, then the text in its reading order, in Windows-1256. The view lays it out again as the
// program lays out every Persian text (ReorderForDisplay). The page keeps the reading order
// because the display order cannot be read back once it is Windows-1256 in visual order: a
// sentence's final mark, a quotation's guillemets and the digits after a Latin word would
// change places.
std::string PersianPageText(const CString& fontText);
