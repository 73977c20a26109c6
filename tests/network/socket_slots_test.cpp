// The helper window's slot table and the lifetime rules: no event ever reaches a socket that
// was closed or destroyed, and listeners forget the sockets they accepted.
#include "network/AsyncSocketEx.h"
#include "network/AsyncSocketExLayer.h"
#include "tests/network/socket_test_support.h"
#include "tests/support/echo_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using velor::test::EchoServer;
using velor::test::PumpPending;
using velor::test::PumpUntil;

namespace {

class ProbeSocket : public CAsyncSocketEx {
public:
    int receives = 0;
    int connects = 0;
    int Slot() const { return m_SocketData.nSocketIndex; }
    size_t AcceptedCount() const { return m_AcceptedSockets.size(); }
    CAsyncSocketEx* ListenSocket() const { return m_pListenSocket; }
    void OnReceive(int) override { ++receives; }
    void OnConnect(int) override { ++connects; }
};

class RaisingLayer : public CAsyncSocketExLayer {
public:
    void Raise(long event) { TriggerEvent(event, 0, TRUE); }
};

TEST(SocketSlots, TableGrowsAtTenFreeSlots)
{
    // A thread of its own, so that the table starts at 512 whatever ran before.
    std::thread([] {
        std::vector<std::unique_ptr<CAsyncSocketEx>> sockets;
        for (int i = 0; i < 502; ++i) {
            sockets.push_back(std::make_unique<CAsyncSocketEx>());
            ASSERT_TRUE(sockets.back()->Create());
        }
        CAsyncSocketExHelperWindow* helper = sockets[0]->GetHelperWindow();
        EXPECT_EQ(helper->GetTableSize(), 512);
        EXPECT_EQ(helper->GetSocketCount(), 502);
        sockets.push_back(std::make_unique<CAsyncSocketEx>());
        ASSERT_TRUE(sockets.back()->Create());
        EXPECT_EQ(helper->GetTableSize(), 1024);
        // Slots are freed by Close, not only by destruction.
        sockets[0]->Close();
        EXPECT_EQ(helper->GetSocketCount(), 502);
    }).join();
}

TEST(SocketSlots, TableStopsAtItsCap)
{
    CAsyncSocketExHelperWindow helper;
    std::vector<CAsyncSocketEx> sockets(CAsyncSocketExHelperWindow::kMaxSlots + 1);
    std::vector<int> slots(sockets.size(), -1);
    for (int i = 0; i < CAsyncSocketExHelperWindow::kMaxSlots; ++i)
        ASSERT_TRUE(helper.AddSocket(&sockets[i], slots[i])) << i;
    EXPECT_EQ(helper.GetTableSize(), 48126);
    EXPECT_LT(WM_USER + 2 + helper.GetTableSize() - 1, 0xC000);
    EXPECT_FALSE(helper.AddSocket(&sockets.back(), slots.back()));
    // One freed slot is found again, wherever it is.
    helper.RemoveSocket(&sockets[7], slots[7]);
    EXPECT_EQ(slots[7], -1);
    EXPECT_TRUE(helper.AddSocket(&sockets.back(), slots.back()));
    EXPECT_EQ(slots.back(), 7);
    for (size_t i = 0; i < sockets.size(); ++i)
        helper.RemoveSocket(&sockets[i], slots[i]);
    EXPECT_EQ(helper.GetSocketCount(), 0);
}

TEST(SocketSlots, HandedOutRoundRobin)
{
    ProbeSocket a, b, c;
    ASSERT_TRUE(a.Create());
    ASSERT_TRUE(b.Create());
    int first = a.Slot();
    EXPECT_EQ(b.Slot(), first + 1);
    a.Close();
    b.Close();
    ASSERT_TRUE(c.Create());
    EXPECT_EQ(c.Slot(), first + 2);
}

TEST(SocketSlots, ReadEventWithoutDataIsDropped)
{
    EchoServer echo;
    ProbeSocket s;
    ASSERT_TRUE(s.Create());
    s.Connect("127.0.0.1", echo.Port());
    ASSERT_TRUE(PumpUntil([&] { return s.connects == 1; }));
    HWND hwnd = s.GetHelperWindow()->GetHwnd();
    UINT msg = WM_USER + 2 + s.Slot();
    PostMessageA(hwnd, msg, s.GetSocketHandle(), WSAMAKESELECTREPLY(FD_READ, 0));
    PumpPending();
    EXPECT_EQ(s.receives, 0);
    // With data waiting, or with an error, it is delivered.
    PostMessageA(hwnd, msg, s.GetSocketHandle(), WSAMAKESELECTREPLY(FD_READ, WSAECONNRESET));
    PumpPending();
    EXPECT_EQ(s.receives, 1);
}

TEST(SocketSlots, EventsForClosedOrDestroyedSocketsAreDiscarded)
{
    EchoServer echo;
    // A layer event raised, then the socket closed before it is delivered.
    {
        RaisingLayer layer;
        ProbeSocket s;
        s.AddLayer(&layer);
        ASSERT_TRUE(s.Create());
        layer.Raise(FD_READ);
        s.Close();
        PumpPending();
        EXPECT_EQ(s.receives, 0);
        s.RemoveAllLayers();
    }
    // The same, with the socket destroyed, and a readiness message for its old handle.
    {
        RaisingLayer layer;
        auto s = std::make_unique<ProbeSocket>();
        s->AddLayer(&layer);
        ASSERT_TRUE(s->Create());
        HWND hwnd = s->GetHelperWindow()->GetHwnd();
        PostMessageA(hwnd, WM_USER + 2 + s->Slot(), s->GetSocketHandle(), WSAMAKESELECTREPLY(FD_READ, 1));
        layer.Raise(FD_READ);
        ProbeSocket keepsTheWindow;
        ASSERT_TRUE(keepsTheWindow.Create());
        s->RemoveAllLayers();
        s.reset();
        PumpPending();  // nothing may touch the destroyed socket (the sanitizer watches)
    }
    // A socket that reuses the object: events of its earlier connection do not reach it.
    {
        ProbeSocket s;
        ASSERT_TRUE(s.Create());
        SOCKET old = s.GetSocketHandle();
        int slot = s.Slot();
        HWND hwnd = s.GetHelperWindow()->GetHwnd();
        s.Close();
        ASSERT_TRUE(s.Create());
        PostMessageA(hwnd, WM_USER + 2 + slot, old, WSAMAKESELECTREPLY(FD_READ, 1));
        PostMessageA(hwnd, WM_USER + 2 + s.Slot(), old, WSAMAKESELECTREPLY(FD_READ, 1));
        PumpPending();
        EXPECT_EQ(s.receives, 0);
    }
}

TEST(SocketSlots, ListenerForgetsAcceptedSockets)
{
    class Listener : public ProbeSocket {
    public:
        ProbeSocket* into = nullptr;
        void OnAccept(int) override { Accept(*into); }
    };
    auto listener = std::make_unique<Listener>();
    ASSERT_TRUE(listener->Create());
    ASSERT_TRUE(listener->Listen());
    CString addr;
    UINT port = 0;
    listener->GetSockName(addr, port);

    auto accepted = std::make_unique<ProbeSocket>();
    listener->into = accepted.get();
    CAsyncSocketEx client;
    ASSERT_TRUE(client.Create());
    client.Connect("127.0.0.1", port);
    ASSERT_TRUE(PumpUntil([&] { return accepted->GetSocketHandle() != INVALID_SOCKET; }));
    EXPECT_EQ(listener->AcceptedCount(), 1u);
    EXPECT_EQ(accepted->ListenSocket(), listener.get());
    accepted.reset();
    EXPECT_EQ(listener->AcceptedCount(), 0u);

    // A listener that goes first leaves no dangling pointer in what it accepted.
    auto second = std::make_unique<ProbeSocket>();
    listener->into = second.get();
    CAsyncSocketEx client2;
    ASSERT_TRUE(client2.Create());
    client2.Connect("127.0.0.1", port);
    ASSERT_TRUE(PumpUntil([&] { return second->GetSocketHandle() != INVALID_SOCKET; }));
    listener.reset();
    EXPECT_EQ(second->ListenSocket(), nullptr);
}

TEST(SocketSlots, EveryHandleIsReleased)
{
    size_t before = velor::net::OpenSocketCount();
    {
        EchoServer echo;
        ProbeSocket a, b;
        ASSERT_TRUE(a.Create());
        ASSERT_TRUE(b.Create());
        a.Connect("127.0.0.1", echo.Port());
        ASSERT_TRUE(PumpUntil([&] { return a.connects == 1; }));
        b.Close();
        EXPECT_EQ(velor::net::OpenSocketCount(), before + 1);
    }
    EXPECT_EQ(velor::net::OpenSocketCount(), before);
}

}  // namespace
