// A friend's file offer reaching the program signed in as alice: the dispatcher opens bob's
// conversation window, the window asks through the file claim and answers, connects when bob's
// connect information comes, and the file arrives where the save question says. bob is a raw
// client of the development server for the answers, with a file link of his own that listens
// and sends; the server hands alice the offer and the connect information as bob's client
// would have them relayed.
#include "tests/app/main_frame_fixture.h"

#include "app/IMDlg.h"
#include "devserver/wire.h"
#include "filetransfer/FileClaims.h"
#include "platform/framework/filedialog.h"
#include "tests/app/peer_client.h"
#include "tests/support/proxy_servers.h"

#include <filesystem>
#include <map>
#include <fstream>

namespace velor::test {
namespace {

// Two ordinary accounts that are friends, so alice's program lists bob and the server relays
// between them.
const std::string kLinkAccounts =
    "account alice alice123 ordinary Alice\n"
    "account bob bob123 ordinary Bob\n"
    "friend alice bob\n";

// Each test starts with alice signed in through the main frame and bob signed in as a raw peer.
// bobOwner_ and bobLink_ give bob a file link of his own that a test can make listen and send
// from.
class ConversationFileLinkTest : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        StartServerWith(kLinkAccounts);
        CreateFrame();
        SignIn("alice", "alice123");
        bob_ = PeerClient::SignIn(address_, uint16_t(SERVER_BASE_PORT), u"bob", u"bob123");
        ASSERT_TRUE(bob_);
        // Waits until alice's friends list holds bob with a state of zero or more before any offer
        // comes from him.
        ASSERT_TRUE(PumpUntil([&] { return Friend("bob") && Friend("bob")->state >= 0; }));
        bobOwner_.Attach(CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr));
        bobLink_.m_pOwnerWnd = &bobOwner_;
        bobLink_.m_bHandshake = TRUE;
        bobLink_.m_bStopOnFailure = TRUE;
    }
    void TearDown() override
    {
        // Bob's link is disconnected and alice's transfers cancelled before the windows go. The
        // never-ask flag and the dialog handler are reset so they do not carry into the next test.
        bobLink_.Disconnect();
        CancelFileTransfer();
        CancelBlackboardTransfer();
        GetFileConnector().m_bNeverAsk = FALSE;
        CFileDialog::SetFileDialogHandler(nullptr);
        DestroyWindow(bobOwner_.Detach());
        bob_.reset();
        MainFrameTest::TearDown();
    }

    // What bob's client has the server relay to alice.
    void OfferFile(const std::u16string& name, int32_t size)
    {
        // The offer payload is the size, a zero word, then "bob;" and the file name.
        ASSERT_TRUE(server_->SendRaw(u"alice", devserver::EncodeFrame(MSG_SEND_FILE_REQUEST,
                                                                      devserver::WordsPayload(size, 0, u"bob;" + name + u";;"))));
    }
    void SendConnectInfo(int32_t port, int32_t token)
    {
        // The connect information carries bob's port and token, then his name and the loopback
        // address.
        ASSERT_TRUE(server_->SendRaw(u"alice", devserver::EncodeFrame(MSG_FILE_CONNECT_INFO,
                                                                      devserver::WordsPayload(port, token, u"bob;127.0.0.1;"))));
    }
    CIMDlg* Window(const char* peer)
    {
        // Finds a conversation window by its title and gives null when none is open for that peer.
        for (INT_PTR i = 0; i < g_OpenChatWindows.GetSize(); ++i)
            if (g_OpenChatWindows[i]->GetWindowTextString() == peer)
                return g_OpenChatWindows[i];
        return nullptr;
    }
    static std::string Page(CIMDlg* dlg) { return dlg->m_ChatView.GetDocument()->Serialize(); }

    size_t SentByAlice(uint16_t kind)
    {
        // Counts the frames of one kind that the server received from alice.
        size_t n = 0;
        for (const devserver::ReceivedFrame& f : server_->ReceivedFrames())
            n += f.frame.kind == kind && f.user == u"alice";
        return n;
    }
    // Runs alice's program until she has answered with the kind, and sees bob receive it.
    bool Replied(uint16_t kind)
    {
        // m_seen holds how many answers of each kind were already counted, so every call waits for
        // a new one. After the first accept it holds 1, and the next call waits for a second
        // accept.
        const size_t before = m_seen[kind];
        if (!PumpUntil([&] { return SentByAlice(kind) > before; }))
            return false;
        m_seen[kind] = SentByAlice(kind);
        return bob_->WaitFor(kind);
    }
    std::map<uint16_t, size_t> m_seen;

    std::unique_ptr<PeerClient> bob_;
    CWnd bobOwner_;
    CFileConnector bobLink_;
};

