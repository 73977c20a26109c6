// Files carried whole between two links over loopback: sizes around the block, a large file, a
// list with a folder, a second transfer on the same link, and the end of a link.
#include "tests/filetransfer/link_pair.h"

#include <gtest/gtest.h>

using namespace velor::test;

namespace {

// Each size gets a fresh LinkPair, so the recorded messages and counts below belong to that one
// file and do not add up across sizes.
TEST(FileLinkTransfer, SizesAroundTheBlockArriveByteForByte)
{
    // Also around the sender's read buffer: its last piece ends with a short block or none.
    constexpr size_t buffer = CFileBlockBuffer::kSize;
    // The sizes are an empty file, one byte, one below, at and above 5120, three blocks plus seven
    // bytes, one either side of one and two read buffers, and a 20 MiB file (20u << 20 =
    // 20,971,520 bytes).
    const size_t sizes[] = {0,          1,          5119,           5120,   5121, 3 * 5120 + 7,
                            buffer - 1, buffer + 1, 2 * buffer + 5, 20u << 20};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        LinkPair link;
        // Seeding the pattern with the size gives each file different bytes.
        const std::string bytes = PatternBytes(size, (uint32_t)size);
        const auto source = link.folder.Path() / ("file-" + std::to_string(size) + ".bin");
        WriteWholeFile(source, bytes);
        ASSERT_TRUE(link.Link());
        ASSERT_TRUE(link.SendAndWait(source.string().c_str()));
        // In these checks the last argument is 1 in the sender's reports and 0 in the receiver's;
        // the count report carries 1, the number of files.
        EXPECT_TRUE(link.senderOwner.Has(WM_FILE_FINISHED, 1, 1));
        EXPECT_TRUE(link.receiverOwner.Has(WM_FILE_FINISHED, 1, 0));
        EXPECT_TRUE(link.senderOwner.Has(WM_FILE_COUNT, 1, 1));
        EXPECT_TRUE(link.receiverOwner.Has(WM_FILE_COUNT, 1, 0));
        // The receiver's new-file report carries the file's full size, 0 for the empty file.
        EXPECT_TRUE(link.receiverOwner.Has(WM_FILE_NEWFILE, size, 0));
        EXPECT_TRUE(link.senderOwner.Has(WM_FILE_DONE, 0, 1));
        // One progress report per block on each side, and the receiver's report of the new file.
        const int blocks = (int)((size + kFileBlockSize - 1) / kFileBlockSize);
        EXPECT_EQ(link.senderOwner.Count(WM_FILE_PROGRESS), blocks);
        EXPECT_EQ(link.receiverOwner.Count(WM_FILE_PROGRESS), blocks + 1);
        // Comparing with EXPECT_TRUE keeps a failure from printing two files of up to 20 MiB.
        EXPECT_TRUE(ReadWholeFile(link.Received(source.filename().string())) == bytes);
        // The link stays in place for another transfer.
        EXPECT_EQ(link.sender.m_nState, FLS_LINKED);
        EXPECT_EQ(link.receiver.m_nState, FLS_LINKED);
    }
}

TEST(FileLinkTransfer, ListWithFolderThenAnotherTransferOnTheSameLink)
{
    LinkPair link;
    const std::string a = PatternBytes(7000, 1), b = PatternBytes(12, 2), c = PatternBytes(5120, 3);
    WriteWholeFile(link.folder.Path() / "a.txt", a);
    WriteWholeFile(link.folder.Path() / "b.dat", b);
    WriteWholeFile(link.folder.Path() / "c", c);
    ASSERT_TRUE(link.Link());
    // Each entry pairs a folder on the receiving side, empty for the top level, with the source
    // path; "notes" puts b.dat under notes/.
    link.sender.m_FileList.Add({CString(), CString((link.folder.Path() / "a.txt").string().c_str())});
    link.sender.m_FileList.Add({CString("notes"), CString((link.folder.Path() / "b.dat").string().c_str())});
    // With nullptr the list already in m_FileList is sent instead of a single path.
    ASSERT_TRUE(link.SendAndWait(nullptr));
    EXPECT_TRUE(link.senderOwner.Has(WM_FILE_FINISHED, 1, 1));
    EXPECT_TRUE(link.receiverOwner.Has(WM_FILE_COUNT, 2, 0));
    EXPECT_EQ(ReadWholeFile(link.Received("a.txt")), a);
    EXPECT_EQ(ReadWholeFile(link.Received("notes/b.dat")), b);

    // No second Link call: the same connection carries the next transfer.
    ASSERT_TRUE(link.SendAndWait((link.folder.Path() / "c").string().c_str()));
    EXPECT_TRUE(link.receiverOwner.Has(WM_FILE_FINISHED, 1, 0));
    EXPECT_EQ(ReadWholeFile(link.Received("c")), c);
}

