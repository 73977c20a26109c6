// The synthetic camera: colour bars that slide sideways and a frame counter burned into the
// top rows, delivered at a steady rate by a producer thread. For tests and for trying the video
// path without a camera (VELOR_CAMERA=synthetic).
#include "platform/capture/capture.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace velor::platform {
namespace {

// The id of the one control this camera offers.
constexpr uint32_t kSpeedControl = 1;
constexpr int kDefaultSpeed = 4;
constexpr int kCounterTop = 8;   // rows from the top of the picture to the counter blocks
constexpr int kCounterLeft = 8;  // columns from the left

class SyntheticSession : public CaptureSession {
public:
    // A rate of 0 or less becomes 15, which keeps the period in Produce from dividing by zero.
    SyntheticSession(int width, int height, int framesPerSecond)
        : m_width(width), m_height(height), m_framesPerSecond(framesPerSecond > 0 ? framesPerSecond : 15)
    {
    }
    // Stop does nothing harmful without a running thread, so destroying a session that never
    // started works.
    ~SyntheticSession() override { Stop(); }

    int Width() const override { return m_width; }
    int Height() const override { return m_height; }
    int FramesPerSecond() const override { return m_framesPerSecond; }

    bool Start(CaptureFrameSink sink, std::string* error) override
    {
        // The thread stays joinable until Stop joins it, so a session can start again only after
        // Stop.
        if (m_thread.joinable()) {
            if (error)
                *error = "the camera is already streaming";
            return false;
        }
        {
            std::lock_guard lock(m_lock);
            // Reset so that a restart after Stop does not end at once.
            m_stopping = false;
        }
        // The sink moves into the thread's lambda and lives as long as the producer.
        m_thread = std::thread([this, sink = std::move(sink)] { Produce(sink); });
        return true;
    }

