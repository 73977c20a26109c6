// The server connection against the development server on loopback: login and its refusals,
// the hello's bytes and moment, every kind SendMsg builds, the events of closes, the proxy
// settings through the settings map, the keep-alive on the program's clock, and hostile input
// from the server.
#include "app/KeepAliveThread.h"
#include "GUIClasses/PersianText.h"
#include "network/ServerHost.h"
#include "network/ServerReceiveBuffer.h"
#include "platform/win/clock.h"
#include "platform/win/testing.h"
#include "tests/network/server_connection_fixture.h"

#include <thread>
#include <unistd.h>

namespace velor::test {
namespace {

using devserver::Ascii;
using devserver::DecodeText;
using devserver::EncodeFrame;
using devserver::EncodeText;

TEST_F(ServerConnectionTest, LoginSendsTheHelloAfterConnectedReturns)
{
    StartServer();
    bool helloBeforeReturn = true;
    m_onConnected = [&] {
        // The main window plays its animation here; nothing may reach the server meanwhile.
        PumpUntil([] { return false; }, 150);
        helloBeforeReturn = !m_server->ReceivedFrames().empty();
    };
    ASSERT_TRUE(ConnectToServer("alice", "alice123"));
    EXPECT_EQ(State(), ServerConnectionState::Connecting);
    ASSERT_TRUE(PumpUntil([&] { return IsOnline() && Count(CONNECTION_EVENT_SERVER_MESSAGE); }));
    EXPECT_FALSE(helloBeforeReturn);

    std::vector<int> expected = {CONNECTION_EVENT_CONNECTED, CONNECTION_EVENT_LOGGED_IN,
                                 CONNECTION_EVENT_SERVER_MESSAGE};
    EXPECT_EQ(Codes(), expected);
    EXPECT_EQ(m_events.back().kind, MSG_OK_BE_ONLINE);
    EXPECT_EQ(m_events.back().classId, MESSAGE_CLASS_OK_BE_ONLINE);

    // The hello: L = 2 + 52, kind 101, "alice;alice123;4.980116;0;" in UTF-16LE.
    auto frames = m_server->ReceivedFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(EncodeFrame(frames[0].frame.kind, frames[0].frame.payload),
              Int32(54) + std::string("\x65\x00", 2) + EncodeText(u"alice;alice123;4.980116;0;"));

    CString address;
    EXPECT_TRUE(GetLocalServerAddress(address));
    EXPECT_EQ(address, "127.0.0.1");
    SetLastError(0);
    EXPECT_FALSE(ConnectToServer("alice", "alice123"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
}

TEST_F(ServerConnectionTest, ScriptedRefusalsEndTheAttemptWithTheirCode)
{
    StartServer();
    struct Case {
        const char* name;
        std::string answer;
        int error;
    };
    const Case cases[] = {
        {"kind 0", TextFrame(MSG_LOGIN_DENIED_0, ""), LOGIN_REFUSED_0},
        {"kind 1", TextFrame(MSG_LOGIN_DENIED_1, ""), LOGIN_REFUSED_1},
        {"kind 2", TextFrame(MSG_LOGIN_DENIED_2, ""), LOGIN_REFUSED_2},
        {"kind 56", TextFrame(MSG_LOGIN_DENIED_56, ""), LOGIN_REFUSED_56},
        {"kind 34", TextFrame(MSG_OLD_VERSION, "Please install version 5"), LOGIN_REFUSED_OLD_VERSION},
        // The rest of the read after a refusal is not delivered.
        {"kind 1, then a message", TextFrame(MSG_LOGIN_DENIED_1, "") + TextFrame(MSG_PRIVATE_MESSAGE, "bob;EN C=0 hi"), LOGIN_REFUSED_1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_events.clear();
        m_server->ScriptNextHello({u"alice", c.answer, false, false});
        ASSERT_TRUE(ConnectToServer("alice", "alice123"));
        ASSERT_TRUE(PumpUntil([&] { return Count(CONNECTION_EVENT_FAILED) > 0; }));
        PumpUntil([] { return false; }, 30);
        EXPECT_EQ(Codes(), (std::vector<int>{CONNECTION_EVENT_CONNECTED, CONNECTION_EVENT_FAILED}));
        EXPECT_EQ(Last(CONNECTION_EVENT_FAILED)->param, c.error);
        // The close after a refusal is silent and leaves the module idle.
        EXPECT_EQ(State(), ServerConnectionState::Idle);
        EXPECT_FALSE(IsOnline());
    }
    EXPECT_EQ(GetOldVersionText(), ReorderForDisplay("Please install version 5"));
}

// Messages before the login answer are delivered while the attempt stays in state 1; the login
// answer is LOGGED_IN and then SERVER_MESSAGE, and what follows it in the same read comes after,
// in order.
TEST_F(ServerConnectionTest, LoginSettlesOnTheAnswerAmongOtherFrames)
{
    StartServer();
    m_server->ScriptNextHello({u"alice",
                               TextFrame(MSG_PRIVATE_MESSAGE, "bob;EN C=0 early") +
                                   TextFrame(MSG_OK_BE_ONLINE, "alice;-1;0;Alice;;0;|") +
                                   TextFrame(MSG_PRIVATE_MESSAGE, "bob;EN C=0 late") + TextFrame(MSG_CHATROOMS_LIST, "Lobby=1;"),
                               true, false});
    std::vector<std::pair<uint16_t, ServerConnectionState>> delivered;  // kind, state meanwhile
    m_onMessage = [&](MsgHolderStruct& holder) { delivered.emplace_back(holder.message->kind, State()); };
    ASSERT_TRUE(ConnectToServer("alice", "alice123"));
    ASSERT_TRUE(PumpUntil([&] { return delivered.size() >= 4; }));
    EXPECT_EQ(Codes(), (std::vector<int>{CONNECTION_EVENT_CONNECTED, CONNECTION_EVENT_SERVER_MESSAGE,
                                         CONNECTION_EVENT_LOGGED_IN, CONNECTION_EVENT_SERVER_MESSAGE,
                                         CONNECTION_EVENT_SERVER_MESSAGE,
                                         CONNECTION_EVENT_SERVER_MESSAGE}));
    using S = ServerConnectionState;
    EXPECT_EQ(delivered, (std::vector<std::pair<uint16_t, S>>{
                             {MSG_PRIVATE_MESSAGE, S::Connecting}, {MSG_OK_BE_ONLINE, S::LoggedIn},
                             {MSG_PRIVATE_MESSAGE, S::LoggedIn}, {MSG_CHATROOMS_LIST, S::LoggedIn}}));
    EXPECT_EQ(Texts(MSG_PRIVATE_MESSAGE),
              (std::vector<std::string>{"bob;EN C=0 early", "bob;EN C=0 late"}));
}

TEST_F(ServerConnectionTest, ServerRefusalsArriveAsTheirCodes)
{
    StartServer();
    auto bob = DevPeer::Login(m_server->Port(), u"bob", u"bob123");
    ASSERT_TRUE(bob);

    struct Case {
        const char* user;
        const char* password;
        int error;
    };
    const Case cases[] = {
        {"nobody", "x", LOGIN_REFUSED_1},
        {"alice", "wrong", LOGIN_REFUSED_2},
        {"bob", "bob123", LOGIN_REFUSED_56},  // already online
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        m_events.clear();
        ASSERT_TRUE(ConnectToServer(c.user, c.password));
        ASSERT_TRUE(PumpUntil([&] { return Count(CONNECTION_EVENT_FAILED) > 0; }));
        EXPECT_EQ(Last(CONNECTION_EVENT_FAILED)->param, c.error);
        EXPECT_EQ(State(), ServerConnectionState::Idle);
    }
}

TEST_F(ServerConnectionTest, ConnectFailuresAndClosesWhileConnecting)
{
    // Nobody listens on the port: FAILED with the socket's error.
    ASSERT_TRUE(ConnectToServer("alice", "alice123"));
    ASSERT_TRUE(PumpUntil([&] { return Count(CONNECTION_EVENT_FAILED) > 0; }));
    EXPECT_EQ(Codes(), (std::vector<int>{CONNECTION_EVENT_FAILED}));
    EXPECT_EQ(Last(CONNECTION_EVENT_FAILED)->param, WSAECONNREFUSED);
    EXPECT_EQ(State(), ServerConnectionState::Idle);

    // The server closes without an answer: FAILED, and no event for the close after it.
    StartServer();
    m_events.clear();
    m_server->ScriptNextHello({u"", "", false, true});
    ASSERT_TRUE(ConnectToServer("alice", "alice123"));
    ASSERT_TRUE(PumpUntil([&] { return Count(CONNECTION_EVENT_FAILED) > 0; }));
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(Codes(), (std::vector<int>{CONNECTION_EVENT_CONNECTED, CONNECTION_EVENT_FAILED}));
    EXPECT_EQ(State(), ServerConnectionState::Idle);
}

// A connect that fails at once (a TCP connect to a multicast address is refused by the kernel
// before any packet goes out): FAILED with the error, then the close's CLOSED, FALSE with the
// error, and the module idle for the next attempt.
TEST_F(ServerConnectionTest, ImmediateConnectErrorReportsAndCloses)
{
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(m_dir.c_str()), 0);
    FILE* f = fopen(SERVER_HOST_FILE, "wb");
    ASSERT_NE(f, nullptr);
    fputs("224.0.0.1", f);
    fclose(f);
    SetLastError(0);
    const BOOL started = ConnectToServer("alice", "alice123");
    const DWORD error = GetLastError();
    unlink(SERVER_HOST_FILE);
    ASSERT_EQ(chdir(old), 0);
    ASSERT_FALSE(started) << "the kernel did not refuse the connect at once";
    EXPECT_EQ(Codes(), (std::vector<int>{CONNECTION_EVENT_FAILED, CONNECTION_EVENT_CLOSED}));
    EXPECT_EQ(Last(CONNECTION_EVENT_FAILED)->param, (LPARAM)error);
    EXPECT_NE(error, 0u);
    EXPECT_EQ(State(), ServerConnectionState::Idle);
    EXPECT_FALSE(GetServerSocket().IsCreated());

    StartServer();
    m_events.clear();
    LoginAlice();
}

TEST_F(ServerConnectionTest, ClosesReportedByState)
{
    StartServer();
    // Disconnect while logged in: exactly one CLOSED.
    LoginAlice();
    m_events.clear();
    DisconnectFromServer();
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(Codes(), (std::vector<int>{CONNECTION_EVENT_CLOSED}));
    EXPECT_EQ(State(), ServerConnectionState::Idle);
    DisconnectFromServer();  // idle: nothing
    EXPECT_EQ(Count(CONNECTION_EVENT_CLOSED), 1);

    // The server goes away while logged in: LOST.
    ASSERT_TRUE(m_server->WaitOnline(u"alice", false, 3s));
    LoginAlice();
    m_events.clear();
    m_server->Stop();
    ASSERT_TRUE(PumpUntil([&] { return Count(CONNECTION_EVENT_LOST) > 0; }));
    EXPECT_EQ(Codes(), (std::vector<int>{CONNECTION_EVENT_LOST}));
    EXPECT_EQ(State(), ServerConnectionState::Idle);
    EXPECT_FALSE(IsOnline());
}

TEST_F(ServerConnectionTest, SendMsgBuildsEveryKind)
{
    StartServer();
    EXPECT_EQ(SendMsg(MSG_KEEP_ALIVE), -1);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_LOGGED_IN);
    CString address = "unchanged";
    EXPECT_FALSE(GetLocalServerAddress(address));
    EXPECT_EQ(address, "unchanged");
    LoginAlice();

    struct Sent {
        uint16_t kind;
        std::string payload;
    };
    std::vector<Sent> expected;
    auto words = [](int32_t w0, int32_t w1, const std::u16string& text) {
        return Int32(w0) + Int32(w1) + EncodeText(text);
    };
    for (int kind : {14, 18, 37, 38, 40, 41, 42, 43, 49, 50, 51, 109, 110, 111, 130, 131, 132}) {
        ASSERT_GT(SendMsg(kind, "bob"), 0) << kind;
        expected.push_back({(uint16_t)kind, EncodeText(u"bob;")});
    }
    // Kind 17 takes the peer name like the other offers; its class is the file offer's, so the
    // name with its ';' is the offer's peer, followed by the empty name and spare fields.
    ASSERT_GT(SendMsg(MSG_FILE_OFFER, "bob"), 0);
    expected.push_back({MSG_FILE_OFFER, words(0, 0, u"bob;;;;")});
    for (int kind : {20, 39, 44, 45}) {
        ASSERT_GT(SendMsg(kind, 1234, 4011, "bob"), 0) << kind;
        expected.push_back({(uint16_t)kind, words(4011, 1234, u"bob;127.0.0.1;")});
    }
    ASSERT_GT(SendMsg(MSG_SEND_PRIVATE_MESSAGE, "alice", "bob", "salam", 5, 1), 0);
    expected.push_back({MSG_SEND_PRIVATE_MESSAGE, EncodeText(u"bob;EN C=5 salam")});
    ASSERT_GT(SendMsg(MSG_SEND_CHATROOM_MESSAGE, "alice", "", "hi all", 0, 1), 0);
    expected.push_back({MSG_SEND_CHATROOM_MESSAGE, EncodeText(u"EN C=0 hi all")});
    ASSERT_GT(SendMsg(MSG_ADD_ME, "carol"), 0);
    expected.push_back({MSG_ADD_ME, EncodeText(u"carol;")});
    for (int kind : {MSG_ACCEPT_FRIEND, MSG_REFUSE_FRIEND, MSG_DELETE_FRIEND}) {
        ASSERT_GT(SendMsg(kind, "nobody"), 0) << kind;
        expected.push_back({(uint16_t)kind, EncodeText(u"nobody")});
    }
    ASSERT_GT(SendMsg(MSG_SEND_FILE_REQUEST, "", "notes.txt", "bob", 5000, 77), 0);
    expected.push_back({MSG_SEND_FILE_REQUEST, words(5000, 0, u"bob;notes.txt;;")});
    ASSERT_GT(SendMsg(MSG_CHATROOM_ENTER, 1, 7), 0);
    expected.push_back({MSG_CHATROOM_ENTER, EncodeText(u"1;1")});
    ASSERT_GT(SendMsg(MSG_CHANGE_STATE_REQUEST, 2), 0);
    expected.push_back({MSG_CHANGE_STATE_REQUEST, Int32(2)});
    for (int kind : {100, 116, 118, 128, 129, 133, 134, 135, 136}) {
        EXPECT_EQ(SendMsg(kind), 6) << kind;
        expected.push_back({(uint16_t)kind, ""});
    }

    ASSERT_TRUE(WaitReceived(136));
    auto frames = FramesFrom(u"alice");
    ASSERT_EQ(frames.size(), expected.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(expected[i].kind);
        EXPECT_EQ(frames[i].kind, expected[i].kind);
        EXPECT_EQ(frames[i].payload, expected[i].payload);
    }

    // A kind that no class carries is refused without sending.
    EXPECT_EQ(SendMsg(999), -1);
}

TEST_F(ServerConnectionTest, PrivateMessagesBothWays)
{
    StartServer();
    auto bob = DevPeer::Login(m_server->Port(), u"bob", u"bob123");
    ASSERT_TRUE(bob);
    LoginAlice();

    ASSERT_GT(SendMsg(MSG_SEND_PRIVATE_MESSAGE, "alice", "bob", "salam bob", 3, 1), 0);
    auto got = bob->NextOfKind(devserver::MSG_PRIVATE_MESSAGE, 60000);
    ASSERT_TRUE(got);
    EXPECT_EQ(DecodeText(got->payload), u"alice;EN C=3 salam bob");

    ASSERT_TRUE(bob->Send(devserver::MSG_SEND_PRIVATE_MESSAGE, u"alice;EN C=0 hello alice"));
    ASSERT_TRUE(PumpUntil([&] { return !Texts(MSG_PRIVATE_MESSAGE).empty(); }));
    EXPECT_EQ(Texts(MSG_PRIVATE_MESSAGE), std::vector<std::string>{"bob;EN C=0 hello alice"});
    EXPECT_EQ(Last(CONNECTION_EVENT_SERVER_MESSAGE)->classId, MESSAGE_CLASS_SEND_MESSAGE);
}

TEST_F(ServerConnectionTest, ProxySettingsRoundTripThroughTheSettingsMap)
{
    // Nothing stored: the defaults.
    int type = -5, port = 0;
    CString host = "x", user = "x", pass = "x";
    GetProxyAll(type, host, port, user, pass);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(port, -1);
    EXPECT_EQ(host, "");

    // WRITE_SETTING, in the order type, host, port, user, password, into the map and the store;
    // the registered link sockets take the same settings, the others keep theirs.
    CConnectionSocket link, board;
    RegisterProxiedSocket(&link);
    m_events.clear();
    SetProxyAll("velor", "proxy.test", PROXYTYPE_SOCKS5, 1080, "s3cret");
    UnregisterProxiedSocket(&link);
    link.GetProxy(type, host, port, user, pass);
    EXPECT_EQ(type, PROXYTYPE_SOCKS5);
    EXPECT_EQ(host, "proxy.test");
    EXPECT_EQ(port, 1080);
    EXPECT_EQ(user, "velor");
    EXPECT_EQ(pass, "s3cret");
    board.GetProxy(type, host, port, user, pass);
    EXPECT_EQ(type, PROXYTYPE_NOPROXY);
    // A link registered after the settings were applied takes them at once.
    CConnectionSocket late;
    RegisterProxiedSocket(&late);
    UnregisterProxiedSocket(&late);
    late.GetProxy(type, host, port, user, pass);
    EXPECT_EQ(type, PROXYTYPE_SOCKS5);
    EXPECT_EQ(host, "proxy.test");
    EXPECT_EQ(port, 1080);
    EXPECT_EQ(user, "velor");
    EXPECT_EQ(pass, "s3cret");
    std::vector<std::string> names;
    for (const auto& e : m_events) {
        EXPECT_EQ(e.code, CONNECTION_EVENT_WRITE_SETTING);
        names.push_back(e.text);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"ProxyType", "ProxyHost", "ProxyPort",
                                               "ProxyUsername", "ProxyPassword"}));
    EXPECT_EQ(m_settings.GetSetting("ProxyType"), "3");
    EXPECT_EQ(m_settings.GetSetting("ProxyHost"), "proxy.test");
    EXPECT_EQ(m_settings.GetSetting("ProxyPort"), "1080");
    EXPECT_EQ(m_settings.GetSetting("ProxyUsername"), "velor");
    EXPECT_EQ(m_settings.GetSetting("ProxyPassword"), "s3cret");

