// The JPEG codec against djpeg and cjpeg (libjpeg-turbo's own tools) and ImageMagick: our
// encoder's output as djpeg decodes it, our decoder on their files, and the EXIF reader's texts
// over crafted sections.
#include "imagecodec/xExif.h"
#include "imagecodec/xImage.h"
#include "imagecodec/xImageJPG.h"
#include "imagecodec/xMemFile.h"
#include "tests/imagecodec/oracles.h"
#include "tests/imagecodec/picture_util.h"

#include <gtest/gtest.h>

#include <cstring>

#include <jpeglib.h>

namespace {

using Bytes = std::vector<uint8_t>;

// Image::Encode allocates the output buffer and hands it over; it is copied into a vector and
// released with free. On failure the error text is reported and an empty vector returned.
Bytes Encode(CxImage& image)
{
    BYTE* buffer = nullptr;
    long size = 0;
    if (!image.Encode(buffer, size, CXIMAGE_FORMAT_JPG)) {
        ADD_FAILURE() << image.GetLastError();
        return {};
    }
    Bytes out(buffer, buffer + size);
    free(buffer);
    return out;
}

// A plain scan for 0xFF followed by the marker byte anywhere in the file, not a walk of segments,
// so a match inside a section's payload counts too.
bool HasMarker(const Bytes& jpeg, uint8_t marker)
{
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == marker)
            return true;
    return false;
}

// One temporary directory and one source picture serve every test of the suite: SetUpTestSuite
// makes them once, and the fixed seed makes the plasma picture the same on each run.
class JpegOracle : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new oracle::TempDir;
        oracle::Must({"convert", "-size", "64x48", "-seed", "5", "plasma:fractal", "-depth", "8",
                      *s_dir / "src.ppm"});
    }
    static void TearDownTestSuite() { delete s_dir; }

    // The source picture as a 24-bit image (a camera frame stands in for it).
    static CxImage Source()
    {
        CxImage image;
        // ImageMagick converts the picture to an uncompressed BMP on stdout, which is decoded in
        // memory as BMP.
        std::string ppm = oracle::Must({"convert", *s_dir / "src.ppm", "-depth", "8", "BMP3:-"});
        EXPECT_TRUE(image.Decode(reinterpret_cast<BYTE*>(ppm.data()), static_cast<DWORD>(ppm.size()),
                                 CXIMAGE_FORMAT_BMP));
        return image;
    }

    static oracle::Picture Djpeg(const Bytes& jpeg)
    {
        // Each call overwrites the same file in the temporary directory before djpeg reads it.
        std::string path = *s_dir / "djpeg-in.jpg";
        oracle::WriteFile(path, jpeg);
        return oracle::ParsePnm(oracle::Must({"djpeg", "-pnm", path}));
    }

    static oracle::TempDir* s_dir;
};

oracle::TempDir* JpegOracle::s_dir = nullptr;

// At every quality our decoder must give djpeg's pixels exactly and stay within 64 (160 at quality
// 10) of the source; 0xE0 is APP0 and 0xC2 the progressive frame marker.
TEST_F(JpegOracle, DjpegDecodesOurFramesToOurDecodersPixels)
{
    CxImage source = Source();
    for (BYTE quality : {90, 50, 10}) {
        SCOPED_TRACE(int(quality));
        source.SetJpegQuality(quality);
        Bytes jpeg = Encode(source);
        oracle::Picture theirs = Djpeg(jpeg);
        ASSERT_EQ(theirs.channels, 3);
        CxImage ours;
        ASSERT_TRUE(ours.Decode(jpeg.data(), static_cast<DWORD>(jpeg.size()), CXIMAGE_FORMAT_JPG));
        EXPECT_EQ(MaxDifference(ToPicture(ours), theirs), 0);
        // And near the picture it came from.
        EXPECT_LT(MaxDifference(ToPicture(ours), ToPicture(source)), quality >= 50 ? 64 : 160);
        EXPECT_TRUE(HasMarker(jpeg, 0xE0));  // JFIF
        EXPECT_FALSE(HasMarker(jpeg, 0xC2)) << "sequential, not progressive";
    }
    // Sequential frames; quality 90 and 50 keep baseline tables.
    source.SetJpegQuality(50);
    // 0xC0 is the baseline sequential frame marker.
    EXPECT_TRUE(HasMarker(Encode(source), 0xC0));
}

