// Real cameras through V4L2: the /dev/video* devices that capture and stream; a session asks for
// YUYV (or else MJPEG) at the offered size nearest 640 x 480, maps four buffers and converts
// each filled one to bottom-up BGR24 on its producer thread.
#include "platform/capture/v4l2_backend.h"

#include "platform/capture/v4l2_convert.h"

#include <linux/videodev2.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace velor::platform {
namespace {

// VIDIOC_REQBUFS is asked for this many buffers, but the driver may grant another count, and
// MapBuffers accepts anything from 2 to 32.
constexpr unsigned kBufferCount = 4;
// Stop's join waits out the current wait, which lasts up to this long, plus any frame already
// being converted and handed to the sink.
constexpr int kWaitMs = 100;  // how often the producer looks at its stop flag

// Reads errno at once, so it must be called straight after the failing call, before anything else
// can overwrite errno.
std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Distance of a size from 640 x 480, sizes above it counting more (they cost more to send).
long SizeCost(uint32_t w, uint32_t h)
{
    const long dw = static_cast<long>(w) - 640;
    const long dh = static_cast<long>(h) - 480;
    // Worked example: 1280 x 720 costs 4*640 + 4*240 = 3520, while 320 x 240 costs 320 + 240 =
    // 560. A smaller size therefore beats a larger one that lies the same distance away.
    return (dw > 0 ? 4 * dw : -dw) + (dh > 0 ? 4 * dh : -dh);
}

// Owns one open camera descriptor for its whole life. Configure must succeed before Start. Start
// maps the buffers and launches the producer thread, Stop joins that thread and releases the
// buffers, and the destructor stops the session before it closes the descriptor.
class V4l2Session : public CaptureSession {
public:
    V4l2Session(std::shared_ptr<V4l2Io> io, int fd) : m_io(std::move(io)), m_fd(fd) {}
    // Stop comes first, so the producer thread no longer touches m_fd or the mapped buffers when
    // the descriptor is closed.
    ~V4l2Session() override
    {
        Stop();
        m_io->Close(m_fd);
    }

    // Picks a pixel format and a size, sets them with VIDIOC_S_FMT and records what the driver
    // actually granted. error must not be null, and it is written only on failure.
    bool Configure(std::string* error)
    {
        // The formats the camera offers: YUYV first, MJPEG next.
        bool yuyv = false;
        bool mjpeg = false;
        // Enumeration ends at the first index the driver rejects. The limit of 64 bounds a driver
        // that never rejects one.
        for (uint32_t i = 0; i < 64; ++i) {
            v4l2_fmtdesc desc{};
            desc.index = i;
            desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            if (m_io->Ioctl(m_fd, VIDIOC_ENUM_FMT, &desc) < 0)
                break;
            yuyv = yuyv || desc.pixelformat == V4L2_PIX_FMT_YUYV;
            mjpeg = mjpeg || desc.pixelformat == V4L2_PIX_FMT_MJPEG;
        }
        if (!yuyv && !mjpeg) {
            *error = "the camera offers neither YUYV nor MJPEG";
            return false;
        }
        // YUYV wins whenever both formats are offered, so MJPEG is used only when YUYV is absent.
        const uint32_t format = yuyv ? V4L2_PIX_FMT_YUYV : V4L2_PIX_FMT_MJPEG;
        // This 640 x 480 stays the request when the driver lists no discrete sizes.
        uint32_t width = 640;
        uint32_t height = 480;
        // best is -1 until the first discrete size arrives, so that size is always taken. A later
        // size replaces it only with a strictly lower cost, so on a tie the size listed earlier
        // stays.
        long best = -1;
        for (uint32_t i = 0; i < 256; ++i) {
            v4l2_frmsizeenum size{};
            size.index = i;
            size.pixel_format = format;
            if (m_io->Ioctl(m_fd, VIDIOC_ENUM_FRAMESIZES, &size) < 0)
                break;
            if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE)
                break;  // stepwise or continuous: 640 x 480 is asked for and the driver adjusts
            const long cost = SizeCost(size.discrete.width, size.discrete.height);
            if (best < 0 || cost < best) {
                best = cost;
                width = size.discrete.width;
                height = size.discrete.height;
            }
        }
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        fmt.fmt.pix.width = width;
        fmt.fmt.pix.height = height;
        fmt.fmt.pix.pixelformat = format;
        fmt.fmt.pix.field = V4L2_FIELD_NONE;
        // The driver rewrites fmt with what it will actually deliver, which can differ from the
        // request.
        if (m_io->Ioctl(m_fd, VIDIOC_S_FMT, &fmt) < 0) {
            *error = Errno("VIDIOC_S_FMT");
            return false;
        }
        // The 4096 bound is the same one the converter checks, so any size accepted here can be
        // converted.
        if (fmt.fmt.pix.pixelformat != format || fmt.fmt.pix.width == 0 || fmt.fmt.pix.height == 0 ||
            fmt.fmt.pix.width > 4096 || fmt.fmt.pix.height > 4096) {
            *error = "the camera did not take the format it offered";
            return false;
        }
        m_format = format;
        m_width = static_cast<int>(fmt.fmt.pix.width);
        m_height = static_cast<int>(fmt.fmt.pix.height);
        // bytesperline can be 0 or wider than the pixels. Convert raises a YUYV value below
        // width*2 to width*2.
        m_bytesPerLine = fmt.fmt.pix.bytesperline;
        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // The rate is the denominator over the numerator of the frame interval. For example,
        // 1001/30000 s gives 30000/1001 = 29 by integer division. A failed query, a zero numerator
        // or a result outside 1..240 keeps the default of 30.
        if (m_io->Ioctl(m_fd, VIDIOC_G_PARM, &parm) == 0 && parm.parm.capture.timeperframe.numerator > 0) {
            const uint32_t fps = parm.parm.capture.timeperframe.denominator / parm.parm.capture.timeperframe.numerator;
            if (fps > 0 && fps <= 240)
                m_fps = static_cast<int>(fps);
        }
        return true;
    }

