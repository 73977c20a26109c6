// Display order of Persian text through the Unicode bidirectional algorithm (FriBidi).
#include "GUIClasses/PersianTextBidi.h"

#include "GUIClasses/FarsiTables.h"
#include "GUIClasses/PersianText.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <fribidi.h>

namespace persian {

namespace {

// The Unicode letter of every unjoined font code that no key types.
struct ExtraLetter {
    BYTE code;
    char32_t letter;
};
constexpr ExtraLetter kExtraLetters[] = {
    {0x8B, 0x0622},                 // alef with madda
    {FONT_CODE_LAMALEF, 0x0644},    // the ligature reads as its first letter, lam
    {0xFE, 0x0629},                 // teh marbuta
};

int UnjoinedKeyIndex(BYTE code)
{
    static const auto keys = [] {
        std::array<signed char, 256> t;
        for (int c = 0; c < 256; ++c) {
            const BYTE unjoined = ToUnjoinedForm(BYTE(c));
            const void* hit = std::memchr(g_FarsiForms[FARSI_FORM_UNJOINED], unjoined, FARSI_KEY_COUNT);
            t[c] = hit ? static_cast<signed char>(static_cast<const BYTE*>(hit) - g_FarsiForms[FARSI_FORM_UNJOINED])
                       : -1;
        }
        return t;
    }();
    return keys[code];
}

bool IsLatinLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// Line ends and the other paragraph separators of the bidirectional algorithm (the file, group
// and record separators): each ends a paragraph, so each line is laid out on its own.
bool IsLineBreak(char c) { return c == '\r' || c == '\n' || (c >= '\x1C' && c <= '\x1E'); }

// Signs that a right-to-left run shows as their mirror image, in font code.
BYTE MirrorOf(BYTE code)
{
    switch (code) {
    case '(': return ')';
    case ')': return '(';
    case '[': return ']';
    case ']': return '[';
    case '{': return '}';
    case '}': return '{';
    case '<': return '>';
    case '>': return '<';
    case FONT_CODE_GUILLEMET_LEFT: return FONT_CODE_GUILLEMET_RIGHT;
    case FONT_CODE_GUILLEMET_RIGHT: return FONT_CODE_GUILLEMET_LEFT;
    default: return code;
    }
}

// Asked for every character of a right-to-left line: looked up, made once.
BYTE Mirrored(BYTE code)
{
    static const auto mirrors = [] {
        std::array<BYTE, 256> t{};
        for (int c = 0; c < 256; ++c)
            t[size_t(c)] = MirrorOf(BYTE(c));
        return t;
    }();
    return mirrors[code];
}

bool IsFontDigit(BYTE c) { return c >= FONT_CODE_DIGIT_ZERO && c < FONT_CODE_DIGIT_ZERO + 10; }

// A line of Persian text: a right-to-left letter or a Persian digit (a line of numbers typed in
// Persian reads right to left as well).
bool HasRightToLeft(std::string_view line)
{
    return std::any_of(line.begin(), line.end(),
                       [](char c) { return IsRightToLeftCode(BYTE(c)) || IsFontDigit(BYTE(c)); });
}

// Embedding levels of a line laid out as a right-to-left paragraph.
std::vector<FriBidiLevel> LevelsOf(std::string_view line)
{
    const auto n = static_cast<FriBidiStrIndex>(line.size());
    std::vector<FriBidiChar> chars(line.size());
    for (size_t i = 0; i < line.size(); ++i)
        chars[i] = LogicalCodeToChar(BYTE(line[i]));
    std::vector<FriBidiCharType> types(line.size());
    std::vector<FriBidiBracketType> brackets(line.size());
    std::vector<FriBidiLevel> levels(line.size(), 1);
    fribidi_get_bidi_types(chars.data(), n, types.data());
    fribidi_get_bracket_types(chars.data(), n, types.data(), brackets.data());
    FriBidiParType base = FRIBIDI_PAR_RTL;
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, levels.data()) == 0)
        std::fill(levels.begin(), levels.end(), FriBidiLevel(1));
    return levels;
}

