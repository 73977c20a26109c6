// The POSIX side of the voice link tests' peers (see voice_peers.h).
#include "tests/Voice/voice_peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace voicetest {

namespace {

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
        return m_fd >= 0 &&
               ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    Bytes ReadAvailable() override
    {
        Bytes out;
        char buf[4096];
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
        linger l{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
    bool m_closed = false;
};

bool Accepting(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

class SocatRelay : public ByteRelay {
public:
    ~SocatRelay() override
    {
        if (pid > 0) {
            ::kill(-pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    pid_t pid = -1;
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

int FreeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

std::unique_ptr<ByteRelay> ByteRelay::Start(int listenPort, int targetPort, std::string* error)
{
    const std::string listen = "TCP-LISTEN:" + std::to_string(listenPort) + ",bind=127.0.0.1,reuseaddr,fork";
    const std::string target = "TCP:127.0.0.1:" + std::to_string(targetPort);
    auto relay = std::make_unique<SocatRelay>();
    relay->pid = ::fork();
    if (relay->pid < 0) {
        *error = "fork failed";
        return nullptr;
    }
    if (relay->pid == 0) {
        ::setpgid(0, 0);
        ::execl("/usr/bin/socat", "socat", "-b", "1", listen.c_str(), target.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Waiting for another process to start listening: poll its port, with a bound.
    for (int i = 0; i < 250; ++i) {
        if (Accepting(listenPort))
            return relay;
        int status = 0;
        if (::waitpid(relay->pid, &status, WNOHANG) == relay->pid) {
            relay->pid = -1;
            *error = "socat ended at start (is it installed?)";
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    *error = "socat did not accept connections in time";
    return nullptr;
}

}  // namespace voicetest

