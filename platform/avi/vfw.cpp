/*
 * Maps the Video for Windows calls the recorder makes onto one AviWriter per file object.
 * AVIFileCreateStreamA fills the stream's timing into the file's format. AVIStreamSetFormat adds
 * the picture fields and hands the whole format to the writer. AVIStreamWrite then sends each
 * frame on. Pass-through streams resolve to the file's stream before any work, so both kinds share
 * one frame count. Objects are reference counted, and the file is finished only when its count
 * reaches zero, after every stream holding it is released.
 */
#include "platform/avi/vfw.h"

#include "platform/avi/avi_writer.h"
#include "platform/win/paths.h"

#include <cstring>
#include <memory>
#include <new>

using velor::platform::AviVideoFormat;
using velor::platform::AviWriter;

// Starts with the reference of the caller of AVIFileOpenA, and each stream created on it adds one.
// hasStream keeps the file to a single stream.
struct AviFileObject {
    ULONG references = 1;
    AviWriter writer;
    AviVideoFormat format;
    bool hasStream = false;
};

// A stream is the file's video stream, or a pass-through "compressed" stream over one.
struct AviStreamObject {
    ULONG references = 1;
    AviFileObject* file = nullptr;      // the file's stream: a reference to the file
    AviStreamObject* source = nullptr;  // a pass-through: a reference to its source
    // Frames accepted so far. AVIStreamWrite requires `start` to equal it, so frames go only at
    // the end.
    LONG written = 0;
    bool formatSet = false;
};

namespace {

// Follows source links down to the stream that holds the file, e.g. a pass-through of a
// pass-through resolves to the file's stream. Null stays null.
AviStreamObject* Underlying(PAVISTREAM stream)
{
    while (stream && stream->source)
        stream = stream->source;
    return stream;
}

}  // namespace

void AVIFileInit()
{
}

void AVIFileExit()
{
}

HRESULT AVIFileOpenA(PAVIFILE* file, LPCSTR path, UINT mode, void*)
{
    if (!file || !path)
        return AVIERR_BADPARAM;
    *file = nullptr;
    // Both flags must be set; other bits in mode are ignored.
    if ((mode & (OF_WRITE | OF_CREATE)) != (OF_WRITE | OF_CREATE))
        return AVIERR_UNSUPPORTED;
    std::unique_ptr<AviFileObject> object(new (std::nothrow) AviFileObject);
    if (!object)
        return AVIERR_MEMORY;
    if (!object->writer.Create(velor::platform::MapPath(path)))
        return AVIERR_FILEOPEN;
    *file = object.release();
    return S_OK;
}

HRESULT AVIFileCreateStreamA(PAVIFILE file, PAVISTREAM* stream, AVISTREAMINFOA* info)
{
    if (!file || !stream || !info)
        return AVIERR_BADPARAM;
    *stream = nullptr;
    // A second stream, a non-video type, or a zero scale or rate is refused.
    if (file->hasStream || info->fccType != streamtypeVIDEO || info->dwScale == 0 || info->dwRate == 0)
        return AVIERR_BADPARAM;
    AviVideoFormat& f = file->format;
    f.handler = info->fccHandler;
    f.scale = info->dwScale;
    f.rate = info->dwRate;
    f.quality = info->dwQuality;
    f.suggestedBufferSize = info->dwSuggestedBufferSize;
    f.frame = info->rcFrame;
    // Copies at most 63 characters, stopping at the first NUL, so a name filling all 64 bytes
    // without a terminator is cut rather than read past.
    f.name.assign(info->szName, strnlen(info->szName, sizeof info->szName - 1));
    auto* object = new (std::nothrow) AviStreamObject;
    if (!object)
        return AVIERR_MEMORY;
    object->file = file;
    // The stream keeps the file alive until the stream itself is released.
    ++file->references;
    file->hasStream = true;
    *stream = object;
    return S_OK;
}

