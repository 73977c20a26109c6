// CConnectionSocket: connect state and waiting, fired-once callbacks, framing, proxy settings.
#include "network/ConnectionSocket.h"
#include "tests/network/socket_test_support.h"
#include "tests/support/echo_server.h"
#include "tests/support/proxy_servers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using velor::test::EchoServer;
using velor::test::PumpPending;
using velor::test::PumpUntil;
using velor::test::ScriptedPeer;

namespace {

// What the callbacks saw, per socket (found through the owner number).
struct Log {
    // Each callback's name with the error code it was handed, in the order the callbacks ran.
    std::vector<std::pair<std::string, int>> calls;
    // What the connect callback answers; false asks the socket to give up the connection.
    bool connectResult = true;
    // Counts the logged calls with that name, e.g. calls {"connect",0}, {"send",0}, {"send",0}
    // give Count("send") == 2.
    int Count(const std::string& name) const
    {
        int n = 0;
        for (auto& c : calls)
            n += c.first == name;
        return n;
    }
};

// Valid only for a socket that went through Wire and only while that Log is alive, since the owner
// data holds nothing but the Log's address.
Log& LogOf(CConnectionSocket* s) { return *reinterpret_cast<Log*>(s->m_nOwnerData); }

// The callbacks are captureless lambdas, so they can become plain function pointers; they find
// their Log through the owner data stored first.
void Wire(CConnectionSocket& s, Log& log)
{
    s.m_nOwnerData = reinterpret_cast<INT_PTR>(&log);
    s.m_pOnClose = [](CConnectionSocket* p, int e) { LogOf(p).calls.push_back({"close", e}); };
    s.m_pOnReceive = [](CConnectionSocket* p, int e) { LogOf(p).calls.push_back({"receive", e}); };
    s.m_pOnSend = [](CConnectionSocket* p, int e) { LogOf(p).calls.push_back({"send", e}); };
    s.m_pOnAccept = [](CConnectionSocket* p, int e) { LogOf(p).calls.push_back({"accept", e}); };
    // The connect callback gets its error by pointer and its return value decides whether the
    // socket stays open.
    s.m_pOnConnect = [](CConnectionSocket* p, int* e) {
        LogOf(p).calls.push_back({"connect", *e});
        return LogOf(p).connectResult;
    };
}

// Header of four bytes, length then kind, low byte first: "abc" with kind 0x0102 gives 03 00 02 01
// followed by abc, seven bytes in all.
std::string Frame(const std::string& payload, WORD kind)
{
    std::string f;
    f += (char)(payload.size() & 0xff);
    f += (char)(payload.size() >> 8);
    f += (char)(kind & 0xff);
    f += (char)(kind >> 8);
    return f + payload;
}

// A connect to a literal address does not finish at once; WaitForConnect pumps messages itself
// until the outcome is known.
TEST(ConnectionSocket, WaitForConnectThroughTheNestedPump)
{
    EchoServer echo;
    CConnectionSocket s;
    Log log;
    Wire(s, log);
    ASSERT_TRUE(s.Create());
    // False here with a pending state means the connect is under way, not that it failed.
    EXPECT_FALSE(s.Connect("127.0.0.1", echo.Port()));
    EXPECT_EQ(s.GetConnectState(), CONNECTSTATE_PENDING);
    EXPECT_TRUE(s.WaitForConnect());
    EXPECT_EQ(s.GetConnectState(), CONNECTSTATE_CONNECTED);
    EXPECT_EQ(log.Count("connect"), 1);
    // The send event that follows the connect reaches the owner once the connect is over.
    ASSERT_TRUE(PumpUntil([&] { return log.Count("send") == 1; }));
}

// A failure known inside Connect leaves nothing to wait for, and the connect callback is not
// called for it.
TEST(ConnectionSocket, ConnectThatFailsAtOnceNeedsNoWait)
{
    CConnectionSocket s;
    Log log;
    Wire(s, log);
    ASSERT_TRUE(s.Create());
    EXPECT_FALSE(s.Connect("0.0.0.0", 80));  // no address to reach
    EXPECT_EQ(s.GetConnectState(), CONNECTSTATE_FAILED);
    EXPECT_FALSE(s.WaitForConnect());
    EXPECT_EQ(log.Count("connect"), 0);
}

TEST(ConnectionSocket, HostNameConnectIsPendingUntilTheLookupEnds)
{
    EchoServer echo;
    // The resolver is replaced for this test only and reset at its end, so later tests get the
    // usual lookup.
    velor::net::SetResolver([](const std::string& n) -> std::optional<ULONG> {
        if (n == "server.test")
            return htonl(INADDR_LOOPBACK);
        return std::nullopt;
    });
    CConnectionSocket s;
    ASSERT_TRUE(s.Create());
    EXPECT_TRUE(s.Connect("server.test", echo.Port()));
    EXPECT_EQ(s.GetConnectState(), CONNECTSTATE_PENDING);
    EXPECT_TRUE(s.WaitForConnect());

    CConnectionSocket bad;
    Log log;
    Wire(bad, log);
    ASSERT_TRUE(bad.Create());
    // A host name makes Connect return true and defer the outcome; the failed lookup arrives later
    // through the connect callback.
    EXPECT_TRUE(bad.Connect("nowhere.test", echo.Port()));
    EXPECT_FALSE(bad.WaitForConnect());
    ASSERT_EQ(log.Count("connect"), 1);
    // The first logged call is the connect, which carries the lookup's error code.
    EXPECT_EQ(log.calls[0].second, WSAHOST_NOT_FOUND);
    velor::net::SetResolver(nullptr);
}

TEST(ConnectionSocket, WaitEndsWhenTheSocketIsClosedInside)
{
    ScriptedPeer proxy;  // accepts, never answers the greeting
    CConnectionSocket s;
    Log log;
    Wire(s, log);
    s.SetProxy(PROXYTYPE_SOCKS5, "127.0.0.1", proxy.Port(), nullptr, nullptr);
    ApplyProxySettings(s);
    ASSERT_TRUE(s.Create());
    ASSERT_TRUE(s.Connect("127.0.0.1", 9));
    // A timer closes the socket from inside the wait, as a cancel button would.
    static CConnectionSocket* target;
    target = &s;
    // A thread timer with no window runs its procedure from the message loop, here the one pumped
    // inside WaitForConnect, after 50 ms; killing it first makes it fire once.
    UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        target->Close();
    });
    ASSERT_NE(timer, 0u);
    EXPECT_FALSE(s.WaitForConnect());
    EXPECT_FALSE(s.IsCreated());
    // The connect ended aborted, and both the waiter and the connect callback hear so, once.
    EXPECT_EQ(WSAGetLastError(), WSAECONNABORTED);
    EXPECT_EQ(s.GetConnectState(), CONNECTSTATE_FAILED);
    // Exactly two calls: the aborted connect first, then the close with code 0.
    ASSERT_EQ(log.calls.size(), 2u);
    EXPECT_EQ(log.calls[0], std::make_pair(std::string("connect"), WSAECONNABORTED));
    EXPECT_EQ(log.calls[1], std::make_pair(std::string("close"), 0));
    // Events still queued after the close must call nothing more, so the count stays at two.
    PumpPending();
    EXPECT_EQ(log.calls.size(), 2u);
}

