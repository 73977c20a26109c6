// The status selector against the development server: each entry goes out as kind 150 with its
// index, and a friend signed in beside us sees our state change to it.
#include "app/StatusSelector.h"

#include "devserver/server.h"
#include "network/ServerConnection.h"
#include "platform/display/paint.h"
#include "platform/win/testing.h"
#include "tests/app/sign_in_test_support.h"
#include "tests/app/devserver_friend.h"
#include "tests/support/win_test.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <random>
#include <string>

using namespace std::chrono_literals;

namespace {

class StatusSelectorServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        velor::platform::UseHeadlessDisplay();
        // The main window's part: the hello goes out as soon as code 1 returns.
        main_ = velor::testing::CreateTestWindow(
            [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                return m == WM_CONNECTION_EVENT ? 0 : DefWindowProcA(h, m, w, l);
            },
            nullptr, WS_POPUP);
        savedServerIndex_ = g_nServerIndex;
        devserver::Directory directory;
        std::string error;
        ASSERT_TRUE(devserver::Directory::Parse("account alice alice123 ordinary Alice\n"
                                                "account bob bob123 ordinary Bob\n"
                                                "friend alice bob\n",
                                                directory, error))
            << error;
        std::mt19937 random(std::random_device{}());
        for (int tries = 0; tries < 100 && !server_; ++tries) {
            const int index = 200 + int(random() % 4800);
            devserver::ServerOptions options;
            options.port = uint16_t(SERVER_BASE_PORT + 5 * index);
            options.recordReceived = true;
            auto server = std::make_unique<devserver::Server>(directory, std::move(options));
            if (server->Start(error)) {
                server_ = std::move(server);
                g_nServerIndex = index;
            }
        }
        ASSERT_TRUE(server_) << error;
        port_ = uint16_t(SERVER_BASE_PORT + 5 * g_nServerIndex);
        ASSERT_TRUE(InitServerConnection(main_));
    }
    void TearDown() override
    {
        DisconnectFromServer();
        velor::test::Drain();
        InitServerConnection(nullptr);
        g_nServerIndex = savedServerIndex_;
        DestroyWindow(main_);
        if (server_)
            server_->Stop();
    }

    bool PumpUntil(const std::function<bool()>& done)
    {
        // The timer bounds each wait for a message.
        SetTimer(main_, 1, 50, nullptr);
        const auto until = std::chrono::steady_clock::now() + 10s;
        bool ok = true;
        while (ok && !done()) {
            ok = std::chrono::steady_clock::now() <= until;
            WaitMessage();
            velor::test::Drain();
        }
        KillTimer(main_, 1);
        return ok;
    }

    size_t StateRequestsReceived() const
    {
        size_t n = 0;
        for (const auto& f : server_->ReceivedFrames())
            n += f.frame.kind == devserver::MSG_CHANGE_STATE_REQUEST;
        return n;
    }

    HWND main_ = nullptr;
    std::unique_ptr<devserver::Server> server_;
    uint16_t port_ = 0;
    int savedServerIndex_ = 0;
};

TEST_F(StatusSelectorServerTest, AFriendSeesEachState)
{
    auto bob = velor::test::DevserverFriend::SignIn(port_, u"bob", u"bob123");
    ASSERT_TRUE(bob);
    ASSERT_TRUE(ConnectToServer("alice", "alice123"));
    ASSERT_TRUE(PumpUntil([] { return IsOnline(); })) << "state " << GetServerConnectionState();
    ASSERT_TRUE(server_->WaitOnline(u"alice", true, 3s));
    ASSERT_EQ(bob->NextStateOf(u"alice"), 0) << "alice's sign-in";

    for (const int entry : {1, 2, 3, 0}) {
        EXPECT_GT(SendOwnStatus(entry), 0) << entry;
        EXPECT_EQ(bob->NextStateOf(u"alice"), entry) << "entry " << entry;
    }
    // No entry chosen (CB_ERR) or one past the list: nothing goes out.
    const size_t before = StateRequestsReceived();
    EXPECT_EQ(SendOwnStatus(-1), -1);
    EXPECT_EQ(SendOwnStatus(OWN_STATUS_COUNT), -1);
    EXPECT_EQ(SendOwnStatus(2), 6 + 4);  // length, kind and one int32
    EXPECT_EQ(bob->NextStateOf(u"alice"), 2);
    EXPECT_EQ(StateRequestsReceived(), before + 1);
}

}  // namespace
