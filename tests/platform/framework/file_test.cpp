/*
 * Checks CFile, CFileException and CFileFind against real files in a fresh temporary folder. Files
 * are named in the program's backslash form made by ShowPath and mapped back by MapPath. The
 * helpers write and read files with the standard library, so each test compares what CFile did
 * with what is on disk. Calls that throw are checked through CauseOf, which returns the
 * exception's cause. Open with a CFileException argument is checked by its return value and the
 * filled-in exception.
 */
#include "platform/framework/afx.h"
#include "platform/win/msgbox.h"
#include "platform/win/paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using velor::platform::MapPath;
using velor::platform::ShowPath;

// A fresh folder named the program's way, "\tmp\velor-cfile-XXXXXX\".
class CFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        char templ[] = "/tmp/velor-cfile-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        m_fs = templ;
        // m_fs is the real path, and m_dir is its program form ending in a backslash, so P can
        // append a relative name directly.
        m_dir = ShowPath(m_fs) + "\\";
    }
    void TearDown() override
    {
        std::string cmd = "rm -rf '" + m_fs + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    // Builds the program-form path of a name inside the folder; subfolders are separated by
    // backslashes, as in "nodir\x.msg".
    CString P(const char* rel) const { return CString(m_dir.c_str()) + rel; }
    void Write(const char* rel, const std::string& bytes) const
    {
        // Writes through the standard library rather than CFile, so the fixture files do not
        // depend on the code under test.
        std::ofstream(MapPath(P(rel)), std::ios::binary) << bytes;
    }
    std::string Read(const char* rel) const
    {
        std::ifstream in(MapPath(P(rel)), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    std::string m_fs;
    std::string m_dir;
};

// Runs `fn`, expecting a CFileException; returns its cause (-1 when nothing was thrown).
template <class Fn>
int CauseOf(Fn fn)
{
    try {
        fn();
    } catch (CFileException* e) {
        // The cause is copied before Delete releases the exception. Any other exception type is
        // not caught and leaves CauseOf.
        int cause = e->m_cause;
        e->Delete();
        return cause;
    }
    return -1;
}

TEST_F(CFileTest, WriteReadSeek)
{
    // All 256 byte values, so any change to a byte such as a newline or zero would show in the
    // read-back.
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);

    CFile out;
    ASSERT_TRUE(out.Open(P("clip.wav"), CFile::modeCreate | CFile::modeWrite));
    out.Write(all.data(), 256);
    // A zero-length write leaves the position at 256.
    out.Write(all.data(), 0);
    EXPECT_EQ(out.GetPosition(), 256u);
    out.Flush();
    out.Close();
    EXPECT_EQ(out.m_hFile, CFile::hFileNull);
    out.Close();  // closing twice is harmless

    CFile in(P("clip.wav"), CFile::modeRead | CFile::shareDenyWrite);
    EXPECT_EQ(in.GetFilePath(), P("clip.wav"));
    EXPECT_EQ(in.GetFileName(), "clip.wav");
    EXPECT_EQ(in.GetFileTitle(), "clip");
    EXPECT_EQ(in.GetLength(), 256u);
    char buf[300];
    // Asking for 300 bytes returns the 256 that exist, and the next read at the end returns 0.
    EXPECT_EQ(in.Read(buf, sizeof buf), 256u);
    EXPECT_EQ(std::string(buf, 256), all);
    EXPECT_EQ(in.Read(buf, sizeof buf), 0u);
    EXPECT_EQ(in.Seek(10, CFile::begin), 10u);
    // Seek returns the new position: 10, then 2 back gives 8, so the next two bytes read are 8 and
    // 9.
    EXPECT_EQ(in.Seek(-2, CFile::current), 8u);
    EXPECT_EQ(in.Read(buf, 2), 2u);
    EXPECT_EQ(buf[0], 8);
    EXPECT_EQ(in.SeekToEnd(), 256u);
    // From the end, -257 lands one byte before the start of a 256-byte file, which throws badSeek.
    EXPECT_EQ(CauseOf([&] { in.Seek(-257, CFile::end); }), CFileException::badSeek);
    in.SeekToBegin();
    EXPECT_EQ(in.GetPosition(), 0u);
    // Opened for reading only: writing is refused, the file stays as it is.
    EXPECT_EQ(CauseOf([&] { in.Write("x", 1); }), CFileException::accessDenied);
    EXPECT_EQ(CauseOf([&] { in.SetLength(0); }), CFileException::accessDenied);
    in.Close();
    EXPECT_EQ(Read("clip.wav"), all);
    // After Close the handle is hFileNull, so reading throws invalidFile.
    EXPECT_EQ(CauseOf([&] { in.Read(buf, 1); }), CFileException::invalidFile);
}

TEST_F(CFileTest, CreateTruncatesUnlessAskedNot)
{
    Write("log.txt", "0123456789");
    {
        // modeNoTruncate keeps the 10 bytes. Writing 2 at the end and then SetLength(5) leaves
        // "01234".
        CFile f(P("log.txt"), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite);
        EXPECT_EQ(f.GetLength(), 10u);
        f.SeekToEnd();
        f.Write("ab", 2);
        f.SetLength(5);
    }  // closed by its destructor
    EXPECT_EQ(Read("log.txt"), "01234");
    {
        // Without modeNoTruncate, modeCreate empties the existing file as soon as it opens.
        CFile f(P("log.txt"), CFile::modeCreate | CFile::modeWrite);
        EXPECT_EQ(f.GetLength(), 0u);
    }
    EXPECT_EQ(Read("log.txt"), "");
}

TEST_F(CFileTest, OpenErrors)
{
    Write("ro.bin", "keep");
    // The read-only file and the folder make two of the cases below fail with accessDenied:
    // opening the folder, and creating over the read-only file.
    ASSERT_TRUE(SetFileAttributesA(P("ro.bin"), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(CreateDirectoryA(P("Courses"), nullptr));
    struct Case { CString path; UINT flags; int cause; LONG osError; };
    // Each case pairs a cause with the OS error behind it; an empty path gives badPath with
    // ERROR_PATH_NOT_FOUND.
    const Case cases[] = {
        {P("missing.msg"), CFile::modeRead, CFileException::fileNotFound, ERROR_FILE_NOT_FOUND},
        {P("nodir\\x.msg"), CFile::modeCreate | CFile::modeWrite, CFileException::badPath,
         ERROR_PATH_NOT_FOUND},
        {P("Courses"), CFile::modeRead, CFileException::accessDenied, ERROR_ACCESS_DENIED},
        {P("ro.bin"), CFile::modeCreate | CFile::modeWrite, CFileException::accessDenied,
         ERROR_ACCESS_DENIED},
        {"", CFile::modeRead, CFileException::badPath, ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.GetString());
        CFile f;
        CFileException error;
        EXPECT_FALSE(f.Open(c.path, c.flags, &error));
        EXPECT_EQ(error.m_cause, c.cause);
        EXPECT_EQ(error.m_lOsError, c.osError);
        EXPECT_EQ(error.m_strFileName, c.path);
        EXPECT_EQ(f.m_hFile, CFile::hFileNull);
        char text[256];
        EXPECT_TRUE(error.GetErrorMessage(text, sizeof text));
        // The message text names the path, except for the empty path, where there is nothing to
        // look for.
        if (!c.path.IsEmpty()) {
            EXPECT_NE(std::string(text).find(c.path.GetString()), std::string::npos) << text;
        }
    }
    // The refused create left the read-only file's bytes as they were.
    EXPECT_EQ(Read("ro.bin"), "keep");
    // The opening constructor throws where Open would return FALSE.
    EXPECT_EQ(CauseOf([&] { CFile f(P("missing.msg"), CFile::modeRead); }), CFileException::fileNotFound);
}

TEST_F(CFileTest, SharingModesBetweenOpens)
{
    Write("clip.wav", "audio");
    struct Case { UINT first; UINT second; bool allowed; };
    const UINT read = CFile::modeRead, write = CFile::modeWrite, rw = CFile::modeReadWrite;
    // The first open is held while the second is tried. For example, read with shareDenyWrite
    // followed by a write is refused, but shareDenyRead followed by a write is granted.
    const Case cases[] = {
        {read | CFile::shareDenyWrite, read | CFile::shareDenyNone, true},
        {read | CFile::shareDenyWrite, write | CFile::shareDenyNone, false},
        {read | CFile::shareDenyWrite, read | CFile::shareDenyWrite, true},
        {read | CFile::shareDenyNone, read | CFile::shareDenyWrite, true},
        {write | CFile::shareDenyNone, read | CFile::shareDenyWrite, false},  // a writer is there
        {rw | CFile::shareExclusive, read | CFile::shareDenyNone, false},
        {read | CFile::shareDenyNone, rw | CFile::shareExclusive, false},
        {read | CFile::shareCompat, read | CFile::shareDenyNone, false},
        {read | CFile::shareDenyRead, write | CFile::shareDenyNone, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.first << " then " << c.second);
        // a and b are fresh in each case and closed by their destructors at its end, so no open
        // carries over.
        CFile a, b;
        ASSERT_TRUE(a.Open(P("clip.wav"), c.first));
        CFileException error;
        EXPECT_EQ(b.Open(P("clip.wav"), c.second, &error), c.allowed);
        if (!c.allowed) {
            EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
        }
    }
    // A refused open that would have truncated leaves the file whole; closing frees it.
    CFile holder(P("clip.wav"), read | CFile::shareDenyWrite);
    CFile writer;
    // Refused because of the holder's shareDenyWrite, and the read-back shows modeCreate truncated
    // nothing.
    EXPECT_FALSE(writer.Open(P("clip.wav"), CFile::modeCreate | write | CFile::shareDenyNone));
    EXPECT_EQ(Read("clip.wav"), "audio");
    holder.Close();
    EXPECT_TRUE(writer.Open(P("clip.wav"), CFile::modeCreate | rw | CFile::shareExclusive));
}

TEST(CFileWriteTest, FullDiskThrows)
{
    CFile full;
    // "\dev\full" is the program form of /dev/full, which refuses every write for lack of space.
    // The test is skipped where it cannot be opened.
    if (!full.Open("\\dev\\full", CFile::modeWrite | CFile::shareDenyNone))
        GTEST_SKIP() << "no /dev/full here";
    char block[4096] = {};
    EXPECT_EQ(CauseOf([&] { full.Write(block, sizeof block); }), CFileException::diskFull);
}

TEST_F(CFileTest, RemoveAndRename)
{
    Write("a.txt", "A");
    CFile::Rename(P("a.txt"), P("b.txt"));
    EXPECT_EQ(Read("b.txt"), "A");
    // a.txt is now b.txt, so renaming it again fails; removing b.txt twice fails the second time.
    EXPECT_EQ(CauseOf([&] { CFile::Rename(P("a.txt"), P("c.txt")); }), CFileException::fileNotFound);
    CFile::Remove(P("b.txt"));
    EXPECT_EQ(CauseOf([&] { CFile::Remove(P("b.txt")); }), CFileException::fileNotFound);
}

TEST_F(CFileTest, ReportErrorShowsTheText)
{
    velor::platform::ClearMessageBoxes();
    // The answer is scripted before ReportError shows the box, and ReportError returns it. The box
    // must name the file, use the application name as caption and show OK with the exclamation
    // icon.
    velor::platform::ScriptMessageBoxAnswer(IDOK);
    CFileException error(CFileException::fileNotFound, ERROR_FILE_NOT_FOUND, "Voice\\clip.wav");
    EXPECT_EQ(error.ReportError(), IDOK);
    auto shown = velor::platform::ShownMessageBoxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].text.find("Voice\\clip.wav"), std::string::npos);
    EXPECT_EQ(shown[0].caption, velor::framework::ApplicationName().str());
    EXPECT_EQ(shown[0].type, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));

    // Six bytes hold five characters plus the terminator, so the longer text is cut to five.
    char tiny[6];
    EXPECT_TRUE(error.GetErrorMessage(tiny, sizeof tiny));
    EXPECT_EQ(std::strlen(tiny), 5u);  // cut to fit, terminated
}

