// A CxImage seen the way the tools print pictures: rows top-down, red, green, blue.
#pragma once

#include "imagecodec/xImage.h"
#include "tests/imagecodec/oracles.h"

#include <cstdlib>

inline oracle::Picture ToPicture(const CxImage& image)
{
    oracle::Picture p;
    p.width = static_cast<int>(image.GetWidth());
    p.height = static_cast<int>(image.GetHeight());
    p.channels = 3;
    for (int y = p.height - 1; y >= 0; --y)
        for (int x = 0; x < p.width; ++x) {
            RGBQUAD c = image.GetPixelColor(x, y);
            p.pixels.insert(p.pixels.end(), {c.rgbRed, c.rgbGreen, c.rgbBlue});
        }
    return p;
}

// Grey pictures compare as RGB with three equal channels.
inline oracle::Picture AsRgb(const oracle::Picture& in)
{
    if (in.channels == 3)
        return in;
    oracle::Picture p = in;
    p.channels = 3;
    p.pixels.clear();
    for (uint8_t v : in.pixels)
        p.pixels.insert(p.pixels.end(), {v, v, v});
    return p;
}

// The largest difference of one channel between two pictures of the same size (-1: sizes differ).
inline int MaxDifference(const oracle::Picture& a, const oracle::Picture& b)
{
    oracle::Picture ra = AsRgb(a), rb = AsRgb(b);
    if (ra.width != rb.width || ra.height != rb.height || ra.pixels.size() != rb.pixels.size())
        return -1;
    int worst = 0;
    for (size_t i = 0; i < ra.pixels.size(); ++i)
        worst = std::max(worst, std::abs(int(ra.pixels[i]) - int(rb.pixels[i])));
    return worst;
}
