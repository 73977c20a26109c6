// CxImage: one picture held as a Windows packed DIB (the 40-byte BITMAPINFOHEADER, the palette
// and the pixel rows, bottom-up, in one allocation, so it can be drawn and written unchanged),
// plus an information block with the codec settings and the last error text.
//
// Coordinates follow the DIB: row 0 is the first row in memory, the bottom row of the picture.
// 24-bit pixels are stored blue, green, red. The only depths are 1, 4, 8 and 24 bits.
#pragma once

#include "platform/gdi/wingdi.h"

#include <cstddef>

class CxFile;

// Format ids of the codec.
enum : DWORD {
    CXIMAGE_FORMAT_UNKNOWN = 0,  // decoding tries BMP, then JPEG
    CXIMAGE_FORMAT_BMP = 1,
    CXIMAGE_FORMAT_JPG = 2,
};
constexpr int kCxImageFormats = 3;

// Decoders refuse pictures larger than this in either direction before allocating anything for
// them: frames come from the network, and a header is easy to forge.
constexpr long kCxImageMaxDecodeSide = 4096;
constexpr const char* kCxImageTooLarge = "image dimensions above 4096 x 4096 refused";

// Resample modes.
enum : int {
    CXIMAGE_RESAMPLE_BILINEAR = 0,
    CXIMAGE_RESAMPLE_NEAREST = 1,
    CXIMAGE_RESAMPLE_BICUBIC = 2,
};

// The escape value that asks decoders for the dimensions only.
constexpr long kCxImageEscapeDimensionsOnly = -1;

// The settings and state a codec carries from one image to the next.
struct CxImageInfo {
    char szLastError[256] = {};
    long nProgress = 0;
    long nEscape = 0;  // non-zero: stop; kCxImageEscapeDimensionsOnly: decode the size only
    BYTE nJpegQuality = 90;
    BYTE nJpegScale = 1;  // JPEG decoding scales the picture down by this denominator
    long xDPI = 96;
    long yDPI = 96;
    DWORD dwCodecOpt[kCxImageFormats] = {};
    long nBkgndIndex = -1;
};

class CxImage {
public:
    explicit CxImage(DWORD imagetype = CXIMAGE_FORMAT_UNKNOWN);
    // A copy with the same information block and a new DIB of the same size and depth: the pixels
    // when asked, else the palette only; selection and alpha planes when asked and present.
    CxImage(const CxImage& src, bool copypixels = true, bool copyselection = true,
            bool copyalpha = true);
    virtual ~CxImage();
    CxImage& operator=(const CxImage&) = delete;

    // A new picture (contents not kept); returns the DIB block, or null with the last error set.
    void* Create(DWORD dwWidth, DWORD dwHeight, DWORD wBpp, DWORD imagetype = CXIMAGE_FORMAT_UNKNOWN);
    // Frees the DIB, the selection and the alpha plane; a ghost frees nothing (FALSE).
    BOOL Destroy();
    // Takes over the other image's header, information, DIB and planes; the other is left empty.
    BOOL Transfer(CxImage& from);
    // Borrows another image's buffers (for an encoder working on it); frees nothing.
    void Ghost(const CxImage* from);
    // Copies the information block of another image (the settings a decoder starts with).
    void CopyInfo(const CxImage& src);

    bool IsValid() const { return pDib != nullptr; }
    void* GetDIB() const { return pDib; }
    DWORD GetWidth() const { return static_cast<DWORD>(head.biWidth); }
    DWORD GetHeight() const { return static_cast<DWORD>(head.biHeight); }
    WORD GetBpp() const { return head.biBitCount; }
    DWORD GetEffWidth() const { return static_cast<DWORD>(m_dwEffWidth); }
    DWORD GetType() const { return m_dwType; }
    DWORD GetNumColors() const { return head.biClrUsed; }
    DWORD GetPaletteSize() const { return head.biClrUsed * 4; }
    DWORD GetSize() const;  // the DIB block: header + palette + pixels
    RGBQUAD* GetPalette() const;
    // Row r of the pixels in memory order; null beyond the height or for an empty image.
    BYTE* GetBits(DWORD row = 0) const;
    const BITMAPINFOHEADER& GetHeader() const { return head; }

