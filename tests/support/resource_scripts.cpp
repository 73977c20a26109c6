// Committed resources against the scripts that make them (see resource_scripts.h).
#include "tests/support/resource_scripts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace velor::testing {

namespace {

// Reads the whole file as raw bytes; a file that is missing or cannot be opened yields an empty
// string.
std::string Contents(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

void ExpectScriptMakesCommittedFiles(const std::string& script, const std::string& outFolder,
                                     const std::vector<std::string>& files)
{
    SCOPED_TRACE(script);
    // CTest names the source tree; run by hand (or by the sanitizer runs), this file's place does.
    const char* source = std::getenv("VELOR_SOURCE_DIR");
    const std::filesystem::path root =
        source ? std::filesystem::path(source) : std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
    const std::filesystem::path resources = root / "resources";
    // The process id keeps test processes running at once out of each other's folders; remove_all
    // first clears whatever an earlier run with the same id left.
    const std::filesystem::path out = std::filesystem::path(::testing::TempDir()) /
                                      ("velor_resources_" + std::to_string(getpid()));
    std::filesystem::remove_all(out);
    const std::string command =
        "python3 '" + (resources / script).string() + "' --out '" + (out / outFolder).string() + "'";
    // std::system returns 0 only when the shell ran python3 and it exited with 0; otherwise the
    // assertion leaves the function at once.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::string made = Contents(out / file);
        // Checked apart from the comparison because a missing made file and a missing committed
        // file both read as empty and would compare equal.
        EXPECT_FALSE(made.empty()) << "the script wrote no " << file;
        EXPECT_TRUE(made == Contents(resources / file)) << file << " differs: run resources/" << script;
    }
    std::filesystem::remove_all(out);
}

}  // namespace velor::testing
