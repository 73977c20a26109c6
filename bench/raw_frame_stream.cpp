/*
 * Opens a loopback TCP pair: the caller writes to one end, and a thread on the other end only
 * counts the bytes it receives. This lets each send wait until every byte sent so far has arrived.
 * Open builds the pair through a one-shot listener, and from then on the stream owns both
 * descriptors.
 */
#include "bench/raw_frame_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

class PosixFrameStream : public RawFrameStream {
public:
    PosixFrameStream(int writer, int reader) : m_writer(writer), m_reader(reader)
    {
        // This thread is the only writer of m_received and m_ended. A recv of zero (the writer was
        // shut down) or an error ends it.
        m_thread = std::thread([this] {
            char buf[65536];
            for (;;) {
                ssize_t n = ::recv(m_reader, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                m_received += static_cast<size_t>(n);
            }
            m_ended = true;
        });
    }
    // Shutting the writer down first makes the reader's recv return zero, so the join can finish.
    // The reader is closed only after its thread has stopped using it.
    ~PosixFrameStream() override
    {
        ::shutdown(m_writer, SHUT_RDWR);
        ::close(m_writer);
        m_thread.join();
        ::close(m_reader);
    }
    bool SendAndWait(const void* frame, size_t length) override
    {
        const char* p = static_cast<const char*>(frame);
        size_t left = length;
        while (left) {
            ssize_t n = ::send(m_writer, p, left, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            p += n;
            left -= static_cast<size_t>(n);
        }
        m_sent += length;
        // Waits on the running total, not this call's length, so a frame counts as delivered only
        // once all earlier frames have arrived too. m_ended ends the wait once the reader can no
        // longer catch up.
        while (m_received.load() < m_sent)
            if (m_ended)
                return false;
        return true;
    }

private:
    int m_writer, m_reader;
    size_t m_sent = 0;
    std::atomic<size_t> m_received{0};
    std::atomic<bool> m_ended{false};
    std::thread m_thread;
};

}  // namespace

std::unique_ptr<RawFrameStream> RawFrameStream::Open()
{
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Binding port zero lets the system pick a free port, and getsockname writes it back into a
    // for the connect below.
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (listener >= 0)
            ::close(listener);
        return nullptr;
    }
    int writer = ::socket(AF_INET, SOCK_STREAM, 0);
    if (writer < 0 || ::connect(writer, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(listener);
        if (writer >= 0)
            ::close(writer);
        return nullptr;
    }
    int reader = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    if (reader < 0) {
        ::close(writer);
        return nullptr;
    }
    return std::make_unique<PosixFrameStream>(writer, reader);
}
