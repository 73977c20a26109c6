// The sign-in windows' skins are what their script draws: the committed files are never edited
// by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

std::string SourceDir()
{
    const char* s = std::getenv("VELOR_SOURCE_DIR");
    return s ? s : ".";
}

std::string Contents(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(LoginResources, CommittedSkinsAreWhatTheScriptDraws)
{
    const std::filesystem::path out = std::string(::testing::TempDir()) + "velor_login_res_" + std::to_string(getpid());
    const std::string resources = SourceDir() + "/resources";
    ASSERT_EQ(std::system(("python3 " + resources + "/draw_login_skins.py --out " + out.string()).c_str()), 0);
    std::vector<int> ids = {166, 167, 168, 218};
    for (int id = 241; id <= 268; ++id)
        ids.push_back(id);
    for (int id : ids) {
        const std::string file = "skins/" + std::to_string(id) + ".bmp";
        SCOPED_TRACE(file);
        const std::string drawn = Contents(out / file);
        ASSERT_FALSE(drawn.empty());
        EXPECT_TRUE(drawn == Contents(std::filesystem::path(resources) / file));
    }
    std::filesystem::remove_all(out);
}

}  // namespace
