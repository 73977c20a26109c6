// Two clients, each in its own process with its own server connection and its own voice
// connector, call each other through the development server on loopback: alice (this process)
// offers, bob (this test program again, started as the peer) answers as his script says, and
// what alice says push-to-talk is what bob's wave output plays, after the GSM round trip.
#include "devserver/server.h"
#include "network/AsyncProxySocketLayerWire.h"
#include "network/ServerConnection.h"
#include "tests/Voice/voice_link_support.h"
#include "tests/app/voice_window_host.h"
#include "tests/support/proxy_servers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace voicetest;

namespace {

const char kPeerVariable[] = "VELOR_VOICE_CALL_PEER";

constexpr const char* kServerData =
    "account alice alice123 ordinary Alice\n"
    "account bob bob123 ordinary Bob\n"
    "friend alice bob\n";

// How bob answers and behaves.
enum class PeerScript { Accept, Refuse, DieWhileListening };

// The proxy bob's client goes through (type 0: none).
struct ProxyOrders {
    int type = 0;
    int port = 0;
    std::string user = "-", password = "-";  // "-" for none: the orders are words
};

struct PeerOrders {
    int serverIndex = 0;
    PeerScript script = PeerScript::Accept;
    std::string in, out;  // bob's wave driver files
    ProxyOrders proxy;

    std::string Encode() const
    {
        std::ostringstream s;
        s << serverIndex << ' ' << static_cast<int>(script) << ' ' << in << ' ' << out << ' ' << proxy.type << ' '
          << proxy.port << ' ' << proxy.user << ' ' << proxy.password;
        return s.str();
    }
    static bool Decode(const char* text, PeerOrders& orders)
    {
        std::istringstream s(text);
        int script = 0;
        s >> orders.serverIndex >> script >> orders.in >> orders.out >> orders.proxy.type >> orders.proxy.port >>
            orders.proxy.user >> orders.proxy.password;
        orders.script = static_cast<PeerScript>(script);
        return !s.fail();
    }
};

// One client: a main window on the real server connection that hands the voice kinds to the
// dispatcher's voice rows, and the private windows those open.
class VoiceClient {
public:
    VoiceClient() : m_Host(ServerVoiceSender())
    {
        m_hMainWnd = velor::testing::CreateTestWindow([this](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
            if (m == WM_CONNECTION_EVENT)
                return OnConnectionEvent(static_cast<int>(wp), lp);
            return DefWindowProcA(h, m, wp, lp);
        });
    }
    ~VoiceClient()
    {
        DisconnectFromServer();
        velor::test::PumpPending();
        InitServerConnection(nullptr);
        m_Host.m_Windows.clear();
        DestroyWindow(m_hMainWnd);
    }
    // Through the proxy when a type is given (the server connection and the voice link's
    // connecting socket follow it).
    bool SignIn(const char* user, const char* password, const ProxyOrders& proxy = {})
    {
        if (!InitServerConnection(m_hMainWnd))
            return false;
        if (proxy.type) {
            auto word = [](const std::string& w) { return w == "-" ? std::string() : w; };
            SetProxyAll(word(proxy.user).c_str(), "127.0.0.1", proxy.type, proxy.port, word(proxy.password).c_str());
        }
        if (!ConnectToServer(user, password))
            return false;
        return velor::test::PumpUntil([&] { return m_bLoggedIn; });
    }

    LRESULT OnConnectionEvent(int code, LPARAM lParam)
    {
        if (code == CONNECTION_EVENT_LOGGED_IN)
            m_bLoggedIn = true;
        if (code != CONNECTION_EVENT_SERVER_MESSAGE)
            return 0;
        const auto& holder = *reinterpret_cast<MsgHolderStruct*>(lParam);
        const int kind = holder.message->kind;
        kinds.push_back(kind);
        if (kind == MSG_USER_CHANGE_STATE) {
            const auto& record = static_cast<const CMsgUserChangeState&>(*holder.message);
            const bool online = record.user.state >= 0;
            m_Online[std::string(record.user.name)] = online;
            if (ScriptedVoiceWindow* w = m_Host.Window(record.user.name)) {
                w->m_bOnline = online;
                w->m_Link.OnFriendPresence(online);
            }
        } else if (kind == MSG_VOICE_REQUEST) {
            OnIncomingVoiceCall(m_Host, holder);
        } else {
            RouteVoiceMessage(m_Host, holder);
        }
        return 0;
    }
    bool IsOnline(const std::string& name) { return m_Online[name]; }