    int Width() const override { return m_width; }
    int Height() const override { return m_height; }
    int FramesPerSecond() const override { return m_fps; }
    uint32_t PixelFormat() const { return m_format; }

    // Only one producer runs at a time. A joinable thread means Start already ran without a
    // matching Stop.
    bool Start(CaptureFrameSink sink, std::string* error) override
    {
        if (m_thread.joinable()) {
            *error = "the camera is already streaming";
            return false;
        }
        // MapBuffers can fail with some buffers already mapped or requested, so UnmapBuffers
        // releases whatever it got done.
        if (!MapBuffers(error)) {
            UnmapBuffers();
            return false;
        }
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (m_io->Ioctl(m_fd, VIDIOC_STREAMON, &type) < 0) {
            *error = Errno("VIDIOC_STREAMON");
            UnmapBuffers();
            return false;
        }
        // Cleared before the thread starts, so a session that was stopped earlier can stream
        // again.
        m_stopping = false;
        // The sink is moved into the lambda, and Produce reads it by reference from there. The
        // lambda captures this, so the thread must be joined before the session goes away, which
        // the destructor does through Stop.
        m_thread = std::thread([this, sink = std::move(sink)] { Produce(sink); });
        return true;
    }

    // The producer is joined before STREAMOFF and the unmapping, so it never dequeues or reads a
    // buffer while that buffer is being released. When nothing is streaming, Stop does nothing.
    void Stop() override
    {
        if (!m_thread.joinable())
            return;
        m_stopping = true;
        m_thread.join();
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        m_io->Ioctl(m_fd, VIDIOC_STREAMOFF, &type);
        UnmapBuffers();
    }

    bool IsRunning() const override { return m_thread.joinable(); }

    // Walks the controls with V4L2_CTRL_FLAG_NEXT_CTRL, which asks the driver for the next control
    // after query.id. The walk ends when the driver rejects the query, or after 256 steps.
    std::vector<CaptureControl> Controls() override
    {
        std::vector<CaptureControl> controls;
        v4l2_queryctrl query{};
        query.id = V4L2_CTRL_FLAG_NEXT_CTRL;
        for (int guard = 0; guard < 256 && m_io->Ioctl(m_fd, VIDIOC_QUERYCTRL, &query) == 0; ++guard) {
            // Only integer and boolean controls that are enabled, writable and active are listed.
            const bool usable = !(query.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_INACTIVE)) &&
                                (query.type == V4L2_CTRL_TYPE_INTEGER || query.type == V4L2_CTRL_TYPE_BOOLEAN);
            if (usable) {
                CaptureControl c;
                c.id = query.id;
                // name is a fixed array that need not end in a NUL, so strnlen bounds the copy by
                // the array's size.
                c.name.assign(reinterpret_cast<const char*>(query.name), strnlen(reinterpret_cast<const char*>(query.name), sizeof query.name));
                c.minimum = query.minimum;
                c.maximum = query.maximum;
                // A step of 0 becomes 1, so callers can always move a value by the step.
                c.step = query.step > 0 ? query.step : 1;
                c.defaultValue = query.default_value;
                v4l2_control value{};
                value.id = query.id;
                // When reading the current value fails, the default is reported as the value.
                c.value = m_io->Ioctl(m_fd, VIDIOC_G_CTRL, &value) == 0 ? value.value : query.default_value;
                controls.push_back(c);
            }
            // The driver overwrote query.id with the id of the control it found, so the flag is
            // set again to ask for the control after it.
            query.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
        }
        return controls;
    }

    // Returns true when the driver accepted the ioctl. The value that actually took effect is not
    // read back here.
    bool SetControl(uint32_t id, int32_t value) override
    {
        v4l2_control control{};
        control.id = id;
        control.value = value;
        return m_io->Ioctl(m_fd, VIDIOC_S_CTRL, &control) == 0;
    }