HRESULT AVIMakeCompressedStream(PAVISTREAM* compressed, PAVISTREAM source,
                                AVICOMPRESSOPTIONS* options, void*)
{
    if (!compressed || !source || !options)
        return AVIERR_BADPARAM;
    *compressed = nullptr;
    // The layer carries no video codecs: only uncompressed frames pass.
    if (options->fccHandler != 0)
        return AVIERR_NOCOMPRESSOR;
    auto* object = new (std::nothrow) AviStreamObject;
    if (!object)
        return AVIERR_MEMORY;
    // No file pointer is set: the pass-through reaches the file only through its source, whose
    // count it raises.
    object->source = source;
    ++source->references;
    *compressed = object;
    return S_OK;
}

HRESULT AVIStreamSetFormat(PAVISTREAM stream, LONG position, LPVOID format, LONG size)
{
    AviStreamObject* s = Underlying(stream);
    if (!s || !s->file || !format || position != 0 || size < 40)
        return AVIERR_BADPARAM;
    // A BITMAPINFOHEADER, read field by field.
    const BYTE* p = static_cast<const BYTE*>(format);
    // Reads little-endian whatever the host's byte order. The offsets are those of
    // BITMAPINFOHEADER: width at 4, height at 8, bit count at 14.
    auto le32 = [&](int at) {
        return uint32_t(p[at]) | (uint32_t(p[at + 1]) << 8) | (uint32_t(p[at + 2]) << 16) |
               (uint32_t(p[at + 3]) << 24);
    };
    auto le16 = [&](int at) { return static_cast<WORD>(p[at] | (p[at + 1] << 8)); };
    AviVideoFormat& f = s->file->format;
    f.width = static_cast<LONG>(le32(4));
    f.height = static_cast<LONG>(le32(8));
    f.planes = le16(12);
    f.bitCount = le16(14);
    f.compression = le32(16);
    f.sizeImage = le32(20);
    // A negative height passes, since only 0 is refused. The fields are stored before this check,
    // so a refused format still sits in file->format.
    if (f.width <= 0 || f.height == 0 || f.compression != 0 || f.bitCount != 24)
        return AVIERR_BADFORMAT;
    s->file->writer.SetFormat(f);
    s->formatSet = true;
    return S_OK;
}

HRESULT AVIStreamWrite(PAVISTREAM stream, LONG start, LONG samples, LPVOID buffer, LONG bytes,
                       DWORD, LONG* samplesWritten, LONG* bytesWritten)
{
    AviStreamObject* s = Underlying(stream);
    if (samplesWritten)
        *samplesWritten = 0;
    if (bytesWritten)
        *bytesWritten = 0;
    // Exactly one frame per call. After three accepted frames, start must be 3.
    if (!s || !s->file || !buffer || bytes < 0 || samples != 1 || start != s->written)
        return AVIERR_BADPARAM;
    if (!s->formatSet)
        return AVIERR_BADFORMAT;
    bool full = false;
    // On refusal, written stays as it was and both outputs stay 0.
    if (!s->file->writer.WriteFrame(buffer, static_cast<uint32_t>(bytes), &full))
        return full ? AVIERR_FILEFULL : AVIERR_FILEWRITE;
    ++s->written;
    if (samplesWritten)
        *samplesWritten = 1;
    if (bytesWritten)
        *bytesWritten = bytes;
    return S_OK;
}

ULONG AVIStreamRelease(PAVISTREAM stream)
{
    if (!stream)
        return 0;
    // Reaching zero drops this object's hold on its source or file, which may cascade. After open,
    // create stream and make compressed, releasing the file, then the stream, then the compressed
    // stream finishes the file only at the last release.
    ULONG left = --stream->references;
    if (left == 0) {
        if (stream->source)
            AVIStreamRelease(stream->source);
        if (stream->file)
            AVIFileRelease(stream->file);
        delete stream;
    }
    return left;
}

ULONG AVIFileRelease(PAVIFILE file)
{
    if (!file)
        return 0;
    ULONG left = --file->references;
    if (left == 0) {
        // Finish's result is dropped, so the release cannot report a failed index or header write.
        file->writer.Finish();
        delete file;
    }
    return left;
}
