// The recorder as the webcam uses it: 320 x 240 pictures from CxImage appended one by one,
// checked by ffprobe and by ffmpeg's decode; its refusals; the recording folders and names.
#include "Webcam/AviMovieWriter.h"
#include "Webcam/RecordingPaths.h"
#include "imagecodec/xImage.h"
#include "platform/avi/avi_writer.h"
#include "tests/imagecodec/oracles.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Every frame appended here has this size unless a case changes it on purpose.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

// Frame n: colour (24 bits) or grey (8 bits with a grey ramp, as a greyscale JPEG decodes).
void MakeFrame(CxImage& image, int n, bool grey)
{
    ASSERT_NE(image.Create(kWidth, kHeight, grey ? 8 : 24), nullptr);
    if (grey)
        image.SetGrayPalette();
    for (long y = 0; y < kHeight; ++y) {
        BYTE* row = image.GetBits(y);
        for (long x = 0; x < kWidth; ++x) {
            if (grey)
                row[x] = BYTE(x + y + 3 * n);
            else {
                row[3 * x] = BYTE(x + n);
                row[3 * x + 1] = BYTE(y + 2 * n);
                row[3 * x + 2] = BYTE(x * y + n);
            }
        }
    }
}

// What ffmpeg must give back for frame n: rows top-down, blue, green, red.
std::string Expected(int n, bool grey)
{
    // Expected rebuilds the same frame and reads it through GetPixelColor, so grey frames are
    // compared by their palette colours.
    CxImage image;
    MakeFrame(image, n, grey);
    std::string out;
    // CxImage counts y from the bottom row, so walking from kHeight - 1 down to 0 gives ffmpeg's
    // top-down order.
    for (long y = kHeight - 1; y >= 0; --y)
        for (long x = 0; x < kWidth; ++x) {
            RGBQUAD c = image.GetPixelColor(x, y);
            out += char(c.rgbBlue);
            out += char(c.rgbGreen);
            out += char(c.rgbRed);
        }
    return out;
}

