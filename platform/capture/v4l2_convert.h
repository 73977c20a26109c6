// Pictures of a V4L2 camera (YUYV or MJPEG) to the bottom-up BGR24 rows that capture sessions
// deliver. The colour conversion and the JPEG decoding are libv4lconvert's; this adds the
// flip and the row padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct v4lconvert_data;

namespace velor::platform {

class V4l2FrameConverter {
public:
    V4l2FrameConverter();
    ~V4l2FrameConverter();
    V4l2FrameConverter(const V4l2FrameConverter&) = delete;
    V4l2FrameConverter& operator=(const V4l2FrameConverter&) = delete;

    // Converts one picture of `pixelFormat` (V4L2_PIX_FMT_YUYV or V4L2_PIX_FMT_MJPEG) into
    // `out` (resized to CaptureFrameBytes(width, height)). False with a reason for a picture that
    // does not convert (a torn MJPEG frame, a short YUYV buffer, another format).
    bool Convert(uint32_t pixelFormat, int width, int height, uint32_t bytesPerLine, const uint8_t* data,
                 size_t length, std::vector<uint8_t>* out, std::string* error);

private:
    v4lconvert_data* m_data = nullptr;
    std::vector<uint8_t> m_topDown;
};

}  // namespace velor::platform