    HWND m_hMainWnd = nullptr;
    ScriptedDispatchHost m_Host;
    bool m_bLoggedIn = false;
    std::map<std::string, bool> m_Online;
    std::vector<int> kinds;
};

class VoiceCallTest : public VoiceAppTest {
protected:
    void SetUp() override
    {
        VoiceAppTest::SetUp();
        g_OwnUserInfo.name = "";
        std::mt19937 random(std::random_device{}());
        for (int tries = 0; tries < 50 && !m_server; ++tries) {
            const int index = 200 + static_cast<int>(random() % 4800);
            devserver::Directory dir;
            std::string error;
            ASSERT_TRUE(devserver::Directory::Parse(kServerData, dir, error)) << error;
            devserver::ServerOptions options;
            options.port = static_cast<uint16_t>(SERVER_BASE_PORT + 5 * index);
            auto server = std::make_unique<devserver::Server>(std::move(dir), std::move(options));
            if (server->Start(error)) {
                m_server = std::move(server);
                m_index = index;
            }
        }
        ASSERT_TRUE(m_server);
        g_nServerIndex = m_index;
        m_client = std::make_unique<VoiceClient>();
        m_peerIn = m_in + ".bob";
        m_peerOut = m_out + ".bob";
    }
    void TearDown() override
    {
        StopPeer();
        ForgetConnectorHooks();
        m_client.reset();
        if (m_server)
            m_server->Stop();
        std::remove(m_peerIn.c_str());
        std::remove(m_peerOut.c_str());
        VoiceAppTest::TearDown();
    }

