// A short run of the file link fuzz target for every CI build: seeds that walk both sides through
// whole files, then random mutations of them (fixed seed, so a failure repeats).
#include "tests/filetransfer/file_link_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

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
    std::mt19937 rng(20261212);
    std::vector<std::string> seeds = Seeds();
    for (const std::string& s : seeds)
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    for (int i = 0; i < 5000; ++i) {
        std::string input = seeds[rng() % seeds.size()];
        int edits = 1 + (int)(rng() % 6);
        for (int e = 0; e < edits; ++e) {
            switch (rng() % 4) {
            case 0: input[rng() % input.size()] = (char)rng(); break;
            case 1: input.insert(input.begin() + (long)(rng() % input.size()), (char)rng()); break;
            case 2: if (input.size() > 2) input.erase(rng() % input.size(), 1); break;
            case 3: input.append(std::string(rng() % 300, (char)rng())); break;
            }
        }
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    }
    SUCCEED();
}

}  // namespace
