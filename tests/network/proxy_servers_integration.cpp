// The proxy layer against real proxy servers from Debian on loopback: Dante (SOCKS4, SOCKS5),
// microsocks (SOCKS5 with user and password), tinyproxy (HTTP CONNECT, open and with Basic
// authentication) and OpenSSH's dynamic forwarding (SOCKS4A). Each connects through the proxy
// to a loopback echo server and exchanges data, or is refused with the status it reports.
#include "network/ConnectionSocket.h"
#include "tests/network/socket_test_support.h"
#include "tests/support/echo_server.h"
#include "tests/support/proxy_servers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using velor::test::EchoServer;
using velor::test::ProxyDaemon;
using velor::test::PumpUntil;

namespace {

struct Outcome {
    std::vector<int> connectCodes;  // what the connect callback received
    int connectState = -1;
    std::string echoed;
};

std::vector<int>* g_codes;

// A CConnectionSocket whose connect and receive callbacks are recorded.
Outcome ConnectAndEcho(int type, uint16_t proxyPort, const char* target, uint16_t targetPort,
                       const char* user, const char* pass, bool credentialsOnLayer = false)
{
    Outcome out;
    CConnectionSocket s;
    g_codes = &out.connectCodes;
    s.m_pOnConnect = [](CConnectionSocket*, int* code) {
        g_codes->push_back(*code);
        return true;
    };
    s.SetProxy(type, "127.0.0.1", proxyPort, user, pass);
    ApplyProxySettings(s);
    if (credentialsOnLayer)
        s.GetProxyLayer()->SetProxy(type, "127.0.0.1", proxyPort, user, pass);
    EXPECT_TRUE(s.Create());
    s.Connect(target, targetPort);
    bool connected = s.WaitForConnect();
    out.connectState = s.GetConnectState();
    if (connected) {
        const std::string message = "through the proxy and back";
        EXPECT_EQ(s.Send(message.data(), (int)message.size()), (int)message.size());
        PumpUntil([&] {
            char buf[256];
            int n = s.Receive(buf, sizeof buf);
            if (n > 0)
                out.echoed.append(buf, (size_t)n);
            return out.echoed.size() >= message.size();
        });
    }
    return out;
}

const char kMessage[] = "through the proxy and back";

TEST(RealProxies, DanteSocks4AndSocks5)
{
    EchoServer echo;
    std::string error;
    auto dante = ProxyDaemon::Dante(&error);
    ASSERT_TRUE(dante) << error;
    for (int type : {PROXYTYPE_SOCKS4, PROXYTYPE_SOCKS5}) {
        SCOPED_TRACE(type);
        Outcome o = ConnectAndEcho(type, dante->Port(), "127.0.0.1", echo.Port(), nullptr, nullptr);
        EXPECT_EQ(o.connectCodes, std::vector<int>{0}) << dante->Logs();
        EXPECT_EQ(o.echoed, kMessage);
    }
    // A target the proxy cannot reach: refused by the proxy, never tried directly.
    uint16_t closedPort;
    {
        EchoServer gone;
        closedPort = gone.Port();
    }
    for (int type : {PROXYTYPE_SOCKS4, PROXYTYPE_SOCKS5}) {
        SCOPED_TRACE(type);
        Outcome o = ConnectAndEcho(type, dante->Port(), "127.0.0.1", closedPort, nullptr, nullptr);
        EXPECT_EQ(o.connectCodes, std::vector<int>{PROXYERROR_REQUESTFAILED});
        EXPECT_EQ(o.connectState, CONNECTSTATE_FAILED);
    }
}

TEST(RealProxies, MicrosocksUserAndPassword)
{
    EchoServer echo;
    std::string error;
    auto proxy = ProxyDaemon::Microsocks("velor", "s3cret", &error);
    ASSERT_TRUE(proxy) << error;
    struct Case {
        const char* user;
        const char* pass;
        int code;
    } cases[] = {
        {"velor", "s3cret", 0},
        {"velor", "wrong", PROXYERROR_AUTHFAILED},
        // Offered no method it accepts, the server answers "no acceptable method" (0xFF).
        {"", "", PROXYERROR_AUTHTYPEUNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pass);
        Outcome o = ConnectAndEcho(PROXYTYPE_SOCKS5, proxy->Port(), "127.0.0.1", echo.Port(), c.user, c.pass);
        EXPECT_EQ(o.connectCodes, std::vector<int>{c.code}) << proxy->Logs();
        EXPECT_EQ(o.connectState, c.code ? CONNECTSTATE_FAILED : CONNECTSTATE_CONNECTED);
        EXPECT_EQ(o.echoed, c.code ? "" : kMessage);
    }
}

TEST(RealProxies, TinyproxyHttpConnect)
{
    EchoServer echo;
    std::string error;
    auto open = ProxyDaemon::Tinyproxy("", "", &error);
    ASSERT_TRUE(open) << error;
    Outcome o = ConnectAndEcho(PROXYTYPE_HTTP11, open->Port(), "127.0.0.1", echo.Port(), nullptr, nullptr);
    EXPECT_EQ(o.connectCodes, std::vector<int>{0}) << open->Logs();
    EXPECT_EQ(o.echoed, kMessage);

    auto guarded = ProxyDaemon::Tinyproxy("velor", "s3cret", &error);
    ASSERT_TRUE(guarded) << error;
    // The connection socket gives HTTP proxies no credentials: 407.
    o = ConnectAndEcho(PROXYTYPE_HTTP11, guarded->Port(), "127.0.0.1", echo.Port(), "velor", "s3cret");
    EXPECT_EQ(o.connectCodes, std::vector<int>{PROXYERROR_REQUESTFAILED}) << guarded->Logs();
    EXPECT_EQ(o.connectState, CONNECTSTATE_FAILED);
    // Credentials set on the layer itself pass Basic authentication.
    o = ConnectAndEcho(PROXYTYPE_HTTP11, guarded->Port(), "127.0.0.1", echo.Port(), "velor", "s3cret", true);
    EXPECT_EQ(o.connectCodes, std::vector<int>{0}) << guarded->Logs();
    EXPECT_EQ(o.echoed, kMessage);
}

TEST(RealProxies, TinyproxyRefusalCarriesItsStatusLine)
{
    EchoServer echo;
    std::string error;
    auto guarded = ProxyDaemon::Tinyproxy("velor", "s3cret", &error);
    ASSERT_TRUE(guarded) << error;
    class Probe : public CConnectionSocket {
    public:
        std::string text;
        int connectError = -1;
        int OnLayerCallback(const CAsyncSocketExLayer* l, int type, INT_PTR p1, INT_PTR p2) override
        {
            if (type == 1 && p2)
                text = reinterpret_cast<const char*>(p2);
            return CConnectionSocket::OnLayerCallback(l, type, p1, p2);
        }
        void OnConnect(int e) override
        {
            connectError = e;
            CConnectionSocket::OnConnect(e);
        }
    } s;
    s.SetProxy(PROXYTYPE_HTTP11, "127.0.0.1", guarded->Port(), nullptr, nullptr);
    ApplyProxySettings(s);
    ASSERT_TRUE(s.Create());
    s.Connect("127.0.0.1", echo.Port());
    EXPECT_FALSE(s.WaitForConnect());
    EXPECT_EQ(s.text.rfind("HTTP/1.", 0), 0u) << s.text;
    EXPECT_NE(s.text.find(" 407"), std::string::npos) << s.text;
    EXPECT_EQ(s.connectError, WSAECONNABORTED);
}

TEST(RealProxies, SshDynamicForwardingSocks4A)
{
    EchoServer echo;
    std::string error;
    auto ssh = ProxyDaemon::SshDynamic(&error);
    ASSERT_TRUE(ssh) << error;
    // "localhost" must not resolve here, so that the name goes to the proxy (SOCKS4A).
    velor::net::SetResolver([](const std::string&) -> std::optional<ULONG> { return std::nullopt; });
    Outcome o = ConnectAndEcho(PROXYTYPE_SOCKS4A, ssh->Port(), "localhost", echo.Port(), nullptr, nullptr);
    velor::net::SetResolver(nullptr);
    EXPECT_EQ(o.connectCodes, std::vector<int>{0}) << ssh->Logs();
    EXPECT_EQ(o.echoed, kMessage);
    EXPECT_EQ(echo.Accepted(), 1);
}

}  // namespace
