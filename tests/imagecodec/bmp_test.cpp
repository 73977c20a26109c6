// BMP decoding against ImageMagick: fixtures written by ImageMagick and netpbm when the tests
// start (every depth, compression and header size the decoder takes), plus fixtures derived from
// them where no tool writes the form (bare DIB, top-down rows, 40-byte headers with masks, V4
// headers, 4-bit run-length). Each fixture is compared with ImageMagick's decode of it, or of the
// file it was derived from. Then hostile headers and the dispatch and encode entry points.
#include "imagecodec/xImage.h"
#include "imagecodec/xMemFile.h"
#include "tests/imagecodec/oracles.h"
#include "tests/imagecodec/picture_util.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <map>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kWidth = 13;  // odd, so every depth pads its rows
constexpr int kHeight = 7;

// Reads four bytes starting at `at`, least significant first, the byte order of every BMP field.
uint32_t Le32(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) |
           (uint32_t(b[at + 3]) << 24);
}

void PutLe32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

// Writes the low two bytes of `v`, least significant first.
void PutLe16(Bytes& b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// A V5 file turned into a 40-byte header: the masks follow the header when `keepMasks`.
Bytes ShrinkV5Header(const Bytes& v5, bool keepMasks, uint32_t compression)
{
    // Keeps the 14-byte file header and the first 40 bytes of the V5 header, then sets the header
    // size at offset 14 and the compression at offset 30.
    Bytes out(v5.begin(), v5.begin() + 14 + 40);
    PutLe32(out, 14, 40);
    PutLe32(out, 30, compression);
    if (keepMasks)
        out.insert(out.end(), v5.begin() + 54, v5.begin() + 66);
    // Offset 10 holds where the pixels start; everything from there to the end is copied, so what
    // lay between the V5 header and the pixels is dropped.
    size_t pixels = Le32(v5, 10);
    // Pixels now start right after the new header: 54, or 66 with the masks.
    PutLe32(out, 10, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), v5.begin() + static_cast<long>(pixels), v5.end());
    // Offset 2 holds the whole file's size.
    PutLe32(out, 2, static_cast<uint32_t>(out.size()));
    return out;
}

// A V5 file with a V4 header: the last 16 bytes of the header go.
Bytes V4FromV5(const Bytes& v5)
{
    // A V4 header is 108 bytes, the first 108 of the 124 a V5 header has.
    Bytes out(v5.begin(), v5.begin() + 14 + 108);
    PutLe32(out, 14, 108);
    size_t pixels = Le32(v5, 10);
    // The pixels move 16 bytes closer: a 24-bit V5 file whose pixels start at 138 gets 122.
    PutLe32(out, 10, Le32(v5, 10) - 16);
    // Anything between the V5 header and the pixels, such as a palette, is carried over unchanged.
    out.insert(out.end(), v5.begin() + 14 + 124, v5.begin() + static_cast<long>(pixels));
    out.insert(out.end(), v5.begin() + static_cast<long>(pixels), v5.end());
    return out;
}

// The same picture with its rows stored top-down (negative height).
Bytes TopDown(const Bytes& file)
{
    Bytes out = file;
    size_t pixels = Le32(file, 10);
    int32_t height = static_cast<int32_t>(Le32(file, 22));
    // Rows are taken as equal slices of everything from the pixel offset to the end: 13 pixels of
    // 24 bits need 39 bytes, padded to 40, so 280 bytes give 40 per row.
    size_t stride = (file.size() - pixels) / size_t(height);
    // Row y of the bottom-up file becomes row height - 1 - y.
    for (int32_t y = 0; y < height; ++y)
        std::copy_n(file.begin() + static_cast<long>(pixels + y * stride), stride,
                    out.begin() + static_cast<long>(pixels + (height - 1 - y) * stride));
    // A negative height marks rows stored top-down.
    PutLe32(out, 22, static_cast<uint32_t>(-height));
    return out;
}

