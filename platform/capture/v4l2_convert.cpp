/*
 * Turns one YUYV or MJPEG camera picture into bottom-up BGR24 rows, using libv4lconvert for the
 * conversion itself. The library is given a device whose only answer is VIDIOC_QUERYCAP, so no
 * real camera is touched. Convert checks the size, the format and the YUYV length, converts into
 * the reusable top-down buffer m_topDown, and then copies the rows in reverse order into out. A
 * converter holds its library state from construction to destruction and cannot be copied, so each
 * producer thread makes its own.
 */
#include "platform/capture/v4l2_convert.h"

#include "platform/capture/capture.h"

#include <libv4l-plugin.h>
#include <libv4lconvert.h>
#include <linux/videodev2.h>

#include <cerrno>
#include <cstring>

namespace velor::platform {
namespace {

// libv4lconvert wants a device; the converter is used as pure functions, so it gets one that
// only says it is a capture device and has nothing else.
int ConversionOnlyIoctl(void*, int, unsigned long request, void* arg)
{
    if (request == VIDIOC_QUERYCAP) {
        auto* caps = static_cast<v4l2_capability*>(arg);
        std::memset(caps, 0, sizeof *caps);
        std::strcpy(reinterpret_cast<char*>(caps->driver), "velor");
        std::strcpy(reinterpret_cast<char*>(caps->card), "conversion");
        caps->capabilities = caps->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        return 0;
    }
    errno = EINVAL;
    return -1;
}

}  // namespace

V4l2FrameConverter::V4l2FrameConverter()
{
    // Being static, this ops table outlives every converter that is given its address.
    static libv4l_dev_ops ops = [] {
        libv4l_dev_ops o{};
        o.ioctl = ConversionOnlyIoctl;
        return o;
    }();
    // The fd of -1 and the null private pointer mean no real device is used. m_data can be null
    // when creation fails, and Convert then reports that failure.
    m_data = v4lconvert_create_with_dev_ops(-1, nullptr, &ops);
}

V4l2FrameConverter::~V4l2FrameConverter()
{
    if (m_data)
        v4lconvert_destroy(m_data);
}

bool V4l2FrameConverter::Convert(uint32_t pixelFormat, int width, int height, uint32_t bytesPerLine,
                                 const uint8_t* data, size_t length, std::vector<uint8_t>* out, std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!m_data)
        return fail("the converter could not start");
    // This is the same 4096 bound that Configure checks, so width*3*height stays within 32 bits:
    // at most 4096*3*4096 = 50331648.
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096)
        return fail("picture size out of range");
    if (pixelFormat != V4L2_PIX_FMT_YUYV && pixelFormat != V4L2_PIX_FMT_MJPEG)
        return fail("unsupported pixel format");
    if (pixelFormat == V4L2_PIX_FMT_YUYV) {
        // A YUYV row takes 2 bytes per pixel, so a stride of 0 or one too small becomes width*2. A
        // picture 640 wide needs 1280 bytes a row and 614400 bytes for 480 rows.
        if (bytesPerLine < static_cast<uint32_t>(width) * 2)
            bytesPerLine = static_cast<uint32_t>(width) * 2;
        if (length < static_cast<size_t>(bytesPerLine) * static_cast<size_t>(height))
            return fail("short YUYV picture");
    }
    v4l2_format src{};
    src.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    src.fmt.pix.width = static_cast<uint32_t>(width);
    src.fmt.pix.height = static_cast<uint32_t>(height);
    src.fmt.pix.pixelformat = pixelFormat;
    src.fmt.pix.field = V4L2_FIELD_NONE;
    // MJPEG has no row stride, so 0 is passed.
    src.fmt.pix.bytesperline = pixelFormat == V4L2_PIX_FMT_YUYV ? bytesPerLine : 0;
    src.fmt.pix.sizeimage = static_cast<uint32_t>(length);
    v4l2_format dst = src;
    dst.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
    dst.fmt.pix.bytesperline = static_cast<uint32_t>(width) * 3;
    dst.fmt.pix.sizeimage = dst.fmt.pix.bytesperline * static_cast<uint32_t>(height);
    m_topDown.resize(dst.fmt.pix.sizeimage);
    const int converted = v4lconvert_convert(m_data, &src, &dst, const_cast<uint8_t*>(data),
                                             static_cast<int>(length), m_topDown.data(),
                                             static_cast<int>(m_topDown.size()));
    // Any return shorter than the full BGR picture, including a torn MJPEG frame, is treated as a
    // failure.
    if (converted < static_cast<int>(dst.fmt.pix.sizeimage))
        return fail(std::string("conversion failed: ") + v4lconvert_get_error_message(m_data));
    // Rows bottom-up, padded to 4 bytes.
    const size_t stride = CaptureStride(width);
    const size_t row = static_cast<size_t>(width) * 3;
    out->assign(CaptureFrameBytes(width, height), 0);
    for (int y = 0; y < height; ++y)
        std::memcpy(out->data() + stride * static_cast<size_t>(height - 1 - y),
                    m_topDown.data() + row * static_cast<size_t>(y), row);
    return true;
}

}  // namespace velor::platform
