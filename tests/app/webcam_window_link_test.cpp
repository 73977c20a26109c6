// The webcam link as the private window negotiates it, with the program signed in as alice
// through the development server. bob is a raw client of the server for his answers, with a
// webcam link of his own (a second connector in this process) that listens or connects; the
// camera objects on both sides are stand-ins that record what the link asks of them.
#include "tests/app/main_frame_fixture.h"

#include "Webcam/WebcamConnector.h"
#include "app/IMDlg.h"
#include "app/WebcamOfferDispatch.h"
#include "devserver/wire.h"
#include "network/MsgLinks.h"
#include "filetransfer/FileClaims.h"
#include "platform/framework/filedialog.h"
#include "tests/app/peer_client.h"

#include <fstream>
#include <functional>

namespace velor::test {
namespace {

// Three accounts, where alice is friends with both bob and carol, so that carol can stand in as
// the second friend whose offers and steps must not disturb bob's link.
const std::string kLinkAccounts =
    "account alice alice123 ordinary Alice\n"
    "account bob bob123 ordinary Bob\n"
    "account carol carol123 ordinary Carol\n"
    "friend alice bob\n"
    "friend alice carol\n";

// The camera object as the link sees it.
struct RecordingCam : TWebCamCallbacks {
    // Records the first flag of each Start call, in order, so a test can tell which side was made
    // the sender in each link.
    std::vector<BOOL> startsAsSender;
    int stops = 0;
    // Every OnData call is appended, so a test finds a whole frame here even if the link hands it
    // over in several pieces.
    std::string data;
    // Because it runs before Start returns, a test can act (for example, destroy a window) at the
    // exact moment the link starts the camera.
    std::function<void()> onStart;  // runs inside Start, as the link calls it
    HRESULT OnData(const BYTE* p, DWORD n) override
    {
        data.append(reinterpret_cast<const char*>(p), n);
        return S_OK;
    }
    HRESULT Start(BOOL sender, BOOL) override
    {
        startsAsSender.push_back(sender);
        if (onStart)
            onStart();
        return S_OK;
    }
    HRESULT Stop() override
    {
        ++stops;
        return S_OK;
    }
};

// A webcam frame whose body is `length` copies of one byte.
std::string Frame(char fill, uint32_t length)
{
    // The header is "@@@", a zero byte, then the length as four little-endian bytes. For example,
    // Frame('7', 300) gives 3 + 1 + bytes 0x2C 0x01 0x00 0x00, then 300 '7's: 308 bytes in all.
    std::string out = "@@@";
    out.push_back('\0');
    for (int i = 0; i < 4; ++i)
        out.push_back(char((length >> (8 * i)) & 0xFF));
    return out + std::string(length, fill);
}

class ConversationWebcamTest : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        savedBase_ = g_nWebcamBasePort;
        g_nWebcamBasePort = 0;  // any free port: the server's share listener may hold 4013
        // The previous camera object is kept so that TearDown can put it back on the program's
        // connector, which outlives the test.
        previousCam_ = GetWebcamConnector().SetWebCam(&aliceCam_);
        bobLink_.SetWebCam(&bobCam_);
        StartServerWith(kLinkAccounts);
        CreateFrame();
        SignIn("alice", "alice123");
        // bob signs in as a raw client of the same server, and the fixture then waits until
        // alice's friend list shows him with a non-negative state before any test step.
        bob_ = PeerClient::SignIn(address_, uint16_t(SERVER_BASE_PORT), u"bob", u"bob123");
        ASSERT_TRUE(bob_);
        ASSERT_TRUE(PumpUntil([&] { return Friend("bob") && Friend("bob")->state >= 0; }));
    }
    void TearDown() override
    {
        // Both links are stopped before their camera objects are swapped out. The file transfer
        // and the dialog hook that some tests set are also cleared here, so nothing carries over
        // into the next test.
        bobLink_.Stop();
        GetWebcamConnector().Stop();
        GetWebcamConnector().SetWebCam(previousCam_);
        bobLink_.SetWebCam(nullptr);
        CancelFileTransfer();
        CFileDialog::SetFileDialogHandler(nullptr);
        g_nWebcamBasePort = savedBase_;
        bob_.reset();
        MainFrameTest::TearDown();
    }

