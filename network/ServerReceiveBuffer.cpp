/*
 * Buffered bytes move to the front only when a read needs room, and each whole frame is taken off
 * the front and handed to the message made for its kind.
 */
#include "network/ServerReceiveBuffer.h"

#include <cstring>

CServerReceiveBuffer::CServerReceiveBuffer() : m_data(new BYTE[kSize]) {}

BYTE* CServerReceiveBuffer::FreeSpace(int& nBytes)
{
    // Compaction happens only when bytes were cut: with start 100 and end 300, the 200 buffered
    // bytes move to 0 and end becomes 200.
    if (m_start > 0) {
        int buffered = Buffered();
        if (buffered > 0)
            std::memmove(m_data.get(), m_data.get() + m_start, (size_t)buffered);
        m_start = 0;
        m_end = buffered;
    }
    nBytes = kSize - m_end;
    return m_data.get() + m_end;
}

void CServerReceiveBuffer::Added(int nBytes)
{
    // A count that is not positive or exceeds the free room is ignored, so end never passes kSize.
    if (nBytes > 0 && nBytes <= kSize - m_end)
        m_end += nBytes;
}

BOOL CServerReceiveBuffer::Cut(MsgHolderStruct& holder)
{
    uint16_t kind = 0;
    if (Peek(kind) != FRAME_WHOLE)
        return FALSE;
    int frameBytes = FrontLength() + 4;
    BYTE* frame = m_data.get() + m_start;
    // The frame is taken before the message is made, so a frame of an unknown kind or a refused
    // payload is dropped as well; resetting an emptied buffer lets the next FreeSpace move
    // nothing.
    m_start += frameBytes;
    if (m_start == m_end)
        m_start = m_end = 0;
    if (!holder.CreateByKind(kind))
        return FALSE;
    // The message sees this one frame alone, so its removal of the frame moves no other bytes.
    int fill = frameBytes;
    if (!holder.message->Parse(frame, fill)) {
        holder.Clear();
        return FALSE;
    }
    return TRUE;
}