    // A new start reads them back through READ_SETTING from the stored map.
    SetProxyAll("", "", PROXYTYPE_NOPROXY, -1, "");
    m_settings.Load();  // the store still has the last values written
    EXPECT_EQ(m_settings.GetSetting("ProxyType"), "0");
    m_settings.SetSetting("4", "ProxyType");
    m_settings.SetSetting("127.0.0.1", "ProxyHost");
    m_settings.SetSetting("8080", "ProxyPort");
    CSettingsMap fresh;
    fresh.Load();
    EXPECT_EQ(fresh.GetSetting("ProxyPort"), "8080");
    m_events.clear();
    ASSERT_TRUE(InitServerConnection(m_window));
    ASSERT_GE(m_events.size(), 5u);
    names.clear();
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(m_events[i].code, CONNECTION_EVENT_READ_SETTING);
        names.push_back(m_events[i].text);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"ProxyPassword", "ProxyUsername", "ProxyPort",
                                               "ProxyHost", "ProxyType"}));
    GetProxyAll(type, host, port, user, pass);
    EXPECT_EQ(type, PROXYTYPE_HTTP11);
    EXPECT_EQ(host, "127.0.0.1");
    EXPECT_EQ(port, 8080);
}

TEST_F(ServerConnectionTest, KeepAliveEveryTenSecondsOnTheClock)
{
    StartServer();
    LoginAlice();
    velor::platform::UseVirtualClock();
    CKeepAliveThread keepAlive;
    ASSERT_TRUE(keepAlive.Start(m_window));
    ASSERT_TRUE(velor::platform::WaitForClockWaiters(1));  // the thread is in its wait

    velor::platform::AdvanceClock(9990);
    // The thread has seen the new time and waits on; a frame it sent wrongly would reach the
    // server within the window.
    ASSERT_TRUE(velor::platform::WaitForClockWaiters(1));
    PumpUntil([] { return false; }, 100);
    EXPECT_TRUE(FramesFrom(u"alice").empty());
    velor::platform::AdvanceClock(10);
    ASSERT_TRUE(WaitReceived(MSG_KEEP_ALIVE, 1));
    ASSERT_TRUE(velor::platform::WaitForClockWaiters(1));  // back in its wait, from the new time
    velor::platform::AdvanceClock(10000);
    ASSERT_TRUE(WaitReceived(MSG_KEEP_ALIVE, 2));
    // Stopping cuts the wait short; no further frame.
    keepAlive.Stop();
    EXPECT_FALSE(keepAlive.IsRunning());
    velor::platform::AdvanceClock(30000);
    PumpUntil([] { return false; }, 100);
    auto frames = FramesFrom(u"alice");
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].kind, MSG_KEEP_ALIVE);
    EXPECT_EQ(frames[1].payload, "");
}

