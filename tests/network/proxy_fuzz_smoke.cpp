// A short run of the proxy reply fuzz target for every CI build: seeds made of valid replies,
// then random mutations of them (fixed seed, so a failure repeats).
#include "tests/support/fuzz_smoke.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Seeds()
{
    const std::string s5ok("\x05\x00\x00\x01\x7f\x00\x00\x01\x10\xe1", 10);
    return {
        std::string("\x00\x07", 2) + std::string("\x00\x5a\0\0\0\0\0\0", 8),
        std::string("\x11\x03", 2) + std::string("\x00\x5b\0\0\0\0\0\0", 8),
        std::string("\x02\x01", 2) + std::string("\x05\x00", 2) + s5ok,
        std::string("\x22\x05", 2) + std::string("\x05\x02\x01\x00", 4) + s5ok,
        std::string("\x12\x09", 2) + std::string("\x05\x00\x05\x00\x00\x03\x04host\x00\x50", 13),
        std::string("\x03\xff", 2) + "HTTP/1.1 200 Connection established\r\nVia: x\r\n\r\n",
        std::string("\x13\x00", 2) + "HTTP/1.0 407 Proxy Authentication Required\r\n\r\n",
    };
}

TEST(ProxyReplyFuzz, ShortRun)
{
    velor::test::RunFuzzSmoke(Seeds(), 50000, 20240611);
    SUCCEED();
}

}  // namespace