TEST(ConnectionSocket, ConnectAndCloseCallbacksFireOnceUntilCleared)
{
    EchoServer echo;
    CConnectionSocket s;
    Log log;
    Wire(s, log);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Clearing the fired flags before each round lets connect and close be reported again; the
        // second round proves the clearing works more than once.
        s.ClearFiredFlags();
        log.calls.clear();
        ASSERT_TRUE(s.Create());
        s.Connect("127.0.0.1", echo.Port());
        ASSERT_TRUE(s.WaitForConnect());
        // The first Close returns 0, and a second one on the closed socket returns -1.
        EXPECT_EQ(s.Close(), 0);
        EXPECT_EQ(s.Close(), -1);  // already closed: nothing more
        PumpPending();
        EXPECT_EQ(log.Count("connect"), 1);
        ASSERT_EQ(log.Count("close"), 1);
    }
    // Without clearing, a new connection reports neither.
    log.calls.clear();
    ASSERT_TRUE(s.Create());
    s.Connect("127.0.0.1", echo.Port());
    EXPECT_TRUE(s.WaitForConnect());
    s.Close();
    EXPECT_EQ(log.Count("connect"), 0);
    EXPECT_EQ(log.Count("close"), 0);
}

// The peer's hang-up and the own Close both end the link, yet only one close callback may come.
TEST(ConnectionSocket, PeerCloseAfterOwnCloseIsReportedOnce)
{
    ScriptedPeer peer;
    CConnectionSocket s;
    Log log;
    Wire(s, log);
    ASSERT_TRUE(s.Create());
    s.Connect("127.0.0.1", peer.Port());
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(s.WaitForConnect());
    peer.CloseConnection();
    s.Close();
    PumpPending();
    EXPECT_EQ(log.Count("close"), 1);
}