TEST(FileLinkTransfer, BlackboardRaisesEveryMessageAndOverwrites)
{
    LinkPair link;
    link.sender.m_bBlackboard = link.receiver.m_bBlackboard = TRUE;
    const auto source = link.folder.Path() / "board.bmp";
    WriteWholeFile(link.Received("board.bmp"), "an older page");
    WriteWholeFile(source, PatternBytes(9000, 9));
    ASSERT_TRUE(link.Link());
    // The started message comes with linking itself, before anything is sent, and shifted by the
    // blackboard offset like every other report.
    EXPECT_TRUE(link.receiverOwner.Has(WM_FILE_STARTED + kBlackboardMessageOffset, 0, 0));
    link.sender.StartSending(source.string().c_str());
    ASSERT_TRUE(PumpUntil([&] {
        return link.receiverOwner.Count(WM_FILE_FINISHED + kBlackboardMessageOffset) > 0;
    }));
    EXPECT_EQ(link.receiverOwner.Count(WM_FILE_FINISHED), 0);
    EXPECT_EQ(ReadWholeFile(link.Received("board.bmp")), ReadWholeFile(source));
}

TEST(FileLinkTransfer, PeerClosingMidFileEndsTheLinkAndClearsOnlyItsHolder)
{
    LinkPair link;
    const auto source = link.folder.Path() / "big.bin";
    WriteWholeFile(source, PatternBytes(2u << 20, 5));
    // Both holders are set so the test can show that the end of the file link clears only the file
    // link's holder.
    g_pFileLinkDlg = &link.receiverOwner.wnd;
    CWnd other;
    g_pBoardLinkDlg = &other;
    ASSERT_TRUE(link.Link());
    link.sender.StartSending(source.string().c_str());
    // Waiting for more than three blocks makes the close land in the middle of the 2 MiB file.
    ASSERT_TRUE(PumpUntil([&] { return link.receiver.m_nBytesDone > 3 * kFileBlockSize; }));
    link.sender.Disconnect();
    ASSERT_TRUE(PumpUntil([&] { return link.receiverOwner.Has(WM_FILE_DISCONNECTED, 0, 0); }));
    EXPECT_EQ(link.receiver.m_nState, FLS_IDLE);
    EXPECT_FALSE(link.receiver.HasSocket());
    EXPECT_EQ(link.receiver.GetStatus(), 0);
    EXPECT_EQ(g_pFileLinkDlg, nullptr);
    EXPECT_EQ(g_pBoardLinkDlg, &other);
    // Cleared by hand because `other` is a local window that goes with this test.
    g_pBoardLinkDlg = nullptr;
    // The part received stays on disk, under a name that says it is not the whole file.
    EXPECT_FALSE(std::filesystem::exists(link.Received("big.bin")));
    EXPECT_GT(std::filesystem::file_size(link.Received("big.bin.part")), 0u);
}