// The reordering of the algorithm's last step: from the highest level down to the lowest odd
// one, every run at that level or above is reversed. Applied to a display line with the levels
// of its characters, it gives the reading order back.
std::vector<int> ReorderByLevels(const std::vector<FriBidiLevel>& levels)
{
    std::vector<int> order(levels.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    if (levels.empty())
        return order;
    std::vector<FriBidiLevel> lv = levels;
    const FriBidiLevel highest = *std::max_element(lv.begin(), lv.end());
    const FriBidiLevel lowest = *std::min_element(lv.begin(), lv.end());
    const int lowestOdd = lowest % 2 == 1 ? lowest : lowest + 1;
    for (int level = highest; level >= lowestOdd; --level) {
        size_t i = 0;
        while (i < lv.size()) {
            if (lv[i] < level) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < lv.size() && lv[j] >= level)
                ++j;
            std::reverse(order.begin() + std::ptrdiff_t(i), order.begin() + std::ptrdiff_t(j));
            std::reverse(lv.begin() + std::ptrdiff_t(i), lv.begin() + std::ptrdiff_t(j));
            i = j;
        }
    }
    return order;
}

bool IsMark(char c) { return BYTE(c) == FONT_CODE_RUN_MARK || BYTE(c) == FONT_CODE_PARAGRAPH_MARK; }

// Text that is not laid out: it reads as it stands.
void LiteralToLogical(std::string_view text, DisplayLayout& out)
{
    for (char c : text) {
        out.logicalOf.push_back(IsMark(c) ? -1 : int(out.logical.size()));
        if (!IsMark(c))
            out.logical.push_back(c);
        out.rightToLeft.push_back(false);
    }
}

// One right-to-left paragraph of a display text (without its paragraph marks) taken apart,
// with or without run marks. Without `withPlaces` only the reading order is added to `out`
// (what a check of a layout needs), which spares a pass of the bidirectional algorithm.
void ParagraphToLogical(std::string_view line, DisplayLayout& out, bool withPlaces = true)
{
    const size_t n = line.size();
    const int base = int(out.logical.size());
    const bool marked = line.find(char(FONT_CODE_RUN_MARK)) != std::string_view::npos;
    // The characters without marks and the level each has on screen.
    std::string shown;
    std::vector<int> shownAt;  // display index of each shown character
    std::vector<FriBidiLevel> levels;
    if (marked) {
        bool inside = false;
        for (size_t i = 0; i < n; ++i) {
            if (IsMark(line[i])) {
                inside = !inside;
                continue;
            }
            shown.push_back(line[i]);
            shownAt.push_back(int(i));
            levels.push_back(inside ? 2 : 1);
        }
    } else {
        // Read backwards, a right-to-left line is its reading order with each left-to-right
        // run turned around, which leaves every character's class as it was: the levels the
        // algorithm gives the reversed line are the levels of the shown one.
        shown.assign(line);
        for (size_t i = 0; i < n; ++i)
            shownAt.push_back(int(i));
        std::string reversed(line.rbegin(), line.rend());
        std::vector<FriBidiLevel> rl = LevelsOf(reversed);
        levels.assign(rl.rbegin(), rl.rend());
    }
    const std::vector<int> order = ReorderByLevels(levels);  // logical position -> shown index
    std::vector<int> logicalOfShown(shown.size());
    std::string logical(shown.size(), '\0');
    for (size_t k = 0; k < order.size(); ++k) {
        const int s = order[k];
        BYTE c = BYTE(shown[size_t(s)]);
        if (levels[size_t(s)] % 2 == 1)
            c = Mirrored(c);
        logical[k] = char(c);
        logicalOfShown[size_t(s)] = int(k);
    }
    if (!withPlaces) {
        out.logical += logical;
        return;
    }
    const std::vector<FriBidiLevel> trueLevels = LevelsOf(logical);
    out.logical += logical;
    const size_t first = out.logicalOf.size();
    out.logicalOf.resize(first + n, -1);
    out.rightToLeft.resize(first + n, false);
    for (size_t s = 0; s < shown.size(); ++s) {
        const int k = logicalOfShown[s];
        out.logicalOf[first + size_t(shownAt[s])] = base + k;
        out.rightToLeft[first + size_t(shownAt[s])] = trueLevels[size_t(k)] % 2 == 1;
    }
}