    // Finds an open private window by its title, which is the peer's name. It returns null once
    // the window has gone from the open list.
    CIMDlg* Window(const char* peer)
    {
        for (INT_PTR i = 0; i < g_OpenChatWindows.GetSize(); ++i)
            if (g_OpenChatWindows[i]->GetWindowTextString() == peer)
                return g_OpenChatWindows[i];
        return nullptr;
    }
    CIMDlg* OpenWindow(const char* peer)
    {
        frame_->OpenChatWindow(Friend(peer), peer, TRUE);
        return Window(peer);
    }
    // Returns an empty string for a null window, so PageSays can keep polling after a window has
    // gone.
    static std::string Page(CIMDlg* dlg) { return dlg ? dlg->m_ChatView.GetDocument()->Serialize() : ""; }
    bool PageSays(CIMDlg* dlg, const std::string& text)
    {
        return PumpUntil([&] { return Page(dlg).find(text) != std::string::npos; });
    }
    // A button that the window does not have counts as unchecked.
    static bool ButtonChecked(CIMDlg* dlg, UINT id)
    {
        for (const structSkinButton& b : dlg->m_SkinButtons)
            if (b.nCommandId == id)
                return b.bChecked != 0;
        return false;
    }
    // Runs alice's program until she has sent one more of the kind.
    bool Sent(uint16_t kind)
    {
        // seen_ holds the count already accounted for per kind, so each call waits for a new
        // message rather than one counted earlier. For example, after one ACCEPT was awaited, a
        // second LinkFromBobsOffer waits until the server has received two.
        const size_t before = seen_[kind];
        if (!PumpUntil([&] { return Received(kind) > before; }))
            return false;
        seen_[kind] = Received(kind);
        return true;
    }
    // What bob's client has the server relay to alice.
    void FromBob(uint16_t kind) { ASSERT_TRUE(bob_->Send(kind, u"alice;")); }
    void ConnectInfoFrom(const std::u16string& sender, int32_t port, int32_t token)
    {
        // The frame is injected by the server itself, so any sender name can be given; this is how
        // carol's connect information reaches alice in the drop test. The payload is the port, the
        // token, then "name;address;".
        ASSERT_TRUE(server_->SendRaw(u"alice", devserver::EncodeFrame(MSG_WEBCAM_CONNECT_INFO,
                                                                      devserver::WordsPayload(port, token, sender + u";127.0.0.1;"))));
    }
    // bob's offer accepted by alice and her link connected to bob's listener.
    void LinkFromBobsOffer()
    {
        // The order matters: alice must accept, and so hold the link in bob's window, before bob
        // listens and his connect information arrives for her to connect with.
        FromBob(MSG_WEBCAM_REQUEST);
        ASSERT_TRUE(Sent(MSG_WEBCAM_ACCEPT));
        ASSERT_EQ(g_pWebcamLinkDlg, Window("bob")->m_hWnd);
        int32_t token = 0;
        ASSERT_TRUE(bobLink_.Listen(&token));
        ConnectInfoFrom(u"bob", bobLink_.GetPort(), token);
        // Both ends must report streaming, not just alice's, before frames are sent.
        ASSERT_TRUE(PumpUntil([&] { return GetWebcamConnector().IsStreaming() && bobLink_.IsStreaming(); }));
    }

    int savedBase_ = 4013;
    TWebCamCallbacks* previousCam_ = nullptr;
    RecordingCam aliceCam_, bobCam_;
    CWebcamConnector bobLink_;
    std::unique_ptr<PeerClient> bob_;
    std::map<uint16_t, size_t> seen_;
};

