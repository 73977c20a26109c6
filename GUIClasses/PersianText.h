// Persian text in its three forms and the roads between them:
//   - UTF-16 on the server wire;
//   - Windows-1256 bytes in logical (reading) order, what a received text is narrowed to;
//   - the embedded Persian font's 8-bit code in display order, what CFarsiEdit produces and
//     what the windows draw left to right.
// Every routine reads the fixed tables of FarsiTables.h and keeps no state, so any thread may
// call them. Texts are passed and returned by value.
#pragma once

#include "GUIClasses/Cp1256.h"
#include "platform/framework/cstring.h"
#include "platform/win/wintypes.h"

#include <cstddef>
#include <memory>
#include <string_view>

// An owned UTF-16 buffer with an explicit length: our stand-in for a system BSTR. It always
// holds one zero unit past its length, so Data() can be handed on as a zero-terminated string;
// the length itself may also count zero units (a BSTR can hold them). Moving hands the buffer
// on; the moved-from object is empty.
class CBstr {
public:
    CBstr() = default;
    // `length` zero units.
    explicit CBstr(size_t length);
    CBstr(const WCHAR* units, size_t length);
    CBstr(const CBstr& other);
    CBstr(CBstr&& other) noexcept;
    CBstr& operator=(const CBstr& other);
    CBstr& operator=(CBstr&& other) noexcept;
    ~CBstr() = default;

    // Units held, like SysStringLen.
    size_t Length() const { return m_length; }
    bool IsEmpty() const { return m_length == 0; }
    // Units before the first zero unit (what a caller that treats it as a string counts).
    size_t LengthToFirstZero() const;
    // Never null: an empty buffer gives a pointer to a zero unit.
    const WCHAR* Data() const;
    WCHAR* Data();
    // Out-of-range positions read as 0.
    WCHAR operator[](size_t index) const;
    std::u16string_view View() const { return {Data(), m_length}; }

private:
    std::unique_ptr<WCHAR[]> m_units;
    size_t m_length = 0;
};

// One unit of a received text: a code unit whose low byte is its Windows-1256 byte. With
// bKeheh set (the payload holds "FA") keheh and the small tilde give 0x8C instead of 0x98.
// Units up to 0xFF and from 0xFF80 stand for their low byte; every other character of
// Windows-1256 gives its byte; other programs' Persian letters (Persian yeh, heh with yeh
// above, alef maksura) the nearest letter, Persian and Arabic-Indic digits the ASCII digit, the
// thousands separator 0x82 (which Persian text reads as a comma); the rest '?'.
WCHAR UnicodeToCp1256Char(WCHAR unit, BOOL bKeheh);

// Narrows the zero-terminated UTF-16 text to Windows-1256 into out (emptied first). Never
// yields NUL or a delimiter from a unit that was not that character: units with nothing in
// Windows-1256 become '?'. A null text gives an empty out.
CString& ConvertWideText(CString& out, const WCHAR* wide, BOOL bKeheh);

// One Windows-1256 byte widened as Windows-1256 has it, but that yeh is the Persian yeh and
// 0x8C (keheh of a Persian message) keheh.
WCHAR Cp1256ToUnicodeChar(BYTE b);

// The first glyph-table row whose byte at the column (0 the Windows-1256 code, 2 the unjoined
// font code) is b; -1 when there is none or the column is neither 0 nor 2.
int GlyphIndexOf(BYTE b, int column);

// The unjoined (form-0) font code of a joined form; other codes are returned unchanged.
BYTE ToUnjoinedForm(BYTE code);

// Every byte that has a glyph-table row becomes that row's unjoined font code: letters become
// font letters, ASCII digits font digits, and each parenthesis the opposite one.
CString MapToFontCodes(const CString& text);

// Every letter of a font-code text in display order takes the joined form its neighbours call
// for.
CString ReshapePersianText(const CString& text);

// A Windows-1256 text in logical order becomes font code in display order: a line with Persian
// text is laid out as a right-to-left paragraph, as a standard shaper does (PersianTextBidi.h);
// numbers of Persian text show Persian digits; the letters keep one code each and are joined as
// they are drawn.
CString ReorderForDisplay(const CString& text);

// Font digits, the font's comma and its question mark become "0"-"9", ',' and '?'.
CString FontDigitsToAscii(const CString& text);

// 1 + the position of the code in the font letter set, or 0 when it is not a font letter.
int FontCodeIndex(BYTE code);

// The Windows-1256 text (one letter, or the two letters of the ligature in reading order) of a
// font code; a byte outside the font letter set gives itself.
CString FontCodeCharToText(BYTE code);

// The reverse road: font code in display order (what CFarsiEdit and ReorderForDisplay make,
// also with other text put in front of it) to UTF-16 in logical order, exactly the text that was
// typed or received; Persian digits go as ASCII digits. Callers count the result up to its
// first zero unit.
CBstr ConvertToBstr(const CString& text);

// Font code back to Windows-1256 of the same length, keeping the visual order, for a
// right-to-left system font on newer Windows.
CString ConvertToVisualText(const CString& text);

// A Persian text of the program's own with its placeholders filled in, in the font code in
// display order as boxes and windows draw it. The placeholders are filled before the reordering,
// so a name put in lands where a reader expects it.
template <typename... Args>
CString PersianFormat(const char16_t* format, Args... args)
{
    CString text;
    text.Format(NarrowToCp1256(format), args...);
    return ReorderForDisplay(text);
}
