/*
 * Implements a stream over bytes in memory. A caller's buffer is read in place, and it is copied
 * into a buffer of the stream's own the first time it is written. An owned buffer grows by realloc
 * in 4096-byte steps. m_bFreeOnClose marks ownership: it decides whether Close frees the buffer
 * and whether Alloc may realloc it. Reads stop at m_Size, and the position may lie beyond the end.
 */
#include "imagecodec/xMemFile.h"

#include <climits>
#include <cstdlib>
#include <cstring>

// A null buffer gives size 0 and ownership, but the stream stays closed until Open, since every
// call checks m_pBuffer.
CxMemFile::CxMemFile(BYTE* pBuffer, DWORD size)
    : m_pBuffer(pBuffer), m_Size(pBuffer ? size : 0), m_Allocated(pBuffer ? size : 0),
      m_bFreeOnClose(pBuffer == nullptr)
{
}

CxMemFile::~CxMemFile()
{
    Close();
}

BOOL CxMemFile::Open()
{
    if (m_pBuffer)
        return FALSE;
    // One byte makes m_pBuffer non-null, which marks the stream open. m_Allocated stays 0, so the
    // first Write reallocs.
    m_pBuffer = static_cast<BYTE*>(malloc(1));
    m_Position = 0;
    m_Size = 0;
    m_Allocated = 0;
    m_bFreeOnClose = true;
    return m_pBuffer != nullptr;
}

BYTE* CxMemFile::GetBuffer(BOOL bDetachBuffer)
{
    if (bDetachBuffer)
        m_bFreeOnClose = false;
    return m_pBuffer;
}

BOOL CxMemFile::Close()
{
    if (m_pBuffer && m_bFreeOnClose) {
        free(m_pBuffer);
        m_pBuffer = nullptr;
        m_Size = 0;
        m_Allocated = 0;
        m_Position = 0;
    }
    return TRUE;
}

size_t CxMemFile::Read(void* buffer, size_t size, size_t count)
{
    if (!m_pBuffer || !buffer || size == 0 || count == 0)
        return 0;
    size_t position = static_cast<size_t>(m_Position);
    if (position >= m_Size)
        return 0;
    size_t left = m_Size - position;
    // With size 4, count 3 and 10 bytes left, 3 > 2, so all 10 bytes are copied and 2 is returned;
    // the partial element is copied but not counted.
    size_t wanted = count > left / size ? left : size * count;
    memcpy(buffer, m_pBuffer + position, wanted);
    m_Position += static_cast<long>(wanted);
    return wanted / size;
}

size_t CxMemFile::Write(const void* buffer, size_t size, size_t count)
{
    if (!m_pBuffer || !buffer || size == 0 || count == 0)
        return 0;
    // Both size*count and position+bytes must stay within kMaxSize; either failure writes nothing.
    if (count > kMaxSize / size)
        return 0;
    size_t bytes = size * count;
    size_t position = static_cast<size_t>(m_Position);
    if (position > kMaxSize - bytes)
        return 0;
    size_t end = position + bytes;
    // Over a caller's buffer, even an in-range write first copies into owned memory, so the
    // caller's bytes are never changed.
    if (end > m_Allocated || !m_bFreeOnClose) {
        if (!Alloc(end))
            return 0;
    }
    // A write after a seek past the end leaves no stale bytes between the old end and it.
    if (position > m_Size)
        memset(m_pBuffer + m_Size, 0, position - m_Size);
    memcpy(m_pBuffer + position, buffer, bytes);
    m_Position = static_cast<long>(end);
    if (end > m_Size)
        m_Size = end;
    return count;
}

BOOL CxMemFile::Seek(long offset, int origin)
{
    if (!m_pBuffer)
        return FALSE;
    long base;
    switch (origin) {
    case kSeekSet: base = 0; break;
    case kSeekCur: base = m_Position; break;
    case kSeekEnd: base = static_cast<long>(m_Size); break;
    default: return FALSE;
    }
    long position;
    if (__builtin_add_overflow(base, offset, &position))
        position = offset < 0 ? 0 : LONG_MAX;
    m_Position = position < 0 ? 0 : position;
    return TRUE;
}

long CxMemFile::Tell()
{
    return m_pBuffer ? m_Position : -1;
}

long CxMemFile::Size()
{
    return m_pBuffer ? static_cast<long>(m_Size) : -1;
}

BOOL CxMemFile::Flush()
{
    return m_pBuffer != nullptr;
}

BOOL CxMemFile::Eof()
{
    return !m_pBuffer || static_cast<size_t>(m_Position) >= m_Size;
}

long CxMemFile::Error()
{
    if (!m_pBuffer)
        return -1;
    return static_cast<size_t>(m_Position) > m_Size ? 1 : 0;
}

BOOL CxMemFile::PutC(unsigned char c)
{
    if (!m_pBuffer)
        return FALSE;
    return Write(&c, 1, 1) == 1;
}

long CxMemFile::GetC()
{
    if (Eof())
        return -1;
    return m_pBuffer[m_Position++];
}

bool CxMemFile::Alloc(size_t n)
{
    if (n <= m_Allocated && m_bFreeOnClose)
        return true;
    // Always the next multiple of 4096 above what is needed.
    size_t rounded = (n / 4096) * 4096 + 4096;
    BYTE* grown;
    if (m_bFreeOnClose) {
        grown = static_cast<BYTE*>(realloc(m_pBuffer, rounded));
    } else {
        // A caller's buffer is never reallocated: the stream copies it into one of its own.
        grown = static_cast<BYTE*>(malloc(rounded));
        if (grown && m_Size)
            memcpy(grown, m_pBuffer, m_Size);
    }
    if (!grown)
        return false;
    m_pBuffer = grown;
    m_Allocated = rounded;
    m_bFreeOnClose = true;
    return true;
}
