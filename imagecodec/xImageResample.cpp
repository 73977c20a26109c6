// Resampling of a picture to a new size. The webcam uses nearest pixel only; bilinear and bicubic
// B-spline stand beside it for 24-bit pictures.
#include "imagecodec/xImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A weighted sum per channel: weights that add up to 1 keep the brightness. Each channel is
// rounded and clamped to 0..255, and the reserved byte is 0.
RGBQUAD Mix(const RGBQUAD* colors, const float* weights, int n)
{
    float b = 0, g = 0, r = 0;
    for (int i = 0; i < n; ++i) {
        b += colors[i].rgbBlue * weights[i];
        g += colors[i].rgbGreen * weights[i];
        r += colors[i].rgbRed * weights[i];
    }
    auto clamp = [](float v) { return static_cast<BYTE>(std::clamp(v + 0.5f, 0.0f, 255.0f)); };
    return RGBQUAD{clamp(b), clamp(g), clamp(r), 0};
}

// The cubic B-spline kernel.
float BSpline(float x)
{
    // p is the truncated cube, max(v,0)^3. The four terms give weights 1/6, 4/6, 1/6 and 0 at
    // distances -1, 0, 1 and 2. For example, BSpline(0) = (8 - 4·1)/6 = 4/6.
    auto p = [](float v) { return v > 0 ? v * v * v : 0.0f; };
    return (p(x + 2) - 4 * p(x + 1) + 6 * p(x) - 4 * p(x - 1)) / 6.0f;
}

}  // namespace

BOOL CxImage::Resample(long newx, long newy, int mode)
{
    if (newx <= 0 || newy <= 0 || !pDib)
        return FALSE;
    // The same size returns at once and leaves the image unchanged.
    if (newx == head.biWidth && newy == head.biHeight)
        return TRUE;

    // Source pixels per new pixel: 640 to 320 gives 2, so new column 5 reads column 10.
    float xScale = static_cast<float>(head.biWidth) / static_cast<float>(newx);
    float yScale = static_cast<float>(head.biHeight) / static_cast<float>(newy);

    CxImage newImage;
    newImage.CopyInfo(*this);
    if (!newImage.Create(newx, newy, head.biBitCount, m_dwType)) {
        SetLastErrorText(newImage.GetLastError());
        return FALSE;
    }
    // The depth is the same, so the palette (at most 256 entries) is carried over for index
    // pictures.
    newImage.SetPalette(GetPalette(), std::min<DWORD>(head.biClrUsed, 256));

    long width = head.biWidth, height = head.biHeight;
    // The source column of every new column, worked out once rather than on every row.
    std::vector<long> sourceColumns(static_cast<size_t>(newx));
    for (long x = 0; x < newx; ++x)
        sourceColumns[x] = std::min(static_cast<long>(x * xScale), width - 1);
    for (long y = 0; y < newy; ++y) {
        info.nProgress = static_cast<long>(100 * y / newy);
        if (info.nEscape)
            break;
        if (mode == CXIMAGE_RESAMPLE_NEAREST || head.biClrUsed) {
            // Palette pictures always take the nearest pixel: their indices cannot be blended.
            long sy = std::min(static_cast<long>(y * yScale), height - 1);
            if (head.biClrUsed) {
                for (long x = 0; x < newx; ++x)
                    newImage.SetPixelIndex(x, y, GetPixelIndex(sourceColumns[x], sy));
            } else {
                const BYTE* src = GetBits(sy);
                BYTE* dest = newImage.GetBits(y);
                for (long x = 0; x < newx; ++x, dest += 3) {
                    // Three bytes per pixel (blue, green, red), copied as they are.
                    const BYTE* p = src + sourceColumns[x] * 3;
                    dest[0] = p[0];
                    dest[1] = p[1];
                    dest[2] = p[2];
                }
            }
        } else if (mode == CXIMAGE_RESAMPLE_BICUBIC) {
            // Sixteen neighbours from ix-1..ix+2 and iy-1..iy+2 are clamped to the picture, so
            // edge pixels repeat. At dx = 0 the weights are 1/6, 4/6, 1/6 and 0, so even an exact
            // position is smoothed.
            float fy = y * yScale;
            long iy = static_cast<long>(fy);
            float dy = fy - iy;
            for (long x = 0; x < newx; ++x) {
                float fx = x * xScale;
                long ix = static_cast<long>(fx);
                float dx = fx - ix;
                RGBQUAD colors[16];
                float weights[16];
                int n = 0;
                for (int m = -1; m <= 2; ++m)
                    for (int k = -1; k <= 2; ++k) {
                        colors[n] = GetPixelColor(std::clamp(ix + k, 0L, width - 1),
                                                  std::clamp(iy + m, 0L, height - 1));
                        weights[n++] = BSpline(m - dy) * BSpline(dx - k);
                    }
                newImage.SetPixelColor(x, y, Mix(colors, weights, n));
            }
        } else {
            float fy = y * yScale;
            long iy = std::min(static_cast<long>(fy), height - 1);
            // At the last row and column, the second neighbour is the pixel itself.
            long iy1 = std::min(iy + 1, height - 1);
            float dy = fy - iy;
            for (long x = 0; x < newx; ++x) {
                float fx = x * xScale;
                long ix = std::min(static_cast<long>(fx), width - 1);
                long ix1 = std::min(ix + 1, width - 1);
                float dx = fx - ix;
                RGBQUAD colors[4] = {GetPixelColor(ix, iy), GetPixelColor(ix1, iy),
                                     GetPixelColor(ix, iy1), GetPixelColor(ix1, iy1)};
                // The weights add up to 1: dx = 0.25 and dy = 0.5 give 0.375, 0.125, 0.375 and
                // 0.125.
                float weights[4] = {(1 - dx) * (1 - dy), dx * (1 - dy), (1 - dx) * dy, dx * dy};
                newImage.SetPixelColor(x, y, Mix(colors, weights, 4));
            }
        }
    }
    // This image takes the new picture's buffers and size.
    Transfer(newImage);
    return TRUE;
}