    void Stop() override
    {
        {
            std::lock_guard lock(m_lock);
            // Set under the lock so the producer's wait predicate cannot miss it between checking
            // and sleeping.
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    // True from Start until Stop joins, since the producer ends only when asked.
    bool IsRunning() const override { return m_thread.joinable(); }

    std::vector<CaptureControl> Controls() override
    {
        CaptureControl speed;
        speed.id = kSpeedControl;
        speed.name = "Pattern speed";
        speed.minimum = 0;
        speed.maximum = 32;
        speed.step = 1;
        speed.defaultValue = kDefaultSpeed;
        speed.value = m_speed.load();
        return {speed};
    }

    bool SetControl(uint32_t id, int32_t value) override
    {
        if (id != kSpeedControl || value < 0 || value > 32)
            return false;
        // Atomic, so the producer picks up the new speed at its next picture.
        m_speed = value;
        return true;
    }

private:
    void Produce(const CaptureFrameSink& sink)
    {
        // One buffer is reused for every picture, which is why the sink's bytes last only for the
        // call.
        std::vector<uint8_t> picture(CaptureFrameBytes(m_width, m_height));
        const auto start = std::chrono::steady_clock::now();
        // At 15 frames a second, 1000000 / 15 gives 66666 microseconds.
        const auto period = std::chrono::microseconds(1000000 / m_framesPerSecond);
        // Deadlines step from the start time rather than from each wake, so drawing time does not
        // make the rate drift. When behind, wait_until returns at once until the loop catches up.
        auto next = start;
        // frame is 32 bits and wraps; the counter drawn shows its low 24 bits.
        for (uint32_t frame = 0;; ++frame) {
            DrawSyntheticFrame(picture.data(), m_width, m_height, frame, m_speed.load());
            CaptureFrame out;
            out.bits = picture.data();
            out.length = picture.size();
            out.width = m_width;
            out.height = m_height;
            out.sampleTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            sink(out);
            next += period;
            std::unique_lock lock(m_lock);
            // Returns true only when m_stopping is set, which ends the thread. A timeout returns
            // false and the next picture is drawn.
            if (m_wake.wait_until(lock, next, [this] { return m_stopping; }))
                return;
        }
    }

    const int m_width;
    const int m_height;
    const int m_framesPerSecond;
    std::atomic<int> m_speed{kDefaultSpeed};
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopping = false;  // guarded by m_lock
    std::thread m_thread;
};

class SyntheticCaptureBackend : public CaptureBackend {
public:
    SyntheticCaptureBackend(int width, int height, int framesPerSecond)
        : m_width(width), m_height(height), m_framesPerSecond(framesPerSecond)
    {
    }
    const char* Name() const override { return "synthetic"; }
    // One device, whose id Open requires. Each Open makes a separate session.
    std::vector<CaptureDevice> Devices() override { return {{"Synthetic camera", "synthetic:0"}}; }
    std::unique_ptr<CaptureSession> Open(const std::string& id, std::string* error) override
    {
        if (id != "synthetic:0") {
            if (error)
                *error = "no such camera: " + id;
            return nullptr;
        }
        return std::make_unique<SyntheticSession>(m_width, m_height, m_framesPerSecond);
    }

private:
    int m_width;
    int m_height;
    int m_framesPerSecond;
};

uint8_t* PixelAt(uint8_t* bits, int width, int height, int x, int yFromTop)
{
    // Turns a row counted from the top into a bottom-up offset. With height 480, row 0 from the
    // top is row 479 in memory.
    return bits + CaptureStride(width) * static_cast<size_t>(height - 1 - yFromTop) + static_cast<size_t>(x) * 3;
}

}  // namespace

void DrawSyntheticFrame(uint8_t* bits, int width, int height, uint32_t frame, int speed)
{
    // Eight vertical bars (white, yellow, cyan, green, magenta, red, blue, black), shifted.
    static const uint8_t kBars[8][3] = {{255, 255, 255}, {0, 255, 255}, {255, 255, 0}, {0, 255, 0},
                                        {255, 0, 255},   {0, 0, 255},   {255, 0, 0},   {0, 0, 0}};
    const size_t stride = CaptureStride(width);
    // Kept at least 1 so pictures narrower than 8 pixels do not divide by zero.
    const int barWidth = width / 8 > 0 ? width / 8 : 1;
    // Computed in 64 bits so frame times speed cannot overflow. With width 640, frame 10 and speed
    // 4, the shift is 40: pixel 0 shows bar 0 (40/80) and pixel 40 shows bar 1 (80/80).
    const int shift = static_cast<int>((static_cast<uint64_t>(frame) * static_cast<uint64_t>(speed)) % static_cast<uint64_t>(width));
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bits + stride * static_cast<size_t>(y);
        for (int x = 0; x < width; ++x) {
            // The outer % 8 keeps the index in range when width is not a multiple of 8. For
            // example, width 644 gives bars of 80, and pixel 643 maps to bar 8, wrapped to 0.
            const uint8_t* bar = kBars[((x + shift) % width / barWidth) % 8];
            row[x * 3] = bar[0];
            row[x * 3 + 1] = bar[1];
            row[x * 3 + 2] = bar[2];
        }
        // Padding bytes are zeroed so every row is fully defined.
        for (size_t pad = static_cast<size_t>(width) * 3; pad < stride; ++pad)
            row[pad] = 0;
    }
    // The counter: a grey strip with two rows of black or white blocks.
    const int block = kSyntheticCounterBlock;
    const int perRow = kSyntheticCounterBits / 2;
    // A grey border of 4 pixels around the blocks: rows 4 to 43 and columns 4 to 203 from the top
    // left, clipped to the picture.
    for (int y = kCounterTop - 4; y < kCounterTop + 2 * block + 4 && y < height; ++y)
        for (int x = kCounterLeft - 4; x < kCounterLeft + perRow * block + 4 && x < width; ++x) {
            uint8_t* p = PixelAt(bits, width, height, x, y);
            p[0] = p[1] = p[2] = 128;
        }
    for (int b = 0; b < kSyntheticCounterBits; ++b) {
        // Bit b = 0 is the most significant; the first block row holds bits 23 to 12 and the
        // second holds 11 to 0. For frame 5, only blocks 21 and 23 are white, at columns 9 and 11
        // of the second row.
        const bool one = (frame >> (kSyntheticCounterBits - 1 - b)) & 1u;
        const int top = kCounterTop + (b / perRow) * block;
        const int left = kCounterLeft + (b % perRow) * block;
        for (int y = top; y < top + block && y < height; ++y)
            for (int x = left; x < left + block && x < width; ++x) {
                uint8_t* p = PixelAt(bits, width, height, x, y);
                p[0] = p[1] = p[2] = one ? 255 : 0;
            }
    }
}

long ReadSyntheticCounter(const uint8_t* bits, int width, int height, int scale)
{
    if (scale < 1)
        return -1;
    // The scale divides the layout: at scale 2, blocks are 8 pixels and start 4 in from the top
    // and left.
    const int block = kSyntheticCounterBlock / scale;
    const int top = kCounterTop / scale;
    const int left = kCounterLeft / scale;
    const int perRow = kSyntheticCounterBits / 2;
    // The counter must fit inside the picture: at scale 1 that takes 200 x 40 pixels.
    if (left + perRow * block > width || top + 2 * block > height)
        return -1;
    const size_t stride = CaptureStride(width);
    long value = 0;
    for (int b = 0; b < kSyntheticCounterBits; ++b) {
        // Samples the centre of each block, the pixel farthest from neighbouring blocks.
        const int x = left + (b % perRow) * block + block / 2;
        const int y = top + (b / perRow) * block + block / 2;
        const uint8_t* p = bits + stride * static_cast<size_t>(height - 1 - y) + static_cast<size_t>(x) * 3;
        // The mean of blue, green and red. A level of 64 or less reads as 0, and 192 or more reads
        // as 1.
        const int level = (p[0] + p[1] + p[2]) / 3;
        // The strip's grey of 128, for example, falls in this band and gives -1.
        if (level > 64 && level < 192)
            return -1;  // neither black nor white: not a counter
        value = (value << 1) | (level >= 192 ? 1 : 0);
    }
    return value;
}

std::unique_ptr<CaptureBackend> MakeSyntheticCaptureBackend(int width, int height, int framesPerSecond)
{
    return std::make_unique<SyntheticCaptureBackend>(width, height, framesPerSecond);
}

}  // namespace velor::platform
