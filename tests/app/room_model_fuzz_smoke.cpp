// A short run of the room model's fuzz target for every build: its seeds, then random
// mutations of them (fixed seed, so a failure repeats).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// The fuzz target's libFuzzer entry point, linked into this test and called directly with each
// mutated input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(RoomModelFuzz, ShortRun)
{
    const char* source = std::getenv("VELOR_SOURCE_DIR");
    // VELOR_SOURCE_DIR, when set, takes the place of the compile-time fallback folder.
    const std::filesystem::path folder = std::filesystem::path(source ? source : VELOR_SOURCE_DIR_FALLBACK) / "fuzz/corpus/fuzz_room_model";
    std::vector<std::string> seeds;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // With no seeds, rng() % seeds.size() would divide by zero.
    ASSERT_FALSE(seeds.empty());
    std::mt19937 rng(20261213);
    for (int i = 0; i < 20000; ++i) {
        std::string input = seeds[rng() % seeds.size()];
        // Between one and six edits per input: overwrite, insert, erase or append a tail of the
        // input.
        for (int e = 1 + int(rng() % 6); e > 0; --e) {
            switch (rng() % 4) {
            case 0: input[rng() % input.size()] = char(rng()); break;
            case 1: input.insert(input.begin() + long(rng() % input.size()), char(rng())); break;
            // Erasing only above two bytes keeps repeated edits from emptying the input.
            case 2: if (input.size() > 2) input.erase(rng() % input.size(), 1); break;
            case 3: input += input.substr(rng() % input.size()); break;
            }
        }
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    }
    // A pass means only that none of the 20000 inputs crashed the target.
    SUCCEED();
}

}  // namespace
