// Non-blocking POSIX TCP sockets with WinSock's asynchronous-select rules (see winsock.h).
//
// Every socket has a record keyed by a handle that is never reused, so a notification that was
// posted for a socket that is gone can never be taken for a newer socket on the same fd or
// slot. Readiness comes from the registering thread's pump (fdwatch): callbacks run there and
// post the window messages. Calls from another thread (the keep-alive sender) only change the
// record and kick the owning thread, which applies the new interest itself.
//
// A connected socket is watched edge-triggered, for reading and writing, from its connect to
// its close: FD_READ and FD_WRITE being one-shot is kept in the record (readArmed,
// writeArmed), so arming and disarming them costs no system call. What an edge-triggered
// watch cannot show is readiness that is already there when an event is armed again: data a
// recv left because it filled the caller's buffer (or only peeked), a hang-up that came while
// FD_READ was out or before its data was read, events armed again by WSAAsyncSelect. (Data
// that came while FD_READ was out needs nothing: a recv that returns less than asked has
// emptied the socket, and what comes after it is a new edge.) The record remembers such cases
// (readMaybe, writeMaybe, closeMaybe) and asks the pump to look at the fd once more before it
// next waits (RecheckFd); a recv that then finds the socket empty withdraws the question.
// Listening and connecting sockets stay level-triggered: their one event changes the interest
// anyway.
#include "platform/net/net_impl.h"

