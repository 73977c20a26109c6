// The voice connector against peers that the test speaks for byte by byte: a raw caller in
// front of a listening connector, a scripted listener or chat-room endpoint behind a calling
// one.
#include "tests/Voice/voice_link_support.h"
#include "tests/support/proxy_servers.h"

#include <gtest/gtest.h>

using namespace voicetest;

namespace {

const Bytes kName = "ali";

class PeerTest : public VoiceLinkTest {
protected:
    void SetUp() override
    {
        VoiceLinkTest::SetUp();
        m_link.m_hOwnerWnd = OwnerWindow(&m_log);
        HookEvents(m_link);
    }
    // Ends the link and gives it to a fresh window, as the next call would.
    void Renew()
    {
        m_link.Close();
        m_log = OwnerLog{};
        m_events.events.clear();
        m_link.m_hOwnerWnd = OwnerWindow(&m_log);
        HookEvents(m_link);
    }
    void TearDown() override
    {
        m_link.Close();
        VoiceLinkTest::TearDown();
    }
    // The connector listens; a raw caller connects and is let in.
    std::unique_ptr<RawPeer> ListenAndLetIn()
    {
        if (m_link.GetRole() != VOICE_ROLE_LISTENER) {
            EXPECT_TRUE(m_link.Listen(&m_token));
        }
        const int opened = m_log.opening;
        auto peer = RawPeer::Connect(g_nVoicePort);
        EXPECT_TRUE(peer);
        EXPECT_TRUE(Until([&] { return m_log.opening == opened + 1; }));
        return peer;
    }
    Bytes Token() const { return NamedPacket(VOICE_PACKET_TOKEN, kName, TokenPayload(m_token)); }
    // A talk of one short audio packet: it is played at the talk end.
    static Bytes ShortTalk()
    {
        return NamedPacket(VOICE_PACKET_TALK_START, kName) + NamedPacket(VOICE_PACKET_AUDIO, kName, AudioPayload(100)) +
               NamedPacket(VOICE_PACKET_TALK_END, kName);
    }