// A 4-bit run-length picture of 13 x 7 over a 16-entry palette: runs, a literal run, a move, a
// row left short (its rest stays index 0) and the end of the picture.
Bytes Rle4Fixture()
{
    // Sixteen 4-byte entries in blue, green, red, reserved order: 64 bytes.
    Bytes palette;
    for (int i = 0; i < 16; ++i)
        palette.insert(palette.end(), {uint8_t(16 * i), uint8_t(255 - 16 * i), uint8_t(i * 7), 0});
    Bytes rle = {
        13, 0x12,                      // row 0: 1 2 1 2 ...
        0, 0,                          // end of line
        5, 0x34, 0, 5, 0x56, 0x78, 0x90, 0,  // row 1: 3 4 3 4 3, then literal 5 6 7 8 9 (padded)
        0, 0,
        0, 2, 3, 1,                    // move 3 right, 1 up: row 3, column 3
        4, 0xFF,                       // F F F F
        0, 0,
        13, 0xAB,                      // row 4
        0, 0,
        13, 0xCD,                      // row 5
        0, 0,
        7, 0xEE,                       // row 6, then the end
        0, 1,
        0, 0,                          // ImageMagick's reader looks one code past the end
    };
    // Zeroed, so every field not set below is 0.
    Bytes out(14 + 40);
    out[0] = 'B';
    out[1] = 'M';
    // Pixels start after both headers and the palette: 14 + 40 + 64 = 118.
    PutLe32(out, 10, static_cast<uint32_t>(14 + 40 + palette.size()));
    PutLe32(out, 14, 40);
    PutLe32(out, 18, kWidth);
    PutLe32(out, 22, kHeight);
    PutLe16(out, 26, 1);
    PutLe16(out, 28, 4);
    // Compression 2 is 4-bit run-length.
    PutLe32(out, 30, 2);
    PutLe32(out, 34, static_cast<uint32_t>(rle.size()));
    // Offset 46 holds the number of palette entries used.
    PutLe32(out, 46, 16);
    out.insert(out.end(), palette.begin(), palette.end());
    out.insert(out.end(), rle.begin(), rle.end());
    PutLe32(out, 2, static_cast<uint32_t>(out.size()));
    return out;
}

struct Fixture {
    Bytes bytes;            // what the decoder gets
    std::string reference;  // the file ImageMagick decodes for the expected picture
    // Each byte is and-ed with these before comparing, channel by channel.
    uint8_t keep[3] = {0xFF, 0xFF, 0xFF};  // the bits of red, green, blue that must match
};

