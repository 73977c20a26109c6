#include "GUIClasses/PersianText.h"

#include "GUIClasses/FarsiTables.h"
#include "GUIClasses/HelperFunctions.h"

#include <algorithm>
#include <cstring>
#include <string>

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

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsLatinLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Narrowing a Persian message gives 0x8C for keheh (see UnicodeToCp1256Char), a byte that is
// not in the Windows-1256 alphabet; display ordering takes it for the letter it stands for, or a
// message that begins with keheh would show that letter on the wrong side of its word.
constexpr unsigned char kKehehInPersianMessage = 0x8C;

bool IsRunLetter(unsigned char c)
{
    return IsPersianLetterCp1256(static_cast<char>(c)) || c == kKehehInPersianMessage;
}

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

// Appends run, reversed, to target and empties it.
void MoveReversed(std::string& run, std::string& target)
{
    target.append(run.rbegin(), run.rend());
    run.clear();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// UTF-16 to Windows-1256

WCHAR UnicodeToCp1256Char(WCHAR unit, BOOL bKeheh)
{
    // Windows-1256 bytes of U+0621..U+0651; 0 where the unit is not mapped here. The kashida
    // (U+0640) gives 0xDC: our own widening sends 0xDC as U+0640, and it must come back as
    // itself, not as '?'.
    static const BYTE kArabic[0x0651 - 0x0621 + 1] = {
        0xC1, 0xC2, 0xC7, 0x00, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC,  // 0621-062C
        0xCD, 0xCE, 0xCF, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD8, 0xD9,  // 062D-0638
        0xDA, 0xDB, 0x00, 0x00, 0x00, 0x00, 0x00, 0xDC, 0xDD, 0xDE, 0xDF, 0xE1,  // 0639-0644
        0xE3, 0xE4, 0xE5, 0xE6, 0xED, 0xED, 0x00, 0x00, 0x00, 0xF3, 0xF5, 0xF6,  // 0645-0650
        0xF8,                                                                    // 0651
    };
    switch (unit) {
    case 0x060C: return 0xA1;
    case 0x06A9:
    case 0x02DC: return bKeheh ? 0x8C : 0x98;
    case 0x067E: return 0x81;
    case 0x0686: return 0x8D;
    case 0x0698: return 0x8E;
    case 0x06AF: return 0x90;
    default: break;
    }
    if (unit >= 0x0621 && unit <= 0x0651 && kArabic[unit - 0x0621] != 0)
        return kArabic[unit - 0x0621];
    // A unit up to 0xFF, or 0xFF80-0xFFFF (how our own widening sends a byte it has no letter
    // for), stands for its low byte. Any other unit has no byte here; taking its low byte would
    // turn unrelated characters into NUL, ';' or other delimiters, so it becomes '?'.
    if (unit <= 0xFF || unit >= 0xFF80)
        return unit;
    return '?';
}

CString& ConvertWideText(CString& out, const WCHAR* wide, BOOL bKeheh)
{
    out.Empty();
    if (!wide)
        return out;
    std::string text;
    for (const WCHAR* p = wide; *p != 0; ++p)
        text.push_back(static_cast<char>(UnicodeToCp1256Char(*p, bKeheh) & 0xFF));
    out = FromStd(text);
    return out;
}

WCHAR Cp1256ToUnicodeChar(BYTE b)
{
    switch (b) {
    case 0x81: return 0x067E;
    case 0x8D: return 0x0686;
    case 0x8E: return 0x0698;
    case 0x90: return 0x06AF;
    case 0xC1: return 0x0621;
    case 0xC2: return 0x0622;
    case 0xC6: return 0x0626;
    case 0xC7: return 0x0627;
    case 0xC8: return 0x0628;
    case 0xDC: return 0x0640;
    case 0xE1: return 0x0644;
    case 0xED: return 0x064A;
    case 0x3F: return 0x060C;
    case 0x8C: return 0x003F;
    default: break;
    }
    if (b >= 0xCA && b <= 0xD6)
        return static_cast<WCHAR>(0x062A + (b - 0xCA));
    if (b >= 0xD8 && b <= 0xDB)
        return static_cast<WCHAR>(0x0637 + (b - 0xD8));
    if (b >= 0xDD && b <= 0xDF)
        return static_cast<WCHAR>(0x0641 + (b - 0xDD));
    if (b >= 0xE3 && b <= 0xE6)
        return static_cast<WCHAR>(0x0645 + (b - 0xE3));
    if (b < 0x80)
        return b;
    return static_cast<WCHAR>(0xFF00 + b);
}

// ---------------------------------------------------------------------------------------------
// Font code

int GlyphIndexOf(BYTE b, int column)
{
    if (column != 0 && column != 2)
        return -1;
    for (int row = 0; row < GLYPH_ROW_COUNT; ++row) {
        if (g_GlyphTable[row][column] == b)
            return row;
    }
    return -1;
}

BYTE ToUnjoinedForm(BYTE code)
{
    for (int form : {FARSI_FORM_INITIAL, FARSI_FORM_FINAL, FARSI_FORM_MEDIAL}) {
        int index = FormIndex(form, code);
        if (index >= 0)
            return g_FarsiForms[FARSI_FORM_UNJOINED][index];
    }
    return code;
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
    std::string result, run, digits, neutral;  // R, P, X, Y
    // Ends the Persian run: pending digits and neutrals join it, and it goes out reversed in
    // font code.
    auto flushRun = [&] {
        if (!digits.empty())
            MoveReversed(digits, run);
        if (!neutral.empty())
            MoveReversed(neutral, run);
        std::reverse(run.begin(), run.end());
        result += MapToFontCodes(FromStd(run)).str();
        run.clear();
    };
    for (char ch : text.str()) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (IsRunLetter(c)) {
            if (!digits.empty())
                MoveReversed(digits, run);
            if (!neutral.empty())
                MoveReversed(neutral, run);
            run.push_back(ch);
            continue;
        }
        bool digit = IsDigit(c) || ((c == '.' || c == '/') && !digits.empty());
        if (digit) {
            if (!run.empty()) {
                if (!neutral.empty())
                    MoveReversed(neutral, run);
                digits.push_back(ch);
            } else {
                result.push_back(ch);
            }
        } else if (IsLatinLetter(c)) {
            if (!run.empty())
                flushRun();
            result.push_back(ch);
        } else if (!run.empty()) {
            neutral.push_back(ch);
        } else {
            result.push_back(ch);
        }
    }
    if (!run.empty())
        flushRun();
    return ReshapePersianText(FromStd(result));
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
    const void* hit = std::memchr(g_FontLetterCodes, code, FONT_LETTER_COUNT);
    return hit ? static_cast<int>(static_cast<const BYTE*>(hit) - g_FontLetterCodes) + 1 : 0;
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
    const CString ascii = FontDigitsToAscii(text);
    std::string logical, run, neutral, digits;  // A, B, C, D
    for (char ch : ascii.str()) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (FontCodeIndex(c) != 0) {
            if (!digits.empty())
                MoveReversed(digits, run);
            if (!neutral.empty())
                MoveReversed(neutral, run);
            // Reversed, so that reversing the whole run gives the letters in reading order.
            std::string letters = FontCodeCharToText(c).str();
            run.append(letters.rbegin(), letters.rend());
            continue;
        }
        bool digit = IsDigit(c) || ((c == '.' || c == '/') && !digits.empty());
        if (digit) {
            if (!run.empty()) {
                if (!neutral.empty())
                    MoveReversed(neutral, run);
                digits.push_back(ch);
            } else {
                logical.push_back(ch);
            }
        } else if (IsLatinLetter(c)) {
            std::reverse(run.begin(), run.end());
            logical += digits + run + neutral;
            logical.push_back(ch);
            run.clear();
            neutral.clear();
            digits.clear();
        } else if (!run.empty()) {
            neutral.push_back(ch);
        } else {
            logical.push_back(ch);
        }
    }
    std::reverse(run.begin(), run.end());
    logical += digits + run + neutral;

    CBstr wide(logical.size());
    WCHAR* units = wide.Data();
    for (size_t i = 0; i < logical.size(); ++i)
        units[i] = Cp1256ToUnicodeChar(static_cast<BYTE>(logical[i]));
    return wide;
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
    return FromStd(out);
}