// The keep-alive thread's sends and the GUI thread's never interleave on the wire: every frame
// arrives whole (the server closes a client whose stream it cannot cut).
TEST_F(ServerConnectionTest, SendsFromTwoThreadsStayWhole)
{
    StartServer();
    LoginAlice();
    std::thread other([] {
        for (int i = 0; i < 300; ++i)
            SendMsg(MSG_KEEP_ALIVE);
    });
    for (int i = 0; i < 300; ++i)
        SendMsg(MSG_SEND_CHATROOM_MESSAGE, "alice", "", "a line long enough to need several units", 0, 1);
    other.join();
    ASSERT_TRUE(WaitReceived(MSG_KEEP_ALIVE, 300));
    ASSERT_TRUE(WaitReceived(MSG_SEND_CHATROOM_MESSAGE, 300));
    EXPECT_TRUE(IsOnline());
}

TEST_F(ServerConnectionTest, HelloBelongsToItsOwnAttempt)
{
    // The server gives up on the silent connection while the main window's animation runs:
    // the attempt fails inside the connect event, and no hello follows it.
    m_helloTimeout = 100ms;
    StartServer();
    int connected = 0;
    m_onConnected = [&] {
        ++connected;
        PumpUntil([&] { return Count(CONNECTION_EVENT_FAILED) > 0; }, 3000);
        // A new attempt (a reconnect tick) is refused until the event has returned.
        SetLastError(0);
        EXPECT_FALSE(ConnectToServer("alice", "alice123"));
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    };
    ASSERT_TRUE(ConnectToServer("alice", "alice123"));
    ASSERT_TRUE(PumpUntil([&] { return connected == 1 && Count(CONNECTION_EVENT_FAILED) > 0; }));
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(Codes(), (std::vector<int>{CONNECTION_EVENT_CONNECTED, CONNECTION_EVENT_FAILED}));
    EXPECT_EQ(State(), ServerConnectionState::Idle);

    // The user signs out inside the event: no hello on the closed attempt either; the next
    // attempt, made after it, sends its own.
    m_events.clear();
    m_onConnected = [&] {
        if (++connected == 2)
            DisconnectFromServer();
    };
    ASSERT_TRUE(ConnectToServer("alice", "alice123"));
    ASSERT_TRUE(PumpUntil([&] { return Count(CONNECTION_EVENT_CLOSED) > 0; }));
    EXPECT_EQ(State(), ServerConnectionState::Idle);
    LoginAlice();
    EXPECT_EQ(connected, 3);
    int hellos = 0;
    for (const auto& r : m_server->ReceivedFrames())
        hellos += r.frame.kind == devserver::MSG_HELO_SERVER;
    EXPECT_EQ(hellos, 1);
}