TEST_F(ConversationFileLinkTest, AnAcceptedOfferIsReceivedWhereTheUserSaysAndTheLinkIsGivenBack)
{
    // 15367 bytes of 'x' go into the source file that bob sends from.
    const std::string bytes(3 * 5120 + 7, 'x');
    const std::string source = dir_ + "/notes.bin", target = dir_ + "/kept.bin";
    std::ofstream(source, std::ios::binary) << bytes;
    // The save question checks the offered name and answers with the target path.
    CFileDialog::SetFileDialogHandler([&](const CFileDialog::Shown& shown) {
        EXPECT_EQ(shown.fileName, "notes.bin");
        return CString(target.c_str());
    });

    OfferFile(u"notes.bin", int32_t(bytes.size()));
    ASSERT_TRUE(Replied(MSG_FILE_ACCEPT));
    ASSERT_NE(Window("bob"), nullptr);
    EXPECT_EQ(boxes_.back().caption, "File transfer");
    // The accepted offer hands the file link to bob's conversation window.
    EXPECT_EQ(g_pFileLinkDlg, static_cast<CWnd*>(Window("bob")));

    int32_t token = 0;
    // Port 0 lets bob's link listen on any free port, and the token it returns is sent to alice
    // with that port.
    ASSERT_TRUE(bobLink_.Listen(0, token));
    SendConnectInfo(int32_t(bobLink_.GetLocalPort()), token);
    // Bob starts sending only once his link is connected and its side mark is FILE_SIDE_RECEIVING.
    ASSERT_TRUE(PumpUntil([&] { return bobLink_.m_bConnected && bobLink_.m_nSideMark == FILE_SIDE_RECEIVING; }));
    bobLink_.StartSending(source.c_str());
    ASSERT_TRUE(PumpUntil([&] { return Page(Window("bob")).find("Receive file complete") != std::string::npos; }))
        << Page(Window("bob"));
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), bytes);
    // The receiving side ends its link when the file is in, and the link is free again.
    EXPECT_TRUE(PumpUntil([&] { return g_pFileLinkDlg == nullptr && !GetFileConnector().HasSocket(); }));
}

// The packets of the file link as a hostile sender writes them by hand.
std::string LinkPacket(uint16_t kind, const std::string& payload = "")
{
    // A link packet is a two-byte little-endian payload length, then a two-byte little-endian
    // kind, then the payload. FTK_DATA with "abc" starts with the bytes 03 00.
    std::string p;
    p += char(payload.size() & 0xff);
    p += char(payload.size() >> 8);
    p += char(kind & 0xff);
    p += char(kind >> 8);
    return p + payload;
}
std::string Le32(int32_t v)
{
    // Writes v as four little-endian bytes: 4321 is 0x10E1, giving E1 10 00 00.
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char(uint32_t(v) >> (8 * i));
    return s;
}

