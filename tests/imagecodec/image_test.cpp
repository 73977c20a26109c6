// The image object: creation and its limits, pixels and palettes, resampling, drawing.
#include "imagecodec/xImage.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// RGBQUAD stores blue, green, red and a reserved byte in that order, so this helper lets the tests
// write colours as red, green, blue while the reserved byte stays zero.
RGBQUAD Rgb(BYTE r, BYTE g, BYTE b)
{
    return RGBQUAD{b, g, r, 0};
}

// Only the three colour channels are compared, so a pixel read back with any value in the reserved
// byte still matches.
bool Same(RGBQUAD a, RGBQUAD b)
{
    return a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue;
}

// A 24-bit picture whose pixel (x, y) holds x in red and y in green.
void FillCoordinates(CxImage& image)
{
    // BYTE(x) and BYTE(y) keep only the low eight bits, so on a 640-wide picture column 300 holds
    // red 44; the constant blue 7 shows whether a method moved channels.
    for (DWORD y = 0; y < image.GetHeight(); ++y)
        for (DWORD x = 0; x < image.GetWidth(); ++x)
            image.SetPixelColor(x, y, Rgb(BYTE(x), BYTE(y), 7));
}

// Rows are padded to four bytes: 3 pixels at 24 bits need 9 bytes, so the stride is 12 and the
// image 12 x 2 = 24; 9 pixels at 4 bits need 5 bytes, stride 8; 5 pixels widened from 16 to 24
// bits need 15, stride 16. A bpp of 0 behaves as 1 and 32 as 24.
TEST(CxImageCreate, DepthStridePaletteAndSize)
{
    // depth is the bit count reported after Create, colours the palette size reported, and
    // imageSize the header's biSizeImage, stride times height.
    struct Case {
        DWORD width, height, bpp;
        WORD depth;
        DWORD stride, colours, imageSize;
    } cases[] = {
        {3, 2, 24, 24, 12, 0, 24},
        {3, 2, 1, 1, 4, 2, 8},
        {3, 2, 0, 1, 4, 2, 8},
        {9, 1, 4, 4, 8, 16, 8},
        {5, 3, 8, 8, 8, 256, 24},
        {5, 1, 16, 24, 16, 0, 16},  // 16 bits per pixel makes a 24-bit image
        {2, 2, 32, 24, 8, 0, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bpp);
        CxImage image;
        ASSERT_NE(image.Create(c.width, c.height, c.bpp, CXIMAGE_FORMAT_BMP), nullptr);
        EXPECT_EQ(image.GetBpp(), c.depth);
        EXPECT_EQ(image.GetEffWidth(), c.stride);
        EXPECT_EQ(image.GetNumColors(), c.colours);
        EXPECT_EQ(image.GetHeader().biSizeImage, c.imageSize);
        EXPECT_EQ(image.GetType(), DWORD(CXIMAGE_FORMAT_BMP));
        // The block starts with the header as it is kept.
        EXPECT_EQ(memcmp(image.GetDIB(), &image.GetHeader(), 40), 0);
        // Nothing of a new picture is left uninitialised.
        const BYTE* pixels = image.GetBits(0);
        // Every byte up to biSizeImage is checked, padding at the row ends included.
        for (DWORD i = 0; i < c.imageSize; ++i)
            ASSERT_EQ(pixels[i], 0);
    }
}

