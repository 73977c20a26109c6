// mmio: reading RIFF files, through the layer's files or an I/O procedure of the caller's.
// Every step is bounded by the file's own bytes: a chunk size that points past the end only
// makes the next read fail.
#include "platform/media/mmsystem.h"

#include "platform/win/paths.h"

#include <cstdio>
#include <cstring>

namespace {

// A handle is a pointer to this object; info is what the I/O procedure receives as its LPSTR, so
// the procedure and its state travel together.
struct MmioFile {
    MMIOINFO info{};
    FILE* file = nullptr;  // when the caller gave no procedure
};

// The procedure over the layer's files.
LRESULT CALLBACK FileProc(LPSTR infoText, UINT message, LPARAM param1, LPARAM param2)
{
    auto* info = reinterpret_cast<LPMMIOINFO>(infoText);
    // mmioOpenA stores the FILE* in adwInfo[0] when it installs this procedure; that is the only
    // place it comes from.
    auto* file = reinterpret_cast<FILE*>(info->adwInfo[0]);
    switch (message) {
    case MMIOM_READ: {
        // At end of file fread returns a short count or 0, which is returned as is, so a reader
        // sees 0 rather than -1; lDiskOffset advances only by the bytes actually read.
        const size_t got = std::fread(reinterpret_cast<void*>(param1), 1, static_cast<size_t>(param2), file);
        info->lDiskOffset += static_cast<LONG>(got);
        return static_cast<LRESULT>(got);
    }
    case MMIOM_SEEK:
        if (std::fseek(file, static_cast<long>(param1), static_cast<int>(param2)) != 0)
            return -1;
        // The new absolute position from ftell is returned, which is what mmioSeek hands back and
        // what mmioDescend compares against the position it asked for.
        info->lDiskOffset = static_cast<LONG>(std::ftell(file));
        return info->lDiskOffset;
    case MMIOM_CLOSE:
        return std::fclose(file) == 0 ? 0 : MMIOERR_CANNOTCLOSE;
    default:
        return -1;
    }
}

MmioFile* Get(HMMIO handle)
{
    return reinterpret_cast<MmioFile*>(handle);
}

LRESULT Call(MmioFile* f, UINT message, LPARAM param1, LPARAM param2)
{
    return f->info.pIOProc(reinterpret_cast<LPSTR>(&f->info), message, param1, param2);
}

DWORD ReadWord(const unsigned char* p)
{
    // Little-endian 32-bit read; the top byte is widened to DWORD before shifting so bit 31 never
    // goes through a signed int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
}

}  // namespace

HMMIO mmioOpenA(LPSTR fileName, LPMMIOINFO info, DWORD flags)
{
    auto* f = new MmioFile;
    // With the caller's procedure, its MMIOINFO is copied, the offset reset, and hmmio set before
    // MMIOM_OPEN so the procedure already sees its handle; any nonzero result counts as failure.
    if (info && info->pIOProc) {
        f->info = *info;
        f->info.lDiskOffset = 0;
        f->info.hmmio = reinterpret_cast<HMMIO>(f);
        f->info.dwFlags = flags;
        if (Call(f, MMIOM_OPEN, reinterpret_cast<LPARAM>(fileName), 0) != 0) {
            info->wErrorRet = MMIOERR_CANNOTOPEN;
            delete f;
            return nullptr;
        }
        return f->info.hmmio;
    }
    // The low two bits choose the mode: MMIO_WRITE truncates with "wb", MMIO_READWRITE opens
    // "r+b", and every other value, including 3, reads with "rb".
    const char* mode = (flags & 3) == MMIO_WRITE ? "wb" : (flags & 3) == MMIO_READWRITE ? "r+b" : "rb";
    FILE* file = fileName ? std::fopen(velor::platform::MapPath(fileName).c_str(), mode) : nullptr;
    if (!file) {
        if (info)
            info->wErrorRet = MMIOERR_CANNOTOPEN;
        delete f;
        return nullptr;
    }
    f->info.pIOProc = &FileProc;
    f->info.adwInfo[0] = reinterpret_cast<DWORD_PTR>(file);
    f->info.dwFlags = flags;
    f->info.hmmio = reinterpret_cast<HMMIO>(f);
    return f->info.hmmio;
}