TEST_F(ConversationWebcamTest, AFriendsAcceptedOfferStreamsToTheWindowUntilTheFriendGoesOffline)
{
    ASSERT_NO_FATAL_FAILURE(LinkFromBobsOffer());
    CIMDlg* window = Window("bob");
    EXPECT_EQ(boxes_.front().caption, "Active voice");
    // alice connected, so she watches; bob listened, so he sends.
    EXPECT_EQ(aliceCam_.startsAsSender, std::vector<BOOL>{FALSE});
    EXPECT_EQ(bobCam_.startsAsSender, std::vector<BOOL>{TRUE});
    EXPECT_TRUE(PageSays(window, "webcam connection with user bob is now connected"));
    EXPECT_TRUE(ButtonChecked(window, ID_WEBCAM_BUTTON));

    // 300 bytes of '7', so the body is long enough to show up unmistakably in aliceCam_.data.
    const std::string frame = Frame('7', 300);
    ASSERT_TRUE(SUCCEEDED(bobLink_.Send(reinterpret_cast<const BYTE*>(frame.data()), int(frame.size()))));
    ASSERT_TRUE(PumpUntil([&] { return aliceCam_.data.find(frame) != std::string::npos; }));

    // bob goes: the window ends the link it holds, and the camera object stops once.
    bob_.reset();
    ASSERT_TRUE(PageSays(window, "bob is not online."));
    EXPECT_EQ(g_pWebcamLinkDlg, nullptr);
    EXPECT_FALSE(GetWebcamConnector().IsConnected(0));
    EXPECT_FALSE(ButtonChecked(window, ID_WEBCAM_BUTTON));
    // Exactly one stop shows that going offline and ending the link do not each stop the camera.
    EXPECT_EQ(aliceCam_.stops, 1);
    EXPECT_TRUE(PumpUntil([&] { return !bobLink_.IsConnected(0); }));
}

TEST_F(ConversationWebcamTest, EachAnswerToAFriendsOfferGoesBackToTheFriend)
{
    struct Case {
        const char* what;
        int boxAnswer;
        uint16_t reply;
    } cases[] = {
        {"yes", 6, MSG_WEBCAM_ACCEPT},
        {"no", 7, MSG_WEBCAM_REFUSE},
        {"the box closed", 2, MSG_WEBCAM_REFUSE},
    };
    // The case names give the meaning of each box answer; both the "no" and the closed-box answers
    // must produce a refusal.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxAnswers_.push_back(c.boxAnswer);
        FromBob(MSG_WEBCAM_REQUEST);
        ASSERT_TRUE(Sent(c.reply));
        ASSERT_TRUE(bob_->WaitFor(c.reply));
        EXPECT_EQ(g_pWebcamLinkDlg, c.reply == MSG_WEBCAM_ACCEPT ? Window("bob")->m_hWnd : nullptr);
        // Each round ends with no link held, so the next offer is asked afresh instead of meeting
        // a running link.
        GetWebcamConnector().Stop();
    }
    // The offer rang in the window and asked with the phone's sound.
    const std::vector<std::string> sounds = PlayedSoundPaths();
    EXPECT_NE(std::find_if(sounds.begin(), sounds.end(), [](const std::string& p) { return p.find("Ring") != std::string::npos; }),
              sounds.end());
}

TEST_F(ConversationWebcamTest, WithALinkRunningAndNeverAskChosenAnotherOfferIsAnsweredBusyUnasked)
{
    auto carol = PeerClient::SignIn(address_, uint16_t(SERVER_BASE_PORT), u"carol", u"carol123");
    ASSERT_TRUE(carol);
    ASSERT_NO_FATAL_FAILURE(LinkFromBobsOffer());
    // carol's offer asks whether to end bob's link; the answer "never ask again" keeps it.
    boxAnswers_.push_back(10);
    ASSERT_TRUE(carol->Send(MSG_WEBCAM_REQUEST, u"alice;"));
    ASSERT_TRUE(Sent(MSG_WEBCAM_BUSY));
    // The second offer must be answered busy without another box; the unchanged box count proves
    // that the choice was remembered.
    const size_t asked = boxes_.size();
    ASSERT_TRUE(carol->Send(MSG_WEBCAM_REQUEST, u"alice;"));
    ASSERT_TRUE(Sent(MSG_WEBCAM_BUSY));
    EXPECT_EQ(boxes_.size(), asked);
    EXPECT_EQ(g_pWebcamLinkDlg, Window("bob")->m_hWnd);
    EXPECT_TRUE(GetWebcamConnector().IsStreaming());
}

