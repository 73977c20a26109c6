// Conversions between UTF-16, Windows-1256 and the Persian font code.
#include "GUIClasses/PersianText.h"
#include "GUIClasses/PersianTextBidi.h"
#include "tests/GUIClasses/persian_test_util.h"

#include <fribidi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace persian_test;

namespace {

// Windows-1256 as iconv knows it: the Unicode unit of every byte.
std::vector<WCHAR> IconvCp1256Table()
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    TempFile in(all);
    int status = 0;
    std::string out = RunCommand("iconv -f CP1256 -t UTF-16LE " + in.Path(), status);
    EXPECT_EQ(status, 0) << "iconv (libc-bin) failed";
    std::vector<WCHAR> table;
    for (size_t i = 0; i + 1 < out.size(); i += 2)
        table.push_back(static_cast<WCHAR>(static_cast<unsigned char>(out[i]) |
                                           (static_cast<unsigned char>(out[i + 1]) << 8)));
    return table;
}

CString Narrow(std::u16string_view wide, BOOL keheh = FALSE)
{
    std::u16string z(wide);
    CString out("stale");
    ConvertWideText(out, z.c_str(), keheh);
    return out;
}

std::u16string Widen(const CString& text)
{
    std::u16string out;
    for (unsigned char c : text.str())
        out.push_back(Cp1256ToUnicodeChar(c));
    return out;
}

