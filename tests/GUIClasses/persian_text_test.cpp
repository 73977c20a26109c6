// Conversions between UTF-16, Windows-1256 and the Persian font code.
#include "GUIClasses/PersianText.h"
#include "tests/GUIClasses/persian_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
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

TEST(PersianNarrowing, EveryCodeUnitKeepsItsMeaningOrBecomesAQuestionMark)
{
    // Over all 65,536 units: a unit never turns into NUL or into an ASCII character (';' and
    // the other delimiters among them) that it was not; units without a byte become '?'.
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
            if (b < 0x80) {
                ASSERT_TRUE(b == u || b == '?') << std::hex << "unit " << u << " gave " << int(b);
            }
            if (u <= 0xFF || u >= 0xFF80) {
                ASSERT_EQ(b, u & 0xFF) << std::hex << u;
            }
        }
    }
    // The units below 0x100 keep their byte; above it only the mapped letters and 0xFF80+ do.
    EXPECT_EQ(Narrow(u"a;=\x01\x7F\x98\xE9"), Bytes({'a', ';', '=', 1, 0x7F, 0x98, 0xE9}));
    EXPECT_EQ(Narrow(u"\xFF3B\xFF00\x4E2D\x06CC\x263A"), CString("?????"));
}

TEST(PersianNarrowing, MappedUnitsAgreeWithWindows1256)
{
    const std::vector<WCHAR> cp1256 = IconvCp1256Table();
    ASSERT_EQ(cp1256.size(), 256u);
    // Where the narrowing deliberately differs from the code page.
    struct Deviation {
        WCHAR unit;
        int plain, keheh;  // byte with the flag clear and set
    };
    const Deviation deviations[] = {
        {0x0623, 0xC7, 0xC7},  // alef with hamza above as alef
        {0x0649, 0xED, 0xED},  // alef maksura as yeh
        {0x06A9, 0x98, 0x8C},  // keheh: 0x8C in Persian messages
        {0x02DC, 0x98, 0x8C},  // small tilde as keheh
    };
    for (const Deviation& d : deviations) {
        EXPECT_EQ(UnicodeToCp1256Char(d.unit, FALSE), d.plain) << std::hex << int(d.unit);
        EXPECT_EQ(UnicodeToCp1256Char(d.unit, TRUE), d.keheh) << std::hex << int(d.unit);
    }
    // Every other unit that the code page has a letter for in 0x0600-0x06FF maps to its byte,
    // with the flag set or not, or (for letters we do not use) to '?'.
    std::set<WCHAR> mapped;
    for (int b = 0x80; b < 256; ++b) {
        const WCHAR u = cp1256[b];
        if (u < 0x0600 || u > 0x06FF || u == 0x06A9 || u == 0x0623 || u == 0x0649)
            continue;
        const WCHAR got = UnicodeToCp1256Char(u, FALSE);
        EXPECT_EQ(got, UnicodeToCp1256Char(u, TRUE));
        if (got != '?') {
            EXPECT_EQ(got, b) << std::hex << "unit " << int(u);
            mapped.insert(u);
        }
    }
    // The letters of the Persian alphabet, comma, hamza, kashida and the four vowel signs.
    for (WCHAR u : {0x060C, 0x0621, 0x0622, 0x0626, 0x0627, 0x0629, 0x062C, 0x0637, 0x063A, 0x0640,
                    0x0641, 0x0643, 0x0648, 0x064A, 0x064E, 0x0651, 0x067E, 0x0686, 0x0698, 0x06AF})
        EXPECT_TRUE(mapped.count(u)) << std::hex << int(u);
    // Letters the code page lacks or that we leave out.
    for (WCHAR u : {0x0624, 0x064B, 0x0652, 0x06CC, 0x061F})
        EXPECT_EQ(UnicodeToCp1256Char(u, FALSE), '?') << std::hex << int(u);
}

