// A short run of the webcam link's receive-path fuzz target for every build: seeds of a right
// and a wrong token before frames, split in several ways (fixed seed, so a failure repeats).
#include "tests/support/fuzz_smoke.h"

#include <gtest/gtest.h>

namespace {

TEST(WebcamLinkFuzz, ShortRun)
{
    const std::string token("\x63\x40\x02\x01", 4);
    const std::string frame = std::string("@@@\0\x05\0\0\0", 8) + "abcde";
    const std::vector<std::string> seeds = {
        std::string(1, '\0') + token + token + frame,
        std::string(1, '\x03') + token + token + frame + frame,
        std::string(1, '\x04') + token + std::string("\x63\x41\x02\x01", 4) + frame,
        std::string(1, '\x01') + token + token.substr(0, 2),
        std::string(1, '\x0b') + token + token + std::string("@@@\0\xff\xff\xff\x7f", 8) + frame,
    };
    velor::test::RunFuzzSmoke(seeds, 3000, 20261213);
    SUCCEED();
}

}  // namespace
