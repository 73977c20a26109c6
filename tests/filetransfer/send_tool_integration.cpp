// A file sent by a second client (velor-sendfile, a process of its own) through the development
// server to this program's file link: the offer, the acceptance, the connect information and the
// link, end to end on loopback, directly, through the four real proxies and through a relay
// that splits every read to one byte. The receiving side does what the private conversation
// window does with each step.
#include "tests/filetransfer/claims_fixture.h"
#include "tests/filetransfer/posix_side.h"
#include "tests/support/proxy_servers.h"
#include "tests/support/xvfb.h"

#include "devserver/server.h"
#include "network/AsyncProxySocketLayer.h"
#include "network/Messages.h"
#include "network/ServerConnection.h"

#include <gtest/gtest.h>

#include <random>

using namespace velor::test;

namespace {

constexpr const char* kServerData =
    "account alice alice123 ordinary Alice\n"
    "account bob bob123 ordinary Bob\n"
    "friend alice bob\n";

// Alice's side: the server connection of this program and a window that answers bob's offers.
class SendToolTest : public ClaimsTest {
protected:
    void SetUp() override
    {
        ClaimsTest::SetUp();
        StartServer();
        m_window.Attach(velor::testing::CreateTestWindow(
            [this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                if (m == WM_CONNECTION_EVENT)
                    return OnConnectionEvent((int)w, l);
                if (m == WM_FILE_FINISHED) {
                    m_finished.push_back({w, l});
                    // The receiving side ends its link when the transfer is over.
                    if (l == 0 && g_pFileLinkDlg == &m_window)
                        GetFileConnector().Disconnect();
                }
                return DefWindowProcA(h, m, w, l);
            },
            nullptr, 0, 0, "bob"));
        ASSERT_TRUE(InitServerConnection(m_window.m_hWnd));
        ASSERT_TRUE(ConnectToServer("alice", "alice123"));
        ASSERT_TRUE(PumpUntil([&] { return GetServerConnectionState() == (int)ServerConnectionState::LoggedIn; }));
        CFileDialog::SetFileDialogHandler([this](const CFileDialog::Shown& shown) {
            m_asked.push_back(std::string(shown.fileName));
            return CString((m_folder.Path() / ("saved-" + std::string(shown.fileName))).string().c_str());
        });
        AnswerBoxes(6);
    }
    void TearDown() override
    {
        DisconnectFromServer();
        PumpPending();
        InitServerConnection(nullptr);
        DestroyWindow(m_window.Detach());
        if (m_server)
            m_server->Stop();
        ClaimsTest::TearDown();
    }

    void StartServer()
    {
        std::mt19937 random(std::random_device{}());
        for (int tries = 0; tries < 50 && !m_server; ++tries) {
            const int index = 200 + (int)(random() % 4800);  // ports below the ephemeral range
            devserver::Directory dir;
            std::string error;
            ASSERT_TRUE(devserver::Directory::Parse(kServerData, dir, error)) << error;
            devserver::ServerOptions options;
            options.port = (uint16_t)(SERVER_BASE_PORT + 5 * index);
            options.log = [](const std::string&) {};
            auto server = std::make_unique<devserver::Server>(std::move(dir), std::move(options));
            if (server->Start(error)) {
                m_server = std::move(server);
                m_index = index;
                g_nServerIndex = index;
            }
        }
        ASSERT_TRUE(m_server);
    }

    LRESULT OnConnectionEvent(int code, LPARAM lParam)
    {
        if (code != CONNECTION_EVENT_SERVER_MESSAGE)
            return 0;
        CMessage& message = *reinterpret_cast<MsgHolderStruct*>(lParam)->message;
        m_kinds.push_back(message.kind);
        if (auto* offer = dynamic_cast<CMsgSendFileRequest*>(&message)) {
            const int answer = ClaimFileConnector(offer->fileRequest.peer, &m_window, offer->fileRequest.fileName,
                                                  (DWORD)offer->sizeLow, FALSE);
            SendMsg(answer == 6 ? MSG_FILE_ACCEPT : answer == 7 ? MSG_FILE_REFUSE : MSG_FILE_BUSY,
                    (LPCSTR)offer->fileRequest.peer);
        } else if (auto* info = dynamic_cast<CMsgConnectVoice*>(&message);
                   info && message.kind == MSG_FILE_CONNECT_INFO) {
            if (g_pFileLinkDlg == &m_window && !GetFileConnector().HasSocket()) {
                if (m_proxy)
                    m_proxy(GetFileConnector().m_Socket);
                const UINT port = m_route ? m_route((UINT)info->port) : (UINT)info->port;
                if (!GetFileConnector().Connect(info->token, info->address, port, TRUE)) {
                    SendMsg(MSG_TRANSFER_ABORT, (LPCSTR)info->name);
                    CancelFileTransfer();
                }
            }
        }
        return 0;
    }

