// Socket throughput and event cost:
//  - echo of 64 KiB blocks over loopback through CConnectionSocket (window-message readiness,
//    the program's own pump) beside the same echo on raw blocking kernel sockets, in one run;
//  - echo of 64-byte messages and of 64 KiB blocks, raw epoll loop and CConnectionSocket
//    taking turns, with the layer's speed as a share of raw (at least 0.9 wanted);
//  - the cost of dispatching one readiness event (FD_READ, re-armed by each recv) on a thread
//    that has 1,000 open connected sockets.
// The raw side speaks to the kernel through system calls directly, since this file also uses
// the layer's WinSock declarations, which cannot meet the POSIX socket headers.
#include "network/ConnectionSocket.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kLinuxSolSocket = 1;
constexpr int kLinuxReuseAddr = 2;
constexpr int kLinuxNonBlock = 04000;

long Sys(long n, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0)
{
    return ::syscall(n, a, b, c, d, e);
}

sockaddr_in LoopbackAddr(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// A poll-loop echo server on its own thread (kernel sockets, no platform layer).
class RawEchoServer {
public:
    RawEchoServer()
    {
        listenFd_ = (int)Sys(SYS_socket, AF_INET, SOCK_STREAM, 0);
        int one = 1;
        Sys(SYS_setsockopt, listenFd_, kLinuxSolSocket, kLinuxReuseAddr, (long)&one, sizeof one);
        sockaddr_in a = LoopbackAddr(0);
        Sys(SYS_bind, listenFd_, (long)&a, sizeof a);
        Sys(SYS_listen, listenFd_, 2048);
        unsigned len = sizeof a;
        Sys(SYS_getsockname, listenFd_, (long)&a, (long)&len);
        port_ = ntohs(a.sin_port);
        int pipes[2];
        (void)!::pipe(pipes);
        stopRead_ = pipes[0];
        stopWrite_ = pipes[1];
        thread_ = std::thread([this] { Run(); });
    }
    ~RawEchoServer()
    {
        (void)!::write(stopWrite_, "x", 1);
        thread_.join();
        ::close(listenFd_);
        ::close(stopRead_);
        ::close(stopWrite_);
    }
    uint16_t Port() const { return port_; }

private:
    void Run()
    {
        struct Conn {
            int fd;
            std::string pending;
        };
        std::vector<Conn> conns;
        std::vector<char> buf(256 * 1024);
        for (;;) {
            std::vector<pollfd> fds{{stopRead_, POLLIN, 0}, {listenFd_, POLLIN, 0}};
            for (const Conn& c : conns)
                fds.push_back({c.fd, (short)(c.pending.empty() ? POLLIN : POLLOUT), 0});
            ::poll(fds.data(), fds.size(), -1);
            if (fds[0].revents)
                break;
            if (fds[1].revents & POLLIN) {
                int fd = (int)Sys(SYS_accept4, listenFd_, 0, 0, kLinuxNonBlock);
                if (fd >= 0)
                    conns.push_back({fd, {}});
            }
            for (size_t i = 2; i < fds.size(); ++i) {
                Conn& c = conns[i - 2];
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                    ssize_t n = ::read(c.fd, buf.data(), buf.size());
                    if (n > 0) {
                        c.pending.append(buf.data(), (size_t)n);
                    } else if (n == 0 || errno != EAGAIN) {
                        ::close(c.fd);
                        c.fd = -1;
                        continue;
                    }
                }
                while (!c.pending.empty()) {
                    ssize_t n = ::write(c.fd, c.pending.data(), c.pending.size());
                    if (n <= 0)
                        break;
                    c.pending.erase(0, (size_t)n);
                }
            }
            std::erase_if(conns, [](const Conn& c) { return c.fd < 0; });
        }
        for (Conn& c : conns)
            if (c.fd >= 0)
                ::close(c.fd);
    }

    int listenFd_ = -1, stopRead_ = -1, stopWrite_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

constexpr size_t kBlock = 64 * 1024;

void BM_EchoRawKernelSockets(benchmark::State& state)
{
    RawEchoServer server;
    int fd = (int)Sys(SYS_socket, AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = LoopbackAddr(server.Port());
    if (Sys(SYS_connect, fd, (long)&a, sizeof a) != 0) {
        state.SkipWithError("connect failed");
        return;
    }
    std::vector<char> out(kBlock, 'r'), in(kBlock);
    for (auto _ : state) {
        for (size_t done = 0; done < kBlock;) {
            ssize_t n = ::write(fd, out.data() + done, kBlock - done);
            if (n <= 0)
                break;
            done += (size_t)n;
        }
        for (size_t done = 0; done < kBlock;) {
            ssize_t n = ::read(fd, in.data() + done, kBlock - done);
            if (n <= 0)
                break;
            done += (size_t)n;
        }
    }
    ::close(fd);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kBlock);
}
BENCHMARK(BM_EchoRawKernelSockets)->UseRealTime();

size_t g_echoed = 0;

// Connects the socket to the echo server; its receive handler reads all there is and counts it
// in g_echoed (reading on only while a read fills the buffer, as the raw client does).
bool ConnectCounting(CConnectionSocket& s, uint16_t port)
{
    s.m_pOnReceive = [](CConnectionSocket* p, int) {
        static char buf[kBlock];
        for (;;) {
            int n = p->Receive(buf, sizeof buf);
            if (n <= 0)
                break;
            g_echoed += (size_t)n;
            if (n < (int)sizeof buf)
                break;
        }
    };
    if (!s.Create())
        return false;
    s.Connect("127.0.0.1", port);
    return s.WaitForConnect();
}

// Sends the block and pumps until the socket's receive handler counted its echo in `echoed`.
bool LayerRoundTrip(CConnectionSocket& s, const std::vector<char>& out, size_t& echoed)
{
    echoed = 0;
    if (s.Send(out.data(), (int)out.size()) != (int)out.size())
        return false;
    MSG msg;
    while (echoed < out.size() && GetMessageA(&msg, nullptr, 0, 0) > 0)
        DispatchMessageA(&msg);
    return true;
}

void BM_EchoConnectionSocket(benchmark::State& state)
{
    RawEchoServer server;
    CConnectionSocket s;
    if (!ConnectCounting(s, server.Port())) {
        state.SkipWithError("connect failed");
        return;
    }
    std::vector<char> out(kBlock, 'c');
    for (auto _ : state) {
        if (!LayerRoundTrip(s, out, g_echoed)) {
            state.SkipWithError("send failed");
            break;
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kBlock);
}
BENCHMARK(BM_EchoConnectionSocket)->UseRealTime();

// Raw and layer round trips taking turns in one run, so that both see the same machine: a
// minimal event loop on a non-blocking kernel socket (write, epoll_wait, read until EAGAIN)
// beside CConnectionSocket on the program's pump. Each benchmark iteration times a turn of
// round trips of each. The counters: time per round trip of each, and the layer's speed as a
// share of raw (raw time / layer time; 1.0 = as fast as raw), as the median of the turns (a
// machine shared with other work slows some turns of either side) and from the client thread's
// own CPU time (what the layer adds, whatever the load).
class RawEpollClient {
public:
    explicit RawEpollClient(uint16_t port)
    {
        fd_ = (int)Sys(SYS_socket, AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = LoopbackAddr(port);
        ok_ = Sys(SYS_connect, fd_, (long)&a, sizeof a) == 0;
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
        ep_ = ::epoll_create1(0);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ::epoll_ctl(ep_, EPOLL_CTL_ADD, fd_, &ev);
    }
    ~RawEpollClient()
    {
        ::close(ep_);
        ::close(fd_);
    }
    bool Ok() const { return ok_; }
    bool RoundTrip(const std::vector<char>& out, std::vector<char>& in)
    {
        for (size_t done = 0; done < out.size();) {
            ssize_t n = ::write(fd_, out.data() + done, out.size() - done);
            if (n < 0 && errno == EAGAIN) {
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, -1);
                continue;
            }
            if (n <= 0)
                return false;
            done += (size_t)n;
        }
        for (size_t got = 0; got < out.size();) {
            epoll_event ev;
            if (::epoll_wait(ep_, &ev, 1, -1) < 0 && errno != EINTR)
                return false;
            // Read on only while a read fills the buffer: a shorter one emptied the socket.
            for (;;) {
                ssize_t n = ::read(fd_, in.data(), in.size());
                if (n < 0 && errno == EAGAIN)
                    break;
                if (n <= 0)
                    return false;
                got += (size_t)n;
                if ((size_t)n < in.size())
                    break;
            }
        }
        return true;
    }

private:
    int fd_ = -1, ep_ = -1;
    bool ok_ = false;
};

struct Clocks {
    double wallNs;
    double cpuNs;
    static Clocks Now()
    {
        timespec cpu;
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        return {(double)std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::steady_clock::now().time_since_epoch())
                    .count(),
                (double)cpu.tv_sec * 1e9 + (double)cpu.tv_nsec};
    }
};

void BM_EchoLayerShareOfRaw(benchmark::State& state)
{
    const size_t size = (size_t)state.range(0);
    const int kTurn = size <= 1024 ? 100 : 10;
    RawEchoServer server;
    RawEpollClient raw(server.Port());
    CConnectionSocket s;
    if (!raw.Ok() || !ConnectCounting(s, server.Port())) {
        state.SkipWithError("connect failed");
        return;
    }
    std::vector<char> out(size, 'e'), in(kBlock);
    double rawWall = 0, layerWall = 0, rawCpu = 0, layerCpu = 0;
    std::vector<double> turnShares;
    int64_t trips = 0;
    for (auto _ : state) {
        Clocks t0 = Clocks::Now();
        for (int i = 0; i < kTurn; ++i) {
            if (!raw.RoundTrip(out, in)) {
                state.SkipWithError("raw echo failed");
                return;
            }
        }
        Clocks t1 = Clocks::Now();
        for (int i = 0; i < kTurn; ++i) {
            if (!LayerRoundTrip(s, out, g_echoed)) {
                state.SkipWithError("send failed");
                return;
            }
        }
        Clocks t2 = Clocks::Now();
        rawWall += t1.wallNs - t0.wallNs;
        layerWall += t2.wallNs - t1.wallNs;
        rawCpu += t1.cpuNs - t0.cpuNs;
        layerCpu += t2.cpuNs - t1.cpuNs;
        turnShares.push_back((t1.wallNs - t0.wallNs) / (t2.wallNs - t1.wallNs));
        trips += kTurn;
        state.SetIterationTime((t2.wallNs - t1.wallNs) / 1e9);
    }
    std::sort(turnShares.begin(), turnShares.end());
    state.counters["raw_us"] = rawWall / 1000.0 / (double)trips;
    state.counters["layer_us"] = layerWall / 1000.0 / (double)trips;
    state.counters["share_median"] = turnShares.empty() ? 0 : turnShares[turnShares.size() / 2];
    state.counters["share_cpu"] = rawCpu / layerCpu;
    state.SetBytesProcessed(trips * (int64_t)size);
}
BENCHMARK(BM_EchoLayerShareOfRaw)->Arg(64)->Arg(64 * 1024)->UseManualTime();

class OneByteReader : public CAsyncSocketEx {
public:
    int64_t events = 0;
    int64_t bytes = 0;
    void OnReceive(int) override
    {
        char c;
        if (Receive(&c, 1) == 1)
            ++bytes;
        ++events;
    }
};

void BM_DispatchReadEventAmong1000Sockets(benchmark::State& state)
{
    // The server goes first and closes its ends first, so that the TIME_WAIT of 1,000
    // connections per run holds no ephemeral ports of ours (a few runs in a minute used them up).
    std::vector<std::unique_ptr<OneByteReader>> sockets;
    RawEchoServer server;
    for (int i = 0; i < 1000; ++i) {
        sockets.push_back(std::make_unique<OneByteReader>());
        if (!sockets.back()->Create()) {
            state.SkipWithError("create failed");
            return;
        }
        sockets.back()->Connect("127.0.0.1", server.Port());
    }
    MSG msg;
    for (int i = 0; i < 20000 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++i)
        DispatchMessageA(&msg);
    OneByteReader& hot = *sockets[500];
    std::string fill(64 * 1024, 'h');
    int64_t available = 0;
    for (auto _ : state) {
        if (hot.bytes >= available) {
            // No pumping here: the echo may come back at once, and a pump that read it all
            // would leave the timed wait below with no event to wait for.
            state.PauseTiming();
            if (hot.Send(fill.data(), (int)fill.size()) != (int)fill.size()) {
                state.SkipWithError("send failed");
                break;
            }
            available += (int64_t)fill.size();
            state.ResumeTiming();
        }
        int64_t before = hot.events;
        while (hot.events == before && GetMessageA(&msg, nullptr, 0, 0) > 0)
            DispatchMessageA(&msg);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchReadEventAmong1000Sockets)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
