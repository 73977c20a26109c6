/*
 * Tests the program's file layer, which takes paths written with '\' and maps them onto the file
 * system, against the results and last-error codes expected from the Win32 file calls. It covers
 * directories, delete, move, copy, attributes, temporary paths and names, FormatMessage texts and
 * the per-thread last error. FilesTest makes a fresh folder under /tmp and keeps both its
 * file-system path and the program's form of that path. Its helpers build program paths with P,
 * then map back through MapPath to read, write and stat with standard calls, so results are
 * checked without the calls being tested. EXPECT_FAILS_WITH clears the last error first, so a
 * stale code cannot pass.
 */
#include "platform/win/paths.h"
#include "platform/win/windows.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using velor::platform::MapPath;
using velor::platform::ShowPath;

// A fresh folder for each test, named the program's way ("\tmp\velor-files-XXXXXX\").
class FilesTest : public testing::Test {
protected:
    void SetUp() override
    {
        char templ[] = "/tmp/velor-files-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        m_fs = templ;
        // m_dir is the ShowPath form plus '\', so P can append a relative name directly.
        m_dir = ShowPath(m_fs) + "\\";
    }
    void TearDown() override
    {
        ::chmod(m_fs.c_str(), 0700);
        // Owner permissions are restored first so rm -rf can enter the folder; the single quotes
        // hold because the mkdtemp name contains none.
        std::string cmd = "rm -rf '" + m_fs + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    // A path inside the folder, written with '\'.
    std::string P(const std::string& rel) const
    {
        // Tests may write relative names with '/'; every one is turned into '\', so the result is
        // always in the program's form.
        std::string out = m_dir + rel;
        for (char& c : out) {
            if (c == '/')
                c = '\\';
        }
        return out;
    }
    void Write(const std::string& rel, const std::string& bytes) const
    {
        std::ofstream(MapPath(P(rel).c_str()), std::ios::binary) << bytes;
    }
    std::string Read(const std::string& rel) const
    {
        // A file that cannot be opened yields an empty string.
        std::ifstream in(MapPath(P(rel).c_str()), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    bool Exists(const std::string& rel) const
    {
        struct stat st;
        return ::stat(MapPath(P(rel).c_str()).c_str(), &st) == 0;
    }

    std::string m_fs;   // file-system path
    std::string m_dir;  // the program's path, ending in '\'
};

// Runs a BOOL call and gives its result together with the last error it left.
#define EXPECT_FAILS_WITH(call, code)                                 \
    do {                                                              \
        SetLastError(0);                                              \
        EXPECT_FALSE(call);                                           \
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(code)) << #call; \
    } while (0)

TEST_F(FilesTest, CreateAndRemoveDirectories)
{
    EXPECT_TRUE(CreateDirectoryA(P("ErrorReport").c_str(), nullptr));
    EXPECT_FAILS_WITH(CreateDirectoryA(P("ErrorReport").c_str(), nullptr), ERROR_ALREADY_EXISTS);
    // Only the last component is created, so a missing parent gives ERROR_PATH_NOT_FOUND.
    EXPECT_FAILS_WITH(CreateDirectoryA(P("no\\such\\deep").c_str(), nullptr), ERROR_PATH_NOT_FOUND);
    Write("ErrorReport/a.log", "x");
    EXPECT_FAILS_WITH(RemoveDirectoryA(P("ErrorReport").c_str()), velor::platform::kErrorDirNotEmpty);
    // RemoveDirectoryA on a file fails with kErrorDirectory; a missing name in an existing folder
    // gives ERROR_FILE_NOT_FOUND.
    EXPECT_FAILS_WITH(RemoveDirectoryA(P("ErrorReport\\a.log").c_str()), velor::platform::kErrorDirectory);
    EXPECT_FAILS_WITH(RemoveDirectoryA(P("missing").c_str()), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(DeleteFileA(P("ErrorReport\\a.log").c_str()));
    EXPECT_TRUE(RemoveDirectoryA(P("ErrorReport").c_str()));
    EXPECT_FALSE(Exists("ErrorReport"));
}

TEST_F(FilesTest, DeleteFileErrors)
{
    EXPECT_FAILS_WITH(DeleteFileA(P("missing.txt").c_str()), ERROR_FILE_NOT_FOUND);
    // The code tells the two misses apart: a missing file in an existing folder is FILE_NOT_FOUND,
    // a missing folder is PATH_NOT_FOUND.
    EXPECT_FAILS_WITH(DeleteFileA(P("nodir\\missing.txt").c_str()), ERROR_PATH_NOT_FOUND);
    ASSERT_TRUE(CreateDirectoryA(P("sub").c_str(), nullptr));
    // DeleteFileA refuses a directory with ERROR_ACCESS_DENIED, and refuses a read-only file the
    // same way, leaving its bytes in place.
    EXPECT_FAILS_WITH(DeleteFileA(P("sub").c_str()), ERROR_ACCESS_DENIED);
    Write("ro.txt", "keep");
    ASSERT_TRUE(SetFileAttributesA(P("ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FAILS_WITH(DeleteFileA(P("ro.txt").c_str()), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Read("ro.txt"), "keep");
}

TEST_F(FilesTest, MoveNeverReplaces)
{
    Write("a.txt", "A");
    Write("b.txt", "B");
    // MoveFileA fails on an existing target and leaves both files as they were; once the source is
    // gone, a second move reports FILE_NOT_FOUND.
    EXPECT_FAILS_WITH(MoveFileA(P("a.txt").c_str(), P("b.txt").c_str()), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(Read("a.txt"), "A");
    EXPECT_EQ(Read("b.txt"), "B");
    EXPECT_TRUE(MoveFileA(P("a.txt").c_str(), P("c.txt").c_str()));
    EXPECT_FALSE(Exists("a.txt"));
    EXPECT_EQ(Read("c.txt"), "A");
    EXPECT_FAILS_WITH(MoveFileA(P("a.txt").c_str(), P("d.txt").c_str()), ERROR_FILE_NOT_FOUND);
}

TEST_F(FilesTest, CopyFile)
{
    std::string bytes;
    // 70000 bytes with i * 31 truncated to char, so the content is not one repeated byte.
    for (int i = 0; i < 70000; ++i)
        bytes += static_cast<char>(i * 31);
    Write("src.bin", bytes);
    Write("dst.bin", "old");
    // With failIfExists TRUE an existing target gives ERROR_FILE_EXISTS, where MoveFileA gives
    // ERROR_ALREADY_EXISTS.
    EXPECT_FAILS_WITH(CopyFileA(P("src.bin").c_str(), P("dst.bin").c_str(), TRUE), ERROR_FILE_EXISTS);
    EXPECT_EQ(Read("dst.bin"), "old");
    EXPECT_TRUE(CopyFileA(P("src.bin").c_str(), P("dst.bin").c_str(), FALSE));
    EXPECT_EQ(Read("dst.bin"), bytes);
    EXPECT_TRUE(CopyFileA(P("src.bin").c_str(), P("new.bin").c_str(), TRUE));
    EXPECT_EQ(Read("new.bin"), bytes);
    EXPECT_FAILS_WITH(CopyFileA(P("none").c_str(), P("x").c_str(), FALSE), ERROR_FILE_NOT_FOUND);

    // Copying a file onto itself must not empty it.
    EXPECT_FALSE(CopyFileA(P("src.bin").c_str(), P("src.bin").c_str(), FALSE));
    EXPECT_EQ(Read("src.bin"), bytes);

    // A read-only target blocks overwriting even with failIfExists FALSE.
    ASSERT_TRUE(SetFileAttributesA(P("dst.bin").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FAILS_WITH(CopyFileA(P("src.bin").c_str(), P("dst.bin").c_str(), FALSE), ERROR_ACCESS_DENIED);
}

TEST_F(FilesTest, Attributes)
{
    Write("f.txt", "x");
    ASSERT_TRUE(CreateDirectoryA(P("d").c_str(), nullptr));
    EXPECT_EQ(GetFileAttributesA(P("f.txt").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesA(P("d").c_str()) & FILE_ATTRIBUTE_DIRECTORY,
              static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    // HIDDEN is not kept: setting READONLY | HIDDEN reads back as READONLY alone.
    ASSERT_TRUE(SetFileAttributesA(P("f.txt").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetFileAttributesA(P("f.txt").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributesA(P("f.txt").c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesA(P("f.txt").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));

    SetLastError(0);
    EXPECT_EQ(GetFileAttributesA(P("missing").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FAILS_WITH(SetFileAttributesA(P("x\\y").c_str(), 0), ERROR_PATH_NOT_FOUND);
}

TEST_F(FilesTest, TempPath)
{
    char buf[MAX_PATH];
    // The return is the length without the terminator, and the path ends in '\'.
    DWORD n = GetTempPathA(sizeof buf, buf);
    ASSERT_GT(n, 0u);
    ASSERT_EQ(n, std::strlen(buf));
    EXPECT_EQ(buf[n - 1], '\\');
    struct stat st;
    ASSERT_EQ(::stat(MapPath(buf).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    char tiny[2];
    EXPECT_EQ(GetTempPathA(sizeof tiny, tiny), n + 1);  // the size needed, terminator included
}

TEST_F(FilesTest, TempFileNames)
{
    char a[MAX_PATH], b[MAX_PATH];
    UINT ua = GetTempFileNameA(m_dir.c_str(), "QVM", 0, a);
    // A unique number of 0 picks a number and creates the file; two calls get different numbers,
    // named prefix + hex + ".TMP".
    UINT ub = GetTempFileNameA(m_fs.c_str(), "QVM", 0, b);  // no trailing separator
    ASSERT_NE(ua, 0u);
    ASSERT_NE(ub, 0u);
    EXPECT_NE(ua, ub);
    char expect[64];
    std::snprintf(expect, sizeof expect, "QVM%X.TMP", ua);
    EXPECT_EQ(std::string(a), m_dir + expect);
    std::snprintf(expect, sizeof expect, "QVM%X.TMP", ub);
    EXPECT_EQ(std::string(b), m_fs + "\\" + expect);  // the folder text is kept as given
    struct stat st;
    ASSERT_EQ(::stat(MapPath(a).c_str(), &st), 0) << "number 0 creates the file";
    EXPECT_EQ(st.st_size, 0);

    // A given number only builds the name; the prefix is cut to three characters.
    EXPECT_EQ(GetTempFileNameA(m_dir.c_str(), "QuillantroVelor", 0x1A2B, a), 0x1A2Bu);
    EXPECT_EQ(std::string(a), m_dir + "Qui1A2B.TMP");
    EXPECT_FALSE(Exists("Qui1A2B.TMP"));

    SetLastError(0);
    // A missing folder fails with kErrorDirectory; a MAX_PATH-long folder text leaves no room for
    // the name and fails too.
    EXPECT_EQ(GetTempFileNameA(P("missing").c_str(), "QVM", 0, a), 0u);
    EXPECT_EQ(GetLastError(), velor::platform::kErrorDirectory);
    std::string longFolder(MAX_PATH, 'x');
    EXPECT_EQ(GetTempFileNameA(longFolder.c_str(), "QVM", 0, a), 0u);
}

TEST(FormatMessageTest, SystemTexts)
{
    const DWORD codes[] = {ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
                           ERROR_ACCESS_DENIED, ERROR_FILE_EXISTS, ERROR_DISK_FULL,
                           ERROR_ALREADY_EXISTS, ERROR_INSUFFICIENT_BUFFER, ERROR_TIMEOUT,
                           velor::platform::kErrorDirNotEmpty, 10004, 10035, 10054, 10060,
                           10061, 10071, 11001, 11004};
    for (DWORD code : codes) {
        char buf[512];
        DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code,
                                 MAKELANGID(LANG_NEUTRAL, SUBLANG_SYS_DEFAULT), buf, sizeof buf,
                                 nullptr);
        ASSERT_GT(n, 2u) << code;
        EXPECT_EQ(n, std::strlen(buf));
        // Each text is longer than two characters, n matches strlen, and the text ends in "\r\n".
        EXPECT_EQ(std::string(buf).substr(n - 2), "\r\n") << code;
    }
}

TEST(FormatMessageTest, UnknownNumbersAndShortBuffers)
{
    char buf[512] = "stale";
    SetLastError(0);
    // An unknown number returns 0, empties the buffer over its old "stale" text, and sets
    // kErrorMrMidNotFound.
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 999999, 0, buf, sizeof buf,
                             nullptr), 0u);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(GetLastError(), velor::platform::kErrorMrMidNotFound);

    char tiny[4];
    SetLastError(0);
    // A 4-byte buffer is too small, so the call gives ERROR_INSUFFICIENT_BUFFER and leaves an
    // empty string.
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_FILE_NOT_FOUND, 0, tiny,
                             sizeof tiny, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_STREQ(tiny, "");
}

TEST(FormatMessageTest, AllocatedBuffer)
{
    char* text = nullptr;
    // With ALLOCATE_BUFFER the call stores a new buffer's address through &text, and LocalFree
    // returns null when it frees it.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, 10061, 0x0400, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    ASSERT_GT(n, 0u);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::strlen(text), n);
    EXPECT_EQ(LocalFree(text), nullptr);

    // The sentinel 1 shows that a failed allocating call writes null into text instead of leaving
    // it.
    text = reinterpret_cast<char*>(1);
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
                             424242, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr), 0u);
    EXPECT_EQ(text, nullptr);
}

TEST(LastErrorTest, IsPerThread)
{
    SetLastError(1234);
    DWORD seen = 0;
    // A new thread starts at 0, and its own 99 does not change this thread's 1234.
    std::thread([&] {
        seen = GetLastError();
        SetLastError(99);
    }).join();
    EXPECT_EQ(seen, 0u);
    EXPECT_EQ(GetLastError(), 1234u);
}

}  // namespace

namespace {

// Every error number that winbase.h names is one the layer may report, so each needs a text.
TEST(FormatMessageTest, EveryNamedErrorHasAText)
{
    const char* source = std::getenv("VELOR_SOURCE_DIR");
    if (!source)
        GTEST_SKIP() << "VELOR_SOURCE_DIR is set by ctest";
    std::ifstream header(std::string(source) + "/platform/win/winbase.h");
    ASSERT_TRUE(header.good());
    std::string line;
    int checked = 0;
    while (std::getline(header, line)) {
        char name[128];
        unsigned long code = 0;
        // Any line that gives both a name and a number counts; %127s keeps the name within its
        // 128-byte buffer.
        if (std::sscanf(line.c_str(), "#define ERROR_%127s %luL", name, &code) != 2)
            continue;
        char buf[512];
        EXPECT_GT(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, static_cast<DWORD>(code), 0,
                                 buf, sizeof buf, nullptr), 0u)
            << "ERROR_" << name << " = " << code;
        ++checked;
    }
    // Finding no lines fails the test, so a moved header or changed format cannot pass with
    // nothing checked.
    EXPECT_GT(checked, 0);
}

}  // namespace
