// The gate over every state and kind, and the link's answers to a peer that misbehaves: short
// payloads, broken headers, hostile names, wrong tokens, files that cannot be had.
#include "tests/filetransfer/link_pair.h"
#include "tests/filetransfer/scripted_sender.h"

#include "platform/win/msgbox.h"

#include <gtest/gtest.h>

#include "tests/filetransfer/posix_side.h"

using namespace velor::test;

namespace {

// Every single-bit kind is tried in each row, connected and not, against FileLinkGatePasses.
TEST(FileLinkGate, EveryStateAndKind)
{
    struct Row {
        int state;
        FileLinkSide side;
        std::vector<WORD> kinds;  // what passes (the token kinds only unproven, the rest proven)
    } rows[] = {
        {FLS_AWAIT_TOKEN, FILE_SIDE_SENDING, {FTK_TOKEN}},
        {FLS_AWAIT_TOKEN, FILE_SIDE_RECEIVING, {FTK_TOKEN_ANSWER}},
        {FLS_LINKED, FILE_SIDE_SENDING, {FTK_LINKED, FTK_SEND_REQUEST}},
        {FLS_REQUEST_ANSWERED, FILE_SIDE_RECEIVING, {FTK_FILE_COUNT, FTK_SKIP}},
        {FLS_AWAIT_HEADER, FILE_SIDE_RECEIVING, {FTK_HEADER, FTK_ALL_SENT, FTK_SKIP}},
        {FLS_RECEIVING, FILE_SIDE_RECEIVING, {FTK_DATA, FTK_END_OF_FILE, FTK_SKIP}},
        {FLS_SEND_REQUESTED, FILE_SIDE_SENDING, {FTK_SEND_ACCEPTED, FTK_SKIP, FTK_REFUSED}},
        {FLS_AWAIT_NEXT, FILE_SIDE_SENDING, {FTK_NEXT_FILE, FTK_SKIP}},
        {FLS_SENDING, FILE_SIDE_SENDING, {FTK_ACK, FTK_SKIP}},
        {FLS_IDLE, FILE_SIDE_SENDING, {}},
    };
    for (const Row& row : rows) {
        for (bool connected : {false, true}) {
            // Kinds are one-bit flags in a 16-bit WORD, so bits 0 to 15 cover every possible
            // single kind.
            for (int bit = 0; bit < 16; ++bit) {
                const WORD kind = (WORD)(1u << bit);
                SCOPED_TRACE(testing::Message() << "state " << row.state << " " << FileLinkSideName(row.side)
                                                << " connected " << connected << " kind " << kind);
                bool listed = false;
                for (WORD k : row.kinds)
                    listed |= k == kind;
                const bool tokenKind = kind == FTK_TOKEN || kind == FTK_TOKEN_ANSWER;
                // A kind passes only when listed, and then token kinds only while unconnected and
                // all others only while connected: FTK_TOKEN in FLS_AWAIT_TOKEN passes with
                // connected false and fails with true.
                EXPECT_EQ(FileLinkGatePasses(row.state, row.side, connected, kind),
                          listed && tokenKind != connected);
            }
        }
    }
    // A kind of several bits passes on any bit the state accepts: 3 while waiting for kind 1.
    EXPECT_TRUE(FileLinkGatePasses(FLS_AWAIT_TOKEN, FILE_SIDE_SENDING, false, 3));
    // The same value 3 is refused in the linked state, so a multi-bit kind passes or not according
    // to the state's list.
    EXPECT_FALSE(FileLinkGatePasses(FLS_LINKED, FILE_SIDE_SENDING, true, 3));
}

// The cases require a trailing ';', exactly four fields, an index of plain digits ("-0" fails),
// and a size from 0 to 2147483647.
TEST(FileLinkWire, HeaderFields)
{
    struct Case {
        std::string text;
        bool ok;
        int index;
        const char* name;
        const char* folder;
        int32_t size;
    } cases[] = {
        {"0;a.txt;;5;", true, 0, "a.txt", "", 5},
        {"3;b;sub\\dir;2147483647;", true, 3, "b", "sub\\dir", 2147483647},
        {"0;a.txt;;5", false, 0, "", "", 0},
        {"0;a.txt;5;", false, 0, "", "", 0},
        {"x;a;;5;", false, 0, "", "", 0},
        {"0;a;;-1;", false, 0, "", "", 0},
        {"0;a;;2147483648;", false, 0, "", "", 0},
        {"-0;a;;1;", false, 0, "", "", 0},
        {"", false, 0, "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto h = ParseFileHeader((const BYTE*)c.text.data(), (int)c.text.size());
        ASSERT_EQ(h.has_value(), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(h->index, c.index);
        EXPECT_EQ(h->name, c.name);
        EXPECT_EQ(h->folder, c.folder);
        EXPECT_EQ(h->size, c.size);
        // Every accepted header must format back to exactly its input text, so parsing and
        // formatting stay each other's inverse.
        EXPECT_EQ(FormatFileHeader(h->index, h->name, h->folder, h->size), c.text.c_str());
    }
}

// Each byte string alone, sent right after the link opens, must make the receiver close the link.
TEST_F(ScriptedSender, RefusedPacketsCloseTheLink)
{
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"data while no file is open", Packet(FTK_DATA, "x")},
        {"header missing its last ';'", Packet(FTK_HEADER, "0;a.txt;;5")},
        {"header for another index", Packet(FTK_HEADER, "1;a.txt;;5;")},
        {"size beyond 32 bits", Packet(FTK_HEADER, "0;a.txt;;4294967296;")},
        {"short skip", Packet(FTK_SKIP, "ab")},
        {"kind the state does not take", Packet(FTK_ACK, Le32(0) + Le32(0))},
        {"packet longer than the buffer", std::string("\x60\xea\x80\x00", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture is reset by hand between cases: teardown, closing the scripted peer,
        // clearing posted messages, then a fresh Open.
        TearDown();
        peer.CloseConnection();
        owner.posted.clear();
        Open();
        Send(c.bytes);
        EXPECT_TRUE(Closed());
    }
}

TEST_F(ScriptedSender, WrongTokenAnswerIsARefusal)
{
    // The receiver connects and must first send its token; the peer then answers with a different
    // value.
    ASSERT_TRUE(receiver.Connect(kToken, "127.0.0.1", peer.Port(), TRUE));
    ASSERT_TRUE(peer.Accept());
    Expect(Packet(FTK_TOKEN, Le32(kToken)));
    Send(Packet(FTK_TOKEN_ANSWER, Le32(kToken + 1)));
    EXPECT_TRUE(Closed());
    // A refused handshake never reports a started transfer to the owner.
    EXPECT_FALSE(owner.Has(WM_FILE_STARTED, 0, 0));
}

// The headers cover parent steps, absolute and drive paths, both slash kinds, a device name, empty
// segments, an empty name and an embedded NUL.
TEST_F(ScriptedSender, HostileNamesNeverLeaveTheFolder)
{
    const std::string cases[] = {
        "0;..\\x;;1;",      "0;x;a\\..\\..\\b;1;", "0;C:\\x;;1;",       "0;/etc/x;;1;",
        "0;a:b;;1;",        "0;a/b;;1;",           std::string("0;a\0b;;1;", 10),
        "0;x;..;1;",        "0;..;;1;",            "0;CON.txt;;1;",    "0;x;a\\\\b;1;",
        "0;x;\\a;1;",       "0;;;1;",
    };
    const auto outside = folder.Path();
    for (const std::string& header : cases) {
        SCOPED_TRACE(header);
        TearDown();
        peer.CloseConnection();
        owner.posted.clear();
        Open();
        Send(Packet(FTK_HEADER, header));
        EXPECT_TRUE(Closed());
        // Nothing was made, in the folder or beside it.
        int entries = 0;
        for (auto& e : std::filesystem::recursive_directory_iterator(outside)) {
            (void)e;
            ++entries;
        }
        // Only the fixture's empty "in" folder may remain, so the count is exactly 1.
        EXPECT_EQ(entries, 1);  // the empty folder "in"
    }
}

// Open's first argument is the stop flag: with 1 the receiver skips the file and finishes with
// wParam 0, returning to FLS_LINKED; with 0 it skips, asks for file 1, posts WM_FILE_DONE and
// waits for the next header.
TEST_F(ScriptedSender, FilesThatCannotBeHad)
{
    struct Case {
        const char* what;
        int32_t stop;
        bool cancel;             // the save question is cancelled
        bool blockTarget;        // a folder stands where the file should be made
        std::string peerGets;    // after the header
        WPARAM finished;         // -1: no finish expected
    } cases[] = {
        {"cannot create, stop", 1, false, true, Packet(FTK_SKIP, Le32(0)), 0},
        {"cannot create, go on", 0, false, true, Packet(FTK_SKIP, Le32(0)) + Packet(FTK_NEXT_FILE, Le32(1)), (WPARAM)-1},
        {"save cancelled, stop", 1, true, false, Packet(FTK_SKIP, Le32(0)), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        peer.CloseConnection();
        owner.posted.clear();
        receiver.Disconnect();  // the last case left its link in place
        std::filesystem::remove_all(folder.Path() / "in");
        receiver.m_strBaseFolder = folder.ProgramPath("in");
        receiver.m_bSaveWithoutAsking = !c.cancel;
        bool asked = false;
        receiver.m_Hooks.askSaveTarget = [&](const CString& name, const CString& ext, CString&) {
            asked = true;
            EXPECT_EQ(name, "a.txt");
            EXPECT_EQ(ext, "txt");
            return SaveTargetAnswer::Cancelled;
        };
        if (c.blockTarget) {
            // A folder named a.txt keeps the file from being created; the resulting message box is
            // answered with IDOK in advance.
            std::filesystem::create_directories(folder.Path() / "in" / "a.txt");
            velor::platform::ScriptMessageBoxAnswer(IDOK);
        }
        Open(c.stop, 2);
        Send(Packet(FTK_HEADER, "0;a.txt;;5;"));
        Expect(c.peerGets);
        EXPECT_EQ(asked, c.cancel);
        // Exactly one box is shown when the target is blocked, and none when the save is only
        // cancelled.
        EXPECT_EQ(velor::platform::ShownMessageBoxes().size(), c.blockTarget ? 1u : 0u);
        // The wait ends on whichever of finished or done arrives first, so both branches below can
        // be checked.
        PumpUntil([&] { return owner.Count(WM_FILE_FINISHED) + owner.Count(WM_FILE_DONE) > 0; });
        if (c.finished != (WPARAM)-1) {
            EXPECT_TRUE(owner.Has(WM_FILE_FINISHED, c.finished, 0));
            EXPECT_EQ(receiver.m_nState, FLS_LINKED);
        } else {
            EXPECT_TRUE(owner.Has(WM_FILE_DONE, 0, 0));
            EXPECT_EQ(receiver.m_nState, FLS_AWAIT_HEADER);
            EXPECT_EQ(receiver.m_nCurrentIndex, 1);
        }
        if (c.cancel) {
            EXPECT_FALSE(std::filesystem::exists(folder.Path() / "in" / "a.txt"));
        }
    }
}

TEST_F(ScriptedSender, SkipAndEndFromTheSender)
{
    Open(1, 1);
    Send(Packet(FTK_HEADER, "0;a.txt;;5;"));
    Expect(Packet(FTK_ACK, Le32(0) + Le32(0)));
    Send(Packet(FTK_DATA, "abc"));
    // After the three bytes of "abc", the ack's second word goes from 0 to 3.
    Expect(Packet(FTK_ACK, Le32(0) + Le32(3)));
    // The sender gives up with the stop flag: the receiver finishes early and keeps the link.
    Send(Packet(FTK_SKIP, Le32(0)));
    ASSERT_TRUE(PumpUntil([&] { return owner.Has(WM_FILE_FINISHED, 0, 0); }));
    EXPECT_EQ(receiver.m_nState, FLS_LINKED);
    EXPECT_EQ(receiver.GetCurrentPath(), "");
    // A new send on the same link ends with kind 2048 and nothing to receive.
    Send(Packet(FTK_SEND_REQUEST));
    Expect(Packet(FTK_SEND_ACCEPTED));
    Send(Packet(FTK_FILE_COUNT, Le32(1) + Le32(1)));
    Expect(Packet(FTK_NEXT_FILE, Le32(0)));
    Send(Packet(FTK_ALL_SENT));
    ASSERT_TRUE(PumpUntil([&] { return owner.Has(WM_FILE_FINISHED, 1, 0); }));
}

// For each allowed failed handshake, a raw client connects and becomes the pending peer, a second
// caller is closed, and a wrong token releases the first.
TEST(FileLinkListener, WrongTokensAndSecondPeers)
{
    RecordingOwner owner;
    CFileConnector sender;
    sender.m_pOwnerWnd = &owner.wnd;
    int32_t token = 0;
    ASSERT_TRUE(sender.Listen(0, token));
    const UINT port = sender.GetLocalPort();
    for (int attempt = 1; attempt <= CFileConnector::kMaxFailedHandshakes; ++attempt) {
        SCOPED_TRACE(attempt);
        int fd = RawConnect(port);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(PumpUntil([&] { return sender.m_pPendingPeer != nullptr; }));
        // A second caller while the first has not proven itself is turned away.
        int second = RawConnect(port);
        ASSERT_GE(second, 0);
        bool turnedAway = false;
        // A zero timeout keeps each pump step from blocking, and the assignment keeps the last
        // probe's result.
        PumpUntil([&] { return turnedAway = RawPeerClosed(second, 0); });
        EXPECT_TRUE(turnedAway);
        RawClose(second);

        // The token sent always differs from the real one, and for token 1 it is 2 rather than 0.
        ASSERT_TRUE(RawSend(fd, Packet(FTK_TOKEN, Le32(token == 1 ? 2 : token - 1))));
        ASSERT_TRUE(PumpUntil([&] { return sender.m_pPendingPeer == nullptr; }));
        EXPECT_TRUE(RawPeerClosed(fd));  // released
        RawClose(fd);
        // Only attempts before the last keep the listener waiting for a token.
        if (attempt < CFileConnector::kMaxFailedHandshakes) {
            EXPECT_EQ(sender.m_nState, FLS_AWAIT_TOKEN);
        }
    }
    // The third wrong token ends the link.
    EXPECT_EQ(sender.m_nState, FLS_IDLE);
    EXPECT_FALSE(sender.HasSocket());
}

TEST(FileLinkSender, EmptyListIsRefused)
{
    LinkPair link;
    ASSERT_TRUE(link.Link());
    // A null list leaves the link in FLS_LINKED with no transfer begun.
    link.sender.StartSending(nullptr);  // nothing prepared: nothing happens
    EXPECT_EQ(link.sender.m_nState, FLS_LINKED);
}

}  // namespace
