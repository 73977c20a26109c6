// A hostile server on loopback for the main window's tests: it listens where the client looks
// for its server, takes one connection at a time, waits for the hello, and then sends whatever
// bytes a test scripts (whole frames, frames cut into single bytes, half a frame) or drops the
// connection. Kept apart from the client's platform headers (it speaks POSIX sockets).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velor::test {

class ScriptedServer {
public:
    // Listens on `address`:`port`; null when the address cannot be bound.
    static std::unique_ptr<ScriptedServer> Start(const std::string& address, uint16_t port);
    virtual ~ScriptedServer() = default;

    // True once a client connected and its hello (kind 101) arrived whole.
    virtual bool HelloReceived() const = 0;
    // Sends bytes to the connected client, all at once or one byte per write.
    virtual bool Send(const std::string& bytes, bool byteByByte = false) = 0;
    // Closes the client's connection (the listener stays, for a reconnect).
    virtual void Drop() = 0;
    // Kinds of the whole frames the client sent, in order.
    virtual std::vector<uint16_t> ReceivedKinds() const = 0;
};

// One frame as the server puts it on the wire: the length, the kind, the text in UTF-16LE.
std::string ServerFrame(uint16_t kind, const std::u16string& text);
// The same with raw payload bytes (odd lengths, lengths that lie).
std::string RawServerFrame(uint16_t kind, const std::string& payload);

}  // namespace velor::test
