// The POSIX side of the server connection tests: port probing and the raw peer client. Kept
// apart because the system's socket headers and the platform's WinSock header cannot meet in
// one file.
#include "tests/network/server_connection_peers.h"

#include "devserver/wire.h"
#include "tests/devserver/test_client.h"

#include <csignal>
#include <memory>
#include <optional>
#include <thread>

#include <sys/wait.h>
#include <random>
#include <string>

namespace velor::test {

// Indexes are five ports apart, so index 200 maps to 5010 and index 4999 to 29005.
int ServerPortOf(int index) { return 4010 + 5 * index; }

int ReserveServerIndex(ReservedPort* port)
{
    // Seeded once and shared by every call, so successive calls draw different indexes.
    static std::mt19937 random(std::random_device{}());
    for (int tries = 0; tries < 200; ++tries) {
        int index = 200 + (int)(random() % 4800);  // ports 5010 to 29005, below the ephemeral range
        // A reservation that is not held is released when it leaves scope, and the next index is
        // tried; after 200 misses the result is -1.
        ReservedPort reserved((uint16_t)ServerPortOf(index));
        if (reserved.Held()) {
            *port = std::move(reserved);
            return index;
        }
    }
    return -1;
}

namespace {

class RawPeer : public DevPeer {
public:
    explicit RawPeer(uint16_t port) : client(port) {}
    bool Send(uint16_t kind, const std::u16string& text) override { return client.Send(kind, text); }
    // The deadline is fixed once, and each pass hands only the time left to the client, so skipped
    // frames of other kinds do not extend the wait.
    std::optional<devserver::Frame> NextOfKind(uint16_t kind, int timeoutMs) override
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            // Stops at zero rather than calling Next with no time left.
            if (left.count() <= 0)
                return std::nullopt;
            auto frame = client.Next(left);
            if (!frame)
                return std::nullopt;
            if (frame->kind == kind)
                return frame;
        }
    }
    devserver::testing::TestClient client;
};

}  // namespace

std::unique_ptr<DevPeer> DevPeer::Login(uint16_t port, const std::u16string& user,
                                        const std::u16string& password)
{
    auto peer = std::make_unique<RawPeer>(port);
    // Any failure (no connection, a failed send, no sign-in answer within 60 s) returns null and
    // destroys the peer with its client.
    if (!peer->client.connected() ||
        !peer->client.Send(devserver::MSG_HELO_SERVER, user + u";" + password + u";4.980116;0;") ||
        !peer->NextOfKind(devserver::MSG_OK_BE_ONLINE, 60000))
        return nullptr;
    return peer;
}

namespace {

// A pid of -1 means there is no child left to stop.
class SocatRelay : public ByteRelay {
public:
    ~SocatRelay() override
    {
        if (pid > 0) {
            // socat and the children it forked for connections: its own process group.
            ::kill(-pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    pid_t pid = -1;
};

bool Accepting(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons((uint16_t)port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A probe connection that succeeds is closed at once; it serves only to show that socat
    // listens.
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

std::unique_ptr<ByteRelay> ByteRelay::Start(int listenPort, int targetPort, std::string* error)
{
    // fork makes socat serve each connection in a child of its own.
    const std::string listen =
        "TCP-LISTEN:" + std::to_string(listenPort) + ",bind=127.0.0.1,reuseaddr,fork";
    const std::string target = "TCP:127.0.0.1:" + std::to_string(targetPort);
    auto relay = std::make_unique<SocatRelay>();
    relay->pid = ::fork();
    if (relay->pid < 0) {
        *error = "fork failed";
        return nullptr;
    }
    // The child leads its own process group, so the destructor's signal reaches socat and its
    // connection children. _exit(127) ends a child whose exec failed without running the parent's
    // cleanup.
    if (relay->pid == 0) {
        ::setpgid(0, 0);
        ::execl("/usr/bin/socat", "socat", "-b", "1", listen.c_str(), target.c_str(),
                (char*)nullptr);
        ::_exit(127);
    }
    // The bound is only reached when socat never listens.
    for (int i = 0; i < 3000; ++i) {
        if (Accepting(listenPort))
            return relay;
        int status = 0;
        // Reaping the exited child and setting pid to -1 keeps the destructor from signalling a
        // reaped pid.
        if (::waitpid(relay->pid, &status, WNOHANG) == relay->pid) {
            relay->pid = -1;
            *error = "socat ended at start (is it installed?)";
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    *error = "socat did not accept connections in time";
    // After about 60 s of 20 ms polls the relay is dropped, and its destructor stops the silent
    // socat.
    return nullptr;
}

}  // namespace velor::test