TEST_F(JpegOracle, QualityOrdersTheSizes)
{
    CxImage source = Source();
    // SIZE_MAX lets the first quality pass; each lower quality must then give a strictly smaller
    // file.
    size_t last = SIZE_MAX;
    for (BYTE quality : {90, 50, 30, 10}) {
        source.SetJpegQuality(quality);
        size_t size = Encode(source).size();
        EXPECT_LT(size, last) << int(quality);
        last = size;
    }
}

TEST_F(JpegOracle, OurDecoderOnTheirFilesMatchesDjpeg)
{
    struct Case {
        const char* name;
        std::vector<std::string> make;  // writes to stdout
        int channels;                   // of our decoded image: 1 grey, 3 colour
        int tolerance;                  // largest channel difference from djpeg
    } cases[] = {
        {"cjpeg baseline", {"cjpeg", "-quality", "75", "SRC"}, 3, 0},
        {"cjpeg progressive", {"cjpeg", "-progressive", "SRC"}, 3, 0},
        {"cjpeg greyscale", {"cjpeg", "-grayscale", "SRC"}, 1, 0},
        {"cjpeg restart markers", {"cjpeg", "-restart", "1", "SRC"}, 3, 0},
        {"ImageMagick baseline 4:4:4", {"convert", "SRC", "-sampling-factor", "1x1", "jpg:-"}, 3, 0},
        {"ImageMagick progressive", {"convert", "SRC", "-interlace", "JPEG", "jpg:-"}, 3, 0},
        // CMYK: djpeg and our decoder compute K-scaled RGB with different rounding.
        {"ImageMagick CMYK", {"convert", "SRC", "-colorspace", "CMYK", "jpg:-"}, 3, 1},
    };
    // Each command's "SRC" argument is replaced by the picture's path, which is why the loop takes
    // the cases by non-const reference; decoding with an unknown format also checks that the type
    // is detected as JPEG.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::string& a : c.make)
            if (a == "SRC")
                a = *s_dir / "src.ppm";
        std::string out = oracle::Must(c.make);
        Bytes jpeg(out.begin(), out.end());
        CxImage ours;
        ASSERT_TRUE(ours.Decode(jpeg.data(), static_cast<DWORD>(jpeg.size()), CXIMAGE_FORMAT_UNKNOWN))
            << ours.GetLastError();
        EXPECT_EQ(ours.GetType(), DWORD(CXIMAGE_FORMAT_JPG));
        EXPECT_EQ(ours.GetBpp(), c.channels == 1 ? 8 : 24);
        if (c.channels == 1) {
            // A greyscale file decodes to 8 bits with a 256-entry grey palette.
            EXPECT_EQ(ours.GetNumColors(), 256u);
            EXPECT_TRUE(ours.IsGrayScale());
        }
        int difference = MaxDifference(ToPicture(ours), Djpeg(jpeg));
        EXPECT_GE(difference, 0);
        EXPECT_LE(difference, c.tolerance);
    }
}

