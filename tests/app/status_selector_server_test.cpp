// The status selector against the development server: each entry goes out as kind 150 with its
// index, and a friend signed in beside us sees our state change to it.
#include "app/StatusSelector.h"

#include "network/ServerConnection.h"
#include "platform/display/paint.h"
#include "platform/win/testing.h"
#include "tests/app/app_test_support.h"
#include "tests/app/devserver_friend.h"
#include "tests/support/win_test.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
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
        std::string error;
        dev_ = velor::test::StartDevServer("account alice alice123 ordinary Alice\n"
                                           "account bob bob123 ordinary Bob\n"
                                           "friend alice bob\n",
                                           error);
        ASSERT_TRUE(dev_.server) << error;
        server_ = dev_.server.get();
        g_nServerIndex = dev_.serverIndex;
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
        dev_ = {};
    }

    bool PumpUntil(const std::function<bool()>& done) { return velor::test::PumpUntil(main_, done); }

    size_t StateRequestsReceived() const
    {
        size_t n = 0;
        for (const auto& f : server_->ReceivedFrames())
            n += f.frame.kind == devserver::MSG_CHANGE_STATE_REQUEST;
        return n;
    }

    HWND main_ = nullptr;
    velor::test::DevServer dev_;
    devserver::Server* server_ = nullptr;
    int savedServerIndex_ = 0;
};

TEST_F(StatusSelectorServerTest, AFriendSeesEachState)
{
    auto bob = velor::test::DevserverFriend::SignIn(dev_.Port(), u"bob", u"bob123");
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
