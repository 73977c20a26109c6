// The byte stream every codec reads and writes. The meanings are stdio's: Read and Write count
// whole items, Seek takes an origin of 0 (start), 1 (position) or 2 (end), Eof is true at or past
// the end. CxMemFile is the one stream the program uses.
#pragma once

#include "platform/win/wintypes.h"

#include <cstddef>

class CxFile {
public:
    virtual ~CxFile() = default;

    // Releases what the stream owns.
    virtual BOOL Close() = 0;
    // Reads up to size x count bytes; returns the number of whole items read.
    virtual size_t Read(void* buffer, size_t size, size_t count) = 0;
    // Writes size x count bytes; returns count, or 0 when nothing could be written.
    virtual size_t Write(const void* buffer, size_t size, size_t count) = 0;
    virtual BOOL Seek(long offset, int origin) = 0;
    // The position, -1 when closed.
    virtual long Tell() = 0;
    // The number of bytes in the stream, -1 when closed.
    virtual long Size() = 0;
    virtual BOOL Flush() = 0;
    virtual BOOL Eof() = 0;
    // Non-zero when the position lies past the end (-1 when closed).
    virtual long Error() = 0;
    virtual BOOL PutC(unsigned char c)
    {
        return Write(&c, 1, 1) == 1;
    }
    // The next byte, or -1 at the end.
    virtual long GetC() = 0;
};

// Stream origins for CxFile::Seek.
constexpr int kSeekSet = 0;
constexpr int kSeekCur = 1;
constexpr int kSeekEnd = 2;
