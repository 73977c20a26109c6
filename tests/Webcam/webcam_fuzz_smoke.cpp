// A short run of the webcam frame fuzz target for every build: seeds of real frames, then random
// edits of them (fixed seed, so a failure repeats).
#include "Webcam/FrameReader.h"
#include "imagecodec/xImage.h"
#include "tests/support/fuzz_smoke.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

std::string FrameOf(int width, int height, int bpp)
{
    CxImage image;
    image.Create(width, height, bpp);
    if (bpp == 8)
        image.SetGrayPalette();
    BYTE* jpeg = nullptr;
    long length = 0;
    EXPECT_TRUE(image.Encode(jpeg, length, CXIMAGE_FORMAT_JPG));
    auto frame = BuildWebcamFrame(jpeg, static_cast<DWORD>(length));
    std::free(jpeg);
    return std::string(frame.begin(), frame.end());
}

TEST(WebcamFrameFuzz, ShortRun)
{
    const std::string colour = FrameOf(32, 24, 24);
    const std::string grey = FrameOf(16, 16, 8);
    const std::vector<std::string> seeds = {
        std::string(1, '\0') + colour + grey,
        std::string(1, '\x07') + "junk" + colour + std::string("@@@\0\0\0\0\0", 8) + grey,
        std::string(1, '\x01') + std::string("@@@\0\xff\xff\xff\x7f", 8) + colour,
        std::string(1, '\x3f') + std::string("@@x\0\x03\0\0\0", 8) + "abc" + grey,
    };
    velor::test::RunFuzzSmoke(seeds, 3000, 20261213);
    SUCCEED();
}

}  // namespace
