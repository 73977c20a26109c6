// The private window's voice negotiation and the dispatcher's voice rows, on the program's one
// voice connector, against a second connector or a raw peer on loopback, with scripted windows.
#include "tests/Voice/voice_link_support.h"
#include "tests/app/voice_window_host.h"

#include <gtest/gtest.h>

#include "app/NotificationSounds.h"
#include "platform/media/playsound.h"
#include "platform/win/testing.h"

#include <filesystem>

using namespace voicetest;

namespace {

bool Has(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

class VoiceNegotiationTest : public VoiceAppTest {
protected:
    void SetUp() override
    {
        VoiceAppTest::SetUp();
        m_window = std::make_unique<ScriptedVoiceWindow>("reza", m_sender, m_folder);
    }
    void TearDown() override
    {
        m_peer.Close();
        ForgetConnectorHooks();
        m_window.reset();
        std::filesystem::remove_all(m_folder);
        VoiceAppTest::TearDown();
    }
    ScriptedVoiceWindow& W() { return *m_window; }
    // The window offers, the peer accepts, the window listens and the peer's connector calls.
    void OfferAndLink()
    {
        W().m_Link.OnVoiceButton();
        ASSERT_EQ(m_sender.sent, (std::vector<std::string>{"14 reza"}));
        W().m_Link.OnServerMessage(*NameKind(MSG_VOICE_ACCEPT, "reza"));
        ASSERT_EQ(m_sender.sent.back(), "20 reza");
        ASSERT_EQ(m_sender.lastPort, GetSoundConnector().GetBoundPort());
        m_peer.m_hOwnerWnd = OwnerWindow(&m_peerLog, "ali");
        ASSERT_TRUE(m_peer.Connect(m_sender.lastToken, "127.0.0.1", m_sender.lastPort));
        ASSERT_TRUE(Until([&] { return W().m_bVoiceReady && m_peer.IsHandshakeDone(); }));
    }

    const std::string m_folder = std::string(::testing::TempDir()) + "velor_voice_folder_" + std::to_string(getpid());
    RecordingSender m_sender;
    std::unique_ptr<ScriptedVoiceWindow> m_window;
    OwnerLog m_peerLog;
    CSoundConnector m_peer;
};

TEST_F(VoiceNegotiationTest, AnOfferAcceptedLinksTalksAndHangsUp)
{
    WriteAll(m_in, Samples(Sine(8000 * 4, 440)));
    W().m_Link.OnVoiceButton();
    EXPECT_TRUE(W().m_Checked[ScriptedVoiceWindow::kVoiceButton]);
    EXPECT_EQ(g_pVoiceLinkDlg, W().m_hWnd);
    EXPECT_EQ(W().m_Notices, (std::vector<std::string>{"Waiting for user reza answer to your request"}));
    EXPECT_TRUE(W().m_Link.IsVoiceOfferOutstanding());
    EXPECT_FALSE(W().m_Link.IsVoiceButtonEnabled());  // grayed while the offer waits

    W().m_Link.OnServerMessage(*NameKind(MSG_VOICE_ACCEPT, "reza"));
    EXPECT_FALSE(W().m_Link.IsVoiceOfferOutstanding());
    EXPECT_EQ(m_sender.sent, (std::vector<std::string>{"14 reza", "20 reza"}));
    EXPECT_EQ(m_sender.lastPort, g_nVoicePort);
    HookEvents(m_peer);
    m_peer.m_hOwnerWnd = OwnerWindow(&m_peerLog, "ali");
    ASSERT_TRUE(m_peer.Connect(m_sender.lastToken, "127.0.0.1", m_sender.lastPort));
    ASSERT_TRUE(Until([&] { return W().m_bVoiceReady; }));
    EXPECT_TRUE(Has(W().m_Notices, "System is now ready for send voice"));

    // Push to talk: pressed, the capture runs and the peer hears a talk; pressed again, it ends.
    W().ClickTalk();
    EXPECT_TRUE(GetSoundConnector().IsCapturing());
    ASSERT_TRUE(Until([&] { return m_events.Joined().find("play") != std::string::npos; }));
    EXPECT_GT(W().m_nMicrophoneLevel, 0);  // the meter follows what is sent
    W().ClickTalk();
    EXPECT_FALSE(GetSoundConnector().IsCapturing());
    EXPECT_FALSE(W().m_bTalking);
    ASSERT_TRUE(Until([&] { return m_events.Joined().find("end") != std::string::npos; }));

    // The voice button again hangs up: the peer's link ends too.
    W().m_Link.OnVoiceButton();
    EXPECT_EQ(g_pVoiceLinkDlg, nullptr);
    EXPECT_FALSE(W().m_Checked[ScriptedVoiceWindow::kVoiceButton]);
    EXPECT_EQ(W().m_Notices.back(), "Your voice connection with user reza is canceled");
    EXPECT_TRUE(Until([&] { return m_peerLog.closed == 1; }));
    EXPECT_TRUE(W().m_Link.IsVoiceButtonEnabled());
}

TEST_F(VoiceNegotiationTest, TheTalkLockAndTheRecordingOfWhatIsSent)
{
    WriteAll(m_in, Samples(Sine(8000 * 4, 440)));
    OfferAndLink();
    int sent = 0;
    CountSent(GetSoundConnector(), &sent);
    W().ClickRecord();
    ASSERT_TRUE(GetSoundConnector().IsRecording());
    const std::string clip = std::string(GetSoundConnector().GetRecordPath());
    EXPECT_NE(clip.find("Saved sounds"), std::string::npos);

    W().ClickTalkLock();
    EXPECT_TRUE(W().m_Checked[ScriptedVoiceWindow::kTalkButton]);
    EXPECT_TRUE(GetSoundConnector().IsCapturing());
    W().ClickTalk();  // with the lock on the talk button only shows pressed
    EXPECT_TRUE(GetSoundConnector().IsCapturing());
    ASSERT_TRUE(Until([&] { return sent >= 3; }));

    // The peer hangs up while the lock is on: the lock comes off, the talk stops, the buttons
    // come back, the recording ends.
    m_peer.Close();
    ASSERT_TRUE(Until([&] { return !W().m_bVoiceReady; }));
    EXPECT_FALSE(W().m_Checked[ScriptedVoiceWindow::kTalkLock]);
    EXPECT_FALSE(W().m_Checked[ScriptedVoiceWindow::kTalkButton]);
    EXPECT_FALSE(W().m_Checked[VOICE_RECORD_COMMAND]);
    EXPECT_FALSE(W().m_Checked[ScriptedVoiceWindow::kVoiceButton]);
    EXPECT_FALSE(GetSoundConnector().IsRecording());
    EXPECT_EQ(g_pVoiceLinkDlg, nullptr);

    // The clip holds the 18-byte header and one record per audio packet sent.
    std::string path = clip;
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::vector<unsigned char> bytes = ReadAll(path);
    const int records = ClipRecords(bytes);
    // Each record is a packet that went out; a buffer the device handed back as the link
    // closed may have been counted without going out.
    EXPECT_GE(records, 3);
    EXPECT_LE(records, sent);
}

TEST_F(VoiceNegotiationTest, RefusalsOnlyFromTheWindowsPeer)
{
    struct Case {
        uint16_t kind;
        const char* sender;
        bool acted;
        const char* line;
    };
    const Case cases[] = {
        {MSG_VOICE_REFUSE, "reza", true, "User reza doesn't accept your voice request"},
        {MSG_VOICE_BUSY, "reza", true, "User reza is now busy and can't have a voice session with you"},
        {MSG_VOICE_REFUSE, "REZA", false, ""},  // the sender must be the window text exactly
        {MSG_VOICE_BUSY, "mina", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " from " + c.sender);
        W().m_Notices.clear();
        W().m_Link.OnVoiceButton();
        ASSERT_EQ(g_pVoiceLinkDlg, W().m_hWnd);
        W().m_Link.OnServerMessage(*NameKind(c.kind, c.sender));
        EXPECT_FALSE(W().m_Link.IsVoiceOfferOutstanding());  // cleared in any case
        if (c.acted) {
            EXPECT_EQ(g_pVoiceLinkDlg, nullptr);
            EXPECT_FALSE(W().m_Checked[ScriptedVoiceWindow::kVoiceButton]);
            EXPECT_EQ(W().m_Notices.back(), c.line);
            ASSERT_FALSE(W().m_Boxes.empty());
            EXPECT_EQ(W().m_Boxes.back().rfind("Voice request result: ", 0), 0u);
            W().m_Boxes.clear();
        } else {
            EXPECT_EQ(g_pVoiceLinkDlg, W().m_hWnd);
            EXPECT_TRUE(W().m_Boxes.empty());
            CloseVoiceConnection();
        }
    }
}

TEST_F(VoiceNegotiationTest, ConnectInfoOnlyFromThePeerToAWindowHoldingTheLink)
{
    struct Case {
        const char* sender;
        bool claimed;
        bool connects;
    };
    const Case cases[] = {
        {"mina", true, false},   // someone else cannot point the link anywhere
        {"reza", false, false},  // nor can the peer while the window does not hold the link
        {"REZA", true, true},    // names match without regard to case
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sender);
        int32_t token = 0;
        m_peer.m_hOwnerWnd = OwnerWindow(&m_peerLog, "ali");
        ASSERT_TRUE(m_peer.Listen(&token));
        if (c.claimed) {
            AnswerBoxes(6);
            ASSERT_TRUE(ClaimVoiceConnector("reza", FALSE, W().m_hWnd, &CVoiceTalkControls::LevelHandler));
        }
        W().m_Link.OnServerMessage(*ConnectInfo(c.sender, token, m_peer.GetBoundPort()));
        if (c.connects) {
            EXPECT_TRUE(Until([&] { return W().m_bVoiceReady && m_peer.IsHandshakeDone(); }));
        } else {
            velor::test::PumpPending();
            EXPECT_FALSE(GetSoundConnector().IsConnected());
            EXPECT_FALSE(W().m_bVoiceReady);
        }
        EXPECT_TRUE(m_sender.sent.empty());
        CloseVoiceConnection();
        m_peer.Close();
    }
}

TEST_F(VoiceNegotiationTest, AConnectThatFailsAbortsAndGivesTheLinkBack)
{
    AnswerBoxes(6);
    ASSERT_TRUE(ClaimVoiceConnector("reza", FALSE, W().m_hWnd, &CVoiceTalkControls::LevelHandler));
    const velor::test::ReservedPort nobody;
    W().m_Link.OnServerMessage(*ConnectInfo("reza", 77, nobody.Port()));
    EXPECT_EQ(m_sender.sent, (std::vector<std::string>{"50 reza"}));
    EXPECT_EQ(g_pVoiceLinkDlg, nullptr);
    EXPECT_FALSE(GetSoundConnector().IsConnected());
    EXPECT_FALSE(W().m_Checked[ScriptedVoiceWindow::kVoiceButton]);
    EXPECT_TRUE(Has(m_boxes, "Connection error"));
}

TEST_F(VoiceNegotiationTest, AnAbortFromThePeerEndsTheOffer)
{
    W().m_Link.OnVoiceButton();
    W().m_Link.OnServerMessage(*NameKind(MSG_VOICE_ABORT, "reza"));
    EXPECT_EQ(g_pVoiceLinkDlg, nullptr);
    EXPECT_FALSE(W().m_Link.IsVoiceOfferOutstanding());
    EXPECT_EQ(W().m_Notices, (std::vector<std::string>{"Waiting for user reza answer to your request",
                                                        "Can't stablish a voice connection",
                                                        "Your voice connection with user reza is canceled"}));
    EXPECT_EQ(W().m_PersianNotices.size(), W().m_Notices.size());
}

// An offer the peer can no longer answer does not gray the voice button for good.
TEST_F(VoiceNegotiationTest, TheOfferFlagClearsWhenTheFriendLeavesOrTheLinkCloses)
{
    for (bool friendLeaves : {true, false}) {
        SCOPED_TRACE(friendLeaves ? "friend offline" : "link closed");
        W().m_bOnline = true;
        W().m_Link.OnVoiceButton();
        ASSERT_TRUE(W().m_Link.IsVoiceOfferOutstanding());
        if (friendLeaves) {
            W().m_bOnline = false;
            W().m_Link.OnFriendPresence(false);
            EXPECT_FALSE(W().m_Link.IsVoiceButtonEnabled());  // offline
            W().m_bOnline = true;
        } else {
            CloseVoiceConnection();  // WM_VOICE_CLOSED reaches the window
        }
        EXPECT_FALSE(W().m_Link.IsVoiceOfferOutstanding());
        EXPECT_EQ(g_pVoiceLinkDlg, nullptr);
        EXPECT_TRUE(W().m_Link.IsVoiceButtonEnabled());
    }
}

TEST_F(VoiceNegotiationTest, AWindowClosedDuringTheConnectGivesTheLinkBack)
{
    auto* window = new ScriptedVoiceWindow("reza", m_sender, m_folder);
    window->DeleteWithWindow();
    HWND hwnd = window->m_hWnd;
    int32_t token = 0;
    m_peer.m_hOwnerWnd = OwnerWindow(&m_peerLog, "ali");
    ASSERT_TRUE(m_peer.Listen(&token));
    AnswerBoxes(6);
    ASSERT_TRUE(ClaimVoiceConnector("reza", FALSE, hwnd, &CVoiceTalkControls::LevelHandler));
    // The user closes the window while the connect waits: the close runs inside the wait.
    PostMessageA(hwnd, WM_CLOSE, 0, 0);
    window->m_Link.OnServerMessage(*ConnectInfo("reza", token, m_peer.GetBoundPort()));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(g_pVoiceLinkDlg, nullptr);
    EXPECT_FALSE(GetSoundConnector().IsConnected());
    EXPECT_EQ(GetSoundConnector().GetOwnerWindow(), nullptr);
}

TEST_F(VoiceNegotiationTest, AWindowClosedDuringTheBusyQuestionOffersNothing)
{
    W().m_Link.OnVoiceButton();  // reza's window holds the link
    ASSERT_EQ(g_pVoiceLinkDlg, W().m_hWnd);
    auto* mina = new ScriptedVoiceWindow("mina", m_sender, m_folder);
    mina->DeleteWithWindow();
    HWND hwnd = mina->m_hWnd;
    // Asked whether to end reza's link, the user says yes and closes mina's window meanwhile.
    CDialog::SetModalShownHandler([hwnd](CDialog& d) {
        DestroyWindow(hwnd);
        d.EndDialog(6);
    });
    mina->m_Link.OnVoiceButton();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(g_pVoiceLinkDlg, nullptr);
    EXPECT_EQ(m_sender.sent, (std::vector<std::string>{"14 reza"}));  // no offer for mina
    EXPECT_FALSE(W().m_Checked[ScriptedVoiceWindow::kVoiceButton]);  // reza's link ended as the user asked
}

class VoiceDispatchTest : public VoiceAppTest {
protected:
    void TearDown() override
    {
        ForgetConnectorHooks();
        m_host.m_Windows.clear();
        VoiceAppTest::TearDown();
    }
    RecordingSender m_sender;
    ScriptedDispatchHost m_host{m_sender};
};

TEST_F(VoiceDispatchTest, AnIncomingCallIsAnsweredAsTheUserChooses)
{
    // The user accepts: the window opens, holds the link and the caller hears 109.
    AnswerBoxes(6);
    OnIncomingVoiceCall(m_host, *NameKind(MSG_VOICE_REQUEST, "reza"), m_sender);
    ScriptedVoiceWindow* reza = m_host.Window("reza");
    ASSERT_NE(reza, nullptr);
    EXPECT_EQ(g_pVoiceLinkDlg, reza->m_hWnd);
    EXPECT_EQ(m_boxes, (std::vector<std::string>{"Active voice"}));

    // A second caller while the link is held: the user refuses such calls without asking
    // (the third answer); a third caller is then answered busy without a question.
    AnswerBoxes(10);
    OnIncomingVoiceCall(m_host, *NameKind(MSG_VOICE_REQUEST, "mina"), m_sender);
    OnIncomingVoiceCall(m_host, *NameKind(MSG_VOICE_REQUEST, "sara"), m_sender);
    EXPECT_EQ(m_boxes, (std::vector<std::string>{"Active voice", "Active voice"}));
    EXPECT_EQ(g_pVoiceLinkDlg, reza->m_hWnd);

    // The call ends; the next caller is asked again and refused.
    CloseVoiceConnection();
    AnswerBoxes(7);
    OnIncomingVoiceCall(m_host, *NameKind(MSG_VOICE_REQUEST, "mina"), m_sender);
    EXPECT_EQ(g_pVoiceLinkDlg, nullptr);
    EXPECT_EQ(m_sender.sent, (std::vector<std::string>{"109 reza", "111 mina", "111 sara", "110 mina"}));
}

TEST_F(VoiceDispatchTest, AWindowClosedWhileTheQuestionIsOpenRefusesTheCall)
{
    CDialog::SetModalShownHandler([this](CDialog& d) {
        m_boxes.push_back("asked");
        if (ScriptedVoiceWindow* w = m_host.Window("reza"))
            DestroyWindow(w->m_hWnd);
        d.EndDialog(6);
    });
    OnIncomingVoiceCall(m_host, *NameKind(MSG_VOICE_REQUEST, "reza"), m_sender);
    EXPECT_EQ(m_boxes, (std::vector<std::string>{"asked"}));
    EXPECT_EQ(g_pVoiceLinkDlg, nullptr);
    EXPECT_EQ(m_sender.sent, (std::vector<std::string>{"110 reza"}));
}

TEST_F(VoiceDispatchTest, NegotiationKindsReachOnlyTheWindowHoldingTheLink)
{
    HWND reza = m_host.OpenChatWindowFor("reza");
    HWND mina = m_host.OpenChatWindowFor("mina");
    // Nobody holds the link: nothing is handed on.
    EXPECT_TRUE(RouteVoiceMessage(m_host, *NameKind(MSG_VOICE_ACCEPT, "reza")));
    EXPECT_TRUE(RouteVoiceMessage(m_host, *ConnectInfo("reza", 1, 4011)));
    EXPECT_TRUE(m_host.handed.empty());

    ASSERT_TRUE(ClaimVoiceConnector("reza", TRUE, reza, &CVoiceTalkControls::LevelHandler));
    for (uint16_t kind : {MSG_VOICE_ACCEPT, MSG_VOICE_REFUSE, MSG_VOICE_BUSY, MSG_VOICE_ABORT})
        RouteVoiceMessage(m_host, *NameKind(kind, "mina"));  // mina's window does not hold it
    EXPECT_TRUE(m_host.handed.empty());
    // The connect information goes to the holder whoever sent it; the private window then
    // looks at the sender itself (and ignores mina).
    const velor::test::ReservedPort nobody;
    RouteVoiceMessage(m_host, *ConnectInfo("mina", 1, nobody.Port()));
    EXPECT_EQ(m_host.handed, (std::vector<HWND>{reza}));
    EXPECT_FALSE(GetSoundConnector().IsConnected());
    RouteVoiceMessage(m_host, *NameKind(MSG_VOICE_ABORT, "reza"));
    EXPECT_EQ(m_host.handed, (std::vector<HWND>{reza, reza}));
    EXPECT_EQ(g_pVoiceLinkDlg, nullptr);
    EXPECT_FALSE(RouteVoiceMessage(m_host, *NameKind(MSG_FILE_ACCEPT, "reza")));
    (void)mina;
}

// "Ring" and "Phone" announce a call on a free link; while a window holds the link no
// notification sound plays, the ringing of a second call included.
TEST_F(VoiceDispatchTest, TheCallRingsOnlyWhileNoWindowHoldsTheLink)
{
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(std::string(std::getenv("VELOR_SOURCE_DIR") ? std::getenv("VELOR_SOURCE_DIR") : ".") +
                                  "/resources");
    velor::platform::EndSoundPlayer();
    velor::platform::ClearPlayedSounds();
    // As the main window installs them.
    SetVoiceLinkHeldQuery([]() -> BOOL { return g_pVoiceLinkDlg != nullptr; });
    g_pPlayVoiceLinkSound = &PlaySoundEvent;
    ASSERT_TRUE(StartSoundThread());
    auto played = [] {
        std::vector<std::string> paths;
        for (const auto& sound : velor::platform::PlayedSounds())
            paths.push_back(sound.path);
        return paths;
    };

    AnswerBoxes(6);
    OnIncomingVoiceCall(m_host, *NameKind(MSG_VOICE_REQUEST, "reza"), m_sender);
    ASSERT_TRUE(velor::platform::WaitUntil([&] { return played().size() >= 2; }));
    EXPECT_EQ(played(), (std::vector<std::string>{"Sound/Ring.wav", "Sound/Phone.wav"}));

    AnswerBoxes(7);
    OnIncomingVoiceCall(m_host, *NameKind(MSG_VOICE_REQUEST, "mina"), m_sender);
    PlaySoundEvent(SOUND_MSGBACK);
    CloseVoiceConnection();
    PlaySoundEvent(SOUND_SENT);  // the link is free again: this one plays
    ASSERT_TRUE(velor::platform::WaitUntil([&] { return played().size() >= 3; }));
    EXPECT_TRUE(StopSoundThread());
    EXPECT_EQ(played(), (std::vector<std::string>{"Sound/Ring.wav", "Sound/Phone.wav", "Sound/Sent.wav"}));
    EXPECT_EQ(m_sender.sent, (std::vector<std::string>{"109 reza", "110 mina"}));

    SetVoiceLinkHeldQuery(nullptr);
    g_pPlayVoiceLinkSound = nullptr;
    velor::platform::EndSoundPlayer();
    std::filesystem::current_path(cwd);
}

}  // namespace
