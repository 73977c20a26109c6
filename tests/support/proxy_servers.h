// Proxies on loopback for the proxy tests:
//  - ScriptedPeer: one TCP peer that the test itself drives byte by byte (the fake proxy for
//    replies real servers will not give, and for splitting replies at every boundary);
//  - ProxyDaemon: a real proxy server from Debian started in a temporary folder on a loopback
//    port reserved for it (Dante, microsocks, tinyproxy, OpenSSH's dynamic forwarding), stopped
//    when the object goes.
#pragma once

#include "tests/support/reserved_port.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velor::test {

class ScriptedPeer {
public:
    // Listens on 127.0.0.1, on the port given or on a free one.
    explicit ScriptedPeer(uint16_t port = 0);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    uint16_t Port() const { return port_; }
    // Takes the next connection (waits up to timeoutMs; the default bound is only reached when
    // the connection never comes, even in a sanitizer build on a loaded machine).
    bool Accept(int timeoutMs = 30000);
    bool Connected() const { return fd_ >= 0; }
    // What the client has sent so far and not yet read (does not wait).
    std::string ReadAvailable();
    // Waits up to timeoutMs until at least `count` bytes were read in all, and returns them all.
    std::string ReadAtLeast(size_t count, int timeoutMs = 30000);
    bool Write(const std::string& bytes);
    // Reads until the client closes the connection (waits up to timeoutMs) and returns all that
    // was read; false when it did not close in time.
    bool ReadUntilClosed(std::string& out, int timeoutMs = 5000);
    // Closes the accepted connection (the listener stays).
    void CloseConnection();

private:
    int listenFd_ = -1;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::string unread_;
};

class ProxyDaemon {
public:
    ~ProxyDaemon();
    ProxyDaemon(const ProxyDaemon&) = delete;
    ProxyDaemon& operator=(const ProxyDaemon&) = delete;

    // SOCKS4 and SOCKS5 without authentication.
    static std::unique_ptr<ProxyDaemon> Dante(std::string* error);
    // SOCKS5 with user name and password.
    static std::unique_ptr<ProxyDaemon> Microsocks(const std::string& user, const std::string& password,
                                                   std::string* error);
    // HTTP CONNECT; with a user name, Basic authentication is required (407 without it).
    static std::unique_ptr<ProxyDaemon> Tinyproxy(const std::string& user, const std::string& password,
                                                  std::string* error);
    // SOCKS4/4A/5 through `ssh -D` to a local sshd with its own keys.
    static std::unique_ptr<ProxyDaemon> SshDynamic(std::string* error);

    uint16_t Port() const { return port_; }
    // The daemons' log files, for failure messages.
    std::string Logs() const;

private:
    ProxyDaemon() = default;
    bool Spawn(const std::vector<std::string>& argv, const std::string& logName, std::string* error);
    bool WaitAccepting(uint16_t port, std::string* error);
    // A port for one of the daemon's listeners, kept from everyone else while the daemon runs.
    uint16_t ReservePort();

    std::string dir_;
    std::vector<ReservedPort> reserved_;
    uint16_t port_ = 0;
    std::vector<int> pids_;
};

}  // namespace velor::test