TEST(ConnectionSocket, CloseCallbackMayDeleteTheSocket)
{
    ScriptedPeer peer;
    auto* s = new CConnectionSocket;
    // Static so the captureless close callback can set it.
    static bool deleted;
    deleted = false;
    s->m_pOnClose = [](CConnectionSocket* p, int) {
        delete p;
        deleted = true;
    };
    ASSERT_TRUE(s->Create());
    s->Connect("127.0.0.1", peer.Port());
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(s->WaitForConnect());
    peer.CloseConnection();
    EXPECT_TRUE(PumpUntil([] { return deleted; }));  // the sanitizer watches the rest
    PumpPending();
}

TEST(ConnectionSocket, ConnectCallbackReturningFalseCloses)
{
    EchoServer echo;
    CConnectionSocket s;
    Log log;
    // Refusing the connect must close the socket and report that close once, and the wait then
    // fails.
    log.connectResult = false;
    Wire(s, log);
    ASSERT_TRUE(s.Create());
    s.Connect("127.0.0.1", echo.Port());
    EXPECT_FALSE(s.WaitForConnect());
    EXPECT_FALSE(s.IsCreated());
    EXPECT_EQ(log.Count("close"), 1);
}

TEST(ConnectionSocket, RefusingTheConnectClosesAndTheCloseCallbackMayDeleteTheSocket)
{
    // An owner that answers every connect outcome with false and deletes its socket when the
    // close callback comes: nothing may touch the socket or its layer afterwards (the sanitizer
    // watches), whichever road the outcome took.
    EchoServer echo;
    // The port of a peer already destroyed, so nothing listens there and a connect to it is
    // refused.
    uint16_t deadPort;
    {
        ScriptedPeer gone;
        deadPort = gone.Port();
    }
    // No name resolves locally, which is what makes the SOCKS4 case fail on its name.
    velor::net::SetResolver([](const std::string&) -> std::optional<ULONG> { return std::nullopt; });
    struct Case {
        const char* name;
        int proxyType;
        bool proxyIsDead;
        const char* target;
        std::string proxyReply;  // written once the greeting is in
        bool proxyHangsUp;
        int code;  // what the connect callback is given
    } cases[] = {
        {"direct, connected", PROXYTYPE_NOPROXY, false, "127.0.0.1", "", false, 0},
        {"direct, refused", PROXYTYPE_NOPROXY, true, "127.0.0.1", "", false, WSAECONNREFUSED},
        {"proxy refuses the method", PROXYTYPE_SOCKS5, false, "127.0.0.1", std::string("\x05\xff", 2), false,
         PROXYERROR_AUTHTYPEUNKNOWN},
        {"proxy hangs up", PROXYTYPE_SOCKS5, false, "127.0.0.1", "", true, PROXYERROR_REQUESTFAILED},
        {"proxy unreachable", PROXYTYPE_SOCKS5, true, "127.0.0.1", "", false, PROXYERROR_NOCONN},
        {"socks4 given a name", PROXYTYPE_SOCKS4, false, "peer.test", "", false, PROXYERROR_CANTRESOLVEHOST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Statics, reset for each case, because the callbacks cannot capture.
        static bool deleted;
        static std::vector<int> codes;
        deleted = false;
        codes.clear();
        ScriptedPeer proxy;
        auto* s = new CConnectionSocket;
        s->m_pOnConnect = [](CConnectionSocket*, int* e) {
            codes.push_back(*e);
            return false;
        };
        s->m_pOnClose = [](CConnectionSocket* p, int) {
            delete p;
            deleted = true;
        };
        // Unreachable cases use the dead port; a nonzero proxy type uses the scripted proxy;
        // otherwise the echo server is the target.
        uint16_t port = c.proxyIsDead ? deadPort : (c.proxyType ? proxy.Port() : echo.Port());
        if (c.proxyType) {
            s->SetProxy(c.proxyType, "127.0.0.1", port, nullptr, nullptr);
            ApplyProxySettings(*s);
        }
        ASSERT_TRUE(s->Create());
        // Through a proxy, 4321 is only the port the proxy is asked to reach; the proxy's own port
        // was set above.
        s->Connect(c.target, c.proxyType ? 4321 : port);
        // The proxy is scripted only where it is reached: not when it is dead, and not for the
        // SOCKS4 name case, which fails before any contact.
        if (c.proxyType && !c.proxyIsDead && c.code != PROXYERROR_CANTRESOLVEHOST) {
            ASSERT_TRUE(proxy.Accept());
            std::string greeting;
            // Waits for the three bytes of the greeting before replying, so the reply answers it.
            ASSERT_TRUE(PumpUntil([&] {
                greeting += proxy.ReadAvailable();
                return greeting.size() >= 3;
            }));
            if (!c.proxyReply.empty())
                proxy.Write(c.proxyReply);
            if (c.proxyHangsUp)
                proxy.CloseConnection();
        }
        EXPECT_TRUE(PumpUntil([] { return deleted; }));
        PumpPending();
        // Exactly one entry: the connect callback ran once, with the code this road should give.
        EXPECT_EQ(codes, std::vector<int>{c.code});
    }
    velor::net::SetResolver(nullptr);
}

TEST(ConnectionSocket, ProxyStatusReachesTheConnectCallbackOnce)
{
    ScriptedPeer proxy;
    CConnectionSocket s;
    Log log;
    Wire(s, log);
    // Empty user and password count as no credentials.
    s.SetProxy(PROXYTYPE_SOCKS5, "127.0.0.1", proxy.Port(), "", "");
    ApplyProxySettings(s);
    ASSERT_TRUE(s.Create());
    ASSERT_TRUE(s.Connect("127.0.0.1", 9));
    ASSERT_TRUE(proxy.Accept());
    // No credentials were set: the greeting offers "none" only, and a demand for a password
    // ends the attempt with status 6; the connect event that follows calls nothing more.
    std::string greeting;
    PumpUntil([&] {
        greeting += proxy.ReadAvailable();
        return greeting.size() >= 3;
    });
    // Version 5, one method offered, method 0 (no authentication).
    EXPECT_EQ(greeting, std::string("\x05\x01\x00", 3));
    // Version 5 with method 2, the proxy demanding a user name and password.
    proxy.Write(std::string("\x05\x02", 2));
    EXPECT_FALSE(s.WaitForConnect());
    EXPECT_EQ(s.GetConnectState(), CONNECTSTATE_FAILED);
    PumpPending();
    ASSERT_EQ(log.Count("connect"), 1);
    EXPECT_EQ(log.calls[0].second, PROXYERROR_AUTHNOLOGON);
}

// SetProxy keeps host and port only for a known proxy type, and the user only for SOCKS5 with
// credentials; type 7 is stored but keeps nothing else.
TEST(ConnectionSocket, SetProxyKeepsWhatEachTypeUses)
{
    struct Case {
        int type;
        const char* user;
        const char* pass;
        const char* wantHost;
        int wantPort;
        const char* wantUser;
    } cases[] = {
        {PROXYTYPE_NOPROXY, "u", "p", "", -1, ""},
        {PROXYTYPE_SOCKS4, "u", "p", "proxy", 1080, ""},
        {PROXYTYPE_SOCKS4A, "u", "p", "proxy", 1080, ""},
        {PROXYTYPE_SOCKS5, "u", "p", "proxy", 1080, "u"},
        {PROXYTYPE_SOCKS5, nullptr, nullptr, "proxy", 1080, ""},
        {PROXYTYPE_HTTP11, "u", "p", "proxy", 1080, ""},
        {7, "u", "p", "", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CConnectionSocket s;
        s.SetProxy(c.type, "proxy", 1080, c.user, c.pass);
        int type, port;
        CString host, user, pass;
        s.GetProxy(type, host, port, user, pass);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(std::string(host), c.wantHost);
        EXPECT_EQ(port, c.wantPort);
        EXPECT_EQ(std::string(user), c.wantUser);
        ApplyProxySettings(s);
        ASSERT_NE(s.GetProxyLayer(), nullptr);
        // The layer takes types up to 4 as they are and turns any larger type into 0.
        EXPECT_EQ(s.GetProxyLayer()->GetProxyType(), c.type > 4 ? 0 : c.type);
    }
}

// Each test starts with the socket connected to a scripted peer that accepted it.
class Framed : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(s.Create());
        s.Connect("127.0.0.1", peer.Port());
        ASSERT_TRUE(peer.Accept());
        ASSERT_TRUE(s.WaitForConnect());
    }
    // Lets what the peer wrote reach this socket.
    void Arrive()
    {
        // Polls the bytes waiting in the socket's receive queue, for at most 2000 ms.
        ULONG n = 0;
        PumpUntil([&] {
            ioctlsocket(s.GetSocketHandle(), FIONREAD, &n);
            return n > 0;
        }, 2000);
    }
    struct Packet {
        int n;
        WORD kind;
        std::string payload;
        bool more;
    };
    // ReceiveFramed returns the payload length or -1, and hands over a new[] buffer, with a zero
    // after the payload, that the caller deletes.
    Packet Next()
    {
        BYTE* payload = nullptr;
        Packet p{};
        p.n = s.ReceiveFramed(payload, p.kind, p.more);
        if (payload) {
            EXPECT_EQ(payload[p.n], 0);  // terminated
            p.payload.assign(reinterpret_cast<char*>(payload), (size_t)p.n);
            delete[] payload;
        }
        return p;
    }
    ScriptedPeer peer;
    CConnectionSocket s;
};