#include "platform/win/fdwatch.h"
#include "platform/win/winbase.h"
#include "platform/win/winuser.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace velor::net::impl {
namespace {

// WinSock numbers used here (winsock.h cannot be included beside the POSIX headers).
enum : int {
    kWouldBlock = 10035,
    kAlready = 10037,
    kNotSock = 10038,
    kInval = 10022,
    kNoProtoOpt = 10042,
    kAfNoSupport = 10047,
    kConnAborted = 10053,
    kNoBufs = 10055,
    kIsConn = 10056,
    kNotConn = 10057,
    kTimedOut = 10060,
    kOpNotSupp = 10045,
};
enum : long { kFdRead = 0x01, kFdWrite = 0x02, kFdAccept = 0x08, kFdConnect = 0x10, kFdClose = 0x20 };
// Our reasons for a RecheckFd: a recv that empties the socket withdraws only its own.
enum : uint32_t { kRecheckRead = 1, kRecheckOther = 2 };
constexpr int kWsSolSocket = 0xffff;
constexpr int kWsTcp = 6;

int MapErrno(int e)
{
    switch (e) {
    case 0: return 0;
    case EINTR: return 10004;
    case EBADF: return kNotSock;
    case EACCES: case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return kInval;
    case EMFILE: case ENFILE: return 10024;
    case EAGAIN: case EINPROGRESS: return kWouldBlock;
    case EALREADY: return kAlready;
    case ENOTSOCK: return kNotSock;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return kNoProtoOpt;
    case EPROTONOSUPPORT: return 10043;
    case EOPNOTSUPP: return kOpNotSupp;
    case EAFNOSUPPORT: return kAfNoSupport;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return kConnAborted;
    case ECONNRESET: case EPIPE: return 10054;
    case ENOBUFS: case ENOMEM: return kNoBufs;
    case EISCONN: return kIsConn;
    case ENOTCONN: return kNotConn;
    case ESHUTDOWN: return 10058;
    case ETIMEDOUT: return kTimedOut;
    case ECONNREFUSED: return 10061;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    default: return 10022;
    }
}

int Fail(int wsaError)
{
    SetLastError((DWORD)wsaError);
    return -1;
}

struct Sock {
    std::mutex m;
    int fd = -1;
    uintptr_t handle = 0;
    uint32_t owner = 0;  // thread whose pump watches the fd
    HWND hwnd = nullptr;
    UINT msg = 0;
    long mask = 0;
    bool watched = false;
    uint32_t interest = 0;
    bool listening = false;
    bool connecting = false;
    bool connected = false;
    bool done = false;  // FD_CLOSE posted, connect failed or aborted: no more events
    bool parked = false;  // an error or hang-up is waiting for the next recv(); not watched
    // Edge-triggered connected sockets (see the top of this file): readiness that no later
    // edge will show, to look at once the event is armed again.
    bool readMaybe = false;   // data may be waiting
    bool writeMaybe = false;  // the socket may take data (FD_WRITE re-armed by WSAAsyncSelect)
    bool closeMaybe = false;  // a hang-up or error came that FD_CLOSE has not reported yet
    bool closeDue = false;    // ... and recv() or send() came since: look again
    bool readDrained = false;  // the last recv() emptied the socket: no need to look
    bool readArmed = true;
    bool writeArmed = false;
    bool acceptArmed = true;
    bool shutdownAfterFlush = false;
    std::vector<char> out;  // the rest of a send that the kernel took only in part
    size_t outOff = 0;
    UINT_PTR timer = 0;
};

struct ThreadState {
    uint32_t threadId = 0;
    int kickFd = -1;
    std::mutex m;
    std::vector<uintptr_t> dirty;
    std::vector<int> unwatch;  // fds closed elsewhere that this pump still watches
};

struct Registry {
    std::mutex m;
    std::unordered_map<uintptr_t, std::shared_ptr<Sock>> socks;
    std::unordered_map<uint32_t, std::shared_ptr<ThreadState>> threads;
    std::unordered_map<UINT_PTR, uintptr_t> timers;
    uintptr_t nextHandle = 0x100;
};

Registry& Reg()
{
    static Registry* r = new Registry;  // outlives every static destructor that closes sockets
    return *r;
}

std::atomic<DWORD> g_connectTimeoutMs{30000};
std::atomic<size_t> g_sendQueueLimit{8u << 20};

std::shared_ptr<Sock> Find(uintptr_t handle)
{
    std::lock_guard<std::mutex> lock(Reg().m);
    auto it = Reg().socks.find(handle);
    return it == Reg().socks.end() ? nullptr : it->second;
}

struct Post {
    HWND hwnd;
    UINT msg;
    uintptr_t handle;
    long event;
    int error;
};
using Posts = std::vector<Post>;

void Deliver(const Posts& posts)
{
    for (const Post& p : posts)
        PostMessageA(p.hwnd, p.msg, (WPARAM)p.handle,
                     (LPARAM)(DWORD)((p.event & 0xffff) | ((DWORD)(p.error & 0xffff) << 16)));
}

void Queue(Sock& s, Posts& posts, long event, int error)
{
    if (s.hwnd && (s.mask & event))
        posts.push_back({s.hwnd, s.msg, s.handle, event, error});
}

void OnReady(uintptr_t handle, uint32_t ready);
void Kick(uint32_t threadId, uintptr_t handle);

uint32_t WantedInterest(const Sock& s)
{
    if (s.listening)
        return s.acceptArmed ? (uint32_t)platform::kFdRead : 0u;
    if (s.connecting)
        return platform::kFdWrite;
    if (!s.connected)
        return 0;
    return platform::kFdRead | platform::kFdWrite | platform::kFdEdge;
}

bool Edge(const Sock& s)
{
    return s.watched && (s.interest & platform::kFdEdge);
}

// Edge-triggered: asks the pump for one more look where readiness may be left unseen, or
// withdraws the question when a recv() found the socket empty. Owning thread, lock held.
void ApplyRechecksLocked(Sock& s)
{
    if (s.readDrained) {
        s.readDrained = false;
        platform::CancelRecheck(s.fd, kRecheckRead);
    }
    if (s.readArmed && s.readMaybe) {
        s.readMaybe = false;
        platform::RecheckFd(s.fd, kRecheckRead);
    }
    if ((s.writeArmed && s.writeMaybe) || s.closeDue) {
        s.writeMaybe = false;
        s.closeDue = false;
        platform::RecheckFd(s.fd, kRecheckOther);
    }
}

// Brings the pump's watch in line with the record. Runs on the owning thread, lock held.
void ApplyLocked(Sock& s)
{
    // Nothing of interest means not watched at all: epoll reports hang-ups regardless of
    // interest (an unconnected socket reads as hung up), which would wake the pump for nothing.
    uint32_t interest = WantedInterest(s);
    bool want = s.fd >= 0 && s.hwnd && s.mask && !s.done && !s.parked && interest != 0;
    if (want && !s.watched) {
        uintptr_t handle = s.handle;
        if (platform::WatchFd(s.fd, interest, [handle](uint32_t r) { OnReady(handle, r); })) {
            s.watched = true;
            s.interest = interest;
        }
    } else if (!want && s.watched) {
        platform::UnwatchFd(s.fd);
        s.watched = false;
    } else if (want && interest != s.interest) {
        platform::SetFdInterest(s.fd, interest);
        s.interest = interest;
    }
    if (want && Edge(s))
        ApplyRechecksLocked(s);
}

// recv(), send() and WSAAsyncSelect re-arm what an unreported hang-up waits for; only an armed
// FD_READ can report it.
void RearmCloseLocked(Sock& s)
{
    if (s.closeMaybe && s.readArmed) {
        s.closeMaybe = false;
        s.closeDue = true;
    }
}

// After any change of the record: applies it here, or asks the owning thread to.
void Refresh(Sock& s)
{
    if (!s.hwnd)
        return;
    if (s.owner == GetCurrentThreadId())
        ApplyLocked(s);
    else
        Kick(s.owner, s.handle);
}

void OnKick(std::shared_ptr<ThreadState> ts)
{
    uint64_t v;
    while (::read(ts->kickFd, &v, sizeof v) > 0) {
    }
    std::vector<uintptr_t> dirty;
    std::vector<int> unwatch;
    {
        std::lock_guard<std::mutex> lock(ts->m);
        dirty.swap(ts->dirty);
        unwatch.swap(ts->unwatch);
    }
    for (int fd : unwatch) {
        platform::UnwatchFd(fd);
        ::close(fd);
    }
    for (uintptr_t h : dirty) {
        auto s = Find(h);
        if (!s)
            continue;
        std::lock_guard<std::mutex> lock(s->m);
        if (s->owner == ts->threadId)
            ApplyLocked(*s);
    }
}

// The calling thread's state, made (with its kick fd watched) on first use.
std::shared_ptr<ThreadState> ThisThread()
{
    uint32_t id = GetCurrentThreadId();
    {
        std::lock_guard<std::mutex> lock(Reg().m);
        auto it = Reg().threads.find(id);
        if (it != Reg().threads.end())
            return it->second;
    }
    auto ts = std::make_shared<ThreadState>();
    ts->threadId = id;
    ts->kickFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    std::weak_ptr<ThreadState> weak = ts;
    platform::WatchFd(ts->kickFd, platform::kFdRead, [weak](uint32_t) {
        if (auto t = weak.lock())
            OnKick(t);
    });
    {
        std::lock_guard<std::mutex> lock(Reg().m);
        Reg().threads[id] = ts;
    }
    // The record goes with the thread; a later thread with the same id starts afresh.
    struct Forget {
        uint32_t id;
        int fd;
        ~Forget()
        {
            {
                std::lock_guard<std::mutex> lock(Reg().m);
                Reg().threads.erase(id);
            }
            ::close(fd);
        }
    };
    thread_local Forget forget{id, ts->kickFd};
    (void)forget;
    return ts;
}

void Kick(uint32_t threadId, uintptr_t handle)
{
    std::shared_ptr<ThreadState> ts;
    {
        std::lock_guard<std::mutex> lock(Reg().m);
        auto it = Reg().threads.find(threadId);
        if (it != Reg().threads.end())
            ts = it->second;
    }
    if (!ts)
        return;
    {
        std::lock_guard<std::mutex> lock(ts->m);
        ts->dirty.push_back(handle);
    }
    uint64_t one = 1;
    (void)!::write(ts->kickFd, &one, sizeof one);
}

void StopTimerLocked(Sock& s)
{
    if (!s.timer)
        return;
    KillTimer(nullptr, s.timer);
    std::lock_guard<std::mutex> lock(Reg().m);
    Reg().timers.erase(s.timer);
    s.timer = 0;
}

void CALLBACK ConnectTimerProc(HWND, UINT, UINT_PTR id, DWORD)
{
    KillTimer(nullptr, id);
    uintptr_t handle;
    {
        std::lock_guard<std::mutex> lock(Reg().m);
        auto it = Reg().timers.find(id);
        if (it == Reg().timers.end())
            return;
        handle = it->second;
        Reg().timers.erase(it);
    }
    auto s = Find(handle);
    if (!s)
        return;
    Posts posts;
    {
        std::lock_guard<std::mutex> lock(s->m);
        if (s->timer != id)
            return;
        s->timer = 0;
        if (!s->connecting)
            return;
        s->connecting = false;
        s->done = true;
        ::shutdown(s->fd, SHUT_RDWR);
        Queue(*s, posts, kFdConnect, kTimedOut);
        ApplyLocked(*s);
    }
    Deliver(posts);
}

// Writes what is queued. Returns 0, or the errno that ended the connection.
int FlushLocked(Sock& s)
{
    while (s.outOff < s.out.size()) {
        ssize_t n = ::send(s.fd, s.out.data() + s.outOff, s.out.size() - s.outOff,
                           MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno == EAGAIN ? 0 : errno;
        }
        s.outOff += (size_t)n;
    }
    s.out.clear();
    s.outOff = 0;
    if (s.shutdownAfterFlush) {
        s.shutdownAfterFlush = false;
        ::shutdown(s.fd, SHUT_WR);
    }
    return 0;
}

void OnReady(uintptr_t handle, uint32_t ready)
{
    auto sp = Find(handle);
    if (!sp)
        return;
    Sock& s = *sp;
    Posts posts;
    {
        std::lock_guard<std::mutex> lock(s.m);
        if (s.fd < 0 || s.done)
            return;
        bool acted = false;
        const bool edge = Edge(s);
        if (s.listening) {
            if (s.acceptArmed && (ready & (platform::kFdRead | platform::kFdError))) {
                s.acceptArmed = false;
                Queue(s, posts, kFdAccept, 0);
                acted = true;
            }
        } else if (s.connecting) {
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &len);
            if (err == 0 && !(ready & (platform::kFdWrite | platform::kFdError |
                                       platform::kFdHangup)))
                return;
            s.connecting = false;
            StopTimerLocked(s);
            acted = true;
            if (err == 0 && (ready & platform::kFdWrite)) {
                s.connected = true;
                s.readArmed = true;
                Queue(s, posts, kFdConnect, 0);
                Queue(s, posts, kFdWrite, 0);
                s.writeArmed = false;
            } else {
                if (err == 0)
                    err = ECONNREFUSED;
                s.done = true;
                Queue(s, posts, kFdConnect, MapErrno(err));
            }
        } else if (s.connected) {
            // An edge-triggered report carries the fd's whole state: it answers any recheck.
            uint32_t hangup = ready & (platform::kFdError | platform::kFdHangup);
            if (edge) {
                s.writeMaybe = false;
                if (hangup)
                    s.closeMaybe = true;  // until FD_CLOSE reports it below
            }
            if ((ready & platform::kFdWrite) && s.out.size() > s.outOff) {
                acted = true;
                if (int e = FlushLocked(s)) {
                    s.done = true;
                    Queue(s, posts, kFdClose, MapErrno(e));
                }
            }
            if (!s.done && (ready & platform::kFdWrite) && s.writeArmed &&
                s.out.size() == s.outOff) {
                acted = true;
                s.writeArmed = false;
                Queue(s, posts, kFdWrite, 0);
            }
            if (!s.done && s.readArmed &&
                (ready & (platform::kFdRead | platform::kFdError | platform::kFdHangup))) {
                // Plain readiness means data; only a hang-up or error needs a closer look, to
                // offer the data that came before it first.
                int avail = 0;
                bool plain = (ready & platform::kFdRead) &&
                             !(ready & (platform::kFdError | platform::kFdHangup));
                if (!plain)
                    ::ioctl(s.fd, FIONREAD, &avail);
                char c;
                ssize_t peek = plain || avail > 0 ? 1 : ::recv(s.fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
                if (peek > 0) {
                    acted = true;
                    s.readArmed = false;
                    s.readMaybe = false;  // this FD_READ covers it
                    Queue(s, posts, kFdRead, 0);
                } else if (peek == 0) {
                    // The peer closed and everything before its close was read.
                    acted = true;
                    s.done = true;
                    Queue(s, posts, kFdClose, 0);
                } else if (errno != EAGAIN && errno != EINTR) {
                    acted = true;
                    s.done = true;
                    Queue(s, posts, kFdClose, MapErrno(errno));
                }
            }
        }
        // An error or hang-up that cannot be reported yet (the reader has not come back) would
        // wake a level-triggered pump without end: stop watching until the next recv() or
        // send(). An edge-triggered watch reports it once and keeps it in closeMaybe.
        if (!acted && !edge && (ready & (platform::kFdError | platform::kFdHangup)))
            s.parked = true;
        ApplyLocked(s);
    }
    Deliver(posts);
}

std::shared_ptr<Sock> FindOrFail(uintptr_t handle)
{
    auto s = Find(handle);
    if (!s)
        SetLastError(kNotSock);
    return s;
}

sockaddr_in ToKernel(Endpoint e)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = e.port;
    a.sin_addr.s_addr = e.addr;
    return a;
}

