// The English-line sanitiser. A sender's client writes its English text as a small piece of
// HTML (a font element around the text, links for web addresses), but it does not escape what
// the person typed, and a hostile peer may send anything. So the line is read tag by tag: a
// tag of the allowed set with allowed attributes is written again in a plain form of our own,
// and everything else is escaped and shows as the text it is.
#include "GUIClasses/ChatView.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

enum class TagKind { Font, Link, Break, Other };

struct Tag {
    TagKind kind = TagKind::Other;
    bool closing = false;
    std::vector<std::pair<std::string, std::string>> attributes;
    size_t end = 0;  // just past the '>'
};

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':'; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (Lower(text[i]) != prefix[i])
            return false;
    return true;
}

// A character reference that a page reads as one character: "&name;", "&#123;" or "&#x1F;".
size_t ReferenceLength(std::string_view text, size_t at)
{
    size_t i = at + 1;
    if (i < text.size() && text[i] == '#') {
        ++i;
        const bool hex = i < text.size() && Lower(text[i]) == 'x';
        if (hex)
            ++i;
        const size_t digits = i;
        while (i < text.size() && i - digits < 8 &&
               (hex ? std::isxdigit(static_cast<unsigned char>(text[i])) : std::isdigit(static_cast<unsigned char>(text[i]))))
            ++i;
        if (i == digits)
            return 0;
    } else {
        const size_t letters = i;
        while (i < text.size() && i - letters < 32 && std::isalnum(static_cast<unsigned char>(text[i])))
            ++i;
        if (i == letters)
            return 0;
    }
    return (i < text.size() && text[i] == ';') ? i + 1 - at : 0;
}

// Text made safe for a text node or a quoted attribute value; references stay as they are.
void AppendEscaped(std::string& out, std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '&') {
            if (const size_t n = ReferenceLength(text, i)) {
                out.append(text.substr(i, n));
                i += n - 1;
            } else {
                out += "&amp;";
            }
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '"') {
            out += "&quot;";
        } else {
            out += c;
        }
    }
}

// Reads the tag that starts at `at` (a '<'); false when it is no complete tag.
bool ReadTag(std::string_view html, size_t at, Tag& tag)
{
    size_t i = at + 1;
    if (i < html.size() && html[i] == '/') {
        tag.closing = true;
        ++i;
    }
    const size_t nameStart = i;
    while (i < html.size() && std::isalnum(static_cast<unsigned char>(html[i])))
        ++i;
    if (i == nameStart || i - nameStart > 16)
        return false;
    std::string name;
    for (size_t k = nameStart; k < i; ++k)
        name += Lower(html[k]);
    tag.kind = name == "font" ? TagKind::Font : name == "a" ? TagKind::Link : name == "br" ? TagKind::Break : TagKind::Other;
    while (i < html.size()) {
        while (i < html.size() && (IsBlank(html[i]) || html[i] == '/'))
            ++i;
        if (i >= html.size())
            return false;
        if (html[i] == '>') {
            tag.end = i + 1;
            return true;
        }
        const size_t attrStart = i;
        while (i < html.size() && IsNameChar(html[i]))
            ++i;
        if (i == attrStart)
            return false;
        std::string attr;
        for (size_t k = attrStart; k < i; ++k)
            attr += Lower(html[k]);
        while (i < html.size() && IsBlank(html[i]))
            ++i;
        std::string value;
        if (i < html.size() && html[i] == '=') {
            ++i;
            while (i < html.size() && IsBlank(html[i]))
                ++i;
            if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
                const char quote = html[i++];
                const size_t close = html.find(quote, i);
                if (close == std::string_view::npos)
                    return false;
                value = html.substr(i, close - i);
                i = close + 1;
            } else {
                const size_t valueStart = i;
                while (i < html.size() && !IsBlank(html[i]) && html[i] != '>' && html[i] != '"' && html[i] != '\'' &&
                       html[i] != '<' && html[i] != '=' && html[i] != '`')
                    ++i;
                value = html.substr(valueStart, i - valueStart);
            }
        }
        tag.attributes.emplace_back(std::move(attr), std::move(value));
    }
    return false;
}