    void StartPeer(PeerScript script, const ProxyOrders& proxy)
    {
        PeerOrders orders;
        orders.serverIndex = m_index;
        orders.script = script;
        orders.in = m_peerIn;
        orders.out = m_peerOut;
        orders.proxy = proxy;
        const std::string variable = std::string(kPeerVariable) + "=" + orders.Encode();
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            env.emplace_back(*e);
        env.push_back(variable);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string self = "/proc/self/exe";
        std::string filter = "--gtest_filter=VoiceCallPeer.AnswersAsTold";
        char* argv[] = {self.data(), filter.data(), nullptr};
        ASSERT_EQ(posix_spawn(&m_peer, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    }
    // Waits, pumping, for bob's process to end; its exit status.
    int WaitForPeer(int ms = 60000)
    {
        int status = -1;
        const bool ended = Until(
            [&] {
                if (m_peer <= 0)
                    return true;
                if (waitpid(m_peer, &status, WNOHANG) == m_peer) {
                    m_peer = 0;
                    return true;
                }
                return false;
            },
            ms);
        return ended ? status : -1;
    }
    void StopPeer()
    {
        if (m_peer > 0) {
            kill(m_peer, SIGKILL);
            waitpid(m_peer, nullptr, 0);
            m_peer = 0;
        }
    }
    // Alice signs in, bob comes online, alice opens bob's window and offers a call.
    ScriptedVoiceWindow* SignInAndOffer(PeerScript script, const ProxyOrders& proxy = {})
    {
        if (!m_client->SignIn("alice", "alice123"))
            return nullptr;
        StartPeer(script, proxy);
        if (!Until([&] { return m_client->IsOnline("bob"); }))
            return nullptr;
        ScriptedVoiceWindow* bob = m_client->m_Host.WindowOf(m_client->m_Host.OpenChatWindowFor("bob"));
        bob->m_Folder = m_folder;
        bob->m_Link.OnVoiceButton();
        return bob;
    }
    // Alice talks push-to-talk, recording what she sends, for `buffers` capture buffers.
    int Talk(ScriptedVoiceWindow& bob, int buffers)
    {
        int sent = 0;
        CountSent(GetSoundConnector(), &sent);
        bob.ClickRecord();
        bob.ClickTalk();
        EXPECT_TRUE(Until([&] { return sent >= buffers; }));
        bob.ClickTalk();
        StopCounting(GetSoundConnector());
        return sent;
    }
    void ExpectBobPlayed(const std::vector<short>& said, int talked, double correlation)
    {
        const std::vector<short> played = AsSamples(ReadAll(m_peerOut));
        ASSERT_GE(played.size(), static_cast<size_t>(talked - 1) * 2000) << "bob played too little";
        int lag = 0;
        const double c = BestCorrelation(said, played, 40, &lag);
        EXPECT_GT(c, correlation) << "lag " << lag;
        RecordProperty("correlation", std::to_string(c));
        RecordProperty("lag_samples", lag);
        EXPECT_LT(lag, 8);  // GSM delays a few samples; the grouping delays time, not samples
    }
    // A whole call: alice says `said` for six capture buffers and bob must play it with at
    // least the correlation given.
    void Call(const std::vector<short>& said, double correlation, const ProxyOrders& proxy = {})
    {
        WriteAll(m_in, Samples(said));
        ScriptedVoiceWindow* bob = SignInAndOffer(PeerScript::Accept, proxy);
        ASSERT_TRUE(bob);
        ASSERT_TRUE(Until([&] { return bob->m_bVoiceReady; })) << "the call did not come up";
        EXPECT_EQ(bob->m_Notices.front(), "Waiting for user bob answer to your request");
        EXPECT_EQ(bob->m_Notices.back(), "System is now ready for send voice");
        const int talked = Talk(*bob, 6);
        const std::string clip = std::string(GetSoundConnector().GetRecordPath());
        // Let bob play what was sent, then hang up; bob's process sees the link end and leaves.
        Until([&] { return ReadAll(m_peerOut).size() >= static_cast<size_t>(talked - 1) * 4000; }, 5000);
        bob->m_Link.OnVoiceButton();
        EXPECT_EQ(g_pVoiceLinkDlg, nullptr);
        const int status = WaitForPeer();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "bob's process: " << status;
        ExpectBobPlayed(said, talked, correlation);
        // What alice sent is in her clip: the header and one record per packet.
        std::string path = clip;
        std::replace(path.begin(), path.end(), '\\', '/');
        const std::vector<unsigned char> bytes = ReadAll(path);
        ASSERT_GT(bytes.size(), 18u);
        const int records = ClipRecords(bytes);
        EXPECT_GE(records, talked - 1);
    }

    const std::string m_folder = std::string(::testing::TempDir()) + "velor_call_" + std::to_string(getpid());
    std::unique_ptr<devserver::Server> m_server;
    int m_index = 0;
    std::unique_ptr<VoiceClient> m_client;
    std::string m_peerIn, m_peerOut;
    pid_t m_peer = 0;
};

TEST_F(VoiceCallTest, AliceCallsBobWhoAcceptsAndHearsHer)
{
    Call(Sweep(8000 * 10), 0.95);
}

// A spoken phrase keeps less of itself through GSM than a tone (about 10 dB).
TEST_F(VoiceCallTest, BobHearsASpokenPhrase)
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
    Call(speech, 0.85);
}

// Bob's client calls back through each kind of proxy; alice listens directly.
TEST_F(VoiceCallTest, TheCalleeConnectsThroughDanteSocks4)
{
    std::string error;
    auto dante = velor::test::ProxyDaemon::Dante(&error);
    ASSERT_TRUE(dante) << error;
    Call(Sweep(8000 * 10), 0.95, {PROXYTYPE_SOCKS4, dante->Port()});
}

TEST_F(VoiceCallTest, TheCalleeConnectsThroughDanteSocks5)
{
    std::string error;
    auto dante = velor::test::ProxyDaemon::Dante(&error);
    ASSERT_TRUE(dante) << error;
    Call(Sweep(8000 * 10), 0.95, {PROXYTYPE_SOCKS5, dante->Port()});
}

TEST_F(VoiceCallTest, TheCalleeConnectsThroughMicrosocksWithAPassword)
{
    std::string error;
    auto microsocks = velor::test::ProxyDaemon::Microsocks("velor", "s3cret", &error);
    ASSERT_TRUE(microsocks) << error;
    Call(Sweep(8000 * 10), 0.95, {PROXYTYPE_SOCKS5, microsocks->Port(), "velor", "s3cret"});
}

TEST_F(VoiceCallTest, TheCalleeConnectsThroughTinyproxy)
{
    std::string error;
    auto tinyproxy = velor::test::ProxyDaemon::Tinyproxy("", "", &error);
    ASSERT_TRUE(tinyproxy) << error;
    Call(Sweep(8000 * 10), 0.95, {PROXYTYPE_HTTP11, tinyproxy->Port()});
}

// Alice hangs up while her talk is locked on: her capture stops, the lock comes off, and bob's
// client sees the link end (its process leaves normally).
TEST_F(VoiceCallTest, AliceHangsUpMidTalk)
{
    WriteAll(m_in, Samples(Sweep(8000 * 30)));
    ScriptedVoiceWindow* bob = SignInAndOffer(PeerScript::Accept);
    ASSERT_TRUE(bob);
    ASSERT_TRUE(Until([&] { return bob->m_bVoiceReady; }));
    int sent = 0;
    CountSent(GetSoundConnector(), &sent);
    bob->ClickTalkLock();
    ASSERT_TRUE(Until([&] { return sent >= 2; }));
    bob->m_Link.OnVoiceButton();
    EXPECT_FALSE(GetSoundConnector().IsCapturing());
    EXPECT_FALSE(bob->m_Checked[ScriptedVoiceWindow::kTalkLock]);
    EXPECT_FALSE(bob->m_Checked[ScriptedVoiceWindow::kTalkButton]);
    EXPECT_EQ(g_pVoiceLinkDlg, nullptr);
    const int status = WaitForPeer();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "bob's process: " << status;
}

TEST_F(VoiceCallTest, BobRefuses)
{
    ScriptedVoiceWindow* bob = SignInAndOffer(PeerScript::Refuse);
    ASSERT_TRUE(bob);
    ASSERT_TRUE(Until([&] { return !bob->m_Boxes.empty(); }));
    EXPECT_EQ(bob->m_Notices.back(), "User bob doesn't accept your voice request");
    EXPECT_EQ(g_pVoiceLinkDlg, nullptr);
    EXPECT_FALSE(bob->m_Link.IsVoiceOfferOutstanding());
    EXPECT_EQ(WaitForPeer(), 0);
}

// Bob's client dies in the middle of alice's talk: alice's link closes, the window hears
// WM_VOICE_CLOSED, and the voice button is hers again.
TEST_F(VoiceCallTest, BobsClientDiesMidTalk)
{
    WriteAll(m_in, Samples(Sine(8000 * 30, 300)));
    ScriptedVoiceWindow* bob = SignInAndOffer(PeerScript::DieWhileListening);
    ASSERT_TRUE(bob);
    ASSERT_TRUE(Until([&] { return bob->m_bVoiceReady; }));
    bob->ClickTalkLock();
    ASSERT_TRUE(GetSoundConnector().IsCapturing());
    const int status = WaitForPeer();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    ASSERT_TRUE(Until([&] { return !bob->m_bVoiceReady; }));
    EXPECT_EQ(g_pVoiceLinkDlg, nullptr);
    EXPECT_FALSE(GetSoundConnector().IsCapturing());
    EXPECT_FALSE(bob->m_Checked[ScriptedVoiceWindow::kTalkLock]);
    EXPECT_FALSE(bob->m_Checked[ScriptedVoiceWindow::kVoiceButton]);
    EXPECT_EQ(bob->m_Notices.back(), "Your voice connection with user bob is canceled");
    EXPECT_FALSE(bob->m_Link.IsVoiceOfferOutstanding());
    // The server tells alice that bob has gone: the voice button waits for him to come back.
    ASSERT_TRUE(Until([&] { return !m_client->IsOnline("bob"); }, 70000));
    EXPECT_FALSE(bob->m_Link.IsVoiceButtonEnabled());
}

// Bob's side, run in a process of its own by the tests above.
class VoiceCallPeer : public VoiceAppTest {};

TEST_F(VoiceCallPeer, AnswersAsTold)
{
    const char* ordersText = std::getenv(kPeerVariable);
    if (!ordersText)
        GTEST_SKIP() << "run by the call tests as the called client";
    PeerOrders orders;
    ASSERT_TRUE(PeerOrders::Decode(ordersText, orders));
    velor::platform::SetWaveDriver(std::make_unique<velor::platform::FileWaveDriver>(orders.in, orders.out));
    g_OwnUserInfo.name = "";
    g_nServerIndex = orders.serverIndex;
    AnswerBoxes(orders.script == PeerScript::Refuse ? 7 : 6);
    VoiceClient client;
    ASSERT_TRUE(client.SignIn("bob", "bob123", orders.proxy));
    ASSERT_TRUE(Until([&] { return !m_boxes.empty(); })) << "no call came";
    if (orders.script == PeerScript::Refuse) {
        velor::test::PumpPending();
        return;
    }
    ScriptedVoiceWindow* alice = client.m_Host.Window("alice");
    ASSERT_TRUE(alice);
    ASSERT_TRUE(Until([&] { return alice->m_bVoiceReady; }));
    // The socket's real peer (below the proxy layer, which names the target): the proxy when
    // there is one.
    sockaddr_in peer{};
    int length = sizeof peer;
    ASSERT_EQ(getpeername(GetSoundConnector().GetSocketA().GetSocketHandle(), reinterpret_cast<sockaddr*>(&peer), &length), 0);
    if (orders.proxy.type)
        EXPECT_EQ(ntohs(peer.sin_port), orders.proxy.port);
    else
        EXPECT_NE(ntohs(peer.sin_port), 0);
    if (orders.script == PeerScript::DieWhileListening) {
        // Dies once some of alice's talk has been played.
        Until([&] { return ReadAll(orders.out).size() >= 4000; }, 20000);
        raise(SIGKILL);
    }
    ASSERT_TRUE(Until([&] { return !alice->m_bVoiceReady; }));
}

}  // namespace
