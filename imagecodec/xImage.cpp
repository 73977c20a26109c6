/*
 * Keeps one picture as a single packed DIB block plus a separate header copy. Create allocates the
 * block and fills the header, and SyncHeader must follow every change to head, because drawing and
 * encoding read the header from the block's first 40 bytes. Pixel access goes through the stride
 * in m_dwEffWidth and m_pImage, which points just past the palette. Destroy, Transfer and Ghost
 * settle who owns the block: a ghost borrows another image's buffers and refuses to free them.
 */
#include "imagecodec/xImage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>

static_assert(sizeof(BITMAPINFOHEADER) == 40, "the DIB block holds the header as it stands");

namespace {

constexpr size_t kHeaderSize = 40;
// CXIMAGE_MAX_MEMORY: a picture is refused when width x height x bpp / 256 exceeds it.
constexpr unsigned __int128 kMaxMemory = 256000000;

// Rounds a requested depth up to a stored one: 0 or 1 gives 1, 2 to 4 gives 4, 5 to 8 gives 8, and
// anything deeper, 16 and 32 included, gives 24.
WORD NormalBpp(DWORD bpp)
{
    if (bpp <= 1)
        return 1;
    if (bpp <= 4)
        return 4;
    if (bpp <= 8)
        return 8;
    return 24;
}

// 2^bpp entries for indexed depths, none for 24 bits: 8 bits gives 256.
DWORD PaletteEntries(WORD bpp)
{
    return bpp <= 8 ? DWORD(1) << bpp : 0;
}

// floor(dpi x 10000 / 254 + 0.5): 96 DPI is 3780 pixels per metre.
LONG PelsPerMeter(long dpi)
{
    return static_cast<LONG>(floor(dpi * 10000 / 254.0 + 0.5));
}

// Rows are padded to a multiple of four bytes: 3 pixels of 24 bits need 9 bytes and take 12; 10
// pixels of 1 bit take 4.
uint64_t Stride(uint64_t width, WORD bpp)
{
    return ((width * bpp + 31) / 32) * 4;
}

}  // namespace

size_t CxImageDibSize(DWORD width, DWORD height, WORD bpp)
{
    // Computed in 128 bits so no product of 32-bit dimensions and depth can wrap before the limits
    // are checked.
    unsigned __int128 stride = Stride(width, bpp);
    unsigned __int128 total = kHeaderSize + PaletteEntries(bpp) * 4 + stride * height;
    // The header keeps the pixel size in 32 bits, and width and height are signed there.
    if (stride * height > 0xFFFFFFFFu || total > SIZE_MAX || width > 0x7FFFFFFF ||
        height > 0x7FFFFFFF)
        return 0;
    return static_cast<size_t>(total);
}

CxImage::CxImage(DWORD imagetype) : m_dwType(imagetype)
{
}

CxImage::CxImage(const CxImage& src, bool copypixels, bool copyselection, bool copyalpha)
{
    // Copied before Create so the new header's densities start from the source's DPI.
    info = src.info;
    if (!src.pDib)
        return;
    if (!Create(src.GetWidth(), src.GetHeight(), src.GetBpp(), src.GetType()))
        return;
    info = src.info;
    // The source's densities are taken as stored, since a decoder may have set them directly
    // rather than from the DPI.
    head.biXPelsPerMeter = src.head.biXPelsPerMeter;
    head.biYPelsPerMeter = src.head.biYPelsPerMeter;
    SyncHeader();
    if (copypixels)
        memcpy(pDib, src.pDib, GetSize());
    else
        SetPalette(src.GetPalette(), std::min<DWORD>(src.GetNumColors(), 256));
    // Selection and alpha planes hold one unpadded byte per pixel, width x height bytes; a failed
    // malloc leaves the plane null.
    size_t plane = size_t(GetWidth()) * GetHeight();
    if (copyselection && src.pSelection) {
        pSelection = static_cast<BYTE*>(malloc(plane));
        if (pSelection)
            memcpy(pSelection, src.pSelection, plane);
    }
    if (copyalpha && src.pAlpha) {
        pAlpha = static_cast<BYTE*>(malloc(plane));
        if (pAlpha)
            memcpy(pAlpha, src.pAlpha, plane);
    }
}

CxImage::~CxImage()
{
    Destroy();
}