// A delivery that pumps messages (a modal box in the dispatcher) is not entered again: frames
// that arrive meanwhile are delivered after it, in order, and the message it holds stays alive.
TEST_F(ServerConnectionTest, DeliveryIsNotReentered)
{
    StartServer();
    LoginAlice();
    int depth = 0, maxDepth = 0;
    std::vector<std::string> seen;
    m_onMessage = [&](MsgHolderStruct& holder) {
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        std::string before = holder.message->text.str();
        seen.push_back(before);
        if (before == "bob;EN C=0 first") {
            m_server->SendRaw(u"alice", TextFrame(MSG_PRIVATE_MESSAGE, "bob;EN C=0 second"));
            m_server->SendRaw(u"alice", TextFrame(MSG_PRIVATE_MESSAGE, "bob;EN C=0 third"));
            PumpUntil([] { return false; }, 200);
            EXPECT_EQ(holder.message->text.str(), before);
        }
        --depth;
    };
    m_server->SendRaw(u"alice", TextFrame(MSG_PRIVATE_MESSAGE, "bob;EN C=0 first"));
    ASSERT_TRUE(PumpUntil([&] { return seen.size() >= 3; }));
    EXPECT_EQ(maxDepth, 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"bob;EN C=0 first", "bob;EN C=0 second",
                                              "bob;EN C=0 third"}));
}

