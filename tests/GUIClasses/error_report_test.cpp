// The error report file: its folder beside the executable, its exact bytes, its names.
#include "GUIClasses/HelperFunctions.h"

#include "platform/win/clock.h"
#include "platform/win/paths.h"
#include "tests/support/win_test.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

// 2024-03-05 07:08:09.250 UTC, shown as local time with no offset.
constexpr int64_t kReportTimeUtcMs = 1709622489250;

// Opens in binary mode so every CR byte reaches the string as written; a file that cannot be
// opened gives an empty string, which then fails the find checks below.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Description(DWORD code)
{
    // Starts as an empty string, so a failed FormatMessageA returns "" rather than garbage. The
    // first test asserts that code 5 yields the exact English text it compares against.
    char text[512] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0x0800, text, sizeof text, nullptr);
    return text;
}

// Each case starts with no report folder and a virtual clock. Every report written within a case
// therefore gets a name built from the same fixed time.
class ErrorReportTest : public velor::testing::WinThreadTest {
protected:
    void SetUp() override
    {
        WinThreadTest::SetUp();
        // A fixed virtual clock makes the report names predictable; AdvanceClock(1000) later moves
        // them one second on, from 070809 to 070810.
        velor::platform::UseVirtualClock(1000, kReportTimeUtcMs, 0);
        exeFolder_ = velor::platform::ExecutableFolder();
        folder_ = exeFolder_ / "ErrorReport";
        // ctest runs the cases of this program in parallel processes, and they all share the
        // one report folder beside the executable: one case at a time.
        lock_ = ::open((exeFolder_ / ".error_report_test.lock").c_str(), O_RDWR | O_CREAT, 0644);
        ASSERT_GE(lock_, 0);
        // Blocks until any other process running a case of this program closes its descriptor, so
        // cases never see each other's reports.
        ASSERT_EQ(::flock(lock_, LOCK_EX), 0);
        // Leftover reports from an earlier run would push new names to the -1, -2 suffixes.
        fs::remove_all(folder_);
    }
    void TearDown() override
    {
        fs::remove_all(folder_);
        if (lock_ >= 0)
            ::close(lock_);  // releases the lock
        WinThreadTest::TearDown();
    }

    // An absent folder gives an empty set, not an error.
    std::set<std::string> Reports() const
    {
        std::set<std::string> names;
        if (fs::is_directory(folder_))
            for (const auto& entry : fs::directory_iterator(folder_))
                names.insert(entry.path().filename().string());
        return names;
    }

    fs::path exeFolder_;
    fs::path folder_;
    int lock_ = -1;
};

TEST_F(ErrorReportTest, WritesTheFourLinesByteForByte)
{
    ASSERT_EQ(Description(5), "Access is denied.\r\n");

    // The return value is the code that was described, here 5 as passed.
    EXPECT_EQ(WriteErrorReport("a\\b/c", 5, 10), 5u);

    ASSERT_EQ(Reports(), std::set<std::string>{"20240305-070809.log"});
    // Written as in text mode: each "\r\n" reaches the file as CR CR LF, the description's own
    // line break included.
    EXPECT_EQ(ReadFile(folder_ / "20240305-070809.log"),
              "Velor error report\r\r\n"
              "Error code : 00000005.\r\r\n"
              "Error location : c(10).\r\r\n"
              "Error Description : Access is denied.\r\r\n.\r\r\n");
}

// A code of -1 is written as FFFFFFFF, but both the description and the return value come from the
// last error, 2.
TEST_F(ErrorReportTest, CodeMinusOneReportsTheLastError)
{
    SetLastError(2);
    EXPECT_EQ(WriteErrorReport("Webcam\\WebcamConnector", -1, 320), 2u);

    const std::string report = ReadFile(folder_ / "20240305-070809.log");
    EXPECT_NE(report.find("Error code : FFFFFFFF.\r\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Error location : WebcamConnector(320).\r\r\n"), std::string::npos);
    EXPECT_NE(report.find("Error Description : The file could not be found.\r\r\n.\r\r\n"),
              std::string::npos)
        << report;
}

TEST_F(ErrorReportTest, LocationIsTheLastPathComponent)
{
    struct Case {
        const char* source;
        std::string location;
    };
    // The location is the text after the last backslash or slash. A trailing separator, an empty
    // string and nullptr all leave only the line number.
    const Case cases[] = {
        {"GUIClasses\\MyDialog", "MyDialog(1)"},
        {"Voice/SoundConnector", "SoundConnector(1)"},
        {"a/b\\c", "c(1)"},
        {"plain", "plain(1)"},
        {"folder\\", "(1)"},
        {"", "(1)"},
        {nullptr, "(1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source != nullptr ? c.source : "(null)");
        // Clearing the folder each round keeps every report on the unsuffixed name that the next
        // line reads.
        fs::remove_all(folder_);
        WriteErrorReport(c.source, 0, 1);
        const std::string report = ReadFile(folder_ / "20240305-070809.log");
        EXPECT_NE(report.find("Error location : " + c.location + ".\r\r\n"), std::string::npos)
            << report;
    }
}

// Within one second the second and third reports get -1 and -2 instead of overwriting the first. A
// new second starts again without a suffix.
TEST_F(ErrorReportTest, ReportsOfTheSameSecondKeepEachOther)
{
    WriteErrorReport("first", 1, 1);
    WriteErrorReport("second", 2, 2);
    WriteErrorReport("third", 3, 3);
    EXPECT_EQ(Reports(), (std::set<std::string>{"20240305-070809.log", "20240305-070809-1.log",
                                                "20240305-070809-2.log"}));
    EXPECT_NE(ReadFile(folder_ / "20240305-070809.log").find("first(1)"), std::string::npos);
    EXPECT_NE(ReadFile(folder_ / "20240305-070809-1.log").find("second(2)"), std::string::npos);
    EXPECT_NE(ReadFile(folder_ / "20240305-070809-2.log").find("third(3)"), std::string::npos);

    velor::platform::AdvanceClock(1000);
    WriteErrorReport("next", 4, 4);
    EXPECT_EQ(Reports().count("20240305-070810.log"), 1u);
}

TEST_F(ErrorReportTest, WritesOnlyInsideItsFolder)
{
    std::set<std::string> before;
    for (const auto& entry : fs::directory_iterator(exeFolder_))
        before.insert(entry.path().filename().string());

    // Only the ErrorReport folder itself may be new in the executable's folder, added to the
    // expected set below.
    fs::create_directory(folder_);  // an existing folder is fine
    WriteErrorReport("..\\..\\escape", 5, 1);
    WriteErrorReport("/tmp/escape", 5, 1);

    std::set<std::string> after;
    for (const auto& entry : fs::directory_iterator(exeFolder_))
        after.insert(entry.path().filename().string());
    before.insert("ErrorReport");
    EXPECT_EQ(after, before);
    // Both escaping sources land inside the folder, as the base name and its -1 sibling.
    EXPECT_EQ(Reports().size(), 2u);
}

TEST_F(ErrorReportTest, AFolderThatCannotBeMadeLeavesTheReportUnwritten)
{
    // A file stands where the folder should be.
    std::ofstream(folder_) << "not a folder";
    // With -1 the code falls back to this last error, 3, even though no report could be written
    // and the blocking file keeps its bytes.
    SetLastError(3);
    EXPECT_EQ(WriteErrorReport("x", -1, 1), 3u);
    EXPECT_TRUE(fs::is_regular_file(folder_));
    EXPECT_EQ(ReadFile(folder_), "not a folder");
}

}  // namespace
