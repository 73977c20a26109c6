#include "filetransfer/FileBlockBuffer.h"

#include <algorithm>
#include <cstring>

void CFileBlockBuffer::Open()
{
    if (!m_pData)
        m_pData.reset(new BYTE[kSize]);
    m_nStart = m_nEnd = 0;
    m_bAtEnd = false;
}

void CFileBlockBuffer::Release()
{
    m_pData.reset();
    m_nStart = m_nEnd = 0;
    m_bAtEnd = false;
}

const BYTE* CFileBlockBuffer::NextBlock(CFile& file, UINT& count)
{
    if (Pending() < (UINT)kFileBlockSize && !m_bAtEnd) {
        // The few bytes left move to the front, and the file fills the rest: CFile::Read reads
        // on until the count is met, so a short read is the end of the file.
        const UINT left = Pending();
        if (left && m_nStart)
            std::memmove(m_pData.get(), m_pData.get() + m_nStart, left);
        m_nStart = 0;
        m_nEnd = left;
        const UINT room = kSize - left;
        const UINT got = file.Read(m_pData.get() + left, room);
        m_nEnd += got;
        m_bAtEnd = got < room;
    }
    count = std::min(Pending(), (UINT)kFileBlockSize);
    const BYTE* block = m_pData.get() + m_nStart;
    m_nStart += count;
    return block;
}

void CFileBlockBuffer::Add(CFile& file, const BYTE* data, UINT length)
{
    if (m_nEnd + length > kSize)
        Flush(file);
    std::memcpy(m_pData.get() + m_nEnd, data, length);
    m_nEnd += length;
}

void CFileBlockBuffer::Flush(CFile& file)
{
    const UINT start = m_nStart, end = m_nEnd;
    // Taken out before the write: a write that fails part-way must not be repeated.
    m_nStart = m_nEnd = 0;
    if (end > start)
        file.Write(m_pData.get() + start, end - start);
}
