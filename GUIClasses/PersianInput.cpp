// The Persian text's clipboard codec and key positions (see PersianInput.h).
#include "GUIClasses/PersianInput.h"

#include "GUIClasses/Cp1256.h"
#include "GUIClasses/FarsiEdit.h"
#include "GUIClasses/FarsiTables.h"
#include "GUIClasses/PersianText.h"
#include "platform/controls/controls.h"
#include "platform/input/keymap.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr const char* kPersianFace = "Iran System";

bool IsAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Calls `each` for every line of the text, and `between` for every CR LF between two lines.
template <class Text, class Each, class Between>
void ForEachLine(const Text& text, Each each, Between between)
{
    size_t start = 0;
    for (;;) {
        size_t end = start;
        while (end < text.size() && !(text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n'))
            ++end;
        each(text.substr(start, end - start));
        if (end >= text.size())
            return;
        between();
        start = end + 2;
    }
}

// The character CFarsiEdit types a key string entry for: it upper-cases every letter but 'h',
// and turns 'H' into 'h', so that unshifted h and Shift+H type different entries.
char TypedCharacterFor(char key)
{
    if (key == 'H')
        return 'h';
    if (key == 'h')
        return 'H';
    return key;
}

velor::input::PositionalKeyboard PersianKeyboard()
{
    velor::input::PositionalKeyboard keyboard;
    keyboard.windowClass = CFarsiEdit::kClassName;
    for (int i = 0; i < FARSI_KEY_COUNT; ++i)
        keyboard.characters.emplace_back(char16_t(g_FarsiKeyLetters[i]), TypedCharacterFor(g_szFarsiKeys[i]));
    // The Arabic forms on the shifted keys of the same letters type the letters we have.
    const std::pair<char16_t, char16_t> kSameLetter[] = {{0x064A, 0x06CC}, {0x0643, 0x06A9}};
    for (const auto& [arabic, persian] : kSameLetter)
        for (int i = 0; i < FARSI_KEY_COUNT; ++i)
            if (g_FarsiKeyLetters[i] == persian)
                keyboard.characters.emplace_back(arabic, TypedCharacterFor(g_szFarsiKeys[i]));
    // Every other character of the Persian keyboard that Windows-1256 has (alef with madda, the
    // guillemets, the Arabic semicolon, the non-joiner, the division sign...) is typed as its
    // Windows-1256 byte, which the edit types as that character. The signs it lacks but carries
    // as an ASCII sign (the thousands and decimal separators, the percent sign) come as
    // themselves, and the edit types that ASCII sign: never the digit of their key.
    for (WPARAM vk = 0; vk < 0x100; ++vk)
        for (const bool shift : {false, true}) {
            const char16_t c = velor::input::PersianKeyboardCharacter(vk, shift);
            if (c < 0x80)
                continue;
            const bool known = std::any_of(keyboard.characters.begin(), keyboard.characters.end(),
                                           [c](const auto& entry) { return entry.first == c; });
            const BYTE byte = NarrowCp1256Char(c);
            if (known)
                continue;
            if (byte >= 0x80 && WidenCp1256Byte(byte) == c)
                keyboard.characters.emplace_back(c, char(byte));
            else if (byte < 0x80 && byte != '?' && c > 0xFF)
                keyboard.asThemselves.push_back(c);
        }
    return keyboard;
}

std::string ToBytes(const CString& text)
{
    return std::string(static_cast<const char*>(text), size_t(text.GetLength()));
}

}  // namespace

std::u16string PersianClipboardText(const CString& fontCode)
{
    const std::string text = ToBytes(fontCode);
    if (IsAscii(text))
        return std::u16string(text.begin(), text.end());
    // The font has one kaf and one yeh, which the Persian keyboard types as keheh and farsi yeh;
    // digits are the font's Persian digits unless the text also holds ASCII digits, which a
    // reader could not tell apart from them afterwards.
    const bool persianDigits = std::none_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    auto persian = [persianDigits](char16_t c) -> char16_t {
        if (c == 0x0643)
            return 0x06A9;
        if (c == 0x064A)
            return 0x06CC;
        if (persianDigits && c >= '0' && c <= '9')
            return char16_t(0x06F0 + (c - '0'));
        return c;
    };
    std::u16string out;
    ForEachLine(
        std::string_view(text),
        [&](std::string_view line) {
            const CBstr wide = ConvertToBstr(CString(line.data(), static_cast<int>(line.size())));
            // A byte that has no letter of ours comes out as 0xFF00 + the byte: it stands for
            // its Windows-1256 character.
            for (size_t i = 0; i < wide.LengthToFirstZero(); ++i) {
                const WCHAR unit = wide[i];
                out += unit >= 0xFF00 ? char16_t(WidenCp1256Byte(BYTE(unit & 0xFF))) : persian(char16_t(unit));
            }
        },
        [&] { out += u"\r\n"; });
    return out;
}

CString PersianTextFromClipboard(const std::u16string& text)
{
    std::string out;
    ForEachLine(
        std::u16string_view(text),
        [&](std::u16string_view line) {
            const CString narrow = NarrowToCp1256(line);
            const bool latin = std::all_of(line.begin(), line.end(), [](char16_t c) { return c < 0x80; });
            if (latin) {
                out += ToBytes(narrow);
                return;
            }
            // Digits stay Persian digits (the font's) when the line held no ASCII ones.
            const bool persianDigits = std::none_of(line.begin(), line.end(), [](char16_t c) { return c >= '0' && c <= '9'; });
            for (const char c : ToBytes(ReorderForDisplay(narrow)))
                out += persianDigits && c >= '0' && c <= '9' ? char(0x80 + (c - '0')) : c;
        },
        [&] { out += "\r\n"; });
    return CString(out.data(), static_cast<int>(out.size()));
}

std::u16string Cp1256ClipboardText(std::string_view cp1256)
{
    if (IsAscii(cp1256))
        return std::u16string(cp1256.begin(), cp1256.end());
    std::u16string out;
    ForEachLine(
        cp1256,
        [&](std::string_view line) {
            // Digits are shown as Persian digits unless they follow a Latin word (as the edit
            // shows them); the letters are the ones a Persian keyboard types.
            bool afterLatin = false;
            for (const char ch : line) {
                const BYTE b = BYTE(ch);
                if (b >= '0' && b <= '9') {
                    out += afterLatin ? char16_t(b) : char16_t(0x06F0 + (b - '0'));
                    continue;
                }
                char16_t c = char16_t(WidenCp1256Byte(b));
                if (c == 0x0643)
                    c = 0x06A9;
                else if (c == 0x064A)
                    c = 0x06CC;
                if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
                    afterLatin = true;
                else if (c >= 0x0600 && c <= 0x06FF)
                    afterLatin = false;
                out += c;
            }
        },
        [&] { out += u"\r\n"; });
    return out;
}

void InstallPersianInput()
{
    velor::controls::SetFaceTextCodec(
        kPersianFace,
        {[](const std::string& bytes) { return PersianClipboardText(CString(bytes.data(), int(bytes.size()))); },
         [](const std::u16string& text) { return ToBytes(PersianTextFromClipboard(text)); }});
    velor::controls::SetFaceTextCodec(
        kCp1256ClipboardCodec,
        {[](const std::string& bytes) { return Cp1256ClipboardText(bytes); },
         [](const std::u16string& text) { return ToBytes(NarrowToCp1256(text)); }});
    velor::input::SetPositionalKeyboard(PersianKeyboard());
}

void UninstallPersianInput()
{
    velor::controls::SetFaceTextCodec(kPersianFace, {});
    velor::controls::SetFaceTextCodec(kCp1256ClipboardCodec, {});
    velor::input::SetPositionalKeyboard({});
}
