// The short run of a fuzz target that every CI build makes: the seeds as they are, then random
// edits of them (fixed seed, so a failure repeats).
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace velor::test {

inline void RunFuzzSmoke(const std::vector<std::string>& seeds, int rounds, uint32_t seed)
{
    std::mt19937 rng(seed);
    for (const std::string& s : seeds)
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    for (int i = 0; i < rounds; ++i) {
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
}

}  // namespace velor::test
