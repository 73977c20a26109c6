// A loopback port kept for a listener that a test starts later: in another process (a proxy
// daemon, socat, the development server) or inside the program (the voice link's listener).
//
// Binding port 0 and closing the socket again only names a port that was free a moment ago:
// on a busy machine another process can be given it before our listener binds it. A
// ReservedPort keeps its socket bound (never listening) for as long as it lives instead, on
// every address: the program's listeners bind the wildcard address, which a socket bound to the
// same port on any one address (127.0.0.1, or another loopback address a test connects from)
// would block. The kernel then gives the number to no one else, neither for a bind to port 0
// nor as the local port of an outgoing connection, while a listener that sets SO_REUSEADDR
// (ours, the development server's, every proxy daemon's of the tests) still binds it, on
// 127.0.0.1 or on every address, and listens. While nobody listens there, a connection to the
// port is refused at once: a reserved port is also the port that nobody answers on.
#pragma once

#include <cstdint>

namespace velor::test {

class ReservedPort {
public:
    // Any free port; throws std::runtime_error when none can be bound.
    ReservedPort();
    // That port when nothing else holds it on any address; Held() says whether it was taken.
    explicit ReservedPort(uint16_t port);
    ~ReservedPort();
    ReservedPort(ReservedPort&& other) noexcept;
    ReservedPort& operator=(ReservedPort&& other) noexcept;
    ReservedPort(const ReservedPort&) = delete;
    ReservedPort& operator=(const ReservedPort&) = delete;

    bool Held() const { return fd_ >= 0; }
    uint16_t Port() const { return port_; }
    // Whether a listener has bound the port by now. It asks without connecting, so a relay that
    // connects onwards for each connection it takes is not set going.
    bool Listening() const;

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

}  // namespace velor::test