TEST_F(Framed, SendPutsLengthAndKindFirst)
{
    // Three payload bytes plus the four-byte header give 7; an empty payload sends just the
    // header, 4.
    EXPECT_EQ(s.SendFramed(reinterpret_cast<const BYTE*>("abc"), 3, 0x0102), 7);
    EXPECT_EQ(s.SendFramed(nullptr, 0, 7), 4);
    EXPECT_EQ(peer.ReadAtLeast(11), Frame("abc", 0x0102) + Frame("", 7));
}

TEST_F(Framed, TwoPacketsInOneRead)
{
    // Both frames go in one write, so one read can take both; the first packet must then say more
    // is ready.
    peer.Write(Frame("first", 1) + Frame("second", 2));
    Arrive();
    Packet a = Next();
    EXPECT_EQ(a.n, 5);
    EXPECT_EQ(a.kind, 1);
    EXPECT_EQ(a.payload, "first");
    EXPECT_TRUE(a.more);
    Packet b = Next();
    EXPECT_EQ(b.payload, "second");
    EXPECT_EQ(b.kind, 2);
    EXPECT_FALSE(b.more);
}

TEST_F(Framed, PacketsSplitAcrossReadsAreReassembled)
{
    // The stream is 9 + 304 + 4 = 317 bytes; splits at 1, 8, 15, ... cut it inside headers and
    // payloads alike.
    const std::string stream = Frame("hello", 9) + Frame(std::string(300, 'z'), 10) + Frame("", 11);
    for (size_t split = 1; split < stream.size(); split += 7) {
        SCOPED_TRACE(split);
        std::vector<Packet> got;
        peer.Write(stream.substr(0, split));
        Arrive();
        // Takes every packet already complete until -1, which means nothing whole is left.
        for (Packet p = Next(); p.n >= 0; p = Next())
            got.push_back(p);
        EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);  // waiting for the rest, nothing lost
        peer.Write(stream.substr(split));
        Arrive();
        for (Packet p = Next(); p.n >= 0; p = Next())
            got.push_back(p);
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0].payload, "hello");
        EXPECT_EQ(got[1].payload, std::string(300, 'z'));
        EXPECT_EQ(got[2].kind, 11);
    }
}

