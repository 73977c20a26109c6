/*
 * Checks how Windows-style paths are turned into host paths and how the emulated module calls
 * report the program. MapPath turns backslashes into slashes and puts drive C, in either letter
 * case and only at the start, onto a drive_c folder under ExecutableFolder(); other drives and
 * other bytes stay as they are. The executable path and current directory handed to the program
 * must map back to the real host folders. ShowPath must undo MapPath for the executable path.
 */
#include "platform/win/paths.h"
#include "platform/win/windows.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <unistd.h>

namespace {

using velor::platform::ExecutableFolder;
using velor::platform::MapPath;
using velor::platform::ShowPath;

TEST(PathMappingTest, Table)
{
    // Expected drive C paths are built from ExecutableFolder(), so they follow wherever the test
    // binary runs.
    const std::string driveC = ExecutableFolder() + "/drive_c";
    struct Case { const char* path; std::string fs; };
    // Each case pairs a path as the program writes it with the host path expected; for example, a
    // bare "C:" maps to driveC + "/", the same as "C:\\".
    const Case cases[] = {
        {"Sound\\MsgBack.wav", "Sound/MsgBack.wav"},
        {"DividedMessages\\2026.01.09\\", "DividedMessages/2026.01.09/"},
        {"C:\\CheckError.txt", driveC + "/CheckError.txt"},
        {"c:\\receive.bin", driveC + "/receive.bin"},
        {"C:/send.bin", driveC + "/send.bin"},
        {"C:\\", driveC + "/"},
        {"C:", driveC + "/"},
        {"CX:\\a", "CX:/a"},              // not a drive
        {"D:\\a", "D:/a"},                // only drive C has a folder
        {"dir\\C:\\a", "dir/C:/a"},       // a drive only at the start
        {"\\tmp\\x.TMP", "/tmp/x.TMP"},
        {"/already/unix", "/already/unix"},
        {"name \xE1\xE2.txt", "name \xE1\xE2.txt"},  // other bytes stay as they are
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapPath(c.path), c.fs) << c.path;
    // A null path is expected to map to the empty string, just as the empty path does.
    EXPECT_EQ(MapPath(nullptr), "");

    struct stat st;
    // This check comes after the mappings because the folder is expected to exist once drive C has
    // been used.
    ASSERT_EQ(::stat(driveC.c_str(), &st), 0) << "drive C's folder is made on first use";
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(PathMappingTest, PathsHandedToTheProgramMapBackToThemselves)
{
    char exe[MAX_PATH];
    // A null module asks for the running program's own path; n must equal strlen, so the count
    // leaves out the terminator.
    DWORD n = GetModuleFileNameA(nullptr, exe, sizeof exe);
    ASSERT_GT(n, 0u);
    ASSERT_EQ(n, std::strlen(exe));
    std::string shown(exe);
    EXPECT_EQ(shown.find('/'), std::string::npos);
    // The program takes its folder as everything up to the last '\'.
    std::string folder = shown.substr(0, shown.rfind('\\'));
    EXPECT_EQ(MapPath(folder.c_str()), ExecutableFolder());
    // ShowPath must give back exactly the string the program was handed, backslashes included.
    EXPECT_EQ(ShowPath(MapPath(exe)), shown);

    char cwd[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryA(sizeof cwd, cwd), 0u);
    char real[4096];
    ASSERT_NE(::getcwd(real, sizeof real), nullptr);
    EXPECT_EQ(MapPath(cwd), real);
}

TEST(ModuleTest, FileNameAndHandle)
{
    char small[8];
    SetLastError(0);
    // An 8-byte buffer is too small, so the call returns the buffer size and sets
    // ERROR_INSUFFICIENT_BUFFER, keeping 7 characters and the terminator.
    EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), sizeof small);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::strlen(small), sizeof small - 1);  // cut, but terminated

    HMODULE self = GetModuleHandleA(nullptr);
    ASSERT_NE(self, nullptr);
    char byHandle[MAX_PATH];
    EXPECT_GT(GetModuleFileNameA(self, byHandle, sizeof byHandle), 0u);

    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, sizeof exe);
    std::string base = std::string(exe).substr(std::string(exe).rfind('\\') + 1);
    // The base name finds the program's module with or without ".EXE" added; any other name, such
    // as Gdi32.dll, gives null and kErrorModNotFound.
    EXPECT_EQ(GetModuleHandleA(base.c_str()), self);
    EXPECT_EQ(GetModuleHandleA((base + ".EXE").c_str()), self);
    EXPECT_EQ(GetModuleHandleA("Gdi32.dll"), nullptr);
    EXPECT_EQ(GetLastError(), velor::platform::kErrorModNotFound);
}

}  // namespace
