/*
 * Reads and writes Windows and OS/2 bitmaps, with or without the 14-byte file header. Decode reads
 * the file header, ReadHeader turns each accepted information-header size into a BmpHeader, and
 * the picture is created at 1, 4, 8 or 24 bits before masks, palette and pixels are read. 16- and
 * 32-bit pixels become 24-bit rows, run-length data is expanded pixel by pixel, and top-down files
 * are flipped at the end. Encode writes both headers from the image's header, then the palette and
 * pixels straight from the DIB block.
 */
#include "imagecodec/xImageBMP.h"

#include "imagecodec/xFile.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Compression values of the information header.
constexpr DWORD kBiRgb = 0;
constexpr DWORD kBiRle8 = 1;
constexpr DWORD kBiRle4 = 2;
constexpr DWORD kBiBitfields = 3;

// Header sizes: the OS/2 core header, the Windows one, OS/2 version 2, and the Windows V2 to V5
// headers that carry the colour masks inside them.
constexpr DWORD kCoreHeader = 12;
constexpr DWORD kInfoHeader = 40;
constexpr DWORD kOs2Header = 64;
constexpr DWORD kMaskedHeaders[] = {52, 56, 108, 124};
// Unlisted larger headers are skipped only up to this size.
constexpr DWORD kMaxHeader = 4096;

constexpr size_t kFileHeader = 14;

