// The conversation view: template file, the start of a view and the appending of lines.
#include "GUIClasses/ChatView.h"

#include "platform/web/html_view.h"
#include "platform/web/page_file.h"
#include "platform/win/winbase.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

char g_szChatTemplatePath[MAX_PATH] = {};

namespace {

constexpr const char* kTemplateKey = "Software\\Quillantro\\Velor";
constexpr const char* kTemplatePrefix = "QuillantroVelor";
constexpr std::string_view kTemplatePage = "<html><body bgColor=#C7CBD1><div id=divAll></div></body></html>";
constexpr const char* kRightToLeftPage = "<html dir=\"rtl\"><body bgColor=#C7CBD1><div id=divAll></div></body></html>";
// A macro, so that the compiler checks the arguments against the format.
#define kLineFormat \
    "<div id=msgline%d>\t<div style=\"float:right;\"> <font face=\"Tahoma\" size=2 color=#0000FF>%s%s </font> "  \
    "</div>\t<div style=\"float:center\"> <font color=#%06X>%s</font> </div></div>"
constexpr const char* kLineIdPrefix = "msgline";
constexpr int kLinesKept = 500;
constexpr size_t kHeadingMax = 259;

velor::web::PageFile g_templateFile;
int g_linesAppended = 0;

// The stored path when it is a terminated text value; empty otherwise.
std::string StoredTemplatePath(HKEY key)
{
    char value[MAX_PATH] = {};
    DWORD type = 0;
    DWORD size = sizeof value;
    if (RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS)
        return {};
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return {};
    if (size == 0)
        return {};
    if (std::memchr(value, '\0', size) == nullptr)
        return {};
    return value;
}

bool WriteTemplateTo(const std::string& path)
{
    if (path.empty() || path.size() >= MAX_PATH || !g_templateFile.Open(path))
        return false;
    std::snprintf(g_szChatTemplatePath, sizeof g_szChatTemplatePath, "%s", path.c_str());
    g_templateFile.Replace(kTemplatePage);
    return true;
}

// A null text is an empty one.
std::string Text(LPCTSTR text) { return text ? std::string(text) : std::string(); }

bool IsAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool IsLineElement(const velor::web::HtmlNode& node)
{
    if (node.kind != velor::web::HtmlNode::Kind::Element || !node.IsElement("div"))
        return false;
    const std::string* id = node.Attribute("id");
    return id && id->compare(0, std::strlen(kLineIdPrefix), kLineIdPrefix) == 0;
}

// Each view keeps its own newest lines: the oldest line of this page goes once the page holds
// more than the limit, whatever other views append meanwhile.
void TrimOldestLine(velor::web::HtmlDocument& document, velor::web::HtmlNode& target)
{
    int lines = 0;
    velor::web::HtmlNode* oldest = nullptr;
    for (const auto& child : target.children) {
        if (IsLineElement(*child)) {
            if (!oldest)
                oldest = child.get();
            ++lines;
        }
    }
    if (lines > kLinesKept && oldest)
        document.SetOuterHtml(*oldest, "");
}

}  // namespace

void WriteChatTemplateFile()
{
    g_templateFile.Close();
    g_szChatTemplatePath[0] = '\0';
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kTemplateKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        key = nullptr;
    if (key && WriteTemplateTo(StoredTemplatePath(key))) {
        RegCloseKey(key);
        return;
    }
    // A new file, made exclusively in the private folder; its name replaces the stored one.
    char path[MAX_PATH] = {};
    const std::string folder = velor::web::PrivatePageFolder();
    if (!folder.empty() && GetTempFileNameA(folder.c_str(), kTemplatePrefix, 0, path) != 0) {
        if (key)
            RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                           static_cast<DWORD>(std::strlen(path) + 1));
        WriteTemplateTo(path);
    }
    if (key)
        RegCloseKey(key);
}

void CloseChatTemplateFile() { g_templateFile.Close(); }

void InitChatView(CWebBrowser2* browser)
{
    if (!browser)
        return;
    browser->Navigate(g_szChatTemplatePath);
    if (velor::web::HtmlDocument* document = browser->GetDocument())
        document->Write(kRightToLeftPage);
}

COLORREF ChatColor(int index)
{
    static constexpr COLORREF kColors[17] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                             0x008080, 0xC0C0C0, 0x868686, 0xFF0000, 0x00FF00, 0xFFFF00,
                                             0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF, 0x000000};
    if (index < 0 || index > 16)
        index = 0;
    return kColors[index];
}

std::string FormatChatLine(int number, const std::string& heading, BOOL withColon, COLORREF color,
                           const std::string& text)
{
    CString line;
    line.Format(kLineFormat, number, heading.c_str(), withColon ? ":" : "", static_cast<unsigned>(color), text.c_str());
    return std::string(line.GetString(), static_cast<size_t>(line.GetLength()));
}

int ChatLinesAppended() { return g_linesAppended; }

void AppendChatLine(LPCTSTR prefix, LPCTSTR name, LPCTSTR text, BOOL english, int colorIndex,
                    CWebBrowser2* browser, BOOL withColon)
{
    std::string shownName = Text(name);
    std::string shownText;
    if (!english) {
        // The page holds Persian in its reading order, which the view lays out again (see
        // PersianPageText); a name of ASCII only stays as it is, a Latin word of the heading.
        if (!IsAscii(shownName))
            shownName = PersianPageText(CString(shownName.c_str()));
        shownText = velor::web::EscapeHtml(PersianPageText(CString(Text(text).c_str())));
        colorIndex = 0;
    } else {
        shownText = SanitizeEnglishLine(Text(text));
    }
    std::string heading = Text(prefix) + "-" + shownName;
    if (heading.size() > kHeadingMax)
        heading.resize(kHeadingMax);
    const int number = ++g_linesAppended;
    const std::string line =
        FormatChatLine(number, velor::web::EscapeHtml(heading), withColon, ChatColor(colorIndex), shownText);

    velor::web::HtmlDocument* document = browser ? browser->GetDocument() : nullptr;
    if (!document)
        return;
    velor::web::HtmlNode* target = document->GetElementById("divAll");
    if (!target)
        target = document->Body();
    document->SetInnerHtml(*target, velor::web::HtmlDocument::InnerHtml(*target) + line);
    TrimOldestLine(*document, *target);

    // The newest line is always in sight, however tall the page has grown (a fixed scroll
    // position would stop short of the end of a tall page).
    velor::web::ScrollViewToEnd(browser->GetSafeHwnd());
}
