// The format dispatch and the memory entry points: decoders work on a temporary image whose
// buffers move into this one only on success, so a failed decode leaves the image as it was;
// encoders borrow this image as a ghost.
#include "imagecodec/xImage.h"
#include "imagecodec/xImageBMP.h"
#include "imagecodec/xImageJPG.h"
#include "imagecodec/xMemFile.h"

namespace {

// In the unknown-format case this text replaces the error of whichever decoder failed last.
constexpr const char* kUnknownFormat = "Decode: Unknown or wrong format";

template <class Decoder>
bool DecodeAs(CxImage& target, CxFile* hFile, CxImage& failed)
{
    Decoder decoder;
    // The decoder starts from the target's info, so settings such as the escape flag and the JPEG
    // scale reach it.
    decoder.CopyInfo(target);
    if (decoder.Decode(hFile)) {
        target.Transfer(decoder);
        return true;
    }
    // This is copied out before the decoder is destroyed on return, so its last error outlives it.
    failed.CopyInfo(decoder);
    return false;
}

template <class Encoder>
bool EncodeAs(CxImage& source, CxFile* hFile, CxImage& failed)
{
    Encoder encoder;
    encoder.Ghost(&source);
    if (encoder.Encode(hFile))
        return true;
    failed.CopyInfo(encoder);
    return false;
}

}  // namespace

BOOL CxImage::Decode(CxFile* hFile, DWORD imagetype)
{
    if (!hFile) {
        SetLastErrorText("null file handler");
        return FALSE;
    }
    // The failing decoder's information (its last error above all) lands here.
    CxImage failed;
    switch (imagetype) {
    case CXIMAGE_FORMAT_BMP:
        if (DecodeAs<CxImageBMP>(*this, hFile, failed))
            return TRUE;
        break;
    case CXIMAGE_FORMAT_JPG:
        if (DecodeAs<CxImageJPG>(*this, hFile, failed))
            return TRUE;
        break;
    case CXIMAGE_FORMAT_UNKNOWN: {
        // Each attempt starts from the same byte, because a failed BMP decode may have moved the
        // position.
        long start = hFile->Tell();
        if (DecodeAs<CxImageBMP>(*this, hFile, failed))
            return TRUE;
        hFile->Seek(start, kSeekSet);
        if (DecodeAs<CxImageJPG>(*this, hFile, failed))
            return TRUE;
        hFile->Seek(start, kSeekSet);
        // The file is left at the position where it started.
        SetLastErrorText(kUnknownFormat);
        return FALSE;
    }
    default:
        SetLastErrorText(kUnknownFormat);
        return FALSE;
    }
    // Reached only when the chosen decoder failed; its own message becomes this image's.
    SetLastErrorText(failed.GetLastError());
    return FALSE;
}

BOOL CxImage::Encode(CxFile* hFile, DWORD imagetype)
{
    CxImage failed;
    switch (imagetype) {
    case CXIMAGE_FORMAT_BMP:
        if (EncodeAs<CxImageBMP>(*this, hFile, failed))
            return TRUE;
        break;
    case CXIMAGE_FORMAT_JPG:
        if (EncodeAs<CxImageJPG>(*this, hFile, failed))
            return TRUE;
        break;
    default:
        SetLastErrorText("Encode: Unknown format");
        return FALSE;
    }
    SetLastErrorText(failed.GetLastError());
    return FALSE;
}

BOOL CxImage::Encode(BYTE*& buffer, long& size, DWORD imagetype)
{
    // The output is always a new buffer from the memory stream, so a non-null pointer is refused
    // rather than overwritten.
    if (buffer) {
        SetLastErrorText("the buffer must be empty");
        return FALSE;
    }
    CxMemFile file;
    file.Open();
    if (!Encode(&file, imagetype))
        return FALSE;
    // The size is read before detaching; after that the caller owns the buffer and frees it with
    // free().
    size = file.Size();
    buffer = file.GetBuffer(TRUE);
    return TRUE;
}

BOOL CxImage::Decode(BYTE* buffer, DWORD size, DWORD imagetype)
{
    // The stream reads the caller's bytes in place and never frees them.
    CxMemFile file(buffer, size);
    return Decode(&file, imagetype);
}

// Returns true when encoding must stop (a null file or no pixels), with the reason set as the last
// error.
bool CxImage::EncodeSafeCheck(CxFile* hFile)
{
    if (!hFile) {
        SetLastErrorText("null file handler");
        return true;
    }
    if (!pDib) {
        SetLastErrorText("null image!!!");
        return true;
    }
    return false;
}
