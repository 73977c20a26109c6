/*
 * Turns Windows-1256 names and message texts into UTF-8 for the logs and for path components. A
 * text is first widened to UTF-16, through the font-code conversion for language flag 0 and plain
 * Windows-1256 otherwise. It is cut at its first NUL and then walked one character at a time, so
 * surrogate pairs join, line breaks fold to one blank and other control characters become U+FFFD.
 * PathSafeName instead widens the name byte by byte and stops before the byte limit.
 */
#include "app/ConversationText.h"

#include "GUIClasses/Cp1256.h"
#include "GUIClasses/PersianText.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // Example: U+00E9 gives 0xC0|(0xE9>>6) = 0xC3, then 0x80|0x29 = 0xA9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool IsControl(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0); }

// Characters of UTF-16 text; a lone surrogate reads as U+FFFD.
template <typename Each>
void ForEachChar(std::u16string_view units, Each each)
{
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            // Example: 0xD83D followed by 0xDE00 gives 0x10000 + (0x3D<<10) + 0x200 = U+1F600; the
            // low unit is consumed here.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = kReplacement;
        }
        each(c);
    }
}

std::string ReadableUnits(std::u16string_view units)
{
    std::string out;
    out.reserve(units.size() * 2);
    bool afterBreak = false;
    ForEachChar(units, [&](char32_t c) {
        const bool lineBreak = c == '\r' || c == '\n';
        if (lineBreak) {
            // A run of breaks of any length, such as "\n\n", yields a single blank, because
            // afterBreak stays true through the whole run.
            if (!afterBreak)  // "\r\n" is one break, one blank
                out += ' ';
        } else {
            // Tab is the one control character kept as it is.
            AppendUtf8(out, IsControl(c) && c != '\t' ? kReplacement : c);
        }
        afterBreak = lineBreak;
    });
    return out;
}

std::u16string_view UpToZero(std::u16string_view units)
{
    // Everything from the first NUL unit on is dropped.
    const size_t zero = units.find(u'\0');
    return zero == std::u16string_view::npos ? units : units.substr(0, zero);
}

}  // namespace

CString PathSafeName(const CString& name, NameCase nameCase)
{
    std::string out;
    for (int i = 0; i < name.GetLength(); ++i) {
        const BYTE b = static_cast<BYTE>(name[i]);
        char32_t c = WidenCp1256Byte(b);
        if (c == '/' || c == '\\' || IsControl(c))
            c = '_';
        else if (nameCase == NameCase::Fold && c >= 'A' && c <= 'Z')
            c = c - 'A' + 'a';
        std::string one;
        AppendUtf8(one, c);
        // A multi-byte character that would pass the limit ends the name: with 63 bytes written, a
        // two-byte character is not added.
        if (out.size() + one.size() > kMaxPathNameBytes)
            break;  // cut between characters, never inside one
        out += one;
    }
    // An empty name, or one whose first character is already past the limit, gives "_".
    if (out.empty())
        out = "_";
    if (out[0] == '.')
        out[0] = '_';  // neither "." nor ".." nor a hidden file
    return CString(out);
}

std::string ReadableText(const CString& text, int languageFlag)
{
    if (languageFlag == 0) {
        const CBstr units = ConvertToBstr(text);
        return ReadableUnits(UpToZero(units.View()));
    }
    const std::u16string units = WidenCp1256(std::string_view(text.GetString(), text.GetLength()));
    return ReadableUnits(UpToZero(units));
}

std::string ReadableName(const CString& name) { return ReadableText(name, 1); }

std::string ReadableLine(const CString& speaker, const CString& text, int languageFlag)
{
    return ReadableName(speaker) + ";" + ReadableText(text, languageFlag) + "\r\n";
}
