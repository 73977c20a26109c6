// The V4L2 backend without a camera: its conversions as pure functions on YUYV and MJPEG
// pictures made by ffmpeg, and its ioctl sequence against a scripted device.
#include "platform/capture/v4l2_backend.h"
#include "platform/capture/v4l2_convert.h"
#include "tests/imagecodec/oracles.h"

#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

using namespace velor::platform;

namespace {

// The fixture size: YUYV rows are 64 * 2 = 128 bytes and the BGR reference is 64 * 48 * 3 = 9216
// bytes.
constexpr int kW = 64;
constexpr int kH = 48;

// ffmpeg's test picture in a raw format or as one MJPEG frame.
std::vector<uint8_t> Fixture(oracle::TempDir& dir, const std::string& name, std::vector<std::string> output)
{
    // Renders one frame of ffmpeg's lavfi testsrc at kW x kH, appends the output options and the
    // file's path inside dir, runs it through oracle::Must and returns the written file's bytes.
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc=size=" + std::to_string(kW) + "x" + std::to_string(kH) + ":rate=1",
                                     "-frames:v", "1"};
    argv.insert(argv.end(), output.begin(), output.end());
    argv.push_back(dir / name);
    oracle::Must(argv);
    return oracle::ReadFile(dir / name);
}

// Mean absolute difference between our bottom-up padded picture and a top-down reference.
double MeanDifference(const std::vector<uint8_t>& bottomUp, const std::vector<uint8_t>& topDown)
{
    // Row y of the reference meets row kH - 1 - y of ours (row 0 against row 47), and only the kW
    // * 3 pixel bytes of each row count, so stride padding is ignored; the sum is divided by 9216.
    double sum = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW * 3; ++x)
            sum += std::abs(int(bottomUp[CaptureStride(kW) * (kH - 1 - y) + x]) - int(topDown[size_t(y) * kW * 3 + x]));
    return sum / (kW * kH * 3);
}

TEST(V4l2Conversion, YuyvAndMjpegBecomeBottomUpBgrLikeFfmpegs)
{
    oracle::TempDir dir;
    struct Case {
        const char* name;
        uint32_t format;
        std::vector<std::string> output;
        std::vector<std::string> readBack;  // how ffmpeg reads the same bytes
        std::vector<std::string> filter;    // libv4lconvert takes YUYV as full range
        double tolerance;                   // its integer coefficients differ from swscale's a little
    };
    const std::string size = std::to_string(kW) + "x" + std::to_string(kH);
    // Raw YUYV has no header, so reading it back needs the pixel format and -s size, while MJPEG
    // only needs its demuxer.
    const Case cases[] = {
        {"frame.yuyv", V4L2_PIX_FMT_YUYV, {"-pix_fmt", "yuyv422", "-f", "rawvideo"},
         {"-f", "rawvideo", "-pix_fmt", "yuyv422", "-s", size},
         {"-vf", "scale=in_range=full:out_range=full"}, 8.0},
        {"frame.mjpg", V4L2_PIX_FMT_MJPEG, {"-c:v", "mjpeg", "-q:v", "2", "-f", "mjpeg"}, {"-f", "mjpeg"}, {}, 4.0},
    };
    V4l2FrameConverter converter;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto input = Fixture(dir, c.name, c.output);
        // Options before -i describe the input, the filter after it applies to the decoded
        // picture, and the output goes to stdout as top-down bgr24.
        std::vector<std::string> argv = {"ffmpeg", "-v", "error"};
        argv.insert(argv.end(), c.readBack.begin(), c.readBack.end());
        argv.push_back("-i");
        argv.push_back(dir / c.name);
        argv.insert(argv.end(), c.filter.begin(), c.filter.end());
        for (const char* a : {"-f", "rawvideo", "-pix_fmt", "bgr24", "-"})
            argv.push_back(a);
        const std::string out_ = oracle::Must(argv);
        const std::vector<uint8_t> reference(out_.begin(), out_.end());
        ASSERT_EQ(reference.size(), size_t(kW) * kH * 3);

        std::vector<uint8_t> out;
        std::string error;
        // The stride is kW * 2 = 128 bytes for YUYV; MJPEG is passed 0.
        ASSERT_TRUE(converter.Convert(c.format, kW, kH, c.format == V4L2_PIX_FMT_YUYV ? kW * 2 : 0, input.data(),
                                      input.size(), &out, &error))
            << error;
        ASSERT_EQ(out.size(), CaptureFrameBytes(kW, kH));
        const double difference = MeanDifference(out, reference);
        EXPECT_LT(difference, c.tolerance);
        // Upside down it would be far off: the rows really are bottom-up.
        std::vector<uint8_t> flipped(out.size());
        for (int y = 0; y < kH; ++y)
            std::memcpy(&flipped[CaptureStride(kW) * y], &out[CaptureStride(kW) * (kH - 1 - y)], CaptureStride(kW));
        EXPECT_GT(MeanDifference(flipped, reference), 3 * c.tolerance);
    }
}

