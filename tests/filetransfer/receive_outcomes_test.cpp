// What the receiving side makes of how a transfer ends: a file is whole only when every byte its
// header announced arrived; a file that ends short, runs long or is cut off is kept as
// "name.part" and reported as failed with its cause; folders are made at every depth, and one
// that cannot be made or written is said with its path and the system's reason.
#include "tests/filetransfer/scripted_sender.h"

#include "platform/win/msgbox.h"

#include <gtest/gtest.h>

using namespace velor::test;

namespace {

const char* OutcomeName(FileReceiveOutcome o)
{
    switch (o) {
    case FileReceiveOutcome::Received: return "received";
    case FileReceiveOutcome::Cancelled: return "cancelled";
    case FileReceiveOutcome::Failed: return "failed";
    }
    return "?";
}

// Runs the link until it has a report for the owner; false when none came.
bool WaitForReport(CFileConnector& receiver, HWND owner, FileReceiveReport& report)
{
    return PumpUntil([&] { return receiver.TakeReceiveReport(owner, report); });
}

TEST_F(ScriptedSender, EachWayATransferEndsIsReportedOnceWithWhatIsLeftOnDisk)
{
    struct Case {
        const char* what;
        std::string packets;  // after the receiver asked for file 0
        bool closeAfter;      // the sender then closes its socket
        bool cancelSave;      // the save question is cancelled
        FileReceiveOutcome outcome;
        FileReceiveFailure failure;
        const char* whole;    // what a.txt holds (null: no such file)
        const char* part;     // what a.txt.part holds (null: no such file)
    } cases[] = {
        {"every byte", Packet(FTK_HEADER, "0;a.txt;;3;") + Packet(FTK_DATA, "abc") + Packet(FTK_END_OF_FILE, Le32(0)) +
                           Packet(FTK_ALL_SENT),
         false, false, FileReceiveOutcome::Received, FileReceiveFailure::None, "abc", nullptr},
        {"ended short", Packet(FTK_HEADER, "0;a.txt;;10;") + Packet(FTK_DATA, "abc") + Packet(FTK_END_OF_FILE, Le32(0)),
         false, false, FileReceiveOutcome::Failed, FileReceiveFailure::Short, nullptr, "abc"},
        {"more than announced", Packet(FTK_HEADER, "0;a.txt;;3;") + Packet(FTK_DATA, "ab") + Packet(FTK_DATA, "cd"),
         false, false, FileReceiveOutcome::Failed, FileReceiveFailure::TooLong, nullptr, "ab"},
        {"cut off", Packet(FTK_HEADER, "0;a.txt;;10;") + Packet(FTK_DATA, "abc"), true, false,
         FileReceiveOutcome::Failed, FileReceiveFailure::LinkClosed, nullptr, "abc"},
        {"closed before any file", "", true, false, FileReceiveOutcome::Failed, FileReceiveFailure::LinkClosed,
         nullptr, nullptr},
        {"the sender gives up", Packet(FTK_HEADER, "0;a.txt;;10;") + Packet(FTK_DATA, "abc") + Packet(FTK_SKIP, Le32(0)),
         false, false, FileReceiveOutcome::Failed, FileReceiveFailure::SenderStopped, nullptr, "abc"},
        {"a broken packet", Packet(FTK_HEADER, "0;a.txt;;10;") + Packet(FTK_DATA, "abc") + Packet(FTK_HEADER, "x"),
         false, false, FileReceiveOutcome::Failed, FileReceiveFailure::BadPacket, nullptr, "abc"},
        {"save cancelled", Packet(FTK_HEADER, "0;a.txt;;3;"), false, true, FileReceiveOutcome::Cancelled,
         FileReceiveFailure::None, nullptr, nullptr},
    };
    const auto whole = folder.Path() / "in" / "a.txt";
    const auto part = folder.Path() / "in" / "a.txt.part";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        peer.CloseConnection();
        receiver.Disconnect();
        owner.posted.clear();
        std::filesystem::remove(whole);
        std::filesystem::remove(part);
        receiver.m_bSaveWithoutAsking = !c.cancelSave;
        receiver.m_Hooks.askSaveTarget = [](const CString&, const CString&, CString&) {
            return SaveTargetAnswer::Cancelled;
        };
        Open();
        if (!c.packets.empty())
            Send(c.packets);
        if (c.closeAfter)
            peer.CloseConnection();
        FileReceiveReport report;
        ASSERT_TRUE(WaitForReport(receiver, owner.wnd.GetSafeHwnd(), report));
        EXPECT_STREQ(OutcomeName(report.outcome), OutcomeName(c.outcome));
        EXPECT_EQ(int(report.failure), int(c.failure));
        if (c.failure == FileReceiveFailure::Short) {
            EXPECT_EQ(report.bytesDone, 3);
            EXPECT_EQ(report.size, 10);
        }
        // Nothing half-arrived carries the file's own name.
        EXPECT_EQ(std::filesystem::exists(whole), c.whole != nullptr);
        if (c.whole) {
            EXPECT_EQ(ReadWholeFile(whole), c.whole);
        }
        EXPECT_EQ(std::filesystem::exists(part), c.part != nullptr);
        if (c.part) {
            EXPECT_EQ(ReadWholeFile(part), c.part);
        }
        // Told once: the link's later messages find nothing more to say.
        PumpPending();
        EXPECT_FALSE(receiver.TakeReceiveReport(owner.wnd.GetSafeHwnd(), report));
    }
}

