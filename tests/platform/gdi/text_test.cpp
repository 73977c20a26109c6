#include "platform/gdi/surface.h"
#include "platform/gdi/wingdi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace velor::platform;

namespace {

// A white memory surface with a font selected; text drawn black and transparent.
class TextCanvas : public ::testing::Test {
protected:
    void Make(int w, int h, const char* face = "Tahoma", int height = -16)
    {
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateCompatibleBitmap(dc_, w, h);
        oldBitmap_ = SelectObject(dc_, bitmap_);
        font_ = CreateFontA(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, NONANTIALIASED_QUALITY, 0, face);
        oldFont_ = SelectObject(dc_, font_);
        Clear();
        SetBkMode(dc_, TRANSPARENT);
    }
    void Clear()
    {
        auto s = DCSurface(dc_);
        std::fill(s->pixels.begin(), s->pixels.end(), 0xFFFFFF);
    }
    void TearDown() override
    {
        SelectObject(dc_, oldFont_);
        SelectObject(dc_, oldBitmap_);
        DeleteObject(font_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    RECT Ink() const
    {
        auto s = DCSurface(dc_);
        RECT r{s->width, s->height, 0, 0};
        for (int y = 0; y < s->height; ++y)
            for (int x = 0; x < s->width; ++x)
                if (s->At(x, y) != 0xFFFFFF) {
                    r.left = std::min<LONG>(r.left, x);
                    r.top = std::min<LONG>(r.top, y);
                    r.right = std::max<LONG>(r.right, x + 1);
                    r.bottom = std::max<LONG>(r.bottom, y + 1);
                }
        return r.right ? r : RECT{0, 0, 0, 0};
    }
    SIZE Extent(const std::string& s)
    {
        SIZE size{};
        EXPECT_TRUE(GetTextExtentPoint32A(dc_, s.c_str(), int(s.size()), &size));
        return size;
    }
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HFONT font_ = nullptr;
    HGDIOBJ oldBitmap_ = nullptr, oldFont_ = nullptr;
};

}  // namespace

TEST(FontFiles, FacesResolveToTheirFiles)
{
    EXPECT_NE(ResolveFontFile("Iran System", false).find("nazli"), std::string::npos);
    EXPECT_NE(ResolveFontFile("Tahoma", false).find("DejaVuSans.ttf"), std::string::npos);
    EXPECT_NE(ResolveFontFile("Arial", true).find("DejaVuSans-Bold"), std::string::npos);
    EXPECT_NE(ResolveFontFile("Times New Roman", false).find("DejaVuSerif"), std::string::npos);
}

TEST_F(TextCanvas, ExtentsAddUpAndMetricsAgree)
{
    Make(200, 40);
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(dc_, &tm));
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    EXPECT_GE(tm.tmHeight, 16);
    SIZE ab = Extent("ab"), a = Extent("a"), b = Extent("b");
    EXPECT_EQ(ab.cx, a.cx + b.cx);
    EXPECT_EQ(ab.cy, tm.tmHeight);
    EXPECT_EQ(Extent("").cx, 0);
    EXPECT_GT(Extent("WWW").cx, Extent("iii").cx);
}

TEST_F(TextCanvas, PositiveHeightIsTheCellHeight)
{
    Make(10, 10, "Tahoma", 20);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc_, &tm);
    EXPECT_NEAR(tm.tmHeight, 20, 1);
}

TEST_F(TextCanvas, DrawTextAlignsInItsRectangle)
{
    Make(300, 60);
    const std::string text = "Hello";
    int w = Extent(text).cx;
    TEXTMETRICA tm{};
    GetTextMetricsA(dc_, &tm);
    struct Case {
        const char* what;
        UINT format;
        int expectedLeft;  // pen start; ink lies within a few pixels of it
    } cases[] = {
        {"left", DT_LEFT | DT_SINGLELINE, 10},
        {"centre", DT_CENTER | DT_SINGLELINE, 10 + (280 - w) / 2},
        {"right", DT_RIGHT | DT_SINGLELINE, 290 - w},
    };
    for (const Case& c : cases) {
        Clear();
        RECT r{10, 0, 290, 60};
        int h = DrawTextA(dc_, text.c_str(), -1, &r, c.format);
        EXPECT_EQ(h, tm.tmHeight) << c.what;
        RECT ink = Ink();
        EXPECT_NEAR(ink.left, c.expectedLeft, 2) << c.what;
        EXPECT_NEAR(ink.right, c.expectedLeft + w, 2) << c.what;
        EXPECT_GE(ink.top, 0) << c.what;
        EXPECT_LE(ink.bottom, tm.tmHeight) << c.what;
    }
    // Vertical centre: the line sits in the middle of the rectangle.
    Clear();
    RECT r{10, 0, 290, 60};
    int h = DrawTextA(dc_, "x", -1, &r, DT_SINGLELINE | DT_VCENTER);
    int top = (60 - tm.tmHeight) / 2;
    EXPECT_EQ(h, top + tm.tmHeight);
    RECT ink = Ink();
    EXPECT_GE(ink.top, top);
    EXPECT_LE(ink.bottom, top + tm.tmHeight);
}

