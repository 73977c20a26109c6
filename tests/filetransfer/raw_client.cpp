/*
 * Opens, writes to, probes and closes plain blocking TCP connections to the loopback address for
 * tests. RawConnect yields the descriptor that the other three calls take, and each descriptor it
 * returns must end in RawClose.
 */
#include "tests/filetransfer/raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velor::test {

int RawConnect(unsigned port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On a failed connect the descriptor is closed here, so callers get -1 and have nothing to
    // release.
    if (::connect(fd, (sockaddr*)&a, sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool RawSend(int fd, const std::string& bytes)
{
    // MSG_NOSIGNAL makes a send to a closed peer fail instead of raising SIGPIPE; a partial send
    // also counts as failure.
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == (ssize_t)bytes.size();
}

bool RawPeerClosed(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return false;
    char byte;
    // recv returns 0 only on an orderly shutdown, so a pending data byte or an error gives false;
    // with timeoutMs 0 the poll does not wait.
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

void RawClose(int fd)
{
    ::close(fd);
}

}  // namespace velor::test