    // Starts the tool for the file; its process id.
    int StartTool(const std::filesystem::path& source, const std::string& errors, int timeoutSeconds = 120)
    {
        const int pid = StartProgram({VELOR_SENDFILE_TOOL, "--user", "bob", "--password", "bob123", "--to",
                                      "alice", "--file", source.string(), "--server-index",
                                      std::to_string(m_index), "--listen-port", "0", "--timeout",
                                      std::to_string(timeoutSeconds)},
                                     errors);
        EXPECT_GT(pid, 0);
        return pid;
    }

    // Runs the tool for the file; its exit status, once alice's side has finished too (or the
    // tool has ended with the status expected).
    int Send(const std::filesystem::path& source, int expected = 0)
    {
        m_finished.clear();
        const size_t offlineBefore = Count(MSG_USER_OFFLINE_4);
        const std::string errors = (m_folder.Path() / "tool.log").string();
        const int pid = StartTool(source, errors);
        int status = -1;
        bool ended = false;
        const bool done = PumpUntil(
            [&] {
                if (!ended)
                    ended = ProgramEnded(pid, &status);
                return ended && (!m_finished.empty() || status != 0);
            },
            120000);
        if (!ended)
            StopProgram(pid);
        EXPECT_TRUE(done) << ReadWholeFile(errors);
        // Bob has signed out before the next run signs him in again.
        EXPECT_TRUE(PumpUntil([&] { return Count(MSG_USER_OFFLINE_4) > offlineBefore; }));
        if (status != expected)
            ADD_FAILURE() << ReadWholeFile(errors);
        return status;
    }
    size_t Count(uint16_t kind) const { return (size_t)std::count(m_kinds.begin(), m_kinds.end(), kind); }

    void SendSizes(const std::vector<size_t>& sizes)
    {
        for (size_t size : sizes) {
            SCOPED_TRACE(size);
            const std::string name = "file-" + std::to_string(size) + ".bin";
            const std::string bytes = PatternBytes(size, (uint32_t)size + 3);
            WriteWholeFile(m_folder.Path() / name, bytes);
            ASSERT_EQ(Send(m_folder.Path() / name), 0);
            ASSERT_EQ(m_finished.size(), 1u);
            EXPECT_EQ(m_finished[0].first, 1u);  // all done
            EXPECT_TRUE(ReadWholeFile(m_folder.Path() / ("saved-" + name)) == bytes);
            ASSERT_FALSE(m_asked.empty());
            EXPECT_EQ(m_asked.back(), name);
            // The link was given back when it ended.
            EXPECT_EQ(g_pFileLinkDlg, nullptr);
            std::filesystem::remove(m_folder.Path() / name);
            std::filesystem::remove(m_folder.Path() / ("saved-" + name));
        }
    }