std::u16string ToU16(const CBstr& b) { return std::u16string(b.View()); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Narrowing

// Where narrowing deliberately differs from the code page: letters of other programs' Persian
// go to the nearest letter we have, digits to ASCII digits, keheh has a byte of its own in a
// Persian message.
struct Deviation {
    WCHAR unit;
    int plain, keheh;  // byte with the flag clear and set
};
const Deviation kNarrowingDeviations[] = {
    {0x06CC, 0xED, 0xED},  // Persian yeh: yeh
    {0x0649, 0xED, 0xED},  // alef maksura (an Arabic keyboard's final yeh): yeh, which the font shows
    {0x066C, 0x82, 0x82},  // thousands separator: the comma-like sign (never the delimiter ',')
    {0x06C0, 0xE5, 0xE5},  // heh with yeh above: heh
    {0x06D5, 0xE5, 0xE5},  // ae: heh
    {0x0671, 0xC7, 0xC7},  // alef wasla: alef
    {0x06A9, 0x98, 0x8C},  // keheh: 0x8C in Persian messages
    {0x02DC, 0x98, 0x8C},  // small tilde as keheh
};
// Persian and Arabic-Indic digits: the ASCII digit.
int DigitOf(unsigned u)
{
    if (u >= 0x06F0 && u <= 0x06F9)
        return '0' + int(u - 0x06F0);
    if (u >= 0x0660 && u <= 0x0669)
        return '0' + int(u - 0x0660);
    return 0;
}

TEST(PersianNarrowing, EveryCodeUnitKeepsItsMeaningOrBecomesAQuestionMark)
{
    // Over all 65,536 units: a unit gives its Windows-1256 byte, the byte of a listed
    // deviation, its low byte up to 0xFF (Latin text travels as its bytes) and from 0xFF80 (how
    // a byte once travelled), or '?'; never NUL and
    // never an ASCII character (';' and the other delimiters among them) that it was not.
    const std::vector<WCHAR> cp1256 = IconvCp1256Table();
    ASSERT_EQ(cp1256.size(), 256u);
    for (BOOL keheh : {FALSE, TRUE}) {
        for (unsigned u = 1; u <= 0xFFFF; ++u) {
            const WCHAR unit = static_cast<WCHAR>(u);
            const WCHAR wide[2] = {unit, 0};
            CString out;
            ConvertWideText(out, wide, keheh);
            ASSERT_EQ(out.GetLength(), 1) << std::hex << u;
            const unsigned char b = static_cast<unsigned char>(out[0]);
            EXPECT_EQ(b, UnicodeToCp1256Char(unit, keheh) & 0xFF);
            ASSERT_NE(b, 0) << std::hex << u;
            const auto d = std::find_if(std::begin(kNarrowingDeviations), std::end(kNarrowingDeviations),
                                        [&](const Deviation& x) { return x.unit == unit; });
            if (d != std::end(kNarrowingDeviations))
                ASSERT_EQ(b, keheh ? d->keheh : d->plain) << std::hex << u;
            else if (DigitOf(u))
                ASSERT_EQ(b, DigitOf(u)) << std::hex << u;
            else if (u <= 0xFF || u >= 0xFF80)
                ASSERT_EQ(b, u & 0xFF) << std::hex << u;
            else if (b == '?')
                ASSERT_TRUE(u == '?' || std::find(cp1256.begin(), cp1256.end(), unit) == cp1256.end())
                    << std::hex << "unit " << u << " has a byte";
            else
                ASSERT_EQ(cp1256[b], unit) << std::hex << "unit " << u << " gave " << int(b);
        }
    }
    EXPECT_EQ(Narrow(u"a;=\x01\x7F\x98\xE9"), Bytes({'a', ';', '=', 1, 0x7F, 0x98, 0xE9}));
    EXPECT_EQ(Narrow(u"\xFF3B\xFF00\x4E2D\x263A"), CString("????"));
}

TEST(PersianNarrowing, EveryCharacterOfWindows1256NarrowsToItsByte)
{
    const std::vector<WCHAR> cp1256 = IconvCp1256Table();
    ASSERT_EQ(cp1256.size(), 256u);
    for (int b = 1; b < 256; ++b) {
        for (BOOL keheh : {FALSE, TRUE}) {
            int want = (b == 0x98 && keheh) ? 0x8C : b;  // keheh of a Persian message
            if (b == 0xEC)
                want = 0xED;  // alef maksura reads as yeh
            EXPECT_EQ(UnicodeToCp1256Char(cp1256[b], keheh), want) << std::hex << b;
        }
    }
    // ؟ stays ؟ and « » ؛ and the zero-width non-joiner keep their bytes.
    EXPECT_EQ(Narrow(u"\x061F\x00AB\x00BB\x061B\x200C"), Bytes({0xBF, 0xAB, 0xBB, 0xBA, 0x9D}));
}

TEST(PersianNarrowing, ConvertWideText)
{
    CString out("stale");
    EXPECT_EQ(ConvertWideText(out, nullptr, FALSE), CString(""));
    EXPECT_EQ(Narrow(u""), CString(""));
    // Stops at the first zero unit.
    const WCHAR withZero[] = {u'a', u'\x0627', 0, u'b', 0};
    EXPECT_EQ(ConvertWideText(out, withZero, FALSE), Bytes({'a', 0xC7}));
    EXPECT_EQ(Narrow(u"\x0623"), Bytes({0xC3}));
    EXPECT_EQ(Narrow(u"FA \x06A9\x062A\x0627\x0628", TRUE), Bytes({'F', 'A', ' ', 0x8C, 0xCA, 0xC7, 0xC8}));
    EXPECT_EQ(Narrow(u"\x06A9\x062A\x0627\x0628"), Bytes({0x98, 0xCA, 0xC7, 0xC8}));
}

// ---------------------------------------------------------------------------------------------
// Widening

TEST(PersianWidening, EveryByteAgainstWindows1256)
{
    const std::vector<WCHAR> cp1256 = IconvCp1256Table();
    ASSERT_EQ(cp1256.size(), 256u);
    // Yeh is widened as the Persian yeh, and the byte keheh narrows to in a Persian message
    // as keheh.
    const std::map<int, WCHAR> deviations = {{0xED, 0x06CC}, {0x8C, 0x06A9}};
    for (int b = 0; b < 256; ++b) {
        const WCHAR got = Cp1256ToUnicodeChar(static_cast<BYTE>(b));
        if (auto d = deviations.find(b); d != deviations.end())
            EXPECT_EQ(got, d->second) << std::hex << b;
        else
            EXPECT_EQ(got, cp1256[b]) << std::hex << b;
    }
}

TEST(PersianWidening, PeerNarrowsEveryByteBack)
{
    // What one client widens, the other narrows to the same byte; keheh takes the byte of the
    // message it is in.
    for (int b = 1; b < 256; ++b) {
        for (BOOL keheh : {FALSE, TRUE}) {
            int want = (b == 0x8C || b == 0x98) ? (keheh ? 0x8C : 0x98) : b;
            if (b == 0xEC)
                want = 0xED;  // alef maksura comes back as the yeh it stands for
            EXPECT_EQ(UnicodeToCp1256Char(Cp1256ToUnicodeChar(static_cast<BYTE>(b)), keheh) & 0xFF, want)
                << std::hex << b;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Font-code lookups

TEST(PersianFontCodes, GlyphIndexOf)
{
    EXPECT_EQ(GlyphIndexOf('0', 0), 0);
    EXPECT_EQ(GlyphIndexOf('9', 0), 9);
    EXPECT_EQ(GlyphIndexOf(0x89, 2), 9);
    EXPECT_EQ(GlyphIndexOf('a', 0), -1);
    EXPECT_EQ(GlyphIndexOf(' ', 2), -1);
    EXPECT_EQ(GlyphIndexOf(0x80, 1), -1) << "only columns 0 and 2 are looked up";
    EXPECT_EQ(GlyphIndexOf('0', 3), -1);
    // A byte in two rows gives the first.
    const int lam = GlyphIndexOf(kLam, 0);
    ASSERT_GE(lam, 0);
    EXPECT_EQ(g_GlyphTable[lam][2], Unjoined('G'));
    for (int row = 0; row < lam; ++row)
        EXPECT_NE(g_GlyphTable[row][0], static_cast<BYTE>(kLam));
}

TEST(PersianFontCodes, ToUnjoinedFormAndFontCodeIndex)
{
    for (int k = 0; k < FARSI_KEY_COUNT; ++k) {
        for (int form = 0; form < FARSI_FORM_COUNT; ++form)
            EXPECT_EQ(ToUnjoinedForm(g_FarsiForms[form][k]), g_FarsiForms[0][k]) << k << "/" << form;
    }
    for (BYTE other : {0x00, 0x20, 0x41, 0xC7, 0xFF, 0xB0})
        EXPECT_EQ(ToUnjoinedForm(other), other);

    EXPECT_EQ(FontCodeIndex(0x80), 1);
    EXPECT_EQ(FontCodeIndex(0xAF), 48);
    EXPECT_EQ(FontCodeIndex(0xE0), 49);
    EXPECT_EQ(FontCodeIndex(0xF3), 67);
    EXPECT_EQ(FontCodeIndex(0xFE), 78);
    EXPECT_EQ(FontCodeIndex(0xF2), 79);
    for (BYTE other : {0x00, 0x7F, 0xB0, 0xDF, 0xFF, 0x41})
        EXPECT_EQ(FontCodeIndex(other), 0);
}

TEST(PersianFontCodes, FontCodeCharToText)
{
    EXPECT_EQ(FontCodeCharToText(Unjoined('S')), CString(std::string(1, kSin)));
    EXPECT_EQ(FontCodeCharToText(Code('S', FARSI_FORM_MEDIAL)), CString(std::string(1, kSin)));
    // Keheh goes as Arabic kaf (a byte that widens to a letter) and ye as Arabic yeh.
    EXPECT_EQ(FontCodeCharToText(Code(';', FARSI_FORM_INITIAL)), CString(std::string(1, kArabicKaf)));
    EXPECT_EQ(FontCodeCharToText(Unjoined('D')), CString(std::string(1, kYe)));
    // Bytes outside the set give themselves.
    EXPECT_EQ(FontCodeCharToText('a'), CString("a"));
    EXPECT_EQ(FontCodeCharToText(0xC1), Bytes({0xC1}));
    EXPECT_EQ(FontCodeCharToText(0), Bytes({0}));
}

TEST(PersianFontCodes, MapToFontCodesAndFontDigitsToAscii)
{
    const std::string word = {kSin, kLam, kAlef, kMim};
    EXPECT_EQ(MapToFontCodes(CString(word + " (12)x")),
              Bytes({Unjoined('S'), Unjoined('G'), Unjoined('H'), Unjoined('L'), ' ', ')', 0x81, 0x82, '(',
                     'x'}));
    // Both kafs become keheh; a byte without a row stays.
    EXPECT_EQ(MapToFontCodes(Bytes({kKeheh, kArabicKaf, 0xC1, 0xF7})),
              Bytes({Unjoined(';'), Unjoined(';'), 0xC1, 0xF7}));
    EXPECT_EQ(MapToFontCodes(CString("")), CString(""));

    EXPECT_EQ(FontDigitsToAscii(Bytes({0x80, 0x89, g_FontPunctuationCodes[10], g_FontPunctuationCodes[11],
                                       Unjoined('S'), 'a'})),
              Bytes({'0', '9', ',', '?', Unjoined('S'), 'a'}));
}

// ---------------------------------------------------------------------------------------------
// Joining

TEST(PersianReshape, LettersTakeTheFormsTheirNeighboursCallFor)
{
    // Texts are in display order: the letter typed first stands on the right.
    const BYTE sin = Unjoined('S'), lam = Unjoined('G'), alef = Unjoined('H'), mim = Unjoined('L');
    struct Case {
        const char* what;
        CString in, out;
    };
    const Case cases[] = {
        {"empty", CString(""), CString("")},
        {"one letter", Bytes({sin}), Bytes({sin})},
        // "salam" shown left to right: mim, alef, lam, sin.
        {"word", Bytes({mim, alef, lam, sin}),
         Bytes({Code('L', FARSI_FORM_UNJOINED), Code('H', FARSI_FORM_FINAL), Code('G', FARSI_FORM_MEDIAL),
                Code('S', FARSI_FORM_INITIAL)})},
        // Alef does not join forwards: the letter after it starts again.
        {"after alef", Bytes({sin, alef, lam}),
         Bytes({Code('S', FARSI_FORM_UNJOINED), Code('H', FARSI_FORM_FINAL), Code('G', FARSI_FORM_INITIAL)})},
        {"blank splits", Bytes({sin, ' ', sin}), Bytes({sin, ' ', sin})},
        {"digit splits", Bytes({sin, 0x81, sin}), Bytes({sin, 0x81, sin})},
        // Already joined forms are reshaped from their unjoined form.
        {"reshapes joined input", Bytes({Code('S', FARSI_FORM_MEDIAL), ' ', Code('G', FARSI_FORM_FINAL)}),
         Bytes({sin, ' ', lam})},
        {"ascii untouched", CString("abc 123"), CString("abc 123")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReshapePersianText(c.in), c.out) << c.what << ": " << Hex(ReshapePersianText(c.in));
}

// ---------------------------------------------------------------------------------------------
// Display order: a line with a Persian letter is a right-to-left paragraph (the whole corpus is
// checked against HarfBuzz in persian_corpus_test.cpp); the cases here name what a reader sees.

TEST(PersianReorder, NumbersPunctuationAndRunsStandWhereAReaderExpectsThem)
{
    const std::string salam = {kSin, kLam, kAlef, kMim};
    const std::string shod = {'\xD4', '\xCF'};                        // shod
    const CString shown = Bytes({Unjoined('L'), Unjoined('H'), Unjoined('G'), Unjoined('S')});
    const CString shodShown = Bytes({Unjoined('N'), Unjoined('A')});
    const int mark = FONT_CODE_RUN_MARK;
    // A right-to-left line stands between paragraph marks.
    const auto P = [](const CString& line) {
        const CString m = Bytes({FONT_CODE_PARAGRAPH_MARK});
        return m + line + m;
    };
    struct Case {
        const char* what;
        CString in, out;
    };
    const Case cases[] = {
        {"ascii unchanged", CString("Hello, world 12.5 (x) ?!"), CString("Hello, world 12.5 (x) ?!")},
        {"empty", CString(""), CString("")},
        // Numbers of Persian text show Persian digits, left to right, left of the word before.
        {"number after word", CString(salam + " 12.5"), P(Bytes({0x81, 0x82, '.', 0x85, ' '}) + shown)},
        {"time", CString(salam + " 10:30"), P(Bytes({0x81, 0x80, ':', 0x83, 0x80, ' '}) + shown)},
        // Numbers apart stay apart, the first one read standing rightmost.
        {"phone number", CString(salam + " 0912 345"), P(Bytes({0x83, 0x84, 0x85, ' ', 0x80, 0x89, 0x81, 0x82, ' '}) + shown)},
        {"number, dash, number", CString(salam + " 12 - 3"), P(Bytes({0x83, ' ', '-', ' ', 0x81, 0x82, ' '}) + shown)},
        // A period and its blank stay with the word they follow.
        {"period then word", CString(shod + ". " + salam), P(shown + Bytes({' ', '.'}) + shodShown)},
        {"question mark at the end", CString(salam + "\xBF"), P(Bytes({FONT_CODE_QUESTION}) + shown)},
        {"trailing blank", CString(salam + " "), P(CString(" ") + shown)},
        {"latin after word", CString(salam + " ok"), P(CString("ok ") + shown)},
        {"latin before word", CString("ok " + salam), P(shown + CString(" ok"))},
        // Parentheses and guillemets face the text they enclose.
        {"parentheses", CString(salam + "(" + salam + ")"), P(CString("(") + shown + ")" + shown)},
        {"guillemets", CString("\xAB" + salam + "\xBB"), P(Bytes({FONT_CODE_GUILLEMET_LEFT}) + shown + Bytes({0xBB}))},
        // A number after a Latin word keeps the digits the writer had.
        {"digits after latin", CString(salam + " A4"), P(CString("A4 ") + shown)},
        {"leading number", CString("12 " + salam), P(shown + Bytes({' ', 0x81, 0x82}))},
        // A Latin word followed by a number looks the same as the number followed by the word:
        // marks around the left-to-right run keep the reading order recoverable.
        {"marks where the order is ambiguous", CString(salam + " ab 12"),
         P(Bytes({mark, 'a', 'b', ' ', '1', '2', mark, ' '}) + shown)},
        // Each line is a paragraph of its own.
        {"two lines", CString(salam + " 1\r\n" + salam), P(Bytes({0x81, ' '}) + shown) + "\r\n" + P(shown)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Hex(ReorderForDisplay(c.in)), Hex(c.out)) << c.what;
        // What was shown reads back as what was received.
        CString back;
        ConvertWideText(back, ConvertToBstr(ReorderForDisplay(c.in)).Data(), FALSE);
        EXPECT_EQ(Hex(back), Hex(c.in)) << c.what;
    }
}

// What a peer sends, as it is drawn on screen (left to right) and as it is sent on, logged or
// saved again: the thousands separator that the code page lacks, the division sign whose byte is
// the kashida's code in the font, and the alef maksura of an Arabic keyboard.
TEST(PersianReceived, SignsAndLettersTheCodePageLacksKeepTheirMeaning)
{
    struct Case {
        const char* what;
        std::u16string received;
        std::u16string drawn;  // the characters drawn, left to right
        std::u16string after;  // what goes on from here (sent, logged, saved)
    } cases[] = {
        {"a Persian number with the Arabic thousands separator", u"\u06F4\u06F8\u066C\u06F5\u06F0\u06F0",
         u"\u06F4\u06F8\u066C\u06F5\u06F0\u06F0", u"48,500"},
        {"a number with the ASCII comma in a Persian sentence", u"\u0628\u0647 48,500",
         u"\u06F4\u06F8\u066C\u06F5\u06F0\u06F0 \uFEEA\uFE91", u"\u0628\u0647 48,500"},
        {"a comma between a Latin word's digits stays a comma", u"\u0628\u0647 iPhone 1,000",
         u"iPhone 1,000 \uFEEA\uFE91", u"\u0628\u0647 iPhone 1,000"},
        {"a comma between words stays a comma", u"\u0628\u0647, \u0628\u0647", u"\uFEEA\uFE91 ,\uFEEA\uFE91",
         u"\u0628\u0647, \u0628\u0647"},
        // Read from the right: six divided by three.
        {"the division sign", u"\u06F6\u00F7\u06F3", u"\u06F3\u00F7\u06F6", u"6\u00F7" u"3"},
        {"the kashida stays a kashida", u"\u0628\u0640\u0628", u"\uFE90\u0640\uFE91", u"\u0628\u0640\u0628"},
        {"alef maksura is yeh", u"\u0639\u0644\u0649", u"\uFBFD\uFEE0\uFECB", u"\u0639\u0644\u06CC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CString shown = ReorderForDisplay(Narrow(c.received));
        std::u16string drawn;
        for (const velor::platform::DrawnChar& d : persian::ShapeForDrawing(shown.str()))
            drawn.push_back(char16_t(d.ch));
        EXPECT_EQ(drawn, c.drawn);
        EXPECT_EQ(ToU16(ConvertToBstr(shown)), c.after);
    }
}

TEST(PersianReorder, ADisplayTextPutTogetherWithOtherTextReadsBack)
{
    // The message header goes in front of the shown text before the line is widened.
    const std::string salam = {kSin, kLam, kAlef, kMim};
    const CString shown = ReorderForDisplay(CString(salam + " 12 ok"));
    const CString name = ReorderForDisplay(CString(salam));
    EXPECT_EQ(ToU16(ConvertToBstr("   " + name + ";FA " + shown)),
              u"   \x0633\x0644\x0627\x0645;FA \x0633\x0644\x0627\x0645 12 ok");
}

TEST(PersianReorder, KehehOfAPersianMessageStaysInItsWord)
{
    // A Persian message narrows keheh to 0x8C; it must stand where the keheh (0x98) of any
    // other message stands, also beside a blank, where a neutral byte would change sides.
    const std::u16string texts[] = {
        u"\x06A9\x062A\x0627\x0628",                // ketab: keheh first
        u"\x0633\x06A9 \x0628\x062F",               // keheh last, then a blank
        u"\x0628\x062F \x06A9\x0627",               // a blank, then keheh
        u"\x0628 \x06A9 \x062F",                     // keheh alone between blanks
    };
    for (const std::u16string& text : texts) {
        const CString narrowed = Narrow(text, TRUE);
        const CString plain = Narrow(text, FALSE);
        EXPECT_EQ(Hex(ReorderForDisplay(narrowed)), Hex(ReorderForDisplay(plain))) << Hex(plain);
        EXPECT_EQ(ToU16(ConvertToBstr(ReorderForDisplay(narrowed))), text) << Hex(plain);
    }
}

// ---------------------------------------------------------------------------------------------
// Back to UTF-16

TEST(PersianConvertToBstr, Cases)
{
    const BYTE x = Unjoined('S'), y = Unjoined('G');  // sin and lam
    struct Case {
        const char* what;
        CString in;
        std::u16string out;
    };
    const Case cases[] = {
        {"empty", CString(""), u""},
        // Shown: 1 2 Y X, the number left of the word: typed after it.
        {"number left of a word", Bytes({0x81, 0x82, y, x}), u"\x0633\x0644" u"12"},
        {"number right of a word, then latin", Bytes({y, x, 0x81, 0x82, 'a'}), u"12a\x0633\x0644"},
        // The font's question mark is the Arabic one; a '?' typed in Latin mode stays '?'.
        {"question marks", Bytes({FONT_CODE_QUESTION, '?', x}), u"\x0633?\x061F"},
        {"comma", Bytes({FONT_CODE_COMMA}), u"\x060C"},
        // The ligature gives lam and alef in reading order.
        {"ligature", Bytes({0xF0, x}), u"\x0633\x0644\x0627"},
        {"latin only", CString("Hi 5"), u"Hi 5"},
        {"blank inside run", Bytes({y, ' ', x}), u"\x0633 \x0644"},
        {"keheh and yeh are the Persian letters", Bytes({Unjoined('D'), Unjoined(';')}), u"\x06A9\x06CC"},
        {"non-joiner and guillemets", Bytes({FONT_CODE_GUILLEMET_LEFT, y, FONT_CODE_ZWNJ, x, 0xBB}),
         u"\x00AB\x0633\x200C\x0644\x00BB"},
        {"run marks are not sent", Bytes({FONT_CODE_RUN_MARK, 'a', ' ', '1', FONT_CODE_RUN_MARK, ' ', x}),
         u"\x0633 a 1"},
    };
    for (const Case& c : cases) {
        CBstr got = ConvertToBstr(c.in);
        EXPECT_EQ(ToU16(got), c.out) << c.what;
        EXPECT_EQ(got.Length(), c.out.size()) << c.what;
    }
}

TEST(PersianConvertToBstr, ResultHasOneUnitPerLogicalByte)
{
    // A NUL in the text stays a unit of its own; callers count up to it.
    CBstr got = ConvertToBstr(Bytes({'a', 0, 'b'}));
    EXPECT_EQ(got.Length(), 3u);
    EXPECT_EQ(got.LengthToFirstZero(), 1u);
    EXPECT_EQ(got.Data()[3], 0) << "always terminated";
}

TEST(PersianRoundTrip, WordsAndBlanksComeBack)
{
    // Every letter whose text is its own byte (and the division sign, which the list counts as
    // one). Keheh (0x98) and Arabic kaf (0xDF) both go back as keheh; they are checked on their
    // own below.
    std::vector<char> letters;
    for (int i = 0; i < PERSIAN_LETTER_CP1256_COUNT; ++i) {
        char c = static_cast<char>(g_PersianLettersCp1256[i]);
        if (c != kKeheh && c != kArabicKaf)
            letters.push_back(c);
    }
    ASSERT_EQ(letters.size(), 34u);
    std::mt19937 rng(1256);
    for (int n = 0; n < 2000; ++n) {
        std::string x;
        if (rng() % 4 == 0)
            x.append(1 + rng() % 2, ' ');
        const int words = 1 + static_cast<int>(rng() % 5);
        for (int w = 0; w < words; ++w) {
            if (w)
                x.append(1 + rng() % 3, ' ');
            const int len = 1 + static_cast<int>(rng() % 7);
            for (int i = 0; i < len; ++i)
                x.push_back(letters[rng() % letters.size()]);
        }
        const CString shown = ReorderForDisplay(CString(x));
        ASSERT_EQ(ToU16(ConvertToBstr(shown)), Widen(CString(x))) << Hex(x) << " shown " << Hex(shown);
        CString back;
        ConvertWideText(back, ConvertToBstr(shown).Data(), FALSE);
        ASSERT_EQ(back, CString(x));
    }
    // A trailing blank comes back behind the word.
    const std::string salam = {kSin, kLam, kAlef, kMim};
    EXPECT_EQ(ToU16(ConvertToBstr(ReorderForDisplay(CString(salam + " ")))), Widen(CString(salam + " ")));
    EXPECT_EQ(ToU16(ConvertToBstr(ReorderForDisplay(Bytes({kKeheh, kAlef})))), u"\x06A9\x0627");
    EXPECT_EQ(ToU16(ConvertToBstr(ReorderForDisplay(Bytes({kArabicKaf, kAlef})))), u"\x06A9\x0627");
    // The division sign stays one (its byte is the kashida's code in the font); the kashida
    // stays a kashida.
    EXPECT_EQ(ToU16(ConvertToBstr(ReorderForDisplay(Bytes({'6', 0xF7, '3'})))), u"6\u00F7" u"3");
    EXPECT_EQ(ToU16(ConvertToBstr(ReorderForDisplay(Bytes({kSin, 0xF7})))), u"\x0633\x00F7");
    EXPECT_EQ(ToU16(ConvertToBstr(ReorderForDisplay(Bytes({kSin, 0xDC, kSin})))), u"\x0633\x0640\x0633");
}

TEST(PersianRoundTrip, EveryReadingOrderReadsBackFromItsDisplay)
{
    // Font code of every kind (letters, their joined forms and the ligature, digits, signs that
    // mirror, Latin, blanks, tabs, control bytes and the paragraph separators 0x1C-0x1E) laid
    // out for display and read back.
    const std::string pool = std::string("abc 12.:-/()<>[]{}!?,;\t\x01\x7F\x1D\r\n") +
                             "\xA6\x8D\x8F\x80\x81\x8A\xA1\xBC\xBB\xBD\xF0\xEE\xC1\xC4\xDC\xFF\xB0\xBA";
    std::mt19937 rng(1256);
    for (int n = 0; n < 20000; ++n) {
        std::string logical;
        const int length = 1 + static_cast<int>(rng() % 14);
        for (int i = 0; i < length; ++i)
            logical.push_back(pool[rng() % pool.size()]);
        const std::string shown = persian::LogicalToDisplay(logical);
        const persian::DisplayLayout layout = persian::DisplayToLogical(shown);
        ASSERT_EQ(Hex(layout.logical), Hex(logical)) << "shown " << Hex(shown);
        ASSERT_EQ(layout.logicalOf.size(), shown.size());
    }
}

// The lines laid out without the algorithm: whatever mix of the codes it allows, FriBidi puts
// every character at level 1 (so reading backwards with mirrored brackets is the display).
TEST(PersianReorder, LinesKnownToStayAtOneLevelAreSoForTheAlgorithm)
{
    std::string allowed, letters;
    for (int c = 0; c < 256; ++c)
        if (persian::IsOneLevelLine(std::string(1, char(c))))
            letters.push_back(char(c));
    ASSERT_NE(letters.find(char(Unjoined('S'))), std::string::npos);
    for (int c = 0; c < 256; ++c)
        if (persian::IsOneLevelLine(std::string(1, char(c)) + letters[0]))
            allowed.push_back(char(c));
    for (char c : std::string("( )[]!?.:-/\t\xA1\xBF\x9D\xAB"))
        EXPECT_NE(allowed.find(c), std::string::npos) << Hex(std::string(1, c));
    for (char c : std::string("aZ09\r\n") + char(FONT_CODE_DIGIT_ZERO) + char(FONT_CODE_RUN_MARK) +
                      char(FONT_CODE_PARAGRAPH_MARK))
        EXPECT_EQ(allowed.find(c), std::string::npos) << Hex(std::string(1, c));
    // Only signs and blanks: nothing says the line is right to left.
    EXPECT_FALSE(persian::IsOneLevelLine(" (!) "));

    std::mt19937 rng(2026);
    for (int n = 0; n < 20000; ++n) {
        std::string line;
        const int length = 1 + static_cast<int>(rng() % 16);
        for (int i = 0; i < length; ++i)
            line.push_back(allowed[rng() % allowed.size()]);
        line[rng() % line.size()] = letters[rng() % letters.size()];
        ASSERT_TRUE(persian::IsOneLevelLine(line)) << Hex(line);
        std::vector<FriBidiChar> chars;
        for (char c : line)
            chars.push_back(persian::LogicalCodeToChar(BYTE(c)));
        const auto size = static_cast<FriBidiStrIndex>(chars.size());
        std::vector<FriBidiCharType> types(chars.size());
        std::vector<FriBidiBracketType> brackets(chars.size());
        std::vector<FriBidiLevel> levels(chars.size());
        fribidi_get_bidi_types(chars.data(), size, types.data());
        fribidi_get_bracket_types(chars.data(), size, types.data(), brackets.data());
        FriBidiParType base = FRIBIDI_PAR_RTL;
        ASSERT_NE(fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), size, &base, levels.data()), 0);
        for (size_t i = 0; i < levels.size(); ++i)
            ASSERT_EQ(levels[i], 1) << Hex(line) << " at " << i;
    }
}

// ---------------------------------------------------------------------------------------------
// Visual order for a right-to-left system font

TEST(PersianVisualText, Cases)
{
    const BYTE sin = Unjoined('S'), lam = Code('G', FARSI_FORM_INITIAL), alef = Code('H', FARSI_FORM_FINAL);
    struct Case {
        const char* what;
        CString in, out;
    };
    const Case cases[] = {
        {"ascii unchanged", CString("ab 12 cd"), CString("ab 12 cd")},
        {"empty", CString(""), CString("")},
        // A parenthesis becomes the opposite one and opens a run, reversed to the end.
        {"parenthesis", CString("(a"), CString(")a")},
        {"parenthesis run to end", CString("x (1"), CString("x 1)")},
        // Letters and digits between them are one run; the Latin word ends it.
        {"run then latin", Bytes({alef, lam, ' ', 0x81, 0x82, ' ', sin, 'o', 'k'}),
         Bytes({kSin, ' ', '2', '1', ' ', kLam, kAlef, 'o', 'k'})},
        {"keheh as its own byte", Bytes({Code(';', FARSI_FORM_INITIAL)}), Bytes({kKeheh})},
        {"question mark", Bytes({g_FontPunctuationCodes[11]}), CString("?")},
        // The ligature keeps the length: its first letter stands for it.
        {"ligature", Bytes({0xF0}), Bytes({kLam})},
        // The marks of display order are direction marks: invisible in a system font too.
        {"marks", Bytes({FONT_CODE_PARAGRAPH_MARK, FONT_CODE_RUN_MARK, 'a', FONT_CODE_RUN_MARK, FONT_CODE_PARAGRAPH_MARK}),
         Bytes({0xFE, 0xFD, 'a', 0xFD, 0xFE})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConvertToVisualText(c.in), c.out) << c.what << ": " << Hex(ConvertToVisualText(c.in));
}

// ---------------------------------------------------------------------------------------------
// The owned UTF-16 buffer

TEST(PersianBstr, OwnsACopyAndMoves)
{
    const WCHAR units[] = {u'a', 0, u'b'};
    CBstr a(units, 3);
    EXPECT_EQ(a.Length(), 3u);
    EXPECT_EQ(a[2], u'b');
    EXPECT_EQ(a[3], 0);
    EXPECT_EQ(a[100], 0);
    CBstr b = a;
    b.Data()[0] = u'z';
    EXPECT_EQ(a[0], u'a') << "a copy is its own buffer";
    CBstr c = std::move(b);
    EXPECT_EQ(c[0], u'z');
    EXPECT_TRUE(b.IsEmpty());                   // NOLINT(bugprone-use-after-move): moved-from is empty
    EXPECT_EQ(b.Data()[0], 0);                  // NOLINT(bugprone-use-after-move)
    c = a;
    EXPECT_EQ(c.View(), std::u16string_view(units, 3));
    c = c;
    EXPECT_EQ(c.Length(), 3u);
    CBstr empty;
    EXPECT_EQ(empty.Length(), 0u);
    EXPECT_EQ(empty.Data()[0], 0);
    EXPECT_EQ(CBstr(size_t{2}).View(), std::u16string_view(u"\0\0", 2));
}
