// The AVIFile calls over our AVI 1.0 writer, read back by ffprobe and ffmpeg and by hand.
#include "platform/avi/avi_writer.h"
#include "platform/avi/vfw.h"
#include "tests/imagecodec/oracles.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Bytes = std::vector<uint8_t>;

// ffprobe's answers about the first video stream and the file, as key=value lines.
struct Movie {
    // The three handles Open fills in, released in reverse order by the destructor; any handle
    // left null by an early failure is skipped.
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
    PAVISTREAM compressed = nullptr;

    // Creates the file, one video stream of rate frames per second (dwScale is 1), a compressed
    // stream over it for the handler FOURCC, and a 24-bit format, returning the first HRESULT that
    // is not S_OK and leaving the later handles null.
    HRESULT Open(const std::string& path, LONG width, LONG height, DWORD rate, DWORD handler = 0)
    {
        HRESULT hr = AVIFileOpenA(&file, path.c_str(), OF_WRITE | OF_CREATE, nullptr);
        if (hr != S_OK)
            return hr;
        AVISTREAMINFOA info = {};
        info.fccType = streamtypeVIDEO;
        info.dwScale = 1;
        info.dwRate = rate;
        info.rcFrame = RECT{0, 0, width, height};
        if ((hr = AVIFileCreateStreamA(file, &stream, &info)) != S_OK)
            return hr;
        AVICOMPRESSOPTIONS options = {};
        options.fccType = streamtypeVIDEO;
        options.fccHandler = handler;
        if ((hr = AVIMakeCompressedStream(&compressed, stream, &options, nullptr)) != S_OK)
            return hr;
        // A 40-byte BITMAPINFOHEADER: biSize 40, biWidth and biHeight at offsets 4 and 8, one
        // plane at 12 and 24 bits per pixel at 14; every other field stays zero, so biCompression
        // is BI_RGB.
        BYTE format[40] = {40};
        memcpy(format + 4, &width, 4);
        memcpy(format + 8, &height, 4);
        format[12] = 1;
        format[14] = 24;
        return AVIStreamSetFormat(compressed, 0, format, sizeof format);
    }
    ~Movie()
    {
        if (compressed)
            AVIStreamRelease(compressed);
        if (stream)
            AVIStreamRelease(stream);
        if (file)
            AVIFileRelease(file);
    }
};

// A 4 x 2 frame of 24 bits (rows of 12 bytes) whose bytes all hold n.
Bytes Frame(uint8_t n)
{
    return Bytes(24, n);
}