TEST_F(ConversationFileLinkTest, ATransferThatEndsWithoutTheWholeFileIsSaidAndTheNextOfferIsAsked)
{
    // Each case has a sender that breaks off after the header in one way, or a user who cancels
    // the save. It gives the window's line and what stays in the part file: null means no part
    // file.
    struct Case {
        const char* what;
        int32_t announced;
        std::string afterHeader;  // what the sender sends once the file is created
        bool close;               // then it closes the link
        bool cancel;              // the user cancels the save question
        const char* said;         // the window's English line
        const char* part;         // what stays as "kept.bin.part" (null: nothing)
    } cases[] = {
        {"ended short", 10, LinkPacket(FTK_DATA, "abc") + LinkPacket(FTK_END_OF_FILE, Le32(0)), false, false,
         "Receive file failed: 3 of 10 bytes arrived", "abc"},
        {"more than announced", 2, LinkPacket(FTK_DATA, "abc"), false, false,
         "Receive file failed: more bytes than announced", ""},
        {"cut off", 10, LinkPacket(FTK_DATA, "abc"), true, false, "Receive file failed: the link was closed", "abc"},
        {"save cancelled", 10, "", false, true, "Receive file cancelled", nullptr},
    };
    const std::string target = dir_ + "/kept.bin";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case's files are removed, so the checks below see only this case's.
        std::filesystem::remove(target);
        std::filesystem::remove(target + ".part");
        CFileDialog::SetFileDialogHandler([&](const CFileDialog::Shown&) {
            // An empty path is what a cancelled save question returns.
            return c.cancel ? CString() : CString(target.c_str());
        });
        OfferFile(u"notes.bin", c.announced);
        ASSERT_TRUE(Replied(MSG_FILE_ACCEPT));
        CIMDlg* window = Window("bob");
        ASSERT_NE(window, nullptr);

        // bob listens by hand and plays the sender up to the file's header.
        ScriptedPeer peer;
        // 4321 is the token bob expects back; alice's side sends it in its first packet.
        SendConnectInfo(int32_t(peer.Port()), 4321);
        ASSERT_TRUE(PumpUntil([&] { return peer.Accept(10); }));
        std::string got;
        // Gathers what alice's side sends until it has at least as many bytes as expected,
        // compares that prefix and keeps any extra bytes for the next call. A timeout leaves a
        // short prefix, and the comparison fails.
        auto expect = [&](const std::string& bytes) {
            PumpUntil([&] {
                got += peer.ReadAvailable();
                return got.size() >= bytes.size();
            });
            EXPECT_EQ(got.substr(0, bytes.size()), bytes);
            got.erase(0, std::min(got.size(), bytes.size()));
        };
        // The steps run in the order alice's side needs them: token, token answer, linked, send
        // request, accepted, file count, next file, header.
        expect(LinkPacket(FTK_TOKEN, Le32(4321)));
        ASSERT_TRUE(peer.Write(LinkPacket(FTK_TOKEN_ANSWER, Le32(4321))));
        expect(LinkPacket(FTK_LINKED));
        ASSERT_TRUE(peer.Write(LinkPacket(FTK_SEND_REQUEST)));
        expect(LinkPacket(FTK_SEND_ACCEPTED));
        ASSERT_TRUE(peer.Write(LinkPacket(FTK_FILE_COUNT, Le32(1) + Le32(1))));
        expect(LinkPacket(FTK_NEXT_FILE, Le32(0)));
        ASSERT_TRUE(peer.Write(LinkPacket(FTK_HEADER, "0;notes.bin;;" + std::to_string(c.announced) + ";")));
        // A cancelled save sends no acknowledgement, so none is awaited.
        if (!c.cancel)
            expect(LinkPacket(FTK_ACK, Le32(0) + Le32(0)));
        ASSERT_TRUE(peer.Write(c.afterHeader));
        if (c.close)
            peer.CloseConnection();

        ASSERT_TRUE(PumpUntil([&] { return Page(window).find(c.said) != std::string::npos; })) << Page(window);
        EXPECT_EQ(Page(window).find("Receive file complete"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(target));
        // The target never exists. Only a partly received file leaves its bytes in the part file.
        EXPECT_EQ(std::filesystem::exists(target + ".part"), c.part != nullptr);
        if (c.part) {
            std::ifstream in(target + ".part", std::ios::binary);
            EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), c.part);
        }
        // The link is given back: the next offer is asked, not answered busy.
        ASSERT_TRUE(PumpUntil([&] { return g_pFileLinkDlg == nullptr && !GetFileConnector().HasSocket(); }));
        const size_t asked = boxes_.size();
        // The queued box answer makes alice refuse. Exactly one new box shows the offer was asked,
        // not answered busy.
        boxAnswers_.push_back(7);
        OfferFile(u"again.bin", 3);
        ASSERT_TRUE(Replied(MSG_FILE_REFUSE));
        EXPECT_EQ(boxes_.size(), asked + 1);
        EXPECT_TRUE(PumpUntil([&] { return Page(window).find("Receive file refused") != std::string::npos; }));
        // A fresh page for the next case.
        DestroyWindow(window->m_hWnd);
        // Waits until bob's window is gone, so the next case's offer opens a new window and page.
        PumpUntil([&] { return Window("bob") == nullptr; });
    }
}

TEST_F(ConversationFileLinkTest, EachAnswerToAnOfferGoesBackToTheFriend)
{
    struct Case {
        int boxAnswer;
        uint16_t reply;
    } cases[] = {{7, MSG_FILE_REFUSE}, {2, MSG_FILE_BUSY}, {10, MSG_FILE_BUSY}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.boxAnswer);
        boxAnswers_.push_back(c.boxAnswer);
        OfferFile(u"a.txt", 3);
        ASSERT_TRUE(Replied(c.reply));
        // After each of these answers, no window holds the file link.
        EXPECT_EQ(g_pFileLinkDlg, nullptr);
    }
    // Told never to ask again: the next offer is answered busy without a question.
    const size_t shown = boxes_.size();
    OfferFile(u"b.txt", 3);
    ASSERT_TRUE(Replied(MSG_FILE_BUSY));
    // No new box appeared, so the busy answer came without a question.
    EXPECT_EQ(boxes_.size(), shown);
}