TEST_F(ConversationWebcamTest, TheOwnOfferListensOnAcceptanceAndASecondLinkConnectsAfterTheFirst)
{
    CIMDlg* window = OpenWindow("bob");
    ASSERT_NE(window, nullptr);
    // Two rounds on the same window show that the first link fully frees the connector for a
    // second one.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        window->SendMessage(WM_COMMAND, ID_WEBCAM_BUTTON, 0);
        ASSERT_TRUE(Sent(MSG_WEBCAM_REQUEST));
        EXPECT_EQ(g_pWebcamLinkDlg, window->m_hWnd);
        EXPECT_TRUE(ButtonChecked(window, ID_WEBCAM_BUTTON));
        EXPECT_TRUE(PageSays(window, "Waiting for user bob answer to your request"));

        FromBob(MSG_WEBCAM_ACCEPT);
        ASSERT_TRUE(Sent(MSG_WEBCAM_CONNECT_INFO));
        CWebcamConnector& link = GetWebcamConnector();
        // alice listens only once bob accepts, and bob then connects with the token and port that
        // she sent him.
        ASSERT_TRUE(link.IsConnected(1));
        ASSERT_TRUE(bobLink_.ConnectAndWait(link.GetToken(), "127.0.0.1", link.GetPort()));
        ASSERT_TRUE(PumpUntil([&] { return link.IsStreaming(); }));
        // The side that listened sends, the mirror image of the first test, where alice connected
        // and watched.
        EXPECT_EQ(aliceCam_.startsAsSender.back(), TRUE);

        // The button again ends the link; bob hears the close.
        window->SendMessage(WM_COMMAND, ID_WEBCAM_BUTTON, 0);
        EXPECT_EQ(g_pWebcamLinkDlg, nullptr);
        EXPECT_FALSE(ButtonChecked(window, ID_WEBCAM_BUTTON));
        // stops is cumulative over the rounds, so round 0 expects 1 and round 1 expects 2.
        EXPECT_EQ(aliceCam_.stops, round + 1);
        ASSERT_TRUE(PumpUntil([&] { return !bobLink_.IsConnected(0); }));
    }
}

TEST_F(ConversationWebcamTest, ARefusalOfTheOwnOfferIsSaidAndFreesTheLink)
{
    struct Case {
        uint16_t kind;
        const char* said;
    } cases[] = {
        {MSG_WEBCAM_REFUSE, "User bob doesn't want to see your webcam"},
        {MSG_WEBCAM_BUSY, "User bob is busy and can't see your webcam"},
    };
    CIMDlg* window = OpenWindow("bob");
    ASSERT_NE(window, nullptr);
    // Both answers run against one window; the button being unchecked after each is what lets the
    // next round's click offer again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        window->SendMessage(WM_COMMAND, ID_WEBCAM_BUTTON, 0);
        ASSERT_TRUE(Sent(MSG_WEBCAM_REQUEST));
        FromBob(c.kind);
        ASSERT_TRUE(PageSays(window, c.said));
        EXPECT_EQ(boxes_.back().caption, "Voice request result");
        EXPECT_EQ(g_pWebcamLinkDlg, nullptr);
        EXPECT_FALSE(ButtonChecked(window, ID_WEBCAM_BUTTON));
    }
}

TEST_F(ConversationWebcamTest, StepsFromSomeoneElseOrForALinkNotHeldAreDropped)
{
    auto carol = PeerClient::SignIn(address_, uint16_t(SERVER_BASE_PORT), u"carol", u"carol123");
    ASSERT_TRUE(carol);
    CIMDlg* window = OpenWindow("bob");
    ASSERT_NE(window, nullptr);
    ASSERT_NE(OpenWindow("carol"), nullptr);
    window->SendMessage(WM_COMMAND, ID_WEBCAM_BUTTON, 0);
    ASSERT_TRUE(Sent(MSG_WEBCAM_REQUEST));
    // carol answers an offer that was not hers, and points the link at her listener.
    ASSERT_TRUE(carol->Send(MSG_WEBCAM_REFUSE, u"alice;"));
    ASSERT_TRUE(carol->Send(MSG_WEBCAM_ACCEPT, u"alice;"));
    int32_t token = 0;
    ASSERT_TRUE(bobLink_.Listen(&token));
    ConnectInfoFrom(u"carol", bobLink_.GetPort(), token);
    // A line from bob after them shows that they were handled (and dropped).
    ASSERT_TRUE(server_->SendRaw(u"alice", devserver::EncodeFrame(MSG_PRIVATE_MESSAGE, devserver::EncodeText(u"bob;FA x"))));
    ASSERT_TRUE(PumpUntil([&] { return Page(window).find("msgline") != std::string::npos; }));
    EXPECT_EQ(g_pWebcamLinkDlg, window->m_hWnd);
    EXPECT_FALSE(GetWebcamConnector().IsConnected(1));
    EXPECT_FALSE(GetWebcamConnector().IsConnected(0));
    EXPECT_FALSE(bobLink_.IsConnected(0));
    // alice never sent connect information, so carol's acceptance did not make her listen.
    EXPECT_EQ(Received(MSG_WEBCAM_CONNECT_INFO), 0u);
}