TEST_F(TextCanvas, WordBreakWrapsAtSpacesAndLinesBreakAtNewlines)
{
    Make(300, 200);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc_, &tm);
    int word = Extent("word").cx;
    RECT r{0, 0, word * 2 + Extent(" ").cx, 200};  // room for two words a line
    int h = DrawTextA(dc_, "word word word word word", -1, &r, DT_WORDBREAK);
    EXPECT_EQ(h, 3 * tm.tmHeight);
    Clear();
    RECT r2{0, 0, 300, 200};
    EXPECT_EQ(DrawTextA(dc_, "one\ntwo\r\nthree", -1, &r2, DT_LEFT), 3 * tm.tmHeight);
    // A word wider than the box keeps its own line rather than vanishing.
    RECT narrow{0, 0, 5, 200};
    EXPECT_EQ(DrawTextA(dc_, "long words", -1, &narrow, DT_WORDBREAK | DT_NOCLIP), 2 * tm.tmHeight);
    // Single line ignores newlines.
    EXPECT_EQ(DrawTextA(dc_, "a\nb", -1, &r2, DT_SINGLELINE | DT_CALCRECT), tm.tmHeight);
    EXPECT_EQ(r2.right - r2.left, Extent("ab").cx);
}

TEST_F(TextCanvas, CalcRectMeasuresWithoutDrawing)
{
    Make(300, 100);
    RECT r{5, 5, 5, 5};
    TEXTMETRICA tm{};
    GetTextMetricsA(dc_, &tm);
    int h = DrawTextA(dc_, "abc\nabcdef", -1, &r, DT_CALCRECT);
    EXPECT_EQ(h, 2 * tm.tmHeight);
    EXPECT_EQ(r.right - r.left, Extent("abcdef").cx);
    EXPECT_EQ(r.bottom - r.top, 2 * tm.tmHeight);
    EXPECT_EQ(Ink().right, 0);
}

