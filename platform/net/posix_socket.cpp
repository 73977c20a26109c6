// The socket calls of platform/net on non-blocking POSIX TCP sockets, with WinSock's rules
// (see winsock.h). The records, the send queue and the edge-trigger bookkeeping are in
// socket_record.*, readiness and closing in socket_readiness.cpp.
#include "platform/net/net_errors.h"
#include "platform/net/net_impl.h"
#include "platform/net/socket_record.h"

#include "platform/win/winbase.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace velor::net::impl {
namespace {

// Values as winsock.h numbers them: Socket compares the caller's arguments with these, and
// MapOption and the flag tests use them, rather than the kernel's own values.
constexpr int kAfInet = 2;
constexpr int kSockStream = 1;
constexpr int kWsSolSocket = 0xffff;
constexpr int kWsTcp = 6;
constexpr int kMsgOob = 0x1;
constexpr int kMsgPeek = 0x2;
// Values of Shutdown's how; any other value maps to SHUT_RDWR.
enum : int { kShutReceive = 0, kShutSend = 1 };

// Shared by every socket and read on each use, so a change applies only to later connects and
// sends. The queue bound defaults to 8u << 20, which is 8 MiB.
std::atomic<DWORD> g_connectTimeoutMs{30000};
std::atomic<size_t> g_sendQueueLimit{8u << 20};

// The Endpoint fields are copied with no byte-order conversion, so they hold network order as
// sockaddr_in does; NameOf and Accept copy them back the same way.
sockaddr_in ToKernel(Endpoint e)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = e.port;
    a.sin_addr.s_addr = e.addr;
    return a;
}

// Every fd, made by Socket or taken by Accept, gets SO_REUSEADDR.
void PrepareFd(int fd)
{
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
}

// Ended counts as connected: after FD_CLOSE the caller may still send, receive and shut down, and
// the kernel gives the answer.
bool WasConnected(const Sock& s)
{
    return s.phase == Phase::Connected || s.phase == Phase::Ended;
}

// A send that the queue cannot take: the packet would be torn, so the link ends and says why.
int AbortForQueueBound(Sock& s, Posts& posts)
{
    ::shutdown(s.fd, SHUT_RDWR);
    s.out.Clear();
    // FD_CLOSE with WSAECONNABORTED is queued only on leaving Connected; an abort of an Ended
    // socket posts nothing more. The send itself fails with WSAENOBUFS either way.
    if (s.phase == Phase::Connected) {
        s.SetPhase(Phase::Ended);
        Queue(s, posts, kFdCloseEvent, kWsaEConnAborted);
    }
    return Fail(kWsaENoBufs);
}

// Queues what the kernel did not take; FD_WRITE follows once the queue is out.
int QueueRest(Sock& s, const char* rest, size_t length, int whole, Posts& posts)
{
    // The bound covers what is queued plus this remainder: with the 8 MiB default, a queue 100
    // bytes short of it and a 200-byte rest go over and end the link.
    if (s.out.Size() + length > g_sendQueueLimit.load())
        return AbortForQueueBound(s, posts);
    s.out.Append(rest, length);
    // Arming FD_WRITE lets the readiness handling post it once the queue has emptied.
    s.armed.write = true;
    // Returns the caller's full length, not just what was queued, since the queued bytes will
    // still go out.
    return whole;
}

int SendLocked(Sock& s, const char* buf, int len, int flags, Posts& posts)
{
    if (!WasConnected(s))
        return Fail(kWsaENotConn);
    // Out-of-band data skips the queue and goes straight to the kernel.
    if (!s.out.Empty() && !(flags & kMsgOob))
        return QueueRest(s, buf, (size_t)len, len, posts);  // nothing may overtake the queue
    // MSG_NOSIGNAL keeps a broken link from raising SIGPIPE; MSG_DONTWAIT keeps the call from
    // blocking.
    int kflags = MSG_NOSIGNAL | MSG_DONTWAIT | ((flags & kMsgOob) ? MSG_OOB : 0);
    ssize_t n;
    do
        n = ::send(s.fd, buf, (size_t)len, kflags);
    while (n < 0 && errno == EINTR);
    // EAGAIN becomes a send of nothing only for ordinary data on a Connected socket; for
    // out-of-band data, or on an Ended socket, it is returned as an error.
    if (n < 0 && (errno != EAGAIN || (flags & kMsgOob) || s.phase != Phase::Connected))
        return Fail(WsaFromErrno(errno));
    if (n < 0)
        n = 0;
    // Example: len 1000 with 600 taken queues the last 400 bytes and returns 1000.
    if (n == len)
        return len;
    return QueueRest(s, buf + n, (size_t)(len - n), len, posts);
}