// The user signs out and in again while a delivery pumps messages (a modal box), with a read
// notification of the old connection still waiting. It belonged to the old connection: it must
// not be taken from the new socket while that one is still connecting (nor from its proxy's
// handshake), and an error it carried must not end the new attempt. The message being
// delivered meanwhile stays alive.
TEST_F(ServerConnectionTest, ReadLeftFromAnEndedConnectionDoesNotFailTheNextAttempt)
{
    StartServer();
    struct Case {
        const char* name;
        int error;  // the waiting notification's error; 0: data of the old connection
    };
    const Case cases[] = {{"data waiting", 0}, {"error waiting", WSAECONNRESET}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoginAlice();
        m_events.clear();
        bool reconnected = false;
        m_onMessage = [&](MsgHolderStruct& holder) {
            if (reconnected || holder.message->text.str() != "bob;EN C=0 first")
                return;
            if (c.error) {
                CConnectionSocket& socket = GetServerSocket();
                socket.m_pOnReceive(&socket, c.error);
            } else {
                m_server->SendRaw(u"alice", TextFrame(MSG_PRIVATE_MESSAGE, "bob;EN C=0 second"));
                PumpUntil([] { return false; }, 200);  // its read notification is held back
            }
            DisconnectFromServer();
            ASSERT_TRUE(m_server->WaitOnline(u"alice", false, 3s));
            reconnected = ConnectToServer("alice", "alice123");
            // The message being delivered stays the caller's until it returns.
            ASSERT_NE(holder.message, nullptr);
            EXPECT_EQ(holder.message->text.str(), "bob;EN C=0 first");
        };
        m_server->SendRaw(u"alice", TextFrame(MSG_PRIVATE_MESSAGE, "bob;EN C=0 first"));
        ASSERT_TRUE(PumpUntil([&] { return reconnected; }));
        ASSERT_TRUE(PumpUntil([&] { return IsOnline() || Count(CONNECTION_EVENT_FAILED) > 0; }));
        EXPECT_EQ(Count(CONNECTION_EVENT_FAILED), 0) << "error " << Last(CONNECTION_EVENT_FAILED)->param;
        EXPECT_EQ(Count(CONNECTION_EVENT_RECEIVE_ERROR), 0);
        EXPECT_TRUE(IsOnline());
        m_onMessage = nullptr;
        DisconnectFromServer();
        ASSERT_TRUE(m_server->WaitOnline(u"alice", false, 3s));
    }
}