TEST(FileLinkTransfer, LinkEndingMidFileKeepsEveryReceivedByteInThePart)
{
    // The receiver gathers blocks before it writes them: whatever ends the link, the part holds
    // every byte that came, whether or not a gathered piece was written before.
    struct Case {
        const char* what;
        // Three blocks in, the gathered data has not yet been written; twenty blocks in, at least
        // one write has happened.
        bool receiverCancels;  // else the sender closes the link
        int afterBlocks;
    } cases[] = {
        {"receiver cancels before the first write", true, 3},
        {"receiver cancels after a write", true, 20},
        {"sender closes before the first write", false, 3},
        {"sender closes after a write", false, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LinkPair link;
        const auto source = link.folder.Path() / "big.bin";
        const std::string bytes = PatternBytes(2u << 20, 5);
        WriteWholeFile(source, bytes);
        ASSERT_TRUE(link.Link());
        link.sender.StartSending(source.string().c_str());
        ASSERT_TRUE(PumpUntil([&] { return link.receiver.m_nBytesDone > c.afterBlocks * kFileBlockSize; }));
        // Read before the link ends, as the lower bound for what the part must hold.
        const size_t received = (size_t)link.receiver.m_nBytesDone;
        if (c.receiverCancels) {
            link.receiver.Cancel();
        } else {
            link.sender.Disconnect();
            ASSERT_TRUE(PumpUntil([&] { return link.receiverOwner.Has(WM_FILE_DISCONNECTED, 0, 0); }));
        }
        // Read at once after Cancel, with no pumping, so the part must already be complete when
        // Cancel returns.
        const std::string part = ReadWholeFile(link.Received("big.bin.part"));
        // A block in flight when the sender closed may still have come.
        if (c.receiverCancels)
            EXPECT_EQ(part.size(), received);
        else
            EXPECT_GE(part.size(), received);
        // Whatever its length, the part must be a prefix of the source.
        EXPECT_TRUE(part == bytes.substr(0, part.size()));
        EXPECT_FALSE(std::filesystem::exists(link.Received("big.bin")));
    }
}

TEST(FileLinkTransfer, StatusAndPathFollowTheSides)
{
    LinkPair link;
    const auto source = link.folder.Path() / "s.bin";
    WriteWholeFile(source, PatternBytes(50000, 4));
    EXPECT_EQ(link.sender.GetStatus(), 0);
    ASSERT_TRUE(link.Link());
    // Before linking the status is 0; linked, both sides report 2; starting a send moves the
    // sender to 3, and once the receiver reaches 4 the sender is at 5.
    EXPECT_EQ(link.sender.GetStatus(), 2);  // the listening side is marked by the peer's kind 4
    EXPECT_EQ(link.receiver.GetStatus(), 2);
    // No current path until a send starts; afterwards it names the file being sent.
    EXPECT_EQ(link.sender.GetCurrentPath(), "");
    link.sender.StartSending(source.string().c_str());
    EXPECT_EQ(link.sender.GetStatus(), 3);
    ASSERT_TRUE(PumpUntil([&] { return link.receiver.GetStatus() == 4; }));
    EXPECT_EQ(link.sender.GetStatus(), 5);
    EXPECT_NE(link.sender.GetCurrentPath().Find("s.bin"), -1);
}

}  // namespace

namespace {

TEST(FileLinkTransfer, ProgressWindowGetsTheReportsAndGoesWithTheLink)
{
    // Runs once with the progress window allowed and once with it turned off.
    for (BOOL noWindow : {FALSE, TRUE}) {
        SCOPED_TRACE(noWindow);
        LinkPair link;
        RecordingOwner progress;
        int made = 0, destroyed = 0;
        link.receiver.m_bNoProgressWindow = noWindow;
        // The hooks hand over a recording window instead of a real one, counting how often it is
        // made and destroyed.
        link.receiver.m_Hooks.createProgressWindow = [&](CFileConnector& c) {
            EXPECT_EQ(&c, &link.receiver);
            ++made;
            return &progress.wnd;
        };
        link.receiver.m_Hooks.destroyProgressWindow = [&](CWnd* w) {
            EXPECT_EQ(w, &progress.wnd);
            ++destroyed;
        };
        const auto source = link.folder.Path() / "p.bin";
        WriteWholeFile(source, PatternBytes(6000, 6));
        ASSERT_TRUE(link.Link());
        ASSERT_TRUE(link.SendAndWait(source.string().c_str()));
        // Lets the reports posted to the progress window be delivered before they are checked.
        PumpPending();
        EXPECT_EQ(made, noWindow ? 0 : 1);
        if (!noWindow) {
            EXPECT_TRUE(progress.Has(WM_FILE_COUNT, 1, 0));
            EXPECT_TRUE(progress.Has(WM_FILE_NEWFILE, 6000, 0));
            // The progress report carries the bytes done, 6000 once the whole 6000-byte file is
            // in.
            EXPECT_TRUE(progress.Has(WM_FILE_PROGRESS, 6000, 0));
            EXPECT_TRUE(progress.Has(WM_FILE_FINISHED, 1, 0));
        }
        // With the window turned off, nothing at all is posted to it.
        EXPECT_TRUE(progress.posted.empty() == (bool)noWindow);
        link.receiver.Disconnect();
        // Disconnect destroys the window exactly when one was made: once, or not at all.
        EXPECT_EQ(destroyed, made);
    }
}

}  // namespace
