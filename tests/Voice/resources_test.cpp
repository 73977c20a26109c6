// The voice windows' skins and the welcome sound are what their scripts make: the committed
// files are never edited by hand.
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

TEST(VoiceResources, CommittedFilesAreWhatTheScriptsMake)
{
    const std::filesystem::path out = std::string(::testing::TempDir()) + "velor_voice_res_" + std::to_string(getpid());
    const std::string resources = SourceDir() + "/resources";
    ASSERT_EQ(std::system(("python3 " + resources + "/draw_voice_skins.py --out " + out.string()).c_str()), 0);
    ASSERT_EQ(std::system(("python3 " + resources + "/make_sounds.py --out " + (out / "Sound").string()).c_str()), 0);
    const char* files[] = {"skins/203.bmp", "skins/204.bmp", "skins/205.bmp", "skins/207.bmp", "skins/208.bmp",
                           "skins/209.bmp", "skins/210.bmp", "skins/211.bmp", "skins/221.bmp", "skins/233.bmp",
                           "Sound/welcome.wav"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        const std::string drawn = Contents(out / file);
        ASSERT_FALSE(drawn.empty());
        EXPECT_TRUE(drawn == Contents(std::filesystem::path(resources) / file));
    }
    std::filesystem::remove_all(out);
}

}  // namespace
