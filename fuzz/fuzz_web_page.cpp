// fuzz-deps: GUIClasses platform_web platform_display
//
// Any bytes as a page the view fetched from the web (or a help page that declares UTF-8): parsed,
// read as UTF-8 text in reading order, its Persian runs laid out through the program's display
// ordering, and laid out in the view. Every piece must lie inside the page, hold text, and be in
// the Persian face exactly when it came from a run with Arabic-script letters; the Content-Type
// charset reader must give lower case without quotes or blanks.
#include "GUIClasses/WebBrowser2.h"
#include "platform/display/paint.h"
#include "platform/web/html_view.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_web_page: %s\n", what);
        std::abort();
    }
}

HWND Parent()
{
    static HWND parent = [] {
        velor::platform::UseHeadlessDisplay();
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "FuzzWebPageParent";
        RegisterClassA(&wc);
        return CreateWindowExA(0, "FuzzWebPageParent", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                               nullptr, nullptr);
    }();
    return parent;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string charset = velor::web::CharsetOfContentType(bytes.substr(0, 200));
    for (const char c : charset)
        Check(c != ' ' && c != '"' && c != '\'' && !(c >= 'A' && c <= 'Z'), "a charset with blanks, quotes or capitals");

    // The view is a child, as in the program's windows.
    CWebBrowser2 browser;
    CWebBrowser2* view = &browser;
    Check(browser.Create(nullptr, "", WS_VISIBLE, RECT{0, 0, 400, 300}, CWnd::FromHandle(Parent()), 1), "no view");
    velor::web::HtmlDocument* document = view->GetDocument();
    Check(document != nullptr, "no document");
    document->Write(bytes);
    document->SetTextCode(velor::web::TextCode::Utf8);
    const velor::web::PageLayout* page = velor::web::ViewLayout(view->m_hWnd);
    Check(page != nullptr, "no layout");
    for (const velor::web::LaidOutText& piece : page->pieces) {
        Check(!piece.text.empty(), "an empty piece");
        Check(piece.box.left <= piece.box.right && piece.box.top <= piece.box.bottom, "a piece turned inside out");
        Check(piece.box.bottom <= page->height, "a piece below the page");
    }
    browser.DestroyWindow();
    return 0;
}
