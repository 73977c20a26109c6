#include "tests/support/reserved_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

namespace velor::test {
namespace {

// Binds the port on every address and returns the socket, or -1. The socket is bound before it
// allows SO_REUSEADDR, so that a port another reservation (or anything else) holds is refused
// here; afterwards the option lets the listener the port is kept for bind it beside us.
int BindEveryAddress(uint16_t* port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(*port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t len = sizeof a;
    const int one = 1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

}  // namespace

ReservedPort::ReservedPort()
{
    fd_ = BindEveryAddress(&port_);
    if (fd_ < 0)
        throw std::runtime_error("cannot bind a loopback port");
}

ReservedPort::ReservedPort(uint16_t port) : port_(port)
{
    fd_ = BindEveryAddress(&port_);
}

bool ReservedPort::Listening() const
{
    // Beside sockets that only hold the port, a bind with SO_REUSEADDR is refused only by one
    // that listens (on 127.0.0.1 or on every address).
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port_);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool refused = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0;
    ::close(fd);
    return refused;
}

ReservedPort::~ReservedPort()
{
    if (fd_ >= 0)
        ::close(fd_);
}

ReservedPort::ReservedPort(ReservedPort&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), port_(std::exchange(other.port_, 0))
{
}

ReservedPort& ReservedPort::operator=(ReservedPort&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        port_ = std::exchange(other.port_, 0);
    }
    return *this;
}

}  // namespace velor::test
