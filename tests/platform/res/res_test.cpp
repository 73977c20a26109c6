/*
 * Tests the resource layer end to end. ParseResourceFile reads the text resource format into a
 * ResourceSet, and CheckResources cross-checks dialog templates and cursors against their bitmaps.
 * LoadBmpBytes validates BMP bytes, and the Win32-style loaders serve the program's committed
 * resources once SetResourceFolder names their folder. TempDir gives a test a private folder for
 * its inputs, and Bmp24 builds an uncompressed 24-bit BMP in memory.
 */
#include "platform/res/resource.h"

#include "platform/gdi/wingdi.h"
#include "platform/win/winbase.h"
#include "platform/win/winuser.h"

#include "tests/support/resource_scripts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

using namespace velor::platform;
namespace fs = std::filesystem;

namespace {

// The source tree comes from VELOR_SOURCE_DIR when it is set, otherwise from the
// VELOR_TEST_SOURCE_DIR value fixed at build time.
std::string SourceDir()
{
    const char* s = std::getenv("VELOR_SOURCE_DIR");
    return s ? s : VELOR_TEST_SOURCE_DIR;
}

// Each instance gets a fresh folder under the system temp directory, named from the process id and
// a per-process counter so that no two instances in one process share a name; the folder and
// everything in it are deleted when the object goes out of scope.
class TempDir {
public:
    TempDir()
    {
        path = fs::temp_directory_path() / ("velor_res_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string Write(const std::string& name, const std::string& text)
    {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is handed back.
        std::ofstream(path / name, std::ios::binary) << text;
        return (path / name).string();
    }
    fs::path path;
    static inline int counter = 0;
};

// A BMP file of w x h at 24 bpp, every pixel `bgr`.
std::vector<unsigned char> Bmp24(int w, int h, unsigned char b, unsigned char g, unsigned char r)
{
    // Each BMP row is padded to a multiple of four bytes: for w = 3, 9 + 3 = 12 stays 12; for w =
    // 20, 63 rounds down to 60.
    int stride = (w * 3 + 3) & ~3;
    // 54 bytes is the 14-byte file header plus the 40-byte BITMAPINFOHEADER; the zero fill leaves
    // compression, image size, resolution and colour-count fields at zero, so there is no palette.
    std::vector<unsigned char> f(54 + size_t(stride) * size_t(h), 0);
    // Stores v little-endian, the byte order of every BMP header field.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            f[at + size_t(i)] = (v >> (8 * i)) & 0xFF;
    };
    f[0] = 'B';
    f[1] = 'M';
    // Offset 2 holds the whole file size, 10 the pixel data offset, 14 the info header size, and
    // 18 and 22 the width and height; byte 26 is the plane count and byte 28 the bit depth.
    put32(2, uint32_t(f.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h));
    f[26] = 1;
    f[28] = 24;
    // Every pixel gets the same colour, so the bottom-up row order of a positive-height BMP makes
    // no difference here.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            size_t at = 54 + size_t(y) * size_t(stride) + size_t(x) * 3;
            // Pixels are stored blue, green, red.
            f[at] = b;
            f[at + 1] = g;
            f[at + 2] = r;
        }
    return f;
}

}  // namespace

