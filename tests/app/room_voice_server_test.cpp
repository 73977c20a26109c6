// The room's voice end to end: alice is the program, in a room entered from the list; bob is
// a raw member of the development server with a raw voice link to the room's endpoint. What bob
// says alice's room window plays, and what alice says with the talk button bob takes, each
// correlated with what was said after the GSM round trip and the server's relay; directly and
// with the room's link through a SOCKS5 and an HTTP proxy.
#include "tests/app/main_frame_fixture.h"

#include "Voice/GsmCodec.h"
#include "Voice/SoundConnector.h"
#include "app/rooms/ChatRoomListDlg.h"
#include "app/rooms/PMDlg.h"
#include "tests/Voice/voice_link_support.h"
#include "tests/app/peer_client.h"
#include "tests/app/room_voice_member.h"
#include "tests/support/proxy_servers.h"
#include "network/AsyncProxySocketLayerWire.h"
#include "network/ServerConnection.h"

namespace velor::test {
namespace {

using voicetest::AsSamples;
using voicetest::BestCorrelation;
using voicetest::Sweep;

std::string U16(int v)
{
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

std::string Packet(int type, const std::string& name, const std::string& payload = {})
{
    const std::string body = name + ";" + payload;
    return U16(type) + U16(static_cast<int>(body.size())) + body;
}

std::string SamplesBytes(const std::vector<short>& samples)
{
    std::string out;
    for (short s : samples)
        out += U16(static_cast<uint16_t>(s));
    return out;
}

std::vector<unsigned char> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class RoomVoiceServerTest : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        // The voice link talks over real sockets: device time is real time here.
        velor::platform::UseRealClock();
        in_ = dir_ + "/voice.in.raw";
        out_ = dir_ + "/voice.out.raw";
        std::ofstream(in_, std::ios::binary) << SamplesBytes(said_);
        velor::platform::SetWaveDriver(std::make_unique<velor::platform::FileWaveDriver>(in_, out_));
        StartServerWith("account alice alice123 ordinary Alice\n"
                        "account bob bob123 ordinary Bob\n"
                        "room 1 127.0.0.1:0 - Lobby\n");
    }

    void TearDown() override
    {
        SetProxyAll("", "", PROXYTYPE_NOPROXY, 0, "");
        MainFrameTest::TearDown();
    }

    CChatRoomListDlg* List() { return dynamic_cast<CChatRoomListDlg*>(frame_->m_pChatRoomListDlg); }
    CPMDlg* Room() { return dynamic_cast<CPMDlg*>(frame_->m_pChatRoomDlg); }

    void EnterLobby()
    {
        frame_->SendMessage(WM_COMMAND, ID_CMD_ROOMS, 0);
        ASSERT_TRUE(PumpUntil([&] { return List() && List()->m_hWnd && List()->IsWindowVisible(); }));
        CTreeCtrlPro& tree = List()->m_RoomTree;
        for (HTREEITEM i = tree.GetRootItem(); i; i = tree.GetNextSiblingItem(i))
            if (tree.GetItemText(i) == "Lobby")
                tree.SelectItem(i);
        List()->SendMessage(WM_COMMAND, IDOK, 0);
        ASSERT_TRUE(PumpUntil([&] { return Room() && Room()->m_hWnd && Room()->IsWindowVisible(); }));
    }

    const std::vector<short> said_ = Sweep(8000 * 10);
    std::string in_, out_;

