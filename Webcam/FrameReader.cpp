/*
 * Builds the header-and-JPEG frame to send and, in the reader, runs a two-phase state machine that
 * lasts across Feed calls. Header bytes collect in m_header until eight are held, and an accepted
 * header opens a frame whose bytes collect in m_frame until the announced length is reached. A
 * header or a frame may therefore span any number of Feed calls, and Reset returns the reader to
 * searching for a header.
 */
#include "Webcam/FrameReader.h"

#include <algorithm>
#include <cstring>
#include <new>

std::vector<BYTE> BuildWebcamFrame(const BYTE* jpeg, DWORD length)
{
    std::vector<BYTE> frame(kWebcamFrameHeaderSize + length);
    frame[0] = frame[1] = frame[2] = '@';
    frame[3] = 0;  // spare
    // Lowest byte first: length 0x1234 is sent as 34 12 00 00.
    for (int i = 0; i < 4; ++i)
        frame[4 + i] = static_cast<BYTE>(length >> (8 * i));
    if (length)
        std::memcpy(frame.data() + kWebcamFrameHeaderSize, jpeg, length);
    return frame;
}

void CWebcamFrameReader::Reset()
{
    m_headerCount = 0;
    m_receivedCount = 0;
    m_expectedLength = 0;
    m_frame.reset();
    m_frameOpen = false;
}

void CWebcamFrameReader::Feed(const BYTE* data, size_t length, const FrameHandler& onFrame)
{
    size_t pos = 0;
    for (;;) {
        if (m_frameOpen) {
            // Never more than the frame still lacks, so the bytes after it stay for the next
            // header.
            const size_t take = std::min<size_t>(m_expectedLength - m_receivedCount, length - pos);
            if (take) {
                std::memcpy(m_frame.get() + m_receivedCount, data + pos, take);
                pos += take;
                m_receivedCount += static_cast<DWORD>(take);
            }
            if (m_receivedCount < m_expectedLength)
                return;  // the input is spent
            // The buffer is moved out and the reader reset before the handler runs, so the reader
            // is already back at header search; the buffer is freed when this pass of the loop
            // ends.
            std::unique_ptr<BYTE[]> frame = std::move(m_frame);
            const DWORD frameLength = m_expectedLength;
            Reset();
            onFrame(frame.get(), frameLength);
            continue;
        }
        if (pos >= length)
            return;
        // The search runs only before a header begins; a header cut off by the end of a piece
        // resumes without searching.
        if (m_headerCount == 0) {
            const void* at = std::memchr(data + pos, '@', length - pos);
            if (!at)
                return;  // nothing here can begin a frame
            pos = static_cast<size_t>(static_cast<const BYTE*>(at) - data);
        }
        // A header arriving as 3 bytes and then 5 stores 3 and returns below; the next call
        // completes it.
        const size_t take = std::min<size_t>(kWebcamFrameHeaderSize - m_headerCount, length - pos);
        std::memcpy(m_header + m_headerCount, data + pos, take);
        pos += take;
        m_headerCount += static_cast<DWORD>(take);
        if (m_headerCount < kWebcamFrameHeaderSize)
            return;
        m_headerCount = 0;
        if (m_header[0] != '@' || m_header[1] != '@' || m_header[2] != '@') {
            ++m_droppedHeaders;  // the eight bytes go whole; the search for '@' goes on after them
            continue;
        }
        const DWORD announced = static_cast<DWORD>(m_header[4]) | static_cast<DWORD>(m_header[5]) << 8 |
                                static_cast<DWORD>(m_header[6]) << 16 | static_cast<DWORD>(m_header[7]) << 24;
        if (announced > kWebcamMaxFrameLength) {
            ++m_droppedHeaders;
            continue;
        }
        // Length 0 allocates nothing: the frame opens with a null buffer and completes on the next
        // pass, calling the handler with null and 0.
        if (announced) {
            m_frame.reset(new (std::nothrow) BYTE[announced]);
            if (!m_frame) {
                ++m_droppedHeaders;
                continue;
            }
        }
        m_expectedLength = announced;
        m_receivedCount = 0;
        m_frameOpen = true;
    }
}