// One line of a display text: the paragraphs between paragraph marks are laid out, the rest
// reads as it stands. A line with right-to-left letters and no marks at all (text shown in
// display order by other means) is one paragraph.
void LineToLogical(std::string_view line, DisplayLayout& out)
{
    const char mark = char(FONT_CODE_PARAGRAPH_MARK);
    if (line.find(mark) == std::string_view::npos) {
        if (HasRightToLeft(line) || line.find(char(FONT_CODE_RUN_MARK)) != std::string_view::npos)
            ParagraphToLogical(line, out);
        else
            LiteralToLogical(line, out);
        return;
    }
    size_t i = 0;
    while (i < line.size()) {
        const size_t open = line.find(mark, i);
        if (open == std::string_view::npos) {
            LiteralToLogical(line.substr(i), out);
            break;
        }
        LiteralToLogical(line.substr(i, open - i), out);
        size_t close = line.find(mark, open + 1);
        if (close == std::string_view::npos)
            close = line.size();
        LiteralToLogical(line.substr(open, 1), out);
        ParagraphToLogical(line.substr(open + 1, close - open - 1), out);
        if (close < line.size())
            LiteralToLogical(line.substr(close, 1), out);
        i = close + 1;
    }
}

// A line of right-to-left letters and signs only (no Latin letter, no number, no direction
// control): the algorithm puts every character at level 1, so its display is the line read
// backwards with its brackets mirrored. Most Persian lines are such lines, and they are spared
// the algorithm.
std::string OneLevelDisplay(std::string_view line)
{
    const size_t n = line.size();
    std::string display(n + 2, char(FONT_CODE_PARAGRAPH_MARK));
    for (size_t i = 0; i < n; ++i)
        display[n - i] = char(Mirrored(BYTE(line[i])));
    return display;
}

std::string LineToDisplay(std::string_view line)
{
    if (IsOneLevelLine(line))
        return OneLevelDisplay(line);
    if (!HasRightToLeft(line))
        return std::string(line);
    const std::vector<FriBidiLevel> levels = LevelsOf(line);
    const std::vector<int> order = ReorderByLevels(levels);  // display index -> logical index
    std::string display(line.size(), '\0');
    for (size_t j = 0; j < order.size(); ++j) {
        const size_t k = size_t(order[j]);
        BYTE c = BYTE(line[k]);
        display[j] = char(levels[k] % 2 == 1 ? Mirrored(c) : c);
    }
    const std::string paragraph(1, char(FONT_CODE_PARAGRAPH_MARK));
    // A line all at level 1 (right-to-left letters and signs only, the common Persian line)
    // reads back as it stands: read backwards, its display is the line with its brackets
    // mirrored, whose letters and signs the algorithm puts at level 1 all the same. Only a line
    // with left-to-right runs or numbers needs the check.
    const bool oneLevel = std::all_of(levels.begin(), levels.end(), [](FriBidiLevel l) { return l == 1; }) &&
                          std::none_of(line.begin(), line.end(), IsMark);
    DisplayLayout check;
    if (!oneLevel)
        ParagraphToLogical(display, check, false);
    if (oneLevel || check.logical == line)
        return paragraph + display + paragraph;
    // The order alone does not tell this line's runs apart: mark each left-to-right run.
    std::string marked;
    bool inside = false;
    for (size_t j = 0; j < order.size(); ++j) {
        const bool ltr = levels[size_t(order[j])] % 2 == 0;
        if (ltr != inside) {
            marked.push_back(char(FONT_CODE_RUN_MARK));
            inside = ltr;
        }
        marked.push_back(display[j]);
    }
    if (inside)
        marked.push_back(char(FONT_CODE_RUN_MARK));
    return paragraph + marked + paragraph;
}

