// The tests' ReservedPort, on plain POSIX sockets: what it promises the listeners that come
// later (the program's on every address, the proxy daemons' on 127.0.0.1) and everyone else.
#include "tests/support/reserved_port.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Both arguments are in host order and are stored in network order.
sockaddr_in Address(uint32_t address, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(address);
    return a;
}

// A socket bound to address:port (with SO_REUSEADDR when `reuse`), or -1.
int Bound(uint32_t address, uint16_t port, bool reuse)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    if (reuse)
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = Address(address, port);
    // A failed bind closes its socket, so callers see only -1 and have nothing to close.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

constexpr uint32_t kOtherLoopback = 0x7f000002;  // 127.0.0.2, as a test client binds it

TEST(ReservedPort, NobodyElseBindsItOnAnyAddress)
{
    velor::test::ReservedPort reserved;
    // Held is true once the reservation has the port. A second ReservedPort on the same port must
    // not get it.
    ASSERT_TRUE(reserved.Held());
    EXPECT_FALSE(velor::test::ReservedPort(reserved.Port()).Held());
    for (uint32_t address : {uint32_t(INADDR_LOOPBACK), kOtherLoopback, uint32_t(INADDR_ANY)}) {
        SCOPED_TRACE(address);
        const int fd = Bound(address, reserved.Port(), false);
        EXPECT_LT(fd, 0) << "a socket without SO_REUSEADDR took the reserved port";
        if (fd >= 0)
            ::close(fd);
    }
}

TEST(ReservedPort, RefusesUntilAListenerOnLoopbackOrEveryAddressTakesIt)
{
    for (uint32_t address : {uint32_t(INADDR_LOOPBACK), uint32_t(INADDR_ANY)}) {
        SCOPED_TRACE(address == INADDR_ANY ? "every address" : "127.0.0.1");
        velor::test::ReservedPort reserved;
        const sockaddr_in there = Address(INADDR_LOOPBACK, reserved.Port());
        const int early = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_NE(::connect(early, reinterpret_cast<const sockaddr*>(&there), sizeof there), 0);
        EXPECT_EQ(errno, ECONNREFUSED);
        ::close(early);
        EXPECT_FALSE(reserved.Listening());

        // A listener that sets SO_REUSEADDR binds beside the reservation. From then on Listening
        // is true and connects succeed.
        const int listener = Bound(address, reserved.Port(), true);
        ASSERT_GE(listener, 0);
        ASSERT_EQ(::listen(listener, 4), 0);
        EXPECT_TRUE(reserved.Listening());
        const int late = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::connect(late, reinterpret_cast<const sockaddr*>(&there), sizeof there), 0);
        ::close(late);
        ::close(listener);
    }
}

}  // namespace
