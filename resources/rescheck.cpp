// The build's check of the resource files: ids unique, every bitmap readable, every template the
// size of its background bitmap with its controls inside. Prints each problem; exits 1 on any.
#include "platform/res/resource.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <resource file>\n", argv[0]);
        return 2;
    }
    auto problems = velor::platform::CheckResources(argv[1]);
    for (const auto& p : problems)
        std::fprintf(stderr, "%s\n", p.c_str());
    return problems.empty() ? 0 : 1;
}
