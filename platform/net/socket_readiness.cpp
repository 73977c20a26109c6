// Readiness of the sockets: the registering thread's pump watches each fd (fdwatch) and calls
// back here, on that thread; the callbacks post the window messages. Calls from another thread
// (the keep-alive sender) change only the record and hand the rest to the owning thread's pump
// (RunOnThread), which applies it itself: only that thread may change its watches.
//
// A connected socket is watched edge-triggered, for reading and writing, from its connect to
// its close: FD_READ and FD_WRITE being one-shot lives in the record (OneShot), so arming them
// costs no system call, and EdgeRechecks keeps what an edge cannot show. Listening and
// connecting sockets stay level-triggered: their one event changes the interest anyway.
#include "platform/net/net_errors.h"
#include "platform/net/socket_record.h"

#include "platform/win/fdwatch.h"
#include "platform/win/winbase.h"
#include "platform/win/winuser.h"

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_map>

namespace velor::net::impl {
namespace {

// How long a socket closed with sends still queued may take to get them out.
constexpr UINT kLingerMs = 1000;

// Timers of the sockets (connect time-outs, lingers), by timer id.
std::mutex g_timersLock;
std::unordered_map<UINT_PTR, std::weak_ptr<Sock>>& Timers()
{
    static auto* timers = new std::unordered_map<UINT_PTR, std::weak_ptr<Sock>>;
    return *timers;
}

uint32_t WantedInterest(const Sock& s)
{
    switch (s.phase) {
    case Phase::Listening: return s.armed.accept ? (uint32_t)platform::kFdRead : 0u;
    case Phase::Connecting: return platform::kFdWrite;
    case Phase::Connected: return platform::kFdRead | platform::kFdWrite | platform::kFdEdge;
    default: return 0;
    }
}

void Unwatch(Sock& s)
{
    if (s.watched)
        platform::UnwatchFd(s.fd);
    s.watched = false;
}

// The end of a record: nothing watches or uses the fd any more. Owning thread, lock held.
void FinishClose(Sock& s)
{
    StopTimer(s);
    Unwatch(s);
    if (s.fd >= 0)
        ::close(s.fd);
    s.fd = -1;
    s.out.Clear();
}

void StartTimer(Sock& s, UINT ms, TIMERPROC proc)
{
    s.timer = SetTimer(nullptr, 0, ms, proc);
    if (s.timer) {
        std::lock_guard<std::mutex> lock(g_timersLock);
        Timers()[s.timer] = s.weak_from_this();
    }
}

void CALLBACK SocketTimerProc(HWND, UINT, UINT_PTR id, DWORD)
{
    KillTimer(nullptr, id);
    SockPtr sp;
    {
        std::lock_guard<std::mutex> lock(g_timersLock);
        auto it = Timers().find(id);
        if (it == Timers().end())
            return;
        sp = it->second.lock();
        Timers().erase(it);
    }
    if (!sp)
        return;
    Sock& s = *sp;
    Posts posts;
    {
        std::lock_guard<std::mutex> lock(s.m);
        if (s.timer != id)
            return;
        s.timer = 0;
        if (s.phase == Phase::Connecting) {
            s.SetPhase(Phase::Failed);
            ::shutdown(s.fd, SHUT_RDWR);
            Queue(s, posts, kFdConnectEvent, kWsaETimedOut);
            ApplyLocked(s);
        } else if (s.phase == Phase::Closing) {
            FinishClose(s);  // the peer took nothing for a second: the rest is given up
        }
    }
    Deliver(posts);
}

// The handlers of a report, one per phase; each returns whether it acted on it.

bool ListenerReady(Sock& s, uint32_t ready, Posts& posts)
{
    if (!s.armed.accept || !(ready & (platform::kFdRead | platform::kFdError)))
        return false;
    s.armed.accept = false;
    Queue(s, posts, kFdAcceptEvent, 0);
    return true;
}

bool ConnectingReady(Sock& s, uint32_t ready, Posts& posts)
{
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err == 0 && !(ready & (platform::kFdWrite | platform::kFdError | platform::kFdHangup)))
        return false;
    StopTimer(s);
    if (err == 0 && (ready & platform::kFdWrite)) {
        s.SetPhase(Phase::Connected);
        s.armed.read = true;
        Queue(s, posts, kFdConnectEvent, 0);
        Queue(s, posts, kFdWriteEvent, 0);
        s.armed.write = false;
    } else {
        s.SetPhase(Phase::Failed);
        Queue(s, posts, kFdConnectEvent, WsaFromErrno(err ? err : ECONNREFUSED));
    }
    return true;
}

// The link ended with an error: FD_CLOSE says which, and nothing more comes.
void EndWithError(Sock& s, Posts& posts, int wsaError)
{
    s.SetPhase(Phase::Ended);
    s.out.Clear();
    Queue(s, posts, kFdCloseEvent, wsaError);
}

bool ConnectedReady(Sock& s, uint32_t ready, bool edge, Posts& posts)
{
    bool acted = false;
    const uint32_t hangup = ready & (platform::kFdError | platform::kFdHangup);
    if (edge)
        s.rechecks.Reported(hangup != 0);
    if ((ready & platform::kFdWrite) && !s.out.Empty()) {
        acted = true;
        if (int e = s.out.Flush(s.fd))
            EndWithError(s, posts, WsaFromErrno(e));
    }
    if (s.phase != Phase::Connected)
        return acted;
    if ((ready & platform::kFdWrite) && s.armed.write && s.out.Empty()) {
        acted = true;
        s.armed.write = false;
        Queue(s, posts, kFdWriteEvent, 0);
    }
    if (!s.armed.read || !(ready & (platform::kFdRead | hangup)))
        return acted;
    // Plain readiness means data; only a hang-up or error needs a closer look, to offer the
    // data that came before it first.
    ssize_t peek = 1;
    if (hangup) {
        int avail = 0;
        ::ioctl(s.fd, FIONREAD, &avail);
        char c;
        if (avail <= 0)
            peek = ::recv(s.fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    }
    if (peek > 0) {
        s.armed.read = false;
        s.rechecks.ReadPosted();
        Queue(s, posts, kFdReadEvent, 0);
        return true;
    }
    if (peek == 0) {
        // The peer closed and everything before its close was read.
        s.SetPhase(Phase::Ended);
        Queue(s, posts, kFdCloseEvent, 0);
        return true;
    }
    if (errno != EAGAIN && errno != EINTR) {
        EndWithError(s, posts, WsaFromErrno(errno));
        return true;
    }
    return acted;
}

// A socket closed by its owner with sends queued: write on, and close once they are out (or the
// link failed).
void ClosingReady(Sock& s, uint32_t ready)
{
    if (!(ready & (platform::kFdWrite | platform::kFdError | platform::kFdHangup)))
        return;
    if (s.out.Flush(s.fd) != 0 || s.out.Empty())
        FinishClose(s);
}

void OnReady(Sock& s, uint32_t ready)
{
    Posts posts;
    {
        std::lock_guard<std::mutex> lock(s.m);
        if (s.fd < 0)
            return;
        const bool edge = EdgeWatched(s);
        bool acted = false;
        switch (s.phase) {
        case Phase::Listening: acted = ListenerReady(s, ready, posts); break;
        case Phase::Connecting: acted = ConnectingReady(s, ready, posts); break;
        case Phase::Connected: acted = ConnectedReady(s, ready, edge, posts); break;
        case Phase::Closing: ClosingReady(s, ready); return;
        default: return;
        }
        // An error or hang-up that cannot be reported yet (the reader has not come back) would
        // wake a level-triggered pump without end: stop watching until the next call. An
        // edge-triggered watch reports it once and EdgeRechecks keeps it.
        if (!acted && !edge && (ready & (platform::kFdError | platform::kFdHangup)))
            s.parked = true;
        ApplyLocked(s);
    }
    Deliver(posts);
}

// The owning thread's part of a close.
void CloseOnOwner(const SockPtr& sp)
{
    Sock& s = *sp;
    std::lock_guard<std::mutex> lock(s.m);
    StopTimer(s);
    if (s.phase == Phase::Connected && s.watched && !s.out.Empty() && s.out.Flush(s.fd) == 0 &&
        !s.out.Empty()) {
        // Sends are still queued: they go out as the peer reads, for at most kLingerMs. Only
        // write-readiness matters now, and no event is posted any more.
        s.SetPhase(Phase::Closing);
        s.hwnd = nullptr;
        platform::CancelRecheck(s.fd);
        platform::SetFdInterest(s.fd, platform::kFdWrite | platform::kFdEdge);
        s.interest = platform::kFdWrite | platform::kFdEdge;
        StartTimer(s, kLingerMs, SocketTimerProc);
        return;
    }
    FinishClose(s);
}

}  // namespace

bool EdgeWatched(const Sock& s)
{
    return s.watched && (s.interest & platform::kFdEdge);
}

void ApplyLocked(Sock& s)
{
    if (s.phase == Phase::Closing)
        return;
    // Nothing of interest means not watched at all: epoll reports hang-ups regardless of
    // interest (an unconnected socket reads as hung up), which would wake the pump for nothing.
    uint32_t interest = WantedInterest(s);
    bool want = s.fd >= 0 && s.hwnd && s.mask && !s.parked && interest != 0;
    if (want && !s.watched) {
        // The watch keeps the record alive: a closing socket lives on in it alone.
        SockPtr self = s.shared_from_this();
        if (platform::WatchFd(s.fd, interest, [self](uint32_t r) { OnReady(*self, r); })) {
            s.watched = true;
            s.interest = interest;
        }
    } else if (!want && s.watched) {
        Unwatch(s);
    } else if (want && interest != s.interest) {
        platform::SetFdInterest(s.fd, interest);
        s.interest = interest;
    }
    if (want && EdgeWatched(s))
        s.rechecks.Apply(s.fd, s.armed);
}

void Refresh(Sock& s)
{
    if (!s.hwnd)
        return;
    if (s.owner == GetCurrentThreadId()) {
        ApplyLocked(s);
        return;
    }
    if (s.applyQueued)
        return;
    std::weak_ptr<Sock> weak = s.weak_from_this();
    s.applyQueued = platform::RunOnThread(s.owner, [weak] {
        SockPtr sp = weak.lock();
        if (!sp)
            return;
        std::lock_guard<std::mutex> lock(sp->m);
        sp->applyQueued = false;
        if (sp->owner == GetCurrentThreadId() && sp->fd >= 0)
            ApplyLocked(*sp);
    });
}

void StartConnectTimer(Sock& s)
{
    if (s.hwnd && s.owner == GetCurrentThreadId())
        StartTimer(s, ConnectTimeout(), SocketTimerProc);
}

void StopTimer(Sock& s)
{
    if (!s.timer)
        return;
    KillTimer(nullptr, s.timer);
    std::lock_guard<std::mutex> lock(g_timersLock);
    Timers().erase(s.timer);
    s.timer = 0;
}

void CloseRecord(const SockPtr& sp)
{
    {
        std::lock_guard<std::mutex> lock(sp->m);
        if (sp->owner != GetCurrentThreadId()) {
            // Only the owning pump may let go of the fd; if that thread has ended, its watches
            // went with it.
            if (sp->watched && platform::RunOnThread(sp->owner, [sp] { CloseOnOwner(sp); }))
                return;
            sp->watched = false;
            FinishClose(*sp);
            return;
        }
    }
    CloseOnOwner(sp);
}

}  // namespace velor::net::impl
