#include "GUIClasses/WebBrowser2.h"

#include "GUIClasses/Cp1256.h"
#include "GUIClasses/FarsiTables.h"
#include "GUIClasses/HelperFunctions.h"
#include "GUIClasses/PersianText.h"
#include "platform/controls/controls.h"
#include "platform/web/html_view.h"

#include <algorithm>

namespace {

// A Persian text reaches the page as ConvertToVisualText leaves it: Windows-1256 in which every
// span between ASCII letters, from its first character of the glyph table on, was turned round.
// The view turns the spans round again, which gives the display order back, reads that as the
// text it came from, and lets ReorderForDisplay lay it out: so the page draws a Persian line
// exactly as every other Persian text of the program is drawn.
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Windows-1256's invisible direction marks.
constexpr char kLeftToRightMark = '\xFD';
constexpr char kRightToLeftMark = '\xFE';

bool IsDirectionMark(char c) { return c == kLeftToRightMark || c == kRightToLeftMark; }

// The font draws its own comma and question mark; the Windows-1256 form of a Persian line has
// them as ASCII, which the letter mapping leaves alone.
constexpr int kFontCommaKey = 10;
constexpr int kFontQuestionKey = 11;

// A run back in the font's code, in display order.
std::string RunToFontCode(std::string run)
{
    std::reverse(run.begin(), run.end());
    const CString codes = MapToFontCodes(CString(run.c_str()));
    std::string bytes(codes.GetString(), static_cast<size_t>(codes.GetLength()));
    for (char& c : bytes) {
        if (c == ',')
            c = static_cast<char>(g_FarsiForms[FARSI_FORM_UNJOINED][kFontCommaKey]);
        else if (c == '?')
            c = static_cast<char>(g_FarsiForms[FARSI_FORM_UNJOINED][kFontQuestionKey]);
    }
    return bytes;
}

std::string RunsToFontCode(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (IsAsciiLetter(text[i])) {
            out += text[i++];
            continue;
        }
        size_t end = i;
        while (end < text.size() && !IsAsciiLetter(text[end]))
            ++end;
        size_t start = i;
        // The run began at its first character of the glyph table, but on the page the digits
        // of a run and the digits before it look alike; a run of a Persian line holds letters,
        // so it is taken from its first letter (or mark: marks are invisible wherever they go).
        while (start < end && !IsPersianLetterCp1256(text[start]) && !IsDirectionMark(text[start]))
            ++start;
        out.append(text.substr(i, start - i));
        out += RunToFontCode(std::string(text.substr(start, end - start)));
        i = end;
    }
    out.erase(std::remove_if(out.begin(), out.end(), IsDirectionMark), out.end());
    return out;
}

// The text a display-order font-code text was made from, laid out again by the program's own
// display ordering.
std::string LaidOutAgain(const std::string& fontCode)
{
    const CBstr wide = ConvertToBstr(CString(fontCode.c_str()));
    CString logical;
    ConvertWideText(logical, wide.Data(), FALSE);
    const CString shown = ReorderForDisplay(logical);
    return std::string(shown.GetString(), static_cast<size_t>(shown.GetLength()));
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

std::string ToFontCode(std::string_view text)
{
    const size_t prefixLength = HeadingPrefixLength(text);
    std::string prefix(text.substr(0, prefixLength));
    std::reverse(prefix.begin(), prefix.end());
    for (size_t i = 0; i < prefix.size();) {
        size_t j = i;
        while (j < prefix.size() && prefix[j] != ' ' && prefix[j] != '-')
            ++j;
        std::reverse(prefix.begin() + static_cast<std::ptrdiff_t>(i), prefix.begin() + static_cast<std::ptrdiff_t>(j));
        i = j > i ? j : i + 1;
    }
    return LaidOutAgain(RunsToFontCode(text.substr(prefixLength))) + prefix;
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
        [](std::string_view text) { return ToFontCode(text); },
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