void* CxImage::Create(DWORD dwWidth, DWORD dwHeight, DWORD wBpp, DWORD imagetype)
{
    // A ghost cannot be destroyed, so it cannot be recreated either.
    if (!Destroy())
        return nullptr;
    if (dwWidth == 0 || dwHeight == 0) {
        SetLastErrorText("CxImage::Create : width and height must be greater than zero");
        return nullptr;
    }
    WORD bpp = NormalBpp(wBpp);
    // Checked before any allocation: 4096 x 4096 at 24 bits gives 1572864, far below the limit.
    if (static_cast<unsigned __int128>(dwWidth) * dwHeight * bpp / 256 > kMaxMemory) {
        SetLastErrorText("CXIMAGE_MAX_MEMORY exceeded");
        return nullptr;
    }
    // Zero means the block cannot be represented, and the allocation is skipped.
    size_t total = CxImageDibSize(dwWidth, dwHeight, bpp);
    // Zeroed: no pixel that a decoder leaves unwritten may carry old memory into a file or frame.
    void* block = total ? calloc(1, total) : nullptr;
    if (!block) {
        SetLastErrorText("CxImage::Create can't allocate memory");
        return nullptr;
    }
    head = {};
    head.biSize = kHeaderSize;
    head.biWidth = static_cast<LONG>(dwWidth);
    head.biHeight = static_cast<LONG>(dwHeight);
    head.biPlanes = 1;
    head.biBitCount = bpp;
    head.biCompression = BI_RGB;
    m_dwEffWidth = static_cast<long>(Stride(dwWidth, bpp));
    head.biSizeImage = static_cast<DWORD>(uint64_t(m_dwEffWidth) * dwHeight);
    head.biClrUsed = PaletteEntries(bpp);
    head.biXPelsPerMeter = PelsPerMeter(info.xDPI);
    head.biYPelsPerMeter = PelsPerMeter(info.yDPI);
    m_dwType = imagetype;
    pDib = block;
    // Pixels start after the header and palette: an 8-bit picture's first row lies 40 + 1024 bytes
    // into the block.
    m_pImage = static_cast<BYTE*>(pDib) + kHeaderSize + GetPaletteSize();
    // A new palette makes the cached nearest-colour answer stale.
    m_lastColorValid = false;
    SyncHeader();
    return pDib;
}

BOOL CxImage::Destroy()
{
    // A ghost shares another image's buffers, so it frees nothing and reports FALSE, which also
    // makes Create and Transfer fail on it.
    if (m_pGhost)
        return FALSE;
    free(pDib);
    free(pSelection);
    free(pAlpha);
    pDib = nullptr;
    pSelection = nullptr;
    pAlpha = nullptr;
    m_pImage = nullptr;
    m_dwEffWidth = 0;
    head = {};
    m_lastColorValid = false;
    return TRUE;
}

BOOL CxImage::Transfer(CxImage& from)
{
    if (!Destroy())
        return FALSE;
    head = from.head;
    info = from.info;
    pDib = from.pDib;
    m_pImage = from.m_pImage;
    m_dwEffWidth = from.m_dwEffWidth;
    m_dwType = from.m_dwType;
    pSelection = from.pSelection;
    pAlpha = from.pAlpha;
    // Cleared so the source's own Destroy or destructor frees nothing this image now owns.
    from.pDib = nullptr;
    from.pSelection = nullptr;
    from.pAlpha = nullptr;
    from.m_pImage = nullptr;
    from.m_dwEffWidth = 0;
    from.head = {};
    from.m_lastColorValid = false;
    return TRUE;
}

void CxImage::Ghost(const CxImage* from)
{
    if (!from)
        return;
    head = from->head;
    info = from->info;
    pDib = from->pDib;
    m_pImage = from->m_pImage;
    m_dwEffWidth = from->m_dwEffWidth;
    m_dwType = from->m_dwType;
    pSelection = from->pSelection;
    pAlpha = from->pAlpha;
    // Marks the image as a ghost, so Destroy, and with it the destructor, leaves these buffers to
    // their owner.
    m_pGhost = from;
}

void CxImage::CopyInfo(const CxImage& src)
{
    info = src.info;
}

DWORD CxImage::GetSize() const
{
    // Built from the header: 40 + palette bytes + stride x height, the same total CxImageDibSize
    // gives.
    return pDib ? static_cast<DWORD>(kHeaderSize + GetPaletteSize() + head.biSizeImage) : 0;
}

RGBQUAD* CxImage::GetPalette() const
{
    if (!pDib || head.biClrUsed == 0)
        return nullptr;
    return reinterpret_cast<RGBQUAD*>(static_cast<BYTE*>(pDib) + kHeaderSize);
}