uintptr_t Register(int fd, std::shared_ptr<Sock>* out)
{
    auto s = std::make_shared<Sock>();
    s->fd = fd;
    s->owner = GetCurrentThreadId();
    std::lock_guard<std::mutex> lock(Reg().m);
    s->handle = Reg().nextHandle;
    Reg().nextHandle += 4;
    Reg().socks[s->handle] = s;
    if (out)
        *out = s;
    return s->handle;
}

void PrepareFd(int fd)
{
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
}

// Lets queued data out before the fd is closed, for at most a second.
void LingerFlush(Sock& s)
{
    if (s.out.size() <= s.outOff || s.done)
        return;
    for (int round = 0; round < 20 && s.out.size() > s.outOff; ++round) {
        pollfd p{s.fd, POLLOUT, 0};
        if (::poll(&p, 1, 50) < 0 && errno != EINTR)
            break;
        if (FlushLocked(s))
            break;
    }
}

}  // namespace

uintptr_t Socket(int af, int type, int protocol)
{
    if (af != 2) {
        SetLastError(kAfNoSupport);
        return kInvalid;
    }
    if (type != 1) {
        SetLastError(10044);
        return kInvalid;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        SetLastError((DWORD)MapErrno(errno));
        return kInvalid;
    }
    PrepareFd(fd);
    return Register(fd, nullptr);
}