MMRESULT mmioClose(HMMIO handle, UINT)
{
    MmioFile* f = Get(handle);
    if (!f)
        return MMSYSERR_INVALHANDLE;
    const LRESULT r = Call(f, MMIOM_CLOSE, 0, 0);
    // The object is freed even when closing fails, so the handle is dead either way.
    delete f;
    return r == 0 ? MMSYSERR_NOERROR : MMIOERR_CANNOTCLOSE;
}

LONG mmioRead(HMMIO handle, HPSTR buffer, LONG count)
{
    MmioFile* f = Get(handle);
    if (!f || !buffer || count < 0)
        return -1;
    return static_cast<LONG>(Call(f, MMIOM_READ, reinterpret_cast<LPARAM>(buffer), count));
}

LONG mmioSeek(HMMIO handle, LONG offset, int origin)
{
    MmioFile* f = Get(handle);
    if (!f)
        return -1;
    return static_cast<LONG>(Call(f, MMIOM_SEEK, offset, origin));
}

MMRESULT mmioDescend(HMMIO handle, LPMMCKINFO chunk, const MMCKINFO* parent, UINT flags)
{
    if (!Get(handle) || !chunk)
        return MMSYSERR_INVALPARAM;
    // The search is bounded by the parent's data end (dwDataOffset 12, cksize 100: end 112);
    // without a parent only a failed read stops it.
    const int64_t end = parent ? int64_t(parent->dwDataOffset) + parent->cksize : INT64_MAX;
    int64_t position = mmioSeek(handle, 0, SEEK_CUR);
    if (position < 0)
        return MMIOERR_CANNOTSEEK;
    for (;;) {
        if (position + 8 > end)
            return MMIOERR_CHUNKNOTFOUND;
        unsigned char header[12];
        if (mmioRead(handle, reinterpret_cast<HPSTR>(header), 8) != 8)
            return MMIOERR_CHUNKNOTFOUND;
        const FOURCC id = ReadWord(header);
        const DWORD size = ReadWord(header + 4);
        const bool hasType = id == FOURCC_RIFF || id == FOURCC_LIST;
        FOURCC type = 0;
        if (hasType) {
            if (mmioRead(handle, reinterpret_cast<HPSTR>(header + 8), 4) != 4)
                return MMIOERR_CHUNKNOTFOUND;
            type = ReadWord(header + 8);
        }
        bool found;
        // Flags are checked in this order, so FINDRIFF wins over FINDLIST over FINDCHUNK; no flag
        // accepts the first chunk.
        if (flags & MMIO_FINDRIFF)
            found = id == FOURCC_RIFF && type == chunk->fccType;
        else if (flags & MMIO_FINDLIST)
            found = id == FOURCC_LIST && type == chunk->fccType;
        else if (flags & MMIO_FINDCHUNK)
            found = id == chunk->ckid;
        else
            found = true;
        if (found) {
            chunk->ckid = id;
            chunk->cksize = size;
            chunk->fccType = type;
            // dwDataOffset is just past the 8-byte header, which for RIFF and LIST is the form
            // type, while the file is left after the type.
            chunk->dwDataOffset = static_cast<DWORD>(position + 8);
            chunk->dwFlags = 0;
            return MMSYSERR_NOERROR;
        }
        // Skips header, data and the pad byte of an odd size: a chunk at 12 with size 5 gives 12 +
        // 8 + 5 + 1 = 26.
        const int64_t next = position + 8 + int64_t(size) + (size & 1);
        if (next > end || next > INT32_MAX || mmioSeek(handle, static_cast<LONG>(next), SEEK_SET) != next)
            return MMIOERR_CHUNKNOTFOUND;
        position = next;
    }
}

MMRESULT mmioAscend(HMMIO handle, LPMMCKINFO chunk, UINT)
{
    if (!Get(handle) || !chunk)
        return MMSYSERR_INVALPARAM;
    // Data offset, size and pad byte: dwDataOffset 20, cksize 7 gives 28; a RIFF or LIST size
    // includes its form type, so this lands at the chunk's end too.
    const int64_t next = int64_t(chunk->dwDataOffset) + chunk->cksize + (chunk->cksize & 1);
    if (next > INT32_MAX || mmioSeek(handle, static_cast<LONG>(next), SEEK_SET) != next)
        return MMIOERR_CANNOTSEEK;
    return MMSYSERR_NOERROR;
}
