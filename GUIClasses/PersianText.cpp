#include "GUIClasses/PersianText.h"

#include "GUIClasses/Cp1256.h"

#include "GUIClasses/FarsiTables.h"
#include "GUIClasses/HelperFunctions.h"
#include "GUIClasses/PersianTextBidi.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>

// ---------------------------------------------------------------------------------------------
// CBstr

CBstr::CBstr(size_t length) : m_units(new WCHAR[length + 1]()), m_length(length) {}

CBstr::CBstr(const WCHAR* units, size_t length) : CBstr(length)
{
    if (length != 0)
        std::memcpy(m_units.get(), units, length * sizeof(WCHAR));
}

CBstr::CBstr(const CBstr& other) : CBstr(other.Data(), other.m_length) {}

CBstr::CBstr(CBstr&& other) noexcept
    : m_units(std::move(other.m_units)), m_length(std::exchange(other.m_length, 0))
{
}

CBstr& CBstr::operator=(const CBstr& other)
{
    if (this != &other)
        *this = CBstr(other);
    return *this;
}

CBstr& CBstr::operator=(CBstr&& other) noexcept
{
    m_units = std::move(other.m_units);
    m_length = std::exchange(other.m_length, 0);
    return *this;
}

size_t CBstr::LengthToFirstZero() const
{
    const WCHAR* data = Data();
    size_t n = 0;
    while (n < m_length && data[n] != 0)
        ++n;
    return n;
}

const WCHAR* CBstr::Data() const
{
    static const WCHAR empty = 0;
    return m_units ? m_units.get() : &empty;
}

WCHAR* CBstr::Data()
{
    // A buffer that is written to owns its terminator, even when empty.
    if (!m_units)
        m_units.reset(new WCHAR[1]());
    return m_units.get();
}

WCHAR CBstr::operator[](size_t index) const
{
    return index < m_length ? m_units[index] : 0;
}

// ---------------------------------------------------------------------------------------------
// Character tests and small helpers

