// The AVI 1.0 file writer under vfw.h: one uncompressed video stream.
//
//   RIFF 'AVI '
//     LIST 'hdrl'  avih (56 bytes)
//                  LIST 'strl' [ strh (56 bytes)  strf (BITMAPINFOHEADER, 40)  strn (name) ]
//     LIST 'movi'  '00db' chunks, one frame each, padded to an even size
//     idx1         16 bytes a frame: '00db', AVIIF_KEYFRAME, offset from 'movi', size
//
// The header is written with the first frame (or at close) and written again at close with the
// frame count and sizes; the index is kept in memory until then.
#pragma once

#include "platform/win/wintypes.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace velor::platform {

// The largest file the writer makes: AVI 1.0's RIFF limit.
constexpr uint64_t kAviFileLimit = uint64_t(1) << 30;

struct AviVideoFormat {
    DWORD handler = 0;
    DWORD scale = 1;
    DWORD rate = 1;
    DWORD quality = 0;
    DWORD suggestedBufferSize = 0;
    RECT frame = {};
    // The BITMAPINFOHEADER fields.
    LONG width = 0;
    LONG height = 0;
    WORD planes = 1;
    WORD bitCount = 24;
    DWORD compression = 0;
    DWORD sizeImage = 0;
    std::string name;  // the stream's name; no 'strn' chunk when empty
};

class AviWriter {
public:
    AviWriter() = default;
    ~AviWriter();
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    bool Create(const std::string& fsPath);
    void SetFormat(const AviVideoFormat& format) { m_format = format; }
    // False when the file cannot take the frame (write error, or the size limit reached);
    // `full` then tells the limit from an error. The file stays valid either way.
    bool WriteFrame(const void* data, uint32_t size, bool* full);
    // Writes the index and the final header; the file is complete after it.
    bool Finish();
    uint32_t Frames() const { return static_cast<uint32_t>(m_index.size()); }

private:
    bool WriteHeader();
    uint32_t StrnBytes() const;
    // Where the frames' list type 'movi' stands: index offsets count from it.
    uint32_t MoviFourccOffset() const;
    uint32_t HeaderBytes() const { return MoviFourccOffset() + 4; }

    struct IndexEntry {
        uint32_t offset;
        uint32_t size;
    };

    FILE* m_file = nullptr;
    AviVideoFormat m_format;
    std::vector<IndexEntry> m_index;
    uint64_t m_end = 0;  // bytes written so far
    uint32_t m_largest = 0;
    bool m_headerWritten = false;
};

// Tests make the limit small to reach it quickly; 0 restores kAviFileLimit.
void SetAviFileLimitForTesting(uint64_t bytes);

}  // namespace velor::platform
