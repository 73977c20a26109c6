// BMP files: read field by field, little-endian, every offset and size checked against the file.
#include "platform/res/resource.h"

#include "platform/gdi/surface.h"
#include "platform/gdi/wingdi.h"
#include "platform/win/winbase.h"

#include <fstream>
#include <cstring>
#include <iterator>

namespace velor::platform {

namespace {

// Reads four bytes little-endian from at. The caller must know that at + 3 lies inside b;
// LoadBmpBytes makes sure of this before each read.
uint32_t U32(const std::vector<unsigned char>& b, size_t at)
{
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}
uint16_t U16(const std::vector<unsigned char>& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }

// Every rejected BMP ends here: the last error is set to ERROR_INVALID_DATA and null is returned.
HBITMAP Invalid()
{
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
}

}  // namespace

HBITMAP LoadBmpBytes(const std::vector<unsigned char>& bytes)
{
    // BITMAPFILEHEADER (14 bytes) then a BITMAPINFOHEADER of at least 40 bytes.
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M')
        return Invalid();
    // Offsets 10 and 14 lie inside the 54 bytes checked above. The fields read below end at byte
    // 50, and headerSize is at least 40, so they all lie inside the header.
    uint32_t dataOffset = U32(bytes, 10);
    uint32_t headerSize = U32(bytes, 14);
    if (headerSize < 40 || 14 + uint64_t(headerSize) > bytes.size())
        return Invalid();
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = int32_t(U32(bytes, 18));
    h.biHeight = int32_t(U32(bytes, 22));
    h.biPlanes = U16(bytes, 26);
    h.biBitCount = U16(bytes, 28);
    h.biCompression = U32(bytes, 30);
    h.biClrUsed = U32(bytes, 46);
    // Only uncompressed files with one plane pass. Width must be positive and height nonzero; a
    // negative height means top-down rows, as the BMP format defines. Both sides are capped at
    // kMaxDibSide.
    if (h.biWidth <= 0 || h.biWidth > kMaxDibSide || h.biHeight == 0 || h.biHeight < -kMaxDibSide ||
        h.biHeight > kMaxDibSide || h.biPlanes != 1 || h.biCompression != BI_RGB)
        return Invalid();
    int bpp = h.biBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
        return Invalid();
    uint32_t colors = 0;
    if (bpp <= 8) {
        // A biClrUsed of 0 means a full palette, so 8 bpp gets 256 entries. A count above 2^bpp is
        // rejected. Files at 24 and 32 bpp keep no palette.
        colors = h.biClrUsed ? h.biClrUsed : (1u << bpp);
        if (colors > (1u << bpp))
            return Invalid();
    }
    uint64_t paletteAt = 14 + uint64_t(headerSize);
    if (paletteAt + uint64_t(colors) * 4 > bytes.size())
        return Invalid();
    uint64_t height = uint64_t(h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight);
    // Each row is padded to a multiple of 4 bytes. For a width of 10 at 24 bpp: 240 bits + 31 =
    // 271, divided by 32 gives 8, times 4 gives 32 bytes.
    uint64_t stride = ((uint64_t(h.biWidth) * uint64_t(bpp) + 31) / 32) * 4;
    // The pixel data must start after the palette, and all rows must fit in the file. The 64-bit
    // sums cannot wrap for any value that passed the checks above.
    if (dataOffset < paletteAt + uint64_t(colors) * 4 || dataOffset + stride * height > bytes.size())
        return Invalid();
    // The decoder wants the header and the palette together, in memory order.
    std::vector<unsigned char> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
    // biClrUsed is set to the number of entries actually copied, so the decoder reads only those.
    // The buffer has room for 256 entries, and the slots past them stay zero.
    h.biClrUsed = colors;
    std::memcpy(info.data(), &h, sizeof h);
    for (uint32_t i = 0; i < colors; ++i) {
        // The file's palette entries are in blue, green, red order, like RGBQUAD. The fourth byte
        // is forced to 0.
        RGBQUAD q{bytes[paletteAt + 4 * i], bytes[paletteAt + 4 * i + 1], bytes[paletteAt + 4 * i + 2], 0};
        std::memcpy(info.data() + sizeof h + 4 * i, &q, sizeof q);
    }
    HDC screen = nullptr;
    HBITMAP b = CreateDIBitmap(screen, &h, CBM_INIT, bytes.data() + dataOffset,
                               reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS);
    if (!b)
        return Invalid();
    return b;
}

HBITMAP LoadBmpFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    // The whole file is read into memory. A file that cannot be opened fails earlier with
    // ERROR_FILE_NOT_FOUND.
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return LoadBmpBytes(bytes);
}

}  // namespace velor::platform