// Builds every fixture once for the whole suite with ImageMagick and netpbm; the tests only read
// the map.
class BmpFixtures : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Kept behind static pointers, made here and deleted in TearDownTestSuite.
        s_dir = new oracle::TempDir;
        s_fixtures = new std::map<std::string, Fixture>;
        const oracle::TempDir& d = *s_dir;
        std::string src = d / "src.ppm";
        // A fixed seed makes the random 13 x 7 picture the same on every run.
        oracle::Must({"convert", "-size", "13x7", "xc:", "-seed", "3", "+noise", "Random", "-depth",
                      "8", src});
        std::string few = d / "few.ppm";
        // Twelve colors let the picture fit a 4-bit palette for ppmtobmp.
        oracle::Must({"convert", src, "-colors", "12", "-depth", "8", few});
        std::string grey = d / "bilevel.pbm";
        oracle::Must({"convert", src, "-monochrome", grey});

        // ImageMagick writes the file in the format named before the colon; the file is its own
        // reference.
        auto magick = [&](const std::string& name, std::vector<std::string> options,
                          const std::string& format) {
            std::vector<std::string> argv = {"convert", src};
            argv.insert(argv.end(), options.begin(), options.end());
            argv.push_back(format + ":" + (d / name));
            oracle::Must(argv);
            Add(name, oracle::ReadFile(d / name), d / name);
        };
        // ppmtobmp writes to standard output, which Must returns; the bytes are saved so
        // ImageMagick can decode them as the reference.
        auto netpbm = [&](const std::string& name, std::vector<std::string> argv) {
            std::string out = oracle::Must(argv);
            oracle::WriteFile(d / name, Bytes(out.begin(), out.end()));
            Add(name, Bytes(out.begin(), out.end()), d / name);
        };

        // BMP3 writes a 40-byte header, BMP2 the 12-byte core header, and BMP a V5 header, which
        // the V5 fixtures' names and V4FromV5 rely on.
        magick("im_1bpp.bmp", {"-monochrome"}, "BMP3");
        magick("im_4bpp.bmp", {"-colors", "16", "-type", "Palette"}, "BMP3");
        magick("im_8bpp.bmp", {"-colors", "200", "-type", "Palette", "-compress", "None"}, "BMP3");
        magick("im_8bpp_rle.bmp", {"-colors", "200", "-type", "Palette", "-compress", "RLE"}, "BMP3");
        magick("im_24bpp.bmp", {}, "BMP3");
        magick("im_core_24bpp.bmp", {}, "BMP2");
        magick("im_v5_24bpp.bmp", {}, "BMP");
        magick("im_v5_8bpp_rle.bmp", {"-colors", "200", "-type", "Palette"}, "BMP");
        magick("im_v5_32bpp.bmp", {"-type", "TrueColorAlpha"}, "BMP");
        magick("im_v5_565.bmp", {"-define", "bmp:subtype=RGB565"}, "BMP");
        magick("im_v5_555.bmp", {"-define", "bmp:subtype=RGB555"}, "BMP");
        netpbm("pbm_1bpp.bmp", {"ppmtobmp", "-bpp", "1", grey});
        netpbm("pbm_4bpp.bmp", {"ppmtobmp", "-bpp", "4", few});
        netpbm("pbm_8bpp.bmp", {"ppmtobmp", "-bpp", "8", few});
        netpbm("pbm_24bpp.bmp", {"ppmtobmp", "-bpp", "24", src});
        netpbm("pbm_os2_8bpp.bmp", {"ppmtobmp", "-os2", "-bpp", "8", few});

        // 16 bits keep the top 5 (or 6) bits of a channel; ImageMagick fills the low bits in.
        (*s_fixtures)["im_v5_565.bmp"].keep[1] = 0xFC;
        for (const char* name : {"im_v5_565.bmp", "im_v5_555.bmp"}) {
            (*s_fixtures)[name].keep[0] = 0xF8;
            (*s_fixtures)[name].keep[2] = 0xF8;
        }
        if ((*s_fixtures)["im_v5_555.bmp"].keep[1] == 0xFF)
            (*s_fixtures)["im_v5_555.bmp"].keep[1] = 0xF8;

        // Forms no tool writes, derived from the files above.
        const Bytes& b24 = (*s_fixtures)["im_24bpp.bmp"].bytes;
        // A bare DIB is the file without its 14-byte file header.
        Derive("bare_dib_24bpp", Bytes(b24.begin() + 14, b24.end()), "im_24bpp.bmp");
        Derive("top_down_24bpp", TopDown(b24), "im_24bpp.bmp");
        const Bytes topDown = TopDown(b24);
        Derive("top_down_bare_dib", Bytes(topDown.begin() + 14, topDown.end()), "im_24bpp.bmp");
        const Bytes& v5 = (*s_fixtures)["im_v5_24bpp.bmp"].bytes;
        Derive("v4_24bpp", V4FromV5(v5), "im_v5_24bpp.bmp");
        // Compression 0 at 16 bits means 5-5-5 with no masks in the file.
        Derive("info40_555_no_masks",
               ShrinkV5Header((*s_fixtures)["im_v5_555.bmp"].bytes, false, 0), "im_v5_555.bmp");
        // Compression 3 takes its masks from the 12 bytes that ShrinkV5Header keeps after the
        // header.
        Derive("info40_565_masks_after_header",
               ShrinkV5Header((*s_fixtures)["im_v5_565.bmp"].bytes, true, 3), "im_v5_565.bmp");
        const Bytes& v532 = (*s_fixtures)["im_v5_32bpp.bmp"].bytes;
        Derive("info40_32bpp", ShrinkV5Header(v532, false, 0), "im_v5_32bpp.bmp");
        Derive("bare_info40_32bpp_masks",
               [&] {
                   Bytes f = ShrinkV5Header(v532, true, 3);
                   return Bytes(f.begin() + 14, f.end());
               }(),
               "im_v5_32bpp.bmp");
        // Written to disk so ImageMagick can decode the same bytes as the reference.
        oracle::WriteFile(d / "rle4.bmp", Rle4Fixture());
        Add("rle4_crafted", Rle4Fixture(), d / "rle4.bmp");
    }

    static void TearDownTestSuite()
    {
        delete s_fixtures;
        delete s_dir;
    }

    static void Add(const std::string& name, const Bytes& bytes, const std::string& reference)
    {
        Fixture f;
        f.bytes = bytes;
        f.reference = reference;
        (*s_fixtures)[name] = f;
    }

    // Copies the source fixture, reference and kept bits included, and swaps in the new bytes, so
    // a derived form must decode to its source's picture.
    static void Derive(const std::string& name, const Bytes& bytes, const std::string& from)
    {
        Fixture f = (*s_fixtures)[from];
        f.bytes = bytes;
        (*s_fixtures)[name] = f;
    }

    static oracle::TempDir* s_dir;
    static std::map<std::string, Fixture>* s_fixtures;
};

