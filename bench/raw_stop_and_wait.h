// The yardstick of the file link benchmark: plain blocking loopback sockets that move a buffer in
// 5120-byte blocks, each framed like the link's data packet and answered by an 8-byte
// acknowledgement before the next goes. Kept apart: POSIX socket headers cannot meet the
// layer's winsock.h.
#pragma once

#include <cstddef>

// Moves `total` bytes once; returns false when a socket call failed.
bool RawStopAndWaitTransfer(size_t total);