class CFileFindTest : public CFileTest {
protected:
    void SetUp() override
    {
        // Makes two .msg files differing in case, c.txt, a name with no extension and a folder
        // ending in .msg. The search also returns . and ..
        CFileTest::SetUp();
        Write("a.msg", "12345");
        Write("B.MSG", "1");
        Write("c.txt", "");
        Write("noext", "");
        ASSERT_TRUE(CreateDirectoryA(P("sub.msg"), nullptr));
    }
    struct Found { std::string name; std::string path; std::string title; ULONGLONG length; bool dir; bool dots; };
    std::vector<Found> FindAll(const CString& pattern)
    {
        std::vector<Found> out;
        CFileFind finder;
        // FindFile starts the search, and each FindNextFile makes the next match current. It
        // returns FALSE on reaching the last match, which is still recorded before the loop stops.
        for (BOOL more = finder.FindFile(pattern); more;) {
            more = finder.FindNextFile();
            out.push_back({finder.GetFileName().str(), finder.GetFilePath().str(),
                           finder.GetFileTitle().str(), finder.GetLength(),
                           finder.IsDirectory() != FALSE, finder.IsDots() != FALSE});
        }
        return out;
    }
    static std::vector<std::string> Names(const std::vector<Found>& found)
    {
        std::vector<std::string> names;
        for (const Found& f : found)
            names.push_back(f.name);
        return names;
    }
};

