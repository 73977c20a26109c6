// CAsyncProxySocketLayer over real loopback sockets against a scripted proxy: requests on the
// wire, every reply split at every byte boundary, status codes and connect errors.
#include "network/AsyncProxySocketLayer.h"
#include "network/AsyncSocketEx.h"
#include "platform/win/clock.h"
#include "tests/network/socket_test_support.h"
#include "tests/support/proxy_servers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using velor::test::PumpPending;
using velor::test::PumpUntil;
using velor::test::ScriptedPeer;

namespace {

// A proxied socket that records everything the layer reports: layer-specific statuses with their
// text, each OnConnect with its error, and the bytes received.
class ProxiedSocket : public CAsyncSocketEx {
public:
    CAsyncProxySocketLayer layer;
    std::vector<int> statuses;
    std::string statusText;
    int connects = 0;
    int connectError = -1;
    std::string received;

    // The layer sits under the socket for its whole life. The destructor closes the socket before
    // detaching the layer.
    ProxiedSocket() { AddLayer(&layer); }
    ~ProxiedSocket() override
    {
        Close();
        RemoveAllLayers();
    }

    int OnLayerCallback(const CAsyncSocketExLayer*, int nType, INT_PTR nParam1, INT_PTR nParam2) override
    {
        // Layer-specific callbacks carry the status in the first parameter and an optional C
        // string in the second. A null string leaves the last text in place.
        if (nType == LAYERCALLBACK_LAYERSPECIFIC) {
            statuses.push_back((int)nParam1);
            if (nParam2)
                statusText = reinterpret_cast<const char*>(nParam2);
        }
        return TRUE;
    }
    void OnConnect(int e) override
    {
        ++connects;
        connectError = e;
    }
    // Reads at most 1024 bytes per notification and appends them, so received grows across calls.
    void OnReceive(int) override
    {
        char buf[1024];
        int n = Receive(buf, sizeof buf);
        if (n > 0)
            received.append(buf, (size_t)n);
    }
};

// Names the proxy must resolve do not resolve here; only "local.test" does (to 127.0.0.1).
class NoLocalNames : public ::testing::Test {
protected:
    // Every lookup other than local.test fails, so any step that needs peer.test or proxy.test
    // resolved on this side fails too.
    void SetUp() override
    {
        velor::net::SetResolver([](const std::string& name) -> std::optional<ULONG> {
            if (name == "local.test")
                return htonl(INADDR_LOOPBACK);
            return std::nullopt;
        });
    }
    // Clears the override so it does not carry into later tests.
    void TearDown() override { velor::net::SetResolver(nullptr); }
};

struct Exchange {
    std::string request;  // what the client must send
    std::string reply;    // what the proxy answers
};

// One scripted handshake. Type and target go to SetProxy and Connect, the script lists the
// exchanges in order, and the last four fields give the expected outcome.
struct ScriptCase {
    const char* name;
    int type;
    const char* target;
    bool withCredentials;
    std::vector<Exchange> script;
    bool closeAfter;  // the proxy hangs up after its last reply
    int status;       // 0: connected; otherwise PROXYERROR_*
    int connectError;
    std::string text;
};

// Exact request and reply bytes, compared against what crosses the wire in the exchanges below.
const std::string kAddrReq4("\x04\x01\x10\xe1\x7f\x00\x00\x01\x00", 9);
const std::string kNameReq4A = std::string("\x04\x01\x10\xe1\x00\x00\x00\x01\x00", 9) + "peer.test" + std::string(1, '\0');
const std::string kGrant4("\x00\x5a\x00\x00\x00\x00\x00\x00", 8);
const std::string kGreet5("\x05\x01\x00", 3);
const std::string kChoseNone5 = {ProxyWire::kSocks5Version, ProxyWire::kSocks5MethodNone};
const std::string kChoseUserPassword5 = {ProxyWire::kSocks5Version, ProxyWire::kSocks5MethodUserPassword};
const std::string kGreetAuth5("\x05\x02\x00\x02", 4);
const std::string kAddrReq5("\x05\x01\x00\x01\x7f\x00\x00\x01\x10\xe1", 10);
const std::string kNameReq5 = std::string("\x05\x01\x00\x03\x09", 5) + "peer.test" + std::string("\x10\xe1", 2);
const std::string kOk5("\x05\x00\x00\x01\x7f\x00\x00\x01\x10\xe1", 10);
const std::string kHttpReq = "CONNECT 127.0.0.1:4321 HTTP/1.1\r\nHost: 127.0.0.1:4321\r\n\r\n";
const std::string kHttpNameReq = "CONNECT peer.test:4321 HTTP/1.1\r\nHost: peer.test:4321\r\n\r\n";

// Every failing case expects a single status and an OnConnect error of WSAECONNABORTED. Text is
// the string passed with the status, and it stays empty where none comes.
std::vector<ScriptCase> Cases()
{
    return {
        {"socks4 by address", PROXYTYPE_SOCKS4, "127.0.0.1", false, {{kAddrReq4, kGrant4}}, false, 0, 0, ""},
        {"socks4a by name", PROXYTYPE_SOCKS4A, "peer.test", false, {{kNameReq4A, kGrant4}}, false, 0, 0, ""},
        // A name that resolves here reaches a SOCKS proxy as its address.
        {"socks4 by a name known here", PROXYTYPE_SOCKS4, "local.test", false, {{kAddrReq4, kGrant4}}, false, 0, 0, ""},
        {"socks4 code 91", PROXYTYPE_SOCKS4, "127.0.0.1", false, {{kAddrReq4, std::string("\x00\x5b\0\0\0\0\0\0", 8)}}, false, PROXYERROR_REQUESTFAILED, WSAECONNABORTED, ""},
        {"socks4 code 92", PROXYTYPE_SOCKS4A, "127.0.0.1", false, {{kAddrReq4, std::string("\x00\x5c\0\0\0\0\0\0", 8)}}, false, PROXYERROR_REQUESTFAILED, WSAECONNABORTED, ""},
        {"socks4 code 93", PROXYTYPE_SOCKS4A, "peer.test", false, {{kNameReq4A, std::string("\x00\x5d\0\0\0\0\0\0", 8)}}, false, PROXYERROR_REQUESTFAILED, WSAECONNABORTED, ""},
        {"socks4 short reply", PROXYTYPE_SOCKS4, "127.0.0.1", false, {{kAddrReq4, std::string("\x00\x5a\0", 3)}}, true, PROXYERROR_REQUESTFAILED, WSAECONNABORTED, ""},
        {"socks5 no auth", PROXYTYPE_SOCKS5, "127.0.0.1", false, {{kGreet5, kChoseNone5}, {kAddrReq5, kOk5}}, false, 0, 0, ""},
        {"socks5 by name", PROXYTYPE_SOCKS5, "peer.test", false, {{kGreet5, kChoseNone5}, {kNameReq5, kOk5}}, false, 0, 0, ""},
        {"socks5 user/password", PROXYTYPE_SOCKS5, "127.0.0.1", true,
         {{kGreetAuth5, kChoseUserPassword5}, {std::string("\x01\x04user\x04pass", 11), std::string("\x01\x00", 2)}, {kAddrReq5, kOk5}},
         false, 0, 0, ""},
        {"socks5 auth refused", PROXYTYPE_SOCKS5, "127.0.0.1", true,
         {{kGreetAuth5, kChoseUserPassword5}, {std::string("\x01\x04user\x04pass", 11), std::string("\x01\x01", 2)}},
         false, PROXYERROR_AUTHFAILED, WSAECONNABORTED, ""},
        {"socks5 auth without credentials", PROXYTYPE_SOCKS5, "127.0.0.1", false, {{kGreet5, kChoseUserPassword5}}, false, PROXYERROR_AUTHNOLOGON, WSAECONNABORTED, ""},
        {"socks5 other method", PROXYTYPE_SOCKS5, "127.0.0.1", false, {{kGreet5, std::string("\x05\x03", 2)}}, false, PROXYERROR_AUTHTYPEUNKNOWN, WSAECONNABORTED, ""},
        {"socks5 malformed method reply", PROXYTYPE_SOCKS5, "127.0.0.1", false, {{kGreet5, std::string("\x00\x00", 2)}}, false, PROXYERROR_REQUESTFAILED, WSAECONNABORTED, ""},
        {"socks5 refused by rule", PROXYTYPE_SOCKS5, "127.0.0.1", false,
         {{kGreet5, kChoseNone5}, {kAddrReq5, std::string("\x05\x02\x00\x01\0\0\0\0\0\0", 10)}}, false, PROXYERROR_REQUESTFAILED, WSAECONNABORTED, ""},
        {"socks5 short reply", PROXYTYPE_SOCKS5, "127.0.0.1", false,
         {{kGreet5, kChoseNone5}, {kAddrReq5, std::string("\x05\x00\x00\x01\x7f", 5)}}, true, PROXYERROR_REQUESTFAILED, WSAECONNABORTED, ""},
        {"http 200", PROXYTYPE_HTTP11, "127.0.0.1", false, {{kHttpReq, "HTTP/1.1 200 Connection established\r\nProxy-agent: t\r\n\r\n"}}, false, 0, 0, ""},
        {"http 1.0 by name", PROXYTYPE_HTTP11, "peer.test", false, {{kHttpNameReq, "HTTP/1.0 200 OK\r\n\r\n"}}, false, 0, 0, ""},
        // An HTTP proxy is asked for the name itself, even when it resolves here.
        {"http by a name known here", PROXYTYPE_HTTP11, "local.test", false,
         {{"CONNECT local.test:4321 HTTP/1.1\r\nHost: local.test:4321\r\n\r\n", "HTTP/1.0 200 OK\r\n\r\n"}}, false, 0, 0, ""},
        {"http 407", PROXYTYPE_HTTP11, "127.0.0.1", false,
         {{kHttpReq, "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n\r\n"}},
         false, PROXYERROR_REQUESTFAILED, WSAECONNABORTED, "HTTP/1.1 407 Proxy Authentication Required"},
        {"http not http", PROXYTYPE_HTTP11, "127.0.0.1", false, {{kHttpReq, "SOCKS please\r\n\r\n"}}, false, PROXYERROR_REQUESTFAILED, WSAECONNABORTED, "No valid HTTP reponse"},
        {"http closes early", PROXYTYPE_HTTP11, "127.0.0.1", false, {{kHttpReq, "HTTP/1.1 200 OK\r\n"}}, true, PROXYERROR_REQUESTFAILED, WSAECONNABORTED, "No valid HTTP reponse"},
    };
}

// Runs one handshake; the reply of exchange `stage` is written in two parts split at `split`.
void RunScript(ScriptedPeer& peer, const ScriptCase& c, size_t stage, size_t split)
{
    // A new socket for each run, against the one scripted peer that the caller keeps.
    ProxiedSocket s;
    if (c.withCredentials)
        s.layer.SetProxy(c.type, "127.0.0.1", peer.Port(), "user", "pass");
    else
        s.layer.SetProxy(c.type, "127.0.0.1", peer.Port());
    ASSERT_TRUE(s.Create());
    // The connect to the proxy is pending rather than done: Connect succeeds with WSAEWOULDBLOCK
    // set.
    ASSERT_TRUE(s.Connect(c.target, 4321));
    ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    // The peer takes the layer's connection, as the proxy would.
    ASSERT_TRUE(peer.Accept());

    for (size_t i = 0; i < c.script.size(); ++i) {
        const Exchange& ex = c.script[i];
        std::string got;
        // Reads until at least the expected request length has arrived. Any extra bytes make the
        // exact comparison fail.
        PumpUntil([&] {
            got += peer.ReadAvailable();
            return got.size() >= ex.request.size();
        });
        ASSERT_EQ(got, ex.request) << "request " << i;
        // Until the handshake is over, the socket above can neither read nor write.
        char byte;
        EXPECT_EQ(s.Receive(&byte, 1), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
        std::string reply = ex.reply;
        // Only the last reply of a succeeding case gets extra bytes. They must reach OnReceive
        // after the handshake instead of being taken in by it.
        bool last = i + 1 == c.script.size();
        if (last && c.status == 0)
            reply += "early";  // the target's first bytes, right behind the proxy's reply
        // The split is measured on the proxy's reply alone, and split 0 writes it whole. With an
        // 8-byte reply and split 3, 3 bytes go first, then the other 5 plus any extra bytes.
        if (i == stage && split > 0 && split < ex.reply.size()) {
            ASSERT_TRUE(peer.Write(reply.substr(0, split)));
            PumpPending();
            // Checked only for cases that end connected.
            if (c.status == 0) {
                EXPECT_EQ(s.connects, 0);  // a partial reply connects nothing
            }
            reply = reply.substr(split);
        }
        ASSERT_TRUE(peer.Write(reply));
        // Short-reply cases hang up, so the layer meets the end of the connection with its reply
        // incomplete.
        if (last && c.closeAfter)
            peer.CloseConnection();
    }

    // Every outcome, success or failure, ends in an OnConnect.
    ASSERT_TRUE(PumpUntil([&] { return s.connects > 0; }));
    if (c.status == 0) {
        // A successful handshake reports no status at all.
        EXPECT_TRUE(s.statuses.empty());
        EXPECT_EQ(s.connectError, 0);
        ASSERT_TRUE(PumpUntil([&] { return s.received == "early"; }));
        EXPECT_EQ(s.Send("ping", 4), 4);
        std::string got;
        PumpUntil([&] {
            got += peer.ReadAvailable();
            return got.size() >= 4;
        });
        EXPECT_EQ(got, "ping");
        CString addr;
        UINT port = 0;
        // Only targets given as an address start with '1'; named targets skip this check.
        if (c.target[0] == '1') {
            // The peer's name is the target's, not the proxy's.
            EXPECT_TRUE(s.GetPeerName(addr, port));
            EXPECT_EQ(std::string(addr), "127.0.0.1");
            EXPECT_EQ(port, 4321u);
        }
    } else {
        // A failure reports exactly one status with its text, and passes no bytes up.
        EXPECT_EQ(s.statuses, std::vector<int>{c.status});
        EXPECT_EQ(s.connectError, c.connectError);
        EXPECT_EQ(s.statusText, c.text);
        EXPECT_TRUE(s.received.empty());
    }
    // After the remaining events are handled, no second OnConnect may have come.
    PumpPending();
    EXPECT_EQ(s.connects, 1);
}

// Each case runs once for each byte position of each of its replies, and split 0 stands for the
// unsplit reply.
TEST_F(NoLocalNames, EveryReplySplitAtEveryByte)
{
    ScriptedPeer peer;
    for (const ScriptCase& c : Cases()) {
        for (size_t stage = 0; stage < c.script.size(); ++stage) {
            for (size_t split = 0; split < c.script[stage].reply.size(); ++split) {
                SCOPED_TRACE(::testing::Message() << c.name << ", reply " << stage << " split at " << split);
                RunScript(peer, c, stage, split);
                // Stops at the first fatal failure rather than running the remaining cases.
                if (HasFatalFailure())
                    return;
            }
        }
    }
}

TEST_F(NoLocalNames, Socks4CannotCarryANameAndFailsAtOnce)
{
    // peer.test does not resolve under the fixture. Connect with a SOCKS4 proxy therefore fails
    // inside the call, with WSAEINVAL and a CANTRESOLVEHOST status.
    ScriptedPeer peer;
    ProxiedSocket s;
    s.layer.SetProxy(PROXYTYPE_SOCKS4, "127.0.0.1", peer.Port());
    ASSERT_TRUE(s.Create());
    EXPECT_FALSE(s.Connect("peer.test", 80));
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    EXPECT_EQ(s.statuses, std::vector<int>{PROXYERROR_CANTRESOLVEHOST});
    EXPECT_FALSE(peer.Accept(50));  // never a direct or proxied connection
}

TEST_F(NoLocalNames, UnreachableProxyIsStatusOneNeverADirectConnection)
{
    uint16_t deadPort;
    {
        // The peer is destroyed at the end of this block, leaving a port where nothing listens, so
        // a connect there is refused.
        ScriptedPeer gone;
        deadPort = gone.Port();
    }
    struct Case {
        const char* name;
        const char* proxyHost;
        bool failsAtOnce;
    } cases[] = {{"refused", "127.0.0.1", false}, {"unknown proxy name", "proxy.test", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer target;
        ProxiedSocket s;
        s.layer.SetProxy(PROXYTYPE_SOCKS5, c.proxyHost, deadPort);
        ASSERT_TRUE(s.Create());
        BOOL res = s.Connect("127.0.0.1", target.Port());
        if (c.failsAtOnce) {
            EXPECT_FALSE(res);
        } else {
            EXPECT_TRUE(res);
            ASSERT_TRUE(PumpUntil([&] { return s.connects > 0; }));
            EXPECT_EQ(s.connectError, WSAECONNREFUSED);
        }
        EXPECT_EQ(s.statuses, std::vector<int>{PROXYERROR_NOCONN});
        EXPECT_FALSE(target.Accept(50));
    }
}

TEST_F(NoLocalNames, ProxyThatFallsSilentTimesOutLikeAConnect)
{
    // A proxy that takes the connection and then says nothing (more) must not keep the
    // attempt, and a link waiting on it, pending for ever.
    struct Case {
        const char* name;
        int type;
        std::string answerBeforeSilence;
        size_t requestBytes;  // what the client sends before the silence
        std::string text;
    } cases[] = {
        {"socks4, no reply", PROXYTYPE_SOCKS4, "", 9, ""},
        {"socks5, no method reply", PROXYTYPE_SOCKS5, "", 3, ""},
        {"socks5, request unanswered", PROXYTYPE_SOCKS5, std::string("\x05\x00", 2), 13, ""},
        {"http, half a status line", PROXYTYPE_HTTP11, "HTTP/1.1 2", 57, ProxyWire::kNoValidHttpResponse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer;
        ProxiedSocket s;
        s.layer.SetProxy(c.type, "127.0.0.1", peer.Port());
        // Declared before the switch to the virtual clock, so the real clock comes back however
        // the iteration ends, also through a failed ASSERT.
        struct RealClockAfterwards {
            ~RealClockAfterwards() { velor::platform::UseRealClock(); }
        } restore;
        velor::platform::UseVirtualClock();
        ASSERT_TRUE(s.Create());
        ASSERT_TRUE(s.Connect("127.0.0.1", 4321));
        ASSERT_TRUE(peer.Accept());
        std::string got;
        PumpUntil([&] {
            got += peer.ReadAvailable();
            // Waits for the first byte. When an answer is to follow, it waits for the whole
            // three-byte greeting instead.
            return got.size() >= (c.answerBeforeSilence.empty() ? 1 : 3);
        });
        if (!c.answerBeforeSilence.empty())
            peer.Write(c.answerBeforeSilence);
        PumpUntil([&] {
            got += peer.ReadAvailable();
            return got.size() >= c.requestBytes;
        }, 2000);
        // With time frozen, nothing may have ended the attempt yet.
        PumpPending();
        EXPECT_EQ(s.connects, 0);
        // Moving the virtual clock 10 ms past the connect timeout must end the attempt.
        velor::platform::AdvanceClock(velor::net::ConnectTimeoutMs() + 10);
        ASSERT_TRUE(PumpUntil([&] { return s.connects > 0; }));
        // The timeout is reported as a failed request with WSAETIMEDOUT. Only the HTTP case, which
        // got part of a reply, carries the invalid-response text, and the layer's handshake must
        // be over.
        EXPECT_EQ(s.statuses, std::vector<int>{PROXYERROR_REQUESTFAILED});
        EXPECT_EQ(s.connectError, WSAETIMEDOUT);
        EXPECT_EQ(s.statusText, c.text);
        EXPECT_FALSE(s.layer.IsHandshakeRunning());
    }
}

TEST(ProxyLayer, ListenersListenDirectly)
{
    ProxiedSocket listener;
    // The proxy on port 1 is never contacted. Listen works on the local socket, the layer ends in
    // its listening state, and the system assigns a real port.
    listener.layer.SetProxy(PROXYTYPE_SOCKS5, "127.0.0.1", 1);
    ASSERT_TRUE(listener.Create());
    ASSERT_TRUE(listener.Listen());
    EXPECT_EQ(listener.layer.GetLayerState(), CAsyncSocketExLayer::listening);
    CString addr;
    UINT port = 0;
    ASSERT_TRUE(listener.GetSockName(addr, port));
    EXPECT_NE(port, 0u);
}

}  // namespace
