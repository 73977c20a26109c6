// File descriptors watched by a thread's message pump. platform/net registers its sockets here,
// so that an idle GetMessage wakes on socket readiness and the callback runs on the owning
// thread, inside the pump, before the pump looks at its queue again. Callbacks typically post
// window messages.
#pragma once

#include <cstdint>
#include <functional>

namespace velor::platform {

enum FdInterest : uint32_t {
    kFdRead = 1u << 0,   // EPOLLIN, also peer close (EPOLLRDHUP / EPOLLHUP)
    kFdWrite = 1u << 1,  // EPOLLOUT
};

// `ready` receives the FdInterest bits that fired, plus kFdError (1u << 2) for EPOLLERR and
// kFdHangup (1u << 3) for EPOLLHUP/EPOLLRDHUP. Level-triggered: change the interest (to stop
// a busy wake) with SetFdInterest. Must be called on the thread whose pump watches the fd.
constexpr uint32_t kFdError = 1u << 2;
constexpr uint32_t kFdHangup = 1u << 3;
bool WatchFd(int fd, uint32_t interest, std::function<void(uint32_t ready)> ready);
bool SetFdInterest(int fd, uint32_t interest);
void UnwatchFd(int fd);

// A check the calling thread's pump runs whenever it finds nothing to hand out, before it
// blocks (GetMessage, WaitMessage) or answers that the queue is empty (PeekMessage): for a
// source whose events may already sit in a library's buffer, where its fd cannot show them (a
// display connection that the library reads while it does other work). The check may post
// messages; the pump looks again after it. One per thread; an empty function removes it.
void SetPumpIdleCheck(std::function<void()> check);

// Wakes the given thread's pump if it is blocked (used by posts from other threads).
void WakeThread(uint32_t threadId);

}  // namespace velor::platform