namespace {

bool IsLatinLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool InClass(const BYTE* cls, int count, unsigned char code)
{
    return std::memchr(cls, code, static_cast<size_t>(count)) != nullptr;
}
bool InClassA(unsigned char code) { return InClass(g_FarsiClassA, FARSI_CLASS_A_COUNT, code); }
bool InClassB(unsigned char code) { return InClass(g_FarsiClassB, FARSI_CLASS_B_COUNT, code); }

// Index of the code in a form string, or -1.
int FormIndex(int form, unsigned char code)
{
    const BYTE* f = g_FarsiForms[form];
    const void* hit = std::memchr(f, code, FARSI_KEY_COUNT);
    return hit ? static_cast<int>(static_cast<const BYTE*>(hit) - f) : -1;
}

std::string ToStd(const CString& text) { return text.str(); }
CString FromStd(const std::string& text) { return CString(text.data(), static_cast<int>(text.size())); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Windows-1256 and UTF-16

namespace {

// Letters and signs of other programs' Persian with no byte of their own (or one the font
// cannot show), to the nearest we have.
struct NearestLetter {
    WCHAR unit;
    BYTE byte;
};
constexpr NearestLetter kNearest[] = {
    {0x06CC, 0xED},  // Persian yeh: yeh
    {0x0649, 0xED},  // alef maksura, an Arabic keyboard's final yeh: yeh
    {0x06C0, 0xE5},  // heh with yeh above: heh
    {0x06D5, 0xE5},  // ae: heh
    {0x0671, 0xC7},  // alef wasla: alef
    // The thousands separator: the comma-like low quotation mark, which the Persian text reads
    // as the comma that carries the separator (the comma itself is a delimiter of the frames,
    // which narrowing never makes of another character).
    {0x066C, 0x82},
};

WCHAR NarrowOutsideLatin1(WCHAR unit)
{
    // Persian and Arabic-Indic digits travel as their ASCII digits.
    if (unit >= 0x06F0 && unit <= 0x06F9)
        return static_cast<WCHAR>('0' + (unit - 0x06F0));
    if (unit >= 0x0660 && unit <= 0x0669)
        return static_cast<WCHAR>('0' + (unit - 0x0660));
    for (const NearestLetter& n : kNearest)
        if (n.unit == unit)
            return n.byte;
    if (const BYTE high = Cp1256HighByteOf(unit))
        return high;
    // A unit from 0xFF80 stands for its low byte (how a byte with no character was once sent).
    // Any other unit has no byte here; taking its low byte would turn unrelated characters into
    // NUL, ';' or other delimiters, so it becomes '?'.
    if (unit >= 0xFF80)
        return unit;
    return '?';
}

// The bytes of the Arabic block, where every letter of a Persian message is: made once, on
// first use (texts are narrowed while other files' statics are made), from the rules above.
const std::array<BYTE, 256>& ArabicBlockBytes()
{
    static const std::array<BYTE, 256> bytes = [] {
        std::array<BYTE, 256> t{};
        for (int u = 0; u < 256; ++u)
            t[size_t(u)] = BYTE(NarrowOutsideLatin1(WCHAR(0x0600 + u)));
        return t;
    }();
    return bytes;
}

}  // namespace

WCHAR UnicodeToCp1256Char(WCHAR unit, BOOL bKeheh)
{
    // Keheh (and the small tilde of old Arabic code pages) has its own byte in a Persian
    // message, so that the receiver can tell it from Arabic kaf.
    if (unit == 0x06A9 || unit == 0x02DC)
        return bKeheh ? 0x8C : 0x98;
    // A unit up to 0xFF stands for its byte: Latin text travels as the bytes it was typed in.
    if (unit <= 0xFF)
        return unit;
    // Every letter of a Persian message is in the Arabic block: looked up.
    if (unit >= 0x0600 && unit <= 0x06FF)
        return ArabicBlockBytes()[unit - 0x0600];
    return NarrowOutsideLatin1(unit);
}

CString& ConvertWideText(CString& out, const WCHAR* wide, BOOL bKeheh)
{
    out.Empty();
    if (!wide)
        return out;
    std::string text;
    for (const WCHAR* p = wide; *p != 0; ++p)
        text.push_back(static_cast<char>(UnicodeToCp1256Char(*p, bKeheh) & 0xFF));
    out = CString(std::move(text));
    return out;
}

WCHAR Cp1256ToUnicodeChar(BYTE b)
{
    if (b < 0x80)
        return b;
    // 0x8C is what keheh narrows to in a Persian message.
    if (b == 0x8C)
        return 0x06A9;
    // Yeh is the Persian yeh: every yeh of a Persian text narrows to this byte.
    if (b == 0xED)
        return 0x06CC;
    return WidenCp1256Byte(b);
}

// ---------------------------------------------------------------------------------------------
// Font code

// Every received character passes through these: each is a direct lookup by byte, made once
// from the tables instead of searching them per character.
int GlyphIndexOf(BYTE b, int column)
{
    static const auto rows = [] {
        std::array<std::array<signed char, 256>, 2> t;
        for (auto& c : t)
            c.fill(-1);
        // From the last row up, so that the first row with the byte is the one kept.
        for (int row = GLYPH_ROW_COUNT - 1; row >= 0; --row) {
            t[0][g_GlyphTable[row][0]] = static_cast<signed char>(row);
            t[1][g_GlyphTable[row][2]] = static_cast<signed char>(row);
        }
        return t;
    }();
    if (column != 0 && column != 2)
        return -1;
    return rows[column / 2][b];
}

BYTE ToUnjoinedForm(BYTE code)
{
    static const auto unjoined = [] {
        std::array<BYTE, 256> t;
        for (int c = 0; c < 256; ++c) {
            t[c] = BYTE(c);
            for (int form : {FARSI_FORM_INITIAL, FARSI_FORM_FINAL, FARSI_FORM_MEDIAL}) {
                const int index = FormIndex(form, static_cast<unsigned char>(c));
                if (index >= 0) {
                    t[c] = g_FarsiForms[FARSI_FORM_UNJOINED][index];
                    break;
                }
            }
        }
        return t;
    }();
    return unjoined[code];
}

CString MapToFontCodes(const CString& text)
{
    std::string out = ToStd(text);
    for (char& c : out) {
        int row = GlyphIndexOf(static_cast<BYTE>(c), 0);
        if (row >= 0)
            c = static_cast<char>(g_GlyphTable[row][2]);
    }
    return FromStd(out);
}

CString ReshapePersianText(const CString& text)
{
    if (text.IsEmpty())
        return text;
    std::string s = " " + ToStd(text) + " ";
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        BYTE c = ToUnjoinedForm(static_cast<BYTE>(s[i]));
        BYTE p = ToUnjoinedForm(static_cast<BYTE>(s[i - 1]));
        BYTE n = ToUnjoinedForm(static_cast<BYTE>(s[i + 1]));
        bool joinedToFollowing = InClassA(n) && InClassB(c);
        bool joinedToPreceding = InClassA(c) && InClassB(p);
        BYTE shaped = c;
        if (joinedToFollowing || joinedToPreceding) {
            // Every class member is in form 0 (the table generator checks it).
            int k = FormIndex(FARSI_FORM_UNJOINED, c);
            int form = joinedToFollowing && joinedToPreceding ? FARSI_FORM_MEDIAL
                       : joinedToFollowing                   ? FARSI_FORM_FINAL
                                                             : FARSI_FORM_INITIAL;
            if (k >= 0)
                shaped = g_FarsiForms[form][k];
        }
        s[i] = static_cast<char>(shaped);
    }
    return FromStd(s.substr(1, s.size() - 2));
}

CString ReorderForDisplay(const CString& text)
{
    return CString(persian::LogicalToDisplay(persian::Cp1256ToLogical(text.str())));
}

CString FontDigitsToAscii(const CString& text)
{
    std::string out = ToStd(text);
    for (char& c : out) {
        const void* hit = std::memchr(g_FontPunctuationCodes, static_cast<unsigned char>(c),
                                      FONT_PUNCTUATION_COUNT);
        if (hit)
            c = g_szFontPunctuationAscii[static_cast<const BYTE*>(hit) - g_FontPunctuationCodes];
    }
    return FromStd(out);
}

int FontCodeIndex(BYTE code)
{
    static const auto indexes = [] {
        std::array<BYTE, 256> t{};
        for (int i = FONT_LETTER_COUNT - 1; i >= 0; --i)
            t[g_FontLetterCodes[i]] = static_cast<BYTE>(i + 1);
        return t;
    }();
    return indexes[code];
}

CString FontCodeCharToText(BYTE code)
{
    int index = FontCodeIndex(code);
    if (index == 0)
        return CString(static_cast<char>(code));
    const FontCodeText& t = g_FontCodeTexts[index - 1];
    return CString(t.text, t.length);
}

CBstr ConvertToBstr(const CString& text)
{
    const std::string logical = persian::DisplayToLogical(text.str()).logical;
    std::u16string units;
    units.reserve(logical.size());
    for (char ch : logical) {
        const BYTE c = static_cast<BYTE>(ch);
        if (c >= FONT_CODE_DIGIT_ZERO && c < FONT_CODE_DIGIT_ZERO + 10) {
            units.push_back(static_cast<char16_t>('0' + (c - FONT_CODE_DIGIT_ZERO)));  // the wire keeps ASCII digits
        } else if (ToUnjoinedForm(c) == FONT_CODE_LAMALEF) {
            units.push_back(0x0644);
            units.push_back(0x0627);
        } else {
            units.push_back(static_cast<char16_t>(persian::LogicalCodeToChar(c)));
        }
    }
    return CBstr(reinterpret_cast<const WCHAR*>(units.data()), units.size());
}

CString ConvertToVisualText(const CString& text)
{
    std::string out = ToStd(text);
    const size_t none = std::string::npos;
    size_t runStart = none;
    for (size_t i = 0; i < out.size(); ++i) {
        BYTE c = static_cast<BYTE>(text.str()[i]);
        int row = GlyphIndexOf(ToUnjoinedForm(c), 2);
        if (row >= 0) {
            if (runStart == none)
                runStart = i;
            out[i] = static_cast<char>(g_GlyphTable[row][0]);
        } else if (IsLatinLetter(c) && runStart != none) {
            std::reverse(out.begin() + static_cast<std::ptrdiff_t>(runStart),
                         out.begin() + static_cast<std::ptrdiff_t>(i));
            runStart = none;
        }
    }
    if (runStart != none)
        std::reverse(out.begin() + static_cast<std::ptrdiff_t>(runStart), out.end());
    // The invisible marks of display order become the invisible direction marks of
    // Windows-1256, so a system font draws nothing for them either.
    for (char& c : out) {
        if (static_cast<BYTE>(c) == FONT_CODE_PARAGRAPH_MARK)
            c = '\xFE';  // right-to-left mark
        else if (static_cast<BYTE>(c) == FONT_CODE_RUN_MARK)
            c = '\xFD';  // left-to-right mark
    }
    return FromStd(out);
}
