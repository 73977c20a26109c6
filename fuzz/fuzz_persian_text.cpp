// fuzz-deps: GUIClasses
//
// The Persian text conversions on any bytes and any UTF-16: received lines are narrowed and put
// in display order, typed lines are widened back for sending. The first input byte picks the
// road, the rest is the text:
//   0  the bytes as font code / Windows-1256 through every conversion; as a reading order (without
//      marks), laid out for display and read back, they must come back the same;
//   1  the bytes as UTF-16LE units, narrowed with and without the keheh flag, then shown;
//   2  the bytes mapped onto Persian letters and blanks: shown, then sent back, must give the
//      same words; a conversation page holds the same words after its right-to-left mark.
#include "GUIClasses/FarsiTables.h"
#include "GUIClasses/PersianText.h"
#include "GUIClasses/PersianTextBidi.h"
#include "GUIClasses/WebBrowser2.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_persian_text: %s\n", what);
        std::abort();
    }
}

bool HasNul(const CString& text)
{
    return std::memchr(text.GetString(), 0, size_t(text.GetLength())) != nullptr;
}

size_t CountUnits(const CBstr& wide, WCHAR unit)
{
    return size_t(std::count(wide.View().begin(), wide.View().end(), unit));
}

// The conversions between 8-bit forms that work byte by byte keep one byte per byte; widening a
// typed line adds no zero unit (it would end the message early on the wire) and no ';' (the
// field separator of the frame it goes into); display order always reads back; drawing names
// only bytes of its text.
void BytesRoad(const CString& text)
{
    const int n = text.GetLength();
    ReorderForDisplay(text);
    Check(ReshapePersianText(text).GetLength() == n, "ReshapePersianText changed the length");
    Check(MapToFontCodes(text).GetLength() == n, "MapToFontCodes changed the length");
    Check(FontDigitsToAscii(text).GetLength() == n, "FontDigitsToAscii changed the length");
    Check(ConvertToVisualText(text).GetLength() == n, "ConvertToVisualText changed the length");

    const CBstr wide = ConvertToBstr(text);
    Check(wide.Data()[wide.Length()] == 0, "ConvertToBstr result not terminated");
    if (!HasNul(text))
        Check(wide.LengthToFirstZero() == wide.Length(), "ConvertToBstr made a zero unit");
    Check(CountUnits(wide, u';') == size_t(std::count(text.str().begin(), text.str().end(), ';')),
          "ConvertToBstr changed the number of ';'");

    std::string logical = text.str();
    logical.erase(std::remove_if(logical.begin(), logical.end(),
                                 [](char c) { return BYTE(c) == FONT_CODE_RUN_MARK || BYTE(c) == FONT_CODE_PARAGRAPH_MARK; }),
                  logical.end());
    const std::string shown = persian::LogicalToDisplay(logical);
    const persian::DisplayLayout layout = persian::DisplayToLogical(shown);
    Check(layout.logical == logical, "a display text did not read back as its reading order");
    Check(layout.logicalOf.size() == shown.size(), "a display text has no origin for every byte");
    const std::string page = PersianPageText(text);
    Check(!page.empty() && page[0] == '\xFE', "a page's Persian text without its mark");
    if (!HasNul(text))
        Check(page.find('\0') == std::string::npos, "a page's Persian text with a NUL");
    for (const velor::platform::DrawnChar& c : persian::ShapeForDrawing(text.str()))
        Check(c.source >= 0 && c.source < n, "drawing named a byte outside the text");

    for (BYTE b : text.str()) {
        const BYTE unjoined = ToUnjoinedForm(b);
        Check(ToUnjoinedForm(unjoined) == unjoined, "ToUnjoinedForm is not settled after one step");
        const int index = FontCodeIndex(b);
        Check(index >= 0 && index <= FONT_LETTER_COUNT, "FontCodeIndex out of range");
        const CString letters = FontCodeCharToText(b);
        Check(letters.GetLength() >= 1 && letters.GetLength() <= 2, "a font code gave no text");
    }
}

// Narrowing: one byte per unit up to the first zero unit, never a NUL, and a delimiter only
// where the unit was that delimiter.
void WideRoad(const std::u16string& units)
{
    static const char kDelimiters[] = ";=,|: ";
    const size_t end = std::min(units.size(), units.find(u'\0'));
    for (BOOL keheh : {FALSE, TRUE}) {
        CString narrow;
        ConvertWideText(narrow, reinterpret_cast<const WCHAR*>(units.c_str()), keheh);
        const std::string& s = narrow.str();
        Check(s.size() == end, "ConvertWideText is not one byte per unit");
        for (size_t i = 0; i < end; ++i) {
            Check(s[i] != 0, "ConvertWideText made a NUL");
            for (const char* d = kDelimiters; *d; ++d) {
                if ((s[i] == *d) != (units[i] == char16_t(*d))) {
                    std::fprintf(stderr, "fuzz_persian_text: unit 0x%04X narrowed to 0x%02X\n",
                                 unsigned(units[i]), unsigned(BYTE(s[i])));
                    std::abort();
                }
            }
        }
        // What a received Persian line goes through before it is shown, and back.
        const CString shown = ReorderForDisplay(narrow);
        const CBstr back = ConvertToBstr(shown);
        Check(back.LengthToFirstZero() == back.Length(), "a shown line widened to a zero unit");
    }
    CString none;
    ConvertWideText(none, nullptr, FALSE);
    Check(none.IsEmpty(), "a null text did not narrow to nothing");
}

// Letters whose text is their own byte (keheh and Arabic kaf come back as other letters, as the
// conversion's own tests say; 0xF7 of the letter list is the division sign, which comes back as
// itself), digits, signs and blanks.
void RoundTrip(const uint8_t* data, size_t size)
{
    static const std::vector<char> alphabet = [] {
        std::vector<char> a{' ', '.', ':', '(', ')', '-', '!', '/', '\xAB', '\xBB', '\xBF', '\xA1', '\x9D'};
        for (int i = 0; i < PERSIAN_LETTER_CP1256_COUNT; ++i) {
            const char c = static_cast<char>(g_PersianLettersCp1256[i]);
            if (c != '\x98' && c != '\xDF')
                a.push_back(c);
        }
        for (char c : std::string("0123456789abcXYZ"))
            a.push_back(c);
        return a;
    }();
    std::string logical;
    for (size_t i = 0; i < size; ++i)
        logical.push_back(alphabet[data[i] % alphabet.size()]);

    const CString shown = ReorderForDisplay(CString(logical));
    const CBstr wide = ConvertToBstr(shown);
    CString back;
    ConvertWideText(back, wide.Data(), FALSE);
    if (back.str() != logical) {
        std::fprintf(stderr, "fuzz_persian_text: %zu bytes came back as %d\n", logical.size(),
                     back.GetLength());
        std::abort();
    }
    Check(PersianPageText(shown) == "\xFE" + logical, "a page does not hold the line's reading order");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t road = data[0] % 3;
    ++data;
    --size;
    if (road == 0) {
        BytesRoad(CString(reinterpret_cast<const char*>(data), int(size)));
    } else if (road == 1) {
        std::u16string units;
        for (size_t i = 0; i + 1 < size; i += 2)
            units.push_back(char16_t(data[i] | data[i + 1] << 8));
        WideRoad(units);
    } else {
        RoundTrip(data, size);
    }
    return 0;
}
