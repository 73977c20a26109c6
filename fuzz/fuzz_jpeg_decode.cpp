// fuzz-deps: imagecodec
// The JPEG decoder with its EXIF reader on any bytes (a webcam frame from the network). A decoded
// picture is within the cap, 8-bit grey or 24-bit colour, and encodes and decodes again to the
// same size.
#include "imagecodec/xExif.h"
#include "imagecodec/xImage.h"
#include "imagecodec/xMemFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BYTE* bytes = const_cast<BYTE*>(data);
    {
        // The reader alone, from the start of the bytes as the decoder runs it.
        CxMemFile file(bytes, static_cast<DWORD>(size));
        CxExifReader reader;
        reader.DecodeExif(&file);
        if (reader.GetSectionCount() > CxExifReader::kMaxSections)
            abort();
    }
    CxImage image;
    image.SetJpegScale(size > 0 && (data[size - 1] & 1) ? 2 : 1);
    if (!image.Decode(bytes, static_cast<DWORD>(size), CXIMAGE_FORMAT_JPG))
        return 0;
    if (image.GetWidth() == 0 || image.GetWidth() > kCxImageMaxDecodeSide ||
        image.GetHeight() == 0 || image.GetHeight() > kCxImageMaxDecodeSide)
        abort();
    if (image.GetBpp() == 8 ? !image.IsGrayScale() : image.GetBpp() != 24)
        abort();

    BYTE* encoded = nullptr;
    long encodedSize = 0;
    image.SetJpegQuality(50);
    if (!image.Encode(encoded, encodedSize, CXIMAGE_FORMAT_JPG))
        abort();
    CxImage again;
    if (!again.Decode(encoded, static_cast<DWORD>(encodedSize), CXIMAGE_FORMAT_JPG) ||
        again.GetWidth() != image.GetWidth() || again.GetHeight() != image.GetHeight() ||
        again.GetBpp() != image.GetBpp())
        abort();
    free(encoded);
    return 0;
}
