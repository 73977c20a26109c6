// Word wrap of right-to-left text: a paragraph in display order breaks so that the first line
// holds its beginning (the words at the right end); left-to-right text wraps as before.
#include "platform/gdi/surface.h"
#include "platform/gdi/wingdi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace velor::platform;

namespace {

// Pixels of DrawText into a white memory surface.
std::vector<uint32_t> Draw(const char* face, const std::string& text, RECT box, UINT format)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 200, 120);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HFONT font = CreateFontA(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, NONANTIALIASED_QUALITY, 0, face);
    HGDIOBJ oldFont = SelectObject(dc, font);
    auto s = DCSurface(dc);
    std::fill(s->pixels.begin(), s->pixels.end(), 0xFFFFFF);
    SetBkMode(dc, TRANSPARENT);
    DrawTextA(dc, text.c_str(), int(text.size()), &box, format);
    std::vector<uint32_t> pixels = s->pixels;
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(font);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return pixels;
}

TEST(WordWrapTest, RightToLeftParagraphsBeginOnTheFirstLine)
{
    // A code face whose lower-case letters are Arabic letters; upper case stays Latin.
    char32_t map[256];
    for (int i = 0; i < 256; ++i)
        map[i] = char32_t(i);
    for (int c = 'a'; c <= 'z'; ++c)
        map[c] = char32_t(0x0628 + (c - 'a') % 18);
    SetFaceCharacterMap("Wrap Code", map);

    // The box holds two of the words on a line. Each expected picture is the lines drawn one by
    // one, centred, on lines 16 pixels apart (the face's height).
    HDC probe = CreateCompatibleDC(nullptr);
    HFONT font = CreateFontA(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, NONANTIALIASED_QUALITY, 0, "Wrap Code");
    HGDIOBJ old = SelectObject(probe, font);
    SIZE word{}, pair{};
    GetTextExtentPoint32A(probe, "bbb", 3, &word);
    GetTextExtentPoint32A(probe, "bbb ccc", 7, &pair);
    TEXTMETRICA tm{};
    GetTextMetricsA(probe, &tm);
    SelectObject(probe, old);
    DeleteObject(font);
    DeleteDC(probe);
    const int width = pair.cx + word.cx / 2;

    struct {
        const char* name;
        std::string text;
        UINT format;
        std::vector<std::string> lines;
    } cases[] = {
        {"display order: the last words are read first", "aaa bbb ccc ddd eee", DT_CENTER | DT_WORDBREAK,
         {"ddd eee", "bbb ccc", "aaa"}},
        {"Latin text in the same face wraps from its left", "AAA BBB CCC DDD EEE", DT_CENTER | DT_WORDBREAK,
         {"AAA BBB", "CCC DDD", "EEE"}},
        {"asked for by DT_RTLREADING", "AAA BBB CCC", DT_CENTER | DT_WORDBREAK | DT_RTLREADING, {"BBB CCC", "AAA"}},
        {"each paragraph on its own", "aaa bbb ccc\nddd", DT_CENTER | DT_WORDBREAK, {"bbb ccc", "aaa", "ddd"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RECT box{0, 0, width, 120};
        std::vector<uint32_t> expected(200 * 120, 0xFFFFFF);
        for (size_t i = 0; i < c.lines.size(); ++i) {
            const RECT line{0, LONG(i) * tm.tmHeight, width, LONG(i + 1) * tm.tmHeight};
            const std::vector<uint32_t> one = Draw("Wrap Code", c.lines[i], line, DT_CENTER | DT_SINGLELINE);
            for (size_t p = 0; p < one.size(); ++p)
                if (one[p] != 0xFFFFFF)
                    expected[p] = one[p];
        }
        EXPECT_TRUE(Draw("Wrap Code", c.text, box, c.format) == expected);
    }
}

}  // namespace
