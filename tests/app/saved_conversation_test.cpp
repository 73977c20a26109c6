// Saved conversations: the record toggle and its save box, the exact bytes of both files against
// an independent reading, appending against rewriting, the copy's path, locks against a second
// recorder, a write that fails part-way, and reading damaged files back.
#include "app/SavedConversation.h"
#include "app/SavedConversationReader.h"
#include "conversation_files_fixture.h"

#include "GUIClasses/ARACrypt.h"
#include "GUIClasses/Cp1256.h"
#include "GUIClasses/PersianText.h"

#include <algorithm>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>

using namespace conversation_files_test;

namespace {

// Runs the ARACrypt transform with `key` over a copy of `bytes` and returns the result. The tests
// use it both to encipher and, applied to enciphered bytes, to get the plain text back, so they
// rely on a second transform with the same key undoing the first.
std::string Transform(const std::string& key, const std::string& bytes)
{
    CString data(bytes);
    ARACrypt cipher;
    cipher.TransformString(key.c_str(), data);
    return data.str();
}

// Lower-case hex with two digits per byte, high half first, so "1" (byte 0x31) gives "31" and an
// empty input gives an empty string.
std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Runs the Python reference reader on `file` with `key` and returns all it prints. It expects one
// line per record holding the hex of owner, speaker, flag, colour and text, or "damaged". The
// script is found under VELOR_SOURCE_DIR, or relative to the working folder when that is unset.
std::string RunReference(const std::string& file, const std::string& key)
{
    const char* source = std::getenv("VELOR_SOURCE_DIR");
    const std::string script = std::string(source ? source : "../../..") + "/tests/app/saved_conversation_reference.py";
    const std::string cmd = "python3 '" + script + "' '" + file + "' '" + key + "'";
    FILE* pipe = popen(cmd.c_str(), "r");
    // A marker that never equals an expected output, so the comparison fails visibly instead of
    // the test stopping.
    if (!pipe)
        return "<popen failed>";
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

// Narrows the UTF-16 text to code page 1256 and reorders it for display, giving the bytes the
// program holds for Persian it has shown.
CString Persian(std::u16string_view text) { return ReorderForDisplay(NarrowToCp1256(text)); }

// Each test gets a fresh "Saved messages" folder inside the fixture's folder; the mkdir must
// succeed, so the folder may not exist beforehand.
class SavedConversationTest : public ConversationFilesTest {
protected:
    void SetUp() override
    {
        ConversationFilesTest::SetUp();
        ASSERT_EQ(mkdir(SavedDir().c_str(), 0700), 0);
    }
    std::string SavedDir() const { return m_dir + "/Saved messages"; }
    // The path as the program holds it.
    CString Chosen(const std::string& name) const { return CString(SavedDir() + "/" + name); }

    // Collects what the saved conversation tells its window: the record check, replace questions,
    // unwritable files with their error codes, and notices.
    FakeWindow m_window;
};

TEST_F(SavedConversationTest, TheToggleAsksWhereToSaveAndRecordsUntilSwitchedOff)
{
    std::vector<CFileDialog::Shown> shown;
    const std::string chosen = SavedDir() + "/talk.Msg";
    // Every save box is answered with `chosen`, and each box shown is kept so its title data can
    // be checked.
    CFileDialog::SetFileDialogHandler([&](const CFileDialog::Shown& s) {
        shown.push_back(s);
        return CString(chosen);
    });
    CSavedConversation saved(m_window, ProgramDir());
    saved.OnRecordToggle();

    ASSERT_EQ(shown.size(), 1u);
    EXPECT_FALSE(shown[0].open);
    // The initial folder is joined with a backslash, as the program builds Windows paths, even
    // though the test folder uses '/'.
    EXPECT_EQ(shown[0].initialDir.str(), m_dir + "\\Saved messages");
    EXPECT_EQ(shown[0].filter.str(), "Save message file(*.Msg)|*.Msg||Save Text file(*.txt)|*.Txt||");
    EXPECT_EQ(shown[0].defaultExt.str(), "Msg");
    EXPECT_EQ(shown[0].flags, static_cast<DWORD>(OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT));
    EXPECT_TRUE(saved.IsRecording());
    EXPECT_TRUE(m_window.recordChecked);

    // Only this record reaches the files; the one written after the toggle is dropped, so the text
    // copy holds a single "speaker;text" line ending in CR LF.
    saved.WriteRecord("Roya", 1, 0, "hello");
    saved.OnRecordToggle();
    EXPECT_FALSE(saved.IsRecording());
    EXPECT_FALSE(m_window.recordChecked);
    saved.WriteRecord("Roya", 1, 0, "not recorded");
    EXPECT_EQ(ReadAll(SavedDir() + "/talk.txt"), "Roya;hello\r\n");
    EXPECT_EQ(shown.size(), 1u);  // switching off asks nothing
}

TEST_F(SavedConversationTest, CancelLeavesRecordingOff)
{
    CFileDialog::SetFileDialogHandler([](const CFileDialog::Shown&) { return CString(); });
    CSavedConversation saved(m_window, ProgramDir());
    // The check is set on beforehand, so a cleared check afterwards shows the toggle sets it from
    // the recording state rather than flipping it.
    m_window.recordChecked = TRUE;  // the button flips on a click; the flag decides
    saved.OnRecordToggle();
    EXPECT_FALSE(saved.IsRecording());
    EXPECT_FALSE(m_window.recordChecked);
}

TEST_F(SavedConversationTest, ARecordedConversationHasTheExactBytesOfTheFormat)
{
    const CString persian = Persian(u"سلام علی");
    CSavedConversation saved(m_window, ProgramDir());
    ASSERT_TRUE(saved.StartRecording(Chosen("talk.Msg")));
    saved.WriteRecord("Roya", 1, 0, "Hi Ali; how are you?");
    saved.WriteRecord("ali", 0, 7, persian);
    saved.WriteRecord("Roya", 1, 12, "");
    saved.StopRecording();

    // Written out by hand from the format: the length counts the bytes after its ';'.
    const std::string plain = "34;Roya;Roya;1;0;Hi Ali; how are you?" +
                              std::to_string(13 + persian.GetLength()) + ";Roya;ali;0;7;" + persian.str() +
                              "15;Roya;Roya;1;12;";
    // Worked length for the first record: "Roya;" twice is 10, "1;" and "0;" add 4, and the
    // 20-byte text gives 34. The owner comes first and is also the cipher key.
    const std::string msg = ReadAll(SavedDir() + "/talk.Msg");
    EXPECT_EQ(msg, Transform("Roya", plain));
    // An independent reader has to agree on every field. The empty text of the last record leaves
    // a space before its newline.
    EXPECT_EQ(RunReference(SavedDir() + "/talk.Msg", "Roya"),
              Hex("Roya") + " " + Hex("Roya") + " " + Hex("1") + " " + Hex("0") + " " + Hex("Hi Ali; how are you?") +
                  "\n" + Hex("Roya") + " " + Hex("ali") + " " + Hex("0") + " " + Hex("7") + " " +
                  Hex(persian.str()) + "\n" + Hex("Roya") + " " + Hex("Roya") + " " + Hex("1") + " " +
                  Hex("12") + " \n");
    // The same file read with another user's name as key does not parse at all.
    EXPECT_EQ(RunReference(SavedDir() + "/talk.Msg", "Sara"), "damaged\n");
    // The text copy holds the Persian as UTF-8 in its spoken order, not the reordered code-page
    // bytes kept in the Msg file.
    EXPECT_EQ(ReadAll(SavedDir() + "/talk.txt"), "Roya;Hi Ali; how are you?\r\nali;سلام علی\r\nRoya;\r\n");

    std::vector<SavedConversationLine> lines;
    EXPECT_EQ(ReadSavedConversation(Chosen("talk.Msg"), "Roya", lines), SavedConversationResult::Read);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].speaker.str(), "ali");
    EXPECT_EQ(lines[1].languageFlag, 0);
    EXPECT_EQ(lines[1].colourIndex, 7);
    // The reader returns the text exactly as stored in the Msg file, that is, in display order.
    EXPECT_EQ(lines[1].text.str(), persian.str());
}

