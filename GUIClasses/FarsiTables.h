// The program-wide tables of the embedded Persian font's code ("Iran System"): the key string
// of CFarsiEdit, the four letter-form strings, the two joining classes, the glyph table, the
// font letter set with the text of each code, the punctuation table, the Persian letters of
// Windows-1256, and the Unicode character that the renderer draws for every font code.
//
// The data is generated at build time from resources/persian/font_tables.txt, which explains
// every value; it is constant, so it needs no start-up step and any thread may read it.
#pragma once

#include "platform/win/wintypes.h"

#include <string_view>

inline constexpr int FARSI_KEY_COUNT = 46;
inline constexpr int FARSI_FORM_COUNT = 4;
inline constexpr int FARSI_CLASS_A_COUNT = 27;
inline constexpr int FARSI_CLASS_B_COUNT = 34;
inline constexpr int FARSI_LETTER_CODE_COUNT = 67;
inline constexpr int FONT_LETTER_COUNT = 79;
inline constexpr int GLYPH_ROW_COUNT = 54;
inline constexpr int GLYPH_ROW_SIZE = 9;
inline constexpr int PERSIAN_LETTER_CP1256_COUNT = 36;
inline constexpr int FONT_PUNCTUATION_COUNT = 12;

// The forms, as indexes into g_FarsiForms.
inline constexpr int FARSI_FORM_UNJOINED = 0;  // joined to neither neighbour
inline constexpr int FARSI_FORM_INITIAL = 1;   // joined to the next letter only
inline constexpr int FARSI_FORM_MEDIAL = 2;    // joined on both sides
inline constexpr int FARSI_FORM_FINAL = 3;     // joined to the previous letter only

// The Latin keys of CFarsiEdit; entry i of every form string belongs to key i.
extern const char g_szFarsiKeys[FARSI_KEY_COUNT + 1];
// The Unicode letter each key types (for the drawing layer and the tests, not the routines).
extern const WCHAR g_FarsiKeyLetters[FARSI_KEY_COUNT];
// Font codes of each key's four forms.
extern const BYTE g_FarsiForms[FARSI_FORM_COUNT][FARSI_KEY_COUNT];
// Class A: unjoined codes of the letters that join to what follows them.
extern const BYTE g_FarsiClassA[FARSI_CLASS_A_COUNT];
// Class B: unjoined codes of the letters that join to what precedes them.
extern const BYTE g_FarsiClassB[FARSI_CLASS_B_COUNT];
// Every letter code of the font (digits and the two punctuation codes excluded), ascending.
extern const BYTE g_FarsiLetterCodes[FARSI_LETTER_CODE_COUNT];
// The font letter set: 0x80-0xAF and 0xE0-0xFE, in FontCodeIndex order.
extern const BYTE g_FontLetterCodes[FONT_LETTER_COUNT];
// Byte 0 the Windows-1256 code, byte 2 the unjoined font code; the other bytes are not read.
extern const BYTE g_GlyphTable[GLYPH_ROW_COUNT][GLYPH_ROW_SIZE];
// The Persian alphabet in Windows-1256, in alphabetical order.
extern const BYTE g_PersianLettersCp1256[PERSIAN_LETTER_CP1256_COUNT];
// The codes of form-0 entries 0 to 11, and at the same positions their ASCII text.
extern const BYTE g_FontPunctuationCodes[FONT_PUNCTUATION_COUNT];
extern const char g_szFontPunctuationAscii[FONT_PUNCTUATION_COUNT + 1];

// The Windows-1256 text of one font letter code: one byte, or two for the ligature.
struct FontCodeText {
    BYTE length;
    char text[2];
};
// Indexed by FontCodeIndex(code) - 1.
extern const FontCodeText g_FontCodeTexts[FONT_LETTER_COUNT];

// The character the renderer draws for every byte of a text in the font: ASCII as itself, the
// font's codes as Persian digits, punctuation and Arabic presentation forms, and the bytes
// 0xB0-0xDF and 0xFF, which are not the font's own, as their Windows-1256 characters.
extern const WCHAR g_FontCodeGlyphs[256];

inline WCHAR FontCodeToUnicode(BYTE code) { return g_FontCodeGlyphs[code]; }

inline std::string_view FarsiForm(int form)
{
    return {reinterpret_cast<const char*>(g_FarsiForms[form]), FARSI_KEY_COUNT};
}
inline std::string_view FarsiClassA()
{
    return {reinterpret_cast<const char*>(g_FarsiClassA), FARSI_CLASS_A_COUNT};
}
inline std::string_view FarsiClassB()
{
    return {reinterpret_cast<const char*>(g_FarsiClassB), FARSI_CLASS_B_COUNT};
}
inline std::string_view FontLetterCodes()
{
    return {reinterpret_cast<const char*>(g_FontLetterCodes), FONT_LETTER_COUNT};
}

// True for the 67 letter codes of the font (CFarsiEdit's character class 1).
bool IsFarsiLetterCode(BYTE code);

// Font codes the conversions and the drawing name. The signs sit on bytes of the range that is
// not the font's own (0xB0-0xDF): the right guillemet and the Arabic semicolon keep their
// Windows-1256 bytes; the left guillemet and the zero-width non-joiner, whose Windows-1256 bytes
// are letter codes here, take the bytes of the fractions ¼ and ½. Two invisible codes keep the
// reading order of a display text recoverable: the paragraph mark (the byte of ¹) stands at
// both ends of every right-to-left line, so that a display text can be put together with other
// text (a message's header fields, say) and still be read back; the run mark (the byte of ¾)
// stands around a left-to-right run where the order alone is ambiguous. The division sign,
// whose Windows-1256 byte is the kashida's code here, takes the byte of the cedilla.
inline constexpr BYTE FONT_CODE_DIGIT_ZERO = 0x80;
inline constexpr BYTE FONT_CODE_COMMA = 0x8A;
inline constexpr BYTE FONT_CODE_QUESTION = 0xA1;
inline constexpr BYTE FONT_CODE_LAMALEF = 0xF0;
inline constexpr BYTE FONT_CODE_GUILLEMET_RIGHT = 0xBB;
inline constexpr BYTE FONT_CODE_GUILLEMET_LEFT = 0xBC;
inline constexpr BYTE FONT_CODE_ZWNJ = 0xBD;
inline constexpr BYTE FONT_CODE_RUN_MARK = 0xBE;
inline constexpr BYTE FONT_CODE_PARAGRAPH_MARK = 0xB9;
inline constexpr BYTE FONT_CODE_DIVISION = 0xB8;