TEST_F(ConversationWebcamTest, ALinkThatCannotBeMadeIsGivenBackAndSaid)
{
    FromBob(MSG_WEBCAM_REQUEST);
    ASSERT_TRUE(Sent(MSG_WEBCAM_ACCEPT));
    CIMDlg* window = Window("bob");
    int port = 0;
    {
        // The connector closes at the end of the block, leaving a port number that nothing listens
        // on for the connect information to point at.
        CWebcamConnector gone;  // a port nobody listens on any more
        int32_t token = 0;
        ASSERT_TRUE(gone.Listen(&token));
        port = gone.GetPort();
    }
    // The token 1234 does not matter, because the connection fails before any handshake.
    ConnectInfoFrom(u"bob", port, 1234);
    ASSERT_TRUE(PageSays(window, "Your webcam connection with user bob is canceled"));
    EXPECT_EQ(g_pWebcamLinkDlg, nullptr);
    EXPECT_FALSE(GetWebcamConnector().IsConnected(0));
}

TEST_F(ConversationWebcamTest, ClosingTheWindowEndsItsLinkOnce)
{
    ASSERT_NO_FATAL_FAILURE(LinkFromBobsOffer());
    DestroyWindow(Window("bob")->m_hWnd);
    ASSERT_TRUE(PumpUntil([&] { return Window("bob") == nullptr; }));
    EXPECT_EQ(g_pWebcamLinkDlg, nullptr);
    // One stop shows that destroying the window and the link's own close do not both stop the
    // camera.
    EXPECT_EQ(aliceCam_.stops, 1);
    EXPECT_TRUE(PumpUntil([&] { return !bobLink_.IsConnected(0); }));
    // The next offer is asked again and links.
    ASSERT_NO_FATAL_FAILURE(LinkFromBobsOffer());
}

// The window goes while its handler of bob's connect information waits for the link (bob's side,
// in this process, closes it from inside the handshake): the wait ends, the handler touches
// nothing of the deleted window, and the next offer links.
TEST_F(ConversationWebcamTest, TheWindowClosedWhileItsLinkConnectsEndsTheWait)
{
    FromBob(MSG_WEBCAM_REQUEST);
    ASSERT_TRUE(Sent(MSG_WEBCAM_ACCEPT));
    const HWND window = Window("bob")->m_hWnd;
    // bob's Start runs during the handshake while alice's handler is still waiting for the link,
    // so the window is destroyed in the middle of that wait.
    bobCam_.onStart = [window] { DestroyWindow(window); };
    int32_t token = 0;
    ASSERT_TRUE(bobLink_.Listen(&token));
    ConnectInfoFrom(u"bob", bobLink_.GetPort(), token);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(window); }));
    EXPECT_EQ(Window("bob"), nullptr);
    EXPECT_EQ(g_pWebcamLinkDlg, nullptr);
    EXPECT_FALSE(GetWebcamConnector().IsConnected(0));
    EXPECT_TRUE(PumpUntil([&] { return !bobLink_.IsStreaming(); }));
    // The hook is cleared, and bob's side stopped, before the next offer, so the new window that
    // the offer opens is not destroyed as well.
    bobCam_.onStart = nullptr;
    bobLink_.Stop();
    ASSERT_NO_FATAL_FAILURE(LinkFromBobsOffer());
}

