/*
 * Runs a loopback TCP echo server. The constructor binds a listener to a port the kernel picks,
 * creates an eventfd, then starts a thread running Impl::Run, which polls both along with every
 * client socket. Bytes read from a client are queued for that connection and written back as its
 * socket accepts them. The destructor signals the eventfd, joins the thread, then closes both
 * descriptors.
 */
#include "tests/support/echo_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velor::test {

struct EchoServer::Impl {
    int listenFd = -1;
    int stopFd = -1;
    uint16_t port = 0;
    // Atomic because the server thread increments it while Accepted() reads it from another
    // thread.
    std::atomic<int> accepted{0};
    std::thread thread;

    struct Conn {
        int fd;
        std::string pending;  // received, not yet written back
    };

    void Run()
    {
        std::vector<Conn> conns;
        std::vector<char> buf(64 * 1024);
        for (;;) {
            // fds[0] is the stop eventfd and fds[1] the listener; from index 2 on, entry i belongs
            // to conns[i - 2]. POLLOUT is requested only while bytes are pending.
            std::vector<pollfd> fds{{stopFd, POLLIN, 0}, {listenFd, POLLIN, 0}};
            for (const Conn& c : conns)
                fds.push_back({c.fd, (short)(c.pending.empty() ? POLLIN : POLLIN | POLLOUT), 0});
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
                break;
            // Any event on the eventfd, which only the destructor writes, ends the loop.
            if (fds[0].revents)
                break;
            if (fds[1].revents & POLLIN) {
                // A connection accepted here has no fds entry in this pass, so it is first served
                // on the next one; appending keeps the i - 2 mapping intact.
                int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd >= 0) {
                    conns.push_back({fd, {}});
                    ++accepted;
                }
            }
            for (size_t i = 2; i < fds.size(); ++i) {
                Conn& c = conns[i - 2];
                if (c.fd < 0)
                    continue;
                // Hang-ups and errors also lead to recv, which then returns 0 or fails, so the
                // connection is closed.
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                    ssize_t n = ::recv(c.fd, buf.data(), buf.size(), 0);
                    if (n > 0) {
                        c.pending.append(buf.data(), (size_t)n);
                    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                        ::close(c.fd);
                        c.fd = -1;
                        continue;
                    }
                }
                // Sends until the nonblocking socket would block; the rest stays pending and makes
                // the next poll wait for POLLOUT. MSG_NOSIGNAL keeps a vanished peer from raising
                // SIGPIPE.
                while (!c.pending.empty()) {
                    ssize_t n = ::send(c.fd, c.pending.data(), c.pending.size(), MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    c.pending.erase(0, (size_t)n);
                }
            }
            // Closed entries are dropped only after the pass, so indexes into fds stay aligned
            // with conns.
            std::erase_if(conns, [](const Conn& c) { return c.fd < 0; });
        }
        for (Conn& c : conns)
            if (c.fd >= 0)
                ::close(c.fd);
    }
};

EchoServer::EchoServer() : impl_(std::make_unique<Impl>())
{
    impl_->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(impl_->listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Zeroed, so the port is 0 and the kernel picks a free one, which getsockname reads back.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(impl_->listenFd, (sockaddr*)&a, sizeof a) != 0 || ::listen(impl_->listenFd, 128) != 0)
        throw std::runtime_error("echo server: cannot listen on loopback");
    socklen_t len = sizeof a;
    ::getsockname(impl_->listenFd, (sockaddr*)&a, &len);
    impl_->port = ntohs(a.sin_port);
    impl_->stopFd = ::eventfd(0, EFD_CLOEXEC);
    impl_->thread = std::thread([this] { impl_->Run(); });
}

EchoServer::~EchoServer()
{
    // The thread is joined before the descriptors are closed, so it never polls a closed one.
    uint64_t one = 1;
    (void)!::write(impl_->stopFd, &one, sizeof one);
    impl_->thread.join();
    ::close(impl_->listenFd);
    ::close(impl_->stopFd);
}

uint16_t EchoServer::Port() const { return impl_->port; }
int EchoServer::Accepted() const { return impl_->accepted; }

}  // namespace velor::test