// One file exercises every statement kind, with an INCLUDE of menu.res written beside it, a
// comment line, escapes inside strings, OR-ed style names and numbers, and both virtual-key and
// character accelerators.
TEST(ResourceFile, ReadsEveryKind)
{
    TempDir dir;
    dir.Write("menu.res", R"(MENU 128
    POPUP "&File"
        ITEM 100 "&Open" GRAYED
        SEPARATOR
        ITEM 101 "E&xit"
    END
END)");
    std::string path = dir.Write("main.res", R"(# comment
INCLUDE "menu.res"
BITMAP 10 "a.bmp"
CURSOR 11 "a.bmp" 1 2
STRINGTABLE
    1 "one\ttab"
    2 "\xe1\xA0 bytes"
END
DIALOG 191 5 6 317 190
    CLASS "SkinBox"
    CAPTION "Box"
    STYLE WS_POPUP | WS_VISIBLE | 0x40
    FONT 8 "Tahoma"
    BACKGROUND 10
    CONTROL 1001 "ComboBox" "" 10 20 100 200 STYLE WS_CHILD | CBS_DROPDOWNLIST INIT "a" "b"
    CONTROL 1002 "Edit" "x" 10 50 100 20 STYLE WS_CHILD EXSTYLE WS_EX_CLIENTEDGE
END
ACCELERATORS 130
    VK_RETURN 1001 VIRTKEY CONTROL
    "a" 1002
END
)");
    std::vector<std::string> errors;
    ResourceSet set = ParseResourceFile(path, errors);
    EXPECT_TRUE(errors.empty()) << errors.front();
    ASSERT_EQ(set.menus.count(128), 1u);
    const auto& file = set.menus[128].items.at(0);
    // A POPUP item carries MF_POPUP and holds its items as children; GRAYED maps to MF_GRAYED and
    // SEPARATOR to an item flagged MF_SEPARATOR.
    EXPECT_EQ(file.flags, UINT(MF_POPUP));
    ASSERT_EQ(file.children.size(), 3u);
    EXPECT_EQ(file.children[0].flags, UINT(MF_GRAYED));
    EXPECT_EQ(file.children[1].flags, UINT(MF_SEPARATOR));
    EXPECT_EQ(file.children[2].id, 101u);
    // The two numbers after a CURSOR file name are the hot spot, x then y.
    EXPECT_EQ(set.cursors[11].hotY, 2);
    EXPECT_EQ(set.strings[1], "one\ttab");
    // The escape \xe1\xA0 in the resource text becomes the raw bytes 0xE1 0xA0 whatever the case
    // of the hex digits.
    EXPECT_EQ(set.strings[2], "\xe1\xa0 bytes");
    const DialogTemplate& d = set.dialogs[191];
    EXPECT_EQ(d.className, "SkinBox");
    EXPECT_EQ(d.style, DWORD(WS_POPUP | WS_VISIBLE | 0x40));
    EXPECT_EQ(d.cx, 317);
    EXPECT_EQ(d.background, 10);
    ASSERT_EQ(d.items.size(), 2u);
    EXPECT_EQ(d.items[0].init, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(d.items[1].exStyle, DWORD(WS_EX_CLIENTEDGE));
    ASSERT_EQ(set.accelerators[130].size(), 2u);
    // VIRTKEY and CONTROL combine into FVIRTKEY | FCONTROL; a quoted character key is stored as
    // its character code.
    EXPECT_EQ(set.accelerators[130][0].fVirt, BYTE(FVIRTKEY | FCONTROL));
    EXPECT_EQ(set.accelerators[130][1].key, WORD('a'));
}

// Each case is parsed from its own folder and passes when any reported error contains the expected
// text, so the ':n:' prefixes check that errors name their line, counted from one with blank lines
// included.
TEST(ResourceFile, ReportsProblemsWithTheirLine)
{
    struct Case {
        const char* what;
        const char* text;
        const char* expected;
    } cases[] = {
        {"duplicate bitmap", "BITMAP 1 \"a.bmp\"\nBITMAP 1 \"b.bmp\"\n", ":2: duplicate BITMAP id 1"},
        {"duplicate string", "STRINGTABLE\n1 \"a\"\n1 \"b\"\nEND\n", ":3: duplicate string id 1"},
        {"unknown statement", "\n\nPICTURE 3\n", ":3: unknown statement 'PICTURE'"},
        {"dialog without end", "DIALOG 5 0 0 1 1\n", ":1: DIALOG without END"},
        {"bad number", "BITMAP x \"a\"\n", "expected a number"},
        {"unterminated text", "STRINGTABLE\n1 \"abc\nEND\n", "string runs past the end"},
        {"missing include", "INCLUDE \"nothere.res\"\n", "cannot be read"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::vector<std::string> errors;
        ParseResourceFile(dir.Write("r.res", c.text), errors);
        bool found = false;
        for (auto& e : errors)
            found |= e.find(c.expected) != std::string::npos;
        EXPECT_TRUE(found) << c.what << ": " << (errors.empty() ? "no error" : errors.front());
    }
}

// bg.bmp is 20x10. Dialog 10's first control reaches x = 15 + 10 = 25 and so lies outside it, and
// cursor 3's hot spot x of 25 is outside too. Dialog 11's width of 21 differs, and dialog 12 names
// an undeclared bitmap. Dialog 13, with one control filling the bitmap exactly, must produce no
// problem at all.
TEST(ResourceCheck, FindsTemplatesThatDoNotFitAndUnreadableBitmaps)
{
    TempDir dir;
    auto bmp = Bmp24(20, 10, 0, 0, 0);
    std::ofstream(dir.path / "bg.bmp", std::ios::binary).write(reinterpret_cast<char*>(bmp.data()), std::streamsize(bmp.size()));
    // Starts with the BM signature but is far shorter than a BMP header.
    dir.Write("bad.bmp", "BMnot really");
    std::string path = dir.Write("r.res", R"(BITMAP 1 "bg.bmp"
BITMAP 2 "bad.bmp"
CURSOR 3 "bg.bmp" 25 0
DIALOG 10 0 0 20 10
    BACKGROUND 1
    CONTROL 5 "Edit" "" 15 0 10 5
    CONTROL 5 "Edit" "" 0 0 5 5
END
DIALOG 11 0 0 21 10
    BACKGROUND 1
END
DIALOG 12 0 0 20 10
    BACKGROUND 9
END
DIALOG 13 0 0 20 10
    BACKGROUND 1
    CONTROL 6 "Edit" "" 0 0 20 10
END
)");
    std::vector<std::string> problems = CheckResources(path);
    std::string all;
    for (auto& p : problems)
        all += p + "\n";
    EXPECT_NE(all.find("bad.bmp: not a readable BMP"), std::string::npos) << all;
    EXPECT_NE(all.find("hot spot outside"), std::string::npos) << all;
    EXPECT_NE(all.find("DIALOG 10: control 5 lies outside"), std::string::npos) << all;
    EXPECT_NE(all.find("DIALOG 10: duplicate control id 5"), std::string::npos) << all;
    EXPECT_NE(all.find("DIALOG 11: size 21x10 differs"), std::string::npos) << all;
    EXPECT_NE(all.find("DIALOG 12: background bitmap 9 is not declared"), std::string::npos) << all;
    EXPECT_EQ(all.find("DIALOG 13"), std::string::npos) << all;
}

// The build's check of the program's own resources.
TEST(ResourceCheck, ProgramResourcesAreConsistent)
{
    std::vector<std::string> problems = CheckResources(SourceDir() + "/resources/velor.res");
    // Each problem becomes its own failure, so every one shows in the output.
    for (auto& p : problems)
        ADD_FAILURE() << p;
}

TEST(ResourceCheck, CommittedSkinsAreWhatTheScriptDraws)
{
    velor::testing::ExpectScriptMakesCommittedFiles(
        "draw_skins.py", "", {"skins/224.bmp", "skins/228.bmp", "skins/232.bmp", "cursors/219.bmp"});
}

// A 3x2 file whose every pixel is blue 0x10, green 0x20, red 0x30 reads back as 0x302010 at any
// pixel, here (2, 1).
TEST(Bmp, LoadsAndRejectsBadFiles)
{
    auto good = Bmp24(3, 2, 0x10, 0x20, 0x30);
    HBITMAP b = LoadBmpBytes(good);
    ASSERT_NE(b, nullptr);
    auto s = BitmapSurface(b);
    EXPECT_EQ(s->width, 3);
    EXPECT_EQ(s->height, 2);
    EXPECT_EQ(s->At(2, 1), 0x302010u);
    DeleteObject(b);

    // Each spoil edits a copy of the 78-byte good file. Bytes 10-11 set the data offset to 65535,
    // and byte 21 makes the width at least 0x7F000000. Byte 30 sets a compression, and bytes 28
    // and 46-47 declare 8 bpp with 511 palette entries. Byte 15 raises the info header size to
    // 0x1028.
    struct Case {
        const char* what;
        std::function<void(std::vector<unsigned char>&)> spoil;
    } cases[] = {
        {"truncated pixels", [](auto& f) { f.resize(f.size() - 1); }},
        {"truncated header", [](auto& f) { f.resize(30); }},
        {"not BM", [](auto& f) { f[0] = 'X'; }},
        {"data offset past the end", [](auto& f) { f[10] = 0xFF; f[11] = 0xFF; }},
        {"huge width", [](auto& f) { f[21] = 0x7F; }},
        {"compressed", [](auto& f) { f[30] = 1; }},
        {"palette larger than the depth allows", [](auto& f) { f[28] = 8; f[46] = 0xFF; f[47] = 1; }},
        {"header size past the end", [](auto& f) { f[15] = 0x10; }},
    };
    for (const Case& c : cases) {
        auto f = good;
        c.spoil(f);
        // The last error is cleared first, so the check shows that this very call set
        // ERROR_INVALID_DATA.
        SetLastError(0);
        EXPECT_EQ(LoadBmpBytes(f), nullptr) << c.what;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA)) << c.what;
    }
}

