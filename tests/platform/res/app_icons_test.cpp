// The application and tray icons load from the program's resources, with the hand cursor, and
// the committed icons are what resources/draw_app_icons.py draws.
#include "platform/res/resource.h"

#include "tests/support/resource_scripts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

// CTest names the source tree; run by hand (or by the sanitizer runs), this file's place does.
std::string SourceDir()
{
    const char* s = std::getenv("VELOR_SOURCE_DIR");
    return s ? s : std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path().string();
}


TEST(AppIcons, CommittedFilesAreWhatTheScriptDraws)
{
    velor::testing::ExpectScriptMakesCommittedFiles("draw_app_icons.py", "icons",
                                                    {"icons/128.bmp", "icons/327.bmp", "icons/328.bmp"});
}

TEST(AppIcons, IconsAndTheHandCursorLoadWithTheirSizes)
{
    velor::platform::SetResourceFolder(SourceDir() + "/resources");
    HINSTANCE self = reinterpret_cast<HINSTANCE>(1);
    const struct {
        int id;
        int size;
    } icons[] = {{128, 32}, {327, 16}, {328, 16}};
    for (const auto& i : icons) {
        SCOPED_TRACE(i.id);
        HICON icon = LoadIconA(self, MAKEINTRESOURCEA(i.id));
        ASSERT_NE(icon, nullptr);
        velor::platform::CursorInfo info;
        ASSERT_TRUE(velor::platform::GetCursorInfoOf(reinterpret_cast<HCURSOR>(icon), info));
        ASSERT_TRUE(info.image);
        EXPECT_EQ(info.image->width, i.size);
        EXPECT_EQ(info.image->height, i.size);
        EXPECT_TRUE(DestroyIcon(icon));
    }
    HCURSOR hand = LoadCursorA(self, MAKEINTRESOURCEA(219));
    velor::platform::CursorInfo info;
    ASSERT_TRUE(velor::platform::GetCursorInfoOf(hand, info));
    EXPECT_EQ(info.resourceId, 219);
    EXPECT_EQ(LoadIconA(self, MAKEINTRESOURCEA(129)), nullptr);
    velor::platform::SetResourceFolder("");
}

}  // namespace