    BYTE GetJpegQuality() const { return info.nJpegQuality; }
    void SetJpegQuality(BYTE q) { info.nJpegQuality = q > 100 ? 100 : q; }
    BYTE GetJpegScale() const { return info.nJpegScale; }
    void SetJpegScale(BYTE scale) { info.nJpegScale = scale; }
    long GetXDPI() const { return info.xDPI; }
    long GetYDPI() const { return info.yDPI; }
    void SetXDPI(long dpi);
    void SetYDPI(long dpi);
    DWORD GetCodecOption(DWORD imagetype) const;
    void SetCodecOption(DWORD opt, DWORD imagetype);
    long GetEscape() const { return info.nEscape; }
    void SetEscape(long escape) { info.nEscape = escape; }
    long GetProgress() const { return info.nProgress; }
    long GetBkgndIndex() const { return info.nBkgndIndex; }
    void SetBkgndIndex(long index) { info.nBkgndIndex = index; }
    const char* GetLastError() const { return info.szLastError; }

    BOOL Resample(long newx, long newy, int mode = CXIMAGE_RESAMPLE_NEAREST);
    // Draws the whole picture into the rectangle (nearest pixel); FALSE for an empty image or no DC.
    BOOL Stretch(HDC hdc, long xoffset, long yoffset, long xsize, long ysize, DWORD dwRop = SRCCOPY);
    // Reverses the order of the rows (and of the alpha rows).
    BOOL Flip();
    // Swaps the first and third byte of every 3-byte group of a row of at most one stride.
    void SwapRedBlue(BYTE* row, long length) const;
    void SetGrayPalette();
    BOOL IsGrayScale() const;
    // Replaces the first n palette entries (at most the palette's size).
    void SetPalette(const RGBQUAD* colors, DWORD n);

    RGBQUAD GetPixelColor(long x, long y) const;
    void SetPixelColor(long x, long y, RGBQUAD c);
    BYTE GetPixelIndex(long x, long y) const;
    void SetPixelIndex(long x, long y, BYTE index);
    // The palette entry nearest to the colour (smallest squared distance, first on ties).
    BYTE GetNearestIndex(RGBQUAD c);

    // Encodes into a new buffer that the caller frees with free(); *buffer must be null on entry.
    BOOL Encode(BYTE*& buffer, long& size, DWORD imagetype);
    // Decodes from the caller's bytes (neither copied nor freed).
    BOOL Decode(BYTE* buffer, DWORD size, DWORD imagetype);
    BOOL Encode(CxFile* hFile, DWORD imagetype);
    BOOL Decode(CxFile* hFile, DWORD imagetype);

protected:
    void SetLastErrorText(const char* text);
    // Writes the header copy into the DIB block.
    void SyncHeader();
    // The checks every encoder makes first.
    bool EncodeSafeCheck(CxFile* hFile);
    bool IsInside(long x, long y) const;

    void* pDib = nullptr;
    BITMAPINFOHEADER head = {};
    CxImageInfo info;
    long m_dwEffWidth = 0;  // stride
    BYTE* m_pImage = nullptr;
    DWORD m_dwType = CXIMAGE_FORMAT_UNKNOWN;
    const CxImage* m_pGhost = nullptr;
    BYTE* pSelection = nullptr;
    BYTE* pAlpha = nullptr;

private:
    // The last nearest-colour question and its answer, until the palette changes.
    RGBQUAD m_lastColor = {};
    BYTE m_lastIndex = 0;
    bool m_lastColorValid = false;
};

// The DIB block's size for a picture, computed without overflow; 0 when it cannot be represented.
size_t CxImageDibSize(DWORD width, DWORD height, WORD bpp);
