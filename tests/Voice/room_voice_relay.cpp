// The room's voice as the client makes it: connectors greet the development server's room
// endpoint with the hello (no token), and what one member says push-to-talk is what another
// plays, after the GSM round trip and the server's relay; the room's speaking permission is
// held by the server, directly and through proxies.
//
// Both members' connectors live in this process and share the file wave driver: bob only
// listens (his output is the driver's output file), alice only talks (her input is its input
// file). The link names its sender from the signed-in user, which is one per process, so the
// name is set to each member's before that member's connector greets the room, and alice's
// stays while she talks.
#include "tests/Voice/room_members.h"
#include "tests/Voice/voice_link_support.h"
#include "tests/support/proxy_servers.h"

#include <gtest/gtest.h>

using namespace voicetest;

namespace {

constexpr int32_t kRoom = 1;
constexpr uint16_t kAllowSpeak = 128;  // a moderator's "allow speaking"

class RoomVoiceRelayTest : public VoiceLinkTest {
protected:
    void SetUp() override
    {
        VoiceLinkTest::SetUp();
        std::string error;
        ASSERT_TRUE(m_room.Start("account alice a1 ordinary\n"
                                 "account bob b1 ordinary\n"
                                 "account mod m1 privileged\n"
                                 "room 1 127.0.0.1:0 mod Class\n",
                                 &error))
            << error;
    }
    void TearDown() override
    {
        m_alice.Close();
        m_bob.Close();
        VoiceLinkTest::TearDown();
    }
    // The member's connector joins the room's voice as the room window does: no token, the
    // hello, and the link stands once the endpoint accepts it.
    void Join(CSoundConnector& connector, const char* name, OwnerLog* log)
    {
        g_OwnUserInfo.name = name;
        connector.m_hOwnerWnd = OwnerWindow(log, name);
        connector.m_bSendToken = false;
        ASSERT_TRUE(connector.Connect(0, "127.0.0.1", m_room.VoicePort(kRoom))) << name;
        ASSERT_TRUE(Until([&] { return connector.IsHandshakeDone(); })) << name << " was not let in";
    }
    void BothJoin()
    {
        ASSERT_TRUE(m_room.Enter("bob", "b1", kRoom));
        ASSERT_TRUE(m_room.Enter("alice", "a1", kRoom));
        HookEvents(m_bob);
        Join(m_bob, "bob", &m_bobLog);
        Join(m_alice, "alice", &m_aliceLog);
    }
    // Alice holds the talk button for `buffers` capture buffers.
    int AliceTalks(int buffers)
    {
        int sent = 0;
        CountSent(m_alice, &sent);
        EXPECT_TRUE(m_alice.StartCapture());
        EXPECT_TRUE(Until([&] { return sent >= buffers; }));
        m_alice.StopCapture();
        StopCounting(m_alice);
        return sent;
    }
    // What alice says is in the driver's input before her device opens.
    void ExpectBobHeard(const std::vector<short>& said, double correlation)
    {
        const int talked = AliceTalks(6);
        ASSERT_TRUE(Until([&] { return ReadAll(m_out).size() >= static_cast<size_t>(talked - 1) * 4000; }))
            << "bob played " << ReadAll(m_out).size() << " bytes";
        const std::vector<short> played = AsSamples(ReadAll(m_out));
        int lag = 0;
        const double c = BestCorrelation(said, played, 40, &lag);
        EXPECT_GT(c, correlation) << "lag " << lag;
        EXPECT_LT(lag, 8);
    }

