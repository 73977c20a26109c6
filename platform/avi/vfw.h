// AVI files the way the program's recorder asks for them (AVIFileOpen, AVIFileCreateStream,
// AVIMakeCompressedStream, AVIStreamSetFormat, AVIStreamWrite and the releases), written by our
// own AVI 1.0 writer. One uncompressed video stream per file; the layer has no video codecs, so a
// compressed stream with a handler other than 0 fails with AVIERR_NOCOMPRESSOR. The file is
// finished (index written, sizes patched) when its last reference is released. A file stops
// taking frames before it would pass 1 GiB, the limit of AVI 1.0, and stays valid.
#pragma once

#include "platform/win/wintypes.h"

#ifndef S_OK
#define S_OK ((HRESULT)0)
#endif
#ifndef E_FAIL
#define E_FAIL ((HRESULT)0x80004005L)
#endif
#ifndef SUCCEEDED
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#endif

#ifndef mmioFOURCC
#define mmioFOURCC(a, b, c, d) \
    ((DWORD)(BYTE)(a) | ((DWORD)(BYTE)(b) << 8) | ((DWORD)(BYTE)(c) << 16) | ((DWORD)(BYTE)(d) << 24))
#endif
#define streamtypeVIDEO mmioFOURCC('v', 'i', 'd', 's')

// Open modes of AVIFileOpen.
#ifndef OF_WRITE
#define OF_WRITE 0x00000001
#endif
#ifndef OF_CREATE
#define OF_CREATE 0x00001000
#endif

// Errors (our own values).
#define AVIERR_UNSUPPORTED ((HRESULT)0x80044065L)
#define AVIERR_BADFORMAT ((HRESULT)0x80044066L)
#define AVIERR_MEMORY ((HRESULT)0x80044067L)
#define AVIERR_BADPARAM ((HRESULT)0x8004406AL)
#define AVIERR_FILEWRITE ((HRESULT)0x8004406CL)
#define AVIERR_FILEOPEN ((HRESULT)0x8004406DL)
#define AVIERR_NOCOMPRESSOR ((HRESULT)0x80044071L)
#define AVIERR_FILEFULL ((HRESULT)0x80044074L)

#define AVICOMPRESSF_INTERLEAVE 0x00000001
#define AVICOMPRESSF_DATARATE 0x00000002
#define AVICOMPRESSF_KEYFRAMES 0x00000004
#define AVICOMPRESSF_VALID 0x00000008

#define AVIIF_KEYFRAME 0x00000010L

struct AVISTREAMINFOA {
    DWORD fccType;
    DWORD fccHandler;
    DWORD dwFlags;
    DWORD dwCaps;
    WORD wPriority;
    WORD wLanguage;
    DWORD dwScale;
    DWORD dwRate;
    DWORD dwStart;
    DWORD dwLength;
    DWORD dwInitialFrames;
    DWORD dwSuggestedBufferSize;
    DWORD dwQuality;
    DWORD dwSampleSize;
    RECT rcFrame;
    DWORD dwEditCount;
    DWORD dwFormatChangeCount;
    char szName[64];
};
typedef AVISTREAMINFOA AVISTREAMINFO;

struct AVICOMPRESSOPTIONS {
    DWORD fccType;
    DWORD fccHandler;
    DWORD dwKeyFrameEvery;
    DWORD dwQuality;
    DWORD dwBytesPerSecond;
    DWORD dwFlags;
    LPVOID lpFormat;
    DWORD cbFormat;
    LPVOID lpParms;
    DWORD cbParms;
    DWORD dwInterleaveEvery;
};

struct AviFileObject;
struct AviStreamObject;
typedef AviFileObject* PAVIFILE;
typedef AviStreamObject* PAVISTREAM;

void AVIFileInit();
void AVIFileExit();
// Creates (or empties) the file; only OF_WRITE | OF_CREATE is supported.
HRESULT AVIFileOpenA(PAVIFILE* file, LPCSTR path, UINT mode, void* handler);
// The file's one video stream ('vids', scale and rate above 0).
HRESULT AVIFileCreateStreamA(PAVIFILE file, PAVISTREAM* stream, AVISTREAMINFOA* info);
// Handler 0: frames pass through uncompressed; any other handler: AVIERR_NOCOMPRESSOR.
HRESULT AVIMakeCompressedStream(PAVISTREAM* compressed, PAVISTREAM source,
                                AVICOMPRESSOPTIONS* options, void* handlerClass);
// A 40-byte BITMAPINFOHEADER, uncompressed, 24 bits (the format of every frame).
HRESULT AVIStreamSetFormat(PAVISTREAM stream, LONG position, LPVOID format, LONG size);
// One frame of `bytes` bytes at the stream's end (start must be the number written so far).
HRESULT AVIStreamWrite(PAVISTREAM stream, LONG start, LONG samples, LPVOID buffer, LONG bytes,
                       DWORD flags, LONG* samplesWritten, LONG* bytesWritten);
ULONG AVIStreamRelease(PAVISTREAM stream);
ULONG AVIFileRelease(PAVIFILE file);

#define AVIFileOpen AVIFileOpenA
#define AVIFileCreateStream AVIFileCreateStreamA
