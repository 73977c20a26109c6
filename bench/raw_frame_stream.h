// The yardstick of the webcam link benchmark: a plain blocking loopback TCP connection whose
// reader thread counts the bytes it receives. Kept apart: POSIX socket headers cannot meet the
// layer's winsock.h.
#pragma once

#include <cstddef>
#include <memory>

class RawFrameStream {
public:
    virtual ~RawFrameStream() = default;
    // Null when the connection could not be made.
    static std::unique_ptr<RawFrameStream> Open();
    // Sends the frame and waits until the reader has it all; false on a socket failure.
    virtual bool SendAndWait(const void* frame, size_t length) = 0;
};