uint16_t Le16(const BYTE* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Le32(const BYTE* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void PutLe16(BYTE*& p, uint32_t v)
{
    *p++ = BYTE(v);
    *p++ = BYTE(v >> 8);
}

void PutLe32(BYTE*& p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        *p++ = BYTE(v >> (8 * i));
}

// Reads up to n bytes; whatever the input lacks is left zero.
size_t ReadOrZero(CxFile* f, BYTE* dest, size_t n)
{
    size_t got = f->Read(dest, 1, n);
    if (got < n)
        memset(dest + got, 0, n - got);
    return got;
}

// A shift by a signed count: a negative count shifts the other way.
uint32_t Shift(uint32_t v, int count)
{
    // A shift by 32 or more is undefined for a 32-bit value, so it gives 0.
    if (count >= 32 || count <= -32)
        return 0;
    return count >= 0 ? v >> count : v << -count;
}

}  // namespace

struct CxImageBMP::BmpHeader {
    bool core = false;       // OS/2 core header: 3-byte palette entries
    DWORD size = 0;          // header size
    int64_t width = 0;
    int64_t height = 0;      // as stored: negative means top-down rows
    WORD planes = 0;
    WORD bpp = 0;
    DWORD compression = 0;
    DWORD sizeImage = 0;
    LONG xPels = 0;
    LONG yPels = 0;
    DWORD clrUsed = 0;
    DWORD masks[3] = {};     // red, green, blue
    bool masksInHeader = false;
};

bool CxImageBMP::ReadHeader(CxFile* hFile, BmpHeader& bmp)
{
    BYTE h[kInfoHeader];
    // Reads 40 bytes even for the 12-byte core header; the excess is sought back below.
    size_t got = hFile->Read(h, 1, sizeof h);
    if (got < 4) {
        SetLastErrorText("Error reading BMP info");
        return false;
    }
    bmp.size = Le32(h);
    if (bmp.size == kCoreHeader) {
        if (got < kCoreHeader) {
            SetLastErrorText("Error reading BMP info");
            return false;
        }
        // Widened to the 40-byte form; the bytes read beyond it are given back.
        bmp.core = true;
        bmp.width = Le16(h + 4);
        // Sign-extended like the 40-byte header's height, so a negative value still means top-down
        // rows.
        bmp.height = static_cast<int16_t>(Le16(h + 6));
        bmp.planes = Le16(h + 8);
        bmp.bpp = Le16(h + 10);
        // After a full 40-byte read the position moves back 28, to just after the 12-byte header,
        // where the palette begins.
        hFile->Seek(-static_cast<long>(got - kCoreHeader), kSeekCur);
        return true;
    }
    if (got < kInfoHeader) {
        SetLastErrorText("Error reading BMP info");
        return false;
    }
    bmp.width = static_cast<int32_t>(Le32(h + 4));
    bmp.height = static_cast<int32_t>(Le32(h + 8));
    bmp.planes = Le16(h + 12);
    bmp.bpp = Le16(h + 14);
    bmp.compression = Le32(h + 16);
    bmp.sizeImage = Le32(h + 20);
    bmp.xPels = static_cast<LONG>(Le32(h + 24));
    bmp.yPels = static_cast<LONG>(Le32(h + 28));
    bmp.clrUsed = Le32(h + 32);

    bool masked = std::find(std::begin(kMaskedHeaders), std::end(kMaskedHeaders), bmp.size) !=
                  std::end(kMaskedHeaders);
    if (bmp.size == kInfoHeader) {
        // as it is
    } else if (masked) {
        BYTE m[12];
        if (hFile->Read(m, 1, sizeof m) != sizeof m) {
            SetLastErrorText("Error reading BMP info");
            return false;
        }
        for (int i = 0; i < 3; ++i)
            bmp.masks[i] = Le32(m + 4 * i);
        bmp.masksInHeader = true;
        // Past the 12 mask bytes the rest is skipped: nothing for 52, 4 for 56, 56 for 108 and 72
        // for 124.
        hFile->Seek(static_cast<long>(bmp.size - kInfoHeader - sizeof m), kSeekCur);
    } else if (bmp.size == kOs2Header) {
        hFile->Seek(kOs2Header - kInfoHeader, kSeekCur);
    } else if (bmp.size > kInfoHeader && bmp.size <= kMaxHeader &&
               static_cast<__int128>(bmp.sizeImage) ==
                   static_cast<__int128>((int64_t(bmp.bpp) * bmp.width + 31) / 32) *
                       std::abs(bmp.height) * 4 &&
               bmp.planes == 1 && bmp.compression == kBiRgb && bmp.clrUsed == 0) {
        // Accepted only when the first 40 bytes describe plain rows: one plane, no compression, no
        // listed colours, and an image size equal to padded stride times height, such as 24 bytes
        // for 3 x 2 pixels at 24 bits.
        hFile->Seek(static_cast<long>(bmp.size - kInfoHeader), kSeekCur);
    } else {
        SetLastErrorText("Error reading BMP info");
        return false;
    }
    return true;
}

BOOL CxImageBMP::Decode(CxFile* hFile)
{
    if (!hFile) {
        SetLastErrorText("null file handler");
        return FALSE;
    }
    // The file header's pixel offset counts from here, so a bitmap inside a larger stream still
    // decodes.
    long start = hFile->Tell();
    BYTE fileHeader[kFileHeader];
    if (hFile->Read(fileHeader, 1, kFileHeader) != kFileHeader) {
        SetLastErrorText("Not a BMP");
        return FALSE;
    }
    DWORD offBits = 0;
    if (fileHeader[0] == 'B' && fileHeader[1] == 'M') {
        offBits = Le32(fileHeader + 10);
    } else {
        // A bare DIB: no file header, the pixels follow the header and palette.
        hFile->Seek(start, kSeekSet);
    }

    BmpHeader bmp;
    if (!ReadHeader(hFile, bmp))
        return FALSE;

    // INT32_MIN has no positive 32-bit magnitude.
    if (bmp.width <= 0 || bmp.height == 0 || bmp.height == INT32_MIN) {
        SetLastErrorText("Error reading BMP info");
        return FALSE;
    }
    bool topDown = bmp.height < 0;
    int64_t height = topDown ? -bmp.height : bmp.height;
    int64_t width = bmp.width;

    // Answered before the size limit, so dimensions of any size are reported, and no pixels are
    // allocated.
    if (info.nEscape == kCxImageEscapeDimensionsOnly) {
        head.biWidth = static_cast<LONG>(width);
        head.biHeight = static_cast<LONG>(height);
        head.biBitCount = bmp.bpp;
        SetLastErrorText("output dimensions returned");
        return TRUE;
    }
    if (width > kCxImageMaxDecodeSide || height > kCxImageMaxDecodeSide) {
        SetLastErrorText(kCxImageTooLarge);
        return FALSE;
    }

    // Which depths and compressions go together.
    DWORD c = bmp.compression;
    bool known;
    switch (bmp.bpp) {
    case 1: known = c == kBiRgb; break;
    case 4: known = c == kBiRgb || c == kBiRle4; break;
    case 8: known = c == kBiRgb || c == kBiRle8; break;
    case 16: known = c == kBiRgb || c == kBiBitfields; break;
    case 24: known = c == kBiRgb; break;
    case 32: known = c == kBiRgb || c == kBiBitfields; break;
    default:
        SetLastErrorText("Error reading BMP info");
        return FALSE;
    }
    if (!known) {
        SetLastErrorText(bmp.bpp <= 8 ? "compression type not supported" : "unknown compression");
        return FALSE;
    }

    // Create rounds 16 and 32 bits up to 24; its own error text is replaced here.
    if (!Create(static_cast<DWORD>(width), static_cast<DWORD>(height), bmp.bpp, CXIMAGE_FORMAT_BMP)) {
        SetLastErrorText("Can't allocate memory");
        return FALSE;
    }
    head.biXPelsPerMeter = bmp.xPels;
    head.biYPelsPerMeter = bmp.yPels;
    SyncHeader();
    // Pixels per metre back to DPI: 3780 gives 96.
    info.xDPI = static_cast<long>(floor(bmp.xPels * 254.0 / 10000 + 0.5));
    info.yDPI = static_cast<long>(floor(bmp.yPels * 254.0 / 10000 + 0.5));

    // Any other non-zero escape cancels after the allocation, before any pixel is read.
    if (info.nEscape) {
        SetLastErrorText("Cancelled");
        return FALSE;
    }

    // Masks of a 40-byte header follow it, before any palette.
    DWORD masks[3] = {0x7C00, 0x03E0, 0x001F};
    // Plain 16-bit files keep the 5-5-5 defaults; bitfield files take the masks from the header or
    // from the 12 bytes after a 40-byte header.
    if (c == kBiBitfields) {
        if (bmp.masksInHeader) {
            std::copy(bmp.masks, bmp.masks + 3, masks);
        } else {
            BYTE m[12];
            ReadOrZero(hFile, m, sizeof m);
            for (int i = 0; i < 3; ++i)
                masks[i] = Le32(m + 4 * i);
        }
    }

    // The palette: at most as many entries as the depth can index; the rest is skipped.
    uint64_t listed = bmp.clrUsed;
    // No listed count means the full palette of an indexed depth: 8 bits lists 256.
    if (listed == 0 && bmp.bpp <= 8)
        listed = 1u << bmp.bpp;
    DWORD entrySize = bmp.core ? 3 : 4;
    // A 24-bit image has no palette, so a 16-bit file listing 10 colours keeps none and, without a
    // pixel offset, skips 40 bytes below.
    DWORD wanted = static_cast<DWORD>(std::min<uint64_t>(listed, GetNumColors()));
    if (wanted) {
        BYTE raw[256 * 4] = {};
        ReadOrZero(hFile, raw, size_t(wanted) * entrySize);
        RGBQUAD pal[256] = {};
        for (DWORD i = 0; i < wanted; ++i)
            pal[i] = RGBQUAD{raw[i * entrySize], raw[i * entrySize + 1], raw[i * entrySize + 2], 0};
        SetPalette(pal, wanted);
    }
    // A known pixel offset takes precedence over counting palette bytes.
    if (offBits) {
        hFile->Seek(start + static_cast<long>(offBits), kSeekSet);
    } else if (listed > wanted) {
        hFile->Seek(static_cast<long>((listed - wanted) * entrySize), kSeekCur);
    }

    size_t stride = GetEffWidth();
    size_t pixelBytes = stride * size_t(height);
    switch (bmp.bpp) {
    case 1:
    case 4:
    case 8:
        if (c == kBiRgb) {
            // At most the declared image size is read; rows the file lacks stay zero from Create.
            size_t n = bmp.sizeImage ? std::min<size_t>(bmp.sizeImage, pixelBytes) : pixelBytes;
            ReadOrZero(hFile, GetBits(0), n);
        } else if (!ReadRle(hFile, c == kBiRle8 ? 8 : 4)) {
            return FALSE;
        }
        break;
    case 16:
        // 16-bit file rows are padded to four bytes: 3 pixels take 8.
        Read16(hFile, masks, ((width + 1) / 2) * 4);
        break;
    case 24: {
        size_t n = bmp.sizeImage ? std::min<size_t>(bmp.sizeImage, pixelBytes) : pixelBytes;
        ReadOrZero(hFile, GetBits(0), n);
        break;
    }
    case 32:
        if (!Read32(hFile))
            return FALSE;
        break;
    }

    // Rows were read in file order into memory order, so a top-down file is reversed to put its
    // bottom row first.
    if (topDown)
        Flip();
    return TRUE;
}

void CxImageBMP::Read16(CxFile* hFile, const DWORD masks[3], long fileStride)
{
    // Mask bit counts place each channel's top bit at bit 7 of its byte. With 5-6-5 masks blue
    // shifts left 3, green right 3 and red right 8, so full channels become 0xF8, 0xFC and 0xF8.
    int r = std::popcount(masks[0]);
    int g = std::popcount(masks[1]);
    int b = std::popcount(masks[2]);
    std::unique_ptr<BYTE[]> row(new BYTE[fileStride]);
    long width = head.biWidth;
    for (DWORD y = 0; y < GetHeight(); ++y) {
        ReadOrZero(hFile, row.get(), fileStride);
        BYTE* out = GetBits(y);
        for (long x = 0; x < width; ++x) {
            uint32_t w = Le16(row.get() + 2 * x);
            out[3 * x] = static_cast<BYTE>(Shift((w & 0xFF) & masks[2], -(8 - r)));
            out[3 * x + 1] = static_cast<BYTE>(Shift(w & masks[1], r + g - 8));
            out[3 * x + 2] = static_cast<BYTE>(Shift(w & masks[0], r + g + b - 8));
        }
    }
}

bool CxImageBMP::Read32(CxFile* hFile)
{
    long width = head.biWidth;
    std::unique_ptr<BYTE[]> row(new (std::nothrow) BYTE[size_t(width) * 4]);
    if (!row) {
        SetLastErrorText("can't allocate memory");
        return false;
    }
    for (DWORD y = 0; y < GetHeight(); ++y) {
        ReadOrZero(hFile, row.get(), size_t(width) * 4);
        BYTE* out = GetBits(y);
        for (long x = 0; x < width; ++x)
            memcpy(out + 3 * x, row.get() + 4 * x, 3);
    }
    return true;
}

// Run-length pictures: pairs of (count, value) repeat a value; a zero count is followed by an
// escape: 0 end of line, 1 end of picture, 2 a move right and up, else a run of literal pixels
// padded to a 16-bit boundary. Rows go bottom-up like the picture's memory. Nothing is written
// outside the picture, and the input's end ends the picture.
bool CxImageBMP::ReadRle(CxFile* hFile, int bitsPerCode)
{
    long width = head.biWidth, height = head.biHeight;
    long x = 0, y = 0;
    // Writes only inside the picture but always advances x, so a run past the row's end is cut off
    // rather than wrapped.
    auto put = [&](BYTE index) {
        if (x < width && y < height)
            SetPixelIndex(x, y, index);
        ++x;
    };
    for (;;) {
        long count = hFile->GetC();
        long value = hFile->GetC();
        if (count < 0 || value < 0)
            return true;
        if (count > 0) {
            for (long i = 0; i < count; ++i) {
                if (bitsPerCode == 8)
                    put(static_cast<BYTE>(value));
                else
                    put(static_cast<BYTE>((i & 1) ? value & 0x0F : value >> 4));
            }
            continue;
        }
        switch (value) {
        case 0:  // end of line
            x = 0;
            ++y;
            break;
        case 1:  // end of picture
            return true;
        case 2: {  // move
            long dx = hFile->GetC();
            long dy = hFile->GetC();
            if (dx < 0 || dy < 0)
                return true;
            x += dx;
            y += dy;
            break;
        }
        default: {  // literal run of `value` pixels
            // One pixel per byte at 8 bits, two at 4 bits: 5 pixels take 3 bytes, and an odd byte
            // count is followed by a pad byte. value is at most 255, so literal holds any run.
            long bytes = bitsPerCode == 8 ? value : (value + 1) / 2;
            BYTE literal[256];
            size_t got = hFile->Read(literal, 1, bytes);
            // Only pixels whose byte arrived are placed.
            for (long i = 0; i < value && size_t(bitsPerCode == 8 ? i : i / 2) < got; ++i) {
                if (bitsPerCode == 8)
                    put(literal[i]);
                else
                    put(static_cast<BYTE>((i & 1) ? literal[i / 2] & 0x0F : literal[i / 2] >> 4));
            }
            if (bytes & 1)
                hFile->GetC();
            if (got < size_t(bytes))
                return true;
            break;
        }
        }
        // Rows past the top end the picture.
        if (y >= height)
            return true;
    }
}

BOOL CxImageBMP::Encode(CxFile* hFile)
{
    if (EncodeSafeCheck(hFile))
        return FALSE;
    DWORD dibSize = GetSize();
    BYTE header[kFileHeader + kInfoHeader];
    BYTE* p = header;
    *p++ = 'B';
    *p++ = 'M';
    // An 8-bit 2 x 2 picture has a 40 + 1024 + 8 = 1072-byte DIB, so a file size of 1086 and
    // pixels starting at 14 + 40 + 1024 = 1078.
    PutLe32(p, dibSize + kFileHeader);
    PutLe16(p, 0);
    PutLe16(p, 0);
    PutLe32(p, kFileHeader + kInfoHeader + GetPaletteSize());
    // Written field by field in little-endian order rather than copied from the block.
    PutLe32(p, kInfoHeader);
    PutLe32(p, static_cast<uint32_t>(head.biWidth));
    PutLe32(p, static_cast<uint32_t>(head.biHeight));
    PutLe16(p, head.biPlanes);
    PutLe16(p, head.biBitCount);
    PutLe32(p, head.biCompression);
    PutLe32(p, head.biSizeImage);
    PutLe32(p, static_cast<uint32_t>(head.biXPelsPerMeter));
    PutLe32(p, static_cast<uint32_t>(head.biYPelsPerMeter));
    PutLe32(p, head.biClrUsed);
    PutLe32(p, head.biClrImportant);
    // The palette and pixels follow the block's 40-byte header and go out unchanged.
    const BYTE* rest = static_cast<const BYTE*>(GetDIB()) + kInfoHeader;
    size_t restSize = dibSize - kInfoHeader;
    // Write counts whole items, so each call returns 1 only when its entire block was written.
    if (hFile->Write(header, sizeof header, 1) != 1 || hFile->Write(rest, restSize, 1) != 1) {
        SetLastErrorText("Can't write BMP");
        return FALSE;
    }
    return TRUE;
}