TEST_F(ConversationWebcamTest, TheFileButtonOffersTheChosenFileOrGivesTheLinkBack)
{
    const std::string file = dir_ + "/notes.txt";
    std::ofstream(file, std::ios::binary) << std::string(1234, 'n');
    struct Case {
        const char* what;
        std::string chosen;  // empty: Cancel
        bool offered;
    } cases[] = {
        {"a file", file, true},
        {"cancel", "", false},
        {"a file that cannot be opened", dir_ + "/gone.txt", false},
    };
    CIMDlg* window = OpenWindow("bob");
    ASSERT_NE(window, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // c is taken by reference, which holds because the handler runs inside this round's
        // SendMessage.
        CFileDialog::SetFileDialogHandler([&](const CFileDialog::Shown& shown) {
            EXPECT_EQ(shown.filter, "All files(*.*)|*.*||");
            return CString(c.chosen.c_str());
        });
        window->SendMessage(WM_COMMAND, ID_FILE_BUTTON, 0);
        // Drain lets the dialog and the offer it triggers run before the round's checks.
        Drain();
        if (c.offered) {
            ASSERT_TRUE(Sent(MSG_SEND_FILE_REQUEST));
            EXPECT_EQ(g_pFileLinkDlg, static_cast<CWnd*>(window));
            EXPECT_TRUE(ButtonChecked(window, ID_FILE_BUTTON));
            EXPECT_EQ(window->m_strChosenFile, CString(file.c_str()));
            // The file request's first word is the low part of the size, matching the 1234 bytes
            // written above, and its text carries the file name.
            for (const devserver::ReceivedFrame& f : server_->ReceivedFrames()) {
                if (f.frame.kind != MSG_SEND_FILE_REQUEST)
                    continue;
                int32_t sizeLow = 0, sizeHigh = 0;
                std::u16string text;
                ASSERT_TRUE(devserver::SplitWords(f.frame.payload, sizeLow, sizeHigh, text));
                EXPECT_EQ(sizeLow, 1234);
                EXPECT_NE(text.find(u"notes.txt"), std::u16string::npos);
            }
            // The offered transfer is cancelled, freeing g_pFileLinkDlg so that the next round's
            // button starts from no transfer.
            CancelFileTransfer();
        } else {
            EXPECT_EQ(g_pFileLinkDlg, nullptr);
            EXPECT_FALSE(ButtonChecked(window, ID_FILE_BUTTON));
            // The server's count is cumulative: the single request is the one from the "a file"
            // round, and cancel or an unopenable file adds none.
            EXPECT_EQ(Received(MSG_SEND_FILE_REQUEST), 1u);
        }
    }
}

// The dispatcher's side of an offer that no window can take.
struct NoWindowHost : IVoiceDispatchHost {
    int handed = 0;
    HWND FindChatWindow(const CString&) override { return nullptr; }
    HWND OpenChatWindowFor(const CString&) override { return nullptr; }
    void HandToWindow(HWND, const MsgHolderStruct&) override { ++handed; }
};
struct RecordingSender : IVoiceMessageSender {
    std::vector<std::pair<int, std::string>> sent;
    int SendVoiceKind(int kind, LPCSTR peer) override
    {
        sent.push_back({kind, peer});
        // Returns 0 from each send; the test looks only at what was recorded.
        return 0;
    }
    int SendVoiceConnectInfo(int32_t, int, LPCSTR) override { return 0; }
};

TEST(WebcamOfferDispatch, AnOfferWithNoWindowToAskIsRefusedAtOnce)
{
    MsgHolderStruct holder;
    ASSERT_TRUE(holder.CreateByKind(MSG_WEBCAM_REQUEST));
    static_cast<CMsgRequestForVoice*>(holder.message.get())->name = "bob";
    NoWindowHost host;
    RecordingSender sender;
    OnIncomingWebcamOffer(host, holder, sender);
    ASSERT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(sender.sent[0].first, MSG_WEBCAM_REFUSE);
    // The refusal goes straight back to the offer's sender by name, with no box and no window
    // involved.
    EXPECT_EQ(sender.sent[0].second, "bob");
    // Nothing is handed to a window when none could be found or opened.
    EXPECT_EQ(host.handed, 0);
}

}  // namespace
}  // namespace velor::test