// For 100000 x 100000 x 24 / 256 the quotient is 937,500,000, over the limit; for 40000 x 40000 it
// is 150,000,000, under it, yet a stride of 120,000 bytes times 40,000 rows is 4.8 billion, which
// does not fit in 32 bits.
TEST(CxImageCreate, RefusalsAndTheirTexts)
{
    struct Case {
        DWORD width, height, bpp;
        const char* error;
    } cases[] = {
        {0, 10, 24, "CxImage::Create : width and height must be greater than zero"},
        {10, 0, 24, "CxImage::Create : width and height must be greater than zero"},
        // width x height x bpp / 256 above 256,000,000, computed without wrapping.
        {0xFFFFFFFF, 0xFFFFFFFF, 24, "CXIMAGE_MAX_MEMORY exceeded"},
        {100000, 100000, 24, "CXIMAGE_MAX_MEMORY exceeded"},
        // Within that limit but beyond what the 32-bit image size can hold.
        {40000, 40000, 24, "CxImage::Create can't allocate memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        CxImage image;
        // A refused Create returns nullptr, keeps its reason for GetLastError and leaves the image
        // invalid.
        EXPECT_EQ(image.Create(c.width, c.height, c.bpp), nullptr);
        EXPECT_STREQ(image.GetLastError(), c.error);
        EXPECT_FALSE(image.IsValid());
    }
}

TEST(CxImage, DefaultsRowsAndDpi)
{
    CxImage image;
    EXPECT_EQ(image.GetJpegQuality(), 90);
    EXPECT_EQ(image.GetJpegScale(), 1);
    EXPECT_EQ(image.GetXDPI(), 96);
    EXPECT_EQ(image.GetBkgndIndex(), -1);
    // An image with no pixels yet has no row to point into.
    EXPECT_EQ(image.GetBits(0), nullptr);
    ASSERT_NE(image.Create(4, 3, 24), nullptr);
    // A 4-pixel 24-bit row is 12 bytes with no padding, so row 1 starts 12 bytes after row 0; row
    // 3 of a 3-row picture is out of range.
    EXPECT_EQ(image.GetBits(1), image.GetBits(0) + 12);
    EXPECT_EQ(image.GetBits(3), nullptr);

    // A zero DPI is not kept: X still reads 96. The header holds pixels per metre, rounded: 96 /
    // 0.0254 = 3779.5 gives 3780 and 300 / 0.0254 = 11811.02 gives 11811.
    image.SetXDPI(0);
    image.SetYDPI(300);
    EXPECT_EQ(image.GetXDPI(), 96);
    EXPECT_EQ(image.GetHeader().biXPelsPerMeter, 3780);
    EXPECT_EQ(image.GetHeader().biYPelsPerMeter, 11811);
    // The header copy at the start of the DIB block is updated along with the kept header.
    EXPECT_EQ(static_cast<const BITMAPINFOHEADER*>(image.GetDIB())->biYPelsPerMeter, 11811);
}

TEST(CxImage, TransferGhostAndCopy)
{
    CxImage a;
    ASSERT_NE(a.Create(2, 2, 24), nullptr);
    FillCoordinates(a);
    a.SetJpegQuality(33);

    CxImage b;
    // Transfer moves the pixels and the settings, such as JPEG quality, and leaves the source
    // empty with width 0.
    EXPECT_TRUE(b.Transfer(a));
    EXPECT_FALSE(a.IsValid());
    EXPECT_EQ(a.GetWidth(), 0u);
    EXPECT_EQ(b.GetJpegQuality(), 33);
    EXPECT_TRUE(Same(b.GetPixelColor(1, 1), Rgb(1, 1, 7)));

    // A ghost borrows: it frees nothing and cannot be recreated or take another image over.
    {
        CxImage ghost;
        ghost.Ghost(&b);
        EXPECT_EQ(ghost.GetBits(0), b.GetBits(0));
        EXPECT_FALSE(ghost.Destroy());
        EXPECT_EQ(ghost.Create(1, 1, 24), nullptr);
        CxImage other;
        EXPECT_FALSE(ghost.Transfer(other));
    }
    // The ghost's destructor freed nothing, so b's pixels are still readable after it.
    EXPECT_TRUE(Same(b.GetPixelColor(1, 0), Rgb(1, 0, 7)));

    // With true the copy owns a fresh buffer holding the same pixels.
    CxImage pixels(b, true);
    EXPECT_TRUE(Same(pixels.GetPixelColor(1, 1), Rgb(1, 1, 7)));
    EXPECT_NE(pixels.GetBits(0), b.GetBits(0));

    CxImage grey;
    ASSERT_NE(grey.Create(2, 1, 8), nullptr);
    grey.SetGrayPalette();
    grey.SetPixelIndex(1, 0, 200);
    // With false only geometry and palette are copied; the pixels start at zero, so index 0 is
    // read instead of 200.
    CxImage paletteOnly(grey, false);
    EXPECT_TRUE(paletteOnly.IsGrayScale());
    EXPECT_EQ(paletteOnly.GetPixelIndex(1, 0), 0);
}

TEST(CxImage, PalettePixelsNearestColourAndOutside)
{
    CxImage image;
    ASSERT_NE(image.Create(10, 3, 4), nullptr);
    RGBQUAD palette[4] = {Rgb(0, 0, 0), Rgb(255, 0, 0), Rgb(0, 0, 250), Rgb(0, 0, 250)};
    image.SetPalette(palette, 4);

    struct Case {
        RGBQUAD colour;
        BYTE index;
    } cases[] = {
        {Rgb(250, 10, 10), 1},
        {Rgb(0, 0, 240), 2},  // the first of two equal entries wins
        {Rgb(20, 20, 20), 0},
        {Rgb(255, 0, 0), 1},  // exact
        {Rgb(0, 0, 255), 2},  // cached answers do not outlive the question
    };
    // Each case is written to column x of row 1 and the chosen palette index read back; (250, 10,
    // 10) is nearest to entry 1, red, and (20, 20, 20) to entry 0, black.
    for (long x = 0; x < 5; ++x) {
        image.SetPixelColor(x, 1, cases[x].colour);
        EXPECT_EQ(image.GetPixelIndex(x, 1), cases[x].index) << x;
    }
    // Column 0 holds index 1, so it reads back as the palette's pure red, not the written (250,
    // 10, 10).
    EXPECT_TRUE(Same(image.GetPixelColor(0, 1), Rgb(255, 0, 0)));
    // Neighbours in the same byte stay as they were.
    EXPECT_EQ(image.GetPixelIndex(5, 1), 0);

    // A palette change forgets the remembered answer.
    RGBQUAD swapped[2] = {Rgb(255, 0, 0), Rgb(0, 0, 0)};
    image.SetPalette(swapped, 2);
    image.SetPixelColor(6, 1, Rgb(255, 0, 0));
    // Red is now entry 0; a remembered red-to-1 answer would have written 1.
    EXPECT_EQ(image.GetPixelIndex(6, 1), 0);

    // Outside reads the background (the first pixel) and writes nothing.
    image.SetPixelIndex(0, 0, 1);
    // With no background index set, a read outside the picture returns pixel (0, 0), for negative
    // and too-large coordinates alike.
    EXPECT_TRUE(Same(image.GetPixelColor(-1, 0), image.GetPixelColor(0, 0)));
    EXPECT_TRUE(Same(image.GetPixelColor(10, 3), image.GetPixelColor(0, 0)));
    image.SetBkgndIndex(2);
    // Once a background index is set, outside reads return that palette entry instead.
    EXPECT_TRUE(Same(image.GetPixelColor(50, 50), Rgb(0, 0, 250)));
    image.SetPixelColor(10, 0, Rgb(1, 2, 3));
    image.SetPixelColor(-1, 0, Rgb(1, 2, 3));

    // An index beyond a short palette has no colour and reads nothing beyond the palette.
    CxImage eight;
    ASSERT_NE(eight.Create(1, 1, 8), nullptr);
    eight.SetPixelIndex(0, 0, 255);
    // A new palette is all zero, so even index 255 reads as black.
    EXPECT_TRUE(Same(eight.GetPixelColor(0, 0), Rgb(0, 0, 0)));
}

// SetGrayPalette spreads 0 to 255 evenly over the entries: 256 entries step 1, 16 entries step 255
// / 15 = 17, 2 entries step 255. Only the 8-bit ramp counts as greyscale.
TEST(CxImage, GreyPalettesFlipAndSwap)
{
    struct Case {
        DWORD bpp;
        BYTE second;
        bool grey;
    } cases[] = {{8, 1, true}, {4, 17, false}, {1, 255, false}};
    for (const Case& c : cases) {
        CxImage image;
        ASSERT_NE(image.Create(2, 2, c.bpp), nullptr);
        EXPECT_FALSE(image.IsGrayScale());  // all zero entries
        image.SetGrayPalette();
        EXPECT_EQ(image.GetPalette()[1].rgbGreen, c.second) << c.bpp;
        EXPECT_EQ(bool(image.IsGrayScale()), c.grey) << c.bpp;
    }
    CxImage rgb;
    // Neither an empty image nor a 24-bit one counts as greyscale.
    EXPECT_FALSE(rgb.IsGrayScale());
    ASSERT_NE(rgb.Create(3, 3, 24), nullptr);
    EXPECT_FALSE(rgb.IsGrayScale());
    FillCoordinates(rgb);
    // Flip exchanges rows y and height - 1 - y: pixel (2, 0) now holds what (2, 2) held, and the
    // middle row stays.
    EXPECT_TRUE(rgb.Flip());
    EXPECT_TRUE(Same(rgb.GetPixelColor(2, 0), Rgb(2, 2, 7)));
    EXPECT_TRUE(Same(rgb.GetPixelColor(1, 1), Rgb(1, 1, 7)));
    EXPECT_TRUE(Same(rgb.GetPixelColor(0, 2), Rgb(0, 0, 7)));

    BYTE row[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Each 3-byte triple has its first and third bytes exchanged; the length of 100 is cut to the
    // 12-byte stride, so only the buffer's own bytes are touched.
    rgb.SwapRedBlue(row, 100);  // at most one stride (12 bytes)
    const BYTE swapped[12] = {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10};
    EXPECT_EQ(memcmp(row, swapped, 12), 0);
}

// Halving maps destination x to source 2x, so (200, 127) reads source (400, 254), whose red is
// BYTE(400) = 144 = BYTE(2 * 200).
TEST(CxImageResample, NearestPixelTakesTruncatedSources)
{
    CxImage image;
    ASSERT_NE(image.Create(640, 480, 24), nullptr);
    FillCoordinates(image);  // low bytes of x and y
    ASSERT_TRUE(image.Resample(320, 240, CXIMAGE_RESAMPLE_NEAREST));
    ASSERT_EQ(image.GetWidth(), 320u);
    ASSERT_EQ(image.GetHeight(), 240u);
    for (long y : {0L, 1L, 127L, 239L})
        for (long x : {0L, 1L, 200L, 319L})
            EXPECT_TRUE(Same(image.GetPixelColor(x, y), Rgb(BYTE(2 * x), BYTE(2 * y), 7))) << x << "," << y;

    CxImage three;
    ASSERT_NE(three.Create(3, 1, 24), nullptr);
    FillCoordinates(three);
    // Scaling 3 columns to 2 maps destination column 1 to source 1.5, truncated to 1, and column 0
    // to 0.
    ASSERT_TRUE(three.Resample(2, 1));
    EXPECT_EQ(three.GetPixelColor(0, 0).rgbRed, 0);
    EXPECT_EQ(three.GetPixelColor(1, 0).rgbRed, 1);

    // Palette pictures keep their palette and indices.
    CxImage grey;
    ASSERT_NE(grey.Create(4, 2, 8), nullptr);
    grey.SetGrayPalette();
    // Only row 1 gets indices 0, 50, 100, 150; row 0 stays 0.
    for (long x = 0; x < 4; ++x)
        grey.SetPixelIndex(x, 1, BYTE(50 * x));
    ASSERT_TRUE(grey.Resample(2, 1));
    EXPECT_TRUE(grey.IsGrayScale());
    EXPECT_EQ(grey.GetPixelIndex(1, 0), 0);  // source row 0
    EXPECT_EQ(grey.GetBpp(), 8);

    CxImage empty;
    // An empty image and a zero width are refused; a resample to the current size returns true.
    EXPECT_FALSE(empty.Resample(2, 2));
    EXPECT_FALSE(three.Resample(0, 1));
    EXPECT_TRUE(three.Resample(2, 1));  // the same size: unchanged
}

// The left half is black and the right half grey 200; doubled to 16, columns 0 and 15 keep the
// pure values while column 7, next to the boundary, gets a blend strictly between them.
TEST(CxImageResample, SmoothModesStayWithinTheirNeighbours)
{
    for (int mode : {CXIMAGE_RESAMPLE_BILINEAR, CXIMAGE_RESAMPLE_BICUBIC}) {
        CxImage image;
        ASSERT_NE(image.Create(8, 8, 24), nullptr);
        for (long y = 0; y < 8; ++y)
            for (long x = 0; x < 8; ++x)
                image.SetPixelColor(x, y, x < 4 ? Rgb(0, 0, 0) : Rgb(200, 200, 200));
        ASSERT_TRUE(image.Resample(16, 16, mode));
        EXPECT_EQ(image.GetPixelColor(0, 5).rgbRed, 0) << mode;
        EXPECT_EQ(image.GetPixelColor(15, 5).rgbRed, 200) << mode;
        BYTE middle = image.GetPixelColor(7, 5).rgbRed;
        EXPECT_GT(middle, 0) << mode;
        EXPECT_LT(middle, 200) << mode;
    }
}

TEST(CxImageStretch, DrawsThroughTheDrawingLayer)
{
    CxImage image;
    // Stretch fails both without an image and without a device context.
    EXPECT_FALSE(image.Stretch(nullptr, 0, 0, 4, 4));
    ASSERT_NE(image.Create(2, 2, 24), nullptr);
    image.SetPixelColor(0, 0, Rgb(255, 0, 0));  // bottom left
    image.SetPixelColor(1, 1, Rgb(0, 0, 255));  // top right
    EXPECT_FALSE(image.Stretch(nullptr, 0, 0, 4, 4));

    // A memory DC with a 4 x 4 bitmap selected into it is the target and GetPixel reads the result
    // back; the old object is selected back before the bitmap is deleted, as GDI requires.
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 4, 4);
    HGDIOBJ old = SelectObject(dc, bitmap);
    EXPECT_TRUE(image.Stretch(dc, 0, 0, 4, 4, SRCCOPY));
    // Memory row 0 is the bottom, so pixel (0, 0) doubled covers device columns 0-1 of rows 2-3;
    // pixel (1, 1) lands top right at device (3, 0); device (0, 0) comes from the black pixel (0,
    // 1).
    EXPECT_EQ(GetPixel(dc, 0, 3), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 1, 2), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 3, 0), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 0));
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

}  // namespace