TEST_F(ServerConnectionTest, BadFrameLengthsCloseWithAReceiveError)
{
    StartServer();
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"negative", Int32(-1) + "\x05\x00", },
        {"zero, no kind", Int32(0) + "\x05\x00"},
        {"one, half a kind", Int32(1) + "\x05\x00\x00"},
        {"odd text", Int32(5) + std::string("\x05\x00\x61\x00\x62", 5)},
        {"beyond the buffer", Int32(CServerReceiveBuffer::kMaxFrameLength + 2) + "\x05\x00"},
        {"most negative", Int32(INT32_MIN) + "\x05\x00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoginAlice();
        m_events.clear();
        // A good frame first: it is delivered before the bad one ends the connection.
        ASSERT_TRUE(m_server->SendRaw(u"alice", TextFrame(MSG_PRIVATE_MESSAGE, "bob;EN C=0 before") + c.bytes));
        ASSERT_TRUE(PumpUntil([&] { return Count(CONNECTION_EVENT_LOST) > 0; }));
        EXPECT_EQ(Codes(), (std::vector<int>{CONNECTION_EVENT_SERVER_MESSAGE,
                                             CONNECTION_EVENT_RECEIVE_ERROR, CONNECTION_EVENT_LOST}));
        EXPECT_EQ(Last(CONNECTION_EVENT_RECEIVE_ERROR)->param, SERVER_FRAME_ERROR);
        EXPECT_EQ(Last(CONNECTION_EVENT_LOST)->param, SERVER_FRAME_ERROR);
        EXPECT_EQ(State(), ServerConnectionState::Idle);
        ASSERT_TRUE(m_server->WaitOnline(u"alice", false, 3s));
    }

    // While connecting, the same frame refuses the attempt instead.
    m_events.clear();
    m_server->ScriptNextHello({u"alice", Int32(-7) + "\x03\x00", false, false});
    ASSERT_TRUE(ConnectToServer("alice", "alice123"));
    ASSERT_TRUE(PumpUntil([&] { return Count(CONNECTION_EVENT_FAILED) > 0; }));
    EXPECT_EQ(Last(CONNECTION_EVENT_FAILED)->param, SERVER_FRAME_ERROR);
    EXPECT_EQ(State(), ServerConnectionState::Idle);
}

