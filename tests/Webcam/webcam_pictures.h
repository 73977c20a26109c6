// Pictures for the webcam window tests: a picture of two coloured halves, and the same picture
// as a webcam frame ("@@@", spare, length, JPEG) as the link delivers it.
#pragma once

#include "Webcam/FrameReader.h"
#include "imagecodec/xImage.h"

#include <cstdlib>
#include <vector>

namespace webcam_test {

// Left half `left`, right half `right`, 24 bits.
inline void FillHalves(CxImage& image, long width, long height, COLORREF left, COLORREF right)
{
    image.Create(static_cast<DWORD>(width), static_cast<DWORD>(height), 24, CXIMAGE_FORMAT_BMP);
    for (long y = 0; y < height; ++y) {
        BYTE* row = image.GetBits(static_cast<DWORD>(y));
        for (long x = 0; x < width; ++x) {
            const COLORREF c = x < width / 2 ? left : right;
            row[3 * x] = GetBValue(c);
            row[3 * x + 1] = GetGValue(c);
            row[3 * x + 2] = GetRValue(c);
        }
    }
}

// The webcam frame of such a picture, JPEG at `quality`.
inline std::vector<BYTE> HalvesFrame(long width, long height, COLORREF left, COLORREF right, BYTE quality = 90)
{
    CxImage image;
    FillHalves(image, width, height, left, right);
    image.SetJpegQuality(quality);
    BYTE* jpeg = nullptr;
    long length = 0;
    if (!image.Encode(jpeg, length, CXIMAGE_FORMAT_JPG))
        return {};
    std::vector<BYTE> frame = BuildWebcamFrame(jpeg, static_cast<DWORD>(length));
    std::free(jpeg);
    return frame;
}

// Near enough after JPEG: each channel within `slack`.
inline bool NearColour(COLORREF a, COLORREF b, int slack = 40)
{
    return std::abs(GetRValue(a) - GetRValue(b)) <= slack && std::abs(GetGValue(a) - GetGValue(b)) <= slack &&
           std::abs(GetBValue(a) - GetBValue(b)) <= slack;
}

}  // namespace webcam_test