    // Alice's room voice goes through the proxy of that type and port (none for 0): the
    // settings are changed once she is signed in, so only the room's link follows them.
    void HearAndBeHeard(int proxyType = 0, int proxyPort = 0);

};

void RoomVoiceServerTest::HearAndBeHeard(int proxyType, int proxyPort)
{
    CreateFrame();
    SignIn("alice", "alice123");
    if (proxyType)
        SetProxyAll("", "127.0.0.1", proxyType, proxyPort, "");
    auto bob = PeerClient::SignIn(address_, uint16_t(SERVER_BASE_PORT), u"bob", u"bob123");
    ASSERT_TRUE(bob);
    ASSERT_TRUE(bob->Send(117, u"1;0"));
    ASSERT_TRUE(bob->WaitFor(30));
    RoomVoiceMember bobVoice;
    ASSERT_TRUE(bobVoice.Join(server_->VoicePort(1), "bob"));

    EnterLobby();
    ASSERT_TRUE(PumpUntil([&] { return server_->VoiceMemberCount() == 2; })) << "the room's link was not let in";
    ASSERT_TRUE(PumpUntil([&] { return Room()->m_bVoiceReady != 0; }));

    // Bob talks for six packets of the sweep from `from` on, with a codec started for that talk
    // as every client's is; the room window plays them after what it played before.
    auto bobTalks = [&](size_t from) {
        const size_t before = ReadBytes(out_).size();
        CGsmCodec codec;
        std::string talk = Packet(2, "bob");
        for (size_t i = 0; i < 6; ++i) {
            std::string payload(static_cast<size_t>(CGsmCodec::EncodedLength(2000)), '\0');
            codec.EncodePacket(said_.data() + from + 2000 * i, reinterpret_cast<unsigned char*>(payload.data()), 2000);
            talk += Packet(1, "bob", payload);
        }
        talk += Packet(3, "bob");
        ASSERT_TRUE(bobVoice.Send(talk));
        ASSERT_TRUE(PumpUntil([&] { return ReadBytes(out_).size() >= before + 6u * 4000; })) << ReadBytes(out_).size();
        const std::vector<unsigned char> played = ReadBytes(out_);
        int lag = 0;
        EXPECT_GT(BestCorrelation(std::vector<short>(said_.begin() + from, said_.begin() + from + 12000),
                                  AsSamples({played.begin() + before, played.end()}), 40, &lag),
                  0.95)
            << "lag " << lag << " in bob's talk from sample " << from;
    };
    bobTalks(0);

    // Alice holds the talk button; bob takes her talk start, audio and talk end.
    Room()->StartTalking();
    ASSERT_TRUE(GetSoundConnector().IsCapturing());
    std::vector<short> heard;
    CGsmCodec decoder;
    ASSERT_TRUE(PumpUntil([&] {
        for (;;) {
            auto [t, body] = bobVoice.Next(std::chrono::milliseconds(20));
            if (t == 0)
                return heard.size() >= 6u * 2000;
            EXPECT_EQ(body.rfind("alice;", 0), 0u);
            if (t == 1) {
                const std::string payload = body.substr(6);
                std::vector<short> pcm(static_cast<size_t>(CGsmCodec::DecodedSampleCount(
                    reinterpret_cast<const unsigned char*>(payload.data()), static_cast<int>(payload.size()))));
                decoder.DecodePacket(reinterpret_cast<const unsigned char*>(payload.data()), pcm.data(),
                                     static_cast<int>(payload.size()));
                heard.insert(heard.end(), pcm.begin(), pcm.end());
            }
        }
    })) << "bob heard " << heard.size() << " samples";
    int lag = 0;
    EXPECT_GT(BestCorrelation(said_, heard, 40, &lag), 0.95) << "lag " << lag;
    // Letting go ends the talk (a buffer the device still held may come before the end).
    Room()->StopTalking();
    int last = 0;
    EXPECT_TRUE(PumpUntil([&] {
        for (auto [t, body] = bobVoice.Next(std::chrono::milliseconds(20)); t != 0;
             std::tie(t, body) = bobVoice.Next(std::chrono::milliseconds(20)))
            last = t;
        return last == 3;
    })) << "the talk end did not come";

    // Bob answers: what alice's own talk went through must not colour what she hears now.
    bobTalks(24000);
}

TEST_F(RoomVoiceServerTest, TheRoomWindowHearsBobAndBobHearsItsTalk)
{
    HearAndBeHeard();
}

TEST_F(RoomVoiceServerTest, ThroughDanteSocks5)
{
    std::string error;
    auto dante = ProxyDaemon::Dante(&error);
    ASSERT_TRUE(dante) << error;
    HearAndBeHeard(PROXYTYPE_SOCKS5, dante->Port());
}

TEST_F(RoomVoiceServerTest, ThroughTinyproxyHttpConnect)
{
    std::string error;
    auto tinyproxy = ProxyDaemon::Tinyproxy("", "", &error);
    ASSERT_TRUE(tinyproxy) << error;
    HearAndBeHeard(PROXYTYPE_HTTP11, tinyproxy->Port());
}

}  // namespace
}  // namespace velor::test