oracle::TempDir* BmpFixtures::s_dir = nullptr;
std::map<std::string, Fixture>* BmpFixtures::s_fixtures = nullptr;

TEST_F(BmpFixtures, EveryFixtureDecodesToImageMagicksPixels)
{
    // Setup makes 25: eleven by ImageMagick, five by netpbm, eight derived and the crafted one;
    // fewer would mean a fixture went missing.
    ASSERT_GE(s_fixtures->size(), 20u);
    for (auto& [name, f] : *s_fixtures) {
        SCOPED_TRACE(name);
        // ImageMagick's raw 8-bit RGB bytes: 13 x 7 x 3 = 273.
        std::string raw = oracle::Must({"convert", f.reference, "-depth", "8", "rgb:-"});
        ASSERT_EQ(raw.size(), size_t(kWidth * kHeight * 3));
        // Decoded once as named BMP and once left to format detection, which must also settle on
        // BMP.
        for (DWORD format : {CXIMAGE_FORMAT_BMP, CXIMAGE_FORMAT_UNKNOWN}) {
            CxImage image;
            Bytes bytes = f.bytes;
            ASSERT_TRUE(image.Decode(bytes.data(), static_cast<DWORD>(bytes.size()), format))
                << image.GetLastError();
            EXPECT_EQ(image.GetType(), DWORD(CXIMAGE_FORMAT_BMP));
            oracle::Picture ours = ToPicture(image);
            ASSERT_EQ(ours.width, kWidth);
            ASSERT_EQ(ours.height, kHeight);
            int mismatches = 0;
            for (size_t i = 0; i < ours.pixels.size(); ++i) {
                // i % 3 picks red, green or blue, as in ImageMagick's rgb output; all mismatches
                // are counted but only the first three are reported.
                uint8_t keep = f.keep[i % 3];
                if ((ours.pixels[i] & keep) != (uint8_t(raw[i]) & keep) && mismatches++ < 3)
                    ADD_FAILURE() << "byte " << i << ": ours " << int(ours.pixels[i])
                                  << ", ImageMagick " << int(uint8_t(raw[i]));
            }
            EXPECT_EQ(mismatches, 0);
        }
    }
}

// Widened 16-bit channels leave red and blue with zero low bits: 5-bit 31 becomes 248 (0xF8), not
// 255.
TEST_F(BmpFixtures, SixteenBitsMoveEachChannelsTopBitToBitSeven)
{
    for (const char* name : {"im_v5_565.bmp", "info40_555_no_masks"}) {
        CxImage image;
        Bytes bytes = (*s_fixtures)[name].bytes;
        ASSERT_TRUE(image.Decode(bytes.data(), static_cast<DWORD>(bytes.size()), CXIMAGE_FORMAT_BMP));
        for (long x = 0; x < kWidth; ++x) {
            RGBQUAD c = image.GetPixelColor(x, 0);
            EXPECT_EQ(c.rgbRed & 0x07, 0) << name;
            EXPECT_EQ(c.rgbBlue & 0x07, 0) << name;
        }
    }
}