TEST_F(SavedConversationTest, EveryByteOfABinaryTextComesBackAsItWas)
{
    // Bytes 1 to 255, doubled to 510 bytes, so the text holds ';', digits, CR and LF. Only the
    // length prefix can tell where the text ends.
    std::string binary;
    for (int b = 1; b < 256; ++b)
        binary += static_cast<char>(b);
    binary += binary;  // ';' and digits inside the text, twice over
    CSavedConversation saved(m_window, ProgramDir());
    ASSERT_TRUE(saved.StartRecording(Chosen("binary.Msg")));
    saved.WriteRecord("ali", 1, 4, CString(binary));
    saved.WriteRecord("ali", 0, 5, CString(binary));
    saved.StopRecording();

    std::vector<SavedConversationLine> lines;
    EXPECT_EQ(ReadSavedConversation(Chosen("binary.Msg"), "Roya", lines), SavedConversationResult::Read);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text.str(), binary);
    EXPECT_EQ(lines[1].text.str(), binary);
    EXPECT_EQ(lines[1].colourIndex, 5);
    // The copy for people stays two lines of UTF-8, whatever the text held.
    const std::string copy = ReadAll(SavedDir() + "/binary.txt");
    // The CR and LF bytes inside the text must not reach the copy as line breaks; only the two
    // record endings may.
    EXPECT_EQ(std::count(copy.begin(), copy.end(), '\n'), 2);
}

