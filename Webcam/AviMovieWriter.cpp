/*
 * Writes the frames passed to AppendFrame into an AVI file through the AVIFile API. Nothing is
 * created until the first frame arrives: InitMovieCreation then opens the file, a video stream and
 * a compressed stream over it, and sets a 24-bit format sized to that frame. Each accepted frame
 * is converted to 24 bits in m_pConverted and written as one sample at index m_lSample. Any
 * failure in setup or writing goes through Fail, which records the message and releases
 * everything, leaving the writer Closed so later frames are refused.
 */
#include "Webcam/AviMovieWriter.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Every frame is stored at this depth, whatever depth it arrives in.
constexpr WORD kStoredBpp = 24;

// Bytes per DIB row, rounded up to a multiple of 4. Example: 101 pixels at 24 bits need 303 bytes
// and take (2424 + 31) / 32 * 4 = 304.
DWORD Stride(int width, int bpp)
{
    return static_cast<DWORD>(((int64_t(width) * bpp + 31) / 32) * 4);
}

}  // namespace

// AVIFileInit is balanced by AVIFileExit in the destructor. A null name is kept as an empty
// string.
CAviMovieWriter::CAviMovieWriter(LPCSTR lpszFileName, DWORD dwCodec, DWORD dwFrameRate)
    : m_szFileName(lpszFileName ? lpszFileName : ""), m_dwCodec(dwCodec), m_dwFrameRate(dwFrameRate)
{
    AVIFileInit();
}

// Close releases the streams and the file, which finishes it, before the library is exited.
CAviMovieWriter::~CAviMovieWriter()
{
    Close();
    AVIFileExit();
}

void CAviMovieWriter::Close()
{
    ReleaseMemory();
    m_state = AviWriterState::Closed;
}

// The compressed stream is released before the stream it wraps, and both before the file.
void CAviMovieWriter::ReleaseMemory()
{
    if (m_pAviCompressedStream) {
        AVIStreamRelease(m_pAviCompressedStream);
        m_pAviCompressedStream = nullptr;
    }
    if (m_pAviStream) {
        AVIStreamRelease(m_pAviStream);
        m_pAviStream = nullptr;
    }
    if (m_pAviFile) {
        AVIFileRelease(m_pAviFile);
        m_pAviFile = nullptr;
    }
    if (m_hAviDC) {
        DeleteDC(m_hAviDC);
        m_hAviDC = nullptr;
    }
    m_lpBits.reset();
    m_pConverted.reset();
}

// Records the message, releases everything and leaves the writer Closed, then returns E_FAIL for
// the caller to pass on.
HRESULT CAviMovieWriter::Fail(LPCSTR text)
{
    m_szErrMsg = text;
    Close();
    return E_FAIL;
}