TEST_F(JpegOracle, EndlessScansAreCutShort)
{
    // A progressive file whose last scan is repeated: every copy is a pass over the picture (and
    // libjpeg only warns), so a small frame could cost minutes.
    std::string out = oracle::Must({"cjpeg", "-progressive", *s_dir / "src.ppm"});
    Bytes jpeg(out.begin(), out.end());
    // The last 0xFF 0xDA is the final start-of-scan; everything from it up to the end-of-image
    // marker, taken to be the file's last two bytes, is the scan to repeat.
    size_t lastSos = 0;
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA)
            lastSos = i;
    ASSERT_GT(lastSos, 0u);
    size_t eoi = jpeg.size() - 2;
    ASSERT_EQ(jpeg[eoi + 1], 0xD9);
    Bytes scan(jpeg.begin() + static_cast<long>(lastSos), jpeg.begin() + static_cast<long>(eoi));
    // Each file is the original up to its end marker, then the copies, then a new end marker; 20
    // extra scans keep the total under 500, while 600 take it past.
    for (int copies : {20, 600}) {
        Bytes file(jpeg.begin(), jpeg.begin() + static_cast<long>(eoi));
        for (int i = 0; i < copies; ++i)
            file.insert(file.end(), scan.begin(), scan.end());
        file.insert(file.end(), {0xFF, 0xD9});
        CxImage image;
        bool decoded = image.Decode(file.data(), static_cast<DWORD>(file.size()), CXIMAGE_FORMAT_JPG);
        EXPECT_EQ(decoded, copies < 500) << copies;
        if (!decoded) {
            EXPECT_STREQ(image.GetLastError(), "JPEG has more than 500 scans");
        }
    }
}

TEST(JpegCodec, ColoursStayInPlaceAndInOrder)
{
    // Quadrants of 8 x 8 (one block each, so subsampling mixes no two of them). Memory rows 0-7
    // are the bottom of the picture: blue, green; the top: red, white.
    CxImage image;
    ASSERT_NE(image.Create(16, 16, 24), nullptr);
    // RGBQUAD lists blue, green, red, so {255, 0, 0} is blue and {0, 0, 255} red.
    const RGBQUAD blue{255, 0, 0, 0}, green{0, 255, 0, 0}, red{0, 0, 255, 0}, white{255, 255, 255, 0};
    for (long y = 0; y < 16; ++y)
        for (long x = 0; x < 16; ++x)
            image.SetPixelColor(x, y, y < 8 ? (x < 8 ? blue : green) : (x < 8 ? red : white));
    image.SetJpegQuality(90);
    Bytes jpeg = Encode(image);
    CxImage back;
    ASSERT_TRUE(back.Decode(jpeg.data(), static_cast<DWORD>(jpeg.size()), CXIMAGE_FORMAT_JPG));
    ASSERT_EQ(back.GetWidth(), 16u);
    // Points 2 and 13 lie well inside their quadrants; 40 allows for the loss at quality 90.
    for (long y : {2L, 13L})
        for (long x : {2L, 13L}) {
            RGBQUAD want = image.GetPixelColor(x, y), got = back.GetPixelColor(x, y);
            EXPECT_NEAR(got.rgbBlue, want.rgbBlue, 40) << x << "," << y;
            EXPECT_NEAR(got.rgbGreen, want.rgbGreen, 40) << x << "," << y;
            EXPECT_NEAR(got.rgbRed, want.rgbRed, 40) << x << "," << y;
        }
}

// libjpeg alone on the same pixels, top row first, as a reference for the codec.
Bytes LibjpegEncode(const Bytes& pixels, int width, int height, int components, int quality, int dpi)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    // The message is dropped rather than printed; with force_baseline FALSE below, quality 10 may
    // use tables past the baseline range.
    err.output_message = [](j_common_ptr) {};  // quality 10's warning about baseline tables
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest allocates the output buffer, which is copied to the vector and freed at the
    // end.
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, FALSE);
    // Density unit 1 means dots per inch in the JFIF header, and the same dpi goes into both
    // densities.
    cinfo.density_unit = 1;
    cinfo.X_density = cinfo.Y_density = UINT16(dpi);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Rows are packed with no padding: row r starts at r x width x components.
        JSAMPROW row = const_cast<uint8_t*>(pixels.data()) + size_t(cinfo.next_scanline) * width * components;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes result(out, out + size);
    free(out);
    return result;
}

Bytes LibjpegDecode(const Bytes& jpeg)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    // libjpeg's standard error manager ends the process on a fatal error, so this is only given
    // files the codec has just written.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    // Output rows are packed: width times components, with no padding.
    const size_t rowBytes = size_t(cinfo.output_width) * cinfo.output_components;
    Bytes pixels(rowBytes * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels.data() + size_t(cinfo.output_scanline) * rowBytes;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return pixels;
}

