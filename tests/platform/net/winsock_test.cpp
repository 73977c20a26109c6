// platform/net: readiness as window messages with WinSock's rules, queued sends, errors.
#include "platform/net/winsock.h"
#include "platform/win/clock.h"
#include "platform/win/windows.h"
#include "tests/support/proxy_servers.h"
#include "tests/support/reserved_port.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using velor::test::ScriptedPeer;

namespace {

// Every socket in these tests reports to this message. RecordProc splits its lParam into the event
// (low word) and the error (high word).
constexpr UINT kSocketMessage = WM_USER + 77;

struct Event {
    SOCKET s;
    int event;
    int error;
};
// The events are global because RecordProc is a plain window procedure with no object to hold
// them. SetUp clears them for each test.
std::vector<Event> g_events;

LRESULT CALLBACK RecordProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == kSocketMessage) {
        g_events.push_back({(SOCKET)wParam, WSAGETSELECTEVENT(lParam), WSAGETSELECTERROR(lParam)});
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

class Winsock : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSA wc{};
        wc.lpfnWndProc = RecordProc;
        wc.lpszClassName = "WinsockTestWindow";
        RegisterClassA(&wc);
        hwnd = CreateWindowExA(0, "WinsockTestWindow", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
        g_events.clear();
    }
    void TearDown() override
    {
        // Every socket from NewSocket, and every accepted one pushed onto `sockets`, is closed
        // here.
        for (SOCKET s : sockets)
            closesocket(s);
        DestroyWindow(hwnd);
    }

    SOCKET NewSocket()
    {
        SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_NE(s, INVALID_SOCKET);
        // All events go to hwnd, and this is what makes the socket nonblocking. Connect therefore
        // fails with WSAEWOULDBLOCK, and the result arrives as FD_CONNECT.
        EXPECT_EQ(WSAAsyncSelect(s, hwnd, kSocketMessage, FD_ALL_EVENTS), 0);
        sockets.push_back(s);
        return s;
    }
    static sockaddr_in Loopback(uint16_t port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        return a;
    }
    int Connect(SOCKET s, uint16_t port)
    {
        sockaddr_in a = Loopback(port);
        return connect(s, (sockaddr*)&a, sizeof a);
    }
    void Pump()
    {
        MSG msg;
        // Three passes, so messages posted while earlier ones were being dispatched are delivered
        // in the same Pump.
        for (int i = 0; i < 3; ++i)
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&msg);
    }
    // The check counts every event recorded so far, including ones from before the call. A caller
    // waiting for a second event of the same kind must also check Count, as the read tests do.
    bool PumpFor(SOCKET s, int event, int timeoutMs = 60000)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            Pump();
            if (Count(s, event))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    int Count(SOCKET s, int event) const
    {
        int n = 0;
        for (const Event& e : g_events)
            n += e.s == s && e.event == event;
        return n;
    }
    int ErrorOf(SOCKET s, int event) const
    {
        for (const Event& e : g_events)
            if (e.s == s && e.event == event)
                return e.error;
        // -1 means no such event was recorded. Otherwise the error of the first matching event is
        // returned.
        return -1;
    }
    // The connect is started, the peer accepts, and the function waits for FD_CONNECT. The socket
    // it returns is connected and has been registered for all events.
    SOCKET Connected(ScriptedPeer& peer)
    {
        SOCKET s = NewSocket();
        EXPECT_EQ(Connect(s, peer.Port()), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
        EXPECT_TRUE(peer.Accept());
        EXPECT_TRUE(PumpFor(s, FD_CONNECT));
        return s;
    }

    // What the peer reads while this thread pumps, until `count` bytes came (or 20 s passed).
    std::string ReadWhilePumping(ScriptedPeer& peer, size_t count)
    {
        std::string got;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            got += peer.ReadAvailable();
            Pump();
        }
        return got;
    }
    // Bytes whose order a torn or reordered copy would not keep.
    static std::string Patterned(size_t size)
    {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = (char)(i * 131 + (i >> 12));
        return bytes;
    }

    HWND hwnd = nullptr;
    std::vector<SOCKET> sockets;
};