TEST(V4l2Conversion, RefusesWhatItCannotConvert)
{
    V4l2FrameConverter converter;
    // A full-size YUYV buffer of 128s, used by every case except the torn MJPEG.
    std::vector<uint8_t> yuyv(kW * kH * 2, 128);
    const uint8_t garbage[] = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3};
    struct Case {
        const char* name;
        uint32_t format;
        int w, h;
        const uint8_t* data;
        size_t length;
    };
    // Each case must fail and leave a message: one byte short, the torn MJPEG, RGB565, a zero
    // width, and a 5000 x 2 size; all pass stride 0.
    const Case cases[] = {
        {"short YUYV", V4L2_PIX_FMT_YUYV, kW, kH, yuyv.data(), yuyv.size() - 1},
        {"torn MJPEG", V4L2_PIX_FMT_MJPEG, kW, kH, garbage, sizeof garbage},
        {"another format", V4L2_PIX_FMT_RGB565, kW, kH, yuyv.data(), yuyv.size()},
        {"no size", V4L2_PIX_FMT_YUYV, 0, kH, yuyv.data(), yuyv.size()},
        {"too large", V4L2_PIX_FMT_YUYV, 5000, 2, yuyv.data(), yuyv.size()},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_FALSE(converter.Convert(c.format, c.w, c.h, 0, c.data, c.length, &out, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

// A camera that answers from a script: formats, sizes, buffers, and pictures to hand out.
class ScriptedCamera : public V4l2Io {
public:
    // The public fields before lock are the script, which a test may change between calls; those
    // from calls on record what the backend did.
    std::vector<uint32_t> formats = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG};
    std::vector<std::pair<uint32_t, uint32_t>> sizes = {{1280, 720}, {640, 480}, {320, 240}};
    // REQBUFS with a nonzero count receives this many buffers whatever was asked: the backend asks
    // for 4 and gets 3.
    uint32_t buffersGiven = 3;
    bool failMmap = false;
    std::vector<uint8_t> picture;  // what every filled buffer holds
    // How many DQBUF calls may still succeed; at 0, DQBUF fails with EAGAIN and WaitReadable
    // reports nothing readable.
    int picturesLeft = 0;

    // Guards every member, since the backend's streaming thread calls in while the test reads the
    // counters and calls.
    std::mutex lock;
    std::vector<std::string> calls;
    int opens = 0;
    int closes = 0;
    int maps = 0;
    int unmaps = 0;
    // Notified on QBUF and on a successful DQBUF so that WaitReadable wakes when a buffer is
    // queued.
    std::condition_variable changed;

    // Only /dev/video0 opens, always with the same descriptor; any other path fails with ENOENT
    // and is not counted.
    int Open(const std::string& path) override
    {
        std::lock_guard g(lock);
        if (path != "/dev/video0") {
            errno = ENOENT;
            return -1;
        }
        ++opens;
        return 42;
    }
    int Close(int) override
    {
        std::lock_guard g(lock);
        ++closes;
        return 0;
    }
    // Each mapping is a zeroed vector keyed by offset; QUERYBUF hands out index * 4096 as the
    // offset, so DQBUF later finds buffer 1 under 4096. With failMmap set it returns nullptr with
    // ENOMEM and counts nothing.
    void* Mmap(size_t length, int, off_t offset) override
    {
        std::lock_guard g(lock);
        if (failMmap) {
            errno = ENOMEM;
            return nullptr;
        }
        ++maps;
        memory[offset].assign(length, 0);
        return memory[offset].data();
    }
    // Only counts, for the maps and unmaps comparisons.
    int Munmap(void*, size_t) override
    {
        std::lock_guard g(lock);
        ++unmaps;
        return 0;
    }
    // Ignores its arguments and waits at most 20 ms for a queued buffer while pictures remain,
    // returning 1 if there is one and 0 otherwise.
    int WaitReadable(int, int) override
    {
        std::unique_lock g(lock);
        changed.wait_for(g, std::chrono::milliseconds(20), [&] { return picturesLeft > 0 && !queued.empty(); });
        return picturesLeft > 0 && !queued.empty() ? 1 : 0;
    }
    // Only QUERYCAP, S_FMT, REQBUFS, QUERYBUF, QBUF, successful DQBUF, STREAMON and STREAMOFF are
    // recorded, so the expected sequences leave out format, size and parameter queries; unknown
    // requests fail with EINVAL.
    int Ioctl(int, unsigned long request, void* arg) override
    {
        std::lock_guard g(lock);
        switch (request) {
        case VIDIOC_QUERYCAP: {
            calls.push_back("QUERYCAP");
            auto* caps = static_cast<v4l2_capability*>(arg);
            // The card name becomes the device name the backend lists.
            std::strcpy(reinterpret_cast<char*>(caps->card), "Scripted camera");
            caps->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
            return 0;
        }
        case VIDIOC_ENUM_FMT: {
            auto* d = static_cast<v4l2_fmtdesc*>(arg);
            // Enumeration ends with EINVAL past the last entry.
            if (d->index >= formats.size())
                return Fail(EINVAL);
            d->pixelformat = formats[d->index];
            return 0;
        }
        case VIDIOC_ENUM_FRAMESIZES: {
            auto* s = static_cast<v4l2_frmsizeenum*>(arg);
            if (s->index >= sizes.size())
                return Fail(EINVAL);
            s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
            s->discrete.width = sizes[s->index].first;
            s->discrete.height = sizes[s->index].second;
            return 0;
        }
        case VIDIOC_S_FMT: {
            auto* f = static_cast<v4l2_format*>(arg);
            calls.push_back("S_FMT " + Fourcc(f->fmt.pix.pixelformat) + " " + std::to_string(f->fmt.pix.width) + "x" +
                            std::to_string(f->fmt.pix.height));
            // sizeimage is width * height * 2 for either format, 614400 at 640 x 480, and is kept
            // in size for the lengths QUERYBUF reports.
            f->fmt.pix.bytesperline = f->fmt.pix.pixelformat == V4L2_PIX_FMT_YUYV ? f->fmt.pix.width * 2 : 0;
            f->fmt.pix.sizeimage = f->fmt.pix.width * f->fmt.pix.height * 2;
            size = f->fmt.pix.sizeimage;
            return 0;
        }
        case VIDIOC_G_PARM: {
            auto* p = static_cast<v4l2_streamparm*>(arg);
            // One frame per 1/25 second, which the session reports as 25 frames per second.
            p->parm.capture.timeperframe = {1, 25};
            return 0;
        }
        case VIDIOC_REQBUFS: {
            auto* r = static_cast<v4l2_requestbuffers*>(arg);
            calls.push_back("REQBUFS " + std::to_string(r->count));
            // A count of 0 releases the buffers; it is recorded as REQBUFS 0 and left at 0.
            if (r->count)
                r->count = buffersGiven;
            return 0;
        }
        case VIDIOC_QUERYBUF: {
            auto* b = static_cast<v4l2_buffer*>(arg);
            calls.push_back("QUERYBUF " + std::to_string(b->index));
            b->length = size;
            b->m.offset = b->index * 4096;
            return 0;
        }
        case VIDIOC_QBUF: {
            auto* b = static_cast<v4l2_buffer*>(arg);
            calls.push_back("QBUF " + std::to_string(b->index));
            queued.push_back(b->index);
            changed.notify_all();
            return 0;
        }
        case VIDIOC_DQBUF: {
            // Hands out queued buffers first in, first out, copies the picture into the buffer cut
            // to the shorter of the two, and reports the whole picture's size as bytesused.
            if (queued.empty() || picturesLeft <= 0)
                return Fail(EAGAIN);
            auto* b = static_cast<v4l2_buffer*>(arg);
            b->index = queued.front();
            queued.pop_front();
            auto& m = memory[b->index * 4096];
            std::memcpy(m.data(), picture.data(), std::min(m.size(), picture.size()));
            b->bytesused = static_cast<uint32_t>(picture.size());
            --picturesLeft;
            calls.push_back("DQBUF " + std::to_string(b->index));
            changed.notify_all();
            return 0;
        }
        case VIDIOC_STREAMON: calls.push_back("STREAMON"); return 0;
        case VIDIOC_STREAMOFF: calls.push_back("STREAMOFF"); return 0;
        default: return Fail(EINVAL);
        }
    }

private:
    // Sets errno and returns -1, the failure form of ioctl.
    static int Fail(int e)
    {
        errno = e;
        return -1;
    }
    // Low byte first, so V4L2_PIX_FMT_MJPEG reads as MJPG in the recorded S_FMT line.
    static std::string Fourcc(uint32_t f) { return std::string{char(f), char(f >> 8), char(f >> 16), char(f >> 24)}; }
    uint32_t size = 0;
    std::deque<uint32_t> queued;
    std::map<off_t, std::vector<uint8_t>> memory;
};

TEST(V4l2Backend, ListsOpensStreamsAndReleasesInTheRightOrder)
{
    // Each 4-byte YUYV group gets luma 200 for both pixels and chroma 128; the sink checks the
    // first and last converted bytes for 200.
    auto camera = std::make_shared<ScriptedCamera>();
    camera->picture.assign(640 * 480 * 2, 0);
    for (size_t i = 0; i < camera->picture.size(); i += 4) {  // grey 200 everywhere
        camera->picture[i] = camera->picture[i + 2] = 200;
        camera->picture[i + 1] = camera->picture[i + 3] = 128;
    }
    camera->picturesLeft = 5;
    // Two paths are probed but only /dev/video0 opens, so one device is listed, named from
    // QUERYCAP's card.
    auto backend = MakeV4l2CaptureBackend(camera, {"/dev/video0", "/dev/video1"});
    auto devices = backend->Devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].name, "Scripted camera");
    EXPECT_EQ(devices[0].id, "/dev/video0");

    std::string error;
    auto session = backend->Open("/dev/video0", &error);
    ASSERT_NE(session, nullptr) << error;
    EXPECT_EQ(session->Width(), 640);  // the offered size nearest 640 x 480, in YUYV
    EXPECT_EQ(session->Height(), 480);
    EXPECT_EQ(session->FramesPerSecond(), 25);

    std::mutex lock;
    std::condition_variable arrived;
    int frames = 0;
    bool grey = true;
    // The sink runs on the streaming thread; it counts frames and clears grey on any frame of the
    // wrong size or length, or whose first or last byte is not 200.
    ASSERT_TRUE(session->Start(
        [&](const CaptureFrame& f) {
            std::lock_guard g(lock);
            ++frames;
            grey = grey && f.width == 640 && f.height == 480 && f.length == CaptureFrameBytes(640, 480) &&
                   f.bits[0] == 200 && f.bits[f.length - 1] == 200;
            arrived.notify_all();
        },
        &error))
        << error;
    {
        std::unique_lock g(lock);
        // Five frames are exactly what picturesLeft allows.
        ASSERT_TRUE(arrived.wait_for(g, std::chrono::seconds(60), [&] { return frames == 5; }));
        EXPECT_TRUE(grey);
    }
    // The records are read only after both Stop and destroying the session, where the release
    // calls are expected to have been made.
    session->Stop();
    session.reset();

    std::lock_guard g(camera->lock);
    // 4 buffers are asked for, and the 3 given are each queried and queued before STREAMON; the
    // first filled buffer, 0, is queued again after its frame. Only this prefix is compared,
    // because how later dequeues interleave depends on timing.
    const std::vector<std::string> start = {"QUERYCAP", "S_FMT YUYV 640x480", "REQBUFS 4", "QUERYBUF 0", "QBUF 0",
                                            "QUERYBUF 1", "QBUF 1", "QUERYBUF 2", "QBUF 2", "STREAMON",
                                            "DQBUF 0", "QBUF 0"};
    ASSERT_GE(camera->calls.size(), start.size());
    EXPECT_EQ(std::vector<std::string>(camera->calls.begin(), camera->calls.begin() + start.size()), start);
    // Shutdown ends with STREAMOFF and then a REQBUFS of 0; there is one map and one unmap per
    // buffer given.
    const std::vector<std::string> end = {"STREAMOFF", "REQBUFS 0"};
    EXPECT_EQ(std::vector<std::string>(camera->calls.end() - 2, camera->calls.end()), end);
    EXPECT_EQ(camera->maps, 3);
    EXPECT_EQ(camera->unmaps, 3);
    EXPECT_EQ(camera->opens, camera->closes);
}