TEST_F(CFileFindTest, PatternsMatchLikeTheSystem)
{
    struct Case { const char* pattern; std::vector<std::string> names; };
    // Matching ignores case, and ? stands for exactly one character. Both *.* and * match names
    // without a dot as well as . and .. Results are expected in name order ignoring case.
    const Case cases[] = {
        {"*.msg", {"a.msg", "B.MSG", "sub.msg"}},
        {"*.MsG", {"a.msg", "B.MSG", "sub.msg"}},
        {"?.msg", {"a.msg", "B.MSG"}},
        {"*.*", {".", "..", "a.msg", "B.MSG", "c.txt", "noext", "sub.msg"}},
        {"*", {".", "..", "a.msg", "B.MSG", "c.txt", "noext", "sub.msg"}},
        {"b.msg", {"B.MSG"}},
        {"*ext", {"noext"}},
        {"*.wav", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(Names(FindAll(P(c.pattern))), c.names);
    }
}

TEST_F(CFileFindTest, DetailsOfEachMatch)
{
    // Indices follow the order above: 0 and 1 are . and .., 2 is a.msg and 6 is sub.msg.
    std::vector<Found> found = FindAll(P("*.*"));
    ASSERT_EQ(found.size(), 7u);
    EXPECT_TRUE(found[0].dots && found[0].dir);
    EXPECT_TRUE(found[1].dots);
    EXPECT_EQ(found[2].path, m_dir + "a.msg");
    EXPECT_EQ(found[2].title, "a");
    EXPECT_EQ(found[2].length, 5u);
    EXPECT_FALSE(found[2].dir);
    EXPECT_EQ(found[6].name, "sub.msg");
    EXPECT_TRUE(found[6].dir);
    EXPECT_FALSE(found[6].dots);

    CFileFind finder;
    // The error is cleared first so the one seen comes from FindFile. A missing folder gives
    // ERROR_PATH_NOT_FOUND, and no match in an existing folder gives ERROR_FILE_NOT_FOUND.
    SetLastError(0);
    EXPECT_FALSE(finder.FindFile(P("none\\*.msg")));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(finder.FindFile(P("*.wav")));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // After a failed FindFile there is no current match, so FindNextFile fails and the name is
    // empty.
    EXPECT_FALSE(finder.FindNextFile());
    EXPECT_EQ(finder.GetFileName(), "");

    // One exact name, as the program looks for "nowait" or a help page.
    ASSERT_TRUE(finder.FindFile(P("c.txt")));
    // An exact name yields one match, so the first FindNextFile returns FALSE while still making
    // that match current.
    EXPECT_FALSE(finder.FindNextFile());
    EXPECT_EQ(finder.GetFilePath(), P("c.txt"));
}

}  // namespace