TEST(AviFile, FramesReadBackThroughFfmpeg)
{
    oracle::TempDir dir;
    std::string path = dir / "movie.avi";
    {
        Movie movie;
        ASSERT_EQ(movie.Open(path, 4, 2, 5), S_OK);
        for (LONG i = 0; i < 10; ++i) {
            Bytes frame = Frame(uint8_t(20 * i));
            LONG samples = 0, bytes = 0;
            // Position i must follow the last one written; each accepted call reports one sample
            // of 24 bytes.
            ASSERT_EQ(AVIStreamWrite(movie.compressed, i, 1, frame.data(), 24, 0, &samples, &bytes), S_OK);
            EXPECT_EQ(samples, 1);
            EXPECT_EQ(bytes, 24);
        }
        // Out of order or after the end is refused.
        Bytes frame = Frame(1);
        // Position 3 lies behind the next position, 10, after ten frames.
        EXPECT_EQ(AVIStreamWrite(movie.compressed, 3, 1, frame.data(), 24, 0, nullptr, nullptr), AVIERR_BADPARAM);
    }
    auto probe = oracle::Probe(path);
    EXPECT_EQ(probe["format_name"], "avi");
    EXPECT_EQ(probe["codec_name"], "rawvideo");
    EXPECT_EQ(probe["width"], "4");
    EXPECT_EQ(probe["height"], "2");
    EXPECT_EQ(probe["r_frame_rate"], "5/1");
    EXPECT_EQ(probe["nb_read_frames"], "10");
    // Ten frames at 5/1 last 10 / 5 = 2 seconds.
    EXPECT_NEAR(std::stod(probe["duration"]), 2.0, 1e-6);
    std::string raw = oracle::Must({"ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
    // Ten frames of 24 bytes each.
    ASSERT_EQ(raw.size(), 240u);
    for (size_t i = 0; i < raw.size(); ++i)
        ASSERT_EQ(uint8_t(raw[i]), uint8_t(20 * (i / 24))) << i;

    // The layout by hand: RIFF size, the index after the frames, one key frame per entry.
    Bytes file = oracle::ReadFile(path);
    ASSERT_GT(file.size(), 12u);
    EXPECT_EQ(memcmp(file.data(), "RIFF", 4), 0);
    // The RIFF size is little-endian and leaves out the 8 bytes of its own id and size field,
    // hence the + 8.
    uint32_t riff = file[4] | (file[5] << 8) | (file[6] << 16) | (uint32_t(file[7]) << 24);
    EXPECT_EQ(riff + 8, file.size());
    // idx1 is the last chunk: its 8-byte header and ten 16-byte entries end the file.
    size_t idx = file.size() - 8 - 10 * 16;
    EXPECT_EQ(memcmp(file.data() + idx, "idx1", 4), 0);
    // The first entry names stream 0's chunk as uncompressed video.
    EXPECT_EQ(memcmp(file.data() + idx + 8, "00db", 4), 0);
    // The low byte of its flags is 0x10, AVIIF_KEYFRAME.
    EXPECT_EQ(file[idx + 12], 0x10);
}

TEST(AviFile, RefusalsLeaveAValidFile)
{
    oracle::TempDir dir;
    {
        Movie movie;
        // Asking for the MSVC handler fails inside Open before any format is set; the destructor
        // then releases what was made.
        EXPECT_EQ(movie.Open(dir / "msvc.avi", 4, 2, 2, mmioFOURCC('M', 'S', 'V', 'C')), AVIERR_NOCOMPRESSOR);
    }
    // Nothing recorded, and still a file the tools open (frames "0" or, with no format, "N/A").
    std::string frames = oracle::Probe(dir / "msvc.avi")["nb_read_frames"];
    EXPECT_TRUE(frames == "0" || frames == "N/A") << frames;

    struct Case {
        const char* what;
        LONG width, height;
        DWORD rate;
        HRESULT result;
    } cases[] = {{"rate 0", 4, 2, 0, AVIERR_BADPARAM}, {"width 0", 0, 2, 2, AVIERR_BADFORMAT}};
    // Both cases reuse one path; each Movie is destroyed at the end of its iteration, before the
    // next one opens the file.
    for (const Case& c : cases) {
        Movie movie;
        EXPECT_EQ(movie.Open(dir / "bad.avi", c.width, c.height, c.rate), c.result) << c.what;
    }
    // A folder that does not exist makes the open fail and leaves the handle null.
    PAVIFILE file = nullptr;
    EXPECT_EQ(AVIFileOpenA(&file, (dir / "no/such/folder.avi").c_str(), OF_WRITE | OF_CREATE, nullptr),
              AVIERR_FILEOPEN);
    EXPECT_EQ(file, nullptr);
}

TEST(AviFile, StopsBeforeTheSizeLimitAndStaysValid)
{
    oracle::TempDir dir;
    std::string path = dir / "full.avi";
    // Room for the header, five frames and their index, not six.
    velor::platform::SetAviFileLimitForTesting(224 + 5 * (8 + 24) + 8 + 5 * 16 + 20);
    // The limit above works out to 224 + 160 (five chunks of an 8-byte header and 24 bytes) + 88
    // (the idx1 header and five 16-byte entries) + 20 = 492 bytes; written counts the accepted
    // frames and doubles as the next stream position.
    LONG written = 0;
    {
        Movie movie;
        ASSERT_EQ(movie.Open(path, 4, 2, 2), S_OK);
        HRESULT hr = S_OK;
        Bytes frame = Frame(7);
        // The loop ends at the first write that fails.
        while ((hr = AVIStreamWrite(movie.compressed, written, 1, frame.data(), 24, 0, nullptr, nullptr)) == S_OK)
            ++written;
        EXPECT_EQ(hr, AVIERR_FILEFULL);
    }
    // Set back to 0 before the checks, so later tests in this process do not run with this limit.
    velor::platform::SetAviFileLimitForTesting(0);
    EXPECT_EQ(written, 5);
    EXPECT_EQ(oracle::Probe(path)["nb_read_frames"], "5");
}

}  // namespace
