// Socket throughput and event cost:
//  - echo of 64 KiB blocks over loopback through CConnectionSocket (window-message readiness,
//    the program's own pump) beside the same echo on raw blocking kernel sockets, in one run;
//    the socket layer should reach at least 90% of raw;
//  - the cost of dispatching one readiness event (FD_READ, re-armed by each recv) on a thread
//    that has 1,000 open connected sockets.
// The raw side speaks to the kernel through system calls directly, since this file also uses
// the layer's WinSock declarations, which cannot meet the POSIX socket headers.
#include "network/ConnectionSocket.h"

#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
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

void BM_EchoConnectionSocket(benchmark::State& state)
{
    RawEchoServer server;
    CConnectionSocket s;
    s.m_pOnReceive = [](CConnectionSocket* p, int) {
        char buf[kBlock];
        for (;;) {
            int n = p->Receive(buf, sizeof buf);
            if (n <= 0)
                break;
            g_echoed += (size_t)n;
        }
    };
    if (!s.Create()) {
        state.SkipWithError("create failed");
        return;
    }
    s.Connect("127.0.0.1", server.Port());
    if (!s.WaitForConnect()) {
        state.SkipWithError("connect failed");
        return;
    }
    std::vector<char> out(kBlock, 'c');
    for (auto _ : state) {
        g_echoed = 0;
        if (s.Send(out.data(), (int)kBlock) != (int)kBlock) {
            state.SkipWithError("send failed");
            break;
        }
        MSG msg;
        while (g_echoed < kBlock && GetMessageA(&msg, nullptr, 0, 0) > 0)
            DispatchMessageA(&msg);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kBlock);
}
BENCHMARK(BM_EchoConnectionSocket)->UseRealTime();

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
