// The camera and frame engine end to end without a network: the synthetic camera, SendFrame,
// the frame bytes, OnData and the decoded pictures, the recordings, and the rules around them.
#include "Webcam/WebCam.h"
#include "platform/display/paint.h"
#include "platform/win/clock.h"
#include "platform/win/testing.h"
#include "tests/Webcam/webcam_fakes.h"
#include "tests/imagecodec/oracles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace velor::platform;
using namespace webcam_test;

namespace {

// Size of the synthetic camera's pictures. The sent JPEGs checked below are 320 x 240 unless full
// size is asked for.
constexpr int kCameraWidth = 640;
constexpr int kCameraHeight = 480;

// Each test gets a synthetic 640 x 480 camera at 60 pictures a second and a visible parent window
// for the preview. TearDown removes the camera, the window and any fake clock.
class WebCamEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseHeadlessDisplay();
        SetCaptureBackend(MakeSyntheticCaptureBackend(kCameraWidth, kCameraHeight, 60));
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "WebCamEngineTestParent";
        RegisterClassA(&wc);
        parent = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr,
                                 nullptr, nullptr);
        windows.previewParent = parent;
    }
    void TearDown() override
    {
        SetCaptureBackend(MakeNoneCaptureBackend());
        DestroyWindow(parent);
        UseRealClock();
        ResetCurrentThreadState();
    }

    // Points the camera's app folder at the temporary folder, so the SavedWebcam recordings read
    // later land there.
    std::unique_ptr<CWebCam> Make(FakeLink& l, FakeWindows& w)
    {
        auto cam = std::make_unique<CWebCam>(&l, &w);
        cam->SetAppFolder(dir.Path().c_str());
        return cam;
    }

    // Waits (bounded) until the preview shows a picture numbered above `after`; returns it.
    static long WaitForPicture(CWebCam& cam, long after)
    {
        // The 30-second bound keeps a stalled camera from hanging the test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::vector<uint8_t> bits;
        int width = 0;
        int height = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            // LatestFrame fails until a picture exists, so the loop polls every millisecond.
            if (cam.GetPreview() && cam.GetPreview()->LatestFrame(&bits, &width, &height)) {
                // Reads the number the synthetic camera draws into each picture, which rises from
                // picture to picture.
                long counter = ReadSyntheticCounter(bits.data(), width, height, 1);
                if (counter > after)
                    return counter;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ADD_FAILURE() << "no new picture from the camera";
        // On timeout the failure is recorded and `after` is returned unchanged, so the caller goes
        // on.
        return after;
    }

    // Dispatches the messages already queued, without waiting for more.
    static void Pump()
    {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
    }

    // Splits the sent bytes into JPEG payloads with the same reader that receiving uses.
    static std::vector<std::string> JpegsOf(const std::vector<BYTE>& stream)
    {
        std::vector<std::string> jpegs;
        CWebcamFrameReader reader;
        reader.Feed(stream.data(), stream.size(), [&](const BYTE* jpeg, DWORD length) {
            jpegs.emplace_back(reinterpret_cast<const char*>(jpeg), length);
        });
        return jpegs;
    }

    // Expects exactly one file in the folder; with none it returns an empty path after the failed
    // expectation.
    std::string OnlyFileIn(const std::string& folder)
    {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir / folder))
            files.push_back(entry.path().string());
        EXPECT_EQ(files.size(), 1u) << folder;
        return files.empty() ? std::string() : files[0];
    }

    oracle::TempDir dir;
    HWND parent = nullptr;
    FakeLink link;
    FakeWindows windows;
};

