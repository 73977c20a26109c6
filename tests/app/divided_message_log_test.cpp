// The daily logs: which file a line goes to, its exact bytes, who is logged, names that would
// leave the folder, two writers at once and a folder that cannot be written.
#include "app/ConversationText.h"
#include "app/DividedMessageLog.h"
#include "app/ProgramFolder.h"
#include "conversation_files_fixture.h"

#include "GUIClasses/Cp1256.h"
#include "GUIClasses/PersianText.h"

#include <sys/wait.h>

#include "platform/win/paths.h"

using namespace conversation_files_test;

namespace {

// Builds the path of one day's log file under the fixture's folder as the log lays it out:
// DividedMessages, then the day's folder, then the file.
class DividedMessageLogTest : public ConversationFilesTest {
protected:
    std::string DayFile(const std::string& day, const std::string& name) const
    {
        return m_dir + "/DividedMessages/" + day + "/" + name;
    }
};

// What a Persian text is in a conversation window: font code in display order.
CString Persian(std::u16string_view text) { return ReorderForDisplay(NarrowToCp1256(text)); }

TEST_F(DividedMessageLogTest, PrivateConversationGoesToOneFileWhateverTheCaseOfTheName)
{
    CDividedMessageLog log(ProgramDir());
    log.LogDividedMessage("hello there", "Ali", "Roya", 1);          // sent: peer, own name
    log.LogDividedMessage(Persian(u"سلام، خوبی؟ 12"), "roya", "ALI", 0);  // received: own, sender
    log.LogDividedMessage("caf\xE9", "ROYA", "ali", 1);             // Windows-1256 Latin text
    log.Close();

    // All three lines land in one file. Its first part is the program's own name, whatever case
    // the arguments use. Its second part is the other name folded to lower case. Each line starts
    // with the third argument, and the text is stored as UTF-8 with CR LF ends.
    EXPECT_EQ(ReadAll(DayFile("2026.03.04", "Roya-ali.txt")),
              "Roya;hello there\r\n"
              "ALI;سلام، خوبی؟ 12\r\n"
              "ali;café\r\n");
}

TEST_F(DividedMessageLogTest, OnlyAUserOfGroupZeroOrMoreIsLogged)
{
    for (int group : {-1, 0, 3}) {
        // A new log is made for each group. Group -1 runs first, before any file exists, and only
        // groups 0 and 3 write the file.
        g_OwnUserInfo.groupId = group;
        CDividedMessageLog log(ProgramDir());
        log.LogDividedMessage("x", "Ali", "Roya", 1);
        EXPECT_EQ(Exists(DayFile("2026.03.04", "Roya-ali.txt")), group >= 0) << "group " << group;
    }
}

TEST_F(DividedMessageLogTest, RoomLinesGoToTheFileOfEachPartner)
{
    CDividedMessageLog log(ProgramDir());
    log.LogDividedMessage("hi all", "Lobby", "Roya", 1);   // own line to the room
    log.LogDividedMessage("hi", "Roya", "Sara", 1);        // members' lines
    log.LogDividedMessage("hey", "Roya", "Omid", 1);
    log.LogDividedMessage("again", "Lobby", "Roya", 1);
    log.LogDividedMessage("bye", "Roya", "Sara", 1);

    // The room's own lines go to the room's file and each member's line to that member's file, so
    // one room's talk splits over three files.
    EXPECT_EQ(ReadAll(DayFile("2026.03.04", "Roya-lobby.txt")), "Roya;hi all\r\nRoya;again\r\n");
    EXPECT_EQ(ReadAll(DayFile("2026.03.04", "Roya-sara.txt")), "Sara;hi\r\nSara;bye\r\n");
    EXPECT_EQ(ReadAll(DayFile("2026.03.04", "Roya-omid.txt")), "Omid;hey\r\n");
}

TEST_F(DividedMessageLogTest, AConversationOverMidnightGoesOnInTheNextDaysFolder)
{
    // The clock starts one second before the day's end. The 1000 ms step below crosses into the
    // next day, so the second line opens a new folder and file.
    velor::platform::UseVirtualClock(1000, kMarch4At10Utc + 14 * 3600 * 1000 - 1000);  // 23:59:59
    CDividedMessageLog log(ProgramDir());
    log.LogDividedMessage("before", "Ali", "Roya", 1);
    velor::platform::AdvanceClock(1000);
    log.LogDividedMessage("after", "Roya", "Ali", 1);

    EXPECT_EQ(ReadAll(DayFile("2026.03.04", "Roya-ali.txt")), "Roya;before\r\n");
    EXPECT_EQ(ReadAll(DayFile("2026.03.05", "Roya-ali.txt")), "Ali;after\r\n");
}

TEST_F(DividedMessageLogTest, LinesAreAppendedAcrossRuns)
{
    {
        // The block closes the first log before the second opens, so the second must append to the
        // file rather than replace it.
        CDividedMessageLog log(ProgramDir());
        log.LogDividedMessage("first run", "Ali", "Roya", 1);
    }
    CDividedMessageLog log(ProgramDir());
    log.LogDividedMessage("second run", "Ali", "Roya", 1);
    EXPECT_EQ(ReadAll(DayFile("2026.03.04", "Roya-ali.txt")), "Roya;first run\r\nRoya;second run\r\n");
}

TEST(PathSafeName, NamesBecomeOneHarmlessPathComponent)
{
    struct Case {
        const char* name;
        NameCase nameCase;
        const char* expected;
    } cases[] = {
        {"Ali", NameCase::Keep, "Ali"},
        {"Ali", NameCase::Fold, "ali"},
        {"../../etc/passwd", NameCase::Keep, "_._.._etc_passwd"},
        {"..\\..\\x", NameCase::Keep, "_._.._x"},
        {".", NameCase::Keep, "_"},
        {"..", NameCase::Keep, "_."},
        {".hidden", NameCase::Keep, "_hidden"},
        {"", NameCase::Keep, "_"},
        {"a\tb\r\nc\x7F", NameCase::Keep, "a_b__c_"},
        {"\xE1\xC7\xE1\xC7", NameCase::Fold, "لالا"},  // Windows-1256 letters become UTF-8
    };
    // Traced on the third case: the leading dot becomes '_', each slash becomes '_' and later dots
    // stay, giving _._.._etc_passwd. An empty name also becomes '_'.
    for (const Case& c : cases)
        EXPECT_EQ(PathSafeName(c.name, c.nameCase).str(), c.expected) << c.name;

    const std::string longName = PathSafeName(CString('x', 500), NameCase::Keep).str();
    // 500 one-byte letters are cut to exactly kMaxPathNameBytes.
    EXPECT_EQ(longName, std::string(kMaxPathNameBytes, 'x'));
    // A cut never splits a character: 40 two-byte letters give 32 whole ones.
    EXPECT_EQ(PathSafeName(CString('\xC7', 40), NameCase::Keep).str().size(), 64u);
}

TEST_F(DividedMessageLogTest, AHostileNameStaysInsideTheDaysFolder)
{
    CDividedMessageLog log(ProgramDir());
    log.LogDividedMessage("x", "../../../escaped/a\\b", "Roya", 1);
    log.LogDividedMessage("y", "Roya", "..", 1);
    log.Close();

    // The slashes and the backslash of the partner name become underscores, so the file stays in
    // the day's folder. '..' becomes '_.' before '.txt' is added.
    EXPECT_EQ(ReadAll(DayFile("2026.03.04", "Roya-_._.._.._escaped_a_b.txt")), "Roya;x\r\n");
    EXPECT_EQ(ReadAll(DayFile("2026.03.04", "Roya-_..txt")), "..;y\r\n");
    EXPECT_FALSE(Exists(m_dir + "/escaped"));
    EXPECT_FALSE(Exists(m_dir + "/DividedMessages/escaped"));
}

TEST_F(DividedMessageLogTest, EveryMessageIsOneLineWhateverItHolds)
{
    const std::string big(200000, 'w');
    CDividedMessageLog log(ProgramDir());
    log.LogDividedMessage("two\r\nlines\nand\rmore", "Ali", "Roya", 1);
    log.LogDividedMessage(CString(std::string("nul\0after", 9)), "Ali", "Roya", 1);
    log.LogDividedMessage("bell\x07" "esc\x1B" "tab\t", "Ali", "Roya", 1);
    log.LogDividedMessage(CString(big), "Ali", "Roya", 1);
    log.LogDividedMessage("forged\r\nRoya;I owe you", "Roya", "Ali", 1);
    log.Close();

    // Traced: CR LF, LF and CR each become one space; the text stops at the NUL; bell and escape
    // become U+FFFD while tab stays; the 200000 bytes are kept whole. The break inside the last
    // text becomes a space, so its second half stays inside Ali's line.
    EXPECT_EQ(ReadAll(DayFile("2026.03.04", "Roya-ali.txt")),
              "Roya;two lines and more\r\n"
              "Roya;nul\r\n"
              "Roya;bell\uFFFDesc\uFFFDtab\t\r\n"
              "Roya;" + big + "\r\n"
              "Ali;forged Roya;I owe you\r\n");
}

TEST_F(DividedMessageLogTest, AFolderThatCannotBeMadeLosesOnlyThoseLines)
{
    WriteAll(m_dir + "/DividedMessages", "a file where the folder should be");
    CDividedMessageLog log(ProgramDir());
    // The file standing where the folder should be is left as it was, and this line is dropped.
    log.LogDividedMessage("lost", "Ali", "Roya", 1);
    EXPECT_EQ(ReadAll(m_dir + "/DividedMessages"), "a file where the folder should be");

    ASSERT_EQ(::unlink((m_dir + "/DividedMessages").c_str()), 0);
    log.LogDividedMessage("kept", "Ali", "Roya", 1);  // the next line tries again
    EXPECT_EQ(ReadAll(DayFile("2026.03.04", "Roya-ali.txt")), "Roya;kept\r\n");
}

// A day's file that cannot be written is told once (not at every line), with its path and the
// system's reason; the lines after its cause is gone are written.
TEST_F(DividedMessageLogTest, AFileThatCannotBeWrittenIsToldOnceWithItsPathAndReason)
{
    const struct {
        const char* name;
        std::string file;    // a file where a folder should be
        std::string folder;  // a folder where the day's file should be
        bool readOnly;       // the logs' folder without write permission
        DWORD error;
    } cases[] = {
        {"the logs' folder is a file", "DividedMessages", "", false, 3},
        {"the day's folder is a file", "DividedMessages/2026.03.04", "", false, 267},
        {"the day's file is a folder", "", "DividedMessages/2026.03.04/Roya-ali.txt", false, DWORD(ERROR_ACCESS_DENIED)},
        {"a folder that may not be written", "", "", true, DWORD(ERROR_ACCESS_DENIED)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.readOnly && geteuid() == 0)
            continue;  // root writes into any folder
        (void)!system(("chmod -R u+w '" + m_dir + "'; rm -rf '" + m_dir + "/DividedMessages'").c_str());
        // Write permission is restored and the logs' folder removed just before this, so each case
        // starts from the same empty logs' folder made here. The result of that command is not
        // checked.
        ASSERT_EQ(mkdir((m_dir + "/DividedMessages").c_str(), 0700), 0);
        if (!c.file.empty()) {
            (void)!system(("rm -rf '" + m_dir + "/" + c.file + "'").c_str());
            WriteAll(m_dir + "/" + c.file, "a file");
        }
        if (!c.folder.empty()) {
            ASSERT_EQ(system(("mkdir -p '" + m_dir + "/" + c.folder + "'").c_str()), 0);
        }
        if (c.readOnly) {
            // Mode 0500 keeps read and search permission but removes write, so the day's folder
            // cannot be made inside.
            ASSERT_EQ(chmod((m_dir + "/DividedMessages").c_str(), 0500), 0);
        }

        std::vector<std::pair<std::string, DWORD>> told;
        CDividedMessageLog log(ProgramDir());
        log.SetFailureReport([&](const CString& path, DWORD error) {
            // The reported path is mapped to the host's path so it can be compared with DayFile.
            told.emplace_back(velor::platform::MapPath(path), error);
        });
        log.LogDividedMessage("lost", "Ali", "Roya", 1);
        log.LogDividedMessage("lost too", "Roya", "Ali", 1);
        // Two failing lines give one report: the day file's path and the case's error.
        const std::vector<std::pair<std::string, DWORD>> once{{DayFile("2026.03.04", "Roya-ali.txt"), c.error}};
        EXPECT_EQ(told, once);

        (void)!system(("chmod -R u+w '" + m_dir + "'; rm -rf '" + m_dir + "/DividedMessages'").c_str());
        // With write permission back and the logs' folder gone, this line is written, and the
        // success adds no second report.
        log.LogDividedMessage("kept", "Ali", "Roya", 1);
        EXPECT_EQ(ReadAll(DayFile("2026.03.04", "Roya-ali.txt")), "Roya;kept\r\n");
        EXPECT_EQ(told.size(), 1u);
    }
}

TEST_F(DividedMessageLogTest, TwoWindowsLoggingOnePartnerBothKeepEveryLine)
{
    CDividedMessageLog first(ProgramDir());
    CDividedMessageLog second(ProgramDir());
    // Two logs in one process share the file. Lines appear in call order, and neither log
    // overwrites the other's.
    first.LogDividedMessage("one", "Ali", "Roya", 1);
    second.LogDividedMessage("two", "Ali", "Roya", 1);
    first.LogDividedMessage("three", "Roya", "Ali", 1);
    second.LogDividedMessage("four", "Roya", "Ali", 1);
    EXPECT_EQ(ReadAll(DayFile("2026.03.04", "Roya-ali.txt")),
              "Roya;one\r\nRoya;two\r\nAli;three\r\nAli;four\r\n");
}

TEST_F(DividedMessageLogTest, TwoProgramsLoggingOnePartnerAtOnceKeepEveryLineWhole)
{
    constexpr int kLines = 300;
    const std::string parentText(3000, 'p');
    const std::string childText(3000, 'c');
    // Parent and child each write 300 lines of 3000 bytes to the same file at the same time.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CDividedMessageLog log(ProgramDir());
        for (int i = 0; i < kLines; ++i)
            log.LogDividedMessage(CString(childText), "Roya", "Ali", 1);
        // _exit ends the child without running the test framework's teardown or exit handlers in
        // the copied process.
        _exit(0);
    }
    CDividedMessageLog log(ProgramDir());
    for (int i = 0; i < kLines; ++i)
        log.LogDividedMessage(CString(parentText), "Ali", "Roya", 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::istringstream lines(ReadAll(DayFile("2026.03.04", "Roya-ali.txt")));
    int mine = 0, theirs = 0;
    for (std::string line; std::getline(lines, line);) {
        // getline splits on LF, so a whole line still ends in CR. Any other line is a mix of both
        // writers.
        if (line == "Roya;" + parentText + "\r")
            ++mine;
        else if (line == "Ali;" + childText + "\r")
            ++theirs;
        else
            ADD_FAILURE() << "a torn line of " << line.size() << " bytes";
    }
    EXPECT_EQ(mine, kLines);
    EXPECT_EQ(theirs, kLines);
}

}  // namespace
