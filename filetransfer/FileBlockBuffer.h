// The open file's bytes pass through one buffer on either side of the file link, so that the
// file is read and written in large pieces while the wire keeps its blocks of at most
// kFileBlockSize bytes: the sending side reads the file a buffer at a time and serves its blocks
// from there; the receiving side gathers the blocks it acknowledges and writes them when the
// buffer is full, and whenever asked (the end of the file, a failure, a cancel, a closed link).
#pragma once

#include "filetransfer/FileTransferWire.h"
#include "platform/framework/file.h"

#include <memory>

class CFileBlockBuffer {
public:
    // Sixteen blocks: a whole number of blocks and of 4 KiB pages.
    static constexpr UINT kSize = 16 * kFileBlockSize;

    // Takes the buffer for a newly opened file; what an earlier file left is forgotten.
    void Open();
    // Gives the buffer up; bytes not yet written are lost (Flush first to keep them).
    void Release();
    bool IsOpen() const { return m_pData != nullptr; }

    // Sending: the next block of the file, of at most kFileBlockSize bytes; count is 0 at the
    // end of the file. Every block but the last is whole. A read that fails throws as CFile::Read.
    const BYTE* NextBlock(CFile& file, UINT& count);

    // Receiving: keeps a block of at most kFileBlockSize bytes for the file, writing what was
    // gathered when the buffer cannot take another block. A write that fails throws as
    // CFile::Write; the bytes it concerned are given up, so that nothing is written twice.
    void Add(CFile& file, const BYTE* data, UINT length);
    // Writes what was gathered (throws as Add).
    void Flush(CFile& file);
    // Bytes gathered and not yet written.
    UINT Pending() const { return m_nEnd - m_nStart; }

private:
    std::unique_ptr<BYTE[]> m_pData;
    // The unserved (sending) or unwritten (receiving) bytes are [m_nStart, m_nEnd).
    UINT m_nStart = 0, m_nEnd = 0;
    // The sending side's last read came short: the file has no more to give.
    bool m_bAtEnd = false;
};