TEST_F(WebCamEngine, SyntheticCameraToFramesToDecodedPicturesAndRecordings)
{
    auto sender = Make(link, windows);
    // Constructing the camera object registers it with its link.
    EXPECT_EQ(link.registered, sender.get());
    ASSERT_EQ(sender->Start(TRUE, FALSE), S_OK);
    EXPECT_EQ(sender->GetMode(), WEBCAM_MODE_SENDER);
    EXPECT_EQ(sender->GetDeviceName(), "Synthetic camera");
    // The work buffer is 40 bytes more than one 640 x 480 capture frame.
    EXPECT_EQ(sender->GetWorkBufferSize(), 40u + CaptureFrameBytes(kCameraWidth, kCameraHeight));

    // Eight frames of eight new pictures; recording of sent frames is switched off halfway, which
    // does not stop a writer that exists.
    sender->m_bRecordSent = TRUE;
    // -1 accepts any picture for the first send.
    long picture = -1;
    for (int i = 0; i < 8; ++i) {
        // From the fifth frame on the flag is off, yet the recording still gets all eight frames,
        // as checked at the end.
        if (i == 4)
            sender->m_bRecordSent = FALSE;
        picture = WaitForPicture(*sender, picture);
        ASSERT_TRUE(sender->SendFrame()) << i;
        // The grabber takes a picture just before the preview shows it, so what was sent is at
        // most one past what the preview shows now: the next send waits for a later one.
        picture = WaitForPicture(*sender, -1) + 1;
    }
    EXPECT_EQ(link.sends, 8);
    ASSERT_EQ(windows.viewer->shown.size(), 8u);
    const std::vector<std::string> jpegs = JpegsOf(link.sent);
    ASSERT_EQ(jpegs.size(), 8u);
    // The viewer is shown the whole frame: the JPEG plus its eight-byte header.
    EXPECT_EQ(windows.viewer->shown[0].size, jpegs[0].size() + 8);
    // Frames this side sent are marked as not received.
    EXPECT_FALSE(windows.viewer->shown[0].received);
    EXPECT_EQ(sender->Stop(), S_OK);  // releases the graph and finishes the recording
    EXPECT_TRUE(windows.viewer->destroyed);
    EXPECT_EQ(sender->GetMode(), WEBCAM_MODE_IDLE);

    // The receiving side: frames cut out of reads of awkward sizes, decoded in order.
    FakeLink link2;
    FakeWindows windows2;
    auto receiver = Make(link2, windows2);
    ASSERT_EQ(receiver->Start(FALSE, FALSE), S_OK);
    EXPECT_EQ(receiver->GetMode(), WEBCAM_MODE_VIEWER);
    receiver->m_bRecordReceived = TRUE;
    std::vector<long> counters;
    windows2.viewer->onReceived = [&](CWebCam* cam) {
        CxImage& image = cam->GetReceivedImage();
        ASSERT_EQ(image.GetWidth(), 320u);
        ASSERT_EQ(image.GetHeight(), 240u);
        counters.push_back(ReadSyntheticCounter(image.GetBits(), 320, 240, 2));
        // The window appends what it paints.
        ASSERT_NE(cam->GetReceivedWriter(), nullptr);
        cam->GetReceivedWriter()->AppendFrame(image.GetBpp(), 320, 240, image.GetBits());
    };
    // Reads of 977 bytes cut the frames at unaligned places; the last read takes what is left,
    // min(977, remaining).
    for (size_t at = 0; at < link.sent.size(); at += 977) {
        const DWORD n = static_cast<DWORD>(std::min<size_t>(977, link.sent.size() - at));
        EXPECT_EQ(receiver->OnData(link.sent.data() + at, n), S_OK);
    }
    ASSERT_EQ(counters.size(), 8u);
    for (size_t i = 0; i < counters.size(); ++i) {
        EXPECT_GE(counters[i], 0);
        if (i) {
            // Counters rise strictly, so each picture was decoded once and in order.
            EXPECT_GT(counters[i], counters[i - 1]);
        }
    }
    receiver->Stop();

    // Every frame is a JPEG that other decoders read.
    for (size_t i = 0; i < jpegs.size(); ++i) {
        const std::string path = dir / ("frame" + std::to_string(i) + ".jpg");
        oracle::WriteFile(path, std::vector<uint8_t>(jpegs[i].begin(), jpegs[i].end()));
        // djpeg must decode each frame with exit status 0.
        EXPECT_EQ(oracle::Run({"djpeg", "-bmp", "-outfile", dir / "out.bmp", path}).status, 0) << i;
        EXPECT_EQ(oracle::Must({"identify", "-format", "%m %w %h", path}), "JPEG 320 240");
    }
    for (const char* folder : {"SavedWebcam/Sent", "SavedWebcam/Received"}) {
        SCOPED_TRACE(folder);
        const std::string file = OnlyFileIn(folder);
        // The recordings are named with an upper-case .AVI extension.
        EXPECT_EQ(std::filesystem::path(file).extension(), ".AVI");
        auto probe = oracle::Probe(file);
        EXPECT_EQ(probe["width"], "320");
        EXPECT_EQ(probe["height"], "240");
        EXPECT_EQ(probe["r_frame_rate"], "2/1");
        // Eight frames in each: the sent writer kept recording after its flag was cleared, and the
        // receiver appended one frame per decoded picture.
        EXPECT_EQ(probe["nb_read_frames"], "8");
    }
}