BYTE* CxImage::GetBits(DWORD row) const
{
    if (!pDib || row >= GetHeight())
        return nullptr;
    return m_pImage + size_t(row) * m_dwEffWidth;
}

void CxImage::SetXDPI(long dpi)
{
    // A non-positive DPI falls back to 96, which is 3780 pixels per metre.
    info.xDPI = dpi > 0 ? dpi : 96;
    head.biXPelsPerMeter = PelsPerMeter(info.xDPI);
    SyncHeader();
}

void CxImage::SetYDPI(long dpi)
{
    info.yDPI = dpi > 0 ? dpi : 96;
    head.biYPelsPerMeter = PelsPerMeter(info.yDPI);
    SyncHeader();
}

DWORD CxImage::GetCodecOption(DWORD imagetype) const
{
    return imagetype < kCxImageFormats ? info.dwCodecOpt[imagetype] : 0;
}

void CxImage::SetCodecOption(DWORD opt, DWORD imagetype)
{
    if (imagetype < kCxImageFormats)
        info.dwCodecOpt[imagetype] = opt;
}

BOOL CxImage::Stretch(HDC hdc, long xoffset, long yoffset, long xsize, long ysize, DWORD dwRop)
{
    if (!pDib || !hdc)
        return FALSE;
    SetStretchBltMode(hdc, COLORONCOLOR);
    StretchDIBits(hdc, xoffset, yoffset, xsize, ysize, 0, 0, head.biWidth, head.biHeight, m_pImage,
                  static_cast<const BITMAPINFO*>(pDib), DIB_RGB_COLORS, dwRop);
    return TRUE;
}

BOOL CxImage::Flip()
{
    if (!pDib)
        return FALSE;
    long height = head.biHeight;
    BYTE* top = m_pImage;
    // Swaps row i with row height-1-i; the middle row of an odd height stays put.
    BYTE* bottom = m_pImage + size_t(height - 1) * m_dwEffWidth;
    for (long i = 0; i < height / 2; ++i, top += m_dwEffWidth, bottom -= m_dwEffWidth)
        std::swap_ranges(top, top + m_dwEffWidth, bottom);
    if (pAlpha) {
        long width = head.biWidth;
        // Alpha rows are width bytes each, with no padding.
        for (long i = 0; i < height / 2; ++i)
            std::swap_ranges(pAlpha + size_t(i) * width, pAlpha + size_t(i + 1) * width,
                             pAlpha + size_t(height - 1 - i) * width);
    }
    return TRUE;
}

void CxImage::SwapRedBlue(BYTE* row, long length) const
{
    if (!row || head.biClrUsed != 0)
        return;
    // Clamped to one stride, and only whole 3-byte groups are touched: length 7 swaps the groups
    // at 0 and 3 and leaves byte 6.
    length = std::min(length, m_dwEffWidth);
    for (long i = 0; i + 2 < length; i += 3)
        std::swap(row[i], row[i + 2]);
}

void CxImage::SetGrayPalette()
{
    RGBQUAD* pal = GetPalette();
    DWORD n = head.biClrUsed;
    if (!pal || n < 2)
        return;
    for (DWORD i = 0; i < n; ++i) {
        // Evenly spaced greys by integer step: 16 entries step by 17 from 0 to 255, 256 entries by
        // 1, 2 entries give 0 and 255.
        BYTE v = static_cast<BYTE>(i * (255 / (n - 1)));
        pal[i] = RGBQUAD{v, v, v, 0};
    }
    m_lastColorValid = false;
}

BOOL CxImage::IsGrayScale() const
{
    const RGBQUAD* pal = GetPalette();
    if (!pal)
        return FALSE;
    // True only when every entry i has blue, green and red all equal to i.
    for (DWORD i = 0; i < head.biClrUsed; ++i)
        if (pal[i].rgbBlue != i || pal[i].rgbGreen != i || pal[i].rgbRed != i)
            return FALSE;
    return TRUE;
}

void CxImage::SetPalette(const RGBQUAD* colors, DWORD n)
{
    RGBQUAD* pal = GetPalette();
    if (!pal || !colors)
        return;
    memcpy(pal, colors, std::min(n, head.biClrUsed) * sizeof(RGBQUAD));
    m_lastColorValid = false;
}

bool CxImage::IsInside(long x, long y) const
{
    return pDib && x >= 0 && y >= 0 && x < head.biWidth && y < head.biHeight;
}

