// A loopback TCP echo server on its own thread, for socket and proxy tests and benchmarks.
// Everything a client sends comes back unchanged; the server stops when destroyed.
#pragma once

#include <cstdint>
#include <memory>

namespace velor::test {

class EchoServer {
public:
    EchoServer();  // listens on 127.0.0.1, on a free port
    ~EchoServer();
    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;

    uint16_t Port() const;
    // Connections accepted so far.
    int Accepted() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velor::test