int Close(uintptr_t handle)
{
    std::shared_ptr<Sock> s;
    {
        std::lock_guard<std::mutex> lock(Reg().m);
        auto it = Reg().socks.find(handle);
        if (it == Reg().socks.end())
            return Fail(kNotSock);
        s = it->second;
        Reg().socks.erase(it);
    }
    std::shared_ptr<ThreadState> owner;
    std::lock_guard<std::mutex> lock(s->m);
    if (s->owner == GetCurrentThreadId())
        StopTimerLocked(*s);
    LingerFlush(*s);
    int fd = s->fd;
    s->fd = -1;
    s->done = true;
    if (s->watched && s->owner != GetCurrentThreadId()) {
        // The owning pump must forget the fd before the number can be reused: it closes it.
        {
            std::lock_guard<std::mutex> rlock(Reg().m);
            auto it = Reg().threads.find(s->owner);
            if (it != Reg().threads.end())
                owner = it->second;
        }
        if (owner) {
            std::lock_guard<std::mutex> tlock(owner->m);
            owner->unwatch.push_back(fd);
            uint64_t one = 1;
            (void)!::write(owner->kickFd, &one, sizeof one);
            return 0;
        }
    }
    if (s->watched)
        platform::UnwatchFd(fd);
    s->watched = false;
    ::close(fd);
    return 0;
}

