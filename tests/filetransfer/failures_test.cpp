// Files that one side cannot have, between two real links: the receiver cannot create or write
// one, the sender cannot open or describe one; the stop flag decides between ending the
// transfer and going on with the next file. Also the connection error of a link that cannot
// connect.
#include "tests/filetransfer/link_pair.h"
#include "tests/filetransfer/posix_side.h"

#include "GUIClasses/PersianText.h"
#include "platform/win/msgbox.h"

#include <gtest/gtest.h>

using namespace velor::test;

namespace {

TEST(FileLinkFailures, ReceiverCannotHaveTheFirstOfTwoFiles)
{
    struct Case {
        const char* what;
        BOOL stop;
        bool fullDisk;  // else the target name is taken by a folder
        int blocks;     // of the first file
    } cases[] = {
        {"cannot create, stop", TRUE, false, 3},
        {"cannot create, go on", FALSE, false, 3},
        // The receiver writes what it gathered at the file's last block...
        {"disk full while writing, stop", TRUE, true, 3},
        {"disk full while writing, go on", FALSE, true, 3},
        // ...and whenever its buffer is full, while the sender is still sending.
        {"disk full at a write mid-file, stop", TRUE, true, 40},
        {"disk full at a write mid-file, go on", FALSE, true, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LinkPair link;
        link.sender.m_bStopOnFailure = c.stop;
        const std::string first = PatternBytes(c.blocks * kFileBlockSize, 1), second = PatternBytes(100, 2);
        WriteWholeFile(link.folder.Path() / "first.bin", first);
        WriteWholeFile(link.folder.Path() / "second.bin", second);
        if (!c.fullDisk)
            std::filesystem::create_directories(link.Received("first.bin"));
        ASSERT_TRUE(link.Link());
        link.sender.m_FileList.Add({CString(), CString((link.folder.Path() / "first.bin").string().c_str())});
        link.sender.m_FileList.Add({CString(), CString((link.folder.Path() / "second.bin").string().c_str())});
        velor::platform::ScriptMessageBoxAnswer(IDOK);
        if (c.fullDisk)
            LimitFileSize(kFileBlockSize + 100);
        const bool finished = link.SendAndWait(nullptr);
        if (c.fullDisk)
            LiftFileSizeLimit();
        ASSERT_TRUE(finished);
        EXPECT_EQ(velor::platform::ShownMessageBoxes().size(), 1u);
        velor::platform::ClearMessageBoxes();
        // What fitted under the limit is kept as the part, once.
        if (c.fullDisk) {
            EXPECT_TRUE(ReadWholeFile(link.Received("first.bin.part")) == first.substr(0, kFileBlockSize + 100));
        }
        if (c.stop) {
            EXPECT_TRUE(link.senderOwner.Has(WM_FILE_FINISHED, 0, 1));
            EXPECT_TRUE(link.receiverOwner.Has(WM_FILE_FINISHED, 0, 0));
            EXPECT_FALSE(std::filesystem::exists(link.Received("second.bin")));
        } else {
            EXPECT_TRUE(link.senderOwner.Has(WM_FILE_DONE, 0, 0));
            EXPECT_TRUE(link.receiverOwner.Has(WM_FILE_DONE, 0, 0));
            EXPECT_TRUE(link.senderOwner.Has(WM_FILE_FINISHED, 1, 1));
            EXPECT_TRUE(link.receiverOwner.Has(WM_FILE_FINISHED, 1, 0));
            EXPECT_EQ(ReadWholeFile(link.Received("second.bin")), second);
        }
        EXPECT_EQ(link.sender.m_nState, FLS_LINKED);
        EXPECT_EQ(link.receiver.m_nState, FLS_LINKED);
    }
}

TEST(FileLinkFailures, SenderCannotOpenOrDescribeTheFile)
{
    struct Case {
        const char* what;
        BOOL stop;
        bool tooLarge;  // else missing
    } cases[] = {
        {"missing, stop", TRUE, false},
        {"missing, go on", FALSE, false},
        {"2 GiB, stop", TRUE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LinkPair link;
        link.sender.m_bStopOnFailure = c.stop;
        const auto source = link.folder.Path() / "source.bin";
        if (c.tooLarge) {
            WriteWholeFile(source, "");
            std::filesystem::resize_file(source, 2ull << 30);  // sparse: nothing is written
        }
        ASSERT_TRUE(link.Link());
        velor::platform::ScriptMessageBoxAnswer(IDOK);
        ASSERT_TRUE(link.SendAndWait(source.string().c_str()));
        ASSERT_EQ(velor::platform::ShownMessageBoxes().size(), 1u);
        velor::platform::ClearMessageBoxes();
        if (c.stop) {
            EXPECT_TRUE(link.senderOwner.Has(WM_FILE_FINISHED, 0, 1));
            EXPECT_TRUE(link.receiverOwner.Has(WM_FILE_FINISHED, 0, 0));
        } else {
            // The file is skipped and the list goes on to its end.
            EXPECT_TRUE(link.senderOwner.Has(WM_FILE_DONE, 0, 0));
            EXPECT_TRUE(link.senderOwner.Has(WM_FILE_FINISHED, 1, 1));
            EXPECT_TRUE(link.receiverOwner.Has(WM_FILE_FINISHED, 1, 0));
        }
        EXPECT_FALSE(std::filesystem::exists(link.Received("source.bin")));
        EXPECT_EQ(link.sender.m_nState, FLS_LINKED);
        EXPECT_EQ(link.receiver.m_nState, FLS_LINKED);
    }
}

TEST(FileLinkFailures, SenderThatCannotReadAFileGoesOnWithTheNext)
{
    // Opens like an empty file, and every read of it fails (EIO).
    const char* unreadable = "/proc/self/mem";
    LinkPair link;
    link.sender.m_bStopOnFailure = FALSE;
    const std::string second = PatternBytes(3 * kFileBlockSize + 1, 3);
    WriteWholeFile(link.folder.Path() / "second.bin", second);
    ASSERT_TRUE(link.Link());
    link.sender.m_FileList.Add({CString(), CString(velor::platform::ShowPath(unreadable).c_str())});
    link.sender.m_FileList.Add({CString(), CString((link.folder.Path() / "second.bin").string().c_str())});
    velor::platform::ScriptMessageBoxAnswer(IDOK);
    ASSERT_TRUE(link.SendAndWait(nullptr));
    EXPECT_EQ(velor::platform::ShownMessageBoxes().size(), 1u);
    velor::platform::ClearMessageBoxes();
    EXPECT_TRUE(link.senderOwner.Has(WM_FILE_DONE, 0, 0));
    EXPECT_TRUE(link.senderOwner.Has(WM_FILE_FINISHED, 1, 1));
    EXPECT_TRUE(link.receiverOwner.Has(WM_FILE_FINISHED, 1, 0));
    EXPECT_TRUE(ReadWholeFile(link.Received("second.bin")) == second);
}

TEST(FileLinkFailures, ConnectionErrorNamesTheErrorAndFreesTheLink)
{
    RecordingOwner owner;
    CFileConnector receiver;
    receiver.m_pOwnerWnd = &owner.wnd;
    CWnd* shownOn = nullptr;
    CString shown;
    receiver.m_Hooks.showConnectError = [&](CWnd* o, const CString& text) {
        shownOn = o;
        shown = text;
    };
    int port = 0;
    {
        // A port nobody listens on any more.
        CFileConnector gone;
        int32_t token;
        ASSERT_TRUE(gone.Listen(0, token));
        port = (int)gone.GetLocalPort();
    }
    EXPECT_FALSE(receiver.Connect(1, "127.0.0.1", (UINT)port, TRUE));
    EXPECT_EQ(shownOn, &owner.wnd);
    EXPECT_NE(FontDigitsToAscii(shown).Find("10061"), -1) << (LPCSTR)shown;  // WSAECONNREFUSED
    EXPECT_FALSE(receiver.HasSocket());
    EXPECT_EQ(receiver.m_nState, FLS_IDLE);
    // The link can be used again.
    int32_t token;
    EXPECT_TRUE(receiver.Listen(0, token));
}

}  // namespace
