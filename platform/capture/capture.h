// Video capture: a list of cameras and capture sessions that deliver each picture as bottom-up
// BGR24 rows (each row padded to 4 bytes) with its width and height, on a producer thread of the
// session's own. The backend of the process is chosen once: none (no camera; the default),
// synthetic (a moving test pattern with its frame counter burned in) or V4L2 (real cameras).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velor::platform {

struct CaptureDevice {
    std::string name;  // what a person reads ("Synthetic camera", the V4L2 card name)
    std::string id;    // what OpenCapture takes (a /dev/video path for V4L2)
};

// One adjustable setting of a camera (brightness, contrast, the pattern's speed).
struct CaptureControl {
    uint32_t id = 0;
    std::string name;
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t step = 1;
    int32_t defaultValue = 0;
    int32_t value = 0;
};

// One picture: rows bottom-up, blue, green, red, each row padded to a multiple of 4 bytes.
struct CaptureFrame {
    const uint8_t* bits = nullptr;
    size_t length = 0;
    int width = 0;
    int height = 0;
    double sampleTime = 0;  // seconds since the session started
};

// Called on the session's producer thread for every picture; the bytes are valid only during
// the call.
using CaptureFrameSink = std::function<void(const CaptureFrame&)>;

class CaptureSession {
public:
    virtual ~CaptureSession() = default;  // stops first
    // The size of the pictures the session delivers (known once opened).
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // The pictures a second the camera delivers (nominal).
    virtual int FramesPerSecond() const = 0;
    // Starts the producer thread; false with a reason when the camera cannot stream.
    virtual bool Start(CaptureFrameSink sink, std::string* error) = 0;
    // Asks the producer to end and joins it; no sink call is made after it returns.
    virtual void Stop() = 0;
    virtual bool IsRunning() const = 0;
    // The camera's adjustable settings (may be empty) and a change of one of them.
    virtual std::vector<CaptureControl> Controls() = 0;
    virtual bool SetControl(uint32_t id, int32_t value) = 0;
};

class CaptureBackend {
public:
    virtual ~CaptureBackend() = default;
    virtual const char* Name() const = 0;
    virtual std::vector<CaptureDevice> Devices() = 0;
    // Opens a device of Devices() by its id; null with a reason when it cannot.
    virtual std::unique_ptr<CaptureSession> Open(const std::string& id, std::string* error) = 0;
};

// Bytes per bottom-up BGR24 row of this width (padded to 4).
constexpr size_t CaptureStride(int width) { return (static_cast<size_t>(width) * 3 + 3) & ~size_t{3}; }
constexpr size_t CaptureFrameBytes(int width, int height)
{
    return CaptureStride(width) * static_cast<size_t>(height);
}

// The backends.
std::unique_ptr<CaptureBackend> MakeNoneCaptureBackend();
// width x height pictures at `framesPerSecond` (real time); see synthetic_backend.cpp.
std::unique_ptr<CaptureBackend> MakeSyntheticCaptureBackend(int width = 640, int height = 480,
                                                             int framesPerSecond = 15);
// Real cameras: /dev/video0 to /dev/video63 through libv4l2 (see v4l2_backend.cpp).
std::unique_ptr<CaptureBackend> MakeV4l2CaptureBackend();

// Installs the backend of the process (the last one is deleted; no session of it may be open).
// Without one, the first GetCaptureBackend chooses from the environment variable VELOR_CAMERA:
// "synthetic" (size from VELOR_CAMERA_SIZE, "WIDTHxHEIGHT", default 640x480), "v4l2", or
// anything else (or unset) for none.
void SetCaptureBackend(std::unique_ptr<CaptureBackend> backend);
CaptureBackend* GetCaptureBackend();

// The synthetic pattern's frame counter: 24 bits, written as two rows of 12 blocks of 16 x 16
// pixels (black for 0, white for 1, most significant first) at the top left of every picture
// (it needs 200 x 40 pixels), so it survives halving and JPEG. Reads it back from a bottom-up BGR24 picture of `scale` (1 for
// the camera's size, 2 for a halved picture); -1 when the row holds no clear counter.
constexpr int kSyntheticCounterBits = 24;
constexpr int kSyntheticCounterBlock = 16;
long ReadSyntheticCounter(const uint8_t* bits, int width, int height, int scale);
// Draws picture number `frame` of the synthetic pattern (moved by `speed` pixels a picture).
void DrawSyntheticFrame(uint8_t* bits, int width, int height, uint32_t frame, int speed);

}  // namespace velor::platform