// The pixels of a picture top row first: red, green, blue, or the grey level.
Bytes TopDownPixels(const CxImage& image)
{
    Bytes pixels;
    const bool grey = image.GetBpp() == 8;
    // Memory row 0 is the bottom of the picture, so rows are read from the last to the first; a
    // grey pixel contributes its red channel only.
    for (long y = long(image.GetHeight()) - 1; y >= 0; --y)
        for (long x = 0; x < long(image.GetWidth()); ++x) {
            const RGBQUAD c = image.GetPixelColor(x, y);
            if (grey)
                pixels.push_back(c.rgbRed);
            else
                pixels.insert(pixels.end(), {c.rgbRed, c.rgbGreen, c.rgbBlue});
        }
    return pixels;
}

// The codec hands libjpeg the image's own rows and takes them back: its files are libjpeg's
// byte for byte and its pixels libjpeg's exactly, also where a row ends in padding (37 pixels).
TEST(JpegCodec, BytesAndPixelsAreLibjpegsOwn)
{
    // 37 pixels make a 24-bit row of 111 bytes padded to 112 and an 8-bit row of 37 padded to 40,
    // so both depths carry padding the codec must skip.
    for (int bpp : {24, 8}) {
        CxImage image;
        ASSERT_NE(image.Create(37, 21, bpp), nullptr);
        if (bpp == 8)
            image.SetGrayPalette();
        for (long y = 0; y < 21; ++y)
            for (long x = 0; x < 37; ++x) {
                const BYTE v = BYTE(x * 7 + y * 3);
                // Values wrap in BYTE; in the 24-bit case blue is v, green x * y and red 255 - 9y,
                // given in RGBQUAD order.
                image.SetPixelColor(x, y, bpp == 8 ? RGBQUAD{v, v, v, 0} : RGBQUAD{v, BYTE(x * y), BYTE(255 - y * 9), 0});
            }
        const Bytes pixels = TopDownPixels(image);
        const int components = bpp / 8;
        for (BYTE quality : {90, 50, 10}) {
            SCOPED_TRACE(testing::Message() << bpp << " bits, quality " << int(quality));
            image.SetJpegQuality(quality);
            Bytes jpeg = Encode(image);
            // The reference is built from the same top-down pixels, the same quality and the
            // image's X DPI, so any byte of difference shows up as unequal vectors.
            EXPECT_EQ(jpeg, LibjpegEncode(pixels, 37, 21, components, quality, int(image.GetXDPI())));
            CxImage back;
            ASSERT_TRUE(back.Decode(jpeg.data(), static_cast<DWORD>(jpeg.size()), CXIMAGE_FORMAT_JPG));
            EXPECT_EQ(TopDownPixels(back), LibjpegDecode(jpeg));
        }
    }
}

TEST(JpegCodec, GreyRampsOnlyAmongPalettes)
{
    CxImage grey;
    ASSERT_NE(grey.Create(16, 8, 8), nullptr);
    grey.SetGrayPalette();
    for (long y = 0; y < 8; ++y)
        for (long x = 0; x < 16; ++x)
            grey.SetPixelIndex(x, y, BYTE(16 * x));
    Bytes jpeg = Encode(grey);
    ASSERT_FALSE(jpeg.empty());
    CxImage back;
    ASSERT_TRUE(back.Decode(jpeg.data(), static_cast<DWORD>(jpeg.size()), CXIMAGE_FORMAT_JPG));
    EXPECT_EQ(back.GetBpp(), 8);
    EXPECT_EQ(back.GetNumColors(), 256u);
    EXPECT_TRUE(back.IsGrayScale());
    // Column 15 was written as index 240 = 16 x 15; 8 allows for the loss.
    EXPECT_NEAR(back.GetPixelIndex(15, 3), 240, 8);

    struct Case {
        const char* what;
        DWORD bpp;
        bool greyPalette;
    } refused[] = {{"8-bit colour palette", 8, false}, {"4-bit grey", 4, true}, {"1-bit grey", 1, true}};
    for (const Case& c : refused) {
        CxImage image;
        ASSERT_NE(image.Create(4, 4, c.bpp), nullptr);
        if (c.greyPalette)
            image.SetGrayPalette();
        else
            image.GetPalette()[1] = RGBQUAD{0, 0, 255, 0};
        BYTE* buffer = nullptr;
        long size = 0;
        EXPECT_FALSE(image.Encode(buffer, size, CXIMAGE_FORMAT_JPG)) << c.what;
        EXPECT_STREQ(image.GetLastError(), "JPEG can save only RGB or GreyScale images") << c.what;
        // On refusal no buffer is handed over.
        EXPECT_EQ(buffer, nullptr);
    }
}

