// Peers of the server connection tests that live on the POSIX side (server_connection_peer_test
// .cpp), since the system's socket headers and the platform's WinSock header cannot meet in one
// file: a raw client of the development server, and a byte relay.
#pragma once

#include "devserver/wire.h"
#include "tests/support/reserved_port.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace velor::test {

// A server index whose port is kept in *port for the test: until the test listens there itself,
// connections to it are refused and no other process is given it. -1 when none could be kept.
int ReserveServerIndex(ReservedPort* port);

// A raw client of the development server that speaks through the server's own frame code
// (the other user of a conversation).
class DevPeer {
public:
    virtual ~DevPeer() = default;
    // Connects and says hello; null when the server did not sign the user in.
    static std::unique_ptr<DevPeer> Login(uint16_t port, const std::u16string& user,
                                          const std::u16string& password);
    virtual bool Send(uint16_t kind, const std::u16string& text) = 0;
    // The next frame of the kind (others are skipped), or nothing within the time.
    virtual std::optional<devserver::Frame> NextOfKind(uint16_t kind, int timeoutMs) = 0;
};

// socat relaying a loopback port to another, one byte per read and write; stopped (that process
// alone) when the object goes.
class ByteRelay {
public:
    virtual ~ByteRelay() = default;
    static std::unique_ptr<ByteRelay> Start(int listenPort, int targetPort, std::string* error);
};

}  // namespace velor::test
