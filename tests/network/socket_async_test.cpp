// CAsyncSocketEx and its helper window over real loopback sockets.
#include "network/AsyncSocketEx.h"
#include "network/AsyncSocketExLayer.h"
#include "tests/network/socket_test_support.h"
#include "tests/support/echo_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using velor::test::EchoServer;
using velor::test::PumpUntil;

namespace {

// Records every handler call; reads what arrives.
class RecordingSocket : public CAsyncSocketEx {
public:
    // Each handler call in arrival order, as the handler's name and its error code; Count and
    // ErrorOf search this list.
    std::vector<std::pair<std::string, int>> events;
    std::string received;
    // When false, OnReceive only records the event and leaves the data in the socket.
    bool readOnReceive = true;
    // When set, OnAccept accepts the pending connection into this socket from within the handler.
    CAsyncSocketEx* acceptInto = nullptr;

    void OnConnect(int e) override { events.push_back({"connect", e}); }
    void OnSend(int e) override { events.push_back({"send", e}); }
    void OnAccept(int e) override
    {
        events.push_back({"accept", e});
        if (acceptInto)
            Accept(*acceptInto);
    }
    void OnClose(int e) override
    {
        events.push_back({"close", e});
        // The base handler runs after the event is recorded, so the socket's own close handling
        // still takes place.
        CAsyncSocketEx::OnClose(e);
    }
    void OnReceive(int e) override
    {
        events.push_back({"receive", e});
        if (!readOnReceive)
            return;
        char buf[4096];
        // One Receive per event, of at most 4096 bytes; a return of zero or less appends nothing.
        int n = Receive(buf, sizeof buf);
        if (n > 0)
            received.append(buf, (size_t)n);
    }
    int Count(const std::string& name) const
    {
        int n = 0;
        for (auto& e : events)
            n += e.first == name;
        return n;
    }
    // Gives the error of the first matching event, or -1 if that event never came; for example,
    // events connect 0 then connect 10061 give 0.
    int ErrorOf(const std::string& name) const
    {
        for (auto& e : events)
            if (e.first == name)
                return e.second;
        return -1;
    }
};

TEST(AsyncSocketEx, ConnectsByAddressAndEchoes)
{
    EchoServer echo;
    RecordingSocket s;
    ASSERT_TRUE(s.Create());
    // Connecting to a numeric address returns false with WSAEWOULDBLOCK; the outcome only shows up
    // later as the connect event, which PumpUntil waits for.
    EXPECT_FALSE(s.Connect("127.0.0.1", echo.Port()));
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);  // connects are always asynchronous
    ASSERT_TRUE(PumpUntil([&] { return s.Count("connect") == 1; }));
    EXPECT_EQ(s.ErrorOf("connect"), 0);
    EXPECT_EQ(s.Send("hello", 5), 5);
    ASSERT_TRUE(PumpUntil([&] { return s.received == "hello"; }));
    // One FD_WRITE after the connect, none after a send the kernel took.
    EXPECT_EQ(s.Count("send"), 1);
}

TEST(AsyncSocketEx, SecondCreateFailsWithAlready)
{
    CAsyncSocketEx s;
    ASSERT_TRUE(s.Create());
    EXPECT_FALSE(s.Create());
    EXPECT_EQ(WSAGetLastError(), WSAEALREADY);
}

TEST(AsyncSocketEx, ConnectByHostNameGoesThroughTheLookup)
{
    EchoServer echo;
    // Only "echo.test" resolves, to loopback; any other name yields no address, so the second case
    // fails its lookup.
    velor::net::SetResolver([](const std::string& name) -> std::optional<ULONG> {
        if (name == "echo.test")
            return htonl(INADDR_LOOPBACK);
        return std::nullopt;
    });
    struct Case {
        const char* host;
        int connectError;
    } cases[] = {{"echo.test", 0}, {"nowhere.test", WSAHOST_NOT_FOUND}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        RecordingSocket s;
        ASSERT_TRUE(s.Create());
        // Unlike the numeric connect, a host name connect returns true. The lookup result then
        // reaches OnConnect as error 0 or WSAHOST_NOT_FOUND.
        EXPECT_TRUE(s.Connect(c.host, echo.Port()));
        EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
        ASSERT_TRUE(PumpUntil([&] { return s.Count("connect") == 1; }));
        EXPECT_EQ(s.ErrorOf("connect"), c.connectError);
    }
    velor::net::SetResolver(nullptr);
}

TEST(AsyncSocketEx, RefusedConnectArrivesAsEvent)
{
    uint16_t port;
    {
        EchoServer closed;
        port = closed.Port();
    }
    RecordingSocket s;
    ASSERT_TRUE(s.Create());
    EXPECT_FALSE(s.Connect("127.0.0.1", port));
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    ASSERT_TRUE(PumpUntil([&] { return s.Count("connect") == 1; }));
    EXPECT_EQ(s.ErrorOf("connect"), WSAECONNREFUSED);
}

TEST(AsyncSocketEx, AcceptsAndSeesPeerCloseAfterItsData)
{
    RecordingSocket listener, accepted, client;
    // The listener fills accepted inside its own OnAccept, so accepted has a handle once the
    // accept event has been pumped.
    listener.acceptInto = &accepted;
    ASSERT_TRUE(listener.Create());
    ASSERT_TRUE(listener.Listen());
    CString addr;
    UINT port = 0;
    ASSERT_TRUE(listener.GetSockName(addr, port));
    ASSERT_TRUE(client.Create());
    client.Connect("127.0.0.1", port);
    // Both sides must have seen their events before data is sent, or the accepted socket would
    // have no handle yet.
    ASSERT_TRUE(PumpUntil([&] { return listener.Count("accept") == 1 && client.Count("connect") == 1; }));
    ASSERT_NE(accepted.GetSocketHandle(), INVALID_SOCKET);

    // The peer sends and closes at once: the data is offered before the close.
    EXPECT_EQ(client.Send("bye", 3), 3);
    client.Close();
    ASSERT_TRUE(PumpUntil([&] { return accepted.Count("close") == 1; }));
    EXPECT_EQ(accepted.received, "bye");
    // The close must be the last event recorded, after the receive that read the data.
    EXPECT_EQ(accepted.events.back().first, "close");
    EXPECT_EQ(accepted.GetSocketHandle(), INVALID_SOCKET);  // released by the close
}

}  // namespace
