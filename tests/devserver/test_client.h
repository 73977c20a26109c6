// A raw-socket client of the development server for tests: it speaks through the server's
// own frame code, one frame at a time, and waits on the socket with timeouts.
#pragma once

#include "devserver/wire.h"

#include <chrono>
#include <optional>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace devserver::testing {

using namespace std::chrono_literals;

class TestClient {
public:
    // receiveBuffer > 0 shrinks the socket's receive buffer (a slow reader). `from` is the
    // loopback address to connect from (any of 127.0.0.0/8), so that a test can play several
    // hosts.
    explicit TestClient(uint16_t port, int receiveBuffer = 0, const char* from = nullptr)
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (from != nullptr) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            inet_pton(AF_INET, from, &local.sin_addr);
            if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
                return;
            }
        }
        if (receiveBuffer > 0) {
            setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        }
        // Small frames go out at once, as the client's do; no waiting on delayed acks.
        const int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~TestClient() { Close(); }
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    bool connected() const { return connected_; }

    void Close()
    {
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
    }

    bool SendBytes(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }
    bool Send(uint16_t kind, std::u16string_view text = {}) { return SendBytes(EncodeFrame(kind, EncodeText(text))); }
    bool SendWords(uint16_t kind, int32_t w0, int32_t w1, std::u16string_view text)
    {
        return SendBytes(EncodeFrame(kind, WordsPayload(w0, w1, text)));
    }

    // The next whole frame, or nothing when none came in time or the server closed. The default
    // bounds here are reached only when what is awaited never comes (a sanitizer build on a
    // loaded machine is slow, not that slow).
    std::optional<Frame> Next(std::chrono::milliseconds timeout = 30s)
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            CutResult cut = CutFrame(buffer_);
            if (cut.status == CutStatus::kFrame) {
                return cut.frame;
            }
            if (cut.status == CutStatus::kBad || !Fill(until)) {
                return std::nullopt;
            }
        }
    }

    // Raw bytes: exactly `count` of them, or fewer when the time runs out.
    std::string NextBytes(size_t count, std::chrono::milliseconds timeout = 30s)
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (buffer_.size() < count && Fill(until)) {
        }
        std::string out = buffer_.substr(0, count);
        buffer_.erase(0, out.size());
        return out;
    }

    // True when the server closes the connection in time (bytes before the close are dropped).
    bool WaitClosed(std::chrono::milliseconds timeout = 30s)
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (Fill(until)) {
            buffer_.clear();
        }
        return eof_;
    }

private:
    bool Fill(std::chrono::steady_clock::time_point until)
    {
        if (eof_ || fd_ < 0) {
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char chunk[65536];
        const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        buffer_.append(chunk, static_cast<size_t>(n));
        return true;
    }

    int fd_ = -1;
    bool connected_ = false;
    bool eof_ = false;
    std::string buffer_;
};

}  // namespace devserver::testing
