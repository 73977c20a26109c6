// Memory fonts: a description changes what a face resolves to while it is added; anything else
// is refused.
#include "platform/gdi/fontres.h"

#include "platform/gdi/surface.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(MemoryFonts, AnAddedFaceResolvesThroughItsFamiliesUntilRemoved)
{
    // Captures what the face resolves to before anything is added, so the check after removal
    // compares against the real earlier result.
    const std::string plain = velor::platform::ResolveFontFile("Velor Test Face", false);
    const std::string serif = velor::platform::ResolveFontFile("Times New Roman", false);
    // The serif family must resolve to a file different from the plain result, or the added
    // description could seem to work without changing anything.
    ASSERT_FALSE(serif.empty());
    ASSERT_NE(plain, serif);
    // CRLF line ends, a comment line and a lower-case face name: resolving "Velor Test Face" to
    // the serif file shows that lines split on CRLF, comments are skipped and the face matches
    // regardless of case.
    std::string text = "VELOR-FONT 1\r\n# a comment\r\nFACE velor test face\r\nFAMILY DejaVu Serif\r\n";
    HANDLE font = AddFontMemResourceEx(text.data(), DWORD(text.size()), nullptr, nullptr);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(velor::platform::ResolveFontFile("Velor Test Face", false), serif);
    RemoveFontMemResourceEx(font);
    EXPECT_EQ(velor::platform::ResolveFontFile("Velor Test Face", false), plain);
}

TEST(MemoryFonts, WhatIsNotAFontDescriptionIsRefused)
{
    const std::string family = "FAMILY DejaVu Sans\n";
    const struct {
        const char* what;
        std::string data;
    } cases[] = {
        {"empty", ""},
        {"a TrueType file's start", std::string("\0\1\0\0\0\x10", 6)},
        {"no magic line", "FACE X\n" + family},
        {"no face", "VELOR-FONT 1\n" + family},
        {"no family", "VELOR-FONT 1\nFACE X\n"},
        {"two faces", "VELOR-FONT 1\nFACE X\nFACE Y\n" + family},
        {"a control byte in a name", "VELOR-FONT 1\nFACE X\x01Y\n" + family},
        {"a name too long", "VELOR-FONT 1\nFACE " + std::string(64, 'x') + "\n" + family},
        {"too many families", "VELOR-FONT 1\nFACE X\n" + std::string() + [&] {
             std::string s;
             // Nine family lines are more than a description may list, so the whole description is
             // refused.
             for (int i = 0; i < 9; ++i)
                 s += family;
             return s;
         }()},
        {"an unknown line", "VELOR-FONT 1\nFACE X\n" + family + "STYLE bold\n"},
        {"larger than a description may be", "VELOR-FONT 1\nFACE X\n" + family + std::string(5000, '#')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting the count at a nonzero value shows that a refused description writes 0 into it
        // rather than leaving it untouched.
        DWORD count = 7;
        // A mutable copy, because the call takes a non-const data pointer.
        std::string data = c.data;
        EXPECT_EQ(AddFontMemResourceEx(data.data(), DWORD(data.size()), nullptr, &count), nullptr);
        EXPECT_EQ(count, 0u);
    }
    // A null data pointer is refused even with a nonzero size, and removing a null handle reports
    // failure.
    EXPECT_EQ(AddFontMemResourceEx(nullptr, 10, nullptr, nullptr), nullptr);
    EXPECT_FALSE(RemoveFontMemResourceEx(nullptr));
}

}  // namespace
