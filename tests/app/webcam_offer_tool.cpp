// A friend's camera end to end: velor-webcam (a process of its own, on the synthetic camera)
// signs in as bob and offers its camera; the program, signed in as alice through the
// development server, answers in bob's conversation window, connects, and the frames arrive
// decoded in the webcam engine's viewer. The refusal, alice going offline and the window closed
// end the tool cleanly, each with its own exit status.
#include "tests/app/main_frame_fixture.h"

#include "Webcam/WebcamConnector.h"
#include "app/IMDlg.h"
#include "tests/Webcam/webcam_fakes.h"
#include "tests/support/child_process.h"
#include "tests/support/proxy_servers.h"
#include "tests/support/webcamoffer/WebcamOfferPeer.h"

#include <sys/wait.h>

namespace velor::test {
namespace {

class WebcamOfferToolTest : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        savedBase_ = g_nWebcamBasePort;
        g_nWebcamBasePort = 0;
        previousCam_ = GetWebcamConnector().SetWebCam(nullptr);
        // The program's camera object with a viewer that records what it shows.
        cam_ = std::make_unique<CWebCam>(GetWebcamConnector().GetLinkPort(), &windows_);
        cam_->SetAppFolder(dir_.c_str());
        StartServer();
        CreateFrame();
        SignIn("alice", "alice123");
    }
    void TearDown() override
    {
        if (pid_ > 0)
            velor::testing::WaitExit(pid_, std::chrono::seconds(1));
        GetWebcamConnector().Stop();
        SetProxyAll("", "", 0, 0, "");
        cam_.reset();
        GetWebcamConnector().SetWebCam(previousCam_);
        g_nWebcamBasePort = savedBase_;
        MainFrameTest::TearDown();
    }

