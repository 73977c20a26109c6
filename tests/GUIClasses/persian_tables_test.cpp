// The font-code tables: every size and rule that the conversions rely on.
#include "GUIClasses/Cp1256.h"
#include "GUIClasses/FarsiTables.h"
#include "GUIClasses/HelperFunctions.h"
#include "GUIClasses/PersianText.h"
#include "tests/GUIClasses/persian_test_util.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

using namespace persian_test;

namespace {

std::set<BYTE> FontLetterRange()
{
    std::set<BYTE> codes;
    for (int c = 0x80; c <= 0xAF; ++c)
        codes.insert(static_cast<BYTE>(c));
    for (int c = 0xE0; c <= 0xFE; ++c)
        codes.insert(static_cast<BYTE>(c));
    return codes;
}

std::string TextOf(const FontCodeText& t) { return std::string(t.text, t.length); }

}  // namespace

TEST(PersianTables, KeyStringAndFormStrings)
{
    EXPECT_STREQ(g_szFarsiKeys, "0123456789&?hMHF`JE[]PONBVC\\SAWQXZUYTR;'GLK,ID");
    EXPECT_EQ(std::string(g_szFarsiKeys).size(), 46u);
    for (int i = 0; i < 10; ++i) {
        for (int form = 0; form < FARSI_FORM_COUNT; ++form)
            EXPECT_EQ(g_FarsiForms[form][i], 0x80 + i) << "digit " << i << " form " << form;
    }
    // Keys 10 and 11 are the font's comma and question mark; they never change with the form.
    for (int i = 10; i < 12; ++i) {
        for (int form = 1; form < FARSI_FORM_COUNT; ++form)
            EXPECT_EQ(g_FarsiForms[form][i], g_FarsiForms[0][i]);
    }
    // Form 0 has one code per key.
    std::set<BYTE> form0(g_FarsiForms[0], g_FarsiForms[0] + FARSI_KEY_COUNT);
    EXPECT_EQ(form0.size(), 46u);
    // h and Shift+H type different letters.
    EXPECT_NE(Unjoined('h'), Unjoined('H'));
}