    std::unique_ptr<devserver::Server> m_server;
    int m_index = 0;
    CWnd m_window;
    TempFolder m_folder;
    std::vector<uint16_t> m_kinds;
    std::vector<std::pair<WPARAM, LPARAM>> m_finished;
    std::vector<std::string> m_asked;
    std::function<void(CConnectionSocket&)> m_proxy;
    std::function<UINT(UINT)> m_route;  // where the link connects instead of the port given
};

TEST_F(SendToolTest, FilesOfEverySizeArriveWhole)
{
    SendSizes({0, 1, 5119, 5120, 5121, 3 * 5120 + 7, 100u << 20});
    // The offer came as kind 112 and the claim asked once per offer.
    EXPECT_EQ(Count(MSG_SEND_FILE_REQUEST), 7u);
    EXPECT_EQ(m_boxes.size(), 7u);
}

TEST_F(SendToolTest, ThroughDanteAndMicrosocks)
{
    std::string error;
    auto dante = ProxyDaemon::Dante(&error);
    ASSERT_TRUE(dante) << error;
    m_proxy = [&](CConnectionSocket& s) { s.SetProxy(PROXYTYPE_SOCKS5, "127.0.0.1", dante->Port(), "", ""); };
    SendSizes({0, 5121, 1u << 20});
    auto microsocks = ProxyDaemon::Microsocks("velor", "s3cret", &error);
    ASSERT_TRUE(microsocks) << error;
    m_proxy = [&](CConnectionSocket& s) {
        s.SetProxy(PROXYTYPE_SOCKS5, "127.0.0.1", microsocks->Port(), "velor", "s3cret");
    };
    SendSizes({3 * 5120 + 7});

    // The link really goes through the proxy: with a wrong password it cannot be made, the user
    // is told, and the sender hears that the friend could not connect (kind 51).
    m_proxy = [&](CConnectionSocket& s) {
        s.SetProxy(PROXYTYPE_SOCKS5, "127.0.0.1", microsocks->Port(), "velor", "wrong");
    };
    m_boxes.clear();
    const auto source = m_folder.Path() / "refused.bin";
    WriteWholeFile(source, "x");
    EXPECT_EQ(Send(source, 5), 5);
    ASSERT_EQ(m_boxes.size(), 2u);  // the offer, then the connection error
    EXPECT_EQ(m_boxes[1].caption, "Connection error");
    EXPECT_EQ(g_pFileLinkDlg, nullptr);
    m_proxy = [](CConnectionSocket& s) { s.SetProxy(PROXYTYPE_NOPROXY, "", 0, "", ""); };
}

TEST_F(SendToolTest, ThroughTinyproxySshAndAOneByteRelay)
{
    std::string error;
    auto tinyproxy = ProxyDaemon::Tinyproxy("", "", &error);
    ASSERT_TRUE(tinyproxy) << error;
    m_proxy = [&](CConnectionSocket& s) { s.SetProxy(PROXYTYPE_HTTP11, "127.0.0.1", tinyproxy->Port(), "", ""); };
    SendSizes({5121});
    auto ssh = ProxyDaemon::SshDynamic(&error);
    ASSERT_TRUE(ssh) << error;
    m_proxy = [&](CConnectionSocket& s) { s.SetProxy(PROXYTYPE_SOCKS4A, "127.0.0.1", ssh->Port(), "", ""); };
    SendSizes({3 * 5120 + 7});
    m_proxy = [](CConnectionSocket& s) { s.SetProxy(PROXYTYPE_NOPROXY, "", 0, "", ""); };
    int relay = -1;
    m_route = [&](UINT port) {
        StopByteRelay(relay);
        return (UINT)StartByteRelay(port, &relay);
    };
    SendSizes({5120, 64u << 10});
    StopByteRelay(relay);
}

TEST_F(SendToolTest, AnOfferRefusedOrAnsweredBusyEndsTheTool)
{
    const auto source = m_folder.Path() / "a.txt";
    WriteWholeFile(source, "abc");
    struct Case {
        int answer;
        int exitStatus;
    } cases[] = {{7, 3}, {10, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        AnswerBoxes(c.answer);
        const size_t offlineBefore = Count(MSG_USER_OFFLINE_4);
        const std::string errors = (m_folder.Path() / "tool.log").string();
        const int pid = StartTool(source, errors, 60);
        int status = -1;
        EXPECT_TRUE(PumpUntil([&] { return ProgramEnded(pid, &status); }, 60000)) << ReadWholeFile(errors);
        EXPECT_EQ(status, c.exitStatus) << ReadWholeFile(errors);
        EXPECT_TRUE(PumpUntil([&] { return Count(MSG_USER_OFFLINE_4) > offlineBefore; }));
    }
    EXPECT_FALSE(std::filesystem::exists(m_folder.Path() / "saved-a.txt"));
}

// The progress window of the receiving side in a real window on an X server of the test's own,
// half way through a file: the sender is held still while the screen is read. The picture goes
// to $VELOR_SCREENSHOT_DIR/file_progress.png (scripts/screenshots-filetransfer).
TEST_F(SendToolTest, ProgressWindowOnScreenHalfWay)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "SDL's X11 driver under AddressSanitizer";
#endif
    velor::testing::XvfbServer x;
    if (!x.Running() || !velor::platform::UseSdlDisplay())
        GTEST_SKIP() << "no Xvfb, or SDL cannot use it";
    const auto source = m_folder.Path() / "lecture-notes.pdf";
    WriteWholeFile(source, PatternBytes(100u << 20, 7));
    const std::string errors = (m_folder.Path() / "tool.log").string();
    const int pid = StartTool(source, errors);
    const int32_t half = 45 << 20;
    ASSERT_TRUE(PumpUntil([&] { return GetFileConnector().m_nBytesDone >= half; }, 60000)) << ReadWholeFile(errors);
    PauseProgram(pid, true);

    CFileProgressDlg* window = dynamic_cast<CFileProgressDlg*>(GetFileConnector().m_pProgressWnd);
    ASSERT_NE(window, nullptr);
    RECT frame{};
    GetWindowRect(window->m_hWnd, &frame);
    POINT inBar{40, 66};  // the filled start of the current file's bar
    ClientToScreen(window->m_hWnd, &inBar);
    // The screen shows the bar once the window has been painted and put on it.
    std::string seen;
    PumpUntil(
        [&] {
            seen = ScreenPixel(inBar.x, inBar.y);
            return !seen.empty() && seen != "#C7C7BD" && seen != "#000000";
        },
        10000);
    EXPECT_NE(seen, "#C7C7BD") << "the bar is not drawn filled on the screen";
    const char* dir = std::getenv("VELOR_SCREENSHOT_DIR");
    const std::string path = std::string(dir && *dir ? dir : m_folder.Path().string().c_str()) + "/file_progress.png";
    EXPECT_TRUE(SaveScreenArea(frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, path));
    EXPECT_GT(std::filesystem::file_size(path), 1000u);

    PauseProgram(pid, false);
    int status = -1;
    bool ended = false;
    EXPECT_TRUE(PumpUntil(
        [&] {
            ended = ended || ProgramEnded(pid, &status);
            return ended && !m_finished.empty();
        },
        60000));
    EXPECT_EQ(status, 0) << ReadWholeFile(errors);
    EXPECT_EQ(ReadWholeFile(m_folder.Path() / "saved-lecture-notes.pdf"), ReadWholeFile(source));
    DisconnectFromServer();
    PumpPending();
    velor::platform::DetachDisplay();
    velor::platform::UseHeadlessDisplay();
}

}  // namespace