// Comparing the file after each append with a whole-file re-encipherment shows that enciphering
// records one by one as they are added gives the same bytes as enciphering the complete plain text
// at once.
TEST_F(SavedConversationTest, AppendingGivesTheBytesOfRewritingTheWholeFile)
{
    // The way the file was once written: decipher it all, append the record, encipher it all.
    std::string rewritten;
    auto rewrite = [&](const std::string& record) {
        rewritten = Transform("Roya", Transform("Roya", rewritten) + record);
    };
    CSavedConversation saved(m_window, ProgramDir());
    ASSERT_TRUE(saved.StartRecording(Chosen("long.Msg")));
    for (int i = 0; i < 200; ++i) {
        CString text;
        // Text lengths run from 0 to 299 bytes of 0xE1, so records differ in size and the file
        // grows well past a single record.
        text.Format("message %d %s", i, std::string(static_cast<size_t>(i * 7 % 300), '\xE1').c_str());
        const int flag = i % 2, colour = i % 16;
        saved.WriteRecord(i % 3 ? "Roya" : "ali", flag, colour, text);
        // BuildRecord(owner, speaker, flag, colour, text) gives the plain record; owner "Roya" is
        // also the key used by `rewrite`.
        rewrite(CSavedConversation::BuildRecord("Roya", i % 3 ? "Roya" : "ali", flag, colour, text).str());
        // Checked every 50 records as well as at the end, so a mismatch is reported close to the
        // record that caused it.
        if (i % 50 == 0) {
            ASSERT_EQ(ReadAll(SavedDir() + "/long.Msg"), rewritten) << "after record " << i;
        }
    }
    EXPECT_EQ(ReadAll(SavedDir() + "/long.Msg"), rewritten);
}

TEST(SavedConversationPaths, TheTextCopyNeverTakesTheMsgFilesPath)
{
    const struct {
        const char* msg;
        const char* text;
    } cases[] = {
        {"C:\\saved\\talk.Msg", "C:\\saved\\talk.txt"},
        {"C:\\saved\\talk", "C:\\saved\\talk.txt"},
        {"C:\\saved.old\\talk", "C:\\saved.old\\talk.txt"},  // a dot in a folder is no extension
        {"/home/r/saved.old/talk", "/home/r/saved.old/talk.txt"},
        {"/home/r/talk.a.b", "/home/r/talk.a.txt"},
        {"/home/r/talk.txt", "/home/r/talk.txt.txt"},
        {"/home/r/talk.TXT", "/home/r/talk.TXT.txt"},
    };
    // The last extension of the final path component is replaced by ".txt", or ".txt" is appended.
    // A name already ending in ".txt", in any case, gets a second ".txt", so the copy never
    // overwrites the chosen file.
    for (const auto& c : cases)
        EXPECT_EQ(CSavedConversation::TextPathFor(c.msg).str(), c.text) << c.msg;
}

TEST(SavedConversationPaths, TheProposedNameIsTheDayAndBothNames)
{
    SYSTEMTIME day{};
    day.wYear = 2026;
    day.wMonth = 3;
    day.wDay = 4;
    // Two-digit year, month and day, each zero-padded, then a space and both names joined by '-'.
    EXPECT_EQ(CSavedConversation::DefaultFileName(day, "Roya", "Ali").str(), "26-03-04 Roya-Ali");
    // A name holding '/' and ".." yields a file name with no separator in it.
    EXPECT_EQ(CSavedConversation::DefaultFileName(day, "Roya", "../x/y").str(), "26-03-04 Roya-_._x_y");
}

