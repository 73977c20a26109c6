// How closely a played sound matches what was said, for the voice tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace velor::testing {

// The best normalised correlation of `length` samples played from `from` on against what was
// said at a place within `slack` of `near`: GSM delays a few samples, and a microphone's file is
// read on across talks, so a later talk plays a later part of it. -1 when too little was played.
inline double BestMatch(const std::vector<short>& said, const std::vector<short>& played, size_t from, size_t length,
                        long near, long slack)
{
    if (from + length > played.size())
        return -1;
    double best = -1;
    for (long at = std::max(0L, near - slack); at <= near + slack && at + long(length) <= long(said.size()); ++at) {
        double ab = 0, aa = 0, bb = 0;
        for (size_t i = 0; i < length; ++i) {
            const double x = said[size_t(at) + i], y = played[from + i];
            ab += x * y;
            aa += x * x;
            bb += y * y;
        }
        if (aa > 0 && bb > 0)
            best = std::max(best, ab / std::sqrt(aa * bb));
    }
    return best;
}

}  // namespace velor::testing