private:
    // One driver buffer mapped into this process. start and length are exactly what Munmap needs.
    struct Buffer {
        void* start = nullptr;
        size_t length = 0;
    };

    // Requests MMAP buffers, then maps each one and queues it so the driver can fill them once
    // streaming starts. Any failure returns false with error set and leaves the cleanup to
    // UnmapBuffers.
    bool MapBuffers(std::string* error)
    {
        v4l2_requestbuffers request{};
        request.count = kBufferCount;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        if (m_io->Ioctl(m_fd, VIDIOC_REQBUFS, &request) < 0) {
            *error = Errno("VIDIOC_REQBUFS");
            return false;
        }
        // The driver may grant fewer or more buffers than were asked for. A count outside 2..32 is
        // refused.
        if (request.count < 2 || request.count > 32) {
            *error = "the camera gave too few buffers";
            return false;
        }
        // Set as soon as the driver holds buffers, so UnmapBuffers frees them with a count-zero
        // request even if a later mapping fails.
        m_requested = true;
        for (uint32_t i = 0; i < request.count; ++i) {
            v4l2_buffer buf{};
            buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buf.memory = V4L2_MEMORY_MMAP;
            buf.index = i;
            if (m_io->Ioctl(m_fd, VIDIOC_QUERYBUF, &buf) < 0) {
                *error = Errno("VIDIOC_QUERYBUF");
                return false;
            }
            Buffer b;
            b.length = buf.length;
            b.start = m_io->Mmap(buf.length, m_fd, static_cast<off_t>(buf.m.offset));
            if (!b.start) {
                *error = Errno("mmap");
                return false;
            }
            // The buffer is pushed before QBUF, so its mapping is still released if the queueing
            // fails.
            m_buffers.push_back(b);
            if (m_io->Ioctl(m_fd, VIDIOC_QBUF, &buf) < 0) {
                *error = Errno("VIDIOC_QBUF");
                return false;
            }
        }
        return true;
    }

    // A second call finds m_buffers empty and m_requested false, so it does nothing.
    void UnmapBuffers()
    {
        for (const Buffer& b : m_buffers)
            m_io->Munmap(b.start, b.length);
        m_buffers.clear();
        if (m_requested) {
            // A REQBUFS request with count 0 hands the driver's buffers back. It is sent only
            // after every buffer has been unmapped.
            v4l2_requestbuffers request{};
            request.count = 0;
            request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            request.memory = V4L2_MEMORY_MMAP;
            m_io->Ioctl(m_fd, VIDIOC_REQBUFS, &request);
            m_requested = false;
        }
    }

    // Runs on the producer thread. It waits for a filled buffer, dequeues it, converts it, hands
    // it to the sink and requeues it, until m_stopping is set or the device fails. The frame
    // points into picture, which the next conversion overwrites, so a sink that keeps the bytes
    // must copy them.
    void Produce(const CaptureFrameSink& sink)
    {
        V4l2FrameConverter converter;
        std::vector<uint8_t> picture;
        // Holds the driver timestamp of the first delivered frame, so frame times start at 0.
        double firstTime = -1;
        while (!m_stopping) {
            const int ready = m_io->WaitReadable(m_fd, kWaitMs);
            if (ready < 0)
                return;  // the camera went away; Stop still cleans up
            // A timeout only loops back to check m_stopping.
            if (ready == 0)
                continue;
            v4l2_buffer buf{};
            buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buf.memory = V4L2_MEMORY_MMAP;
            if (m_io->Ioctl(m_fd, VIDIOC_DQBUF, &buf) < 0) {
                // On a non-blocking descriptor, EAGAIN means no buffer was ready after all. Any
                // other error ends the thread.
                if (errno == EAGAIN)
                    continue;
                return;
            }
            // A buffer with an out-of-range index or an error flag from the driver is not
            // converted. It is still requeued below, so the driver keeps every buffer.
            if (buf.index < m_buffers.size() && !(buf.flags & V4L2_BUF_FLAG_ERROR)) {
                const Buffer& b = m_buffers[buf.index];
                // A bytesused of 0, or one larger than the mapping, falls back to the whole mapped
                // length. For example, a 40000-byte MJPEG frame in a 614400-byte buffer passes
                // only its 40000 bytes.
                const size_t used = buf.bytesused && buf.bytesused <= b.length ? buf.bytesused : b.length;
                std::string why;
                // A picture that does not convert (a torn MJPEG frame) is skipped.
                if (converter.Convert(m_format, m_width, m_height, m_bytesPerLine, static_cast<const uint8_t*>(b.start),
                                      used, &picture, &why)) {
                    // The driver timestamp in seconds: 12 s and 500000 us give 12.5.
                    const double t = static_cast<double>(buf.timestamp.tv_sec) + buf.timestamp.tv_usec / 1e6;
                    if (firstTime < 0)
                        firstTime = t;
                    // A frame at 12.5 s after a first frame at 12.0 s carries 0.5.
                    CaptureFrame frame{picture.data(), picture.size(), m_width, m_height, t - firstTime};
                    sink(frame);
                }
            }
            // Every dequeued buffer is requeued, whether it was converted or not. A failed requeue
            // ends the thread, and Stop still joins it and cleans up.
            if (m_io->Ioctl(m_fd, VIDIOC_QBUF, &buf) < 0)
                return;
        }
    }

    // Shared with the backend, so the io object lives as long as any session that uses it.
    std::shared_ptr<V4l2Io> m_io;
    // Owned by the session and closed by its destructor.
    int m_fd;
    uint32_t m_format = 0;
    int m_width = 0;
    int m_height = 0;
    uint32_t m_bytesPerLine = 0;
    // Stays 30 unless Configure reads a rate between 1 and 240.
    int m_fps = 30;
    std::vector<Buffer> m_buffers;
    bool m_requested = false;
    // Written by Stop on the caller's thread and read by Produce on the producer thread, hence
    // atomic.
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