TEST_F(SavedConversationTest, AnExistingTextCopyGetsTheOverwriteQuestion)
{
    WriteAll(SavedDir() + "/talk.txt", "kept\r\n");
    WriteAll(SavedDir() + "/talk.Msg", "old");
    CSavedConversation saved(m_window, ProgramDir());

    m_window.replaceAnswer = FALSE;
    // Declining the replace question refuses the recording before either file is opened for
    // writing, so "kept" and "old" stay as they were.
    EXPECT_FALSE(saved.StartRecording(Chosen("talk.Msg")));
    EXPECT_EQ(m_window.replaceAsked, std::vector<std::string>{SavedDir() + "/talk.txt"});
    EXPECT_EQ(ReadAll(SavedDir() + "/talk.txt"), "kept\r\n");
    EXPECT_EQ(ReadAll(SavedDir() + "/talk.Msg"), "old");

    m_window.replaceAnswer = TRUE;
    ASSERT_TRUE(saved.StartRecording(Chosen("talk.Msg")));
    saved.WriteRecord("Roya", 1, 0, "new");
    EXPECT_EQ(ReadAll(SavedDir() + "/talk.txt"), "Roya;new\r\n");
    // Accepting empties both files instead of appending to them. 17 is "Roya;" twice (10), "1;"
    // and "0;" (4) and "new" (3).
    EXPECT_EQ(ReadAll(SavedDir() + "/talk.Msg"), Transform("Roya", "17;Roya;Roya;1;0;new"));
}