    RoomMembers m_room;
    OwnerLog m_aliceLog, m_bobLog;
    CSoundConnector m_alice, m_bob;
};

TEST_F(RoomVoiceRelayTest, BobHearsAToneAliceSaysToTheRoom)
{
    WriteAll(m_in, Samples(Sweep(8000 * 10)));
    BothJoin();
    ExpectBobHeard(Sweep(8000 * 10), 0.95);
    EXPECT_EQ(m_aliceLog.opening, 1);
    EXPECT_EQ(m_bobLog.opening, 1);
}

// A spoken phrase keeps less of itself through GSM than a tone.
TEST_F(RoomVoiceRelayTest, BobHearsAPhraseAliceSpeaks)
{
    const std::string wav = m_in + ".speech.wav";
    const std::string raw = wav + ".raw";
    ASSERT_EQ(std::system(("espeak-ng -w '" + wav + "' 'salam, in yek azmayesh ast, yek do se chahar'").c_str()), 0)
        << "needs espeak-ng";
    ASSERT_EQ(std::system(("sox '" + wav + "' -r 8000 -c 1 -b 16 -e signed-integer -t raw '" + raw + "'").c_str()), 0)
        << "needs sox";
    const std::vector<short> speech = AsSamples(ReadAll(raw));
    std::remove(wav.c_str());
    std::remove(raw.c_str());
    ASSERT_GT(speech.size(), 6u * 2000);
    WriteAll(m_in, Samples(speech));
    BothJoin();
    ExpectBobHeard(speech, 0.85);
}

// The moderator came in and holds the voice; alice's client talks anyway (nothing told it), and
// bob hears only the moderator. Once speaking is allowed, alice is heard.
TEST_F(RoomVoiceRelayTest, BlockedSpeakingCarriesNoAudio)
{
    WriteAll(m_in, Samples(Sweep(8000 * 10)));
    BothJoin();
    ASSERT_TRUE(m_room.Enter("mod", "m1", kRoom));
    ASSERT_TRUE(m_room.OpenRawVoice("mod", kRoom));
    AliceTalks(4);
    // Everything alice sent is in before her link's end, which the server reads after it.
    m_alice.Close();
    ASSERT_TRUE(m_room.WaitLogged("(alice): closed by the client", std::chrono::seconds(60)));

    const Bytes payload = AudioPayload(2000, 440);
    ASSERT_TRUE(m_room.SendRawVoice("mod", NamedPacket(2, "mod") + NamedPacket(1, "mod", payload) +
                                               NamedPacket(1, "mod", payload) + NamedPacket(1, "mod", payload) +
                                               NamedPacket(3, "mod")));
    ASSERT_TRUE(Until([&] { return m_events.Joined().find("end") != std::string::npos; }));
    EXPECT_EQ(m_events.Joined(), "connected talk play end") << "bob heard more than the moderator";

    // Allowed to speak, alice joins again and is heard.
    ASSERT_TRUE(m_room.SendKind("mod", kAllowSpeak));
    m_events.events.clear();
    Join(m_alice, "alice", &m_aliceLog);
    AliceTalks(4);
    ASSERT_TRUE(Until([&] { return m_events.Joined().find("end") != std::string::npos; }));
    EXPECT_TRUE(m_events.Joined().starts_with("talk play")) << m_events.Joined();
}

// A member the room does not have is not let in: the connector's link ends.
TEST_F(RoomVoiceRelayTest, AConnectorOfNoMemberIsShutOut)
{
    ASSERT_TRUE(m_room.Enter("bob", "b1", kRoom));
    g_OwnUserInfo.name = "alice";  // signed in nowhere
    m_alice.m_hOwnerWnd = OwnerWindow(&m_aliceLog, "alice");
    m_alice.m_bSendToken = false;
    ASSERT_TRUE(m_alice.Connect(0, "127.0.0.1", m_room.VoicePort(kRoom)));
    EXPECT_TRUE(Until([&] { return m_aliceLog.closed == 1; })) << "the link did not end";
    EXPECT_FALSE(m_alice.IsHandshakeDone());
}

class ProxiedRoomVoiceTest : public RoomVoiceRelayTest {
protected:
    void ThroughProxy(int type, int port)
    {
        WriteAll(m_in, Samples(Sweep(8000 * 10)));
        ASSERT_TRUE(m_room.Enter("bob", "b1", kRoom));
        ASSERT_TRUE(m_room.Enter("alice", "a1", kRoom));
        Join(m_bob, "bob", &m_bobLog);
        m_alice.GetSocketA().SetProxy(type, "127.0.0.1", port, "", "");
        Join(m_alice, "alice", &m_aliceLog);
        ExpectBobHeard(Sweep(8000 * 10), 0.95);
    }
};

TEST_F(ProxiedRoomVoiceTest, AliceTalksThroughDanteSocks5)
{
    std::string error;
    auto dante = velor::test::ProxyDaemon::Dante(&error);
    ASSERT_TRUE(dante) << error;
    ThroughProxy(PROXYTYPE_SOCKS5, dante->Port());
}

TEST_F(ProxiedRoomVoiceTest, AliceTalksThroughTinyproxyHttpConnect)
{
    std::string error;
    auto tinyproxy = velor::test::ProxyDaemon::Tinyproxy("", "", &error);
    ASSERT_TRUE(tinyproxy) << error;
    ThroughProxy(PROXYTYPE_HTTP11, tinyproxy->Port());
}

}  // namespace
