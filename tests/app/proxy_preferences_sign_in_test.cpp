// A sign-in through each kind of proxy after the user stored it in the proxy dialog of the main
// window's Proxy command: Dante (SOCKS versions 4 and 5), microsocks (version 5 with a user name
// and password), tinyproxy (HTTP CONNECT) and OpenSSH's dynamic forwarding (version 4). Once the
// proxy is gone the next sign-in fails: the client went through it, never around it.
#include "app/PrefrenceDlg.h"
#include "tests/app/main_frame_fixture.h"
#include "tests/support/proxy_servers.h"

#include <map>

namespace velor::test {
namespace {

// What the user does in the dialog.
struct ProxyInput {
    std::vector<int> clicks;
    std::map<int, std::string> typed;
};

class ProxyPreferencesSignInTest : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        CDialog::SetModalShownHandler([this](CDialog& d) {
            auto* prefs = dynamic_cast<CPrefrenceDlg*>(&d);
            if (!prefs) {
                OnModalShown(d);
                return;
            }
            ++proxyDialogs_;
            for (int id : input_.clicks)
                ::SendMessageA(::GetDlgItem(d.m_hWnd, id), BM_CLICK, 0, 0);
            for (const auto& [id, text] : input_.typed)
                ::SetWindowTextA(::GetDlgItem(d.m_hWnd, id), text.c_str());
            ::SendMessageA(::GetDlgItem(d.m_hWnd, IDOK), BM_CLICK, 0, 0);
        });
    }

    ProxyInput input_;
    int proxyDialogs_ = 0;
};

TEST_F(ProxyPreferencesSignInTest, SignInThroughEachKindOfProxy)
{
    enum class Daemon { Dante, Microsocks, Tinyproxy, SshDynamic };
    struct Case {
        const char* what;
        Daemon daemon;
        std::vector<int> clicks;  // after "Use proxy"
        const char* user;         // typed with authentication
        const char* password;
        const char* storedType;   // the "ProxyType" setting
        const char* storedUser;
    } cases[] = {
        {"Dante, SOCKS version 5", Daemon::Dante, {IDC_PROXY_SOCKS_V5}, nullptr, nullptr, "3", ""},
        {"Dante, SOCKS version 4", Daemon::Dante, {IDC_PROXY_SOCKS_V4}, nullptr, nullptr, "2", ""},
        {"microsocks with a password", Daemon::Microsocks, {IDC_PROXY_SOCKS_V5, IDC_PROXY_AUTH}, "velor", "s3cret",
         "3", "velor"},
        {"tinyproxy, HTTP CONNECT", Daemon::Tinyproxy, {IDC_PROXY_HTTP}, nullptr, nullptr, "4", ""},
        {"ssh -D, SOCKS version 4", Daemon::SshDynamic, {IDC_PROXY_SOCKS_V4}, nullptr, nullptr, "2", ""},
    };
    StartServer();
    CreateFrame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        std::unique_ptr<ProxyDaemon> proxy;
        switch (c.daemon) {
        case Daemon::Dante: proxy = ProxyDaemon::Dante(&error); break;
        case Daemon::Microsocks: proxy = ProxyDaemon::Microsocks("velor", "s3cret", &error); break;
        case Daemon::Tinyproxy: proxy = ProxyDaemon::Tinyproxy("", "", &error); break;
        case Daemon::SshDynamic: proxy = ProxyDaemon::SshDynamic(&error); break;
        }
        ASSERT_TRUE(proxy) << error;

        const bool http = c.daemon == Daemon::Tinyproxy;
        input_ = {};
        input_.clicks.push_back(IDC_PROXY_USE);
        input_.clicks.insert(input_.clicks.end(), c.clicks.begin(), c.clicks.end());
        const std::string port = std::to_string(proxy->Port());
        input_.typed[http ? IDC_PROXY_HTTP_HOST : IDC_PROXY_SOCKS_HOST] = "127.0.0.1";
        input_.typed[http ? IDC_PROXY_HTTP_PORT : IDC_PROXY_SOCKS_PORT] = port;
        if (c.user) {
            input_.typed[IDC_PROXY_USER] = c.user;
            input_.typed[IDC_PROXY_PASSWORD] = c.password;
        }
        proxyDialogs_ = 0;
        frame_->PostMessage(WM_COMMAND, ID_CMD_PROXY, 0);
        ASSERT_TRUE(PumpUntil([&] { return proxyDialogs_ == 1; }));
        EXPECT_EQ(frame_->GetSetting("ProxyType").str(), c.storedType);
        EXPECT_EQ(frame_->GetSetting("ProxyHost").str(), "127.0.0.1");
        EXPECT_EQ(frame_->GetSetting("ProxyPort").str(), port);
        EXPECT_EQ(frame_->GetSetting("ProxyUsername").str(), c.storedUser);

        SignIn("alice", "alice123");
        EXPECT_TRUE(server_->WaitOnline(u"alice", true, std::chrono::seconds(60))) << proxy->Logs();
        frame_->PostMessage(WM_COMMAND, ID_CMD_DISCONNECT, 0);
        ASSERT_TRUE(PumpUntil([&] { return !frame_->IsSignedIn(); }));
        ASSERT_TRUE(server_->WaitOnline(u"alice", false, std::chrono::seconds(60)));

        // Without the proxy the sign-in fails with its box; it never goes around it.
        proxy.reset();
        boxes_.clear();
        loginDialogs_ = 0;
        loginAnswers_.push_back({"alice", "alice123", true, IDOK});
        frame_->PostMessage(WM_COMMAND, ID_LOGIN, 0);
        ASSERT_TRUE(PumpUntil([&] { return loginDialogs_ == 2; }));
        EXPECT_EQ(boxes_.size(), 1u);
        EXPECT_FALSE(frame_->IsSignedIn());
        EXPECT_FALSE(server_->IsOnline(u"alice"));
    }
}

}  // namespace
}  // namespace velor::test
