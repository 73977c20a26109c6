// CAviMovieWriter: records a sequence of DIB frames as an AVI file. The file is created at the
// first frame, with that frame's size; every frame is stored as 24 bits, so a recording of grey
// (8-bit) and colour frames stays one valid movie. Deleting the writer finishes the file.
#pragma once

#include "platform/avi/vfw.h"
#include "platform/framework/afx.h"
#include "platform/gdi/wingdi.h"

#include <memory>

class CAviMovieWriter {
public:
    // Nothing is opened yet. dwCodec is the compressor's FOURCC ('MSVC') or 0 for none.
    CAviMovieWriter(LPCSTR lpszFileName, DWORD dwCodec, DWORD dwFrameRate);
    ~CAviMovieWriter();
    CAviMovieWriter(const CAviMovieWriter&) = delete;
    CAviMovieWriter& operator=(const CAviMovieWriter&) = delete;

    // One frame of rows bottom-up, each padded to 4 bytes: 24 bits (blue, green, red), 32 bits
    // (the fourth byte dropped) or 8 bits (grey levels). The first frame creates the file.
    HRESULT AppendFrame(int nBitsPerPixel, int nWidth, int nHeight, LPVOID pBits);
    // Releases everything; the file is finished and no frame is taken after it.
    void Close();

    LPCSTR GetLastErrorMessage() const { return m_szErrMsg; }
    LPCSTR GetFileName() const { return m_szFileName; }
    long GetFrameCount() const { return m_lSample; }

    // The recorder's phases: failed or closed, waiting for the first frame, writing.
    enum class AviWriterState { Closed = 0, WaitingForFirstFrame = 1, Writing = 2 };
    AviWriterState GetState() const { return m_state; }

    static constexpr DWORD kCodecMsvc = mmioFOURCC('M', 'S', 'V', 'C');

private:
    HRESULT InitMovieCreation(int nFrameWidth, int nFrameHeight);
    HRESULT Fail(LPCSTR text);
    void ReleaseMemory();
    // The frame as 24-bit rows in m_pConverted; false for a depth the writer cannot store.
    bool ConvertFrame(int nBitsPerPixel, const BYTE* pBits);

    CString m_szFileName;
    DWORD m_dwCodec;
    DWORD m_dwFrameRate;
    AviWriterState m_state = AviWriterState::WaitingForFirstFrame;
    long m_lSample = 0;
    CString m_szErrMsg = "Method Succeeded";
    PAVIFILE m_pAviFile = nullptr;
    PAVISTREAM m_pAviStream = nullptr;
    PAVISTREAM m_pAviCompressedStream = nullptr;
    HDC m_hAviDC = nullptr;
    std::unique_ptr<BYTE[]> m_lpBits;  // the frame memory of bitmap frames
    size_t m_lpBitsSize = 0;
    std::unique_ptr<BYTE[]> m_pConverted;  // the 24-bit frame being written
    int m_nWidth = 0;
    int m_nHeight = 0;
    DWORD m_dwFrameBytes = 0;
};
