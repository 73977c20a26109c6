// A plain blocking TCP client on the POSIX side (its headers cannot meet the layer's winsock.h).
#pragma once

#include <string>

namespace velor::test {

// A connection to 127.0.0.1:port, or -1.
int RawConnect(unsigned port);
bool RawSend(int fd, const std::string& bytes);
// Whether the peer has closed: a read sees the end (waits up to timeoutMs for it).
bool RawPeerClosed(int fd, int timeoutMs = 5000);
void RawClose(int fd);

}  // namespace velor::test