TEST_F(BmpFixtures, DimensionQueryAndCancel)
{
    Bytes bytes = (*s_fixtures)["im_24bpp.bmp"].bytes;
    CxImage image;
    // Asking only for dimensions makes Decode return true with width and height but no pixels, and
    // the error text says so.
    image.SetEscape(kCxImageEscapeDimensionsOnly);
    EXPECT_TRUE(image.Decode(bytes.data(), static_cast<DWORD>(bytes.size()), CXIMAGE_FORMAT_BMP));
    EXPECT_EQ(image.GetWidth(), DWORD(kWidth));
    EXPECT_EQ(image.GetHeight(), DWORD(kHeight));
    EXPECT_FALSE(image.IsValid());
    EXPECT_STREQ(image.GetLastError(), "output dimensions returned");

    CxImage cancelled;
    // Escape 1 stops the decode before it finishes.
    cancelled.SetEscape(1);
    EXPECT_FALSE(cancelled.Decode(bytes.data(), static_cast<DWORD>(bytes.size()), CXIMAGE_FORMAT_BMP));
    EXPECT_STREQ(cancelled.GetLastError(), "Cancelled");
}

// A bare DIB header of 40 bytes with the given fields, and `extra` bytes after it.
Bytes Dib(int32_t width, int32_t height, uint16_t bpp, uint32_t compression, uint32_t clrUsed = 0,
          size_t extra = 0, uint32_t headerSize = 40)
{
    // Filled with 0x11, so a palette or pixels after the header come out nonzero.
    Bytes b(40 + extra, 0x11);
    PutLe32(b, 0, headerSize);
    PutLe32(b, 4, static_cast<uint32_t>(width));
    PutLe32(b, 8, static_cast<uint32_t>(height));
    PutLe16(b, 12, 1);
    PutLe16(b, 14, bpp);
    PutLe32(b, 16, compression);
    PutLe32(b, 20, 0);
    PutLe32(b, 24, 0);
    PutLe32(b, 28, 0);
    PutLe32(b, 32, clrUsed);
    PutLe32(b, 36, 0);
    return b;
}

TEST(BmpDecode, HostileHeadersAreRefusedWithTheirTexts)
{
    struct Case {
        const char* what;
        Bytes bytes;
        const char* error;
    } cases[] = {
        {"shorter than a file header", Bytes(10, 'B'), "Not a BMP"},
        {"header cut short", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0}, "Error reading BMP info"},
        {"width 0", Dib(0, 5, 24, 0, 0, 64), "Error reading BMP info"},
        {"negative width", Dib(-5, 5, 24, 0, 0, 64), "Error reading BMP info"},
        {"height 0", Dib(5, 0, 24, 0, 0, 64), "Error reading BMP info"},
        {"height INT_MIN", Dib(5, INT32_MIN, 24, 0, 0, 64), "Error reading BMP info"},
        {"header size 30", Dib(5, 5, 24, 0, 0, 64, 30), "Error reading BMP info"},
        {"unknown larger header with a palette", Dib(5, 5, 8, 0, 4, 64, 44), "Error reading BMP info"},
        {"7 bits per pixel", Dib(5, 5, 7, 0, 0, 64), "Error reading BMP info"},
        {"24 bits with masks", Dib(2, 2, 24, 3, 0, 64), "unknown compression"},
        {"32 bits run-length", Dib(2, 2, 32, 1, 0, 64), "unknown compression"},
        {"8 bits with 4-bit runs", Dib(2, 2, 8, 2, 0, 64), "compression type not supported"},
        {"1 bit run-length", Dib(2, 2, 1, 1, 0, 64), "compression type not supported"},
        {"wider than 4096", Dib(4097, 1, 24, 0), kCxImageTooLarge},
        {"taller than 4096 top-down", Dib(1, -4097, 24, 0), kCxImageTooLarge},
        {"huge both ways", Dib(0x7FFFFFFF, 0x7FFFFFFF, 32, 0), kCxImageTooLarge},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        CxImage image;
        // A valid 3 x 3 picture beforehand, so a refused decode can be shown to leave it
        // untouched.
        ASSERT_NE(image.Create(3, 3, 24), nullptr);
        EXPECT_FALSE(image.Decode(c.bytes.data(), static_cast<DWORD>(c.bytes.size()), CXIMAGE_FORMAT_BMP));
        EXPECT_STREQ(image.GetLastError(), c.error);
        // A failed decode leaves the picture as it was.
        EXPECT_EQ(image.GetWidth(), 3u);
        EXPECT_TRUE(image.IsValid());
    }
}

