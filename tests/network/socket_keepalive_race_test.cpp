// A keep-alive thread sends through the socket while the peer closes the connection and this
// thread handles the close: under ThreadSanitizer, every field both touch must be guarded.
// (scripts/test runs this repeatedly in its ThreadSanitizer step.)
#include "network/ConnectionSocket.h"
#include "tests/network/socket_test_support.h"
#include "tests/support/proxy_servers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using velor::test::PumpUntil;
using velor::test::ScriptedPeer;

namespace {

int g_closeCount = 0;

TEST(SocketKeepAlive, SendsFromAnotherThreadBesideAPeerClose)
{
    for (int round = 0; round < 8; ++round) {
        ScriptedPeer peer;
        CConnectionSocket s;
        g_closeCount = 0;
        s.m_pOnClose = [](CConnectionSocket*, int) { ++g_closeCount; };
        ASSERT_TRUE(s.Create());
        s.Connect("127.0.0.1", peer.Port());
        ASSERT_TRUE(s.WaitForConnect());
        ASSERT_TRUE(peer.Accept());

        // The keep-alive thread: one small frame after another, under the sender's own lock
        // (as the server connection's keep-alive does), until told to stop.
        std::mutex sendLock;
        std::atomic<bool> stop{false};
        std::atomic<int> sends{0}, failures{0};
        std::thread keepAlive([&] {
            const char frame[6] = {0, 0, 0, 0, 100, 0};
            while (!stop) {
                std::lock_guard<std::mutex> lock(sendLock);
                if (s.Send(frame, sizeof frame) == SOCKET_ERROR)
                    ++failures;
                ++sends;
            }
        });
        ASSERT_TRUE(PumpUntil([&] { return sends >= 20; }));
        peer.CloseConnection();
        const bool closed = PumpUntil([&] { return g_closeCount > 0; });
        ASSERT_TRUE(PumpUntil([&] { return failures > 0 || !closed; }));
        stop = true;
        keepAlive.join();
        ASSERT_TRUE(closed) << "round " << round;
        EXPECT_EQ(g_closeCount, 1);
        EXPECT_FALSE(s.IsCreated());
    }
}

}  // namespace