TEST(JpegCodec, OptionsDensityAndProgressiveScans)
{
    CxImage image;
    ASSERT_NE(image.Create(8, 8, 24), nullptr);
    image.SetXDPI(150);
    image.SetYDPI(72);
    Bytes jpeg = Encode(image);
    // JFIF APP0: "JFIF\0", version, units 1 (inch), x and y density.
    ASSERT_GT(jpeg.size(), 18u);
    EXPECT_EQ(memcmp(jpeg.data() + 6, "JFIF", 5), 0);
    EXPECT_EQ(jpeg[13], 1);
    EXPECT_EQ((jpeg[14] << 8) | jpeg[15], 150);
    EXPECT_EQ((jpeg[16] << 8) | jpeg[17], 72);
    CxImage back;
    ASSERT_TRUE(back.Decode(jpeg.data(), static_cast<DWORD>(jpeg.size()), CXIMAGE_FORMAT_JPG));
    // The densities come back as the image's DPI on decode.
    EXPECT_EQ(back.GetXDPI(), 150);
    EXPECT_EQ(back.GetYDPI(), 72);

    // ENCODE_PROGRESSIVE switches the frame marker to 0xC2.
    image.SetCodecOption(ENCODE_PROGRESSIVE, CXIMAGE_FORMAT_JPG);
    EXPECT_TRUE(HasMarker(Encode(image), 0xC2));
}

