// fuzz-deps: Voice
//
// RIFF wave headers: any bytes through CWaveUtil::ReadWaveInfo over an mmio procedure reading
// memory. It never reads past the input, keeps the read position, and a data chunk it finds
// starts inside the input.
//
// Input: a wave file.
#include "Voice/WaveAudio.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The input bytes that MemoryProc serves. Their address rides in adwInfo[0] of the MMIOINFO, so
// the procedure can find them from the info block it is handed.
struct Memory {
    const uint8_t* data;
    size_t size;
};

// An mmio I/O procedure over memory. It keeps the position itself in lDiskOffset: reads and seeks
// move it, and open and close need no work.
LRESULT CALLBACK MemoryProc(LPSTR infoText, UINT message, LPARAM p1, LPARAM p2)
{
    auto* info = reinterpret_cast<LPMMIOINFO>(infoText);
    auto* memory = reinterpret_cast<const Memory*>(info->adwInfo[0]);
    switch (message) {
    case MMIOM_OPEN:
    case MMIOM_CLOSE:
        return 0;
    case MMIOM_READ: {
        const int64_t at = info->lDiskOffset;
        int64_t n = static_cast<int64_t>(memory->size) - at;
        // n is what remains past the offset, capped at the p2 bytes asked for, and 0 once the
        // offset lies at or past the end. For example, size 10, offset 8 and a request of 4 give
        // 2.
        n = n < 0 ? 0 : (n > p2 ? p2 : n);
        if (n > 0)
            std::memcpy(reinterpret_cast<void*>(p1), memory->data + at, static_cast<size_t>(n));
        info->lDiskOffset += static_cast<LONG>(n);
        return n;
    }
    case MMIOM_SEEK: {
        // SEEK_SET counts from 0, SEEK_CUR from the current offset, and any other origin from the
        // end. A target below zero or above INT32_MAX gets -1, so the LONG offset cannot wrap; a
        // target past the end is accepted and later reads give 0 bytes.
        const int64_t base = p2 == SEEK_SET ? 0 : p2 == SEEK_CUR ? info->lDiskOffset : static_cast<int64_t>(memory->size);
        const int64_t to = base + p1;
        if (to < 0 || to > INT32_MAX)
            return -1;
        info->lDiskOffset = static_cast<LONG>(to);
        return info->lDiskOffset;
    }
    }
    return -1;
}

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_wave_info: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Memory memory{data, size};
    MMIOINFO info{};
    info.pIOProc = &MemoryProc;
    info.adwInfo[0] = reinterpret_cast<DWORD_PTR>(&memory);
    HMMIO mmio = mmioOpenA(nullptr, &info, MMIO_READ);
    Check(mmio != nullptr, "open failed");
    // A start in the middle makes the position check below meaningful; for inputs of 0 or 1 byte
    // the start is 0.
    const LONG start = static_cast<LONG>(size / 2);
    mmioSeek(mmio, start, SEEK_SET);
    WAVEFORMATEX format{};
    DWORD offset = 0, length = 0;
    const BOOL found = CWaveUtil::ReadWaveInfo(mmio, &format, &offset, &length);
    Check(mmioSeek(mmio, 0, SEEK_CUR) == start, "read position moved");
    if (found)
        Check(offset >= 20 && offset <= size, "data chunk outside the file");
    mmioClose(mmio, 0);
    return 0;
}
