/*
 * Tests the drawing layer through memory DCs: block copies with clipping and raster operations,
 * stretching, DIB decoding, transparent and gradient fills, brushes, pens, rectangles, bitmap
 * creation failures, object bookkeeping, DC state and PNG output. Canvas pairs a memory DC with a
 * filled bitmap and puts the original selection back before deleting, since DeleteObject refuses
 * an object that is still selected. GdiTest records the object totals in SetUp and compares them
 * in TearDown, so each test must free every pen, brush, bitmap and DC it makes. Canvas locals are
 * destroyed when the test body ends, before TearDown runs.
 */
#include "platform/gdi/surface.h"
#include "platform/gdi/wingdi.h"
#include "platform/win/winbase.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

using namespace velor::platform;

namespace {

// A memory DC with its own bitmap, filled with one colour; cleans up and checks for leaks.
class Canvas {
public:
    Canvas(int w, int h, COLORREF fill = RGB(255, 255, 255))
    {
        // Drawing on this DC reaches the bitmap selected next; the previous selection is kept in
        // old so the destructor can put it back.
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateCompatibleBitmap(dc, w, h);
        old = SelectObject(dc, bitmap);
        RECT r{0, 0, w, h};
        // The brush is needed only for this fill, so it is deleted at once; otherwise the
        // fixture's leak check would count it.
        HBRUSH b = CreateSolidBrush(fill);
        FillRect(dc, &r, b);
        DeleteObject(b);
    }
    ~Canvas()
    {
        // Reselecting the previous object detaches the bitmap first so DeleteObject can remove it;
        // the DC goes last.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    COLORREF At(int x, int y) const { return GetPixel(dc, x, y); }
    // The bounding box of pixels that differ from `bg` (empty when none do).
    RECT Ink(COLORREF bg = RGB(255, 255, 255)) const
    {
        // Reads the raw surface behind the DC; ColorFromPixel turns each stored pixel into a
        // COLORREF so it compares with bg.
        auto s = DCSurface(dc);
        // Left and top start at the far edge and right and bottom at 0, so min and max close in on
        // the ink; one differing pixel at (2,3) gives {2,3,3,4}.
        RECT r{s->width, s->height, 0, 0};
        for (int y = 0; y < s->height; ++y)
            for (int x = 0; x < s->width; ++x)
                if (ColorFromPixel(s->At(x, y)) != bg) {
                    r.left = std::min<LONG>(r.left, x);
                    r.top = std::min<LONG>(r.top, y);
                    r.right = std::max<LONG>(r.right, x + 1);
                    r.bottom = std::max<LONG>(r.bottom, y + 1);
                }
        // Right stays 0 only when no pixel differed, because any hit sets it to at least 1.
        if (r.right == 0)
            r = RECT{0, 0, 0, 0};
        return r;
    }
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
};

class GdiTest : public ::testing::Test {
protected:
    void SetUp() override { before_ = CountGdiObjects(); }
    void TearDown() override
    {
        GdiObjectCounts after = CountGdiObjects();
        // Only the total is compared, so a leak of any kind is caught without per-kind
        // expectations.
        EXPECT_EQ(after.Total(), before_.Total()) << "GDI objects leaked";
    }
    GdiObjectCounts before_;
};

// Writes a 4-colour source: red, green / blue, white (2 x 2).
void Paint2x2(Canvas& c)
{
    SetPixel(c.dc, 0, 0, RGB(255, 0, 0));
    SetPixel(c.dc, 1, 0, RGB(0, 255, 0));
    SetPixel(c.dc, 0, 1, RGB(0, 0, 255));
    SetPixel(c.dc, 1, 1, RGB(255, 255, 255));
}

}  // namespace

TEST_F(GdiTest, BitBltCopiesAndClipsToTheTarget)
{
    Canvas src(2, 2);
    Paint2x2(src);
    Canvas dst(3, 3, RGB(9, 9, 9));
    // A 2x2 copy at (2,2) on a 3x3 target: only the source's red top-left pixel lands inside, the
    // rest falls off the target, and the call still succeeds.
    ASSERT_TRUE(BitBlt(dst.dc, 2, 2, 2, 2, src.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(dst.At(2, 2), RGB(255, 0, 0));
    // (1,1) lies outside the destination rectangle, so it keeps the fill.
    EXPECT_EQ(dst.At(1, 1), RGB(9, 9, 9));
    ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 2, 2, src.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(dst.At(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(dst.At(1, 0), RGB(0, 255, 0));
    EXPECT_EQ(dst.At(0, 1), RGB(0, 0, 255));
    EXPECT_EQ(dst.At(1, 1), RGB(255, 255, 255));
    // Source pixels outside the source bitmap leave the target alone.
    ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 3, 1, src.dc, 1, 0, SRCCOPY));
    // Target x 0 maps to source x 1, the green pixel.
    EXPECT_EQ(dst.At(0, 0), RGB(0, 255, 0));
    EXPECT_EQ(dst.At(1, 0), RGB(0, 255, 0));  // unchanged from the first copy
    // Target x 2 maps to source x 3, past the 2-wide source, so it keeps the 9,9,9 fill.
    EXPECT_EQ(dst.At(2, 0), RGB(9, 9, 9));
}

TEST_F(GdiTest, RasterOperations)
{
    // Source 0F,F0,3C over target 3F,00,00, per channel: SRCPAINT ORs red to 0F|3F = 3F, SRCINVERT
    // XORs it to 30, and DSTINVERT ignores the source, giving ~3F = C0 and ~00 = FF.
    struct Case {
        DWORD rop;
        COLORREF expected;
    } cases[] = {
        {SRCCOPY, RGB(0x0F, 0xF0, 0x3C)},   {SRCPAINT, RGB(0x3F, 0xF0, 0x3C)},
        {SRCAND, RGB(0x0F, 0x00, 0x00)},    {SRCINVERT, RGB(0x30, 0xF0, 0x3C)},
        {NOTSRCCOPY, RGB(0xF0, 0x0F, 0xC3)}, {DSTINVERT, RGB(0xC0, 0xFF, 0xFF)},
        {BLACKNESS, RGB(0, 0, 0)},          {WHITENESS, RGB(255, 255, 255)},
        {PATCOPY, RGB(1, 2, 3)},
    };
    for (const Case& c : cases) {
        Canvas src(1, 1, RGB(0x0F, 0xF0, 0x3C));
        Canvas dst(1, 1, RGB(0x3F, 0x00, 0x00));
        // PATCOPY takes the selected brush's colour, so each case selects a 1,2,3 brush and
        // restores the old brush before deleting it.
        HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
        HGDIOBJ oldBrush = SelectObject(dst.dc, brush);
        EXPECT_TRUE(BitBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, c.rop));
        // The ROP is printed in hex to name a failing case.
        EXPECT_EQ(dst.At(0, 0), c.expected) << std::hex << c.rop;
        SelectObject(dst.dc, oldBrush);
        DeleteObject(brush);
    }
}

TEST_F(GdiTest, BlitWithinOneSurfaceReadsTheOldPixels)
{
    Canvas c(3, 1);
    SetPixel(c.dc, 0, 0, RGB(1, 1, 1));
    SetPixel(c.dc, 1, 0, RGB(2, 2, 2));
    SetPixel(c.dc, 2, 0, RGB(3, 3, 3));
    // Source and target overlap: target x 1 reads source x 0 and x 2 reads x 1. The expected 1,2
    // shows the copy reads the original pixels; reading pixels already overwritten would give 1,1.
    BitBlt(c.dc, 1, 0, 2, 1, c.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(c.At(0, 0), RGB(1, 1, 1));
    EXPECT_EQ(c.At(1, 0), RGB(1, 1, 1));
    EXPECT_EQ(c.At(2, 0), RGB(2, 2, 2));
}

TEST_F(GdiTest, StretchBltTakesTheNearestPixel)
{
    Canvas src(2, 2);
    Paint2x2(src);
    Canvas big(4, 4);
    // Doubling: each target pixel takes source (x/2, y/2).
    ASSERT_TRUE(StretchBlt(big.dc, 0, 0, 4, 4, src.dc, 0, 0, 2, 2, SRCCOPY));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(big.At(x, y), src.At(x / 2, y / 2)) << x << "," << y;

    Canvas small(1, 1);
    // Shrinking 4x4 to 1x1 yields the top-left red pixel from the stretch above.
    ASSERT_TRUE(StretchBlt(small.dc, 0, 0, 1, 1, big.dc, 0, 0, 4, 4, SRCCOPY));
    EXPECT_EQ(small.At(0, 0), RGB(255, 0, 0));

    Canvas mirrored(2, 1);
    // A negative destination width mirrors: drawing runs left from x 1, so source red lands at 1
    // and green at 0.
    ASSERT_TRUE(StretchBlt(mirrored.dc, 1, 0, -2, 1, src.dc, 0, 0, 2, 1, SRCCOPY));
    EXPECT_EQ(mirrored.At(0, 0), RGB(0, 255, 0));
    EXPECT_EQ(mirrored.At(1, 0), RGB(255, 0, 0));
}

TEST_F(GdiTest, StretchDIBitsReadsBottomUpDibsOfEveryDepth)
{
    // A 3 x 2 picture: top row red, green, blue; bottom row white, black, red.
    const COLORREF want[2][3] = {{RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)},
                                 {RGB(255, 255, 255), RGB(0, 0, 0), RGB(255, 0, 0)}};
    // Palette: 0 black, 1 white, 2 red, 3 green, 4 blue.
    const RGBQUAD pal[5] = {{0, 0, 0, 0}, {255, 255, 255, 0}, {0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}};
    // RGBQUAD lists blue first, so pal[2] {0,0,255} is red and pal[4] {255,0,0} is blue; idx picks
    // entries that reproduce want.
    const int idx[2][3] = {{2, 3, 4}, {1, 0, 2}};
    for (int bpp : {1, 4, 8, 24}) {
        SCOPED_TRACE(bpp);
        // Room for the header and a full 256-entry colour table, since BITMAPINFO itself holds
        // only one colour entry.
        std::vector<uint8_t> mem(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
        auto* info = reinterpret_cast<BITMAPINFO*>(mem.data());
        // Size 40, width 3, height 2 (positive, so rows are stored bottom-up), one plane, the
        // tested depth, no compression.
        info->bmiHeader = BITMAPINFOHEADER{40, 3, 2, 1, WORD(bpp), BI_RGB, 0, 0, 0, 0, 0};
        auto* colors = reinterpret_cast<RGBQUAD*>(mem.data() + sizeof(BITMAPINFOHEADER));
        std::memcpy(colors, pal, sizeof pal);
        std::vector<uint8_t> bits(2 * 12, 0);  // stride is at most 12 bytes here
        // Rows pad to 4 bytes: 3 pixels take (3+31)/32*4 = 4 bytes at 1 bpp, (12+31)/32*4 = 4 at 4
        // bpp, 4 at 8 bpp and (72+31)/32*4 = 12 at 24 bpp, so 2 x 12 bytes fits every depth.
        size_t stride = ((3 * size_t(bpp) + 31) / 32) * 4;
        for (int y = 0; y < 2; ++y) {
            // The top row (y 0) is stored second, at offset stride.
            uint8_t* row = bits.data() + stride * size_t(1 - y);  // bottom-up
            for (int x = 0; x < 3; ++x) {
                int i = idx[y][x];
                if (bpp == 1) {
                    // Two colours only: white (1) or black (0).
                    int bit = want[y][x] == RGB(255, 255, 255) ? 1 : 0;
                    // The leftmost pixel takes the most significant bit, so x 0 uses bit 7.
                    row[0] |= uint8_t(bit << (7 - x));
                } else if (bpp == 4) {
                    // Even x takes the high nibble and odd x the low one: x 0 and 1 share byte 0,
                    // and x 2 is the high nibble of byte 1.
                    row[x / 2] |= uint8_t(i << (x % 2 ? 0 : 4));
                } else if (bpp == 8) {
                    row[x] = uint8_t(i);
                } else {
                    // 24-bit pixels are stored blue, green, red.
                    row[3 * x] = pal[i].rgbBlue;
                    row[3 * x + 1] = pal[i].rgbGreen;
                    row[3 * x + 2] = pal[i].rgbRed;
                }
            }
        }
        Canvas c(3, 2, RGB(7, 7, 7));
        // The result is the number of scan lines drawn, 2 here.
        ASSERT_EQ(StretchDIBits(c.dc, 0, 0, 3, 2, 0, 0, 3, 2, bits.data(), info, DIB_RGB_COLORS, SRCCOPY), 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                // At 1 bpp only white is stored as 1, so every other pixel is expected as palette
                // entry 0, black.
                COLORREF expect = bpp == 1 ? (want[y][x] == RGB(255, 255, 255) ? want[y][x] : RGB(0, 0, 0)) : want[y][x];
                EXPECT_EQ(c.At(x, y), expect) << x << "," << y;
            }
        // The source rectangle of a bottom-up DIB counts from the lower-left corner: y 0 with
        // height 1 is the bottom row.
        Canvas one(3, 1, RGB(7, 7, 7));
        // Source row 0 is the stored bottom row (white, black, red), so (0,0) is white and (1,0)
        // black.
        ASSERT_EQ(StretchDIBits(one.dc, 0, 0, 3, 1, 0, 0, 3, 1, bits.data(), info, DIB_RGB_COLORS, SRCCOPY), 1);
        EXPECT_EQ(one.At(0, 0), RGB(255, 255, 255));
        EXPECT_EQ(one.At(1, 0), RGB(0, 0, 0));
    }
}

TEST_F(GdiTest, StretchDIBitsRefusesHeadersItCannotRead)
{
    BITMAPINFO info{};
    uint8_t bits[16] = {};
    Canvas c(2, 2);
    struct Case {
        const char* what;
        BITMAPINFOHEADER h;
    } cases[] = {
        {"compressed", {40, 2, 2, 1, 8, 1, 0, 0, 0, 0, 0}},
        {"16 bpp", {40, 2, 2, 1, 16, BI_RGB, 0, 0, 0, 0, 0}},
        {"zero width", {40, 0, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0}},
        {"huge", {40, 100000, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0}},
        {"short header", {12, 2, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0}},
    };
    // Each header must give 0 lines: compression 1 instead of BI_RGB, 16 bpp, zero width, a width
    // of 100000, and a header size of 12 instead of 40.
    for (const Case& k : cases) {
        info.bmiHeader = k.h;
        EXPECT_EQ(StretchDIBits(c.dc, 0, 0, 2, 2, 0, 0, 2, 2, bits, &info, DIB_RGB_COLORS, SRCCOPY), 0) << k.what;
    }
}

TEST_F(GdiTest, TransparentBltSkipsTheKeyColour)
{
    // The source is filled with the key colour; only pixel 1 differs.
    Canvas src(2, 1, RGB(255, 0, 255));
    SetPixel(src.dc, 1, 0, RGB(10, 20, 30));
    Canvas dst(4, 1, RGB(1, 1, 1));
    // Stretching 2 to 4 doubles each source pixel: targets 0 and 1 come from the key pixel and are
    // skipped, 2 and 3 come from pixel 1.
    ASSERT_TRUE(TransparentBlt(dst.dc, 0, 0, 4, 1, src.dc, 0, 0, 2, 1, RGB(255, 0, 255)));
    EXPECT_EQ(dst.At(0, 0), RGB(1, 1, 1));
    EXPECT_EQ(dst.At(1, 0), RGB(1, 1, 1));
    EXPECT_EQ(dst.At(2, 0), RGB(10, 20, 30));
    EXPECT_EQ(dst.At(3, 0), RGB(10, 20, 30));
    // A zero destination width is refused.
    EXPECT_FALSE(TransparentBlt(dst.dc, 0, 0, 0, 1, src.dc, 0, 0, 2, 1, 0));
}

TEST_F(GdiTest, GradientFillRunsFromEdgeToEdge)
{
    for (ULONG mode : {ULONG(GRADIENT_FILL_RECT_H), ULONG(GRADIENT_FILL_RECT_V)}) {
        Canvas c(4, 4, RGB(1, 1, 1));
        // Channels are 16-bit: red runs 0x0000 to 0xFF00, green the other way, and blue stays
        // 0x8000 across the rectangle (0,0)-(4,4).
        TRIVERTEX v[2] = {{0, 0, 0x0000, 0xFF00, 0x8000, 0}, {4, 4, 0xFF00, 0x0000, 0x8000, 0}};
        GRADIENT_RECT r{0, 1};
        ASSERT_TRUE(GradientFill(c.dc, v, 2, &r, 1, mode));
        for (int i = 0; i < 4; ++i) {
            // The horizontal mode varies along x and the vertical along y, so row 2 or column 2 is
            // sampled.
            COLORREF px = mode == GRADIENT_FILL_RECT_H ? c.At(i, 2) : c.At(2, i);
            // Channel = (c0 * (4 - i) + c1 * i) / 4 in 16 bits, then the high byte.
            EXPECT_EQ(GetRValue(px), (0xFF00 * i / 4) >> 8) << i;
            EXPECT_EQ(GetGValue(px), (0xFF00 * (4 - i) / 4) >> 8) << i;
            EXPECT_EQ(GetBValue(px), 0x80);
        }
        // Vertex index 5 is past the two vertices passed in, so the call fails.
        GRADIENT_RECT bad{0, 5};
        EXPECT_FALSE(GradientFill(c.dc, v, 2, &bad, 1, mode));
    }
}

TEST_F(GdiTest, FillsFramesAndPatterns)
{
    Canvas c(6, 6, RGB(0, 0, 0));
    RECT r{1, 1, 5, 5};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    // FrameRect draws a one-pixel border inside r: (1,1) and (4,4) are on it, (2,2) is inside, and
    // (5,5) lies outside because right and bottom are exclusive.
    FrameRect(c.dc, &r, red);
    EXPECT_EQ(c.At(1, 1), RGB(255, 0, 0));
    EXPECT_EQ(c.At(4, 4), RGB(255, 0, 0));
    EXPECT_EQ(c.At(2, 2), RGB(0, 0, 0));
    EXPECT_EQ(c.At(5, 5), RGB(0, 0, 0));
    RECT inner{2, 2, 4, 4};
    FillRect(c.dc, &inner, GetSysColorBrush(COLOR_BTNFACE));
    EXPECT_EQ(c.At(2, 2), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(c.At(3, 3), GetSysColor(COLOR_BTNFACE));
    // (4,3) is on the frame's right edge, beyond inner's exclusive right of 4.
    EXPECT_EQ(c.At(4, 3), RGB(255, 0, 0));
    // A system colour index + 1 is a brush too.
    FillRect(c.dc, &inner, reinterpret_cast<HBRUSH>(uintptr_t(COLOR_WINDOW + 1)));
    EXPECT_EQ(c.At(2, 2), GetSysColor(COLOR_WINDOW));
    DeleteObject(red);

    // A 2 x 2 checker pattern tiles from the DC's origin.
    Canvas pattern(2, 2, RGB(0, 0, 0));
    SetPixel(pattern.dc, 0, 0, RGB(255, 255, 255));
    SetPixel(pattern.dc, 1, 1, RGB(255, 255, 255));
    HBRUSH checker = CreatePatternBrush(pattern.bitmap);
    RECT all{0, 0, 6, 6};
    FillRect(c.dc, &all, checker);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(c.At(x, y), (x + y) % 2 ? RGB(0, 0, 0) : RGB(255, 255, 255));
    DeleteObject(checker);
}

TEST_F(GdiTest, LinesLeaveOutTheirEndPoint)
{
    Canvas c(6, 6);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
    HGDIOBJ old = SelectObject(c.dc, pen);
    POINT prev;
    // The previous position comes back through prev.
    MoveToEx(c.dc, 0, 5, &prev);
    LineTo(c.dc, 0, 0);
    LineTo(c.dc, 5, 0);
    LineTo(c.dc, 5, 5);
    // The first line's start (0,5) is drawn; its end (0,0) is drawn only as the start of the
    // second line.
    EXPECT_EQ(c.At(0, 5), RGB(0, 0, 255));
    EXPECT_EQ(c.At(0, 1), RGB(0, 0, 255));
    EXPECT_EQ(c.At(0, 0), RGB(0, 0, 255));
    EXPECT_EQ(c.At(4, 0), RGB(0, 0, 255));
    EXPECT_EQ(c.At(5, 0), RGB(0, 0, 255));  // start of the third line
    EXPECT_EQ(c.At(5, 4), RGB(0, 0, 255));
    EXPECT_EQ(c.At(5, 5), RGB(255, 255, 255));  // end point left out
    // The ink spans 0 to 6 both ways, since the left, top and right edges are covered and (0,5)
    // reaches the bottom row.
    RECT ink = c.Ink();
    EXPECT_EQ(ink.left, 0);
    EXPECT_EQ(ink.top, 0);
    EXPECT_EQ(ink.right, 6);
    EXPECT_EQ(ink.bottom, 6);
    POINT pos;
    GetCurrentPositionEx(c.dc, &pos);
    // The current position is the last LineTo target even though that pixel was not drawn.
    EXPECT_EQ(pos.x, 5);
    EXPECT_EQ(pos.y, 5);
    // A diagonal touches one pixel per step.
    MoveToEx(c.dc, 1, 1, nullptr);
    LineTo(c.dc, 4, 4);
    // From (1,1) to (4,4) the line draws (1,1), (2,2) and (3,3); (3,2) beside the diagonal stays
    // white.
    EXPECT_EQ(c.At(2, 2), RGB(0, 0, 255));
    EXPECT_EQ(c.At(3, 2), RGB(255, 255, 255));
    // With NULL_PEN selected, LineTo draws nothing.
    SelectObject(c.dc, GetStockObject(NULL_PEN));
    MoveToEx(c.dc, 1, 4, nullptr);
    LineTo(c.dc, 4, 4);
    EXPECT_EQ(c.At(2, 4), RGB(255, 255, 255));
    // The pen is deselected before it is deleted, since a selected object cannot be deleted.
    SelectObject(c.dc, old);
    DeleteObject(pen);
}

TEST_F(GdiTest, RectangleOutlinesWithThePenAndFillsWithTheBrush)
{
    Canvas c(5, 5);
    HBRUSH brush = CreateSolidBrush(RGB(0, 255, 0));
    HGDIOBJ oldBrush = SelectObject(c.dc, brush);
    // The default pen is black, so the outline (0,0)-(3,3) is black, the inside green, and (4,4)
    // past the exclusive corner stays white.
    Rectangle(c.dc, 0, 0, 4, 4);
    EXPECT_EQ(c.At(0, 0), RGB(0, 0, 0));
    EXPECT_EQ(c.At(3, 3), RGB(0, 0, 0));
    EXPECT_EQ(c.At(1, 2), RGB(0, 255, 0));
    EXPECT_EQ(c.At(4, 4), RGB(255, 255, 255));
    SelectObject(c.dc, oldBrush);
    DeleteObject(brush);
}

TEST_F(GdiTest, BitmapsOfZeroSizeAndFailures)
{
    HDC dc = CreateCompatibleDC(nullptr);
    // A zero-size bitmap is still created, reports 32 bits per pixel and can be selected, and
    // blits into it succeed.
    HBITMAP empty = CreateCompatibleBitmap(dc, 0, 0);
    ASSERT_NE(empty, nullptr);
    BITMAP bm{};
    ASSERT_EQ(GetObject(empty, sizeof bm, &bm), int(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 0);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    HGDIOBJ old = SelectObject(dc, empty);
    Canvas src(2, 2);
    EXPECT_TRUE(BitBlt(dc, 0, 0, 2, 2, src.dc, 0, 0, SRCCOPY));
    SelectObject(dc, old);
    EXPECT_TRUE(DeleteObject(empty));

    // Negative sizes fail, and a size too large to allocate fails with ERROR_NOT_ENOUGH_MEMORY.
    EXPECT_EQ(CreateCompatibleBitmap(dc, -1, 4), nullptr);
    EXPECT_EQ(CreateCompatibleBitmap(dc, 100000, 100000), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));

    // Makes only the next bitmap creation fail: the call after it fails, and the one after that
    // succeeds again.
    FailNextGdiCreations(GdiFailure::kBitmap, 1);
    EXPECT_EQ(CreateCompatibleBitmap(dc, 4, 4), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    HBITMAP ok = CreateCompatibleBitmap(dc, 4, 4);
    EXPECT_NE(ok, nullptr);
    DeleteObject(ok);
    // The same for the next DC creation; the failed call leaves nothing to free.
    FailNextGdiCreations(GdiFailure::kDC, 1);
    EXPECT_EQ(CreateCompatibleDC(dc), nullptr);
    DeleteDC(dc);
}

TEST_F(GdiTest, ObjectCountsFindLeaksAndSelectedObjectsStay)
{
    // Local counts bracket this test on their own, apart from the fixture's check.
    GdiObjectCounts start = CountGdiObjects();
    HDC dc = CreateCompatibleDC(nullptr);
    HPEN pen = CreatePen(PS_SOLID, 1, 0);
    HBRUSH brush = CreateSolidBrush(0);
    HFONT font = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Tahoma");
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 1, 1);
    GdiObjectCounts mid = CountGdiObjects();
    // Each creation raises its own kind's count by exactly one.
    EXPECT_EQ(mid.dcs - start.dcs, 1);
    EXPECT_EQ(mid.pens - start.pens, 1);
    EXPECT_EQ(mid.brushes - start.brushes, 1);
    EXPECT_EQ(mid.fonts - start.fonts, 1);
    EXPECT_EQ(mid.bitmaps - start.bitmaps, 1);

    HGDIOBJ oldPen = SelectObject(dc, pen);
    EXPECT_FALSE(DeleteObject(pen));  // still selected
    SelectObject(dc, oldPen);
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_FALSE(DeleteObject(pen));  // handles are not reused

    // A bitmap lives in one memory DC at a time.
    HDC other = CreateCompatibleDC(nullptr);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    // A bitmap already selected into dc cannot be selected into a second DC; the call returns
    // null.
    EXPECT_EQ(SelectObject(other, bitmap), nullptr);
    SelectObject(dc, oldBitmap);
    DeleteDC(other);

    EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));  // stock: a no-op
    EXPECT_EQ(GetObjectType(GetStockObject(WHITE_BRUSH)), DWORD(OBJ_BRUSH));
    DeleteObject(brush);
    DeleteObject(font);
    DeleteObject(bitmap);
    DeleteDC(dc);
    // Back to the starting total once everything is deleted.
    EXPECT_EQ(CountGdiObjects().Total(), start.Total());
}

TEST_F(GdiTest, SaveAndRestoreDC)
{
    Canvas c(1, 1);
    // RestoreDC with this id drops the pen and text colour set afterwards, bringing back the
    // default black text and the earlier pen, which also lets the pen be deleted.
    int saved = SaveDC(c.dc);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
    SelectObject(c.dc, pen);
    SetTextColor(c.dc, RGB(9, 9, 9));
    ASSERT_TRUE(RestoreDC(c.dc, saved));
    EXPECT_EQ(GetTextColor(c.dc), RGB(0, 0, 0));
    EXPECT_NE(GetCurrentObject(c.dc, OBJ_PEN), static_cast<HGDIOBJ>(pen));
    EXPECT_TRUE(DeleteObject(pen));
}

TEST_F(GdiTest, PngFilesHoldThePixels)
{
    Canvas c(3, 2, RGB(10, 20, 30));
    auto path = std::filesystem::temp_directory_path() / "velor_gdi_test.png";
    ASSERT_TRUE(SaveBitmapPng(c.bitmap, path.string()));
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
    // More bytes than the 8-byte signature plus the IHDR fields read below.
    ASSERT_GT(bytes.size(), 33u);
    EXPECT_EQ(std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8), 0);
    // IHDR: width and height, big-endian.
    EXPECT_EQ(bytes[19], 3);
    EXPECT_EQ(bytes[23], 2);
    std::filesystem::remove(path);
    Surface empty;
    // Writing a default-constructed Surface is refused.
    EXPECT_FALSE(WritePng(empty, path.string()));
}

// Unscaled copies go row by row: every placement against the edges of the target and of the
// source copies exactly the pixels that exist on both sides, as a pixel-by-pixel copy would.
TEST_F(GdiTest, UnscaledCopiesClipToBothSurfaces)
{
    constexpr int kSw = 7, kSh = 5, kDw = 6, kDh = 4;
    Canvas src(kSw, kSh);
    for (int y = 0; y < kSh; ++y)
        for (int x = 0; x < kSw; ++x)
            SetPixel(src.dc, x, y, RGB(10 + x, 20 + y, 30));
    const COLORREF kBack = RGB(1, 2, 3);
    struct Place {
        int x, y, w, h, xs, ys;
    };
    // Placements cover the whole target, the interior, a negative destination origin, oversized
    // copies, negative and out-of-range source origins, and a single column.
    const Place places[] = {
        {0, 0, kDw, kDh, 0, 0},  {2, 1, 3, 2, 4, 3},     {-3, -2, 5, 4, 0, 0}, {4, 3, 9, 9, 0, 0},
        {0, 0, 6, 4, -2, -1},    {0, 0, 6, 4, 5, 3},     {1, 1, 3, 3, 7, 0},   {-10, 0, 3, 3, 0, 0},
        {0, 0, 20, 20, -10, -10}, {3, 0, 1, 4, 6, 4},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(::testing::Message() << p.x << "," << p.y << " " << p.w << "x" << p.h << " from " << p.xs
                                          << "," << p.ys);
        Canvas dst(kDw, kDh, kBack);
        ASSERT_TRUE(BitBlt(dst.dc, p.x, p.y, p.w, p.h, src.dc, p.xs, p.ys, SRCCOPY));
        for (int y = 0; y < kDh; ++y)
            for (int x = 0; x < kDw; ++x) {
                // Maps target (x,y) back to the source; for {2,1,3,2,4,3}, target (3,2) reads
                // source (5,4).
                const int sx = x - p.x + p.xs, sy = y - p.y + p.ys;
                // A pixel changes only when it is inside the destination rectangle and its source
                // position is inside the source bitmap.
                const bool inside = x >= p.x && x < p.x + p.w && y >= p.y && y < p.y + p.h && sx >= 0 &&
                                    sx < kSw && sy >= 0 && sy < kSh;
                EXPECT_EQ(dst.At(x, y), inside ? RGB(10 + sx, 20 + sy, 30) : kBack) << x << "," << y;
            }
    }
}