TEST_F(ConversationFileLinkTest, ALinkThatCannotBeMadeIsReportedToTheFriendAndGivenBack)
{
    OfferFile(u"a.txt", 3);
    ASSERT_TRUE(Replied(MSG_FILE_ACCEPT));
    int32_t token = 0;
    int32_t port = 0;
    {
        // The connector closes at the end of this block, so the port and token it gave have no
        // listener when alice tries them.
        CFileConnector gone;  // a port nobody listens on any more
        ASSERT_TRUE(gone.Listen(0, token));
        port = int32_t(gone.GetLocalPort());
    }
    SendConnectInfo(port, token);
    // Alice's failed connect reaches bob as a transfer abort, and alice sees a connection error
    // box.
    ASSERT_TRUE(Replied(MSG_TRANSFER_ABORT));
    EXPECT_EQ(g_pFileLinkDlg, nullptr);
    EXPECT_EQ(boxes_.back().caption, "Connection error");
}

TEST_F(ConversationFileLinkTest, StepsOfALinkFromAnotherWindowAreDropped)
{
    // No window holds the file link: bob's connect information goes nowhere, and nothing connects.
    boxAnswers_.push_back(7);
    OfferFile(u"a.txt", 3);
    ASSERT_TRUE(Replied(MSG_FILE_REFUSE));
    int32_t token = 0;
    ASSERT_TRUE(bobLink_.Listen(0, token));
    SendConnectInfo(int32_t(bobLink_.GetLocalPort()), token);
    // The server sends this private message after the connect information. Once its line shows on
    // bob's page, the connect information has been handled too, and the checks below see the final
    // state.
    ASSERT_TRUE(server_->SendRaw(u"alice", devserver::EncodeFrame(MSG_PRIVATE_MESSAGE, devserver::EncodeText(u"bob;FA x"))));
    ASSERT_TRUE(PumpUntil([&] { return Page(Window("bob")).find("msgline") != std::string::npos; }));
    EXPECT_FALSE(GetFileConnector().HasSocket());
    EXPECT_FALSE(bobLink_.m_bConnected);
}

TEST_F(ConversationFileLinkTest, AFriendsBlackboardArrivesInTheFolderWithoutAQuestion)
{
    CFileConnector& board = GetBoardConnector();
    const CString savedBase = board.m_strBaseFolder;
    // The blackboard must not ask where to save; any question fails the test.
    CFileDialog::SetFileDialogHandler([](const CFileDialog::Shown&) {
        ADD_FAILURE() << "the blackboard asked where to save";
        return CString();
    });
    const std::string page(7000, 'b');
    const std::string source = dir_ + "/page.bmp";
    std::ofstream(source, std::ios::binary) << page;
    std::filesystem::create_directories(dir_ + "/in");
    // The base folder ends in a slash, so the received page lands at in/page.bmp.
    board.m_strBaseFolder = CString((dir_ + "/in/").c_str());

    ASSERT_TRUE(server_->SendRaw(u"alice", devserver::EncodeFrame(MSG_BLACKBOARD_REQUEST, devserver::EncodeText(u"bob"))));
    ASSERT_TRUE(Replied(MSG_BLACKBOARD_ACCEPT));
    EXPECT_EQ(boxes_.back().caption, "Blackboard send request result");
    EXPECT_EQ(g_pBoardLinkDlg, static_cast<CWnd*>(Window("bob")));

    bobLink_.m_bBlackboard = TRUE;
    int32_t token = 0;
    ASSERT_TRUE(bobLink_.Listen(0, token));
    ASSERT_TRUE(server_->SendRaw(u"alice", devserver::EncodeFrame(MSG_BLACKBOARD_CONNECT_INFO,
                                                                  devserver::WordsPayload(int32_t(bobLink_.GetLocalPort()), token,
                                                                                          u"bob;127.0.0.1;"))));
    ASSERT_TRUE(PumpUntil([&] { return bobLink_.m_bConnected && bobLink_.m_nSideMark == FILE_SIDE_RECEIVING; }));
    // The blackboard transfer shows no progress window.
    EXPECT_EQ(board.m_pProgressWnd, nullptr);
    bobLink_.StartSending(source.c_str());
    // Waits until the page is saved whole, the board link is back in FLS_LINKED and it has no
    // current path.
    ASSERT_TRUE(PumpUntil([&] {
        std::ifstream in(dir_ + "/in/page.bmp", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()) == page &&
               board.m_nState == FLS_LINKED && board.GetCurrentPath().IsEmpty();
    }));
    // The board connector is not made by this test, so the transfer is cancelled and its base
    // folder is put back.
    CancelBlackboardTransfer();
    board.m_strBaseFolder = savedBase;
}

}  // namespace
}  // namespace velor::test
