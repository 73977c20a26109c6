/*
 * Relays length-prefixed frames between pairs of loopback TCP connections on one epoll thread,
 * stamping a two-byte kind into each frame on the way. StartRawEpollRelay binds an ephemeral
 * loopback port and starts Loop, which accepts connections and reads them. Connections pair up in
 * accept order (first with second, third with fourth), and each complete frame read from one goes
 * to its partner. StopRawEpollRelay wakes the thread through an eventfd, joins it, then frees
 * every connection.
 */
#include "bench/raw_epoll_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kBuffer = 64 * 1024;
constexpr int kMaxConns = 4096;
// These tags mark the listening socket and the stop eventfd in epoll data; connection indexes stay
// below kMaxConns, so they never collide with them.
constexpr uint64_t kListenTag = ~0ull;
constexpr uint64_t kStopTag = ~0ull - 1;

// One accepted socket and its bytes not yet relayed; fill counts the held bytes of in.
struct Conn {
    int fd;
    size_t fill;
    char in[kBuffer];
};

}  // namespace

struct RawEpollRelay {
    int listenFd = -1;
    int epollFd = -1;
    int stopFd = -1;
    uint16_t port = 0;
    uint16_t kind = 0;
    int count = 0;
    // Slots are filled in accept order and never reused; a closed connection keeps its slot with
    // fd -1, so pairing by index stays fixed.
    Conn* conns[kMaxConns] = {};
    pthread_t thread{};
};

namespace {

// On EAGAIN or EINTR it waits up to 1 s for the socket to be writable and retries; on any other
// error the rest of the buffer is dropped.
void SendAll(int fd, const char* p, size_t n)
{
    while (n > 0) {
        ssize_t w = send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0) {
            p += w;
            n -= (size_t)w;
        } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd pf = {fd, POLLOUT, 0};
            poll(&pf, 1, 1000);
        } else {
            return;
        }
    }
}

void Accept(RawEpollRelay* r)
{
    for (;;) {
        int fd = accept4(r->listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        // Past the limit each new connection is closed at once, and the loop keeps draining the
        // accept backlog.
        if (r->count >= kMaxConns) {
            close(fd);
            continue;
        }
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        Conn* c = (Conn*)malloc(sizeof(Conn));
        c->fd = fd;
        c->fill = 0;
        int index = r->count++;
        r->conns[index] = c;
        epoll_event ev = {};
        ev.events = EPOLLIN;
        ev.data.u64 = (uint64_t)index;
        epoll_ctl(r->epollFd, EPOLL_CTL_ADD, fd, &ev);
    }
}

void Read(RawEpollRelay* r, int index)
{
    Conn* c = r->conns[index];
    if (c->fd < 0)
        return;
    ssize_t n = recv(c->fd, c->in + c->fill, kBuffer - c->fill, MSG_DONTWAIT);
    if (n <= 0) {
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            epoll_ctl(r->epollFd, EPOLL_CTL_DEL, c->fd, nullptr);
            close(c->fd);
            c->fd = -1;
        }
        return;
    }
    c->fill += (size_t)n;
    // Index 4 forwards to 5 and 5 to 4; if the partner has not connected yet, frames are read and
    // dropped.
    const int partner = index ^ 1;
    Conn* to = partner < r->count ? r->conns[partner] : nullptr;
    size_t at = 0;
    // A frame is a 4-byte length in host byte order, then that many bytes, the first two of which
    // are the kind; length 10 means 14 bytes in the buffer.
    while (c->fill - at >= 6) {
        uint32_t length;
        memcpy(&length, c->in + at, 4);
        // A length over kBuffer - 4 could never fit in the buffer, so everything held is
        // discarded.
        if (length < 2 || length > kBuffer - 4) {
            c->fill = 0;  // framing lost: a yardstick need not recover
            return;
        }
        if (c->fill - at < 4 + (size_t)length)
            break;
        // The kind is written little-endian over the two bytes after the length.
        c->in[at + 4] = (char)(r->kind & 0xff);
        c->in[at + 5] = (char)(r->kind >> 8);
        if (to && to->fd >= 0)
            SendAll(to->fd, c->in + at, 4 + (size_t)length);
        at += 4 + (size_t)length;
    }
    // Any partial frame moves to the front so the next recv appends to it.
    memmove(c->in, c->in + at, c->fill - at);
    c->fill -= at;
}

void* Loop(void* arg)
{
    RawEpollRelay* r = (RawEpollRelay*)arg;
    epoll_event events[256];
    for (;;) {
        int n = epoll_wait(r->epollFd, events, 256, -1);
        for (int i = 0; i < n; ++i) {
            uint64_t tag = events[i].data.u64;
            if (tag == kStopTag)
                return nullptr;
            if (tag == kListenTag)
                Accept(r);
            else
                Read(r, (int)tag);
        }
    }
}

}  // namespace

// Port 0 from the zeroed address lets the system choose; getsockname then reads it back. Any
// failed step closes what was opened and returns nullptr.
RawEpollRelay* StartRawEpollRelay(uint16_t relayedKind)
{
    RawEpollRelay* r = new RawEpollRelay;
    r->kind = relayedKind;
    r->listenFd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    r->epollFd = epoll_create1(EPOLL_CLOEXEC);
    r->stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event ev = {};
    ev.events = EPOLLIN;
    ev.data.u64 = kListenTag;
    epoll_event stop = {};
    stop.events = EPOLLIN;
    stop.data.u64 = kStopTag;
    if (r->listenFd < 0 || r->epollFd < 0 || r->stopFd < 0 ||
        bind(r->listenFd, (sockaddr*)&a, sizeof a) != 0 || listen(r->listenFd, 4096) != 0 ||
        getsockname(r->listenFd, (sockaddr*)&a, &len) != 0 ||
        epoll_ctl(r->epollFd, EPOLL_CTL_ADD, r->listenFd, &ev) != 0 ||
        epoll_ctl(r->epollFd, EPOLL_CTL_ADD, r->stopFd, &stop) != 0 ||
        pthread_create(&r->thread, nullptr, Loop, r) != 0) {
        if (r->listenFd >= 0)
            close(r->listenFd);
        if (r->epollFd >= 0)
            close(r->epollFd);
        if (r->stopFd >= 0)
            close(r->stopFd);
        delete r;
        return nullptr;
    }
    r->port = ntohs(a.sin_port);
    return r;
}

uint16_t RawEpollRelayPort(const RawEpollRelay* relay)
{
    return relay->port;
}

clockid_t RawEpollRelayCpuClock(const RawEpollRelay* relay)
{
    // If the relay thread's clock cannot be obtained, this fallback names the calling thread's own
    // CPU clock.
    clockid_t clock = CLOCK_THREAD_CPUTIME_ID;
    pthread_getcpuclockid(relay->thread, &clock);
    return clock;
}

void StopRawEpollRelay(RawEpollRelay* relay)
{
    if (!relay)
        return;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(relay->stopFd, &one, sizeof one);
    // Joining before the frees means the loop never touches a freed connection.
    pthread_join(relay->thread, nullptr);
    for (int i = 0; i < relay->count; ++i) {
        if (relay->conns[i]->fd >= 0)
            close(relay->conns[i]->fd);
        free(relay->conns[i]);
    }
    close(relay->listenFd);
    close(relay->epollFd);
    close(relay->stopFd);
    delete relay;
}