TEST_F(Winsock, ConnectThenOneWriteEvent)
{
    ScriptedPeer peer;
    SOCKET s = Connected(peer);
    EXPECT_EQ(ErrorOf(s, FD_CONNECT), 0);
    Pump();
    // A connected socket reports FD_WRITE once, unasked.
    EXPECT_EQ(Count(s, FD_WRITE), 1);
    EXPECT_EQ(send(s, "x", 1, 0), 1);
    Pump();
    EXPECT_EQ(Count(s, FD_WRITE), 1);  // a send the kernel took re-arms nothing
}

TEST_F(Winsock, ReadIsOneShotUntilRecv)
{
    ScriptedPeer peer;
    SOCKET s = Connected(peer);
    peer.Write("abc");
    // FD_READ is one-shot. Once it has come, the second write adds no event until a recv.
    ASSERT_TRUE(PumpFor(s, FD_READ));
    peer.Write("def");
    Pump();
    EXPECT_EQ(Count(s, FD_READ), 1);
    ULONG n = 0;
    EXPECT_EQ(ioctlsocket(s, FIONREAD, &n), 0);
    // FIONREAD counts both writes: 3 + 3 bytes.
    EXPECT_EQ(n, 6u);
    char buf[4];
    EXPECT_EQ(recv(s, buf, 4, 0), 4);  // data is left: the event comes again
    Pump();
    EXPECT_EQ(Count(s, FD_READ), 2);
    EXPECT_EQ(recv(s, buf, 4, 0), 2);
    // With the socket empty, recv fails with WSAEWOULDBLOCK instead of blocking.
    EXPECT_EQ(recv(s, buf, 4, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
}

TEST_F(Winsock, CloseComesAfterTheLastData)
{
    ScriptedPeer peer;
    SOCKET s = Connected(peer);
    peer.Write("tail");
    peer.CloseConnection();
    ASSERT_TRUE(PumpFor(s, FD_READ));
    Pump();
    EXPECT_EQ(Count(s, FD_CLOSE), 0);  // "tail" not read yet
    char buf[8];
    EXPECT_EQ(recv(s, buf, sizeof buf, 0), 4);
    ASSERT_TRUE(PumpFor(s, FD_CLOSE));
    EXPECT_EQ(ErrorOf(s, FD_CLOSE), 0);
    Pump();
    EXPECT_EQ(Count(s, FD_CLOSE), 1);
}

// FD_READ comes again after a recv exactly when data is left, however the recv ended: a recv
// that fills its buffer may or may not have emptied the socket. Data that comes later always
// brings it again.
TEST_F(Winsock, ReadComesAgainExactlyWhenDataIsLeft)
{
    struct Case {
        const char* what;
        std::string data;
        std::vector<int> reads;  // buffer sizes, one recv each, after the first FD_READ
        int flags;
        size_t left;
    } cases[] = {
        {"buffer filled, socket emptied", "abcd", {4}, 0, 0},
        {"buffer filled, data left", "abcdef", {4}, 0, 2},
        {"less than asked", "abcd", {8}, 0, 0},
        {"read until it would block", "abcd", {4, 4}, 0, 0},
        {"peeked", "abcd", {8}, MSG_PEEK, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPeer peer;
        SOCKET s = Connected(peer);
        ASSERT_TRUE(peer.Write(c.data));
        ASSERT_TRUE(PumpFor(s, FD_READ));
        char buf[16];
        for (int size : c.reads)
            recv(s, buf, size, c.flags);
        // The count is 1 for the first event only, and 2 when a recv left data behind.
        int expected = c.left ? 2 : 1;
        if (c.left) {
            // PumpFor alone is already true because of the first FD_READ, so the Count check is
            // what proves a second event came.
            ASSERT_TRUE(PumpFor(s, FD_READ) && Count(s, FD_READ) == 2);
            EXPECT_EQ(recv(s, buf, sizeof buf, 0), (int)c.left);
        }
        Pump();
        EXPECT_EQ(Count(s, FD_READ), expected) << "no event without data";
        ASSERT_TRUE(peer.Write("z"));
        // Whatever the earlier reads did, new data brings exactly one more FD_READ.
        EXPECT_TRUE(PumpFor(s, FD_READ) && Count(s, FD_READ) == expected + 1) << "new data";
    }
}

// FD_CLOSE comes once, after the recv that took the last data, wherever the peer's close fell.
TEST_F(Winsock, CloseFollowsTheLastDataWhenEverThePeerClosed)
{
    enum When { BeforeTheReadEvent, WhileTheReadEventIsOut, AfterTheDataWasRead };
    struct Case {
        const char* what;
        When when;
        int firstRead;
    } cases[] = {
        {"close before the read event, one read", BeforeTheReadEvent, 8},
        {"close before the read event, two reads", BeforeTheReadEvent, 2},
        {"close while the read event is out", WhileTheReadEventIsOut, 8},
        {"close while the read event is out, two reads", WhileTheReadEventIsOut, 2},
        {"close after the data was read", AfterTheDataWasRead, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPeer peer;
        SOCKET s = Connected(peer);
        ASSERT_TRUE(peer.Write("tail"));
        if (c.when == BeforeTheReadEvent)
            peer.CloseConnection();
        ASSERT_TRUE(PumpFor(s, FD_READ));
        if (c.when == WhileTheReadEventIsOut) {
            peer.CloseConnection();
            Pump();
        }
        char buf[8];
        int got = recv(s, buf, c.firstRead, 0);
        // Only the cases with firstRead 2 get here, leaving 2 of the 4 bytes unread. FD_CLOSE must
        // wait until those bytes are read.
        if (got < 4) {
            Pump();
            EXPECT_EQ(Count(s, FD_CLOSE), 0) << "data is left";
            ASSERT_TRUE(PumpFor(s, FD_READ) && Count(s, FD_READ) == 2);
            got += recv(s, buf, sizeof buf, 0);
        }
        EXPECT_EQ(got, 4);
        if (c.when == AfterTheDataWasRead)
            peer.CloseConnection();
        ASSERT_TRUE(PumpFor(s, FD_CLOSE));
        EXPECT_EQ(ErrorOf(s, FD_CLOSE), 0);
        Pump();
        EXPECT_EQ(Count(s, FD_CLOSE), 1);
    }
}

// WSAAsyncSelect again (as a socket taken from a listener gets its own registration) reports
// what is ready at once, although nothing new arrives.
TEST_F(Winsock, SelectingAgainReportsWhatIsReady)
{
    ScriptedPeer peer;
    SOCKET s = Connected(peer);
    ASSERT_TRUE(peer.Write("abc"));
    ASSERT_TRUE(PumpFor(s, FD_READ));
    Pump();
    ASSERT_EQ(Count(s, FD_WRITE), 1);
    // Registering again while data waits and sending is possible posts FD_READ and FD_WRITE once
    // more.
    ASSERT_EQ(WSAAsyncSelect(s, hwnd, kSocketMessage, FD_ALL_EVENTS), 0);
    Pump();
    EXPECT_EQ(Count(s, FD_READ), 2);
    EXPECT_EQ(Count(s, FD_WRITE), 2);
}

TEST_F(Winsock, AcceptEventWhileConnectionsWait)
{
    SOCKET listener = NewSocket();
    sockaddr_in any = Loopback(0);
    ASSERT_EQ(bind(listener, (sockaddr*)&any, sizeof any), 0);
    ASSERT_EQ(listen(listener, 5), 0);
    int len = sizeof any;
    // Binding to port 0 lets the kernel choose the port, and getsockname reads back which one it
    // chose.
    ASSERT_EQ(getsockname(listener, (sockaddr*)&any, &len), 0);
    SOCKET a = NewSocket(), b = NewSocket();
    Connect(a, ntohs(any.sin_port));
    Connect(b, ntohs(any.sin_port));
    ASSERT_TRUE(PumpFor(a, FD_CONNECT));
    ASSERT_TRUE(PumpFor(b, FD_CONNECT));
    ASSERT_TRUE(PumpFor(listener, FD_ACCEPT));
    Pump();
    // Two connections are waiting, but only one FD_ACCEPT is reported until an accept.
    EXPECT_EQ(Count(listener, FD_ACCEPT), 1);
    sockaddr_in peer{};
    int peerLen = sizeof peer;
    SOCKET first = accept(listener, (sockaddr*)&peer, &peerLen);
    ASSERT_NE(first, INVALID_SOCKET);
    sockets.push_back(first);
    EXPECT_EQ(peer.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    Pump();
    EXPECT_EQ(Count(listener, FD_ACCEPT), 2);  // the second one still waits
    SOCKET second = accept(listener, nullptr, nullptr);
    ASSERT_NE(second, INVALID_SOCKET);
    sockets.push_back(second);
    // Both connections have been taken, so a third accept fails with WSAEWOULDBLOCK.
    EXPECT_EQ(accept(listener, nullptr, nullptr), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    int accepting = 0, optLen = sizeof accepting;
    // The listener still reports SO_ACCEPTCONN after the queue is empty.
    EXPECT_EQ(getsockopt(listener, SOL_SOCKET, SO_ACCEPTCONN, (char*)&accepting, &optLen), 0);
    EXPECT_NE(accepting, 0);
}

TEST_F(Winsock, ListenersRebindAtOnce)
{
    uint16_t port;
    {
        SOCKET l = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = Loopback(0);
        ASSERT_EQ(bind(l, (sockaddr*)&a, sizeof a), 0);
        ASSERT_EQ(listen(l, 5), 0);
        int len = sizeof a;
        getsockname(l, (sockaddr*)&a, &len);
        port = ntohs(a.sin_port);
        // A connection leaves the port in TIME_WAIT when the listener side closes first.
        SOCKET c = NewSocket();
        Connect(c, port);
        ASSERT_TRUE(PumpFor(c, FD_CONNECT));
        SOCKET acc = INVALID_SOCKET;
        for (int i = 0; i < 1000 && acc == INVALID_SOCKET; ++i) {
            acc = accept(l, nullptr, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_NE(acc, INVALID_SOCKET);
        closesocket(acc);
        // `l` never went into `sockets`, so it is closed here. The listener side closes first.
        closesocket(l);
    }
    SOCKET again = NewSocket();
    sockaddr_in a = Loopback(port);
    // The port may still be in TIME_WAIT, yet the new socket binds to it without setting
    // SO_REUSEADDR.
    EXPECT_EQ(bind(again, (sockaddr*)&a, sizeof a), 0);
}

// The program's listeners bind every address, and the tests keep their ports with a
// ReservedPort (tests/platform/net/reserved_port_test.cpp): our listener binds such a port
// beside the reservation, where connections were refused until then.
TEST_F(Winsock, OurListenerTakesAReservedPort)
{
    velor::test::ReservedPort reserved;
    SOCKET early = NewSocket();
    Connect(early, reserved.Port());
    ASSERT_TRUE(PumpFor(early, FD_CONNECT));
    // A refused connect is reported through FD_CONNECT's error, not through connect's return
    // value.
    EXPECT_EQ(ErrorOf(early, FD_CONNECT), WSAECONNREFUSED);

    SOCKET listener = NewSocket();
    sockaddr_in a = Loopback(reserved.Port());
    // The listener binds every address on the reserved port, as the program's listeners do.
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(listener, (sockaddr*)&a, sizeof a), 0);
    ASSERT_EQ(listen(listener, 5), 0);
    SOCKET late = NewSocket();
    Connect(late, reserved.Port());
    ASSERT_TRUE(PumpFor(late, FD_CONNECT));
    EXPECT_EQ(ErrorOf(late, FD_CONNECT), 0);
    EXPECT_TRUE(PumpFor(listener, FD_ACCEPT));
}

TEST_F(Winsock, PartialSendIsFinishedInOrder)
{
    ScriptedPeer peer;
    SOCKET s = Connected(peer);
    const std::string big = Patterned(8 << 20);
    // 8 MiB (8 << 20 = 8388608 bytes) is taken whole. What the kernel does not take at once is
    // queued and sent out while the thread pumps.
    EXPECT_EQ(send(s, big.data(), (int)big.size(), 0), (int)big.size());
    // A later send is taken whole too, and queues behind the rest: nothing overtakes it.
    EXPECT_EQ(send(s, "more", 4, 0), 4);
    // Events counted before the queue drains, so the check below proves a new FD_WRITE was posted
    // afterwards.
    int writesBefore = Count(s, FD_WRITE);
    std::string got = ReadWhilePumping(peer, big.size() + 4);
    ASSERT_EQ(got.size(), big.size() + 4);
    EXPECT_TRUE(got == big + "more");
    // FD_WRITE says the queue is out.
    ASSERT_TRUE(PumpFor(s, FD_WRITE) && Count(s, FD_WRITE) > writesBefore);
    EXPECT_EQ(send(s, "last", 4, 0), 4);
    EXPECT_EQ(peer.ReadAtLeast(4), "last");
}

TEST_F(Winsock, ACloseWithSendsQueuedLetsThemOutFirst)
{
    // Closed by its own thread, or by another one (whose close the owning pump carries out).
    for (bool otherThread : {false, true}) {
        SCOPED_TRACE(otherThread ? "closed from another thread" : "closed on its own thread");
        ScriptedPeer peer;
        SOCKET s = Connected(peer);
        const std::string big = Patterned(4 << 20);
        ASSERT_EQ(send(s, big.data(), (int)big.size(), 0), (int)big.size());
        // The closing thread is joined before going on, so the send below runs after the close in
        // both cases.
        if (otherThread)
            std::thread([s] { EXPECT_EQ(closesocket(s), 0); }).join();
        else
            EXPECT_EQ(closesocket(s), 0);
        EXPECT_EQ(send(s, "x", 1, 0), SOCKET_ERROR);  // the handle is gone at once
        EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
        std::string got = ReadWhilePumping(peer, big.size());
        ASSERT_EQ(got.size(), big.size());
        EXPECT_TRUE(got == big);
        // Reading the data pumped messages, and still no FD_CLOSE came for the closed handle.
        EXPECT_EQ(Count(s, FD_CLOSE), 0);  // a closed socket reports nothing more
    }
}

TEST_F(Winsock, RestBeyondTheQueueBoundAbortsTheLink)
{
    ScriptedPeer peer;
    SOCKET s = Connected(peer);
    size_t limit = velor::net::SendQueueLimit();
    // The global limit is saved so it can be restored. It is restored before the first ASSERT, so
    // a failure here cannot leave it lowered for later tests.
    velor::net::SetSendQueueLimit(64 * 1024);
    std::string big(32 << 20, 'q');
    // 32 MiB cannot fit under a 64 KiB queue bound, so the send fails with WSAENOBUFS and the link
    // is aborted.
    EXPECT_EQ(send(s, big.data(), (int)big.size(), 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOBUFS);
    velor::net::SetSendQueueLimit(limit);
    ASSERT_TRUE(PumpFor(s, FD_CLOSE));
    EXPECT_EQ(ErrorOf(s, FD_CLOSE), WSAECONNABORTED);
}

TEST_F(Winsock, SendToAClosedPeerFailsWithoutSignal)
{
    ScriptedPeer peer;
    SOCKET s = Connected(peer);
    peer.CloseConnection();
    int rc = 0;
    // Sends right after the peer's close may still be taken, so the loop retries up to 100 times,
    // 2 ms apart, until one fails. The process must survive this, with no signal.
    for (int i = 0; i < 100 && rc != SOCKET_ERROR; ++i) {
        rc = send(s, "data", 4, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(rc, SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
}

TEST_F(Winsock, ConnectTimesOutOnTheLayersClock)
{
    // A listener whose queue is full drops further handshakes, so the connect stays pending.
    SOCKET listener = NewSocket();
    sockaddr_in a = Loopback(0);
    ASSERT_EQ(bind(listener, (sockaddr*)&a, sizeof a), 0);
    // A backlog of 0 plus three connecting fillers is meant to fill the queue, so the next
    // handshake gets no answer.
    ASSERT_EQ(listen(listener, 0), 0);
    int len = sizeof a;
    getsockname(listener, (sockaddr*)&a, &len);
    std::vector<SOCKET> fillers;
    for (int i = 0; i < 3; ++i) {
        fillers.push_back(NewSocket());
        Connect(fillers.back(), ntohs(a.sin_port));
    }
    Pump();
    // The virtual clock is switched on only after the fillers, so only the last connect runs
    // against it.
    velor::platform::UseVirtualClock();
    SOCKET s = NewSocket();
    Connect(s, ntohs(a.sin_port));
    Pump();
    bool connectedAnyway = Count(s, FD_CONNECT) > 0;
    if (!connectedAnyway) {
        // The layer's own clock is moved just past the connect timeout. A pending connect then
        // ends with WSAETIMEDOUT.
        velor::platform::AdvanceClock(velor::net::ConnectTimeoutMs() + 10);
        EXPECT_TRUE(PumpFor(s, FD_CONNECT));
    }
    // The real clock is restored before the skip, so a skipped run does not leave the virtual
    // clock on.
    velor::platform::UseRealClock();
    if (connectedAnyway)
        GTEST_SKIP() << "the kernel accepted the handshake; nothing to time out";
    EXPECT_EQ(ErrorOf(s, FD_CONNECT), WSAETIMEDOUT);
}

TEST_F(Winsock, ErrorsAndAddresses)
{
    // 0x12345 is no socket handle.
    EXPECT_EQ(closesocket(0x12345), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    SOCKET s = NewSocket();
    char c;
    // A socket that was never connected refuses both recv and send with WSAENOTCONN.
    EXPECT_EQ(recv(s, &c, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTCONN);
    EXPECT_EQ(send(s, &c, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTCONN);

    struct Case {
        const char* text;
        ULONG addr;
    } cases[] = {{"127.0.0.1", htonl(0x7f000001)}, {"10.1.2.3", htonl(0x0a010203)},
                 {"256.1.1.1", INADDR_NONE},       {"1.2.3", INADDR_NONE},
                 {"1.2.3.4.5", INADDR_NONE},       {"host.name", INADDR_NONE},
                 {"", INADDR_NONE}};
    for (const Case& k : cases) {
        EXPECT_EQ(inet_addr(k.text), k.addr) << k.text;
        // Only the valid addresses are turned back into text, and each must match its input
        // exactly.
        if (k.addr != INADDR_NONE) {
            in_addr a{k.addr};
            EXPECT_STREQ(inet_ntoa(a), k.text);
        }
    }
    hostent* h = gethostbyname("127.0.0.1");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->h_length, 4);
    EXPECT_EQ(*(ULONG*)h->h_addr_list[0], htonl(0x7f000001));
    // These two expectations hold only on a little-endian host.
    EXPECT_EQ(htons(0x1234), 0x3412);
    EXPECT_EQ(htonl(0x12345678u), 0x78563412u);
}

TEST_F(Winsock, LookupPostsItsResultAndCancelStopsIt)
{
    // Lookups run in order on one thread: one held at a gate keeps the next ones queued, so the
    // cancel surely comes first however the threads are scheduled.
    static std::atomic<bool> gateOpen;
    gateOpen = false;
    velor::net::SetResolver([](const std::string& n) -> std::optional<ULONG> {
        if (n == "gate.test") {
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!gateOpen && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return htonl(0x7f000003);
        }
        if (n == "known.test")
            return htonl(0x7f000002);
        return std::nullopt;
    });
    constexpr UINT kLookup = WM_USER + 78;
    struct Result {
        HANDLE task;
        LPARAM lParam;
    };
    // Static so the window procedure lambda, which must convert to a plain WNDPROC, can reach it.
    static std::vector<Result> results;
    results.clear();
    WNDCLASSA wc{};
    wc.lpszClassName = "WinsockLookupWindow";
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == kLookup) {
            results.push_back({(HANDLE)w, l});
            return 0;
        }
        return DefWindowProcA(h, m, w, l);
    };
    RegisterClassA(&wc);
    HWND w = CreateWindowExA(0, "WinsockLookupWindow", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    // Aligned so the buffer can be read as a hostent once the lookup has filled it.
    alignas(hostent) char gate[MAXGETHOSTSTRUCT];
    alignas(hostent) char good[MAXGETHOSTSTRUCT];
    // `tiny` is too small for a hostent, so that lookup ends with WSAENOBUFS. `cancelled` is
    // filled with 0x55 to show it is never written.
    char bad[MAXGETHOSTSTRUCT], tiny[8], cancelled[MAXGETHOSTSTRUCT];
    std::memset(cancelled, 0x55, sizeof cancelled);
    HANDLE t0 = WSAAsyncGetHostByName(w, kLookup, "gate.test", gate, sizeof gate);
    HANDLE cancelledTask = WSAAsyncGetHostByName(w, kLookup, "known.test", cancelled, sizeof cancelled);
    // The cancel is made while the gate still holds the lookup thread, so it always comes before
    // that lookup runs.
    EXPECT_EQ(WSACancelAsyncRequest(cancelledTask), 0);
    gateOpen = true;
    HANDLE t1 = WSAAsyncGetHostByName(w, kLookup, "known.test", good, sizeof good);
    HANDLE t2 = WSAAsyncGetHostByName(w, kLookup, "unknown.test", bad, sizeof bad);
    HANDLE t3 = WSAAsyncGetHostByName(w, kLookup, "known.test", tiny, sizeof tiny);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (results.size() < 4 && std::chrono::steady_clock::now() < deadline) {
        Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One more Pump gives a late message for the cancelled lookup the chance to show up.
    Pump();
    ASSERT_EQ(results.size(), 4u);  // nothing for the cancelled one
    EXPECT_EQ(results[0].task, t0);
    EXPECT_EQ(WSAGETASYNCERROR(results[0].lParam), 0);
    // With t0 removed, results[0] to results[2] line up with t1 to t3.
    results.erase(results.begin());
    EXPECT_EQ(results[0].task, t1);
    EXPECT_EQ(WSAGETASYNCERROR(results[0].lParam), 0);
    EXPECT_EQ(*(ULONG*)((hostent*)good)->h_addr_list[0], htonl(0x7f000002));
    EXPECT_STREQ(((hostent*)good)->h_name, "known.test");
    EXPECT_EQ(results[1].task, t2);
    EXPECT_EQ(WSAGETASYNCERROR(results[1].lParam), WSAHOST_NOT_FOUND);
    EXPECT_EQ(results[2].task, t3);
    EXPECT_EQ(WSAGETASYNCERROR(results[2].lParam), WSAENOBUFS);
    EXPECT_EQ((unsigned char)cancelled[0], 0x55);
    DestroyWindow(w);
    // The default resolver is put back for later tests.
    velor::net::SetResolver(nullptr);
}

}  // namespace