TEST(JpegCodec, BrokenInputs)
{
    CxImage source;
    ASSERT_NE(source.Create(64, 64, 24), nullptr);
    // The pattern varies in every channel, so the scan carries real data to cut into.
    for (long y = 0; y < 64; ++y)
        for (long x = 0; x < 64; ++x)
            source.SetPixelColor(x, y, RGBQUAD{BYTE(4 * x), BYTE(4 * y), BYTE(x ^ y), 0});
    Bytes jpeg = Encode(source);

    // Empty: libjpeg's own error, at once.
    CxImage image;
    BYTE nothing = 0;
    // A zero length is refused before any marker is read.
    EXPECT_FALSE(image.Decode(&nothing, 0, CXIMAGE_FORMAT_JPG));
    EXPECT_STREQ(image.GetLastError(), "Empty input file");

    // Not a JPEG at all.
    Bytes text = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_FALSE(image.Decode(text.data(), static_cast<DWORD>(text.size()), CXIMAGE_FORMAT_JPG));
    // The text names the first two bytes, 'h' and 'e', in hex.
    EXPECT_STREQ(image.GetLastError(), "Not a JPEG file: starts with 0x68 0x65");

    // Cut in the middle of the scan: a whole picture still comes out.
    size_t sos = 0;
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
            sos = i;
            break;
        }
    ASSERT_GT(sos, 0u);
    // Keeping only 40 bytes past the first start-of-scan leaves the header whole and the scan cut;
    // the decoder still returns a picture of full size.
    Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<long>(sos + 40));
    CxImage truncated;
    EXPECT_TRUE(truncated.Decode(cut.data(), static_cast<DWORD>(cut.size()), CXIMAGE_FORMAT_JPG));
    EXPECT_EQ(truncated.GetWidth(), 64u);
    EXPECT_EQ(truncated.GetHeight(), 64u);

    // Cut inside the header: the decoder fails and the image is as it was.
    Bytes header(jpeg.begin(), jpeg.begin() + 30);
    // The image is made 3 x 3 first, so a failed decode can be seen to leave it as it was.
    ASSERT_NE(image.Create(3, 3, 24), nullptr);
    EXPECT_FALSE(image.Decode(header.data(), static_cast<DWORD>(header.size()), CXIMAGE_FORMAT_JPG));
    EXPECT_EQ(image.GetWidth(), 3u);

    // A frame header announcing 5000 x 5000 is refused before anything that size is allocated.
    Bytes big = jpeg;
    // In SOF0 the marker is followed by a 2-byte length and a 1-byte precision, so height sits at
    // offsets 5-6 and width at 7-8, big-endian; 0x1388 is 5000. Only the first SOF0 is patched.
    for (size_t i = 0; i + 8 < big.size(); ++i)
        if (big[i] == 0xFF && big[i + 1] == 0xC0) {
            big[i + 5] = 0x13;  // height 5000
            big[i + 6] = 0x88;
            big[i + 7] = 0x13;  // width 5000
            big[i + 8] = 0x88;
            break;
        }
    EXPECT_FALSE(image.Decode(big.data(), static_cast<DWORD>(big.size()), CXIMAGE_FORMAT_JPG));
    EXPECT_STREQ(image.GetLastError(), kCxImageTooLarge);

    // The dimension query reads the header only, and the scale applies to it.
    CxImage query;
    query.SetEscape(kCxImageEscapeDimensionsOnly);
    query.SetJpegScale(2);
    // With the dimensions-only escape the decode succeeds after the header, reports 5000 / 2 =
    // 2500 and allocates no pixels, so the image stays invalid.
    EXPECT_TRUE(query.Decode(big.data(), static_cast<DWORD>(big.size()), CXIMAGE_FORMAT_UNKNOWN));
    EXPECT_EQ(query.GetWidth(), 2500u);
    EXPECT_FALSE(query.IsValid());

    CxImage half;
    half.SetJpegScale(2);
    // Scale 2 halves the 64-pixel width to 32.
    EXPECT_TRUE(half.Decode(jpeg.data(), static_cast<DWORD>(jpeg.size()), CXIMAGE_FORMAT_JPG));
    EXPECT_EQ(half.GetWidth(), 32u);
}

// A little-endian TIFF block of one directory with the given 12-byte entries, the next-directory
// link 0, and `tail` bytes after it.
struct TiffEntry {
    // value holds the datum itself when it fits in four bytes, otherwise its offset from the start
    // of the TIFF block.
    uint16_t tag, format;
    uint32_t count, value;
};