TEST(PersianNarrowing, ConvertWideText)
{
    CString out("stale");
    EXPECT_EQ(ConvertWideText(out, nullptr, FALSE), CString(""));
    EXPECT_EQ(Narrow(u""), CString(""));
    // Stops at the first zero unit.
    const WCHAR withZero[] = {u'a', u'\x0627', 0, u'b', 0};
    EXPECT_EQ(ConvertWideText(out, withZero, FALSE), Bytes({'a', 0xC7}));
    EXPECT_EQ(Narrow(u"\x0623"), Narrow(u"\x0627"));
    EXPECT_EQ(Narrow(u"FA \x06A9\x062A\x0627\x0628", TRUE), Bytes({'F', 'A', ' ', 0x8C, 0xCA, 0xC7, 0xC8}));
    EXPECT_EQ(Narrow(u"\x06A9\x062A\x0627\x0628"), Bytes({0x98, 0xCA, 0xC7, 0xC8}));
}

// ---------------------------------------------------------------------------------------------
// Widening

TEST(PersianWidening, EveryByteAgainstWindows1256)
{
    const std::vector<WCHAR> cp1256 = IconvCp1256Table();
    ASSERT_EQ(cp1256.size(), 256u);
    // The bytes widened to their own letter; the rest of 0x80-0xFF is sent as 0xFF00 + byte,
    // which a peer narrows back to the byte.
    std::set<int> letters = {0x81, 0x8D, 0x8E, 0x90, 0xC1, 0xC2, 0xC6, 0xC7, 0xC8, 0xDC, 0xE1, 0xED};
    for (int b = 0xCA; b <= 0xD6; ++b)
        letters.insert(b);
    for (int b : {0xD8, 0xD9, 0xDA, 0xDB, 0xDD, 0xDE, 0xDF, 0xE3, 0xE4, 0xE5, 0xE6})
        letters.insert(b);
    // Deliberate differences from the code page.
    const std::map<int, WCHAR> deviations = {
        {0x3F, 0x060C},  // '?' goes as the Arabic comma
        {0x8C, 0x003F},  // keheh of a Persian message goes back as '?'
    };
    for (int b = 0; b < 256; ++b) {
        const WCHAR got = Cp1256ToUnicodeChar(static_cast<BYTE>(b));
        if (auto d = deviations.find(b); d != deviations.end())
            EXPECT_EQ(got, d->second) << std::hex << b;
        else if (b < 0x80 || letters.count(b))
            EXPECT_EQ(got, cp1256[b]) << std::hex << b;
        else
            EXPECT_EQ(got, 0xFF00 + b) << std::hex << b;
    }
}

