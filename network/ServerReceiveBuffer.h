// The server connection's receive buffer: 327,680 bytes into which the socket reads, and out of
// which whole frames are cut one by one.
//
//   |<- cut already ->|<------- buffered ------->|<------ free ------>|
//   0                 start                      end                  kSize
//
// Cutting only moves `start`; the buffered bytes go to the front once, when more room is wanted
// for a read. So cutting many small frames out of one full buffer costs time in proportion to
// its bytes, not to their square.
//
// Every frame header is checked as soon as its length field is in: L (int32) must be at least 2
// (the kind), even (the payload is UTF-16 units and int32 words) and at most kSize - 4 (the
// whole frame fits the buffer). Anything else can never be cut: the stream has lost its framing.
#pragma once

#include "network/Message.h"

#include <cstdint>
#include <memory>

class CServerReceiveBuffer {
public:
    static constexpr int kSize = 0x50000;  // 327,680
    static constexpr int32_t kMaxFrameLength = kSize - 4;

    enum FrameStatus {
        FRAME_INCOMPLETE,  // no whole frame is buffered (read more)
        FRAME_WHOLE,       // a whole frame is at the front
        FRAME_BAD,         // the frame at the front has a length that can never be cut
    };

    CServerReceiveBuffer();
    CServerReceiveBuffer(const CServerReceiveBuffer&) = delete;
    CServerReceiveBuffer& operator=(const CServerReceiveBuffer&) = delete;

    // Forgets every buffered byte.
    void Empty() { m_start = m_end = 0; }
    int Buffered() const { return m_end - m_start; }

    // Room for a read after the buffered bytes (moved to the front first when they are not
    // there). Never 0 while the status is FRAME_INCOMPLETE: a frame that fits the buffer can
    // always be completed.
    BYTE* FreeSpace(int& nBytes);
    // The read put nBytes into FreeSpace.
    void Added(int nBytes);

    // The state of the frame at the front; its kind when it is whole.
    FrameStatus Peek(uint16_t& nKind) const
    {
        if (m_end - m_start < 4)
            return FRAME_INCOMPLETE;
        const int32_t length = FrontLength();
        if (length < 2 || (length & 1) || length > kMaxFrameLength)
            return FRAME_BAD;
        if (length > m_end - m_start - 4)
            return FRAME_INCOMPLETE;
        const BYTE* kind = m_data.get() + m_start + 4;
        nKind = (uint16_t)(kind[0] | (kind[1] << 8));
        return FRAME_WHOLE;
    }
    // Takes the whole frame at the front (Peek said FRAME_WHOLE) and lets the message that the
    // holder makes for its kind parse it. FALSE when no message came of it: no class carries
    // the kind, or the payload was refused; the frame is gone all the same.
    BOOL Cut(MsgHolderStruct& holder);
    // Drops the whole frame at the front.
    void Skip()
    {
        uint16_t kind = 0;
        if (Peek(kind) != FRAME_WHOLE)
            return;
        m_start += FrontLength() + 4;
        if (m_start == m_end)
            m_start = m_end = 0;
    }

private:
    // L, little-endian, byte by byte.
    int32_t FrontLength() const
    {
        const BYTE* at = m_data.get() + m_start;
        return (int32_t)((uint32_t)at[0] | ((uint32_t)at[1] << 8) | ((uint32_t)at[2] << 16) |
                         ((uint32_t)at[3] << 24));
    }

    std::unique_ptr<BYTE[]> m_data;
    int m_start = 0;
    int m_end = 0;
};