TEST_F(WebCamEngine, FramesAreHalvedUnlessTheViewerAsksForFullSize)
{
    struct Case {
        bool roomShare;
        BOOL fullSize;
        int quality;
        const char* size;
    };
    // Halved at quality 50; full size 640 x 480 at quality 90; in a room share the viewer's
    // full-size request has no effect and the share window's quality 30 applies.
    const Case cases[] = {{false, FALSE, 50, "JPEG 320 240"}, {false, TRUE, 90, "JPEG 640 480"},
                          {true, TRUE, 30, "JPEG 320 240"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        FakeLink l;
        FakeWindows w;
        w.previewParent = parent;
        w.viewer->fullSize = c.fullSize;
        w.viewer->quality = c.quality;
        w.shareExists = w.shareVisible = TRUE;
        w.shareQuality = c.quality;
        auto cam = Make(l, w);
        if (c.roomShare) {
            cam->SetPreviewWindow(parent);
            ASSERT_EQ(cam->BuildCaptureGraph(nullptr), S_OK);
            // Start fails here but leaves room-share mode on the graph already built, so SendFrame
            // still works.
            EXPECT_EQ(cam->Start(TRUE, TRUE), E_FAIL);  // no window is made: the share window exists
            EXPECT_EQ(cam->GetMode(), WEBCAM_MODE_ROOM_SHARE);
        } else {
            ASSERT_EQ(cam->Start(TRUE, FALSE), S_OK);
        }
        WaitForPicture(*cam, -1);
        ASSERT_TRUE(cam->SendFrame());
        auto jpegs = JpegsOf(l.sent);
        ASSERT_EQ(jpegs.size(), 1u);
        const std::string path = dir / "one.jpg";
        oracle::WriteFile(path, std::vector<uint8_t>(jpegs[0].begin(), jpegs[0].end()));
        EXPECT_EQ(oracle::Must({"identify", "-format", "%m %w %h", path}), c.size);
        // %Q gives the JPEG quality, which must equal the quality set for the case.
        EXPECT_EQ(oracle::Must({"identify", "-format", "%Q", path}), std::to_string(c.quality));
        cam->Stop();
    }
}

TEST_F(WebCamEngine, SendFrameSendsOnlyInASendingModeOnAStreamingLink)
{
    struct Case {
        const char* name;
        int mode;
        BOOL streaming;
        BOOL viewerVisible;
        BOOL shareVisible;
        BOOL sent;
        int stops;
    };
    const Case cases[] = {
        {"sender", WEBCAM_MODE_SENDER, TRUE, TRUE, FALSE, TRUE, 0},
        {"viewer sending", WEBCAM_MODE_VIEWER_SENDING, TRUE, TRUE, FALSE, TRUE, 0},
        {"idle", WEBCAM_MODE_IDLE, TRUE, TRUE, FALSE, FALSE, 0},
        {"viewer", WEBCAM_MODE_VIEWER, TRUE, TRUE, FALSE, FALSE, 0},
        {"link not streaming", WEBCAM_MODE_SENDER, FALSE, TRUE, FALSE, FALSE, 0},
        {"sender's window closed", WEBCAM_MODE_SENDER, TRUE, FALSE, FALSE, FALSE, 1},
        {"share window hidden", WEBCAM_MODE_ROOM_SHARE, TRUE, TRUE, FALSE, FALSE, 1},
        {"room share", WEBCAM_MODE_ROOM_SHARE, TRUE, TRUE, TRUE, TRUE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLink l;
        FakeWindows w;
        w.previewParent = parent;
        l.streaming = c.streaming;
        w.shareExists = TRUE;
        w.shareVisible = c.shareVisible;
        auto cam = Make(l, w);
        // Start in sender mode makes the viewer window. SetMode then replaces the mode, and the
        // viewer's visibility can only be set after the window exists.
        ASSERT_EQ(cam->Start(TRUE, FALSE), S_OK);  // the viewer window and the running camera
        cam->SetMode(c.mode);
        w.viewer->visible = c.viewerVisible;
        WaitForPicture(*cam, -1);
        EXPECT_EQ(cam->SendFrame(), c.sent);
        EXPECT_EQ(l.sends, c.sent ? 1 : 0);
        // A closed sender window or a hidden share window makes SendFrame stop the link exactly
        // once.
        EXPECT_EQ(l.stops, c.stops);
        cam->Stop();
    }
    // Without a viewer window in a sending mode, nothing dereferences it and frames are halved.
    FakeLink l;
    FakeWindows w;
    auto cam = Make(l, w);
    cam->SetPreviewWindow(parent);
    ASSERT_EQ(cam->BuildCaptureGraph(nullptr), S_OK);
    cam->SetMode(WEBCAM_MODE_VIEWER_SENDING);
    WaitForPicture(*cam, -1);
    EXPECT_TRUE(cam->SendFrame());
    // No Start was made, so the graph is released directly instead of through Stop.
    cam->ReleaseCaptureGraph();
}

}  // namespace
