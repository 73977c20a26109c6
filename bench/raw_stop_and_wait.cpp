/*
 * Times a stop-and-wait transfer over loopback. A receiver thread accepts one connection, reads
 * length-prefixed blocks and answers each with eight zero bytes. Meanwhile the calling thread
 * sends the blocks and waits for each answer before sending the next. Optional files on both ends
 * add one read and one write per block. The result is true only when both sides finished without a
 * failed call.
 */
#include "bench/raw_stop_and_wait.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace {

constexpr size_t kBlock = 5120;

// Loops because a stream recv may return fewer bytes than asked; zero (peer closed) and errors
// both count as failure.
bool ReadAll(int fd, char* p, size_t n)
{
    while (n) {
        ssize_t r = ::recv(fd, p, n, 0);
        if (r <= 0)
            return false;
        p += r;
        n -= (size_t)r;
    }
    return true;
}

bool WriteAll(int fd, const char* p, size_t n)
{
    while (n) {
        ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
        if (r <= 0)
            return false;
        p += r;
        n -= (size_t)r;
    }
    return true;
}

}  // namespace

bool RawStopAndWaitTransfer(size_t total, const char* source, const char* copy)
{
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listener, (sockaddr*)&a, sizeof a) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, (sockaddr*)&a, &len) != 0) {
        ::close(listener);
        return false;
    }
    bool receiverOk = true;
    // receiverOk is read only after the join, which orders the thread's writes before that read.
    std::thread receiver([&] {
        int fd = ::accept(listener, nullptr, nullptr);
        const int out = copy ? ::open(copy, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
        if (copy && out < 0)
            receiverOk = false;
        std::vector<char> block(kBlock + 4);
        size_t done = 0;
        char ack[8] = {};
        while (fd >= 0 && done < total) {
            if (!ReadAll(fd, block.data(), 4)) {
                receiverOk = false;
                break;
            }
            // Only the first two header bytes carry the length, low byte first; the other two are
            // read and ignored.
            const size_t n = (unsigned char)block[0] | ((unsigned char)block[1] << 8);
            if (!ReadAll(fd, block.data() + 4, n) ||
                (out >= 0 && ::write(out, block.data() + 4, n) != (ssize_t)n) ||
                !WriteAll(fd, ack, sizeof ack)) {
                receiverOk = false;
                break;
            }
            done += n;
        }
        if (fd >= 0)
            ::close(fd);
        if (out >= 0)
            ::close(out);
    });
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    bool ok = ::connect(fd, (sockaddr*)&a, sizeof a) == 0;
    const int in = source ? ::open(source, O_RDONLY | O_CLOEXEC) : -1;
    ok = ok && (!source || in >= 0);
    std::vector<char> packet(kBlock + 4, 'x');
    for (size_t done = 0; ok && done < total;) {
        // The last block carries the remainder: 12000 bytes go as 5120, 5120 and 1760.
        const size_t n = total - done < kBlock ? total - done : kBlock;
        if (in >= 0 && ::read(in, packet.data() + 4, n) != (ssize_t)n) {
            ok = false;
            break;
        }
        // 5120 is 0x1400, so a full block's header starts 0x00, 0x14. Bytes 2 and 3 keep the
        // buffer's initial 'x'.
        packet[0] = (char)(n & 0xff);
        packet[1] = (char)(n >> 8);
        char ack[8];
        // The acknowledgement's content is never checked; only its arrival lets the next block go.
        ok = WriteAll(fd, packet.data(), n + 4) && ReadAll(fd, ack, sizeof ack);
        done += n;
    }
    ::close(fd);
    if (in >= 0)
        ::close(in);
    // Closing the sending socket first ends any read the receiver is blocked in, so it can finish
    // before the join.
    receiver.join();
    ::close(listener);
    return ok && receiverOk;
}
