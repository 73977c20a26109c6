// The fixture of the server connection tests: a development server on loopback at the port of
// a server index, a settings map in a profile store of the test's own, and a main window that
// records every WM_CONNECTION_EVENT and serves codes 6 and 7 from the map.
#pragma once

#include "app/SettingsMap.h"
#include "devserver/server.h"
#include "network/Messages.h"
#include "network/ServerConnection.h"
#include "tests/network/server_connection_peers.h"
#include "tests/network/socket_test_support.h"
#include "tests/support/proxy_servers.h"
#include "tests/support/win_test.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velor::test {

using namespace std::chrono_literals;

// Alice and bob are friends; carol is nobody's friend. Room 1 is open.
constexpr const char* kServerData =
    "account alice alice123 ordinary Alice\n"
    "account bob bob123 ordinary Bob\n"
    "account carol carol123 ordinary Carol\n"
    "friend alice bob\n"
    "room 1 127.0.0.1:0 - Lobby\n";  // its voice relay on any free port

inline int ServerPort(int index) { return SERVER_BASE_PORT + 5 * index; }

inline std::string Int32(int32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = (char)((uint32_t)v >> (8 * i));
    return s;
}

// A whole frame of the kind with ASCII text widened to UTF-16LE, as the server sends it.
inline std::string TextFrame(uint16_t kind, const std::string& ascii)
{
    return devserver::EncodeFrame(kind, devserver::EncodeText(devserver::Ascii(ascii)));
}

// What a server answers a hello with when it signs alice in.
inline std::string AliceLoginAnswer() { return TextFrame(MSG_OK_BE_ONLINE, "alice;-1;0;Alice;;0;|"); }
// Alice's hello: the frame header and "alice;alice123;4.980116;0;" in UTF-16LE.
constexpr size_t kAliceHelloBytes = 6 + 2 * 26;

struct ConnectionEvent {
    int code = 0;
    LPARAM param = 0;        // FAILED, CLOSED, LOST: the error; RECEIVE_ERROR: the record's
    uint16_t kind = 0;       // SERVER_MESSAGE
    int32_t classId = 0;     // SERVER_MESSAGE
    std::string text;        // SERVER_MESSAGE: the message's text; settings: the setting's name
};

class ServerConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char dir[] = "/tmp/velor-conn-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        setenv("VELOR_REGISTRY_FILE", (m_dir + "/registry").c_str(), 1);
        m_app = std::make_unique<CWinApp>("Velor");
        m_app->SetRegistryKey("Quillantro");

        m_window = velor::testing::CreateTestWindow(
            [this](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
                if (msg == WM_CONNECTION_EVENT)
                    return OnEvent((int)wParam, lParam);
                return DefWindowProcA(hwnd, msg, wParam, lParam);
            });
        ASSERT_TRUE(m_window);
        m_index = ReserveServerIndex(&m_serverPort);
        ASSERT_GE(m_index, 0);
        g_nServerIndex = m_index;
        ASSERT_TRUE(InitServerConnection(m_window));
        m_events.clear();  // the proxy settings read and written at start
    }

    void TearDown() override
    {
        DisconnectFromServer();
        PumpPending();
        InitServerConnection(nullptr);  // no window: no proxy, nobody told
        if (m_window)
            DestroyWindow(m_window);
        if (m_server)
            m_server->Stop();
        m_server.reset();
        m_app.reset();
        unsetenv("VELOR_REGISTRY_FILE");
        std::string cmd = "rm -rf '" + m_dir + "'";
        (void)!system(cmd.c_str());
    }

    // The development server on the port of the server index (or on any port with index -1).
    void StartServer(int port = -2)
    {
        devserver::Directory dir;
        std::string error;
        ASSERT_TRUE(devserver::Directory::Parse(kServerData, dir, error)) << error;
        devserver::ServerOptions options;
        options.port = (uint16_t)(port == -2 ? ServerPort(m_index) : port < 0 ? 0 : port);
        options.recordReceived = true;
        options.closeGrace = 200ms;
        options.helloTimeout = m_helloTimeout;
        m_server = std::make_unique<devserver::Server>(std::move(dir), std::move(options));
        ASSERT_TRUE(m_server->Start(error)) << error;
    }

    LRESULT OnEvent(int code, LPARAM lParam)
    {
        ConnectionEvent event;
        event.code = code;
        event.param = lParam;
        switch (code) {
        case CONNECTION_EVENT_SERVER_MESSAGE: {
            auto* holder = reinterpret_cast<MsgHolderStruct*>(lParam);
            event.param = 0;
            event.kind = holder->message->kind;
            event.classId = holder->classId;
            event.text = holder->message->text.str();
            break;
        }
        case CONNECTION_EVENT_WRITE_SETTING:
            m_settings.OnWriteSettingEvent(lParam);
            event.param = 0;
            event.text = reinterpret_cast<ConnectionWriteSettingStruct*>(lParam)->name;
            break;
        case CONNECTION_EVENT_READ_SETTING:
            m_settings.OnReadSettingEvent(lParam);
            event.param = 0;
            event.text = reinterpret_cast<ConnectionReadSettingStruct*>(lParam)->name;
            break;
        case CONNECTION_EVENT_RECEIVE_ERROR:
            event.param = reinterpret_cast<ConnectionErrorStruct*>(lParam)->error;
            break;
        default:
            break;
        }
        m_events.push_back(event);
        if (code == CONNECTION_EVENT_CONNECTED && m_onConnected)
            m_onConnected();
        if (code == CONNECTION_EVENT_SERVER_MESSAGE && m_onMessage)
            m_onMessage(*reinterpret_cast<MsgHolderStruct*>(lParam));
        return 0;
    }

    ServerConnectionState State() const
    {
        return static_cast<ServerConnectionState>(GetServerConnectionState());
    }

    std::vector<int> Codes(bool withSettings = false) const
    {
        std::vector<int> codes;
        for (const auto& e : m_events) {
            if (withSettings || (e.code != CONNECTION_EVENT_WRITE_SETTING &&
                                 e.code != CONNECTION_EVENT_READ_SETTING))
                codes.push_back(e.code);
        }
        return codes;
    }
    int Count(int code) const
    {
        int n = 0;
        for (const auto& e : m_events)
            n += e.code == code;
        return n;
    }
    const ConnectionEvent* Last(int code) const
    {
        for (auto it = m_events.rbegin(); it != m_events.rend(); ++it)
            if (it->code == code)
                return &*it;
        return nullptr;
    }
    std::vector<std::string> Texts(uint16_t kind) const
    {
        std::vector<std::string> texts;
        for (const auto& e : m_events)
            if (e.code == CONNECTION_EVENT_SERVER_MESSAGE && e.kind == kind)
                texts.push_back(e.text);
        return texts;
    }

    // Signs in as alice and waits for the login answer.
    void LoginAlice()
    {
        ASSERT_TRUE(ConnectToServer("alice", "alice123"));
        ASSERT_TRUE(PumpUntil([&] { return IsOnline() && Count(CONNECTION_EVENT_SERVER_MESSAGE) > 0; }))
            << "state " << GetServerConnectionState();
        ASSERT_TRUE(m_server->WaitOnline(u"alice", true, 3s));
    }

    // Signs in as alice against a server, scripted on the server index's port, that sends a
    // message as soon as the connection is up, while the main window still plays its connecting
    // animation (a nested pump of 400 ms), and answers the hello only afterwards. The message
    // must not be lost to the animation: it is delivered, and so is the login answer after it.
    void LoginPastAnEarlyMessage(ScriptedPeer& server)
    {
        m_onConnected = [&] {
            if (!server.Connected()) {
                ASSERT_TRUE(server.Accept());
            }
            ASSERT_TRUE(server.Write(TextFrame(MSG_PRIVATE_MESSAGE, "bob;EN C=0 early")));
            PumpUntil([] { return false; }, 400);
        };
        ASSERT_TRUE(ConnectToServer("alice", "alice123"));
        std::string hello;
        ASSERT_TRUE(PumpUntil([&] {
            hello += server.ReadAvailable();
            return hello.size() >= kAliceHelloBytes;
        }));
        ASSERT_TRUE(server.Write(AliceLoginAnswer()));
        ASSERT_TRUE(PumpUntil([&] { return IsOnline() && Count(CONNECTION_EVENT_SERVER_MESSAGE) >= 2; }))
            << "events " << ::testing::PrintToString(Codes());
        EXPECT_EQ(Codes(), (std::vector<int>{CONNECTION_EVENT_CONNECTED, CONNECTION_EVENT_SERVER_MESSAGE,
                                             CONNECTION_EVENT_LOGGED_IN, CONNECTION_EVENT_SERVER_MESSAGE}));
        EXPECT_EQ(Texts(MSG_PRIVATE_MESSAGE), std::vector<std::string>{"bob;EN C=0 early"});
        m_onConnected = nullptr;
    }

    // Frames the server received from a user (after its hello), in order.
    std::vector<devserver::Frame> FramesFrom(std::u16string_view user) const
    {
        std::vector<devserver::Frame> frames;
        for (const auto& r : m_server->ReceivedFrames())
            if (r.user == user && r.frame.kind != devserver::MSG_HELO_SERVER)
                frames.push_back(r.frame);
        return frames;
    }

    // Waits (pumping this thread) until the server has received `count` frames of the kind.
    bool WaitReceived(uint16_t kind, size_t count = 1, int timeoutMs = 60000)
    {
        return PumpUntil(
            [&] {
                size_t seen = 0;
                for (const auto& r : m_server->ReceivedFrames())
                    seen += r.frame.kind == kind;
                return seen >= count;
            },
            timeoutMs);
    }

    std::string m_dir;
    std::unique_ptr<CWinApp> m_app;
    CSettingsMap m_settings;
    HWND m_window = nullptr;
    int m_index = -1;
    ReservedPort m_serverPort;  // the port of m_index, kept for the test's own listeners
    std::unique_ptr<devserver::Server> m_server;
    std::vector<ConnectionEvent> m_events;
    std::chrono::milliseconds m_helloTimeout{30000};
    std::function<void()> m_onConnected;
    std::function<void(MsgHolderStruct&)> m_onMessage;
};

}  // namespace velor::test
