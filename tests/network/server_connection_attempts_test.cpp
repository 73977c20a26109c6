// How a connection attempt and a connection end against servers, proxies and files that do not
// behave: a message before the login answer while the main window animates, a server that never
// answers, a close behind a burst of messages while the dispatcher shows a box, proxies that
// fail inside the connect, and server-address files and stored settings written by hand.
#include "network/ServerHost.h"
#include "platform/win/clock.h"
#include "tests/network/server_connection_fixture.h"

#include <unistd.h>

namespace velor::test {
namespace {

// Runs a test body in another current folder, and comes back whatever the body did.
class InFolder {
public:
    explicit InFolder(const std::string& dir)
    {
        if (getcwd(m_old, sizeof m_old) && chdir(dir.c_str()) == 0)
            m_moved = true;
    }
    ~InFolder()
    {
        if (m_moved)
            (void)!chdir(m_old);
    }
    bool Moved() const { return m_moved; }

private:
    char m_old[4096] = {};
    bool m_moved = false;
};

void WriteHostFile(const std::string& contents)
{
    FILE* f = fopen(SERVER_HOST_FILE, "wb");
    ASSERT_NE(f, nullptr);
    fwrite(contents.data(), 1, contents.size(), f);
    fclose(f);
}

TEST_F(ServerConnectionTest, MessageDuringTheConnectingAnimationIsNotLost)
{
    ScriptedPeer server((uint16_t)ServerPort(m_index));
    LoginPastAnEarlyMessage(server);
}

// A server that takes the connection and the hello and never answers: the attempt fails on the
// program's clock like a refused connection, and the next attempt (the reconnect timer's) runs.
TEST_F(ServerConnectionTest, LoginWithoutAnAnswerFailsInBoundedTime)
{
    ScriptedPeer server((uint16_t)ServerPort(m_index));
    velor::platform::UseVirtualClock();
    ASSERT_TRUE(ConnectToServer("alice", "alice123"));
    ASSERT_TRUE(server.Accept());
    std::string hello;
    ASSERT_TRUE(PumpUntil([&] {
        hello += server.ReadAvailable();
        return hello.size() >= kAliceHelloBytes;
    }));

    velor::platform::AdvanceClock(LOGIN_ANSWER_TIMEOUT_MS - 1);
    PumpPending();
    EXPECT_EQ(State(), ServerConnectionState::Connecting);
    velor::platform::AdvanceClock(1);
    ASSERT_TRUE(PumpUntil([&] { return Count(CONNECTION_EVENT_FAILED) > 0; }));
    EXPECT_EQ(Codes(), (std::vector<int>{CONNECTION_EVENT_CONNECTED, CONNECTION_EVENT_FAILED}));
    EXPECT_EQ(Last(CONNECTION_EVENT_FAILED)->param, WSAETIMEDOUT);
    EXPECT_EQ(State(), ServerConnectionState::Idle);

    // The reconnect is not refused with ERROR_ALREADY_EXISTS, and a server that answers signs
    // the user in; its answer stops the clock of the login.
    m_events.clear();
    ASSERT_TRUE(ConnectToServer("alice", "alice123"));
    ASSERT_TRUE(server.Accept());
    hello.clear();
    ASSERT_TRUE(PumpUntil([&] {
        hello += server.ReadAvailable();
        return hello.size() >= kAliceHelloBytes;
    }));
    ASSERT_TRUE(server.Write(AliceLoginAnswer()));
    ASSERT_TRUE(PumpUntil([&] { return IsOnline(); }));
    velor::platform::AdvanceClock(2 * LOGIN_ANSWER_TIMEOUT_MS);
    PumpPending();
    EXPECT_TRUE(IsOnline());
    EXPECT_EQ(Count(CONNECTION_EVENT_FAILED), 0);
}

// The server sends the login answer and five messages in one write, then closes, while the
// dispatcher shows a box (a nested pump) for the login answer. Every message it sent is
// delivered before the loss is reported. A sign-out inside the box still ends delivery there.
TEST_F(ServerConnectionTest, MessagesBeforeAServerCloseAreDeliveredFirst)
{
    StartServer();
    std::string burst = AliceLoginAnswer();
    std::vector<std::string> sent;
    for (int i = 1; i <= 5; ++i) {
        sent.push_back("bob;EN C=0 message " + std::to_string(i));
        burst += TextFrame(MSG_PRIVATE_MESSAGE, sent.back());
    }
    struct Case {
        const char* name;
        bool signOutInTheBox;
        std::vector<std::string> delivered;
        int lastCode;
    };
    const Case cases[] = {
        {"server closes", false, sent, CONNECTION_EVENT_LOST},
        {"user signs out in the box", true, {}, CONNECTION_EVENT_CLOSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_events.clear();
        m_server->ScriptNextHello({u"alice", burst, false, true});
        m_onMessage = [&](MsgHolderStruct& holder) {
            if (holder.message->kind != MSG_OK_BE_ONLINE)
                return;
            // The box stays open until the server's close has reached the socket.
            EXPECT_TRUE(PumpUntil([] { return !GetServerSocket().IsCreated(); }));
            if (c.signOutInTheBox)
                DisconnectFromServer();
        };
        ASSERT_TRUE(ConnectToServer("alice", "alice123"));
        ASSERT_TRUE(PumpUntil([&] { return Count(c.lastCode) > 0; }))
            << "events " << ::testing::PrintToString(Codes());
        PumpPending();
        std::vector<int> expected = {CONNECTION_EVENT_CONNECTED, CONNECTION_EVENT_LOGGED_IN,
                                     CONNECTION_EVENT_SERVER_MESSAGE};
        expected.insert(expected.end(), c.delivered.size(), CONNECTION_EVENT_SERVER_MESSAGE);
        expected.push_back(c.lastCode);
        EXPECT_EQ(Codes(), expected);
        EXPECT_EQ(Texts(MSG_PRIVATE_MESSAGE), c.delivered);
        EXPECT_EQ(State(), ServerConnectionState::Idle);
        m_onMessage = nullptr;
    }
}

// A proxy that fails inside the connect, at once or a little later: the main window hears of
// the failed attempt once, and the module is ready for the next one.
TEST_F(ServerConnectionTest, OneFailureEventPerFailedAttempt)
{
    velor::net::SetResolver([](const std::string&) -> std::optional<ULONG> { return std::nullopt; });
    struct Case {
        const char* name;
        const char* proxyHost;
        int proxyPort;
        BOOL started;  // what ConnectToServer returns
    };
    const Case cases[] = {
        {"proxy port unset", "127.0.0.1", -1, FALSE},
        {"proxy host unknown", "proxy.invalid", 1080, FALSE},
        {"nobody listens at the proxy's port", "127.0.0.1", ServerPort(m_index), TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetProxyAll("", c.proxyHost, PROXYTYPE_SOCKS5, c.proxyPort, "");
        m_events.clear();
        SetLastError(0);
        EXPECT_EQ(ConnectToServer("alice", "alice123"), c.started);
        if (!c.started) {
            EXPECT_NE(GetLastError(), 0u);
        }
        ASSERT_TRUE(PumpUntil([&] {
            return Count(CONNECTION_EVENT_FAILED) > 0 && State() == ServerConnectionState::Idle;
        }));
        PumpPending();
        EXPECT_EQ(Codes(), std::vector<int>{CONNECTION_EVENT_FAILED});
        EXPECT_EQ(Last(CONNECTION_EVENT_FAILED)->param, PROXYERROR_NOCONN);
    }
    velor::net::SetResolver(nullptr);
}

// A server-address file written by `echo` or an editor ends with a line end; blanks around the
// address are no part of it either.
TEST_F(ServerConnectionTest, HostFileWithALineEndConnects)
{
    StartServer();
    InFolder folder(m_dir);
    ASSERT_TRUE(folder.Moved());
    for (const char* contents : {"127.0.0.1\n", "127.0.0.1\r\n", " \t127.0.0.1 \r\n\r\n"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(contents)));
        WriteHostFile(contents);
        m_events.clear();
        LoginAlice();
        DisconnectFromServer();
        ASSERT_TRUE(m_server->WaitOnline(u"alice", false, 3s));
    }
    unlink(SERVER_HOST_FILE);
}

// A stored proxy type that names no protocol means no proxy: the login goes direct, and the
// setting is stored back as "0".
TEST_F(ServerConnectionTest, StoredProxyTypeOutsideTheProtocolsMeansNoProxy)
{
    StartServer();
    for (const char* stored : {"5", "-1", "1000"}) {
        SCOPED_TRACE(stored);
        m_settings.SetSetting(stored, "ProxyType");
        m_settings.SetSetting("127.0.0.1", "ProxyHost");
        m_settings.SetSetting("9", "ProxyPort");
        ASSERT_TRUE(InitServerConnection(m_window));
        int type = -5, port = 0;
        CString host, user, pass;
        GetProxyAll(type, host, port, user, pass);
        EXPECT_EQ(type, PROXYTYPE_NOPROXY);
        EXPECT_EQ(m_settings.GetSetting("ProxyType"), "0");
        m_events.clear();
        LoginAlice();
        DisconnectFromServer();
        ASSERT_TRUE(m_server->WaitOnline(u"alice", false, 3s));
    }
}

}  // namespace
}  // namespace velor::test