    void StartTool(std::vector<std::string> extra = {})
    {
        std::vector<std::string> argv = {VELOR_WEBCAM_TOOL, "--user", "bob", "--password", "bob123", "--to", "alice",
                                         "--listen-port", "0", "--rate", "10", "--timeout", "60"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        log_ = dir_ + "/tool.log";
        pid_ = velor::testing::SpawnIn(argv, dir_, {"VELOR_CAMERA=synthetic", "VELOR_CAMERA_SIZE=320x240"}, log_);
        ASSERT_GT(pid_, 0);
    }
    // Runs the program until the tool has ended; its exit status (-1: it did not end).
    int ToolStatus()
    {
        int status = -1;
        const bool ended = PumpUntil([&] {
            int raw = 0;
            if (waitpid(pid_, &raw, WNOHANG) != pid_)
                return false;
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            return true;
        });
        if (ended)
            pid_ = -1;
        return status;
    }
    std::string ToolLog() { return velor::testing::ReadWholeFile(log_); }
    size_t ReceivedShown() const
    {
        size_t n = 0;
        for (const auto& shown : windows_.viewer->shown)
            n += shown.received != FALSE;
        return n;
    }
    CIMDlg* Window(const char* peer)
    {
        for (INT_PTR i = 0; i < g_OpenChatWindows.GetSize(); ++i)
            if (g_OpenChatWindows[i]->GetWindowTextString() == peer)
                return g_OpenChatWindows[i];
        return nullptr;
    }
    // The tool's frames shown in alice's viewer, decoded.
    void Watch(size_t frames)
    {
        ASSERT_TRUE(PumpUntil([&] { return ReceivedShown() >= frames; })) << ToolLog();
        EXPECT_EQ(boxes_.front().caption, "Active voice");
        EXPECT_EQ(g_pWebcamLinkDlg, Window("bob")->m_hWnd);
        EXPECT_EQ(cam_->GetMode(), WEBCAM_MODE_VIEWER);
        EXPECT_EQ(cam_->GetReceivedImage().GetWidth(), 160u);  // halved, as the sender sends
    }

    int savedBase_ = 4013;
    TWebCamCallbacks* previousCam_ = nullptr;
    webcam_test::FakeWindows windows_;
    std::unique_ptr<CWebCam> cam_;
    pid_t pid_ = -1;
    std::string log_;
};

TEST_F(WebcamOfferToolTest, TheFriendsCameraIsWatchedUntilTheWindowCloses)
{
    StartTool();
    ASSERT_NO_FATAL_FAILURE(Watch(5));
    // Directly, the tool's link comes from alice's own socket.
    CString local;
    UINT localPort = 0;
    ASSERT_TRUE(GetWebcamConnector().GetDataSocket().GetSockName(local, localPort));
    EXPECT_NE(ToolLog().find("linked with 127.0.0.1:" + std::to_string(localPort) + ";"), std::string::npos)
        << ToolLog();
    DestroyWindow(Window("bob")->m_hWnd);
    EXPECT_EQ(ToolStatus(), int(WebcamOfferResult::Streamed)) << ToolLog();
    EXPECT_TRUE(windows_.viewer->destroyed);
    EXPECT_EQ(g_pWebcamLinkDlg, nullptr);
}

TEST_F(WebcamOfferToolTest, TheToolEndsTheLinkAfterItsSecondsAndTheWindowSaysSo)
{
    StartTool({"--seconds", "1"});
    ASSERT_NO_FATAL_FAILURE(Watch(3));
    EXPECT_EQ(ToolStatus(), int(WebcamOfferResult::Streamed)) << ToolLog();
    CIMDlg* window = Window("bob");
    ASSERT_TRUE(PumpUntil([&] { return g_pWebcamLinkDlg == nullptr; }));
    EXPECT_NE(window->m_ChatView.GetDocument()->Serialize().find("Your webcam connection with user bob is canceled"),
              std::string::npos);
}

TEST_F(WebcamOfferToolTest, ARefusalEndsTheTool)
{
    boxAnswers_.push_back(7);
    StartTool();
    EXPECT_EQ(ToolStatus(), int(WebcamOfferResult::Refused)) << ToolLog();
    EXPECT_EQ(g_pWebcamLinkDlg, nullptr);
    EXPECT_EQ(ReceivedShown(), 0u);
}

TEST_F(WebcamOfferToolTest, TheFriendGoingOfflineEndsTheTool)
{
    StartTool();
    ASSERT_NO_FATAL_FAILURE(Watch(2));
    frame_->SendMessage(WM_COMMAND, ID_CMD_DISCONNECT, 0);
    // Signing out closes alice's link as well as her session: the tool hears whichever of the
    // two reaches it first, and ends either way.
    const int status = ToolStatus();
    EXPECT_TRUE(status == int(WebcamOfferResult::FriendOffline) || status == int(WebcamOfferResult::Streamed))
        << status << "\n" << ToolLog();
    EXPECT_EQ(g_pWebcamLinkDlg, nullptr);
    EXPECT_FALSE(GetWebcamConnector().IsConnected(0));
}

// alice's side connects to bob's camera through each kind of proxy (the link's connecting socket
// follows the settings); bob listens directly. The proxy's log names the tool's port.
TEST_F(WebcamOfferToolTest, ThroughEachProxyTheFriendsCameraIsWatched)
{
    struct Case {
        const char* what;
        std::function<std::unique_ptr<ProxyDaemon>(std::string*)> start;
        int type;
        const char* user;
        const char* password;
    } cases[] = {
        {"Dante, SOCKS4", [](std::string* e) { return ProxyDaemon::Dante(e); }, PROXYTYPE_SOCKS4, "", ""},
        {"Dante, SOCKS5", [](std::string* e) { return ProxyDaemon::Dante(e); }, PROXYTYPE_SOCKS5, "", ""},
        {"microsocks with a password", [](std::string* e) { return ProxyDaemon::Microsocks("velor", "s3cret", e); },
         PROXYTYPE_SOCKS5, "velor", "s3cret"},
        {"tinyproxy", [](std::string* e) { return ProxyDaemon::Tinyproxy("", "", e); }, PROXYTYPE_HTTP11, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        auto proxy = c.start(&error);
        ASSERT_TRUE(proxy) << error;
        SetProxyAll(c.user, "127.0.0.1", c.type, proxy->Port(), c.password);
        windows_.viewer->shown.clear();
        boxes_.clear();
        StartTool({"--seconds", "2"});
        ASSERT_NO_FATAL_FAILURE(Watch(3));
        // The tool's link comes from the proxy, not from alice's own socket.
        CString local;
        UINT localPort = 0;
        ASSERT_TRUE(GetWebcamConnector().GetDataSocket().GetSockName(local, localPort));
        EXPECT_EQ(ToolStatus(), int(WebcamOfferResult::Streamed)) << ToolLog();
        EXPECT_EQ(ToolLog().find("linked with 127.0.0.1:" + std::to_string(localPort) + ";"), std::string::npos)
            << ToolLog();
        SetProxyAll("", "", 0, 0, "");
        // bob signs out before the next round signs him in again.
        ASSERT_TRUE(PumpUntil([&] { return Friend("bob") && Friend("bob")->state < 0; }));
    }
}

}  // namespace
}  // namespace velor::test