// The character of each logical code, as the bidirectional algorithm reads it.
char32_t CharOfCode(BYTE code)
{
    switch (code) {
    case FONT_CODE_GUILLEMET_LEFT: return 0x00AB;
    case FONT_CODE_ZWNJ: return 0x200C;
    case FONT_CODE_DIVISION: return 0x00F7;
    case FONT_CODE_RUN_MARK:
    case FONT_CODE_PARAGRAPH_MARK: return 0x2060;  // word joiner: neutral, invisible
    default: break;
    }
    if (FontCodeIndex(code) != 0) {
        const int key = UnjoinedKeyIndex(code);
        if (key >= 0)
            return g_FarsiKeyLetters[key];
        for (const ExtraLetter& e : kExtraLetters)
            if (e.code == ToUnjoinedForm(code))
                return e.letter;
    }
    return Cp1256ToUnicodeChar(code);
}

}  // namespace

char32_t LogicalCodeToChar(BYTE code)
{
    static const auto chars = [] {
        std::array<char32_t, 256> t{};
        for (int c = 0; c < 256; ++c)
            t[c] = CharOfCode(BYTE(c));
        return t;
    }();
    return chars[code];
}

bool IsRightToLeftCode(BYTE code)
{
    // Asked for every received byte: the answer for each of the 256 is looked up once.
    static const auto rtl = [] {
        std::array<bool, 256> t{};
        for (int c = 0; c < 256; ++c) {
            const FriBidiCharType type = fribidi_get_bidi_type(LogicalCodeToChar(BYTE(c)));
            t[c] = type == FRIBIDI_TYPE_RTL || type == FRIBIDI_TYPE_AL;
        }
        return t;
    }();
    return rtl[code];
}

bool IsOneLevelLine(std::string_view line)
{
    // What each code is to the algorithm: 2 a right-to-left letter, 1 a sign that takes the
    // direction around it, 0 anything else (a Latin letter, a digit, a direction control, a
    // paragraph separator, the marks of display order).
    static const auto kinds = [] {
        std::array<signed char, 256> t{};
        for (int c = 0; c < 256; ++c) {
            if (IsMark(char(c)))
                continue;
            switch (fribidi_get_bidi_type(LogicalCodeToChar(BYTE(c)))) {
            case FRIBIDI_TYPE_RTL:
            case FRIBIDI_TYPE_AL: t[c] = 2; break;
            case FRIBIDI_TYPE_WS:
            case FRIBIDI_TYPE_ON:
            case FRIBIDI_TYPE_CS:
            case FRIBIDI_TYPE_ES:
            case FRIBIDI_TYPE_ET:
            case FRIBIDI_TYPE_NSM:
            case FRIBIDI_TYPE_BN:
            case FRIBIDI_TYPE_SS: t[c] = 1; break;
            default: break;
            }
        }
        return t;
    }();
    bool letter = false;
    for (char c : line) {
        const signed char kind = kinds[BYTE(c)];
        if (kind == 0)
            return false;
        letter = letter || kind == 2;
    }
    return letter;
}

