// A CxFile over bytes in memory: either a caller's buffer (decoding a frame; the caller keeps it)
// or a buffer of the stream's own that grows in steps of 4096 bytes (encoding a frame).
#pragma once

#include "imagecodec/xFile.h"

class CxMemFile : public CxFile {
public:
    // Over a caller's buffer (not owned, open at once), or, with a null buffer, a closed stream
    // that owns what Open and writing allocate.
    explicit CxMemFile(BYTE* pBuffer = nullptr, DWORD size = 0);
    ~CxMemFile() override;
    CxMemFile(const CxMemFile&) = delete;
    CxMemFile& operator=(const CxMemFile&) = delete;

    // Only on a closed stream: a fresh own buffer, empty.
    BOOL Open();
    // The bytes. With bDetachBuffer the stream gives up the buffer and the caller frees it with
    // free().
    BYTE* GetBuffer(BOOL bDetachBuffer = TRUE);

    BOOL Close() override;
    size_t Read(void* buffer, size_t size, size_t count) override;
    size_t Write(const void* buffer, size_t size, size_t count) override;
    BOOL Seek(long offset, int origin) override;
    long Tell() override;
    long Size() override;
    BOOL Flush() override;
    BOOL Eof() override;
    long Error() override;
    BOOL PutC(unsigned char c) override;
    long GetC() override;

    // Bytes allocated for the buffer (what Write has grown it to).
    size_t GetAllocated() const { return m_Allocated; }

    // The stream never grows beyond this: positions and sizes are 32-bit signed in the codec's
    // formats, and a stray seek must not turn into a huge allocation.
    static constexpr size_t kMaxSize = 0x7FFFFFFF;

protected:
    // Makes room for n bytes in a buffer the stream owns; false (old buffer kept) when it cannot.
    bool Alloc(size_t n);

    BYTE* m_pBuffer = nullptr;
    size_t m_Size = 0;       // valid bytes
    size_t m_Allocated = 0;  // bytes allocated
    long m_Position = 0;     // never negative; may lie past the end after a seek
    bool m_bFreeOnClose = true;
};
