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
    // Edge-triggered: the fd is reported when readiness arrives (new data, freed send space, a
    // hang-up), not for as long as it lasts. For an owner that keeps its own "armed" state and
    // would otherwise change the interest on every event; it must read or write until the
    // kernel says EAGAIN (or less than asked) before it may wait for the next report, or ask
    // for RecheckFd.
    kFdEdge = 1u << 4,
};

// `ready` receives the FdInterest bits that fired (kFdRead, kFdWrite), plus kFdError (1u << 2)
// for EPOLLERR and kFdHangup (1u << 3) for EPOLLHUP/EPOLLRDHUP. Level-triggered unless kFdEdge:
// change the interest (to stop a busy wake) with SetFdInterest. Must be called on the thread
// whose pump watches the fd. SetFdInterest with the interest the fd has already costs nothing.
constexpr uint32_t kFdError = 1u << 2;
constexpr uint32_t kFdHangup = 1u << 3;
bool WatchFd(int fd, uint32_t interest, std::function<void(uint32_t ready)> ready);
bool SetFdInterest(int fd, uint32_t interest);
void UnwatchFd(int fd);

// For an edge-triggered watch whose owner cannot tell whether readiness is left (it read a
// full buffer, or readiness arrived while it was not listening): the next time this thread's
// pump polls, the fd is reported once more if it is ready then, with its whole current state.
// `reasons` are the caller's own bits; CancelRecheck withdraws some (a later read found the fd
// empty), and the request goes when none is left. A request waits for that poll, so a read
// that follows at once can still withdraw it at no cost. UnwatchFd withdraws every reason.
void RecheckFd(int fd, uint32_t reasons = 1);
void CancelRecheck(int fd, uint32_t reasons = ~0u);

// A check the calling thread's pump runs whenever it finds nothing to hand out, before it
// blocks (GetMessage, WaitMessage) or answers that the queue is empty (PeekMessage): for a
// source whose events may already sit in a library's buffer, where its fd cannot show them (a
// display connection that the library reads while it does other work). The check may post
// messages; the pump looks again after it. One per thread; an empty function removes it.
void SetPumpIdleCheck(std::function<void()> check);

// Wakes the given thread's pump if it is blocked (used by posts from other threads).
void WakeThread(uint32_t threadId);

// Runs `task` on the given thread, inside its pump, before the pump next looks at its fds (or
// at once, if it is waiting): how another thread changes what a pump watches, since only the
// owning thread may. Tasks run in the order given. False when that thread has no pump (it has
// ended): the caller does the work itself. A task still queued when its thread ends is
// destroyed without running.
bool RunOnThread(uint32_t threadId, std::function<void()> task);

}  // namespace velor::platform
