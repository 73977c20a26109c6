// The same login and a message each way through real proxies on loopback (Dante, microsocks,
// tinyproxy), and through a socat relay that cuts every frame into 1-byte pieces.
#include "tests/network/server_connection_fixture.h"
#include "tests/support/proxy_servers.h"

#include <csignal>
#include <string>

namespace velor::test {

namespace {

class ServerConnectionProxyTest : public ServerConnectionTest {
protected:
    // Signs in through whatever the proxy settings say, and exchanges one message each way
    // with bob.
    void LoginAndTalk()
    {
        auto bob = DevPeer::Login(m_server->Port(), u"bob", u"bob123");
        ASSERT_TRUE(bob);
        m_events.clear();
        ASSERT_TRUE(ConnectToServer("alice", "alice123"));
        ASSERT_TRUE(PumpUntil([&] { return IsOnline() && Count(CONNECTION_EVENT_SERVER_MESSAGE); }))
            << "events " << ::testing::PrintToString(Codes()) << ", last error "
            << (Last(CONNECTION_EVENT_FAILED) ? Last(CONNECTION_EVENT_FAILED)->param : 0);
        EXPECT_EQ(m_events.front().code, CONNECTION_EVENT_CONNECTED);

        ASSERT_GT(SendMsg(MSG_SEND_PRIVATE_MESSAGE, "alice", "bob", "through", 0, 1), 0);
        auto got = bob->NextOfKind(devserver::MSG_PRIVATE_MESSAGE, 60000);
        ASSERT_TRUE(got);
        EXPECT_EQ(devserver::DecodeText(got->payload), u"alice;EN C=0 through");

        ASSERT_TRUE(bob->Send(devserver::MSG_SEND_PRIVATE_MESSAGE, u"alice;EN C=0 and back"));
        ASSERT_TRUE(PumpUntil([&] { return !Texts(MSG_PRIVATE_MESSAGE).empty(); }));
        EXPECT_EQ(Texts(MSG_PRIVATE_MESSAGE), std::vector<std::string>{"bob;EN C=0 and back"});
        DisconnectFromServer();
        ASSERT_TRUE(m_server->WaitOnline(u"alice", false, 3s));
        m_events.clear();
    }
};

TEST_F(ServerConnectionProxyTest, DanteSocks4AndSocks5)
{
    StartServer();
    std::string error;
    auto dante = ProxyDaemon::Dante(&error);
    ASSERT_TRUE(dante) << error;
    for (int type : {PROXYTYPE_SOCKS4, PROXYTYPE_SOCKS5}) {
        SCOPED_TRACE(type);
        SetProxyAll("", "127.0.0.1", type, dante->Port(), "");
        LoginAndTalk();
    }
}

// Dante's SOCKS5 reply is followed at once by the server's first message, which arrives while
// the main window plays its connecting animation.
TEST_F(ServerConnectionProxyTest, DanteSocks5MessageDuringTheConnectingAnimation)
{
    ScriptedPeer server((uint16_t)ServerPort(m_index));
    std::string error;
    auto dante = ProxyDaemon::Dante(&error);
    ASSERT_TRUE(dante) << error;
    SetProxyAll("", "127.0.0.1", PROXYTYPE_SOCKS5, dante->Port(), "");
    m_events.clear();
    LoginPastAnEarlyMessage(server);
}

TEST_F(ServerConnectionProxyTest, MicrosocksWithUserAndPassword)
{
    StartServer();
    std::string error;
    auto proxy = ProxyDaemon::Microsocks("velor", "s3cret", &error);
    ASSERT_TRUE(proxy) << error;
    SetProxyAll("velor", "127.0.0.1", PROXYTYPE_SOCKS5, proxy->Port(), "s3cret");
    LoginAndTalk();

    // A wrong password ends the attempt with FAILED; it never goes direct.
    SetProxyAll("velor", "127.0.0.1", PROXYTYPE_SOCKS5, proxy->Port(), "wrong");
    ASSERT_TRUE(ConnectToServer("alice", "alice123"));
    ASSERT_TRUE(PumpUntil([&] { return Count(CONNECTION_EVENT_FAILED) > 0; }));
    EXPECT_EQ(Count(CONNECTION_EVENT_CONNECTED), 0);
    EXPECT_FALSE(m_server->IsOnline(u"alice"));
}

TEST_F(ServerConnectionProxyTest, TinyproxyHttpConnect)
{
    StartServer();
    std::string error;
    auto proxy = ProxyDaemon::Tinyproxy("", "", &error);
    ASSERT_TRUE(proxy) << error;
    SetProxyAll("", "127.0.0.1", PROXYTYPE_HTTP11, proxy->Port(), "");
    LoginAndTalk();
}

TEST_F(ServerConnectionProxyTest, EveryFrameInOneBytePieces)
{
    StartServer(-1);  // any port; the relay takes the server index's port
    std::string error;
    auto relay = ByteRelay::Start(ServerPort(m_index), m_server->Port(), &error);
    ASSERT_TRUE(relay) << error;
    LoginAndTalk();

    // Frames from the server after the login, each arriving one byte at a time.
    ASSERT_TRUE(ConnectToServer("alice", "alice123"));
    ASSERT_TRUE(PumpUntil([&] { return IsOnline() && Count(CONNECTION_EVENT_SERVER_MESSAGE); }));
    m_events.clear();
    std::string bytes;
    for (int i = 0; i < 20; ++i)
        bytes += TextFrame(MSG_PRIVATE_MESSAGE, "bob;EN C=0 " + std::to_string(i));
    ASSERT_TRUE(m_server->SendRaw(u"alice", bytes));
    ASSERT_TRUE(PumpUntil([&] { return Count(CONNECTION_EVENT_SERVER_MESSAGE) >= 20; }));
    auto texts = Texts(MSG_PRIVATE_MESSAGE);
    ASSERT_EQ(texts.size(), 20u);
    EXPECT_EQ(texts.back(), "bob;EN C=0 19");
}

}  // namespace
}  // namespace velor::test