Bytes Tiff(const std::vector<TiffEntry>& entries, const Bytes& tail = {}, uint16_t magic = 42,
           const char* order = "II")
{
    // The header is the two order bytes, the magic and the first directory's offset 8; every entry
    // is written little-endian whatever `order` says, so only the order bytes change with it and a
    // big-endian block has to be written out by hand.
    Bytes b = {uint8_t(order[0]), uint8_t(order[1]), uint8_t(magic), uint8_t(magic >> 8), 8, 0, 0, 0};
    b.push_back(uint8_t(entries.size()));
    b.push_back(uint8_t(entries.size() >> 8));
    for (const TiffEntry& e : entries) {
        for (uint32_t v : {uint32_t(e.tag), uint32_t(e.format)}) {
            b.push_back(uint8_t(v));
            b.push_back(uint8_t(v >> 8));
        }
        for (uint32_t v : {e.count, e.value})
            for (int i = 0; i < 4; ++i)
                b.push_back(uint8_t(v >> (8 * i)));
    }
    // Four zero bytes end the directory with a next-directory offset of 0.
    b.insert(b.end(), 4, 0);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

Bytes Section(uint8_t marker, const Bytes& data)
{
    // The big-endian length counts its own two bytes plus the data, as JPEG sections do.
    Bytes s = {0xFF, marker, uint8_t((data.size() + 2) >> 8), uint8_t(data.size() + 2)};
    s.insert(s.end(), data.begin(), data.end());
    return s;
}

Bytes ExifSection(const Bytes& tiff, const char* header = "Exif\0\0")
{
    // Six bytes are copied from the header rather than reading it as a C string, so its embedded
    // NULs are kept.
    Bytes data(header, header + 6);
    data.insert(data.end(), tiff.begin(), tiff.end());
    return Section(0xE1, data);
}

// With two entries the directory ends at 8 + 2 + 24 + 4 = 38, where the 8-byte make is placed; a
// 200-entry count needs 2,400 bytes of directory but few follow; and 30 + 0xFFFFFFF0 wraps to 14
// in 32 bits, yet must still be refused.
TEST(ExifReader, TextsOverCraftedSections)
{
    // The header entries end at 8 + 2 + 12n + 4; values beyond 4 bytes follow them.
    Bytes make = {'V', 'e', 'l', 'o', 'r', 0, 0, 0};
    Bytes sos = Section(0xDA, {1, 1, 0, 0, 0x3F, 0});
    // Each case goes after an SOI; a subdirectory at offset 8 points back at the directory itself,
    // orientation 9 lies outside the defined values, and a run of 0xFF fill bytes is accepted when
    // short and refused when long.
    struct Case {
        const char* what;
        Bytes sections;  // after SOI
        const char* error;  // nullptr: read whole
    } cases[] = {
        {"no EXIF", sos, nullptr},
        {"EXIF with make and orientation",
         ExifSection(Tiff({{0x010F, 2, 8, 38}, {0x0112, 3, 1, 6}}, make)) + sos, nullptr},
        {"Motorola order", ExifSection(Bytes{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0}) + sos, nullptr},
        {"bad header", ExifSection(Tiff({}), "Exif\0\1") + sos, "Incorrect Exif header"},
        {"bad byte order", ExifSection(Tiff({}, {}, 42, "XY")) + sos, "Invalid Exif alignment marker."},
        {"bad magic", ExifSection(Tiff({}, {}, 43)) + sos, "Invalid Exif start (1)"},
        {"directory past the section",
         ExifSection(Bytes{'I', 'I', 42, 0, 8, 0, 0, 0, 200, 0, 1, 2, 3}) + sos, "Illegally sized directory"},
        {"format 13", ExifSection(Tiff({{0x010F, 13, 1, 0}})) + sos, "Illegal format code in EXIF dir"},
        {"value past the section", ExifSection(Tiff({{0x010F, 2, 100, 1000}})) + sos,
         "Illegal pointer offset value in EXIF."},
        {"value whose end wraps", ExifSection(Tiff({{0x010F, 2, 0xFFFFFFF0, 30}})) + sos,
         "Illegal pointer offset value in EXIF."},
        {"subdirectory past the section", ExifSection(Tiff({{0x8769, 4, 1, 5000}})) + sos,
         "Illegal subdirectory link"},
        {"subdirectory linking to itself", ExifSection(Tiff({{0x8769, 4, 1, 8}})) + sos,
         "Illegal subdirectory link"},
        {"orientation 9", ExifSection(Tiff({{0x0112, 3, 1, 9}})) + sos, "Undefined rotation value"},
        {"end of image before the scan", Bytes{0xFF, 0xD9}, "Premature end of file?"},
        {"cut in a section", Bytes{0xFF, 0xE0, 0, 40, 1, 2}, "Premature end of file?"},
        {"no marker", Bytes{0x12, 0xE0, 0, 2}, "invalid marker"},
        {"length below 2", Bytes{0xFF, 0xE0, 0, 1}, "invalid marker"},
        {"fill bytes before a marker", Bytes{0xFF, 0xFF, 0xFF, 0xE0, 0, 2} + sos, nullptr},
        {"too many fill bytes", Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xE0, 0, 2}, "invalid marker"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = {0xFF, 0xD8};
        file.insert(file.end(), c.sections.begin(), c.sections.end());
        CxMemFile stream(file.data(), static_cast<DWORD>(file.size()));
        CxExifReader reader;
        // DecodeExif succeeds only for cases without an error text, and a success leaves the error
        // text empty.
        EXPECT_EQ(reader.DecodeExif(&stream), c.error == nullptr);
        EXPECT_STREQ(reader.GetLastError(), c.error ? c.error : "");
    }
    // Twenty sections are read; the twenty-first is one too many.
    Bytes many = {0xFF, 0xD8};
    // Twenty-one one-byte APP2 sections and no scan: reading stops once twenty sections are held.
    for (int i = 0; i < 21; ++i) {
        Bytes s = Section(0xE2, {uint8_t(i)});
        many.insert(many.end(), s.begin(), s.end());
    }
    CxMemFile stream(many.data(), static_cast<DWORD>(many.size()));
    CxExifReader reader;
    EXPECT_FALSE(reader.DecodeExif(&stream));
    EXPECT_STREQ(reader.GetLastError(), "Too many sections in jpg file");
    EXPECT_EQ(reader.GetSectionCount(), 20);
}

TEST(ExifReader, FieldsAndNoSayInTheDecode)
{
    // A real frame with an EXIF section put in front of its scan, once sound, once damaged.
    CxImage source;
    ASSERT_NE(source.Create(16, 16, 24), nullptr);
    Bytes jpeg = Encode(source);
    Bytes rational = {144, 1, 0, 0, 1, 0, 0, 0};  // 400 / 1
    // A subdirectory of one entry, tag 0x8827, format 3 (short), count 1, value 200, then a zero
    // link.
    Bytes sub = {1, 0, 0x27, 0x88, 3, 0, 1, 0, 0, 0, 200, 0, 0, 0, 0, 0, 0, 0};  // ISO 200
    // Directory at 8 with 5 entries ends at 8 + 2 + 60 + 4 = 74: the rational, then the
    // subdirectory at 82.
    Bytes tail = rational;
    tail.insert(tail.end(), sub.begin(), sub.end());
    // The model "Cam" fits inline in four bytes; both resolutions point at the rational at 74;
    // resolution unit 2 is inches; 0x8769 links the EXIF subdirectory at 82, right after the
    // 8-byte rational.
    Bytes tiff = Tiff({{0x0110, 2, 4, 'C' | ('a' << 8) | ('m' << 16)},
                       {0x011A, 5, 1, 74},
                       {0x011B, 5, 1, 74},
                       {0x0128, 3, 1, 2},
                       {0x8769, 4, 1, 82}},
                      tail);
    for (bool damaged : {false, true}) {
        // The damaged block has orientation 0, outside the defined range; either section is put
        // right after SOI, in front of the encoder's own sections.
        Bytes exif = ExifSection(damaged ? Tiff({{0x0112, 3, 1, 0}}) : tiff);
        Bytes file(jpeg.begin(), jpeg.begin() + 2);
        file.insert(file.end(), exif.begin(), exif.end());
        file.insert(file.end(), jpeg.begin() + 2, jpeg.end());

        CxMemFile stream(file.data(), static_cast<DWORD>(file.size()));
        CxImageJPG decoder;
        // Either way the frame decodes to full size and IsExif is set; a damaged section only
        // leaves its error in the reader and the DPI at the JFIF header's 96.
        ASSERT_TRUE(decoder.Decode(&stream)) << decoder.GetLastError();
        EXPECT_EQ(decoder.GetWidth(), 16u);
        const ExifInfoStruct& info = decoder.GetExifInfo();
        EXPECT_TRUE(info.IsExif);
        if (damaged) {
            EXPECT_STREQ(decoder.GetExifReader()->GetLastError(), "Undefined rotation value");
            EXPECT_EQ(decoder.GetXDPI(), 96);
        } else {
            EXPECT_STREQ(info.CameraModel, "Cam");
            EXPECT_FLOAT_EQ(info.Xresolution, 400);
            EXPECT_EQ(info.ISOequivalent, 200);
            // With a sound section the X DPI comes from the EXIF resolution, 400, not from the
            // JFIF header's 96.
            EXPECT_EQ(decoder.GetXDPI(), 400);
        }
    }
}

}  // namespace