TEST(V4l2Backend, ChoosesMjpegWhenThatIsAllAndRefusesOtherFormats)
{
    auto camera = std::make_shared<ScriptedCamera>();
    // With only MJPEG offered and sizes 160 x 120 or 1920 x 1080, the backend has to take MJPEG at
    // the smaller size.
    camera->formats = {V4L2_PIX_FMT_MJPEG};
    camera->sizes = {{160, 120}, {1920, 1080}};
    auto backend = MakeV4l2CaptureBackend(camera, {"/dev/video0"});
    std::string error;
    auto session = backend->Open("/dev/video0", &error);
    ASSERT_NE(session, nullptr) << error;
    EXPECT_EQ(session->Width(), 160);  // smaller is nearer than far larger
    session.reset();
    // Destroying a session that never started records no further call, so S_FMT is still the last.
    EXPECT_EQ(camera->calls.back(), "S_FMT MJPG 160x120");

    // With only RGB565 offered, Open fails with a message naming the two formats it takes; a path
    // that does not open fails too.
    camera->formats = {V4L2_PIX_FMT_RGB565};
    EXPECT_EQ(backend->Open("/dev/video0", &error), nullptr);
    EXPECT_NE(error.find("neither YUYV nor MJPEG"), std::string::npos);
    EXPECT_EQ(backend->Open("/dev/video9", &error), nullptr);
    // Every successful open, including the refused RGB565 one, was closed.
    EXPECT_EQ(camera->opens, camera->closes);
}

TEST(V4l2Backend, AFailedMapUndoesWhatWasMapped)
{
    auto camera = std::make_shared<ScriptedCamera>();
    // Open still succeeds; the failure only comes at Start.
    camera->failMmap = true;
    auto backend = MakeV4l2CaptureBackend(camera, {"/dev/video0"});
    std::string error;
    auto session = backend->Open("/dev/video0", &error);
    ASSERT_NE(session, nullptr);
    EXPECT_FALSE(session->Start([](const CaptureFrame&) {}, &error));
    EXPECT_NE(error.find("mmap"), std::string::npos);
    EXPECT_FALSE(session->IsRunning());
    std::lock_guard g(camera->lock);
    // After the failed map, Start gives the buffers back with REQBUFS 0; since the very first map
    // failed, both counts are 0.
    EXPECT_EQ(camera->calls.back(), "REQBUFS 0");
    EXPECT_EQ(camera->maps, camera->unmaps);
}

}  // namespace
