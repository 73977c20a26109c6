/*
 * A loopback test server: Start binds and listens, then launches a background thread that runs Run
 * for the server's whole life. That thread polls the listener while there is no client and the
 * client once there is one, accepts one connection at a time, and cuts what arrives into frames,
 * recording each kind and raising the hello flag. The test thread calls Send, Drop and
 * ReceivedKinds at any time; mutex_ guards client_, dropped_ and kinds_ between the two threads.
 * Drop only shuts a socket down and queues its descriptor, and the reading thread closes queued
 * descriptors between reads, or the destructor does at the end.
 */
#include "tests/app/scripted_server.h"

#include "devserver/wire.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velor::test {

namespace {

class PosixScriptedServer : public ScriptedServer {
public:
    ~PosixScriptedServer() override
    {
        // Setting stop_ first lets Run's loop end within one 20 ms poll, and only after the join
        // can this thread close descriptors without racing a read.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        Drop();
        CloseDropped();
        if (listener_ >= 0)
            close(listener_);
    }

    bool Listen(const std::string& address, uint16_t port)
    {
        // SO_REUSEADDR lets a later test bind the same port again right after an earlier server
        // closed it.
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        // On failure no thread is started; the descriptor stays in listener_ and the destructor
        // closes it when Start drops the object.
        if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1 ||
            bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener_, 4) != 0)
            return false;
        thread_ = std::thread([this] { Run(); });
        return true;
    }

    bool HelloReceived() const override { return hello_; }

    bool Send(const std::string& bytes, bool byteByByte) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (client_ < 0)
            return false;
        // One byte per write: the client's reads see the frame a byte at a time.
        const size_t step = byteByByte ? 1 : bytes.size();
        size_t at = 0;
        while (at < bytes.size()) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error rather than SIGPIPE. The
            // loop also resumes partial writes: 10 bytes sent whole with only 6 taken continues at
            // offset 6 with 4.
            const ssize_t n = send(client_, bytes.data() + at, std::min(step, bytes.size() - at), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            at += size_t(n);
        }
        return true;
    }

    // The connection is shut down at once; its descriptor is closed by the reading thread (or at
    // the end), which may be reading it right now: closed here, its number could be given to
    // another file before that read.
    void Drop() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (client_ >= 0) {
            shutdown(client_, SHUT_RDWR);
            dropped_.push_back(client_);
            client_ = -1;
        }
        // Cleared so that HelloReceived waits for the next connection's own hello.
        hello_ = false;
    }

    std::vector<uint16_t> ReceivedKinds() const override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A copy taken under the lock, so the caller can read it while the thread keeps appending.
        return kinds_;
    }

private:
    void CloseDropped()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int fd : dropped_)
            close(fd);
        dropped_.clear();
    }

    // Accepts a client when there is none, and reads its frames.
    void Run()
    {
        std::string buffer;
        while (!stop_) {
            // Closing here, on the only thread that calls recv, means no queued descriptor is in a
            // read when it closes.
            CloseDropped();
            int fd;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                fd = client_;
            }
            // The 20 ms timeout brings the loop back to check stop_ and the dropped list even when
            // nothing arrives.
            pollfd p{fd >= 0 ? fd : listener_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            if (fd < 0) {
                const int accepted = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (accepted < 0)
                    continue;
                const int one = 1;
                // TCP_NODELAY keeps small writes from being held back and merged, so byte-by-byte
                // sends reach the client as separate pieces.
                setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                std::lock_guard<std::mutex> lock(mutex_);
                client_ = accepted;
                // Clearing drops any half frame left by the previous connection, so it is never
                // joined to the new one's bytes.
                buffer.clear();
                continue;
            }
            char bytes[4096];
            // MSG_DONTWAIT keeps recv from blocking if Drop shut the socket down after the poll; 0
            // means the peer closed, and an error just goes back to polling.
            const ssize_t n = recv(fd, bytes, sizeof bytes, MSG_DONTWAIT);
            if (n <= 0) {
                if (n == 0)
                    Drop();
                continue;
            }
            buffer.append(bytes, size_t(n));
            std::string error;
            devserver::CutFrames(
                buffer,
                [&](const devserver::Frame& frame) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    kinds_.push_back(frame.kind);
                    // Only this kind sets the flag that HelloReceived reports.
                    if (frame.kind == devserver::MSG_HELO_SERVER)
                        hello_ = true;
                    return true;
                },
                error);
        }
    }

    int listener_ = -1;
    int client_ = -1;
    std::vector<int> dropped_;  // shut down, to be closed by the reading thread
    // Atomic because the reading thread and the test thread use these without the mutex.
    std::atomic<bool> stop_{false};
    std::atomic<bool> hello_{false};
    mutable std::mutex mutex_;
    std::vector<uint16_t> kinds_;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<ScriptedServer> ScriptedServer::Start(const std::string& address, uint16_t port)
{
    auto server = std::make_unique<PosixScriptedServer>();
    if (!server->Listen(address, port))
        return nullptr;
    return server;
}

// The text goes through EncodeText before framing; RawServerFrame below frames the payload bytes
// as given.
std::string ServerFrame(uint16_t kind, const std::u16string& text)
{
    return devserver::EncodeFrame(kind, devserver::EncodeText(text));
}

std::string RawServerFrame(uint16_t kind, const std::string& payload)
{
    return devserver::EncodeFrame(kind, payload);
}

}  // namespace velor::test
