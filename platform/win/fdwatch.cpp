// File descriptors watched by a thread's pump, and the pump's one blocking point (epoll_wait).
#include "platform/win/fdwatch.h"
#include "platform/win/detail/core.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>

using namespace velor::platform;
using namespace velor::platform::detail;

namespace {

uint32_t EpollEvents(uint32_t interest)
{
    uint32_t events = 0;
    if (interest & kFdRead)
        events |= EPOLLIN | EPOLLRDHUP;
    if (interest & kFdWrite)
        events |= EPOLLOUT;
    return events;
}

uint32_t ReadyBits(uint32_t events, uint32_t interest)
{
    uint32_t ready = 0;
    if ((events & EPOLLIN) && (interest & kFdRead))
        ready |= kFdRead;
    if ((events & EPOLLOUT) && (interest & kFdWrite))
        ready |= kFdWrite;
    if (events & EPOLLERR)
        ready |= kFdError;
    if (events & (EPOLLHUP | EPOLLRDHUP)) {
        ready |= kFdHangup;
        if (interest & kFdRead)
            ready |= kFdRead;  // the peer's close reads as end of data
    }
    return ready;
}

}  // namespace

namespace velor::platform::detail {

bool PollThread(ThreadState& ts, int timeoutMs)
{
    if (ts.epollFd < 0)
        return false;
    epoll_event events[32];
    int n = epoll_wait(ts.epollFd, events, 32, timeoutMs);
    if (n <= 0)
        return false;  // timeout, or EINTR: the caller looks at its queue again
    uint64_t round;
    {
        WinGuard guard(WinLock());
        round = ++ts.pollRound;
    }
    bool ran = false;
    for (int i = 0; i < n; ++i) {
        uint64_t tag = events[i].data.u64;
        if (tag == 0) {
            uint64_t value;
            [[maybe_unused]] ssize_t r = read(ts.eventFd, &value, sizeof value);
            continue;
        }
        std::shared_ptr<std::function<void(uint32_t)>> callback;
        uint32_t ready = 0;
        {
            // The watch may have been removed by an earlier callback of this batch; its fd
            // number may even be watched again, under a new serial.
            WinGuard guard(WinLock());
            auto bySerial = ts.watchBySerial.find(tag);
            if (bySerial == ts.watchBySerial.end())
                continue;
            auto watch = ts.watches.find(bySerial->second);
            if (watch == ts.watches.end())
                continue;
            // A callback of this batch ran a nested loop whose own look ran this one already:
            // what this batch knows of the fd is stale (the data may be read), and epoll says
            // again if it is still ready.
            if (watch->second.lastRound > round)
                continue;
            watch->second.lastRound = round;
            ready = ReadyBits(events[i].events, watch->second.interest);
            callback = watch->second.callback;
        }
        if (ready == 0 || !callback)
            continue;
        (*callback)(ready);
        ran = true;
    }
    return ran;
}

}  // namespace velor::platform::detail

bool velor::platform::WatchFd(int fd, uint32_t interest, std::function<void(uint32_t)> ready)
{
    ThreadStatePtr ts = CurrentThreadState();
    WinGuard guard(WinLock());
    if (ts->epollFd < 0 || fd < 0 || ts->watches.count(fd))
        return false;
    FdWatch watch{fd, ts->nextWatchSerial++, interest,
                  std::make_shared<std::function<void(uint32_t)>>(std::move(ready))};
    epoll_event ev{};
    ev.events = EpollEvents(interest);
    ev.data.u64 = watch.serial;
    if (epoll_ctl(ts->epollFd, EPOLL_CTL_ADD, fd, &ev) != 0)
        return false;
    ts->watchBySerial[watch.serial] = fd;
    ts->watches.emplace(fd, std::move(watch));
    return true;
}

bool velor::platform::SetFdInterest(int fd, uint32_t interest)
{
    ThreadStatePtr ts = CurrentThreadState();
    WinGuard guard(WinLock());
    auto watch = ts->watches.find(fd);
    if (watch == ts->watches.end())
        return false;
    epoll_event ev{};
    ev.events = EpollEvents(interest);
    ev.data.u64 = watch->second.serial;
    if (epoll_ctl(ts->epollFd, EPOLL_CTL_MOD, fd, &ev) != 0)
        return false;
    watch->second.interest = interest;
    return true;
}

void velor::platform::UnwatchFd(int fd)
{
    ThreadStatePtr ts = CurrentThreadState();
    WinGuard guard(WinLock());
    auto watch = ts->watches.find(fd);
    if (watch == ts->watches.end())
        return;
    epoll_ctl(ts->epollFd, EPOLL_CTL_DEL, fd, nullptr);  // fails harmlessly if already closed
    ts->watchBySerial.erase(watch->second.serial);
    ts->watches.erase(watch);
}

void velor::platform::SetPumpIdleCheck(std::function<void()> check)
{
    ThreadStatePtr ts = CurrentThreadState();
    WinGuard guard(WinLock());
    ts->idleCheck = check ? std::make_shared<std::function<void()>>(std::move(check)) : nullptr;
}