// getsockname or getpeername of a socket, as an endpoint.
int NameOf(uintptr_t handle, Endpoint* out, int (*query)(int, sockaddr*, socklen_t*))
{
    // FindOrFail has already set WSAENOTSOCK, so only -1 is left to return.
    SockPtr s = FindOrFail(handle);
    if (!s)
        return -1;
    std::lock_guard<std::mutex> lock(s->m);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (query(s->fd, (sockaddr*)&a, &len) < 0)
        return Fail(WsaFromErrno(errno));
    out->addr = a.sin_addr.s_addr;
    out->port = a.sin_port;
    return 0;
}

// WinSock option names (winsock.h values) to the kernel's.
bool MapOption(int level, int name, int* klevel, int* kname)
{
    enum : int { kAcceptConn = 0x0002, kReuseAddr = 0x0004, kKeepAlive = 0x0008,
                 kSndBuf = 0x1001, kRcvBuf = 0x1002, kError = 0x1007, kType = 0x1008,
                 kTcpNoDelay = 0x0001 };
    // Only SOL_SOCKET options and TCP_NODELAY are mapped; anything else returns false, which
    // GetOption and SetOption report as WSAENOPROTOOPT.
    if (level == kWsSolSocket) {
        *klevel = SOL_SOCKET;
        switch (name) {
        case kAcceptConn: *kname = SO_ACCEPTCONN; return true;
        case kReuseAddr: *kname = SO_REUSEADDR; return true;
        case kKeepAlive: *kname = SO_KEEPALIVE; return true;
        case kSndBuf: *kname = SO_SNDBUF; return true;
        case kRcvBuf: *kname = SO_RCVBUF; return true;
        case kError: *kname = SO_ERROR; return true;
        case kType: *kname = SO_TYPE; return true;
        default: return false;
        }
    }
    if (level == kWsTcp && name == kTcpNoDelay) {
        *klevel = IPPROTO_TCP;
        *kname = TCP_NODELAY;
        return true;
    }
    return false;
}

}  // namespace

// Read by the readiness handling; ConnectTimeout is read when a connect timer starts.
size_t SendQueueBound() { return g_sendQueueLimit; }
uint32_t ConnectTimeout() { return g_connectTimeoutMs; }

// Only IPv4 stream sockets are made, and protocol reaches the kernel unchanged. The fd is
// non-blocking and close-on-exec from the start, and Register makes the calling thread its owner.
uintptr_t Socket(int af, int type, int protocol)
{
    if (af != kAfInet) {
        SetLastError(kWsaEAfNoSupport);
        return kInvalid;
    }
    if (type != kSockStream) {
        SetLastError(kWsaESocktNoSupport);
        return kInvalid;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        SetLastError((DWORD)WsaFromErrno(errno));
        return kInvalid;
    }
    PrepareFd(fd);
    return Register(fd, nullptr);
}

int Close(uintptr_t handle)
{
    // Unregistering first makes every later call on the handle fail with WSAENOTSOCK; CloseRecord
    // then ends the watch and the fd.
    SockPtr s = Unregister(handle);
    if (!s)
        return Fail(kWsaENotSock);
    CloseRecord(s);
    return 0;
}

int Bind(uintptr_t handle, Endpoint local)
{
    SockPtr s = FindOrFail(handle);
    if (!s)
        return -1;
    sockaddr_in a = ToKernel(local);
    std::lock_guard<std::mutex> lock(s->m);
    if (::bind(s->fd, (sockaddr*)&a, sizeof a) < 0)
        return Fail(WsaFromErrno(errno));
    return 0;
}