BYTE CxImage::GetPixelIndex(long x, long y) const
{
    // Returns 0 outside the picture and for 24-bit pictures, which hold no indices.
    if (!IsInside(x, y) || head.biClrUsed == 0)
        return 0;
    const BYTE* row = m_pImage + size_t(y) * m_dwEffWidth;
    switch (head.biBitCount) {
    case 8: return row[x];
    // Even x is the high nibble, odd x the low one: x = 3 reads row[1] & 0x0F. At one bit, the
    // highest bit comes first: x = 10 reads bit 5 of row[1].
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
    default: return (row[x >> 3] >> (7 - (x & 7))) & 0x01;
    }
}

void CxImage::SetPixelIndex(long x, long y, BYTE index)
{
    if (!IsInside(x, y) || head.biClrUsed == 0)
        return;
    BYTE* row = m_pImage + size_t(y) * m_dwEffWidth;
    switch (head.biBitCount) {
    case 8: row[x] = index; break;
    case 4: {
        // Clears the target nibble or bit and ORs in the new one, keeping the neighbouring pixels
        // in the same byte.
        int shift = (x & 1) ? 0 : 4;
        row[x >> 1] = static_cast<BYTE>((row[x >> 1] & ~(0x0F << shift)) | ((index & 0x0F) << shift));
        break;
    }
    default: {
        int shift = 7 - (x & 7);
        row[x >> 3] = static_cast<BYTE>((row[x >> 3] & ~(1 << shift)) | ((index & 1) << shift));
        break;
    }
    }
}

RGBQUAD CxImage::GetPixelColor(long x, long y) const
{
    if (!pDib)
        return RGBQUAD{};
    if (!IsInside(x, y)) {
        // Outside the picture reads the background: its palette entry, or the first pixel.
        const RGBQUAD* pal = GetPalette();
        if (info.nBkgndIndex >= 0 && pal && DWORD(info.nBkgndIndex) < head.biClrUsed)
            return pal[info.nBkgndIndex];
        x = 0;
        y = 0;
    }
    if (head.biClrUsed) {
        BYTE index = GetPixelIndex(x, y);
        // An index beyond a short palette has no colour of its own.
        return index < head.biClrUsed ? GetPalette()[index] : RGBQUAD{};
    }
    const BYTE* p = m_pImage + size_t(y) * m_dwEffWidth + size_t(x) * 3;
    // Memory order is blue, green, red, the same as RGBQUAD's, so the bytes map straight across.
    return RGBQUAD{p[0], p[1], p[2], 0};
}

void CxImage::SetPixelColor(long x, long y, RGBQUAD c)
{
    if (!IsInside(x, y))
        return;
    if (head.biClrUsed) {
        SetPixelIndex(x, y, GetNearestIndex(c));
        return;
    }
    BYTE* p = m_pImage + size_t(y) * m_dwEffWidth + size_t(x) * 3;
    p[0] = c.rgbBlue;
    p[1] = c.rgbGreen;
    p[2] = c.rgbRed;
}

BYTE CxImage::GetNearestIndex(RGBQUAD c)
{
    const RGBQUAD* pal = GetPalette();
    if (!pal)
        return 0;
    // Repeated requests for the same colour skip the palette search.
    if (m_lastColorValid && m_lastColor.rgbBlue == c.rgbBlue && m_lastColor.rgbGreen == c.rgbGreen &&
        m_lastColor.rgbRed == c.rgbRed)
        return m_lastIndex;
    long best = 0x7FFFFFFF;
    BYTE bestIndex = 0;
    for (DWORD i = 0; i < head.biClrUsed; ++i) {
        long db = long(pal[i].rgbBlue) - c.rgbBlue;
        long dg = long(pal[i].rgbGreen) - c.rgbGreen;
        long dr = long(pal[i].rgbRed) - c.rgbRed;
        // At most 3 x 255 x 255 = 195075; strict less-than keeps the first of equal entries, and
        // an exact match ends the search.
        long d = db * db + dg * dg + dr * dr;
        if (d < best) {
            best = d;
            bestIndex = static_cast<BYTE>(i);
            if (d == 0)
                break;
        }
    }
    m_lastColor = c;
    m_lastIndex = bestIndex;
    m_lastColorValid = true;
    return bestIndex;
}

void CxImage::SetLastErrorText(const char* text)
{
    snprintf(info.szLastError, sizeof info.szLastError, "%s", text);
}

void CxImage::SyncHeader()
{
    // GDI and the BMP encoder read the block's copy of the header, not head.
    if (pDib)
        memcpy(pDib, &head, sizeof head);
}