TEST(BmpDecode, ShortInputsZeroFillAndBoundEveryCount)
{
    // 24 bits, 4 x 2: one row and one byte of pixels present.
    Bytes dib = Dib(4, 2, 24, 0);
    // A 4 x 2 row of 24 bits is 12 bytes, so the first 12 bytes fill row 0 and the 13th begins row
    // 1, whose remaining bytes come out zero.
    Bytes present = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    dib.insert(dib.end(), present.begin(), present.end());
    CxImage image;
    ASSERT_TRUE(image.Decode(dib.data(), static_cast<DWORD>(dib.size()), CXIMAGE_FORMAT_BMP));
    EXPECT_EQ(image.GetBits(0)[11], 12);
    EXPECT_EQ(image.GetBits(1)[0], 13);
    for (int i = 1; i < 12; ++i)
        EXPECT_EQ(image.GetBits(1)[i], 0) << i;

    // A palette count far beyond the depth: 256 entries are read, the count never allocates.
    Bytes many = Dib(2, 2, 8, 0, 0xFFFFFFFF, 10);
    CxImage paletted;
    ASSERT_TRUE(paletted.Decode(many.data(), static_cast<DWORD>(many.size()), CXIMAGE_FORMAT_BMP));
    EXPECT_EQ(paletted.GetNumColors(), 256u);
    EXPECT_EQ(paletted.GetPalette()[2].rgbBlue, 0x11);
    EXPECT_EQ(paletted.GetPalette()[2].rgbReserved, 0);
    EXPECT_EQ(paletted.GetPalette()[3].rgbBlue, 0);  // beyond the input
    // The pixels lie past the input, so they read as index 0.
    EXPECT_EQ(paletted.GetBits(0)[0], 0);

    // Run-length codes that reach past the row, past the picture and past the input.
    Bytes rle = Dib(3, 2, 8, 1, 2);
    Bytes codes = {0, 0, 0, 0, 0, 0, 0, 0,  // palette
                   200, 1,                   // a run far past the row
                   0, 2, 250, 250,           // a move far outside
                   5, 1,                     // runs outside are dropped
                   0, 0, 0, 0,               // lines past the last
                   0, 200, 1, 1};            // a literal run longer than the input
    rle.insert(rle.end(), codes.begin(), codes.end());
    CxImage runs;
    ASSERT_TRUE(runs.Decode(rle.data(), static_cast<DWORD>(rle.size()), CXIMAGE_FORMAT_BMP));
    // The 200-long run of index 1 is clipped to the row's 3 pixels.
    EXPECT_EQ(runs.GetPixelIndex(0, 0), 1);
    EXPECT_EQ(runs.GetPixelIndex(2, 0), 1);
    EXPECT_EQ(runs.GetPixelIndex(0, 1), 0);
}

TEST(BmpDecode, CoreHeaderOfATinyFileAndItsThreeBytePalette)
{
    // An OS/2 1-bit picture of 1 x 1: 12-byte header, two 3-byte entries, one padded row.
    Bytes core = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0,
                  12, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0,
                  0, 0, 0, 10, 20, 30,
                  0x80, 0, 0, 0};
    CxImage image;
    ASSERT_TRUE(image.Decode(core.data(), static_cast<DWORD>(core.size()), CXIMAGE_FORMAT_BMP))
        << image.GetLastError();
    RGBQUAD c = image.GetPixelColor(0, 0);
    EXPECT_EQ(c.rgbBlue, 10);
    EXPECT_EQ(c.rgbRed, 30);
}