TEST_F(ScriptedSender, FoldersAreMadeAtEveryDepthAndOnesThatCannotBeWrittenAreSaid)
{
    // A regular file where a folder would have to be: no folder can be made beneath it, even
    // by root.
    const auto blocker = folder.Path() / "plain.txt";
    WriteWholeFile(blocker, "not a folder");
    const std::string blocked = velor::platform::ShowPath(blocker.string());
    struct Case {
        const char* what;
        CString baseFolder;   // empty: the fixture's "in"
        const char* header;
        CString chosen;       // the save question's answer; empty: saved without asking
        std::string shownPath;  // the path the box names; empty: no box
        const char* reason;     // the system's words for it
    } cases[] = {
        {"two levels deep", "", "0;x.txt;a\\b;3;", "", "", ""},
        // The level that could not be made as a folder is named.
        {"base folder beneath a file", CString((blocked + "\\in\\").c_str()), "0;x.txt;;3;", "",
         blocker.string() + "\n", "A file or folder with that name already exists."},
        {"chosen folder beneath a file", "", "0;x.txt;;3;", CString((blocked + "\\x.txt").c_str()),
         blocker.string() + "/x.txt\n", "The path could not be found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        peer.CloseConnection();
        receiver.Disconnect();
        receiver.m_strBaseFolder = c.baseFolder.IsEmpty() ? folder.ProgramPath("in") : c.baseFolder;
        receiver.m_bSaveWithoutAsking = c.chosen.IsEmpty();
        receiver.m_Hooks.askSaveTarget = [&](const CString&, const CString&, CString& target) {
            target = c.chosen;
            return SaveTargetAnswer::Chosen;
        };
        if (!c.shownPath.empty())
            velor::platform::ScriptMessageBoxAnswer(IDOK);
        Open();
        Send(Packet(FTK_HEADER, c.header));
        FileReceiveReport report;
        if (c.shownPath.empty()) {
            Expect(Packet(FTK_ACK, Le32(0) + Le32(0)));
            Send(Packet(FTK_DATA, "abc") + Packet(FTK_END_OF_FILE, Le32(0)) + Packet(FTK_ALL_SENT));
            ASSERT_TRUE(WaitForReport(receiver, owner.wnd.GetSafeHwnd(), report));
            EXPECT_EQ(report.outcome, FileReceiveOutcome::Received);
            EXPECT_EQ(ReadWholeFile(folder.Path() / "in" / "a" / "b" / "x.txt"), "abc");
            continue;
        }
        // The sender is told to give the file up, and the user is told where and why.
        Expect(Packet(FTK_SKIP, Le32(0)));
        ASSERT_TRUE(WaitForReport(receiver, owner.wnd.GetSafeHwnd(), report));
        EXPECT_EQ(report.outcome, FileReceiveOutcome::Failed);
        EXPECT_EQ(report.failure, FileReceiveFailure::CannotWrite);
        const auto boxes = velor::platform::ShownMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find(c.shownPath), std::string::npos) << boxes[0].text;
        EXPECT_NE(boxes[0].text.find(c.reason), std::string::npos) << boxes[0].text;
        EXPECT_FALSE(std::filesystem::is_directory(blocker));
    }
}

}  // namespace