TEST(CAviMovieWriter, ColourThenGreyThenColourIsOneValidMovie)
{
    oracle::TempDir dir;
    std::string path = dir / "mixed.AVI";
    // Frames 0 to 39 are colour, 40 to 69 are grey, and 70 to 99 are colour again.
    auto grey = [](int n) { return n >= 40 && n < 70; };
    {
        // Codec 0 at rate 10, so 100 frames should last 10 seconds.
        CAviMovieWriter writer(path.c_str(), 0, 10);
        EXPECT_STREQ(writer.GetLastErrorMessage(), "Method Succeeded");
        EXPECT_EQ(writer.GetState(), CAviMovieWriter::AviWriterState::WaitingForFirstFrame);
        for (int n = 0; n < 100; ++n) {
            CxImage frame;
            MakeFrame(frame, n, grey(n));
            // The depth comes from each frame, so grey frames arrive as 8 bits in the middle of a
            // 24-bit recording.
            ASSERT_EQ(writer.AppendFrame(frame.GetBpp(), frame.GetWidth(), frame.GetHeight(), frame.GetBits()), S_OK) << n;
        }
        EXPECT_EQ(writer.GetState(), CAviMovieWriter::AviWriterState::Writing);
        EXPECT_EQ(writer.GetFrameCount(), 100);
    }
    // ffprobe runs only after the writer's scope has ended.
    auto probe = oracle::Probe(path);
    EXPECT_EQ(probe["width"], "320");
    EXPECT_EQ(probe["height"], "240");
    EXPECT_EQ(probe["r_frame_rate"], "10/1");
    EXPECT_EQ(probe["nb_read_frames"], "100");
    EXPECT_EQ(probe["TAG:title"], "Video Stream");
    EXPECT_NEAR(std::stod(probe["duration"]), 10.0, 1e-6);

    std::string raw = oracle::Must({"ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
    // Each decoded frame is 320 * 240 * 3 = 230400 bytes.
    const size_t frameBytes = size_t(kWidth) * kHeight * 3;
    ASSERT_EQ(raw.size(), 100 * frameBytes);
    for (int n = 0; n < 100; ++n)
        ASSERT_TRUE(raw.compare(n * frameBytes, frameBytes, Expected(n, grey(n))) == 0) << "frame " << n;
}

TEST(CAviMovieWriter, RateFiveAndTenFramesPlayTwoSeconds)
{
    oracle::TempDir dir;
    std::string path = dir / "two.AVI";
    {
        // Ten frames at rate 5 last 10 / 5 = 2 seconds.
        CAviMovieWriter writer(path.c_str(), 0, 5);
        CxImage frame;
        MakeFrame(frame, 1, false);
        for (int n = 0; n < 10; ++n)
            ASSERT_EQ(writer.AppendFrame(24, kWidth, kHeight, frame.GetBits()), S_OK);
    }
    EXPECT_NEAR(std::stod(oracle::Probe(path)["duration"]), 2.0, 1e-6);
}

TEST(CAviMovieWriter, RefusalsAndTheirTexts)
{
    oracle::TempDir dir;
    CxImage frame;
    MakeFrame(frame, 0, false);

    // No 'MSVC' codec here: the first frame fails, nothing is recorded, later frames fail too.
    {
        // The first frame fails, the writer goes to Closed, and every later frame fails as well,
        // with no frames counted.
        CAviMovieWriter writer((dir / "msvc.AVI").c_str(), CAviMovieWriter::kCodecMsvc, 2);
        EXPECT_EQ(writer.AppendFrame(24, kWidth, kHeight, frame.GetBits()), E_FAIL);
        EXPECT_STREQ(writer.GetLastErrorMessage(), "Unable to Create Compressed Stream: Check your CODEC options");
        EXPECT_EQ(writer.GetState(), CAviMovieWriter::AviWriterState::Closed);
        EXPECT_EQ(writer.AppendFrame(24, kWidth, kHeight, frame.GetBits()), E_FAIL);
        EXPECT_EQ(writer.GetFrameCount(), 0);
    }
    struct Case {
        const char* what;
        std::string path;
        DWORD rate;
        const char* error;
    } cases[] = {
        {"missing folder", dir / "no/such/x.AVI", 2, "Unable to Create the Movie File"},
        {"rate 0", dir / "zero.AVI", 0, "Unable to Create Video Stream in the Movie File"},
    };
    // Both failures show up at the first AppendFrame, each with its own text.
    for (const Case& c : cases) {
        CAviMovieWriter writer(c.path.c_str(), 0, c.rate);
        EXPECT_EQ(writer.AppendFrame(24, kWidth, kHeight, frame.GetBits()), E_FAIL) << c.what;
        EXPECT_STREQ(writer.GetLastErrorMessage(), c.error) << c.what;
    }

    // A frame of another size or depth is left out; the recording goes on.
    std::string path = dir / "sizes.AVI";
    {
        CAviMovieWriter writer(path.c_str(), 0, 2);
        EXPECT_EQ(writer.AppendFrame(24, kWidth, kHeight, frame.GetBits()), S_OK);
        // A wrong size, a depth of 4, and null bits each return E_FAIL, yet the frames on either
        // side are kept, giving 2.
        EXPECT_EQ(writer.AppendFrame(24, 160, 120, frame.GetBits()), E_FAIL);
        EXPECT_EQ(writer.AppendFrame(4, kWidth, kHeight, frame.GetBits()), E_FAIL);
        EXPECT_EQ(writer.AppendFrame(24, kWidth, kHeight, nullptr), E_FAIL);
        EXPECT_EQ(writer.AppendFrame(24, kWidth, kHeight, frame.GetBits()), S_OK);
    }
    EXPECT_EQ(oracle::Probe(path)["nb_read_frames"], "2");
}

TEST(CAviMovieWriter, StoppedNearTheSizeLimitTheFileStaysValid)
{
    oracle::TempDir dir;
    std::string path = dir / "full.AVI";
    // Each frame chunk is 8 bytes plus 230400, which is 230408. The limit comes to 922028, and the
    // expected count of 4 shows the fifth frame cannot fit.
    const uint64_t frameChunk = 8 + uint64_t(kWidth) * kHeight * 3;
    velor::platform::SetAviFileLimitForTesting(224 + 4 * frameChunk + 8 + 4 * 16 + 100);
    CxImage frame;
    MakeFrame(frame, 3, false);
    int appended = 0;
    {
        CAviMovieWriter writer(path.c_str(), 0, 2);
        while (appended < 10 && writer.AppendFrame(24, kWidth, kHeight, frame.GetBits()) == S_OK)
            ++appended;
        EXPECT_STREQ(writer.GetLastErrorMessage(), "Unable to Write Video Stream to the output Movie File");
        EXPECT_EQ(writer.GetState(), CAviMovieWriter::AviWriterState::Closed);
    }
    // The limit is put back to 0 as soon as the writer is gone.
    velor::platform::SetAviFileLimitForTesting(0);
    EXPECT_EQ(appended, 4);
    EXPECT_EQ(oracle::Probe(path)["nb_read_frames"], "4");
}

TEST(WebcamRecordingPaths, FoldersAndNames)
{
    SYSTEMTIME t = {};
    t.wYear = 2026;
    t.wMonth = 3;
    t.wDay = 7;
    t.wHour = 9;
    t.wMinute = 5;
    t.wSecond = 1;
    // The Recorder name ends in upper-case .AVI and the CaptureGraph name in lower-case .avi. Both
    // are built from the same time fields.
    EXPECT_STREQ(FormatRecordingName(RecordingFile::Recorder, t), "20260307_090501.AVI");
    EXPECT_STREQ(FormatRecordingName(RecordingFile::CaptureGraph, t), "20260307_090501.avi");

    oracle::TempDir dir;
    struct Case {
        WebcamRecordingFolder which;
        const char* sub;
    } cases[] = {{WebcamRecordingFolder::Sent, "Sent"}, {WebcamRecordingFolder::Received, "Received"}};
    for (const Case& c : cases) {
        // PrepareRecordingFolder creates SavedWebcam\<sub> under the base and returns it with a
        // trailing backslash, so a file name can be appended directly.
        CString folder = PrepareRecordingFolder(dir.Path().c_str(), c.which);
        EXPECT_EQ(std::string(folder), dir.Path() + "\\SavedWebcam\\" + c.sub + "\\");
        EXPECT_TRUE(std::filesystem::is_directory(dir / ("SavedWebcam/" + std::string(c.sub))));
        // A recording lands there under its name.
        CString path = folder + FormatRecordingName(RecordingFile::Recorder, t);
        {
            CAviMovieWriter writer(path, 0, 2);
            CxImage frame;
            // This recording is a single grey 8-bit frame.
            MakeFrame(frame, 0, true);
            EXPECT_EQ(writer.AppendFrame(8, kWidth, kHeight, frame.GetBits()), S_OK);
        }
        EXPECT_TRUE(std::filesystem::exists(dir / ("SavedWebcam/" + std::string(c.sub) + "/20260307_090501.AVI")));
    }
}

}  // namespace
