// The raw client of the webcam link's tests, on plain POSIX sockets.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>

namespace webcamlink {

using Bytes = std::string;

// Test-side byte-stream client whose only factory is Connect; each instance it returns is a
// PosixClient that owns one connected socket.
class RawClient {
public:
    virtual ~RawClient() = default;
    // Opens a TCP connection to the loopback address on `port`; a positive `receiveBuffer` sets
    // SO_RCVBUF first, and a null pointer means that creating or connecting the socket failed.
    static std::unique_ptr<RawClient> Connect(int port, int receiveBuffer = 0);
    virtual bool Write(const Bytes& b) = 0;
    virtual Bytes ReadAvailable() = 0;
    virtual bool Closed() = 0;
    virtual Bytes TakeReceived() = 0;
    virtual void Close() = 0;
};

namespace {

class PosixClient : public RawClient {
public:
    explicit PosixClient(int fd) : fd_(fd) {}
    ~PosixClient() override { Close(); }
    bool Write(const Bytes& b) override
    {
        size_t at = 0;
        while (at < b.size()) {
            // The loop repeats until every byte has gone, because send may take only part of the
            // buffer. MSG_NOSIGNAL makes a closed peer give an error return instead of SIGPIPE. A
            // zero or negative return gives false, and any bytes already sent stay sent.
            ssize_t n = send(fd_, b.data() + at, b.size() - at, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            at += static_cast<size_t>(n);
        }
        return true;
    }
    Bytes ReadAvailable() override
    {
        Bytes out;
        char buf[65536];
        while (fd_ >= 0) {
            // MSG_DONTWAIT drains only what is already queued: the loop stops at the first
            // negative return (nothing more yet) or at zero, which marks the peer as closed.
            ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                out.append(buf, static_cast<size_t>(n));
                continue;
            }
            if (n == 0)
                closed_ = true;
            break;
        }
        return out;
    }
    bool Closed() override
    {
        // Pending bytes are drained into received_ before the flag is read, so checking for
        // closure never loses data; TakeReceived later hands them over and empties the store.
        received_ += ReadAvailable();
        return closed_;
    }
    Bytes TakeReceived() override { return std::exchange(received_, Bytes()); }
    void Close() override
    {
        // Setting fd_ to -1 lets Close be called again, from the destructor too, and stops
        // ReadAvailable's loop from touching a closed descriptor.
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
    bool closed_ = false;
    Bytes received_;
};

}  // namespace

std::unique_ptr<RawClient> RawClient::Connect(int port, int receiveBuffer)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return nullptr;
    if (receiveBuffer > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return nullptr;
    }
    return std::make_unique<PosixClient>(fd);
}

}  // namespace webcamlink