TEST_F(ServerConnectionTest, UnknownKindsAndRefusedPayloadsAreDropped)
{
    StartServer();
    LoginAlice();
    m_events.clear();
    std::string bytes = TextFrame(999, "never heard of it") +
                        EncodeFrame(MSG_VOICE_CONNECT_INFO, std::string("\x01\x00", 2)) +  // shorter than its words
                        TextFrame(MSG_PRIVATE_MESSAGE, "bob;EN C=0 still here");
    ASSERT_TRUE(m_server->SendRaw(u"alice", bytes));
    ASSERT_TRUE(PumpUntil([&] { return Count(CONNECTION_EVENT_SERVER_MESSAGE) > 0; }));
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(Codes(), (std::vector<int>{CONNECTION_EVENT_SERVER_MESSAGE}));
    EXPECT_EQ(Texts(MSG_PRIVATE_MESSAGE), std::vector<std::string>{"bob;EN C=0 still here"});
    EXPECT_TRUE(IsOnline());
}

TEST_F(ServerConnectionTest, ManyFramesInOneWriteArriveInOrder)
{
    StartServer();
    LoginAlice();
    m_events.clear();
    std::string bytes;
    for (int i = 0; i < 5000; ++i)
        bytes += TextFrame(MSG_PRIVATE_MESSAGE, "bob;EN C=0 " + std::to_string(i));
    ASSERT_LT(bytes.size(), (size_t)CServerReceiveBuffer::kSize);
    ASSERT_TRUE(m_server->SendRaw(u"alice", bytes));
    ASSERT_TRUE(PumpUntil([&] { return Count(CONNECTION_EVENT_SERVER_MESSAGE) >= 5000; }));
    auto texts = Texts(MSG_PRIVATE_MESSAGE);
    ASSERT_EQ(texts.size(), 5000u);
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(texts[i], "bob;EN C=0 " + std::to_string(i));
    EXPECT_TRUE(IsOnline());
}