TEST_F(Framed, MoreSaysWhetherAnotherCallCanGiveAPacketNow)
{
    // A reader calls again only while `more` says so; the rest comes with the next read
    // notification. A burst larger than the buffer is not all taken by one read: the packets
    // after the first read's must still be offered without a new notification, and once a
    // read found the socket empty nothing more is claimed.
    constexpr int kPackets = 70;
    std::string burst;
    for (int i = 0; i < kPackets; ++i)
        burst += Frame(std::string(996, (char)('a' + i % 26)), (WORD)i);  // 1,000 bytes each
    ASSERT_GT(burst.size(), (size_t)CConnectionSocket::kFramedBufferSize);
    peer.Write(burst);
    ULONG arrived = 0;
    // Waits until the whole burst is queued on the socket, so every packet can be taken without
    // another notification.
    ASSERT_TRUE(PumpUntil([&] {
        ioctlsocket(s.GetSocketHandle(), FIONREAD, &arrived);
        return arrived >= burst.size();
    }, 2000));
    std::vector<Packet> got;
    for (Packet p = Next(); p.n >= 0; p = Next()) {
        got.push_back(p);
        // A reader that obeys `more` stops here, so the last packet must be the only one saying no
        // more.
        if (!p.more)
            break;
    }
    ASSERT_EQ(got.size(), (size_t)kPackets);
    EXPECT_EQ(got.back().kind, kPackets - 1);
    EXPECT_FALSE(got.back().more);
    for (int i = 0; i < kPackets; ++i)
        EXPECT_EQ(got[(size_t)i].payload, std::string(996, (char)('a' + i % 26))) << i;
}

