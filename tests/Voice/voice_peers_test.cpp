// The POSIX side of the voice link tests' peers (see voice_peers.h).
#include "tests/Voice/voice_peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace voicetest {

namespace {

// Port 0 asks the kernel for a free port, which ByteRelay::Start then reads back with getsockname.
sockaddr_in Loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

class PosixPeer : public RawPeer {
public:
    explicit PosixPeer(int fd) : m_fd(fd) {}
    ~PosixPeer() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Write(const Bytes& bytes) override
    {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE. A short
        // send counts as a failure.
        return m_fd >= 0 &&
               ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    Bytes ReadAvailable() override
    {
        Bytes out;
        char buf[4096];
        // A zero poll timeout drains only what is already queued. A recv of 0 (an orderly end) or
        // an error marks the peer closed, and later calls return empty without reading.
        while (m_fd >= 0 && !m_closed) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0)
                break;
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0) {
                m_closed = true;
                break;
            }
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }
    bool Closed() const override { return m_closed; }
    void Reset() override
    {
        // Lingering on with a zero timeout makes close send a reset instead of a FIN. Setting m_fd
        // to -1 keeps Write and the destructor off the closed descriptor.
        linger l{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
    bool m_closed = false;
};

class ThreadRelay : public ByteRelay {
public:
    ThreadRelay(int listenFd, int port, int targetPort) : m_listenFd(listenFd), m_port(port), m_targetPort(targetPort)
    {
        // The pipe is the stop signal: one byte written to it wakes every poll in Run.
        if (::pipe2(m_stop, O_CLOEXEC) != 0)
            throw std::runtime_error("relay: no pipe");
        m_thread = std::thread([this] { Run(); });
    }
    ~ThreadRelay() override
    {
        // The thread is signalled and joined before the descriptors close, so Run never polls a
        // descriptor that is already closed.
        if (::write(m_stop[1], "x", 1) != 1)
            std::abort();  // the thread could never be told to stop
        m_thread.join();
        for (int fd : {m_listenFd, m_stop[0], m_stop[1]})
            ::close(fd);
    }
    int Port() const override { return m_port; }

private:
    void Run()
    {
        pollfd first[2] = {{m_listenFd, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        // Only one connection is taken. If stop fires first or poll fails, Run returns without
        // accepting.
        if (::poll(first, 2, -1) <= 0 || first[1].revents)
            return;
        const int client = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        const int target = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = Loopback(m_targetPort);
        // If accept or connect fails, nothing is relayed and both sockets are closed below.
        if (client >= 0 && ::connect(target, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            const int one = 1;
            // TCP_NODELAY sends each one-byte write at once, so Nagle's algorithm does not merge
            // the bytes back into larger segments.
            for (int fd : {client, target})
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            for (;;) {
                pollfd p[3] = {{client, POLLIN, 0}, {target, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
                if (::poll(p, 3, -1) <= 0 || p[2].revents)
                    break;
                // One byte from each side that has any, so every read on the far side is small.
                if (!Pass(p[0], target) || !Pass(p[1], client))
                    break;
            }
        }
        if (client >= 0)
            ::close(client);
        ::close(target);
    }
    // A hang-up or error also sets revents, so recv decides. A return of 0 or -1 ends the relay.
    static bool Pass(const pollfd& from, int to)
    {
        if (!from.revents)
            return true;
        char byte;
        if (::recv(from.fd, &byte, 1, 0) != 1)
            return false;
        return ::send(to, &byte, 1, MSG_NOSIGNAL) == 1;
    }

    int m_listenFd;
    int m_port;
    int m_targetPort;
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
};

}  // namespace

std::unique_ptr<RawPeer> RawPeer::Connect(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<PosixPeer>(fd);
}

std::unique_ptr<ByteRelay> ByteRelay::Start(int targetPort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    socklen_t len = sizeof a;
    // The listen backlog is 4, but Run accepts only the first connection.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<ThreadRelay>(fd, ntohs(a.sin_port), targetPort);
}

}  // namespace voicetest