int Bind(uintptr_t handle, Endpoint local)
{
    auto s = FindOrFail(handle);
    if (!s)
        return -1;
    sockaddr_in a = ToKernel(local);
    std::lock_guard<std::mutex> lock(s->m);
    if (::bind(s->fd, (sockaddr*)&a, sizeof a) < 0)
        return Fail(MapErrno(errno));
    return 0;
}

int Listen(uintptr_t handle, int backlog)
{
    auto s = FindOrFail(handle);
    if (!s)
        return -1;
    std::lock_guard<std::mutex> lock(s->m);
    if (s->connected || s->connecting)
        return Fail(kIsConn);
    if (::listen(s->fd, backlog < 0 ? 5 : std::min(backlog, 4096)) < 0)
        return Fail(MapErrno(errno));
    s->listening = true;
    s->acceptArmed = true;
    Refresh(*s);
    return 0;
}

uintptr_t Accept(uintptr_t handle, Endpoint* peer)
{
    auto s = FindOrFail(handle);
    if (!s)
        return kInvalid;
    std::lock_guard<std::mutex> lock(s->m);
    if (!s->listening) {
        SetLastError(kInval);
        return kInvalid;
    }
    sockaddr_in a{};
    socklen_t len = sizeof a;
    int fd = ::accept4(s->fd, (sockaddr*)&a, &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    s->acceptArmed = true;
    s->parked = false;
    Refresh(*s);
    if (fd < 0) {
        SetLastError((DWORD)MapErrno(errno));
        return kInvalid;
    }
    PrepareFd(fd);
    if (peer) {
        peer->addr = a.sin_addr.s_addr;
        peer->port = a.sin_port;
    }
    std::shared_ptr<Sock> n;
    uintptr_t h = Register(fd, &n);
    std::lock_guard<std::mutex> nlock(n->m);
    n->connected = true;
    // The new socket reports through its listener's registration until it gets its own.
    n->hwnd = s->hwnd;
    n->msg = s->msg;
    n->mask = s->mask;
    n->owner = s->owner;
    n->writeArmed = (n->mask & kFdWrite) != 0;
    Refresh(*n);
    return h;
}

int Connect(uintptr_t handle, Endpoint remote)
{
    auto s = FindOrFail(handle);
    if (!s)
        return -1;
    Posts posts;
    {
        std::lock_guard<std::mutex> lock(s->m);
        if (s->connected)
            return Fail(kIsConn);
        if (s->connecting)
            return Fail(kAlready);
        if (s->listening || s->done)
            return Fail(kInval);
        sockaddr_in a = ToKernel(remote);
        s->parked = false;
        int r = ::connect(s->fd, (sockaddr*)&a, sizeof a);
        int e = r == 0 ? 0 : errno;
        if (e == ECONNREFUSED || e == ETIMEDOUT || e == EHOSTUNREACH || e == ECONNRESET) {
            // Loopback refuses inside connect(); WinSock reports it through FD_CONNECT.
            if (!s->hwnd)
                return Fail(MapErrno(e));
            s->done = true;
            Queue(*s, posts, kFdConnect, MapErrno(e));
            Refresh(*s);
        } else if (e != 0 && e != EINPROGRESS) {
            return Fail(MapErrno(e));
        } else {
            s->connecting = true;
            if (s->hwnd && s->owner == GetCurrentThreadId()) {
                DWORD ms = g_connectTimeoutMs.load();
                s->timer = SetTimer(nullptr, 0, ms, ConnectTimerProc);
                if (s->timer) {
                    std::lock_guard<std::mutex> rlock(Reg().m);
                    Reg().timers[s->timer] = s->handle;
                }
            }
            Refresh(*s);
        }
    }
    Deliver(posts);
    return Fail(kWouldBlock);
}

int Send(uintptr_t handle, const char* buf, int len, int flags)
{
    auto s = FindOrFail(handle);
    if (!s)
        return -1;
    if (len < 0 || (!buf && len > 0))
        return Fail(10014);
    Posts posts;
    int result;
    {
        std::lock_guard<std::mutex> lock(s->m);
        s->parked = false;
        RearmCloseLocked(*s);
        if (!s->connected)
            result = Fail(kNotConn);
        else if (s->out.size() > s->outOff) {
            // Earlier bytes are still queued: nothing may overtake them.
            s->writeArmed = true;
            result = Fail(kWouldBlock);
        } else {
            int kflags = MSG_NOSIGNAL | MSG_DONTWAIT | ((flags & 1) ? MSG_OOB : 0);
            ssize_t n;
            do
                n = ::send(s->fd, buf, (size_t)len, kflags);
            while (n < 0 && errno == EINTR);
            if (n < 0) {
                if (errno == EAGAIN)
                    s->writeArmed = true;
                result = Fail(MapErrno(errno));
            } else if (n < len) {
                size_t rest = (size_t)(len - n);
                if (rest > g_sendQueueLimit.load()) {
                    // The rest cannot be kept: the packet would be torn, so the link ends.
                    ::shutdown(s->fd, SHUT_RDWR);
                    if (!s->done) {
                        s->done = true;
                        Queue(*s, posts, kFdClose, kConnAborted);
                    }
                    result = Fail(kNoBufs);
                } else {
                    s->out.assign(buf + n, buf + len);
                    s->outOff = 0;
                    result = len;
                }
            } else {
                result = (int)n;
            }
        }
        Refresh(*s);
    }
    Deliver(posts);
    return result;
}

int Recv(uintptr_t handle, char* buf, int len, int flags)
{
    auto s = FindOrFail(handle);
    if (!s)
        return -1;
    if (len < 0 || (!buf && len > 0))
        return Fail(10014);
    std::lock_guard<std::mutex> lock(s->m);
    if (s->listening || (!s->connected && !s->connecting))
        return Fail(kNotConn);
    int kflags = MSG_DONTWAIT | ((flags & 2) ? MSG_PEEK : 0) | ((flags & 1) ? MSG_OOB : 0);
    ssize_t n;
    do
        n = ::recv(s->fd, buf, (size_t)len, kflags);
    while (n < 0 && errno == EINTR);
    int e = errno;
    s->readArmed = true;
    s->parked = false;
    // Less than asked, or nothing: the socket is empty now and new data will show as an edge.
    // A full buffer, a peek, an end or an error may leave readiness that no edge will show.
    bool drained = !(kflags & (MSG_PEEK | MSG_OOB)) &&
                   ((n > 0 && n < len) || (n < 0 && e == EAGAIN));
    s->readMaybe = !drained;
    s->readDrained = drained;
    RearmCloseLocked(*s);
    Refresh(*s);
    if (n < 0)
        return Fail(MapErrno(e));
    return (int)n;
}

int Shutdown(uintptr_t handle, int how)
{
    auto s = FindOrFail(handle);
    if (!s)
        return -1;
    std::lock_guard<std::mutex> lock(s->m);
    if (!s->connected)
        return Fail(kNotConn);
    if (how == 1 && s->out.size() > s->outOff) {
        s->shutdownAfterFlush = true;
        return 0;
    }
    int khow = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR;
    if (::shutdown(s->fd, khow) < 0)
        return Fail(MapErrno(errno));
    return 0;
}

int BytesReadable(uintptr_t handle, uint32_t* count)
{
    auto s = FindOrFail(handle);
    if (!s)
        return -1;
    std::lock_guard<std::mutex> lock(s->m);
    int n = 0;
    if (::ioctl(s->fd, FIONREAD, &n) < 0)
        return Fail(MapErrno(errno));
    *count = (uint32_t)n;
    return 0;
}

namespace {
// getsockname or getpeername of a socket, as an endpoint.
int NameOf(uintptr_t handle, Endpoint* out, int (*query)(int, sockaddr*, socklen_t*))
{
    auto s = FindOrFail(handle);
    if (!s)
        return -1;
    std::lock_guard<std::mutex> lock(s->m);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (query(s->fd, (sockaddr*)&a, &len) < 0)
        return Fail(MapErrno(errno));
    out->addr = a.sin_addr.s_addr;
    out->port = a.sin_port;
    return 0;
}
}  // namespace

int SockName(uintptr_t handle, Endpoint* out)
{
    return NameOf(handle, out, &::getsockname);
}

int PeerName(uintptr_t handle, Endpoint* out)
{
    return NameOf(handle, out, &::getpeername);
}

namespace {
bool MapOption(int level, int name, int* klevel, int* kname)
{
    if (level == kWsSolSocket) {
        *klevel = SOL_SOCKET;
        switch (name) {
        case 0x0002: *kname = SO_ACCEPTCONN; return true;
        case 0x0004: *kname = SO_REUSEADDR; return true;
        case 0x0008: *kname = SO_KEEPALIVE; return true;
        case 0x1001: *kname = SO_SNDBUF; return true;
        case 0x1002: *kname = SO_RCVBUF; return true;
        case 0x1007: *kname = SO_ERROR; return true;
        case 0x1008: *kname = SO_TYPE; return true;
        default: return false;
        }
    }
    if (level == kWsTcp && name == 1) {
        *klevel = IPPROTO_TCP;
        *kname = TCP_NODELAY;
        return true;
    }
    return false;
}
}  // namespace

int GetOption(uintptr_t handle, int level, int name, int* value)
{
    auto s = FindOrFail(handle);
    if (!s)
        return -1;
    int kl, kn;
    if (!MapOption(level, name, &kl, &kn))
        return Fail(kNoProtoOpt);
    std::lock_guard<std::mutex> lock(s->m);
    int v = 0;
    socklen_t len = sizeof v;
    if (::getsockopt(s->fd, kl, kn, &v, &len) < 0)
        return Fail(MapErrno(errno));
    if (kl == SOL_SOCKET && kn == SO_ERROR)
        v = MapErrno(v);
    if (kl == SOL_SOCKET && kn == SO_TYPE)
        v = v == SOCK_STREAM ? 1 : 2;
    *value = v;
    return 0;
}

int SetOption(uintptr_t handle, int level, int name, int value)
{
    auto s = FindOrFail(handle);
    if (!s)
        return -1;
    int kl, kn;
    if (!MapOption(level, name, &kl, &kn))
        return Fail(kNoProtoOpt);
    std::lock_guard<std::mutex> lock(s->m);
    if (::setsockopt(s->fd, kl, kn, &value, sizeof value) < 0)
        return Fail(MapErrno(errno));
    return 0;
}

int AsyncSelect(uintptr_t handle, HWND hwnd, UINT msg, long events)
{
    auto s = FindOrFail(handle);
    if (!s)
        return -1;
    ThisThread();
    std::lock_guard<std::mutex> lock(s->m);
    if (s->owner != GetCurrentThreadId()) {
        // Moving to another pump: the old one must let go of the fd first.
        if (s->watched)
            return Fail(kInval);
        s->owner = GetCurrentThreadId();
    }
    s->hwnd = events ? hwnd : nullptr;
    s->msg = msg;
    s->mask = events;
    s->readArmed = true;
    s->acceptArmed = true;
    s->parked = false;
    s->writeArmed = s->connected && (events & kFdWrite);
    // Events armed again on an edge-triggered watch: what is ready already shows on a look. (A
    // new watch reports what is ready by itself.)
    if (Edge(*s)) {
        s->readMaybe = true;
        s->writeMaybe = true;
        RearmCloseLocked(*s);
    }
    if (!s->hwnd && s->watched) {
        platform::UnwatchFd(s->fd);
        s->watched = false;
        return 0;
    }
    ApplyLocked(*s);
    return 0;
}

void SetConnectTimeoutMs(DWORD ms) { g_connectTimeoutMs = ms; }
DWORD ConnectTimeoutMs() { return g_connectTimeoutMs; }
void SetSendQueueLimit(size_t bytes) { g_sendQueueLimit = bytes; }
size_t SendQueueLimit() { return g_sendQueueLimit; }

size_t OpenSocketCount()
{
    std::lock_guard<std::mutex> lock(Reg().m);
    return Reg().socks.size();
}

}  // namespace velor::net::impl
