#include "GUIClasses/WebBrowser2.h"

#include "GUIClasses/Cp1256.h"
#include "GUIClasses/HelperFunctions.h"
#include "GUIClasses/PersianText.h"
#include "platform/controls/controls.h"
#include "platform/web/html_view.h"

#include <algorithm>

namespace {

// Windows-1256's right-to-left mark: it opens every Persian text on a page (PersianPageText).
constexpr char kRightToLeftMark = '\xFE';

// The words of a heading's prefix (the time of day) in a right-to-left line: the prefix reads
// first, so it stands at the right; each word keeps its own order ("10:04" stays a number).
std::string PrefixAtTheRight(std::string_view prefix)
{
    std::string out;
    size_t end = prefix.size();
    while (end > 0) {
        size_t start = end;
        if (prefix[start - 1] == ' ' || prefix[start - 1] == '-') {
            --start;
        } else {
            while (start > 0 && prefix[start - 1] != ' ' && prefix[start - 1] != '-')
                --start;
        }
        out.append(prefix.substr(start, end - start));
        end = start;
    }
    return out;
}

// A text of the page that holds Persian, in the "Iran System" code and in display order. The
// Persian part is in its reading order, so the program's own display ordering lays it out (the
// routine that every received Persian text goes through): the view draws a line exactly as the
// receiving window's other Persian text is drawn, and as a standard shaper draws it. What stands
// before the mark is a heading's prefix, which was never Persian.
std::string ToFontCode(std::string_view text)
{
    const size_t mark = text.find(kRightToLeftMark);
    const std::string_view prefix = mark == std::string_view::npos ? std::string_view() : text.substr(0, mark);
    std::string logical(mark == std::string_view::npos ? text : text.substr(mark + 1));
    logical.erase(std::remove(logical.begin(), logical.end(), kRightToLeftMark), logical.end());
    // A page's line breaks are blanks: the lines of a message (Ctrl+Enter) read as one paragraph,
    // the first at its start, as the page wraps them.
    std::replace_if(logical.begin(), logical.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    const CString shown = ReorderForDisplay(CString(logical.data(), static_cast<int>(logical.size())));
    return std::string(shown.GetString(), static_cast<size_t>(shown.GetLength())) + PrefixAtTheRight(prefix);
}

// A Persian text on a page, marked; Persian letters without the mark are Persian all the same
// (an English line of another program that holds some), read as logical text.
bool HoldsPersian(std::string_view text)
{
    for (const char c : text)
        if (c == kRightToLeftMark || IsPersianLetterCp1256(c))
            return true;
    return false;
}

void InstallPersianPageFace()
{
    velor::web::SetVisualTextFace({
        "Iran System",
        HoldsPersian,
        ToFontCode,
        // A UTF-8 page in reading order (the help page, a web page): a run with Arabic-script
        // letters (U+0600-U+06FF, lead bytes 0xD8-0xDB) is narrowed to Windows-1256 and laid
        // out by the program's own display ordering, like every Persian line it shows.
        [](std::string_view utf8) {
            for (const char c : utf8)
                if (static_cast<unsigned char>(c) >= 0xD8 && static_cast<unsigned char>(c) <= 0xDB)
                    return true;
            return false;
        },
        [](std::string_view utf8) {
            const CString shown = ReorderForDisplay(NarrowToCp1256(velor::controls::Utf16FromUtf8(std::string(utf8))));
            return std::string(shown.GetString(), static_cast<size_t>(shown.GetLength()));
        },
    });
}

}  // namespace

std::string PersianPageText(const CString& fontText)
{
    const CBstr wide = ConvertToBstr(fontText);
    CString logical;
    ConvertWideText(logical, wide.Data(), TRUE);  // keheh keeps its own byte, as in a received message
    return kRightToLeftMark + std::string(logical.GetString(), static_cast<size_t>(logical.GetLength()));
}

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