TEST(PersianTables, KeysTypeTheLetterAtTheirPlaceOnAPersianKeyboard)
{
    // CFarsiEdit looks a typed character up after upper-casing a-z and turning 'H' into 'h',
    // so the unshifted key h reaches the entry of 'H' and Shift+H the entry of 'h'.
    auto typed = [](char ch) {
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
        else if (ch == 'H')
            ch = 'h';
        const char* at = std::strchr(g_szFarsiKeys, ch);
        return at != nullptr ? g_FarsiKeyLetters[at - g_szFarsiKeys] : WCHAR{0};
    };
    struct Case {
        char key;
        WCHAR letter;
    };
    const Case cases[] = {
        {'h', 0x0627},  // alef lies on the unshifted H key of every Persian layout
        {'H', 0x0640},  // Shift+H: the kashida
        {'f', 0x0628}, {'F', 0x0628}, {'j', 0x062A}, {';', 0x06A9}, {'\'', 0x06AF},
        {'g', 0x0644}, {'l', 0x0645}, {'s', 0x0633}, {'d', 0x06CC}, {'1', 0x06F1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(typed(c.key), c.letter) << "key " << c.key;
}

TEST(PersianTables, EveryFormCodeBelongsToOneKey)
{
    // A code shared by two letters would make ToUnjoinedForm turn one letter into the other.
    std::map<BYTE, int> owner;
    for (int k = 0; k < FARSI_KEY_COUNT; ++k) {
        for (int form = 0; form < FARSI_FORM_COUNT; ++form) {
            BYTE code = g_FarsiForms[form][k];
            auto [it, inserted] = owner.emplace(code, k);
            EXPECT_EQ(it->second, k) << "code " << int(code) << " of keys " << it->second << " and " << k;
            EXPECT_EQ(FontCodeIndex(code) != 0, true) << "code " << int(code) << " is not a font letter";
        }
    }
}

TEST(PersianTables, JoiningClasses)
{
    const std::string_view form0 = FarsiForm(0);
    EXPECT_EQ(FarsiClassA().size(), 27u);
    EXPECT_EQ(FarsiClassB().size(), 34u);
    for (char c : FarsiClassA())
        EXPECT_NE(form0.find(c), std::string_view::npos) << "class A code not in form 0";
    for (char c : FarsiClassB())
        EXPECT_NE(form0.find(c), std::string_view::npos) << "class B code not in form 0";
    // Whatever joins forwards also joins backwards, and digits and punctuation join nothing.
    for (char c : FarsiClassA())
        EXPECT_NE(FarsiClassB().find(c), std::string_view::npos);
    for (int i = 0; i < 12; ++i) {
        char c = static_cast<char>(g_FarsiForms[0][i]);
        EXPECT_EQ(FarsiClassA().find(c), std::string_view::npos);
        EXPECT_EQ(FarsiClassB().find(c), std::string_view::npos);
    }
    // Alef joins only to what precedes it; be on both sides.
    EXPECT_EQ(FarsiClassA().find(static_cast<char>(Unjoined('H'))), std::string_view::npos);
    EXPECT_NE(FarsiClassB().find(static_cast<char>(Unjoined('H'))), std::string_view::npos);
    EXPECT_NE(FarsiClassA().find(static_cast<char>(Unjoined('F'))), std::string_view::npos);
}

TEST(PersianTables, FontLetterSetAndLetterCodes)
{
    const std::string_view set = FontLetterCodes();
    ASSERT_EQ(set.size(), 79u);
    // 0x80-0xAF, 0xE0-0xF1, 0xF3-0xFE, then 0xF2.
    std::string expected;
    for (int c = 0x80; c <= 0xAF; ++c)
        expected.push_back(static_cast<char>(c));
    for (int c = 0xE0; c <= 0xFE; ++c) {
        if (c != 0xF2)
            expected.push_back(static_cast<char>(c));
    }
    expected.push_back('\xF2');
    EXPECT_EQ(std::string(set), expected);

    // The 67 letter codes: the font letter set less the digits, comma and question mark.
    std::set<BYTE> letters(g_FarsiLetterCodes, g_FarsiLetterCodes + FARSI_LETTER_CODE_COUNT);
    EXPECT_EQ(letters.size(), 67u);
    std::set<BYTE> punctuation(g_FontPunctuationCodes, g_FontPunctuationCodes + 12);
    for (BYTE code : FontLetterRange())
        EXPECT_EQ(IsFarsiLetterCode(code), punctuation.count(code) == 0) << int(code);
    EXPECT_FALSE(IsFarsiLetterCode('A'));
    EXPECT_FALSE(IsFarsiLetterCode(0xC7));
}

TEST(PersianTables, FontCodeTexts)
{
    std::set<std::string> texts;
    int twoLetter = 0;
    for (int i = 0; i < FONT_LETTER_COUNT; ++i) {
        std::string text = TextOf(g_FontCodeTexts[i]);
        ASSERT_TRUE(text.size() == 1 || text.size() == 2);
        twoLetter += text.size() == 2;
        texts.insert(text);
        // Every non-ASCII byte widens to a real letter, not to 0xFF00 + byte or '?'.
        for (unsigned char b : text) {
            if (b >= 0x80) {
                WCHAR u = Cp1256ToUnicodeChar(b);
                EXPECT_TRUE(u >= 0x0600 && u < 0x0700) << "code " << int(g_FontLetterCodes[i])
                                                       << " text byte " << int(b);
            }
        }
    }
    EXPECT_EQ(texts.size(), 48u);
    EXPECT_EQ(twoLetter, 1);
    for (int d = 0; d < 10; ++d)
        EXPECT_EQ(FontCodeCharToText(static_cast<BYTE>(0x80 + d)), CString(static_cast<char>('0' + d)));
    // All forms of one letter give the same text.
    for (int k = 12; k < FARSI_KEY_COUNT; ++k) {
        for (int form = 1; form < FARSI_FORM_COUNT; ++form)
            EXPECT_EQ(FontCodeCharToText(g_FarsiForms[form][k]), FontCodeCharToText(g_FarsiForms[0][k]));
    }
}

TEST(PersianTables, PunctuationTable)
{
    EXPECT_STREQ(g_szFontPunctuationAscii, "0123456789,?");
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(g_FontPunctuationCodes[i], g_FarsiForms[0][i]);
    EXPECT_EQ(FontCodeCharToText(g_FontPunctuationCodes[10]), CString(","));
    EXPECT_EQ(FontCodeCharToText(g_FontPunctuationCodes[11]), CString("?"));
}

TEST(PersianTables, GlyphTableShape)
{
    for (int row = 0; row < GLYPH_ROW_COUNT; ++row)
        EXPECT_EQ(g_GlyphTable[row][8], 0) << "row " << row;
    for (int d = 0; d < 10; ++d) {
        EXPECT_EQ(g_GlyphTable[d][0], '0' + d);
        EXPECT_EQ(g_GlyphTable[d][2], 0x80 + d);
    }
    // One row maps ')' to '(' and the next '(' to ')'.
    int close = GlyphIndexOf(')', 0);
    ASSERT_GE(close, 0);
    ASSERT_LT(close + 1, GLYPH_ROW_COUNT);
    EXPECT_EQ(g_GlyphTable[close][2], '(');
    EXPECT_EQ(g_GlyphTable[close + 1][0], '(');
    EXPECT_EQ(g_GlyphTable[close + 1][2], ')');

    // Two bytes occur twice in byte 0, three codes twice in byte 2, none more often.
    std::map<BYTE, int> col0, col2;
    for (int row = 0; row < GLYPH_ROW_COUNT; ++row) {
        ++col0[g_GlyphTable[row][0]];
        ++col2[g_GlyphTable[row][2]];
    }
    auto twice = [](const std::map<BYTE, int>& counts) {
        int n = 0;
        for (auto [code, count] : counts) {
            EXPECT_LE(count, 2) << int(code);
            n += count == 2;
        }
        return n;
    };
    EXPECT_EQ(twice(col0), 2);
    EXPECT_EQ(twice(col2), 3);

    // Every unjoined letter code has a row, and every row's byte 2 is unjoined.
    for (int k = 0; k < FARSI_KEY_COUNT; ++k)
        EXPECT_GE(GlyphIndexOf(g_FarsiForms[0][k], 2), 0) << "key " << g_szFarsiKeys[k];
    for (int row = 0; row < GLYPH_ROW_COUNT; ++row)
        EXPECT_EQ(ToUnjoinedForm(g_GlyphTable[row][2]), g_GlyphTable[row][2]) << "row " << row;
}

TEST(PersianTables, PersianLettersCp1256)
{
    const std::set<BYTE> expected = {0x81, 0x8D, 0x8E, 0x90, 0x98, 0xC2, 0xC6, 0xC7, 0xC8,
                                     0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xD0, 0xD1, 0xD2,
                                     0xD3, 0xD4, 0xD5, 0xD6, 0xD8, 0xD9, 0xDA, 0xDB, 0xDD,
                                     0xDE, 0xDF, 0xE1, 0xE3, 0xE4, 0xE5, 0xE6, 0xED, 0xF7};
    ASSERT_EQ(expected.size(), 36u);
    EXPECT_EQ(std::set<BYTE>(g_PersianLettersCp1256, g_PersianLettersCp1256 + 36), expected);
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(IsPersianLetterCp1256(static_cast<char>(b)) != FALSE,
                  expected.count(static_cast<BYTE>(b)) == 1)
            << b;
    // Every letter but the division-sign byte has a glyph row of its own.
    for (BYTE b : expected) {
        if (b != 0xF7) {
            EXPECT_GE(GlyphIndexOf(b, 0), 0) << int(b);
        }
    }
    // The string holds the alphabet in its order, alef with madda first.
    const std::string alphabet = "\xC2\xC7\xC8\x81\xCA\xCB\xCC\x8D\xCD\xCE\xCF\xD0\xD1\xD2\x8E\xD3\xD4"
                                 "\xD5\xD6\xD8\xD9\xDA\xDB\xDD\xDE\x98\x90\xE1\xE3\xE4\xE6\xE5\xED";
    std::string inOrder;
    for (BYTE b : g_PersianLettersCp1256) {
        if (alphabet.find(static_cast<char>(b)) != std::string::npos)
            inOrder.push_back(static_cast<char>(b));
    }
    EXPECT_EQ(Hex(inOrder), Hex(alphabet));
}

TEST(PersianTables, EveryFontCodeDrawsOneCharacter)
{
    // Digits as Persian digits, the two punctuation codes as Arabic comma and question mark,
    // letters as Arabic presentation forms (or the kashida), ASCII as itself.
    for (int d = 0; d < 10; ++d)
        EXPECT_EQ(FontCodeToUnicode(static_cast<BYTE>(0x80 + d)), 0x06F0 + d);
    EXPECT_EQ(FontCodeToUnicode(g_FontPunctuationCodes[10]), 0x060C);
    EXPECT_EQ(FontCodeToUnicode(g_FontPunctuationCodes[11]), 0x061F);
    std::set<WCHAR> drawn;
    for (int i = 0; i < FARSI_LETTER_CODE_COUNT; ++i) {
        WCHAR u = FontCodeToUnicode(g_FarsiLetterCodes[i]);
        EXPECT_TRUE((u >= 0xFB50 && u <= 0xFEFC) || u == 0x0640) << int(g_FarsiLetterCodes[i]);
        drawn.insert(u);
    }
    EXPECT_EQ(drawn.size(), 67u) << "two codes draw the same shape";
    for (int c = 0; c < 0x80; ++c)
        EXPECT_EQ(FontCodeToUnicode(static_cast<BYTE>(c)), c);
    // Bytes that are not the font's own draw as their Windows-1256 characters.
    EXPECT_EQ(FontCodeToUnicode(0xC1), 0x0621);
    EXPECT_EQ(FontCodeToUnicode(0xBF), 0x061F);
}

TEST(PersianTables, BytesThatPassThroughUnmappedStillDrawRight)
{
    // 0x8C is keheh in a narrowed Persian message; 0xA1 our own '?' as it arrives.
    EXPECT_EQ(ToUnjoinedForm(0x8C), Unjoined(';'));
    EXPECT_EQ(FontCodeCharToText(0xA1), CString("?"));
    EXPECT_EQ(FontCodeToUnicode(0xF7), 0x0640);
}

TEST(PersianTables, SharedHelpersWriteTheFontDigits)
{
    // The shared number helpers write the font digits that these tables read back.
    for (int n : {0, 7, -120, 1234567890})
        EXPECT_EQ(FontDigitsToAscii(IntToPersianDigits(n)), IntToString(n)) << n;
}

// The per-character lookups are tables made once from the data: each must give what a search of
// the data gives, for every byte and every UTF-16 unit.
TEST(PersianTables, DirectLookupsAgreeWithASearchOfTheData)
{
    for (int c = 0; c < 0x10000; ++c) {
        BYTE searched = 0;
        for (int b = 0x80; b < 0x100 && !searched; ++b)
            if (WidenCp1256Byte(BYTE(b)) == c)
                searched = BYTE(b);
        ASSERT_EQ(Cp1256HighByteOf(char32_t(c)), searched) << "U+" << std::hex << c;
    }
    EXPECT_EQ(Cp1256HighByteOf(0x10000 + 0x0627), 0);

    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        for (int column : {0, 2}) {
            int row = -1;
            for (int r = 0; r < GLYPH_ROW_COUNT && row < 0; ++r)
                if (g_GlyphTable[r][column] == b)
                    row = r;
            EXPECT_EQ(GlyphIndexOf(BYTE(b), column), row) << "column " << column;
        }
        EXPECT_EQ(GlyphIndexOf(BYTE(b), 1), -1);

        int index = 0;
        for (int i = 0; i < FONT_LETTER_COUNT && !index; ++i)
            if (g_FontLetterCodes[i] == b)
                index = i + 1;
        EXPECT_EQ(FontCodeIndex(BYTE(b)), index);

        BYTE unjoined = BYTE(b);
        bool found = false;
        for (int form : {FARSI_FORM_INITIAL, FARSI_FORM_FINAL, FARSI_FORM_MEDIAL})
            for (int key = 0; key < FARSI_KEY_COUNT && !found; ++key)
                if (g_FarsiForms[form][key] == b) {
                    unjoined = g_FarsiForms[FARSI_FORM_UNJOINED][key];
                    found = true;
                }
        EXPECT_EQ(ToUnjoinedForm(BYTE(b)), unjoined);
    }
}