namespace {

// The logical code of a received byte from 0x80 up.
BYTE HighByteToLogical(BYTE b)
{
    switch (b) {
    case 0xA1: return FONT_CODE_COMMA;             // Arabic comma
    case 0xBF: return FONT_CODE_QUESTION;          // Arabic question mark
    case 0xAB: return FONT_CODE_GUILLEMET_LEFT;
    case 0x9D: return FONT_CODE_ZWNJ;
    case 0x8C: return 0x8C;                        // keheh, as narrowed for "FA"
    case 0xF7: return FONT_CODE_DIVISION;          // ÷, not the kashida's code
    case 0xEC: return g_GlyphTable[GlyphIndexOf(0xED, 0)][2];  // alef maksura: yeh
    case 0x82: return ',';  // a received thousands separator (UnicodeToCp1256Char)
    default: break;
    }
    const int row = GlyphIndexOf(b, 0);
    if (row >= 0)
        return g_GlyphTable[row][2];
    if (FontCodeIndex(b) != 0 || b == FONT_CODE_GUILLEMET_LEFT || b == FONT_CODE_ZWNJ || b == FONT_CODE_RUN_MARK ||
        b == FONT_CODE_PARAGRAPH_MARK || b == FONT_CODE_DIVISION)
        return '?';  // the byte would read as a font code it does not stand for
    return b;
}

}  // namespace

std::string Cp1256ToLogical(std::string_view cp1256)
{
    // Every received Persian character passes here: the code and direction of each high byte
    // are looked up, made once.
    struct High {
        BYTE code;
        bool rightToLeft;
    };
    static const auto highs = [] {
        std::array<High, 128> t{};
        for (int b = 0x80; b < 0x100; ++b) {
            const BYTE code = HighByteToLogical(BYTE(b));
            t[size_t(b - 0x80)] = {code, IsRightToLeftCode(code)};
        }
        return t;
    }();
    std::string out(cp1256.size(), '\0');
    bool afterLatin = false;  // the last strong character was a Latin letter
    for (size_t i = 0; i < cp1256.size(); ++i) {
        const BYTE b = BYTE(cp1256[i]);
        BYTE code = b;
        if (b >= '0' && b <= '9') {
            // Persian digits for numbers of Persian text; a number after a Latin word keeps
            // the digits the writer had (what the bidirectional algorithm calls its context).
            code = afterLatin ? b : BYTE(FONT_CODE_DIGIT_ZERO + (b - '0'));
        } else if (b < 0x80) {
            if (IsLatinLetter(b))
                afterLatin = true;
        } else {
            const High& high = highs[size_t(b - 0x80)];
            code = high.code;
            if (high.rightToLeft)
                afterLatin = false;
        }
        out[i] = char(code);
    }
    return out;
}

std::string LogicalToDisplay(std::string_view logical)
{
    // A message is mostly one line, and a Persian one mostly a line of one level (which holds
    // no line break).
    if (IsOneLevelLine(logical))
        return OneLevelDisplay(logical);
    if (std::none_of(logical.begin(), logical.end(), IsLineBreak))
        return LineToDisplay(logical);
    std::string out;
    size_t i = 0;
    while (i < logical.size()) {
        size_t j = i;
        if (IsLineBreak(logical[i])) {
            while (j < logical.size() && IsLineBreak(logical[j]))
                ++j;
            out.append(logical.substr(i, j - i));
        } else {
            while (j < logical.size() && !IsLineBreak(logical[j]))
                ++j;
            out += LineToDisplay(logical.substr(i, j - i));
        }
        i = j;
    }
    return out;
}

DisplayLayout DisplayToLogical(std::string_view display)
{
    DisplayLayout out;
    size_t i = 0;
    while (i < display.size()) {
        size_t j = i;
        if (IsLineBreak(display[i])) {
            while (j < display.size() && IsLineBreak(display[j])) {
                out.logicalOf.push_back(int(out.logical.size()));
                out.logical.push_back(display[j]);
                out.rightToLeft.push_back(false);
                ++j;
            }
        } else {
            while (j < display.size() && !IsLineBreak(display[j]))
                ++j;
            LineToLogical(display.substr(i, j - i), out);
        }
        i = j;
    }
    return out;
}

}  // namespace persian