// Example: a 640x480 frame on a 1920x1080 screen gives m_lpBitsSize 1920 * 1080 * 4 = 8294400 and
// m_dwFrameBytes 1920 * 480 = 921600.
HRESULT CAviMovieWriter::InitMovieCreation(int nFrameWidth, int nFrameHeight)
{
    if (nFrameWidth <= 0 || nFrameHeight <= 0)
        return Fail("Unable to Create Video Stream in the Movie File");

    m_hAviDC = CreateCompatibleDC(nullptr);
    if (!m_hAviDC)
        return Fail("Unable to Create Compatible DC");

    // The frame memory takes the largest of the screen and the frame; it is the stream's
    // suggested buffer size as well.
    size_t maxWidth = std::max(GetSystemMetrics(SM_CXSCREEN), nFrameWidth);
    size_t maxHeight = std::max(GetSystemMetrics(SM_CYSCREEN), nFrameHeight);
    m_lpBitsSize = maxWidth * maxHeight * 4;
    m_lpBits.reset(new (std::nothrow) BYTE[m_lpBitsSize]);
    m_nWidth = nFrameWidth;
    m_nHeight = nFrameHeight;
    m_dwFrameBytes = Stride(nFrameWidth, kStoredBpp) * static_cast<DWORD>(nFrameHeight);
    m_pConverted.reset(new (std::nothrow) BYTE[m_dwFrameBytes]);
    if (!m_lpBits || !m_pConverted)
        return Fail("Unable to Allocate Memory on Heap");
    memset(m_lpBits.get(), 0, m_lpBitsSize);

    if (AVIFileOpenA(&m_pAviFile, m_szFileName, OF_WRITE | OF_CREATE, nullptr) != S_OK)
        return Fail("Unable to Create the Movie File");

    AVISTREAMINFOA streamInfo = {};
    streamInfo.fccType = streamtypeVIDEO;
    streamInfo.fccHandler = m_dwCodec;
    // Frames per second is dwRate / dwScale, so dwRate alone is the frame rate.
    streamInfo.dwScale = 1;
    streamInfo.dwRate = m_dwFrameRate;
    // -1 asks for the default quality.
    streamInfo.dwQuality = static_cast<DWORD>(-1);
    streamInfo.dwSuggestedBufferSize = static_cast<DWORD>(std::min<size_t>(m_lpBitsSize, 0xFFFFFFFF));
    streamInfo.rcFrame = RECT{0, 0, nFrameWidth, nFrameHeight};
    strcpy(streamInfo.szName, "Video Stream");
    if (AVIFileCreateStreamA(m_pAviFile, &m_pAviStream, &streamInfo) != S_OK)
        return Fail("Unable to Create Video Stream in the Movie File");

    AVICOMPRESSOPTIONS options = {};
    options.fccType = streamtypeVIDEO;
    options.fccHandler = m_dwCodec;
    // The compressor is asked for a key frame on every frame.
    options.dwKeyFrameEvery = 1;
    options.dwFlags = AVICOMPRESSF_KEYFRAMES | AVICOMPRESSF_VALID;
    if (AVIMakeCompressedStream(&m_pAviCompressedStream, m_pAviStream, &options, nullptr) != S_OK)
        return Fail("Unable to Create Compressed Stream: Check your CODEC options");

    BITMAPINFOHEADER format = {};
    format.biSize = sizeof format;
    format.biWidth = nFrameWidth;
    format.biHeight = nFrameHeight;
    format.biPlanes = 1;
    format.biBitCount = kStoredBpp;
    format.biCompression = BI_RGB;
    format.biSizeImage = m_dwFrameBytes;
    // The format set on the compressed stream describes the uncompressed 24-bit frames handed to
    // AVIStreamWrite.
    if (AVIStreamSetFormat(m_pAviCompressedStream, 0, &format, sizeof format) != S_OK)
        return Fail("Unable to Set Video Stream Format");

    m_state = AviWriterState::Writing;
    return S_OK;
}

// Input rows use the stride of their own depth and output rows the 24-bit stride. Each output row
// is zeroed first, so its padding bytes are always zero.
bool CAviMovieWriter::ConvertFrame(int nBitsPerPixel, const BYTE* pBits)
{
    DWORD outStride = Stride(m_nWidth, kStoredBpp);
    DWORD inStride = Stride(m_nWidth, nBitsPerPixel);
    for (int y = 0; y < m_nHeight; ++y) {
        const BYTE* in = pBits + size_t(y) * inStride;
        BYTE* out = m_pConverted.get() + size_t(y) * outStride;
        memset(out, 0, outStride);
        switch (nBitsPerPixel) {
        case 24:
            memcpy(out, in, size_t(m_nWidth) * 3);
            break;
        case 32:
            for (int x = 0; x < m_nWidth; ++x)
                memcpy(out + 3 * x, in + 4 * x, 3);
            break;
        case 8:
            // 8-bit frames are the grey pictures of greyscale JPEG frames: index i is grey i.
            for (int x = 0; x < m_nWidth; ++x)
                memset(out + 3 * x, in[x], 3);
            break;
        default:
            return false;
        }
    }
    return true;
}

HRESULT CAviMovieWriter::AppendFrame(int nBitsPerPixel, int nWidth, int nHeight, LPVOID pBits)
{
    if (m_state == AviWriterState::Closed)
        return E_FAIL;
    // A bad depth or a missing buffer refuses this frame only; the writer stays open.
    if (!pBits || (nBitsPerPixel != 8 && nBitsPerPixel != 24 && nBitsPerPixel != 32)) {
        m_szErrMsg = "Unsupported frame depth";
        return E_FAIL;
    }
    // The first accepted frame creates the file, and a failure here has already closed the writer.
    if (m_state == AviWriterState::WaitingForFirstFrame) {
        HRESULT hr = InitMovieCreation(nWidth, nHeight);
        if (hr != S_OK)
            return hr;
    }
    // The movie's size is that of its first frame; a frame of another size is left out.
    if (nWidth != m_nWidth || nHeight != m_nHeight) {
        m_szErrMsg = "Frame size differs from the movie's";
        return E_FAIL;
    }
    ConvertFrame(nBitsPerPixel, static_cast<const BYTE*>(pBits));
    // Each write is one sample at the next index, and a failed write closes the writer.
    if (AVIStreamWrite(m_pAviCompressedStream, m_lSample, 1, m_pConverted.get(),
                       static_cast<LONG>(m_dwFrameBytes), 0, nullptr, nullptr) != S_OK)
        return Fail("Unable to Write Video Stream to the output Movie File");
    ++m_lSample;
    return S_OK;
}