    OwnerLog m_log;
    CSoundConnector m_link;
    int32_t m_token = 0;
};

TEST_F(PeerTest, AValidStreamSplitAnywhereGivesTheSameEvents)
{
    // Offset 0 sends it whole: every packet arrives in one read.
    const size_t length = Token().size() + ShortTalk().size();
    for (size_t split = 0; split < length; ++split) {
        SCOPED_TRACE(split);
        m_events.events.clear();
        auto peer = ListenAndLetIn();
        const Bytes stream = Token() + ShortTalk();
        ASSERT_TRUE(peer->Write(stream.substr(0, split ? split : stream.size())));
        velor::test::PumpPending();
        if (split) {
            ASSERT_TRUE(peer->Write(stream.substr(split)));
        }
        ASSERT_TRUE(Until([&] { return m_events.Joined().ends_with("end"); })) << m_events.Joined();
        EXPECT_EQ(m_events.Joined(), "connected talk play end");
        EXPECT_EQ(peer->ReadAvailable(), NamedPacket(VOICE_PACKET_TOKEN_ACCEPTED, kName));
        EXPECT_EQ(m_link.GetLastSender(), "ali");
        Renew();
    }
}

TEST_F(PeerTest, WhatAListenerDoesWithEachFirstPacket)
{
    enum Outcome { Connected, Dropped, LinkEnds };
    struct Case {
        const char* what;
        std::function<Bytes(const Bytes& token)> stream;
        Outcome outcome;
        const char* events;
    } cases[] = {
        {"the right token", [](const Bytes& t) { return t; }, Connected, "connected"},
        {"audio first", [](const Bytes&) { return NamedPacket(VOICE_PACKET_AUDIO, kName, AudioPayload()); }, Dropped, ""},
        {"talk start first", [](const Bytes&) { return NamedPacket(VOICE_PACKET_TALK_START, kName); }, Dropped, ""},
        {"talk end first", [](const Bytes&) { return NamedPacket(VOICE_PACKET_TALK_END, kName); }, Dropped, ""},
        {"token accepted to a listener", [](const Bytes&) { return NamedPacket(VOICE_PACKET_TOKEN_ACCEPTED, kName); }, Dropped, ""},
        {"a hello", [](const Bytes&) { return Packet(VOICE_PACKET_HELLO, kName); }, Dropped, ""},
        {"an unknown type", [](const Bytes&) { return NamedPacket(7, kName, "x"); }, Dropped, ""},
        {"no ';' after the name", [](const Bytes&) { return Packet(VOICE_PACKET_TOKEN, "ali1234"); }, Dropped, ""},
        {"a wrong token", [](const Bytes& t) { Bytes w = t; w.back() ^= 0x40; return w; }, Dropped, ""},
        {"a token of three bytes", [](const Bytes& t) { return NamedPacket(VOICE_PACKET_TOKEN, kName, t.substr(8, 3)); }, Dropped, ""},
        {"a length no buffer holds", [](const Bytes&) { return U16(VOICE_PACKET_TOKEN) + U16(60000) + "ali;"; }, Dropped, ""},
        {"the token, then an unknown type", [](const Bytes& t) { return t + NamedPacket(9, kName, "x"); }, LinkEnds, "connected closed"},
        {"the token, then a hello", [](const Bytes& t) { return t + Packet(VOICE_PACKET_HELLO, kName); }, LinkEnds, "connected closed"},
        {"the token, then a length no buffer holds", [](const Bytes& t) { return t + U16(1) + U16(51197) + "ali;"; }, LinkEnds, "connected closed"},
        {"the token twice", [](const Bytes& t) { return t + t; }, Connected, "connected"},
        {"nothing: the stranger leaves", [](const Bytes&) { return Bytes(); }, Dropped, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_events.events.clear();
        auto peer = ListenAndLetIn();
        const Bytes token = Token();
        const Bytes stream = c.stream(token);
        if (stream.empty())
            peer.reset();
        else
            ASSERT_TRUE(peer->Write(stream));
        switch (c.outcome) {
        case Connected:
            ASSERT_TRUE(Until([&] { return m_link.IsHandshakeDone(); }));
            velor::test::PumpPending();
            EXPECT_EQ(peer->ReadAvailable(), NamedPacket(VOICE_PACKET_TOKEN_ACCEPTED, kName));
            EXPECT_EQ(m_link.GetRole(), VOICE_ROLE_LISTENER);
            break;
        case Dropped:
            // That connection goes; the listener waits for the real caller.
            if (peer) {
                ASSERT_TRUE(Until([&] { peer->ReadAvailable(); return peer->Closed(); }));
                EXPECT_EQ(m_link.GetLastError(), kVoiceProtocolError);
            } else {
                ASSERT_TRUE(Until([&] { return !m_link.GetSocketB().IsCreated(); }));
            }
            EXPECT_FALSE(m_link.IsHandshakeDone());
            EXPECT_EQ(m_link.GetRole(), VOICE_ROLE_LISTENER);
            EXPECT_TRUE(m_link.IsConnected());
            EXPECT_EQ(m_log.closed, 0);
            break;
        case LinkEnds:
            ASSERT_TRUE(Until([&] { return m_log.closed == 1; }));
            EXPECT_EQ(m_link.GetRole(), VOICE_ROLE_CLOSED);
            EXPECT_EQ(m_link.GetLastError(), kVoiceProtocolError);
            ASSERT_TRUE(Until([&] { peer->ReadAvailable(); return peer->Closed(); }));
            break;
        }
        EXPECT_EQ(m_events.Joined(), c.events);
        Renew();
    }
}

TEST_F(PeerTest, AnAttackerBeforeTheRealCallerHearsNothing)
{
    WriteAll(m_in, Samples(Sine(8000 * 3, 500)));
    auto attacker = ListenAndLetIn();
    // The user already talks; the real caller comes meanwhile and waits his turn, hearing
    // nothing either.
    ASSERT_TRUE(m_link.StartCapture());
    auto caller = RawPeer::Connect(g_nVoicePort);
    ASSERT_TRUE(caller);
    ASSERT_TRUE(Until([&] { return m_link.IsCapturing() && m_driver; }));
    velor::test::PumpUntil([] { return false; }, 600);  // three capture buffers' worth of talk
    EXPECT_EQ(attacker->ReadAvailable(), "");
    EXPECT_EQ(caller->ReadAvailable(), "");
    EXPECT_FALSE(caller->Closed());
    EXPECT_EQ(m_log.opening, 1);
    ASSERT_TRUE(attacker->Write(NamedPacket(VOICE_PACKET_TOKEN, kName, TokenPayload(m_token + 1))));
    ASSERT_TRUE(Until([&] { attacker->ReadAvailable(); return attacker->Closed(); }));

    // The place is free: the caller who waited is let in and proves himself.
    ASSERT_TRUE(Until([&] { return m_log.opening == 2; }));
    ASSERT_TRUE(caller->Write(Token()));
    ASSERT_TRUE(Until([&] { return m_link.IsHandshakeDone(); }));
    ASSERT_TRUE(m_link.StartCapture());
    Bytes heard;
    ASSERT_TRUE(Until([&] {
        heard += caller->ReadAvailable();
        return heard.find(NamedPacket(VOICE_PACKET_TALK_START, kName)) != Bytes::npos &&
               heard.find(U16(VOICE_PACKET_AUDIO)) != Bytes::npos;
    }));
}

// A stranger who sends nothing, or half a packet, holds the listener's one place only until the
// handshake's deadline; then the next connection waiting is let in, and the real caller, who
// came while they held it, is served. Those who queue behind a caller who proved himself are
// closed. On the virtual clock: the deadline passes without waiting for it.
TEST_F(PeerTest, SilentStrangersAreLetGoAtTheDeadlineAndTheWaitingCallerIsServed)
{
    velor::platform::UseVirtualClock();
    ASSERT_TRUE(m_link.Listen(&m_token));
    auto silent = RawPeer::Connect(g_nVoicePort);
    ASSERT_TRUE(silent);
    ASSERT_TRUE(Until([&] { return m_log.opening == 1; }));
    auto halfway = RawPeer::Connect(g_nVoicePort);
    ASSERT_TRUE(halfway);
    ASSERT_TRUE(halfway->Write(Token().substr(0, 6)));

    OwnerLog callerLog;
    CSoundConnector caller;
    caller.m_hOwnerWnd = OwnerWindow(&callerLog, "ali");
    // Its connection is taken by the kernel at once and waits in the listener's queue.
    ASSERT_TRUE(caller.Connect(m_token, "127.0.0.1", g_nVoicePort));
    auto late = RawPeer::Connect(g_nVoicePort);
    ASSERT_TRUE(late);

    // Just before the deadline nobody has been let go or let in.
    velor::platform::AdvanceClock(CSoundConnector::kHandshakeDeadlineMs - 1);
    velor::test::PumpPending();
    silent->ReadAvailable();
    EXPECT_FALSE(silent->Closed());
    EXPECT_EQ(m_log.opening, 1);

    struct Step {
        const char* what;
        UINT advanceMs;  // to the deadline of the one inside
        RawPeer* letGo;
        int openingAfter;  // the next connection waiting was let in
    } steps[] = {
        {"the silent one", 1, silent.get(), 2},
        {"the one with half a packet", CSoundConnector::kHandshakeDeadlineMs, halfway.get(), 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        velor::platform::AdvanceClock(step.advanceMs);
        ASSERT_TRUE(Until([&] { step.letGo->ReadAvailable(); return step.letGo->Closed(); }));
        ASSERT_TRUE(Until([&] { return m_log.opening == step.openingAfter; }));
        EXPECT_EQ(m_link.GetRole(), VOICE_ROLE_LISTENER);
        EXPECT_EQ(m_log.closed, 0);
    }
    // The caller's token was waiting with his connection.
    ASSERT_TRUE(Until([&] { return m_link.IsHandshakeDone() && caller.IsHandshakeDone(); }));
    EXPECT_EQ(m_events.Joined(), "connected");
    ASSERT_TRUE(Until([&] { late->ReadAvailable(); return late->Closed(); }));
    EXPECT_TRUE(m_link.IsConnected());
}

TEST_F(PeerTest, ThreeFailedHandshakesEndTheListen)
{
    for (int attempt = 1; attempt <= CSoundConnector::kMaxFailedHandshakes; ++attempt) {
        SCOPED_TRACE(attempt);
        auto peer = ListenAndLetIn();
        ASSERT_TRUE(peer->Write(NamedPacket(VOICE_PACKET_TOKEN, kName, TokenPayload(m_token ^ 1))));
        ASSERT_TRUE(Until([&] { peer->ReadAvailable(); return peer->Closed(); }));
        EXPECT_EQ(m_link.GetRole(), attempt < 3 ? VOICE_ROLE_LISTENER : VOICE_ROLE_CLOSED);
    }
    EXPECT_EQ(m_log.closed, 1);
    EXPECT_EQ(m_link.GetLastError(), kVoiceProtocolError);
}

TEST_F(PeerTest, ThePeerDyingMidTalkClosesTheLink)
{
    auto peer = ListenAndLetIn();
    ASSERT_TRUE(peer->Write(Token() + NamedPacket(VOICE_PACKET_TALK_START, kName) +
                            NamedPacket(VOICE_PACKET_AUDIO, kName, AudioPayload())));
    ASSERT_TRUE(Until([&] { return m_events.Joined() == "connected talk"; }));
    peer->Reset();
    ASSERT_TRUE(Until([&] { return m_log.closed == 1; }));
    EXPECT_EQ(m_link.GetRole(), VOICE_ROLE_CLOSED);
    EXPECT_FALSE(m_link.IsConnected());
}

// The calling side, against a listener or a chat room's endpoint that the test scripts.
TEST_F(PeerTest, WhatACallerSendsAndWhatItTakesFirst)
{
    struct Case {
        const char* what;
        bool sendToken;
        Bytes first;      // what the connector must send first
        Bytes answer;     // what the scripted side answers
        bool connected;   // the link stands afterwards
        const char* events;
    } cases[] = {
        {"token, accepted", true, NamedPacket(VOICE_PACKET_TOKEN, kName, TokenPayload(1234)),
         NamedPacket(VOICE_PACKET_TOKEN_ACCEPTED, "reza") + ShortTalk(), true, "connected talk play end"},
        {"token, answered with a talk", true, NamedPacket(VOICE_PACKET_TOKEN, kName, TokenPayload(1234)),
         ShortTalk(), false, "closed"},
        {"token, answered with a token", true, NamedPacket(VOICE_PACKET_TOKEN, kName, TokenPayload(1234)),
         NamedPacket(VOICE_PACKET_TOKEN, "reza", TokenPayload(1234)), false, "closed"},
        {"chat-room hello, accepted", false, Packet(VOICE_PACKET_HELLO, kName),
         NamedPacket(VOICE_PACKET_TOKEN_ACCEPTED, "room") + ShortTalk(), true, "connected talk play end"},
        {"chat-room hello, talk before the acceptance", false, Packet(VOICE_PACKET_HELLO, kName),
         ShortTalk(), true, "talk play end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_events.events.clear();
        velor::test::ScriptedPeer endpoint;
        m_link.m_bSendToken = c.sendToken;
        ASSERT_TRUE(m_link.Connect(1234, "127.0.0.1", endpoint.Port()));
        EXPECT_EQ(m_link.GetRole(), c.sendToken ? VOICE_ROLE_CALLER : VOICE_ROLE_CLOSED);
        ASSERT_TRUE(endpoint.Accept());
        EXPECT_EQ(endpoint.ReadAtLeast(c.first.size()), c.first);
        ASSERT_TRUE(endpoint.Write(c.answer));
        ASSERT_TRUE(Until([&] { return m_events.Joined() == c.events; })) << m_events.Joined();
        EXPECT_EQ(m_link.IsConnected(), c.connected);
        EXPECT_EQ(m_log.closed, c.connected ? 0 : 1);
        Renew();
    }
}

TEST_F(PeerTest, ACallThatCannotConnectSaysSoInABox)
{
    AnswerBoxes(6);
    const velor::test::ReservedPort nobody;
    EXPECT_FALSE(m_link.Connect(1234, "127.0.0.1", nobody.Port()));
    EXPECT_EQ(m_boxes, std::vector<std::string>{"Connection error"});
    EXPECT_EQ(m_link.GetLastError(), WSAECONNREFUSED);
    EXPECT_FALSE(m_link.IsConnected());
    EXPECT_EQ(m_log.opening, 0);
}

TEST_F(PeerTest, PlaybackHoldsAtMostThreeSecondsAndTheRestIsDropped)
{
    auto peer = ListenAndLetIn();
    Bytes talk = Token() + NamedPacket(VOICE_PACKET_TALK_START, kName);
    for (int i = 0; i < 16; ++i)  // four seconds at once
        talk += NamedPacket(VOICE_PACKET_AUDIO, kName, AudioPayload());
    ASSERT_TRUE(peer->Write(talk + NamedPacket(VOICE_PACKET_TALK_END, kName)));
    ASSERT_TRUE(Until([&] { return m_events.Joined().ends_with("end"); }));
    // One block of three packets, then single packets until 48000 bytes wait for the device.
    std::string plays;
    for (int i = 0; i < 10; ++i)
        plays += " play";
    EXPECT_EQ(m_events.Joined(), "connected talk" + plays + " end");
    EXPECT_TRUE(m_link.IsHandshakeDone());
}

TEST_F(PeerTest, ANameTooLongForAPacketEndsTheLinkOnTheFirstSend)
{
    velor::test::ScriptedPeer endpoint;
    g_OwnUserInfo.name = CString(std::string(16995, 'n').c_str());  // 4 + name + 1 + 4 > 17000
    EXPECT_FALSE(m_link.Connect(1234, "127.0.0.1", endpoint.Port()));
    EXPECT_FALSE(m_link.IsConnected());
    EXPECT_EQ(m_log.closed, 1);
}

// What the link does when a sound device call fails: the wave driver refuses one call.
TEST_F(PeerTest, SoundDeviceFailures)
{
    using velor::platform::WaveCall;
    struct Case {
        const char* what;
        WaveCall call;
        bool beforeConnect;  // the failure is armed before the connection comes up
        bool canTalk;        // StartCapture works afterwards
        bool linkStays;
    } cases[] = {
        // The input device is opened first: without it the link only listens.
        {"no input device", WaveCall::Open, true, false, true},
        {"capture does not start", WaveCall::Start, false, false, false},
        // A block the output refuses is dropped; the talk goes on.
        {"the output refuses a block", WaveCall::Write, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.beforeConnect)
            m_driver->FailNext(c.call, MMSYSERR_NOMEM);
        auto peer = ListenAndLetIn();
        ASSERT_TRUE(peer->Write(Token()));
        ASSERT_TRUE(Until([&] { return m_link.IsHandshakeDone(); }));
        if (!c.beforeConnect)
            m_driver->FailNext(c.call, MMSYSERR_NOMEM);
        EXPECT_EQ(bool(m_link.StartCapture()), c.canTalk);
        m_link.StopCapture();
        ASSERT_TRUE(peer->Write(ShortTalk()));
        if (c.linkStays) {
            ASSERT_TRUE(Until([&] { return m_events.Joined().ends_with("end"); }));
            EXPECT_TRUE(m_link.IsHandshakeDone());
            EXPECT_EQ(m_log.closed, 0);
        } else {
            EXPECT_EQ(m_log.closed, 1);
            EXPECT_FALSE(m_link.IsConnected());
        }
        m_driver->FailNext(c.call, MMSYSERR_NOERROR);
        Renew();
    }
}

TEST_F(PeerTest, CaptureBuffersUnder200BytesAreNotSent)
{
    auto peer = ListenAndLetIn();
    ASSERT_TRUE(peer->Write(Token()));
    ASSERT_TRUE(Until([&] { return m_link.IsHandshakeDone(); }));
    std::vector<BYTE> silence(400);
    EXPECT_FALSE(m_link.OnAudioData(silence.data(), 200)) << "nothing is sent before the first talk";
    ASSERT_TRUE(m_link.StartCapture());
    m_link.StopCapture();
    EXPECT_TRUE(m_link.OnAudioData(silence.data(), 199));
    EXPECT_TRUE(m_link.OnAudioData(silence.data(), 200));
    // Audio packets open with the name and the payload's big-endian sample count.
    const Bytes of100 = U16(VOICE_PACKET_AUDIO) + U16(4 + 35) + "ali;" + Bytes("\x00\x64", 2);
    const Bytes of99 = U16(VOICE_PACKET_AUDIO) + U16(4 + 35) + "ali;" + Bytes("\x00\x63", 2);
    Bytes heard;
    ASSERT_TRUE(Until([&] {
        heard += peer->ReadAvailable();
        return heard.find(of100) != Bytes::npos;
    }));
    EXPECT_EQ(heard.find(of99), Bytes::npos);
}

TEST_F(PeerTest, CloseFromInsideCloseDoesNothingMore)
{
    auto peer = ListenAndLetIn();
    static int nested = -1;
    m_link.m_pOnClosed = [](CSoundConnector* c, void*) { nested = c->Close(); };
    EXPECT_TRUE(m_link.Close());
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(m_log.closed, 1);
    EXPECT_EQ(m_link.GetRole(), VOICE_ROLE_CLOSED);
}

// The link closes while the user talks: the talk end goes to a peer who may hear the talk, never
// to one who has not proved himself, and the link ends with no side, no phase and no talk left.
TEST_F(PeerTest, WhoHearsTheTalkEndWhenTheLinkClosesMidTalk)
{
    using S = VoiceSide;
    using P = VoiceLinkPhase;
    enum Setup { StrangerInside, CallerProved, NotAccepted, Accepted, RoomLink };
    struct Case {
        const char* what;
        Setup setup;
        VoiceLinkState talking;  // the state while the user talks
        bool hearsTalkEnd;
    } cases[] = {
        {"a listener with a stranger inside", StrangerInside, {S::Listener, P::Listening, VoiceTalk::Talking}, false},
        {"a listener whose caller proved himself", CallerProved, {S::Listener, P::Connected, VoiceTalk::Talking}, true},
        {"a caller not accepted yet", NotAccepted, {S::Caller, P::Proving, VoiceTalk::Talking}, false},
        {"an accepted caller", Accepted, {S::Caller, P::Connected, VoiceTalk::Talking}, true},
        {"a chat room's link", RoomLink, {S::Room, P::Proving, VoiceTalk::Talking}, true},
    };
    const Bytes talkEnd = NamedPacket(VOICE_PACKET_TALK_END, kName);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(m_in, Samples(Sine(8000, 500)));
        std::unique_ptr<RawPeer> caller;
        velor::test::ScriptedPeer endpoint;
        if (c.setup == StrangerInside || c.setup == CallerProved) {
            caller = ListenAndLetIn();
            ASSERT_TRUE(caller);
            if (c.setup == CallerProved) {
                ASSERT_TRUE(caller->Write(Token()));
                ASSERT_TRUE(Until([&] { return m_link.IsHandshakeDone(); }));
            }
        } else {
            m_link.m_bSendToken = c.setup != RoomLink;
            ASSERT_TRUE(m_link.Connect(m_token, "127.0.0.1", endpoint.Port()));
            ASSERT_TRUE(endpoint.Accept());
            if (c.setup == Accepted) {
                ASSERT_TRUE(endpoint.Write(NamedPacket(VOICE_PACKET_TOKEN_ACCEPTED, "reza")));
                ASSERT_TRUE(Until([&] { return m_link.IsHandshakeDone(); }));
            }
        }
        ASSERT_TRUE(m_link.StartCapture());
        EXPECT_EQ(m_link.GetState(), c.talking);
        EXPECT_TRUE(m_link.Close());
        EXPECT_EQ(m_link.GetState(), VoiceLinkState{});
        EXPECT_FALSE(m_link.IsCapturing());

        Bytes heard;
        if (caller) {
            ASSERT_TRUE(Until([&] { heard += caller->ReadAvailable(); return caller->Closed(); }));
        } else {
            ASSERT_TRUE(endpoint.ReadUntilClosed(heard));
        }
        EXPECT_EQ(heard.ends_with(talkEnd), c.hearsTalkEnd) << heard.size() << " bytes heard";
        Renew();
    }
}

TEST_F(PeerTest, AWindowThatListensAgainKeepsTheLinkAndTheOpeningMayEndIt)
{
    g_pVoiceLinkDlg = m_link.m_hOwnerWnd;
    auto first = ListenAndLetIn();
    ASSERT_TRUE(m_link.Listen(&m_token));  // the old link ends, the window still holds the new one
    EXPECT_EQ(m_log.closed, 1);
    EXPECT_EQ(g_pVoiceLinkDlg, m_link.GetOwnerWindow());
    ASSERT_TRUE(Until([&] { first->ReadAvailable(); return first->Closed(); }));
    auto second = ListenAndLetIn();
    EXPECT_EQ(m_log.opening, 2);
    ASSERT_TRUE(second->Write(Token()));
    ASSERT_TRUE(Until([&] { return m_link.IsHandshakeDone(); }));

    // A window that ends the link while it is told of the opening: the link stays closed.
    Renew();
    static CSoundConnector* link = &m_link;
    HWND closer = velor::testing::CreateTestWindow([](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_VOICE_OPENING)
            link->Close();
        return DefWindowProcA(h, m, wp, lp);
    });
    m_windows.push_back(closer);
    m_link.m_hOwnerWnd = closer;
    ASSERT_TRUE(m_link.Listen(&m_token));
    auto third = RawPeer::Connect(g_nVoicePort);
    ASSERT_TRUE(Until([&] { third->ReadAvailable(); return third->Closed(); }));
    EXPECT_EQ(m_link.GetRole(), VOICE_ROLE_CLOSED);
    EXPECT_EQ(m_link.GetSinkWindow(), nullptr);
}

}  // namespace