TEST(PersianWidening, PeerNarrowsEveryByteBack)
{
    // What one client widens, the other narrows to the same byte, but for the two deliberate
    // differences.
    for (int b = 1; b < 256; ++b) {
        if (b == 0x3F || b == 0x8C)
            continue;
        for (BOOL keheh : {FALSE, TRUE}) {
            EXPECT_EQ(UnicodeToCp1256Char(Cp1256ToUnicodeChar(static_cast<BYTE>(b)), keheh) & 0xFF, b)
                << std::hex << b;
        }
    }
    EXPECT_EQ(UnicodeToCp1256Char(Cp1256ToUnicodeChar('?'), FALSE), 0xA1);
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
// Display order (the cases that Unicode bidi agrees with are checked against fribidi in
// persian_bidi_test.cpp)

TEST(PersianReorder, CasesOfItsOwn)
{
    const std::string salam = {kSin, kLam, kAlef, kMim};
    const CString shown = ReshapePersianText(Bytes({Unjoined('L'), Unjoined('H'), Unjoined('G'), Unjoined('S')}));
    struct Case {
        const char* what;
        CString in, out;
    };
    const Case cases[] = {
        {"ascii unchanged", CString("Hello, world 12.5 (x) ?!"), CString("Hello, world 12.5 (x) ?!")},
        {"empty", CString(""), CString("")},
        // A word, a blank and 12.5: the digits keep their order left of the word.
        {"number after word", CString(salam + " 12.5"), Bytes({0x81, 0x82, '.', 0x85}) + " " + shown},
        // '.' and '/' straight after a letter are neutral; after a digit inside a run they belong
        // to the number.
        {"dot after letter", CString(salam + ".5"), Bytes({0x85, '.'}) + shown},
        {"slash in number", CString(salam + " 1/2"), Bytes({0x81, '/', 0x82, ' '}) + shown},
        {"trailing dot of number", CString(salam + " 1."), Bytes({0x81, '.', ' '}) + shown},
        // Neutrals after the run (at the end or before a Latin word) end up left of the run.
        {"trailing blank", CString(salam + " "), CString(" ") + shown},
        {"trailing mark", CString(salam + "!"), CString("!") + shown},
        {"latin after word", CString(salam + " ok"), CString(" ") + shown + "ok"},
        {"latin before word", CString("ok " + salam), CString("ok ") + shown},
        // Parentheses come out mirrored inside a run and stay outside one.
        {"parentheses in run", CString(salam + "(" + salam + ")"), CString("(") + shown + ")" + shown},
        // Two or more neutrals inside a run keep their logical order (Unicode bidi would reverse
        // them); ConvertToBstr reads them back the same way, so a received text round-trips.
        {"neutral run inside", CString(salam + ", " + salam),
         shown + Bytes({g_FontPunctuationCodes[10], ' '}) + shown},
        {"parentheses outside", CString("(ok) " + salam), CString("(ok) ") + shown},
        // Digits before any Persian letter stay in order, as ASCII.
        {"leading number", CString("12 " + salam), CString("12 ") + shown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReorderForDisplay(c.in), c.out) << c.what << ": " << Hex(ReorderForDisplay(c.in));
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
        std::u16string sent = text;
        std::replace(sent.begin(), sent.end(), u'\x06A9', u'\x0643');  // keheh goes as kaf
        EXPECT_EQ(ToU16(ConvertToBstr(ReorderForDisplay(narrowed))), sent) << Hex(plain);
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
        // Typed: the word XY, then the number 12; shown: 1 2 Y X.
        {"digits left of a run", Bytes({0x81, 0x82, y, x}), u"12\x0633\x0644"},
        // A run, the digits 1 2 to its right, then a Latin letter.
        {"digits right of a run, then latin", Bytes({y, x, 0x81, 0x82, 'a'}), u"12\x0633\x0644" u"a"},
        {"question marks", Bytes({g_FontPunctuationCodes[11], '?'}), u"\x060C\x060C"},
        {"comma", Bytes({g_FontPunctuationCodes[10]}), u","},
        // The ligature gives lam and alef in reading order.
        {"ligature", Bytes({0xF0, x}), u"\x0633\x0644\x0627"},
        {"latin only", CString("Hi 5"), u"Hi 5"},
        {"blank inside run", Bytes({y, ' ', x}), u"\x0633 \x0644"},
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
    // Every letter whose text is its own byte. Keheh (0x98) goes back as Arabic kaf (0xDF) and
    // 0xF7 as the kashida; both are checked on their own below.
    std::vector<char> letters;
    for (int i = 0; i < PERSIAN_LETTER_CP1256_COUNT; ++i) {
        char c = static_cast<char>(g_PersianLettersCp1256[i]);
        if (c != kKeheh && c != '\xF7')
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
    // Display order cannot tell a trailing blank from a leading one: it comes back in front.
    const std::string salam = {kSin, kLam, kAlef, kMim};
    EXPECT_EQ(ToU16(ConvertToBstr(ReorderForDisplay(CString(salam + " ")))), Widen(CString(" " + salam)));
    EXPECT_EQ(ToU16(ConvertToBstr(ReorderForDisplay(Bytes({kKeheh, kAlef})))), u"\x0643\x0627");
    EXPECT_EQ(ToU16(ConvertToBstr(ReorderForDisplay(Bytes({kSin, 0xF7})))), u"\x0633\x0640");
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