int Listen(uintptr_t handle, int backlog)
{
    SockPtr s = FindOrFail(handle);
    if (!s)
        return -1;
    std::lock_guard<std::mutex> lock(s->m);
    // A socket that is connecting, or was ever connected, cannot listen.
    if (WasConnected(*s) || s->phase == Phase::Connecting)
        return Fail(kWsaEIsConn);
    // A negative backlog becomes 5 and a larger one is cut to 4096: 10000 becomes 4096, and 0
    // stays 0.
    if (::listen(s->fd, backlog < 0 ? 5 : std::min(backlog, 4096)) < 0)
        return Fail(WsaFromErrno(errno));
    s->SetPhase(Phase::Listening);
    // Arming FD_ACCEPT and calling Refresh start the watch for incoming connections.
    s->armed.accept = true;
    Refresh(*s);
    return 0;
}

uintptr_t Accept(uintptr_t handle, Endpoint* peer)
{
    SockPtr s = FindOrFail(handle);
    if (!s)
        return kInvalid;
    std::lock_guard<std::mutex> lock(s->m);
    if (s->phase != Phase::Listening) {
        SetLastError(kWsaEInval);
        return kInvalid;
    }
    sockaddr_in a{};
    socklen_t len = sizeof a;
    int fd = ::accept4(s->fd, (sockaddr*)&a, &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // FD_ACCEPT is armed again and a parked watch resumes whether or not accept4 found a
    // connection, so an EAGAIN still leaves the listener watched.
    s->armed.accept = true;
    s->parked = false;
    Refresh(*s);
    if (fd < 0) {
        SetLastError((DWORD)WsaFromErrno(errno));
        return kInvalid;
    }
    PrepareFd(fd);
    if (peer) {
        peer->addr = a.sin_addr.s_addr;
        peer->port = a.sin_port;
    }
    SockPtr n;
    uintptr_t h = Register(fd, &n);
    // The listener's lock is still held while the new record's is taken: listener first, then new
    // socket.
    std::lock_guard<std::mutex> nlock(n->m);
    n->SetPhase(Phase::Connected);
    // The new socket reports through its listener's registration until it gets its own.
    n->hwnd = s->hwnd;
    n->msg = s->msg;
    n->mask = s->mask;
    n->owner = s->owner;
    // The new socket is already connected, so FD_WRITE is armed at once when the mask asks for it
    // and is posted on its first write-readiness.
    n->armed.write = (n->mask & kFdWriteEvent) != 0;
    Refresh(*n);
    return h;
}

int Connect(uintptr_t handle, Endpoint remote)
{
    SockPtr s = FindOrFail(handle);
    if (!s)
        return -1;
    Posts posts;
    {
        std::lock_guard<std::mutex> lock(s->m);
        // Only a Fresh socket may connect; every other phase maps to a WinSock error.
        switch (s->phase) {
        case Phase::Connected:
        case Phase::Ended: return Fail(kWsaEIsConn);
        case Phase::Connecting: return Fail(kWsaEAlready);
        case Phase::Listening:
        case Phase::Failed:
        case Phase::Closing: return Fail(kWsaEInval);
        case Phase::Fresh: break;
        }
        sockaddr_in a = ToKernel(remote);
        s->parked = false;
        int r = ::connect(s->fd, (sockaddr*)&a, sizeof a);
        // errno is saved at once. An immediate success (r == 0) also takes the Connecting path,
        // and FD_CONNECT then comes from write-readiness.
        int e = r == 0 ? 0 : errno;
        if (e == ECONNREFUSED || e == ETIMEDOUT || e == EHOSTUNREACH || e == ECONNRESET) {
            // Loopback refuses inside connect(); WinSock reports it through FD_CONNECT.
            if (!s->hwnd)
                return Fail(WsaFromErrno(e));
            // With a window, the refusal becomes Failed and an FD_CONNECT carrying the error, and
            // the call still returns WSAEWOULDBLOCK.
            s->SetPhase(Phase::Failed);
            Queue(*s, posts, kFdConnectEvent, WsaFromErrno(e));
            Refresh(*s);
        } else if (e != 0 && e != EINPROGRESS) {
            return Fail(WsaFromErrno(e));
        } else {
            s->SetPhase(Phase::Connecting);
            // StartConnectTimer starts the time-out only when there is a window and the caller is
            // the owning thread.
            StartConnectTimer(*s);
            Refresh(*s);
        }
    }
    Deliver(posts);
    // Every path that gets here reports its outcome through FD_CONNECT, so the call itself always
    // ends with WSAEWOULDBLOCK.
    return Fail(kWsaEWouldBlock);
}

int Send(uintptr_t handle, const char* buf, int len, int flags)
{
    SockPtr s = FindOrFail(handle);
    if (!s)
        return -1;
    // A null buffer is allowed only with length 0.
    if (len < 0 || (!buf && len > 0))
        return Fail(kWsaEFault);
    Posts posts;
    int result;
    {
        std::lock_guard<std::mutex> lock(s->m);
        s->parked = false;
        // RearmClose turns a hang-up that FD_CLOSE has not reported yet into a due look, which
        // Refresh then asks the pump for.
        s->rechecks.RearmClose(s->armed.read);
        result = SendLocked(*s, buf, len, flags, posts);
        // Refresh runs even when the send failed, so an abort's phase change or a newly armed
        // FD_WRITE reaches the watch.
        Refresh(*s);
    }
    Deliver(posts);
    return result;
}

int Recv(uintptr_t handle, char* buf, int len, int flags)
{
    SockPtr s = FindOrFail(handle);
    if (!s)
        return -1;
    if (len < 0 || (!buf && len > 0))
        return Fail(kWsaEFault);
    std::lock_guard<std::mutex> lock(s->m);
    // A Connecting socket may call recv too, and gets the kernel's answer as it is.
    if (!WasConnected(*s) && s->phase != Phase::Connecting)
        return Fail(kWsaENotConn);
    // Only the peek and out-of-band flags are mapped; any others are dropped.
    int kflags = MSG_DONTWAIT | ((flags & kMsgPeek) ? MSG_PEEK : 0) | ((flags & kMsgOob) ? MSG_OOB : 0);
    ssize_t n;
    do
        n = ::recv(s->fd, buf, (size_t)len, kflags);
    while (n < 0 && errno == EINTR);
    // errno is saved before the bookkeeping below can change it.
    int e = errno;
    // Every recv arms FD_READ again, whatever it returned.
    s->armed.read = true;
    s->parked = false;
    // Less than asked, or nothing: the socket is empty now and new data will show as an edge.
    // A full buffer, a peek, an end or an error may leave readiness that no edge will show.
    bool drained = !(kflags & (MSG_PEEK | MSG_OOB)) &&
                   ((n > 0 && n < len) || (n < 0 && e == EAGAIN));
    // With len 512: 100 bytes counts as drained, 512 does not, EAGAIN does, and a peek never does.
    s->rechecks.AfterRecv(drained, s->armed.read);
    Refresh(*s);
    if (n < 0)
        return Fail(WsaFromErrno(e));
    return (int)n;
}

int Shutdown(uintptr_t handle, int how)
{
    SockPtr s = FindOrFail(handle);
    if (!s)
        return -1;
    std::lock_guard<std::mutex> lock(s->m);
    if (!WasConnected(*s))
        return Fail(kWsaENotConn);
    // With sends queued, SD_SEND is deferred: Flush shuts the write side after the last byte goes
    // out, and the call succeeds at once.
    if (how == kShutSend && !s->out.Empty()) {
        s->out.shutdownAfterFlush = true;
        return 0;
    }
    int khow = how == kShutReceive ? SHUT_RD : how == kShutSend ? SHUT_WR : SHUT_RDWR;
    if (::shutdown(s->fd, khow) < 0)
        return Fail(WsaFromErrno(errno));
    return 0;
}

int BytesReadable(uintptr_t handle, uint32_t* count)
{
    SockPtr s = FindOrFail(handle);
    if (!s)
        return -1;
    std::lock_guard<std::mutex> lock(s->m);
    int n = 0;
    // FIONREAD gives the count of bytes the kernel holds unread.
    if (::ioctl(s->fd, FIONREAD, &n) < 0)
        return Fail(WsaFromErrno(errno));
    *count = (uint32_t)n;
    return 0;
}

int ReadEventHasData(uintptr_t handle, bool* hasData)
{
    SockPtr s = FindOrFail(handle);
    if (!s)
        return -1;
    std::lock_guard<std::mutex> lock(s->m);
    // FD_READ is posted only for data, and only recv() arms it again: while it is not armed,
    // the data it was posted for is still unread.
    if (s->phase == Phase::Connected && !s->armed.read) {
        *hasData = true;
        return 0;
    }
    int n = 0;
    if (::ioctl(s->fd, FIONREAD, &n) < 0)
        return Fail(WsaFromErrno(errno));
    *hasData = n > 0;
    return 0;
}

int SockName(uintptr_t handle, Endpoint* out)
{
    return NameOf(handle, out, &::getsockname);
}

int PeerName(uintptr_t handle, Endpoint* out)
{
    return NameOf(handle, out, &::getpeername);
}

int GetOption(uintptr_t handle, int level, int name, int* value)
{
    SockPtr s = FindOrFail(handle);
    if (!s)
        return -1;
    int kl, kn;
    if (!MapOption(level, name, &kl, &kn))
        return Fail(kWsaENoProtoOpt);
    std::lock_guard<std::mutex> lock(s->m);
    int v = 0;
    socklen_t len = sizeof v;
    if (::getsockopt(s->fd, kl, kn, &v, &len) < 0)
        return Fail(WsaFromErrno(errno));
    // SO_ERROR holds an errno, which is turned into its WinSock code; SO_TYPE reports 1 for a
    // stream socket and 2 for anything else.
    if (kl == SOL_SOCKET && kn == SO_ERROR)
        v = WsaFromErrno(v);
    if (kl == SOL_SOCKET && kn == SO_TYPE)
        v = v == SOCK_STREAM ? 1 : 2;
    *value = v;
    return 0;
}

int SetOption(uintptr_t handle, int level, int name, int value)
{
    SockPtr s = FindOrFail(handle);
    if (!s)
        return -1;
    int kl, kn;
    if (!MapOption(level, name, &kl, &kn))
        return Fail(kWsaENoProtoOpt);
    std::lock_guard<std::mutex> lock(s->m);
    // The value is passed as an int of its own size, so every mapped option is set as an int.
    if (::setsockopt(s->fd, kl, kn, &value, sizeof value) < 0)
        return Fail(WsaFromErrno(errno));
    return 0;
}

int AsyncSelect(uintptr_t handle, HWND hwnd, UINT msg, long events)
{
    SockPtr s = FindOrFail(handle);
    if (!s)
        return -1;
    std::lock_guard<std::mutex> lock(s->m);
    // A call from a thread other than the owner takes over the socket, but only while no pump is
    // watching its fd.
    if (s->owner != GetCurrentThreadId()) {
        // Moving to another pump: the old one must let go of the fd first.
        if (s->watched)
            return Fail(kWsaEInval);
        s->owner = GetCurrentThreadId();
    }
    // Passing no events clears the window, so ApplyLocked drops the watch and Queue posts nothing.
    s->hwnd = events ? hwnd : nullptr;
    s->msg = msg;
    s->mask = events;
    // Every one-shot event starts out armed again: read and accept by OneShot's defaults, and
    // write only for a connected socket that asks for FD_WRITE.
    s->armed = OneShot{};
    s->armed.write = WasConnected(*s) && (events & kFdWriteEvent);
    s->parked = false;
    // Events armed again on an edge-triggered watch: what is ready already shows on a look. (A
    // new watch reports what is ready by itself.)
    if (EdgeWatched(*s))
        s->rechecks.Rearmed(s->armed.read);
    // Applied directly rather than through Refresh, because by now the calling thread is the
    // owner.
    ApplyLocked(*s);
    return 0;
}

void SetConnectTimeoutMs(DWORD ms) { g_connectTimeoutMs = ms; }
DWORD ConnectTimeoutMs() { return g_connectTimeoutMs; }
void SetSendQueueLimit(size_t bytes) { g_sendQueueLimit = bytes; }
size_t SendQueueLimit() { return g_sendQueueLimit; }
size_t SendQueuedBytes(uintptr_t handle)
{
    // Find is used, not FindOrFail: an unknown handle answers 0 and leaves the last error as it
    // was.
    SockPtr s = Find(handle);
    if (!s)
        return 0;
    std::lock_guard<std::mutex> lock(s->m);
    return s->out.Size();
}
size_t OpenSocketCount() { return RegisteredCount(); }

}  // namespace velor::net::impl
