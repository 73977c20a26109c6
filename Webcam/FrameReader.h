// The webcam frame on the wire (all integers little-endian):
//
//   offset  size  content
//   0       3     "@@@"
//   3       1     spare (sent as 0, ignored on receipt)
//   4       4     length L of the JPEG data
//   8       L     one JPEG picture
//
// Frames follow each other with nothing between them. CWebcamFrameReader cuts frames out of a
// byte stream read in pieces of any size; a header that does not begin with "@@@" is dropped
// whole and the reader searches for the next '@'.
#pragma once

#include "platform/win/windows.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

constexpr DWORD kWebcamFrameHeaderSize = 8;
// The largest JPEG a received frame may announce. A larger length drops the header.
constexpr DWORD kWebcamMaxFrameLength = 4u * 1024u * 1024u;

// The frame around `jpeg`: the header and the JPEG bytes.
std::vector<BYTE> BuildWebcamFrame(const BYTE* jpeg, DWORD length);

class CWebcamFrameReader {
public:
    // Called with each complete frame's JPEG bytes (length 0 for an empty frame).
    using FrameHandler = std::function<void(const BYTE* jpeg, DWORD length)>;

    // Consumes every byte, calling `onFrame` for each frame completed on the way.
    void Feed(const BYTE* data, size_t length, const FrameHandler& onFrame);
    // Forgets a partly read header or frame.
    void Reset();

    DWORD HeaderCount() const { return m_headerCount; }
    DWORD ReceivedCount() const { return m_receivedCount; }
    DWORD ExpectedLength() const { return m_expectedLength; }
    bool HasFrameBuffer() const { return m_frame != nullptr; }
    // Headers dropped: not "@@@", a length above the cap, or no memory for the frame.
    unsigned long DroppedHeaders() const { return m_droppedHeaders; }

private:
    DWORD m_headerCount = 0;
    BYTE m_header[kWebcamFrameHeaderSize] = {};
    DWORD m_receivedCount = 0;
    DWORD m_expectedLength = 0;
    std::unique_ptr<BYTE[]> m_frame;
    bool m_frameOpen = false;  // a header was accepted (also for L = 0, which needs no buffer)
    unsigned long m_droppedHeaders = 0;
};
