#include "GUIClasses/WebBrowser2.h"

#include "GUIClasses/FarsiTables.h"
#include "GUIClasses/HelperFunctions.h"
#include "GUIClasses/PersianText.h"
#include "platform/web/html_view.h"

#include <algorithm>

namespace {

// A Persian text reaches the page as ConvertToVisualText leaves it: every span between ASCII
// letters, from its first character of the glyph table on, was turned round. Turning the same
// spans round again gives the font code's display order back, to be drawn from left to right.
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

void TurnSpansRound(std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        if (IsAsciiLetter(text[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && !IsAsciiLetter(text[end]))
            ++end;
        size_t start = i;
        while (start < end && GlyphIndexOf(static_cast<BYTE>(text[start]), 0) < 0)
            ++start;
        std::reverse(text.begin() + static_cast<std::ptrdiff_t>(start), text.begin() + static_cast<std::ptrdiff_t>(end));
        i = end;
    }
}

// A heading is the caller's prefix (the time of day: blanks, digits and colons), "-" and the
// converted name. The prefix was never converted: in a right-to-left line it reads from the
// right, its number left to right.
size_t HeadingPrefixLength(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == ':' || (text[i] >= '0' && text[i] <= '9')))
        ++i;
    return (i < text.size() && text[i] == '-') ? i + 1 : 0;
}

std::string ToDrawingOrder(std::string_view text)
{
    const size_t prefixLength = HeadingPrefixLength(text);
    std::string prefix(text.substr(0, prefixLength));
    std::string rest(text.substr(prefixLength));
    TurnSpansRound(rest);
    std::reverse(prefix.begin(), prefix.end());
    for (size_t i = 0; i < prefix.size();) {
        size_t j = i;
        while (j < prefix.size() && prefix[j] != ' ' && prefix[j] != '-')
            ++j;
        std::reverse(prefix.begin() + static_cast<std::ptrdiff_t>(i), prefix.begin() + static_cast<std::ptrdiff_t>(j));
        i = j > i ? j : i + 1;
    }
    return rest + prefix;
}

// The font draws its own comma and question mark; the Windows-1256 form of a Persian line has
// them as ASCII, which the letter mapping leaves alone.
constexpr int kFontCommaKey = 10;
constexpr int kFontQuestionKey = 11;

CString ToFontCode(const CString& drawn)
{
    CString codes = MapToFontCodes(drawn);
    std::string bytes(codes.GetString(), static_cast<size_t>(codes.GetLength()));
    for (char& c : bytes) {
        if (c == ',')
            c = static_cast<char>(g_FarsiForms[FARSI_FORM_UNJOINED][kFontCommaKey]);
        else if (c == '?')
            c = static_cast<char>(g_FarsiForms[FARSI_FORM_UNJOINED][kFontQuestionKey]);
    }
    return ReshapePersianText(CString(bytes.c_str()));
}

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
            const CString shaped = ToFontCode(CString(ToDrawingOrder(text).c_str()));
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
