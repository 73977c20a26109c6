// A short run of the file link fuzz target for every CI build: seeds that walk both sides through
// whole files, then random mutations of them (fixed seed, so a failure repeats).
#include "tests/filetransfer/file_link_support.h"

#include "tests/support/fuzz_smoke.h"

#include <gtest/gtest.h>

#include <cstdint>


using namespace velor::test;

namespace {

std::vector<std::string> Seeds()
{
    return {
        std::string("\0", 1) + Packet(FTK_HEADER, "0;a.txt;;5;") + Packet(FTK_DATA, "hello") +
            Packet(FTK_END_OF_FILE, Le32(0)) + Packet(FTK_ALL_SENT),
        std::string("\2", 1) + Packet(FTK_HEADER, "0;b;sub;3;") + Packet(FTK_SKIP, Le32(0)),
        std::string("\1", 1) + Packet(FTK_NEXT_FILE, Le32(0)) + Packet(FTK_ACK, Le32(0) + Le32(0)) +
            Packet(FTK_ACK, Le32(0) + Le32(5120)) + Packet(FTK_ACK, Le32(0) + Le32(10240)),
        std::string("\3", 1) + Packet(FTK_NEXT_FILE, Le32(0)) + Packet(FTK_SKIP, Le32(0)),
    };
}

TEST(FileLinkFuzz, ShortRun)
{
    RunFuzzSmoke(Seeds(), 5000, 20261212);
    SUCCEED();
}

}  // namespace
