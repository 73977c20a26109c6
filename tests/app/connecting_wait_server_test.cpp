// The wait before the hello against the development server on loopback: the hello goes out
// only once the animation has run its ticks, and a server that drops the connection meanwhile
// ends the wait at once.
#include "app/ConnectingDlg.h"

#include "devserver/server.h"
#include "network/ServerConnection.h"
#include "platform/display/paint.h"
#include "platform/win/testing.h"
#include "tests/app/sign_in_test_support.h"
#include "tests/support/win_test.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace velor::platform;
using namespace std::chrono_literals;

namespace {

class ConnectingWaitServerTest : public ::testing::Test, public IConnectingWaitHost {
protected:
    void SetUp() override
    {
        UseHeadlessDisplay();
        SetResourceFolder(velor::test::SourceDir() + "/resources");
        main_ = velor::testing::CreateTestWindow(
            [this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                if (m == WM_CONNECTION_EVENT) {
                    codes_.push_back(int(w));
                    if (w == CONNECTION_EVENT_CONNECTED) {
                        // The main window's part of code 1: the hello goes out when this returns.
                        end_ = WaitForConnectingAnimation(*this);
                        ticks_ = panel_->m_hWnd ? panel_->GetTotalTicks() : -1;
                        framesBeforeHello_ = server_->ReceivedFrames().size();
                    }
                    return 0;
                }
                return DefWindowProcA(h, m, w, l);
            },
            nullptr, WS_POPUP | WS_VISIBLE);
        tree_ = velor::testing::CreateTestWindow(nullptr, main_, WS_CHILD | WS_VISIBLE, 1001);
        SetWindowPos(tree_, nullptr, 0, 0, 200, 300, SWP_NOZORDER);
        treeWnd_.Attach(tree_);
        panel_ = std::make_unique<CConnectingDlg>(&treeWnd_, 33028, main_);
        ASSERT_TRUE(panel_->CreatePanel());
        savedServerIndex_ = g_nServerIndex;
    }
    void TearDown() override
    {
        DisconnectFromServer();
        velor::test::Drain();
        InitServerConnection(nullptr);
        g_nServerIndex = savedServerIndex_;
        if (panel_->m_hWnd)
            panel_->DestroyWindow();
        treeWnd_.Detach();
        DestroyWindow(main_);
        if (server_)
            server_->Stop();
    }

    // The server listens on the port of a free server index (4010 + 5 x index), which the
    // connection then uses.
    void StartServer(std::chrono::milliseconds helloTimeout)
    {
        devserver::Directory directory;
        std::string error;
        ASSERT_TRUE(devserver::Directory::Parse("account alice alice123 ordinary Alice\n", directory, error)) << error;
        std::mt19937 random(std::random_device{}());
        for (int tries = 0; tries < 100 && !server_; ++tries) {
            const int index = 200 + int(random() % 4800);  // ports 5010 to 29005
            devserver::ServerOptions options;
            options.port = uint16_t(SERVER_BASE_PORT + 5 * index);
            options.helloTimeout = helloTimeout;
            options.recordReceived = true;
            auto server = std::make_unique<devserver::Server>(directory, std::move(options));
            if (server->Start(error)) {
                server_ = std::move(server);
                g_nServerIndex = index;
            }
        }
        ASSERT_TRUE(server_) << error;
        ASSERT_TRUE(InitServerConnection(main_));
    }

    bool PumpUntil(const std::function<bool()>& done)
    {
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            WaitMessage();  // the panel's 20 ms timer wakes it at the latest
            velor::test::Drain();
        }
        return true;
    }

    CConnectingDlg* GetSignInPanel() override { return panel_ && panel_->m_hWnd ? panel_.get() : nullptr; }
    BOOL IsClosing() override { return FALSE; }
    // IsConnecting: the connection module's own state.

    HWND main_ = nullptr, tree_ = nullptr;
    CWnd treeWnd_;
    std::unique_ptr<CConnectingDlg> panel_;
    std::unique_ptr<devserver::Server> server_;
    int savedServerIndex_ = 0;
    std::vector<int> codes_;
    ConnectingWaitEnd end_ = ConnectingWaitEnd::Closing;
    int ticks_ = -1;
    size_t framesBeforeHello_ = 99;
};

TEST_F(ConnectingWaitServerTest, TheHelloWaitsForTheAnimation)
{
    StartServer(30s);
    ASSERT_TRUE(ConnectToServer("alice", "alice123"));
    ASSERT_TRUE(PumpUntil([] { return IsOnline(); })) << "state " << GetServerConnectionState();
    EXPECT_EQ(end_, ConnectingWaitEnd::AnimationDone);
    EXPECT_GE(ticks_, CONNECTING_WAIT_TICKS);
    EXPECT_EQ(framesBeforeHello_, 0u);  // nothing, the hello included, went out during the wait
    EXPECT_TRUE(server_->WaitOnline(u"alice", true, 3s));
}

TEST_F(ConnectingWaitServerTest, AServerThatDropsTheConnectionEndsTheWait)
{
    StartServer(150ms);  // the server gives up on a hello that does not come
    ASSERT_TRUE(ConnectToServer("alice", "alice123"));
    ASSERT_TRUE(PumpUntil([&] { return ticks_ >= 0; })) << ::testing::PrintToString(codes_) << " state " << GetServerConnectionState();
    EXPECT_EQ(end_, ConnectingWaitEnd::NotConnecting);
    EXPECT_LT(ticks_, CONNECTING_WAIT_TICKS);
    EXPECT_FALSE(IsOnline());
    EXPECT_FALSE(server_->IsOnline(u"alice"));
}

}  // namespace