TEST_F(TextCanvas, PrefixesAreRemovedAndUnderlined)
{
    Make(200, 40);
    RECT r{0, 0, 200, 40};
    DrawTextA(dc_, "&File", -1, &r, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(r.right, Extent("File").cx);
    r = RECT{0, 0, 200, 40};
    DrawTextA(dc_, "a&&b", -1, &r, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(r.right, Extent("a&b").cx);
    r = RECT{0, 0, 200, 40};
    DrawTextA(dc_, "a&&b", -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    EXPECT_EQ(r.right, Extent("a&&b").cx);

    // The underline of "&x" runs along the baseline + 1 under x only.
    TEXTMETRICA tm{};
    GetTextMetricsA(dc_, &tm);
    r = RECT{0, 0, 200, 40};
    DrawTextA(dc_, "o&x", -1, &r, DT_SINGLELINE);
    auto s = DCSurface(dc_);
    int y = tm.tmAscent + 1;
    int ox = Extent("o").cx;
    EXPECT_EQ(s->At(ox + 1, y), 0u);
    EXPECT_EQ(s->At(ox / 2, y), 0xFFFFFFu);
}

TEST_F(TextCanvas, ClipsToTheRectangleUnlessNoClip)
{
    Make(200, 40);
    RECT r{0, 0, 10, 40};
    DrawTextA(dc_, "WWWWWW", -1, &r, DT_SINGLELINE);
    EXPECT_LE(Ink().right, 10);
    Clear();
    DrawTextA(dc_, "WWWWWW", -1, &r, DT_SINGLELINE | DT_NOCLIP);
    EXPECT_GT(Ink().right, 10);
}

TEST_F(TextCanvas, OpaqueModeFillsTheTextBackground)
{
    Make(100, 40);
    SetBkMode(dc_, OPAQUE);
    SetBkColor(dc_, RGB(0, 0, 255));
    RECT r{0, 0, 100, 40};
    DrawTextA(dc_, "i", -1, &r, DT_SINGLELINE);
    auto s = DCSurface(dc_);
    EXPECT_EQ(s->At(0, 0), PixelFromColor(RGB(0, 0, 255)));
    EXPECT_EQ(s->At(99, 0), 0xFFFFFFu);
}

TEST_F(TextCanvas, EightBitFontCodesDrawTheirMappedCharacters)
{
    // Byte 0x41 of a registered code draws U+0628 (beh); without the map it draws 'A'.
    char32_t map[256];
    for (int i = 0; i < 256; ++i)
        map[i] = char32_t(i);
    map[0x41] = U'\u0628';
    map[0x42] = 0;  // draws nothing
    SetFaceCharacterMap("Test Code", map);
    Make(100, 40, "Test Code", -24);
    TextOutA(dc_, 10, 0, "A", 1);
    RECT beh = Ink();
    Clear();
    HFONT plain = CreateFontA(-24, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, NONANTIALIASED_QUALITY, 0, "Tahoma");
    HGDIOBJ old = SelectObject(dc_, plain);
    TextOutA(dc_, 10, 0, "A", 1);
    RECT a = Ink();
    SelectObject(dc_, old);
    DeleteObject(plain);
    // Beh has its dot below the baseline; 'A' stays above it.
    TEXTMETRICA tm{};
    GetTextMetricsA(dc_, &tm);
    EXPECT_GT(beh.bottom, tm.tmAscent + 1);
    EXPECT_LE(a.bottom, tm.tmAscent + 1);
    EXPECT_GT(a.bottom, 0);
    Clear();
    TextOutA(dc_, 10, 0, "B", 1);
    EXPECT_EQ(Ink().right, 0);
}

// DT_BOTTOM places one visual line at the bottom even without DT_SINGLELINE (the menu bar draws
// its labels so); text of two lines stays at the top. DT_PREFIXONLY draws the mnemonic's
// underline and no letters.
TEST_F(TextCanvas, BottomForOneVisualLineAndPrefixOnly)
{
    Make(200, 80);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc_, &tm);
    RECT r{0, 0, 200, 80};
    DrawTextA(dc_, "Menu", -1, &r, DT_CENTER | DT_BOTTOM);
    RECT ink = Ink();
    EXPECT_GE(ink.top, 80 - tm.tmHeight);
    EXPECT_LE(ink.bottom, 80);

    Clear();
    DrawTextA(dc_, "two\nlines", -1, &r, DT_CENTER | DT_BOTTOM);
    EXPECT_LT(Ink().top, tm.tmHeight);

    Clear();
    DrawTextA(dc_, "&File", -1, &r, DT_LEFT | DT_SINGLELINE | DT_PREFIXONLY);
    ink = Ink();
    EXPECT_EQ(ink.bottom - ink.top, 1) << "only the underline";
    EXPECT_LE(ink.right - ink.left, Extent("F").cx);
    Clear();
    DrawTextA(dc_, "File", -1, &r, DT_LEFT | DT_SINGLELINE | DT_PREFIXONLY);
    EXPECT_EQ(Ink().right, 0) << "no mnemonic, nothing drawn";
}

// A face whose characters depend on their neighbours: here every 'x' followed by 'y' draws as
// one ligature (U+FEFB, lam-alef), '~' as a zero-width non-joiner and '|' as nothing; the rest
// as themselves.
std::vector<velor::platform::DrawnChar> TestShaper(std::string_view text)
{
    std::vector<velor::platform::DrawnChar> out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '|')
            continue;
        if (text[i] == '~') {
            out.push_back({U'\u200C', int(i)});
            continue;
        }
        if (text[i] == 'x' && i + 1 < text.size() && text[i + 1] == 'y') {
            out.push_back({U'\uFEFB', int(i)});
            ++i;
            continue;
        }
        out.push_back({char32_t(static_cast<unsigned char>(text[i])), int(i)});
    }
    return out;
}

TEST_F(TextCanvas, AFacesTextShaperPicksTheGlyphsOfAWholeText)
{
    Make(200, 40, "Shaped Code", -24);
    const HFONT font = static_cast<HFONT>(GetCurrentObject(dc_, OBJ_FONT));
    SIZE before{};
    GetTextExtentPoint32A(dc_, "xy|", 3, &before);
    // A shaper installed after the font was first used counts from then on.
    SetFaceTextShaper("Shaped Code", TestShaper);
    const std::vector<unsigned> ids = TextGlyphIds(font, "axy|~");
    ASSERT_EQ(ids.size(), 3u);  // 'a', the ligature and the non-joiner
    EXPECT_NE(ids[1], 0u) << "the ligature is a glyph of the face";
    EXPECT_NE(ids[1], TextGlyphIds(font, "x")[0]);
    // A zero-width character is a blank of no width, as a shaper draws it.
    EXPECT_EQ(ids[2], TextGlyphIds(font, " ")[0]);
    SIZE joiner{};
    GetTextExtentPoint32A(dc_, "~", 1, &joiner);
    EXPECT_EQ(joiner.cx, 0);
    SIZE after{};
    GetTextExtentPoint32A(dc_, "xy|", 3, &after);
    EXPECT_NE(after.cx, before.cx) << "the width is that of the ligature";
    // An underlined prefix names the byte it came from, also behind bytes that draw nothing.
    RECT r{0, 0, 200, 40};
    DrawTextA(dc_, "||&xy", -1, &r, DT_SINGLELINE);
    const RECT withPrefix = Ink();
    Clear();
    DrawTextA(dc_, "||xy", -1, &r, DT_SINGLELINE);
    EXPECT_GT(withPrefix.bottom, Ink().bottom) << "the ligature is underlined";
    SetFaceTextShaper("Shaped Code", nullptr);
}