// Lists capture devices from a fixed list of paths and opens sessions on them. Every session it
// opens shares its io object.
class V4l2Backend : public CaptureBackend {
public:
    V4l2Backend(std::shared_ptr<V4l2Io> io, std::vector<std::string> paths) : m_io(std::move(io)), m_paths(std::move(paths)) {}
    const char* Name() const override { return "v4l2"; }

    // Opens each path only briefly. Paths that fail to open, fail the query or lack capture or
    // streaming are skipped without an error, and each descriptor is closed before the next path
    // is tried.
    std::vector<CaptureDevice> Devices() override
    {
        std::vector<CaptureDevice> devices;
        for (const std::string& path : m_paths) {
            const int fd = m_io->Open(path);
            if (fd < 0)
                continue;
            v4l2_capability caps{};
            if (m_io->Ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0) {
                // When V4L2_CAP_DEVICE_CAPS is set, device_caps describes this node alone.
                // capabilities covers the whole device, so it is used only when device_caps is
                // absent.
                const uint32_t has = caps.capabilities & V4L2_CAP_DEVICE_CAPS ? caps.device_caps : caps.capabilities;
                if ((has & V4L2_CAP_VIDEO_CAPTURE) && (has & V4L2_CAP_STREAMING)) {
                    const char* card = reinterpret_cast<const char*>(caps.card);
                    devices.push_back({std::string(card, strnlen(card, sizeof caps.card)), path});
                }
            }
            m_io->Close(fd);
        }
        return devices;
    }

    // id is a device path such as the ones Devices reports. error may be null. When Configure
    // fails, the session is dropped, which closes fd.
    std::unique_ptr<CaptureSession> Open(const std::string& id, std::string* error) override
    {
        std::string ignored;
        if (!error)
            error = &ignored;
        const int fd = m_io->Open(id);
        if (fd < 0) {
            *error = Errno(id.c_str());
            return nullptr;
        }
        auto session = std::make_unique<V4l2Session>(m_io, fd);  // closes fd when dropped
        if (!session->Configure(error))
            return nullptr;
        return session;
    }

private:
    std::shared_ptr<V4l2Io> m_io;
    std::vector<std::string> m_paths;
};

}  // namespace

std::unique_ptr<CaptureBackend> MakeV4l2CaptureBackend(std::shared_ptr<V4l2Io> io, std::vector<std::string> paths)
{
    return std::make_unique<V4l2Backend>(std::move(io), std::move(paths));
}

// Probes /dev/video0 through /dev/video63 with the libv4l2 io. Paths that do not exist simply fail
// to open in Devices and are skipped.
std::unique_ptr<CaptureBackend> MakeV4l2CaptureBackend()
{
    std::vector<std::string> paths;
    for (int i = 0; i < 64; ++i)
        paths.push_back("/dev/video" + std::to_string(i));
    return MakeV4l2CaptureBackend(MakeLibV4l2Io(), std::move(paths));
}

}  // namespace velor::platform
