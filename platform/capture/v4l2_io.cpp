// The real device calls, through libv4l2.
#include "platform/capture/v4l2_io.h"

#include <libv4l2.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>

namespace velor::platform {
namespace {

class LibV4l2Io : public V4l2Io {
public:
    // O_NONBLOCK makes VIDIOC_DQBUF fail with EAGAIN instead of blocking. The waiting is done in
    // WaitReadable.
    int Open(const std::string& path) override { return v4l2_open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC); }
    int Close(int fd) override { return v4l2_close(fd); }
    int Ioctl(int fd, unsigned long request, void* arg) override
    {
        // Retries for as long as a signal interrupts the call, so callers see only real failures.
        int r;
        do
            r = v4l2_ioctl(fd, request, arg);
        while (r == -1 && errno == EINTR);
        return r;
    }
    void* Mmap(size_t length, int fd, off_t offset) override
    {
        void* p = v4l2_mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
        // MAP_FAILED is turned into null to match the interface.
        return p == MAP_FAILED ? nullptr : p;
    }
    int Munmap(void* address, size_t length) override { return v4l2_munmap(address, length); }
    int WaitReadable(int fd, int timeoutMs) override
    {
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, timeoutMs);
        // An interrupted poll counts as a timeout, so the producer just checks its stop flag
        // again.
        if (r < 0)
            return errno == EINTR ? 0 : -1;
        if (r == 0)
            return 0;
        // An error or hang-up without POLLIN gives -1. With POLLIN set, a buffer can still be
        // dequeued, so the result is 1.
        return (p.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(p.revents & POLLIN) ? -1 : 1;
    }
};

}  // namespace

std::shared_ptr<V4l2Io> MakeLibV4l2Io() { return std::make_shared<LibV4l2Io>(); }

}  // namespace velor::platform
