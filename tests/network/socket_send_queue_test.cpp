// Sends under back-pressure through CConnectionSocket: a peer that stops reading makes the
// kernel's buffers full; every later send is still taken whole, in order, and delivered once
// the peer reads again. Only a queue past its bound ends the link, and the owner hears why.
#include "network/ConnectionSocket.h"
#include "tests/network/socket_test_support.h"
#include "tests/support/proxy_servers.h"

#include <gtest/gtest.h>

#include <string>

using velor::test::PumpPending;
using velor::test::PumpUntil;
using velor::test::ScriptedPeer;

namespace {

struct Closes {
    int count = 0;
    int error = -1;
};

Closes* g_closes = nullptr;

// A client socket connected to the peer, with a small send buffer so that the kernel stops
// taking data early.
void ConnectTo(ScriptedPeer& peer, CConnectionSocket& s, Closes& closes)
{
    g_closes = &closes;
    s.m_pOnClose = [](CConnectionSocket*, int e) {
        ++g_closes->count;
        g_closes->error = e;
    };
    ASSERT_TRUE(s.Create());
    int small = 4096;
    setsockopt(s.GetSocketHandle(), SOL_SOCKET, SO_SNDBUF, (const char*)&small, sizeof small);
    s.Connect("127.0.0.1", peer.Port());
    ASSERT_TRUE(s.WaitForConnect());
    ASSERT_TRUE(peer.Accept());
}

// Packet i: 4-byte header (length, kind = i) and a payload that names i in every byte.
std::string Payload(int i)
{
    return std::string(1000, (char)('a' + i % 26));
}

enum class SendBy { Framed, WholeFrameSend };

class SocketSendQueue : public ::testing::TestWithParam<SendBy> {};

TEST_P(SocketSendQueue, ThreeThousandSendsToAPausedPeerAllArriveInOrder)
{
    constexpr int kPackets = 3000;
    ScriptedPeer peer;
    CConnectionSocket s;
    Closes closes;
    ConnectTo(peer, s, closes);
    // The peer reads nothing while the client sends: about 3 MB, far more than the kernel holds.
    for (int i = 0; i < kPackets; ++i) {
        std::string payload = Payload(i);
        int sent;
        if (GetParam() == SendBy::Framed) {
            sent = s.SendFramed((const BYTE*)payload.data(), (WORD)payload.size(), (WORD)i);
        } else {
            std::string frame = {(char)(payload.size() & 0xff), (char)(payload.size() >> 8),
                                 (char)(i & 0xff), (char)(i >> 8)};
            frame += payload;
            sent = s.Send(frame.data(), (int)frame.size());
        }
        ASSERT_EQ(sent, (int)payload.size() + 4) << "packet " << i << ", error " << WSAGetLastError();
        if (i % 100 == 0)
            PumpPending();
    }
    EXPECT_EQ(closes.count, 0);
    // The peer reads again: every packet arrives, whole and in order.
    std::string got;
    const size_t total = (size_t)kPackets * 1004;
    ASSERT_TRUE(PumpUntil([&] {
        got += peer.ReadAvailable();
        return got.size() >= total;
    }, 30000)) << got.size() << " of " << total;
    ASSERT_EQ(got.size(), total);
    for (int i = 0; i < kPackets; ++i) {
        const std::string frame = got.substr((size_t)i * 1004, 1004);
        ASSERT_EQ((unsigned char)frame[0] | ((unsigned char)frame[1] << 8), 1000) << i;
        ASSERT_EQ((unsigned char)frame[2] | ((unsigned char)frame[3] << 8), i) << i;
        ASSERT_EQ(frame.substr(4), Payload(i)) << i;
    }
    EXPECT_EQ(closes.count, 0);
    EXPECT_TRUE(s.IsCreated());
}

INSTANTIATE_TEST_SUITE_P(SendBy, SocketSendQueue,
                         ::testing::Values(SendBy::Framed, SendBy::WholeFrameSend),
                         [](const auto& info) {
                             return info.param == SendBy::Framed ? "SendFramed" : "Send";
                         });

TEST(SocketSendQueueBound, AFramedSendPastTheBoundClosesWithItsError)
{
    ScriptedPeer peer;
    CConnectionSocket s;
    Closes closes;
    ConnectTo(peer, s, closes);
    const size_t limit = velor::net::SendQueueLimit();
    velor::net::SetSendQueueLimit(256 * 1024);
    std::string payload(40000, 'x');
    int i = 0, sent = 0;
    for (; i < 1000; ++i) {
        sent = s.SendFramed((const BYTE*)payload.data(), (WORD)payload.size(), 7);
        if (sent == SOCKET_ERROR)
            break;
        ASSERT_EQ(sent, (int)payload.size() + 4);
    }
    const int error = WSAGetLastError();
    velor::net::SetSendQueueLimit(limit);
    ASSERT_EQ(sent, SOCKET_ERROR) << "the bound was never reached";
    EXPECT_GT(i, 1);  // the link held until the queue passed its bound
    EXPECT_EQ(error, WSAENOBUFS);
    EXPECT_EQ(closes.count, 1);
    EXPECT_EQ(closes.error, WSAENOBUFS);
    EXPECT_FALSE(s.IsCreated());
    PumpPending();
    EXPECT_EQ(closes.count, 1);
}

}  // namespace
