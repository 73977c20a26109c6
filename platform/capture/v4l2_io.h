// The V4L2 backend's calls to the device, behind one seam so that tests can script a camera:
// open, close, ioctl, mmap, munmap and a wait for a filled buffer. The real one goes through
// libv4l2 (v4l2_open and friends).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

namespace velor::platform {

class V4l2Io {
public:
    virtual ~V4l2Io() = default;
    virtual int Open(const std::string& path) = 0;  // a descriptor, or -1 with errno
    virtual int Close(int fd) = 0;
    virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;  // -1 with errno on failure
    virtual void* Mmap(size_t length, int fd, off_t offset) = 0;     // null on failure
    virtual int Munmap(void* address, size_t length) = 0;
    // 1 when a buffer can be dequeued, 0 after timeoutMs, -1 on error.
    virtual int WaitReadable(int fd, int timeoutMs) = 0;
};

std::shared_ptr<V4l2Io> MakeLibV4l2Io();

}  // namespace velor::platform