TEST(BmpEncode, ImageMagickReadsWhatWeWrite)
{
    oracle::TempDir dir;
    for (DWORD bpp : {8u, 24u}) {
        CxImage image;
        ASSERT_NE(image.Create(5, 3, bpp), nullptr);
        // The grey palette lets the equal red, green and blue values below map to palette entries
        // exactly.
        if (bpp == 8)
            image.SetGrayPalette();
        for (long y = 0; y < 3; ++y)
            for (long x = 0; x < 5; ++x)
                image.SetPixelColor(x, y, RGBQUAD{BYTE(40 * x), BYTE(40 * x), BYTE(bpp == 8 ? 40 * x : 90 * y), 0});
        BYTE* buffer = nullptr;
        long size = 0;
        ASSERT_TRUE(image.Encode(buffer, size, CXIMAGE_FORMAT_BMP)) << image.GetLastError();
        // The encoded file is the 14-byte file header plus the GetSize bytes.
        EXPECT_EQ(size, long(image.GetSize() + 14));
        std::string path = dir / ("out" + std::to_string(bpp) + ".bmp");
        oracle::WriteFile(path, Bytes(buffer, buffer + size));
        free(buffer);
        std::string raw = oracle::Must({"convert", path, "-depth", "8", "rgb:-"});
        oracle::Picture magick{5, 3, 3, Bytes(raw.begin(), raw.end())};
        EXPECT_EQ(MaxDifference(ToPicture(image), magick), 0) << bpp;
    }
}

TEST(CxImageCodecs, DispatchAndEncodeRefusals)
{
    Bytes garbage(64, 0x42);
    CxImage image;
    ASSERT_NE(image.Create(2, 2, 24), nullptr);
    struct Case {
        DWORD format;
        const char* error;
    } cases[] = {{CXIMAGE_FORMAT_UNKNOWN, "Decode: Unknown or wrong format"},
                 {7, "Decode: Unknown or wrong format"}};
    for (const Case& c : cases) {
        EXPECT_FALSE(image.Decode(garbage.data(), static_cast<DWORD>(garbage.size()), c.format));
        EXPECT_STREQ(image.GetLastError(), c.error);
        EXPECT_TRUE(image.IsValid());
    }
    CxMemFile file(garbage.data(), static_cast<DWORD>(garbage.size()));
    file.Seek(3, kSeekSet);
    EXPECT_FALSE(image.Decode(&file, CXIMAGE_FORMAT_UNKNOWN));
    EXPECT_EQ(file.Tell(), 3);  // rewound for whoever tries next
    EXPECT_FALSE(image.Decode(static_cast<CxFile*>(nullptr), CXIMAGE_FORMAT_BMP));
    EXPECT_STREQ(image.GetLastError(), "null file handler");

    // A buffer that already points somewhere is refused and left pointing there.
    BYTE existing = 0;
    BYTE* buffer = &existing;
    long size = 0;
    EXPECT_FALSE(image.Encode(buffer, size, CXIMAGE_FORMAT_JPG));
    EXPECT_STREQ(image.GetLastError(), "the buffer must be empty");
    EXPECT_EQ(buffer, &existing);
    buffer = nullptr;
    EXPECT_FALSE(image.Encode(buffer, size, 9));
    EXPECT_STREQ(image.GetLastError(), "Encode: Unknown format");
    EXPECT_FALSE(image.Encode(static_cast<CxFile*>(nullptr), CXIMAGE_FORMAT_BMP));
    EXPECT_STREQ(image.GetLastError(), "null file handler");
    CxImage empty;
    // An empty image is refused and the buffer stays null.
    EXPECT_FALSE(empty.Encode(buffer, size, CXIMAGE_FORMAT_JPG));
    EXPECT_STREQ(empty.GetLastError(), "null image!!!");
    EXPECT_EQ(buffer, nullptr);
}

}  // namespace