TEST_F(ServerConnectionTest, FrameSplitAtEveryOffset)
{
    StartServer();
    LoginAlice();
    m_events.clear();
    const std::string frame = TextFrame(MSG_PRIVATE_MESSAGE, "bob;EN C=0 split");
    for (size_t cut = 1; cut < frame.size(); ++cut) {
        ASSERT_TRUE(m_server->SendRaw(u"alice", frame.substr(0, cut)));
        PumpUntil([] { return false; }, 3);
        ASSERT_TRUE(m_server->SendRaw(u"alice", frame.substr(cut)));
        ASSERT_TRUE(PumpUntil([&] { return Count(CONNECTION_EVENT_SERVER_MESSAGE) == (int)cut; }))
            << cut;
    }
    EXPECT_EQ(Codes(), std::vector<int>(frame.size() - 1, CONNECTION_EVENT_SERVER_MESSAGE));
}

// Cutting, without a socket: every split of two frames gives the same two messages.
TEST(ServerReceiveBuffer, EverySplitCutsTheSameFrames)
{
    const std::string stream = TextFrame(MSG_PRIVATE_MESSAGE, "bob;EN C=0 one") + TextFrame(MSG_CHATROOM_MESSAGE, "carol;FA x");
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        CServerReceiveBuffer buffer;
        MsgHolderStruct holder;
        std::vector<std::pair<uint16_t, std::string>> got;
        for (const std::string& piece : {stream.substr(0, cut), stream.substr(cut)}) {
            int room = 0;
            BYTE* at = buffer.FreeSpace(room);
            ASSERT_GE(room, (int)piece.size());
            std::copy(piece.begin(), piece.end(), at);
            buffer.Added((int)piece.size());
            uint16_t kind = 0;
            while (buffer.Peek(kind) == CServerReceiveBuffer::FRAME_WHOLE) {
                ASSERT_TRUE(buffer.Cut(holder));
                got.emplace_back(holder.message->kind, holder.message->text.str());
            }
            ASSERT_NE(buffer.Peek(kind), CServerReceiveBuffer::FRAME_BAD);
        }
        EXPECT_EQ(got, (std::vector<std::pair<uint16_t, std::string>>{
                           {5, "bob;EN C=0 one"}, {28, "carol;FA x"}}));
        EXPECT_EQ(buffer.Buffered(), 0);
    }
}

TEST(ServerReceiveBuffer, FullBufferOfSmallestFramesLeavesRoomOnlyWhenCut)
{
    CServerReceiveBuffer buffer;
    int room = 0;
    BYTE* at = buffer.FreeSpace(room);
    ASSERT_EQ(room, CServerReceiveBuffer::kSize);
    const std::string frame = TextFrame(MSG_CHATROOM_SPEAK_ALLOWED, "");
    int frames = room / (int)frame.size();
    for (int i = 0; i < frames; ++i)
        std::copy(frame.begin(), frame.end(), at + i * frame.size());
    buffer.Added(frames * (int)frame.size());
    MsgHolderStruct holder;
    uint16_t kind = 0;
    int cut = 0;
    while (buffer.Peek(kind) == CServerReceiveBuffer::FRAME_WHOLE && buffer.Cut(holder))
        ++cut;
    EXPECT_EQ(cut, frames);
    buffer.FreeSpace(room);
    EXPECT_EQ(room, CServerReceiveBuffer::kSize);
}

TEST(ServerHost, DefaultOrTheFileInTheCurrentFolder)
{
    char dir[] = "/tmp/velor-host-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir), 0);
    EXPECT_EQ(GetServerHostName(), DEFAULT_SERVER_HOST);
    struct Case {
        std::string contents;
        std::string host;
    };
    const Case cases[] = {
        {"server.test", "server.test"},
        // Blanks and line ends around the host are no part of it.
        {"10.1.2.3\n", "10.1.2.3"},
        {"10.1.2.3\r\n", "10.1.2.3"},
        {" \tserver.test \r\n\r\n", "server.test"},
        {"\r\n", ""},
        {std::string(80, 'h'), std::string(SERVER_HOST_BUFFER - 1, 'h')},
        {std::string("a\0b", 3), "a"},
    };
    for (const Case& c : cases) {
        FILE* f = fopen(SERVER_HOST_FILE, "wb");
        ASSERT_NE(f, nullptr);
        fwrite(c.contents.data(), 1, c.contents.size(), f);
        fclose(f);
        EXPECT_EQ(GetServerHostName().str(), c.host);
    }
    unlink(SERVER_HOST_FILE);
    EXPECT_EQ(chdir(old), 0);
    rmdir(dir);
}

}  // namespace
}  // namespace velor::test