TEST_F(Framed, PartOfAPacketDoesNotOutliveItsConnection)
{
    // The socket object is reused for the next link; what the last one left half-sent must not
    // be glued in front of the new connection's first packet.
    for (bool peerClosesFirst : {false, true}) {
        SCOPED_TRACE(peerClosesFirst ? "peer closed first" : "closed here");
        // Six bytes are the whole header plus two payload bytes: not a packet yet.
        peer.Write(Frame("lost", 1).substr(0, 6));
        Arrive();
        EXPECT_EQ(Next().n, -1);
        EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
        // When the peer hangs up first, the socket closes on its own before the Close here.
        if (peerClosesFirst) {
            peer.CloseConnection();
            ASSERT_TRUE(PumpUntil([&] { return !s.IsCreated(); }));
        }
        s.Close();
        peer.CloseConnection();

        ASSERT_TRUE(s.Create());
        s.Connect("127.0.0.1", peer.Port());
        ASSERT_TRUE(peer.Accept());
        ASSERT_TRUE(s.WaitForConnect());
        peer.Write(Frame("fresh", 2));
        Packet p;
        // Pumps until the packet is whole or an error other than would-block ends the wait.
        ASSERT_TRUE(PumpUntil([&] {
            p = Next();
            return p.n >= 0 || WSAGetLastError() != WSAEWOULDBLOCK;
        }));
        EXPECT_EQ(p.n, 5);
        EXPECT_EQ(p.kind, 2);
        EXPECT_EQ(p.payload, "fresh");
    }
}

TEST_F(Framed, OversizedLengthClosesTheLink)
{
    Log log;
    Wire(s, log);
    // A length of 0xffff cannot fit the framing buffer, so the socket reports WSAEMSGSIZE and
    // closes, calling the close callback once.
    peer.Write(std::string("\xff\xff\x01\x00", 4));
    Arrive();
    EXPECT_EQ(Next().n, -1);
    EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
    EXPECT_FALSE(s.IsCreated());
    EXPECT_EQ(log.Count("close"), 1);
}

TEST_F(Framed, LargestPacketFits)
{
    // The largest payload is the buffer size less the header, so header and payload fill the
    // buffer exactly.
    const int n = CConnectionSocket::kFramedBufferSize - CConnectionSocket::kFrameHeaderSize;
    std::string big(n, 'b');
    peer.Write(Frame(big, 3));
    Packet p;
    ASSERT_TRUE(PumpUntil([&] {
        p = Next();
        return p.n >= 0;
    }));
    EXPECT_EQ(p.n, n);
    EXPECT_EQ(p.payload, big);
}

}  // namespace
