// The embedded font resource is found, added and removed as the program does at start and exit.
#include "platform/gdi/fontres.h"
#include "platform/res/resource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// CTest names the source tree; run by hand (or by the sanitizer runs), this file's place does.
std::string SourceDir()
{
    const char* s = std::getenv("VELOR_SOURCE_DIR");
    return s ? s : std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path().string();
}

TEST(MemoryFonts, TheEmbeddedFontResourceIsAddedAndRemoved)
{
    velor::platform::SetResourceFolder(SourceDir() + "/resources");
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(387), RT_FONT);
    ASSERT_NE(found, nullptr);
    HGLOBAL loaded = LoadResource(nullptr, found);
    DWORD size = SizeofResource(nullptr, found);
    EXPECT_GT(size, 0u);
    DWORD count = 0;
    HANDLE font = AddFontMemResourceEx(LockResource(loaded), size, nullptr, &count);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(velor::platform::MemoryFontFamilies("IRAN SYSTEM"), (std::vector<std::string>{"Nazli", "DejaVu Sans"}));
    EXPECT_TRUE(RemoveFontMemResourceEx(font));
    EXPECT_FALSE(RemoveFontMemResourceEx(font));
    EXPECT_TRUE(velor::platform::MemoryFontFamilies("Iran System").empty());
    EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(388), RT_FONT), nullptr);
    velor::platform::SetResourceFolder("");
}

}  // namespace