bool IsFontFace(std::string_view v)
{
    return !v.empty() && v.size() <= 64 && std::all_of(v.begin(), v.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == ',' || c == '-' || c == '_';
    });
}

bool IsFontSize(std::string_view v)
{
    if (!v.empty() && (v[0] == '+' || v[0] == '-'))
        v.remove_prefix(1);
    return !v.empty() && v.size() <= 2 && std::all_of(v.begin(), v.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

bool IsColor(std::string_view v)
{
    if (!v.empty() && v[0] == '#')
        v.remove_prefix(1);
    return !v.empty() && v.size() <= 20 && std::all_of(v.begin(), v.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

bool IsLinkAddress(std::string_view v)
{
    if (!StartsWithNoCase(v, "http://") && !StartsWithNoCase(v, "https://"))
        return false;
    if (v.size() > 2048)
        return false;
    return std::none_of(v.begin(), v.end(), [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7F || c == '"' || c == '<' || c == '>'; });
}

// The allowed tag in our own form; empty when the tag may not stand as markup.
std::string Rewrite(const Tag& tag)
{
    if (tag.kind == TagKind::Other)
        return {};
    if (tag.closing)
        return tag.kind == TagKind::Font ? "</font>" : tag.kind == TagKind::Link ? "</a>" : "<br>";
    if (tag.kind == TagKind::Break)
        return "<br>";
    std::string out;
    if (tag.kind == TagKind::Font) {
        out = "<font";
        for (const auto& [name, value] : tag.attributes) {
            const bool keep = (name == "face" && IsFontFace(value)) || (name == "size" && IsFontSize(value)) ||
                              (name == "color" && IsColor(value));
            if (!keep)
                continue;
            out += ' ' + name + "=\"";
            AppendEscaped(out, value);
            out += '"';
        }
        return out + '>';
    }
    // A link keeps only its address, and only an http or https one; a link to anything else
    // shows as text.
    std::string href;
    for (const auto& [name, value] : tag.attributes) {
        if (name != "href")
            continue;
        if (!IsLinkAddress(value))
            return {};
        href = value;
    }
    if (href.empty())
        return {};
    out = "<a href=\"";
    AppendEscaped(out, href);
    return out + "\">";
}

}  // namespace

std::string SanitizeEnglishLine(std::string_view html)
{
    std::string out;
    out.reserve(html.size() + 16);
    std::vector<TagKind> open;
    size_t i = 0;
    while (i < html.size()) {
        const size_t lt = html.find('<', i);
        AppendEscaped(out, html.substr(i, lt == std::string_view::npos ? std::string_view::npos : lt - i));
        if (lt == std::string_view::npos)
            break;
        Tag tag;
        std::string markup;
        if (ReadTag(html, lt, tag))
            markup = Rewrite(tag);
        if (!markup.empty() && tag.kind != TagKind::Break) {
            if (!tag.closing) {
                // Links do not nest: a second one shows as text.
                if (tag.kind == TagKind::Link && std::find(open.begin(), open.end(), TagKind::Link) != open.end())
                    markup.clear();
                else
                    open.push_back(tag.kind);
            } else {
                const auto it = std::find(open.rbegin(), open.rend(), tag.kind);
                if (it == open.rend()) {
                    markup.clear();  // closes nothing that this line opened
                } else {
                    // Close what was opened inside it first, so the tags stay balanced.
                    markup.clear();
                    const size_t keep = static_cast<size_t>(open.rend() - it) - 1;
                    while (open.size() > keep) {
                        markup += open.back() == TagKind::Font ? "</font>" : "</a>";
                        open.pop_back();
                    }
                }
            }
        }
        if (markup.empty()) {
            out += "&lt;";
            i = lt + 1;
        } else {
            out += markup;
            i = tag.end;
        }
    }
    while (!open.empty()) {
        out += open.back() == TagKind::Font ? "</font>" : "</a>";
        open.pop_back();
    }
    return out;
}
