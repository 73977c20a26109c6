// fuzz-deps: imagecodec
// The BMP decoder on any bytes, with and without the 14-byte file header, and the dimension
// query. A decoded picture is never larger than the cap, has every row, and survives a round
// trip through the BMP encoder unchanged.
#include "imagecodec/xImage.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BYTE* bytes = const_cast<BYTE*>(data);
    CxImage query;
    query.SetEscape(kCxImageEscapeDimensionsOnly);
    query.Decode(bytes, static_cast<DWORD>(size), CXIMAGE_FORMAT_BMP);
    if (query.IsValid())
        abort();

    CxImage image;
    if (!image.Decode(bytes, static_cast<DWORD>(size), CXIMAGE_FORMAT_BMP))
        return 0;
    if (image.GetWidth() == 0 || image.GetWidth() > kCxImageMaxDecodeSide ||
        image.GetHeight() == 0 || image.GetHeight() > kCxImageMaxDecodeSide ||
        !image.GetBits(image.GetHeight() - 1))
        abort();

    BYTE* encoded = nullptr;
    long encodedSize = 0;
    if (!image.Encode(encoded, encodedSize, CXIMAGE_FORMAT_BMP))
        abort();
    CxImage again;
    if (!again.Decode(encoded, static_cast<DWORD>(encodedSize), CXIMAGE_FORMAT_BMP) ||
        again.GetSize() != image.GetSize() ||
        memcmp(static_cast<BYTE*>(again.GetDIB()) + 40, static_cast<BYTE*>(image.GetDIB()) + 40,
               image.GetSize() - 40) != 0)
        abort();
    free(encoded);
    return 0;
}