// A chosen file that cannot be written is told, with its path and the system's reason, and
// nothing is recorded; the place of the Msg file, or of its text copy, is taken.
TEST_F(SavedConversationTest, AFileThatCannotBeOpenedIsToldWithItsPathAndReason)
{
    const struct {
        const char* name;
        std::string block;  // made a folder, or (ending in '/') a file where a folder should be
        std::string told;
        DWORD error;
    } cases[] = {
        {"the Msg file's folder is a file", "full/", "/full/talk.Msg", 3},
        {"the Msg file's name is a folder", "talk.Msg", "/talk.Msg", DWORD(ERROR_ACCESS_DENIED)},
        {"the text copy's name is a folder", "talk.txt", "/talk.txt", DWORD(ERROR_ACCESS_DENIED)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (void)!system(("rm -rf '" + SavedDir() + "'/*").c_str());
        if (c.block.back() == '/')
            WriteAll(SavedDir() + "/" + c.block.substr(0, c.block.size() - 1), "a file");
        else
            ASSERT_EQ(mkdir((SavedDir() + "/" + c.block).c_str(), 0700), 0);
        m_window.unwritable.clear();
        CSavedConversation saved(m_window, ProgramDir());
        // Only the first case chooses a path that passes through the blocking file.
        const CString chosen = c.block == "full/" ? Chosen("full/talk.Msg") : Chosen("talk.Msg");
        EXPECT_FALSE(saved.StartRecording(chosen));
        EXPECT_FALSE(saved.IsRecording());
        const std::vector<std::pair<std::string, DWORD>> told{{SavedDir() + c.told, c.error}};
        // Exactly one report per case, naming the path that failed and the error code it got.
        EXPECT_EQ(m_window.unwritable, told);
    }
}

TEST_F(SavedConversationTest, AFileRecordedByAnotherWindowIsLeftAlone)
{
    CSavedConversation first(m_window, ProgramDir());
    ASSERT_TRUE(first.StartRecording(Chosen("talk.Msg")));
    first.WriteRecord("Roya", 1, 0, "one");

    FakeWindow otherWindow;
    CSavedConversation second(otherWindow, ProgramDir());
    // A second recorder in the same process is refused with a sharing violation, and the first
    // keeps its file.
    EXPECT_FALSE(second.StartRecording(Chosen("talk.Msg")));
    EXPECT_FALSE(second.IsRecording());
    const std::vector<std::pair<std::string, DWORD>> told{{SavedDir() + "/talk.Msg", DWORD(ERROR_SHARING_VIOLATION)}};
    EXPECT_EQ(otherWindow.unwritable, told) << "the person is told the file is in use";

    first.WriteRecord("Roya", 1, 0, "two");
    // Both of the first window's records follow each other; the refused start truncated nothing.
    EXPECT_EQ(ReadAll(SavedDir() + "/talk.Msg"), Transform("Roya", "17;Roya;Roya;1;0;one17;Roya;Roya;1;0;two"));
    EXPECT_EQ(ReadAll(SavedDir() + "/talk.txt"), "Roya;one\r\nRoya;two\r\n");
}

TEST_F(SavedConversationTest, AFileRecordedByAnotherProgramIsLeftAlone)
{
    const std::string path = SavedDir() + "/talk.Msg";
    WriteAll(path, "theirs");
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child takes an exclusive flock and then reports it on `ready`. It holds the lock until
    // `done` is written, and the lock goes away when the child exits.
    if (child == 0) {  // the other program: holds the file locked until told to end
        const int fd = ::open(path.c_str(), O_RDWR);
        // 'n' is reported if the open or the lock fails, so the parent's check fails instead of
        // testing a file that nobody holds.
        char c = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(done[0], &c, 1);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');

    CSavedConversation saved(m_window, ProgramDir());
    EXPECT_FALSE(saved.StartRecording(Chosen("talk.Msg")));
    // The refused start must check the lock before emptying the file.
    EXPECT_EQ(ReadAll(path), "theirs");  // not emptied

    (void)!::write(done[1], "x", 1);
    int status = 0;
    // Waiting for the child's exit ensures its lock has been released before the next start.
    waitpid(child, &status, 0);
    EXPECT_TRUE(saved.StartRecording(Chosen("talk.Msg")));  // free again
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        ::close(fd);
}

// A file-size limit that lets the files grow no further than `limit` bytes, while it is set.
class FileSizeLimit {
public:
    // Lowers only the soft RLIMIT_FSIZE for the whole process, so the limit applies to every file
    // it writes, and ignores SIGXFSZ so an oversized write fails with an error. The destructor
    // restores both the limit and the old handler.
    explicit FileSizeLimit(rlim_t limit)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of killing us
        rlimit lowered = m_saved;
        lowered.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_saved{};
    void (*m_oldHandler)(int);
};

// Each case writes 30 records and then lowers the limit to 10 bytes above the size of the file
// that should fail. The one 150-byte record that follows cannot fit.
TEST_F(SavedConversationTest, AWriteThatFailsPartWayStopsRecordingAndKeepsWhatWasSaved)
{
    // Which file runs into the limit: the Msg file (longer: every record repeats the owner and
    // its numbers) or already the text copy.
    for (const bool textCopyFails : {false, true}) {
        SCOPED_TRACE(textCopyFails ? "the text copy fails" : "the Msg file fails");
        CSavedConversation saved(m_window, ProgramDir());
        m_window.notices.clear();
        m_window.unwritable.clear();
        ASSERT_TRUE(saved.StartRecording(Chosen("talk.Msg")));
        for (int i = 0; i < 30; ++i)
            saved.WriteRecord("Roya", 1, 3, "kept line");
        const std::string msgBefore = ReadAll(SavedDir() + "/talk.Msg");
        const std::string textBefore = ReadAll(SavedDir() + "/talk.txt");
        const std::string failing(150, 'z');
        // The limit lets the text copy take the failing line whole when the Msg file is to fail.
        ASSERT_LE(textBefore.size() + failing.size() + 7, msgBefore.size() + 10);
        {
            // The limit is lifted at the end of this block, before the files are read back for the
            // checks.
            FileSizeLimit limit(textCopyFails ? textBefore.size() + 10 : msgBefore.size() + 10);
            saved.WriteRecord("Roya", 1, 3, CString(failing));
        }
        EXPECT_FALSE(saved.IsRecording());
        EXPECT_FALSE(m_window.recordChecked);
        ASSERT_EQ(m_window.notices.size(), 1u);
        EXPECT_EQ(m_window.notices[0].second,
                  "Recording of this conversation stopped: its file could not be written.");
        EXPECT_FALSE(m_window.notices[0].first.empty());
        // The person is told which file, and why.
        const std::vector<std::pair<std::string, DWORD>> told{
            {SavedDir() + (textCopyFails ? "/talk.txt" : "/talk.Msg"), DWORD(ERROR_DISK_FULL)}};
        EXPECT_EQ(m_window.unwritable, told);
        // Both files end with their earlier bytes, even the one whose own write would have fitted,
        // so no part of the failed record is kept anywhere.
        EXPECT_EQ(ReadAll(SavedDir() + "/talk.Msg"), msgBefore);
        EXPECT_EQ(ReadAll(SavedDir() + "/talk.txt"), textBefore);

        // Ignored because recording stopped; the reader still finds exactly the 30 complete
        // records.
        saved.WriteRecord("Roya", 1, 3, "after the failure");  // not recording any more
        std::vector<SavedConversationLine> lines;
        EXPECT_EQ(ReadSavedConversation(Chosen("talk.Msg"), "Roya", lines), SavedConversationResult::Read);
        EXPECT_EQ(lines.size(), 30u);
    }
}

TEST(SavedConversationReader, DamagedAndForeignFilesGiveTheLinesBeforeTheFault)
{
    // 15 is "Roya;" (5), "ali;" (4), "1;" and "2;" (4) and "hi" (2). The notice is 14 bytes long,
    // and its one-byte text 0x01 marks typing, which the reader skips.
    const std::string a = "15;Roya;ali;1;2;hi";
    const std::string notice = "14;Roya;ali;0;0;\x01";
    const struct {
        const char* what;
        std::string plain;
        SavedConversationResult result;
        // The number of records returned before the result; damaged and foreign input still yields
        // the good lines that precede the fault.
        size_t lines;
    } cases[] = {
        {"empty file", "", SavedConversationResult::Read, 0},
        {"two records", a + a, SavedConversationResult::Read, 2},
        {"a typing notice is no line", a + notice + a, SavedConversationResult::Read, 2},
        {"cut inside a record", a + a.substr(0, 10), SavedConversationResult::Damaged, 1},
        {"cut inside a length", a + "1", SavedConversationResult::Damaged, 1},
        {"length past the end", a + "99;Roya;ali;1;2;hi", SavedConversationResult::Damaged, 1},
        {"negative length", "-3;abc", SavedConversationResult::Damaged, 0},
        {"huge length", "99999999999999999999;x", SavedConversationResult::Damaged, 0},
        {"no digits", ";Roya;ali;1;2;hi", SavedConversationResult::Damaged, 0},
        {"too few fields", a + "8;Roya;ali", SavedConversationResult::Damaged, 1},
        {"a flag that is no number", "15;Roya;ali;x;2;hi", SavedConversationResult::Damaged, 0},
        {"another user's record", a + "15;Sara;ali;1;2;hi", SavedConversationResult::OtherUser, 1},
        {"binary garbage", std::string("\x00\xff;\x01\x02", 5), SavedConversationResult::Damaged, 0},
    };
    for (const auto& c : cases) {
        std::vector<SavedConversationLine> lines;
        // ParseSavedConversation works on plain text that is already deciphered, checking each
        // record's owner against the given name.
        EXPECT_EQ(ParseSavedConversation(CString(c.plain), "Roya", lines), c.result) << c.what;
        EXPECT_EQ(lines.size(), c.lines) << c.what;
    }
}

TEST_F(SavedConversationTest, TheReaderRefusesFilesItCannotOpenAndFilesOfAnotherUser)
{
    std::vector<SavedConversationLine> lines;
    // A missing file is reported as OpenFailed, which is distinct from a file that opens but does
    // not parse.
    EXPECT_EQ(ReadSavedConversation(Chosen("missing.Msg"), "Roya", lines), SavedConversationResult::OpenFailed);

    CSavedConversation saved(m_window, ProgramDir());
    ASSERT_TRUE(saved.StartRecording(Chosen("talk.Msg")));
    saved.WriteRecord("Roya", 1, 0, "mine");
    saved.StopRecording();
    // Deciphered with another user's name, the file gives no lines.
    EXPECT_NE(ReadSavedConversation(Chosen("talk.Msg"), "Sara", lines), SavedConversationResult::Read);
    EXPECT_TRUE(lines.empty());
    // The text copy is no saved conversation.
    EXPECT_NE(ReadSavedConversation(Chosen("talk.txt"), "Roya", lines), SavedConversationResult::Read);
    EXPECT_TRUE(lines.empty());
}

}  // namespace