// Loads from the committed resources folder: background bitmap 224 at 317x190, hand cursor 219
// with its hot spot and 32-pixel image, and dialog template 191 of the same width; unknown ids
// give null.
TEST(ProgramResources, BitmapsCursorsAndTemplatesLoad)
{
    SetResourceFolder(SourceDir() + "/resources");
    HBITMAP bg = LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(224));
    ASSERT_NE(bg, nullptr);
    BITMAP bm{};
    GetObjectA(bg, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 317);
    EXPECT_EQ(bm.bmHeight, 190);
    DeleteObject(bg);
    EXPECT_EQ(LoadBitmapA(nullptr, MAKEINTRESOURCEA(9999)), nullptr);

    HCURSOR hand = LoadCursorA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(219));
    ASSERT_NE(hand, nullptr);
    // Loading the same cursor id twice gives back the same handle.
    EXPECT_EQ(hand, LoadCursorA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(219)));
    CursorInfo info;
    ASSERT_TRUE(GetCursorInfoOf(hand, info));
    EXPECT_EQ(info.hotX, 9);
    EXPECT_EQ(info.image->width, 32);
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    EXPECT_NE(arrow, hand);
    // SetCursor returns the previous cursor, which is put back afterwards.
    HCURSOR before = SetCursor(hand);
    EXPECT_EQ(GetCursor(), hand);
    SetCursor(before);

    HRSRC r = FindResourceA(nullptr, MAKEINTRESOURCEA(191), RT_DIALOG);
    ASSERT_NE(r, nullptr);
    // For RT_DIALOG the locked resource is read directly as a parsed DialogTemplate.
    auto* t = static_cast<const DialogTemplate*>(LockResource(LoadResource(nullptr, r)));
    EXPECT_EQ(t->cx, 317);
    EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(64999), RT_DIALOG), nullptr);
}
