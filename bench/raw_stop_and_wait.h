// The yardstick of the file link benchmark: plain blocking loopback sockets that move a buffer in
// 5120-byte blocks, each framed like the link's data packet and answered by an 8-byte
// acknowledgement before the next goes. Kept apart: POSIX socket headers cannot meet the
// layer's winsock.h.
#pragma once

#include <cstddef>

// Moves `total` bytes once; returns false when a socket or file call failed. With `source` and
// `copy`, the sender reads each block from the file `source` and the receiver writes it to a new
// file `copy`, as the file link does (plain read and write calls, one per block).
bool RawStopAndWaitTransfer(size_t total, const char* source = nullptr, const char* copy = nullptr);
