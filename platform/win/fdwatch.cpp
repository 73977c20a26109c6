// File descriptors watched by a thread's pump, and the pump's one blocking point (epoll_wait).
#include "platform/win/fdwatch.h"
#include "platform/win/detail/core.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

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
    if (interest & kFdEdge)
        events |= EPOLLET;
    return events;
}

// Fds of this thread to report once more before its pump next waits (RecheckFd), with the
// reasons their owners gave. Only the owning thread touches its list, as only it may change
// its watches.
struct Recheck {
    int fd;
    uint32_t reasons;
};
thread_local std::vector<Recheck> t_recheck;

// A modification re-polls the fd: an edge-triggered watch that is ready now is queued again.
void RunRechecks(ThreadState& ts)
{
    WinGuard guard(WinLock());
    for (const Recheck& r : t_recheck) {
        auto watch = ts.watches.find(r.fd);
        if (watch == ts.watches.end() || !(watch->second.interest & kFdEdge))
            continue;  // a level-triggered watch reports by itself
        epoll_event ev{};
        ev.events = EpollEvents(watch->second.interest);
        ev.data.u64 = watch->second.serial;
        epoll_ctl(ts.epollFd, EPOLL_CTL_MOD, r.fd, &ev);
    }
    t_recheck.clear();
}

// Runs what other threads handed to this one (RunOnThread). Tasks queued by these tasks wait
// for the next poll.
void RunPumpTasks(ThreadState& ts)
{
    if (!ts.hasPumpTasks.load(std::memory_order_acquire))
        return;
    std::vector<std::function<void()>> tasks;
    {
        WinGuard guard(WinLock());
        tasks.swap(ts.pumpTasks);
        ts.hasPumpTasks.store(false, std::memory_order_relaxed);
    }
    for (auto& task : tasks)
        task();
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
    RunPumpTasks(ts);
    if (!t_recheck.empty())
        RunRechecks(ts);
    epoll_event events[32];
    int n = epoll_wait(ts.epollFd, events, 32, timeoutMs);
    if (n <= 0)
        return false;  // timeout, or EINTR: the caller looks at its queue again
    uint64_t round = 0;  // this batch's round, counted at its first fd (before any callback)
    bool ran = false;
    bool woken = false;
    for (int i = 0; i < n; ++i) {
        uint64_t tag = events[i].data.u64;
        if (tag == 0) {
            uint64_t value;
            [[maybe_unused]] ssize_t r = read(ts.eventFd, &value, sizeof value);
            woken = true;
            continue;
        }
        std::shared_ptr<std::function<void(uint32_t)>> callback;
        uint32_t ready = 0;
        {
            // The watch may have been removed by an earlier callback of this batch; its fd
            // number may even be watched again, under a new serial. (No lock: only this thread
            // changes its watches.)
            if (round == 0)
                round = ++ts.pollRound;
            auto bySerial = ts.watchBySerial.find(tag);
            if (bySerial == ts.watchBySerial.end())
                continue;
            auto watch = ts.watches.find(bySerial->second);
            if (watch == ts.watches.end())
                continue;
            // A callback of this batch ran a nested loop whose own look ran this one already:
            // what this batch knows of the fd is stale (the data may be read), and epoll says
            // again if it is still ready. (An edge-triggered fd loses nothing either: the
            // nested look's report carried the fd's whole state at that later time.)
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
    if (woken)
        RunPumpTasks(ts);  // the wake may have been another thread's RunOnThread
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
    if (watch->second.interest == interest)
        return true;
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
    CancelRecheck(fd);
    auto watch = ts->watches.find(fd);
    if (watch == ts->watches.end())
        return;
    epoll_ctl(ts->epollFd, EPOLL_CTL_DEL, fd, nullptr);  // fails harmlessly if already closed
    ts->watchBySerial.erase(watch->second.serial);
    ts->watches.erase(watch);
}

void velor::platform::RecheckFd(int fd, uint32_t reasons)
{
    for (Recheck& r : t_recheck) {
        if (r.fd == fd) {
            r.reasons |= reasons;
            return;
        }
    }
    if (reasons)
        t_recheck.push_back({fd, reasons});
}

void velor::platform::CancelRecheck(int fd, uint32_t reasons)
{
    for (auto it = t_recheck.begin(); it != t_recheck.end(); ++it) {
        if (it->fd == fd) {
            it->reasons &= ~reasons;
            if (!it->reasons)
                t_recheck.erase(it);
            return;
        }
    }
}

bool velor::platform::RunOnThread(uint32_t threadId, std::function<void()> task)
{
    {
        WinGuard guard(WinLock());
        ThreadStatePtr ts = FindThreadState(threadId);
        if (!ts)
            return false;
        ts->pumpTasks.push_back(std::move(task));
        ts->hasPumpTasks.store(true, std::memory_order_release);
    }
    WakeThread(threadId);
    return true;
}

void velor::platform::SetPumpIdleCheck(std::function<void()> check)
{
    ThreadStatePtr ts = CurrentThreadState();
    WinGuard guard(WinLock());
    ts->idleCheck = check ? std::make_shared<std::function<void()>>(std::move(check)) : nullptr;
}
