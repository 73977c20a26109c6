/*
 * A test peer that signs in to the development server over plain TCP and then trades frames with
 * it. SignIn connects, sends the sign-in frame and waits for the server's welcome frame; Send,
 * SendState and WaitFor then share that socket and its read buffer. Once Close sets the descriptor
 * to -1, each of them returns false without touching the socket.
 */
#include "tests/app/peer_client.h"

#include "devserver/wire.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velor::test {

struct PeerClient::Impl {
    int fd = -1;
    // Bytes received but not yet cut into whole frames, kept between calls to Next.
    std::string buffer;

    // Loops because send may take only part of the bytes. MSG_NOSIGNAL makes a closed peer return
    // an error instead of raising SIGPIPE.
    bool SendBytes(std::string bytes)
    {
        while (!bytes.empty()) {
            const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            bytes.erase(0, size_t(n));
        }
        return true;
    }

    // Frames of other kinds are cut off and dropped. A bad frame, the deadline, a poll error or
    // the peer closing all return false.
    bool Next(uint16_t kind)
    {
        // Generous: reached only when the frame never comes.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            devserver::CutResult cut = devserver::CutFrame(buffer);
            if (cut.status == devserver::CutStatus::kFrame) {
                if (cut.frame.kind == kind)
                    return true;
                continue;
            }
            if (cut.status == devserver::CutStatus::kBad)
                return false;
            // The time left is worked out again on each pass, so the 60 seconds bound the whole
            // wait, not each read.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, int(left.count())) <= 0)
                return false;
            char chunk[65536];
            const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return false;
            buffer.append(chunk, size_t(n));
        }
    }
};

std::unique_ptr<PeerClient> PeerClient::SignIn(const std::string& address, uint16_t port, const std::u16string& user,
                                               const std::u16string& password)
{
    std::unique_ptr<PeerClient> peer(new PeerClient);
    peer->impl_ = std::make_unique<Impl>();
    Impl& p = *peer->impl_;
    p.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(p.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
    // If socket failed, fd is -1 and connect fails too. On any early return the destructor closes
    // the socket.
    if (connect(p.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return nullptr;
    if (!p.SendBytes(devserver::EncodeFrame(devserver::MSG_HELO_SERVER,
                                            devserver::EncodeText(user + u";" + password + u";4.980116;0;"))))
        return nullptr;
    if (!p.Next(devserver::MSG_OK_BE_ONLINE))
        return nullptr;
    return peer;
}

PeerClient::~PeerClient()
{
    Close();
}

bool PeerClient::Send(uint16_t kind, const std::u16string& text)
{
    return impl_->fd >= 0 && impl_->SendBytes(devserver::EncodeFrame(kind, devserver::EncodeText(text)));
}

bool PeerClient::SendState(int32_t state)
{
    return impl_->fd >= 0 &&
           impl_->SendBytes(devserver::EncodeFrame(devserver::MSG_CHANGE_STATE_REQUEST, devserver::Int32Payload(state)));
}

bool PeerClient::WaitFor(uint16_t kind)
{
    return impl_->fd >= 0 && impl_->Next(kind);
}

void PeerClient::Close()
{
    // Checking both impl_ and fd lets a second Close, or the destructor after Close, do nothing.
    if (impl_ && impl_->fd >= 0) {
        close(impl_->fd);
        impl_->fd = -1;
    }
}

}  // namespace velor::test
