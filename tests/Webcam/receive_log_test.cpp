// The debug copy of received webcam bytes: replaced at the first read, appended after, capped.
#include "Webcam/ReceiveLog.h"
#include "tests/imagecodec/oracles.h"

#include <gtest/gtest.h>

namespace {

TEST(CWebcamReceiveLog, ReplacesAnOldCopyAppendsAndStopsAtTheCap)
{
    oracle::TempDir dir;
    const std::string path = dir / "receive.bin";
    oracle::WriteFile(path, std::vector<uint8_t>(100, 'x'));  // from an earlier run
    {
        CWebcamReceiveLog log(path.c_str(), 10);
        EXPECT_TRUE(log.Append(reinterpret_cast<const BYTE*>("abcd"), 4));
        EXPECT_TRUE(log.Append(reinterpret_cast<const BYTE*>("efg"), 3));
        EXPECT_FALSE(log.Append(reinterpret_cast<const BYTE*>("hijkl"), 5));  // three of five fit
        EXPECT_FALSE(log.Append(reinterpret_cast<const BYTE*>("m"), 1));
        EXPECT_EQ(log.Written(), 10u);
    }
    const auto bytes = oracle::ReadFile(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abcdefghij");
    // A folder that cannot hold it: nothing is written, nothing breaks.
    CWebcamReceiveLog nowhere((dir / "missing/receive.bin").c_str());
    EXPECT_FALSE(nowhere.Append(reinterpret_cast<const BYTE*>("a"), 1));
}

}  // namespace
