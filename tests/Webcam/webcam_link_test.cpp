// The webcam link: two connectors of one process linked over loopback, and a connector against
// a raw peer that the test speaks for byte by byte (the handshake split and spoiled, the peer
// leaving at each step, a reader too slow for the frames).
#include "tests/Webcam/webcam_link_support.h"
#include "Webcam/ReceiveLog.h"
#include "tests/support/proxy_servers.h"
#include "tests/support/reserved_port.h"

#include <gtest/gtest.h>

using namespace webcamlink;
using velor::test::ScriptedPeer;

namespace {

TEST_F(WebcamLinkTest, TwoLinksInTurnCarryFramesBothWays)
{
    // The second round shows that a link after an ended one connects (the sockets' once-only
    // callbacks were reset).
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        CWebcamConnector asker, viewer;
        FakeCam askerCam, viewerCam;
        asker.SetWebCam(&askerCam);
        viewer.SetWebCam(&viewerCam);
        int32_t token = 0;
        ASSERT_TRUE(asker.Listen(&token));
        ASSERT_TRUE(asker.IsConnected(1));
        ASSERT_GT(asker.GetPort(), 0);
        ASSERT_TRUE(viewer.ConnectAndWait(token, "127.0.0.1", asker.GetPort()));
        EXPECT_EQ(viewer.GetRole(), WEBCAM_ROLE_CONNECTED);
        ASSERT_TRUE(Until([&] { return asker.IsStreaming(); }));
        ASSERT_EQ(askerCam.starts.size(), 1u);
        EXPECT_TRUE(askerCam.starts[0].sender);
        EXPECT_FALSE(askerCam.starts[0].viaServer);
        ASSERT_EQ(viewerCam.starts.size(), 1u);
        EXPECT_FALSE(viewerCam.starts[0].sender);

        const Bytes one = Frame(1, 5000), two = Frame(2, 70000);
        ASSERT_EQ(asker.Send(reinterpret_cast<const BYTE*>(one.data()), static_cast<int>(one.size())), S_OK);
        ASSERT_TRUE(Until([&] { return viewerCam.data.size() == one.size(); }));
        ASSERT_TRUE(SUCCEEDED(asker.Send(reinterpret_cast<const BYTE*>(two.data()), static_cast<int>(two.size()))));
        ASSERT_TRUE(Until([&] { return viewerCam.data.size() >= one.size() + two.size(); }));
        EXPECT_EQ(viewerCam.data, one + two);
        // The viewer's third copy of the token reaches the asker's frame reader first.
        const Bytes back = Frame(3, 100);
        ASSERT_EQ(viewer.Send(reinterpret_cast<const BYTE*>(back.data()), static_cast<int>(back.size())), S_OK);
        ASSERT_TRUE(Until([&] { return askerCam.data.size() == 4 + back.size(); }));
        EXPECT_EQ(askerCam.data, TokenOf(token) + back);

        viewer.Stop();
        ASSERT_TRUE(Until([&] { return !asker.IsConnected(0) && !asker.IsConnected(1); }));
        EXPECT_EQ(askerCam.stops, 1);
        EXPECT_EQ(viewerCam.stops, 1);
        asker.SetWebCam(nullptr);
        viewer.SetWebCam(nullptr);
    }
}

// The listening side against a peer that brings the token split at every byte, a wrong token,
// or leaves before finishing it.
TEST_F(WebcamLinkTest, ListeningSideJudgesTheTokenWhole)
{
    struct Case {
        const char* name;
        int flip;      // byte of the token spoiled, -1 none
        size_t split;  // the token's bytes sent first (the rest follows after a pump)
        bool leave;    // the peer leaves after the first part
        bool stall = false;  // the peer stays silent after the first part
    };
    const Case cases[] = {
        {"whole", -1, 4, false},     {"split 1", -1, 1, false},   {"split 2", -1, 2, false},
        {"split 3", -1, 3, false},   {"wrong first", 0, 4, false}, {"wrong last", 3, 4, false},
        {"wrong split", 2, 1, false}, {"leaves at once", -1, 0, true}, {"leaves at 2", -1, 2, true},
        {"silent", -1, 0, false, true}, {"stalls at 3", -1, 3, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkLog log;
        CWebcamConnector link;
        FakeCam cam;
        link.SetWebCam(&cam);
        ASSERT_TRUE(link.AskAccept(TRUE, "", LinkWindow(&log)));
        int32_t token = 0;
        ASSERT_TRUE(link.Listen(&token));
        auto peer = RawClient::Connect(link.GetPort());
        ASSERT_TRUE(peer);
        ASSERT_TRUE(Until([&] { return link.IsConnected(0); }));
        Bytes sent = TokenOf(token);
        if (c.flip >= 0)
            sent[static_cast<size_t>(c.flip)] ^= 0x5A;
        ASSERT_TRUE(peer->Write(sent.substr(0, c.split)));
        velor::test::PumpPending();
        if (c.leave || c.stall) {
            // A peer that stays silent is dropped at the handshake's deadline.
            if (c.leave)
                peer->Close();
            ASSERT_TRUE(Until([&] { return log.closed == 1; }));
            if (c.stall) {
                EXPECT_TRUE(Until([&] { return peer->Closed(); }));
            }
            EXPECT_TRUE(cam.starts.empty());
            EXPECT_FALSE(link.IsConnected(1));
            link.Stop();
            continue;
        }
        if (c.split < 4) {
            EXPECT_EQ(log.connected, 0);
        }
        ASSERT_TRUE(peer->Write(sent.substr(c.split)));
        if (c.flip >= 0) {
            ASSERT_TRUE(Until([&] { return log.closed == 1; }));
            EXPECT_TRUE(peer->Closed());
            EXPECT_EQ(peer->TakeReceived(), "");
            EXPECT_TRUE(cam.starts.empty());
            EXPECT_EQ(cam.stops, 0);
            EXPECT_FALSE(link.IsConnected(0));
            EXPECT_FALSE(link.IsConnected(1));
        } else {
            ASSERT_TRUE(Until([&] { return log.connected == 1; }));
            ASSERT_TRUE(Until([&] { return peer->ReadAvailable() == TokenOf(token); }));
            ASSERT_EQ(cam.starts.size(), 1u);
            EXPECT_TRUE(cam.starts[0].sender);
            // The peer's close is the link's end: the camera stops once, the window hears it.
            peer->Close();
            ASSERT_TRUE(Until([&] { return log.closed == 1; }));
            EXPECT_EQ(cam.stops, 1);
            EXPECT_EQ(g_pWebcamLinkDlg, nullptr);
        }
        link.Stop();
        EXPECT_EQ(cam.stops, c.flip >= 0 ? 0 : 1);
    }
}

// The connecting side against a listener the test plays: the echo with the first frame's
// bytes, a wrong echo, the listener leaving before or after the token, nobody listening.
TEST_F(WebcamLinkTest, ConnectingSideWaitsForTheEcho)
{
    enum Reply { Echo, EchoWithFrame, WrongEcho, ShortEchoThenLeave, Leave, NoListener, Silent };
    const struct {
        const char* name;
        Reply reply;
    } cases[] = {{"echo", Echo},          {"echo with frame", EchoWithFrame}, {"wrong echo", WrongEcho},
                 {"short echo", ShortEchoThenLeave}, {"leave", Leave},      {"nobody", NoListener},
                 {"silent", Silent}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinkLog log;
        CWebcamConnector link;
        FakeCam cam;
        link.SetWebCam(&cam);
        ASSERT_TRUE(link.AskAccept(TRUE, "", LinkWindow(&log)));
        const int32_t token = 0x01024063;  // holds an '@'
        ScriptedPeer listener;
        int port = listener.Port();
        const velor::test::ReservedPort nobody;  // refuses every connection
        if (c.reply == NoListener)
            port = nobody.Port();
        // The listener's part runs from a message handled inside the wait, step by step (it
        // must not block the loop that sends the token).
        bool accepted = false, replied = false;
        HWND driver = nullptr;
        driver = velor::testing::CreateTestWindow([&](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
            if (m != WM_USER + 1)
                return DefWindowProcA(h, m, wp, lp);
            if (!accepted)
                accepted = listener.Accept(1);
            if (!accepted || replied || listener.ReadAvailable().size() < 4) {
                if (!replied)
                    PostMessageA(h, WM_USER + 1, 0, 0);
                return 0;
            }
            replied = true;
            switch (c.reply) {
            case Echo: listener.Write(TokenOf(token)); break;
            case EchoWithFrame: listener.Write(TokenOf(token) + Frame(7, 10).substr(0, 6)); break;
            case WrongEcho: listener.Write(TokenOf(token + 1)); break;
            case Silent: break;  // the wait ends at the handshake's deadline
            case ShortEchoThenLeave:
                listener.Write(TokenOf(token).substr(0, 3));
                listener.CloseConnection();
                break;
            default: listener.CloseConnection(); break;
            }
            return 0;
        });
        m_windows.push_back(driver);
        if (c.reply != NoListener)
            PostMessageA(driver, WM_USER + 1, 0, 0);
        const BOOL ok = link.ConnectAndWait(token, "127.0.0.1", port);
        if (c.reply == Echo || c.reply == EchoWithFrame) {
            ASSERT_TRUE(ok);
            EXPECT_EQ(log.connected, 1);
            ASSERT_EQ(cam.starts.size(), 1u);
            EXPECT_FALSE(cam.starts[0].sender);
            // The third copy of the token (the first was read by the driver).
            EXPECT_EQ(listener.ReadAtLeast(4), TokenOf(token));
            if (c.reply == EchoWithFrame)
                EXPECT_EQ(cam.data, Frame(7, 10).substr(0, 6));
            else
                EXPECT_EQ(cam.data, "");
            link.Stop();
            EXPECT_EQ(cam.stops, 1);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(log.connected, 0);
            EXPECT_TRUE(cam.starts.empty());
            EXPECT_FALSE(link.IsConnected(0));
            EXPECT_EQ(link.GetRole(), WEBCAM_ROLE_STOPPED);
            link.Stop();
        }
        // A second wait on the same connector works after any of these.
        EXPECT_FALSE(link.IsConnected(0));
    }
}

TEST_F(WebcamLinkTest, StopOrDestructionEndsTheWait)
{
    ScriptedPeer silent;  // accepts (through the backlog) and never answers
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy);
        auto link = std::make_unique<CWebcamConnector>();
        CWebcamConnector* raw = link.get();
        HWND w = velor::testing::CreateTestWindow([&](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
            if (m != WM_USER + 2)
                return DefWindowProcA(h, m, wp, lp);
            if (destroy)
                link.reset();
            else
                raw->Stop();
            return 0;
        });
        m_windows.push_back(w);
        PostMessageA(w, WM_USER + 2, 0, 0);
        EXPECT_FALSE(raw->ConnectAndWait(5, "127.0.0.1", silent.Port()));
        if (!destroy) {
            EXPECT_EQ(raw->GetHandshakeResult(), kWebcamWaitStopped);
            EXPECT_FALSE(raw->IsConnected(0));
        }
        silent.CloseConnection();
    }
}

TEST_F(WebcamLinkTest, ListenRefusesWhileASocketIsInUseAndBindsTheServersPort)
{
    CWebcamConnector link;
    int32_t token = 0;
    ASSERT_TRUE(link.Listen(&token));
    int32_t again = 77;
    EXPECT_FALSE(link.Listen(&again));
    EXPECT_EQ(again, 77);  // no token drawn
    link.Stop();

    // Server index 2 puts the listener on base + 10: a port kept for it until it listens.
    const velor::test::ReservedPort reserved;
    const int base = reserved.Port() - 10;
    ASSERT_GT(base, 1024);
    g_nWebcamBasePort = base;
    const int savedIndex = g_nServerIndex;
    g_nServerIndex = 2;
    EXPECT_EQ(WebcamPort(), base + 10);
    ASSERT_TRUE(link.Listen(&token));
    EXPECT_EQ(link.GetPort(), base + 10);
    g_nServerIndex = savedIndex;
    link.Stop();
}

// A reader too slow for the frames: a frame the socket takes in part is finished when the
// socket can take more, frames offered meanwhile are dropped whole, and what arrives cuts
// into whole frames, in order.
TEST_F(WebcamLinkTest, ASlowReaderNeverGetsATornFrame)
{
    CWebcamConnector link;
    FakeCam cam;
    link.SetWebCam(&cam);
    int32_t token = 0;
    ASSERT_TRUE(link.Listen(&token));
    auto peer = RawClient::Connect(link.GetPort(), 4096);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(Until([&] { return link.IsConnected(0); }));
    // Small buffers on both ends, so that the socket soon takes a frame only in part.
    const int small = 16384;
    ASSERT_EQ(setsockopt(link.GetDataSocket().GetSocketHandle(), SOL_SOCKET, SO_SNDBUF,
                         reinterpret_cast<const char*>(&small), sizeof small), 0);
    ASSERT_TRUE(peer->Write(TokenOf(token)));
    ASSERT_TRUE(Until([&] { return link.IsStreaming(); }));
    ASSERT_TRUE(Until([&] { return peer->ReadAvailable() == TokenOf(token); }));
    int number = 0;
    while (link.GetDroppedFrames() < 3 && number < 2000) {
        const Bytes f = Frame(++number, 60000);
        ASSERT_TRUE(SUCCEEDED(link.Send(reinterpret_cast<const BYTE*>(f.data()), static_cast<int>(f.size()))))
            << number << " " << WSAGetLastError();
    }
    ASSERT_GE(link.GetDroppedFrames(), 3);
    const Bytes last = Frame(250, 10);
    Bytes stream;
    // Read slowly; the frame in flight finishes, then one more goes out whole.
    bool lastSent = false;
    ASSERT_TRUE(Until([&] {
        stream += peer->ReadAvailable();
        if (!lastSent && link.Send(reinterpret_cast<const BYTE*>(last.data()), static_cast<int>(last.size())) == S_OK)
            lastSent = true;
        return lastSent && stream.size() >= last.size() && stream.ends_with(last);
    }));
    std::vector<int> numbers;
    std::string why;
    ASSERT_TRUE(CutFrames(stream, &numbers, &why)) << why;
    ASSERT_GE(numbers.size(), 2u);
    for (size_t i = 1; i + 1 < numbers.size(); ++i)
        EXPECT_LT(numbers[i - 1], numbers[i]);
    EXPECT_EQ(numbers.back(), 250);
    link.Stop();
}

TEST_F(WebcamLinkTest, ShareLinkSendsNoTokenAndStartsAsSenderViaServer)
{
    LinkLog log;
    CWebcamConnector link;
    FakeCam cam;
    cam.startResult = E_FAIL;  // what the camera object answers in share mode
    link.SetWebCam(&cam);
    ASSERT_TRUE(link.AskAccept(TRUE, "", LinkWindow(&log)));
    ScriptedPeer server;
    link.m_bShare = true;
    EXPECT_FALSE(link.ConnectAndWait(0, "127.0.0.1", server.Port()));
    ASSERT_TRUE(server.Accept());
    EXPECT_TRUE(link.IsStreaming());
    EXPECT_EQ(log.connected, 1);
    ASSERT_EQ(cam.starts.size(), 1u);
    EXPECT_TRUE(cam.starts[0].sender);
    EXPECT_TRUE(cam.starts[0].viaServer);
    const Bytes f = Frame(9, 300);
    ASSERT_EQ(link.Send(reinterpret_cast<const BYTE*>(f.data()), static_cast<int>(f.size())), S_OK);
    EXPECT_EQ(server.ReadAtLeast(f.size()), f);  // no token before it
    // Frames the server relays are handed on, and copied to the debug log.
    const std::string logPath = testing::TempDir() + "webcam_receive.bin";
    CWebcamReceiveLog receiveLog(logPath.c_str());
    g_pWebcamReceiveLog = &receiveLog;
    ASSERT_TRUE(server.Write(Frame(4, 20)));
    ASSERT_TRUE(Until([&] { return cam.data == Frame(4, 20); }));
    g_pWebcamReceiveLog = nullptr;
    EXPECT_EQ(receiveLog.Written(), Frame(4, 20).size());
    link.Stop();
    EXPECT_FALSE(link.IsShare());
    EXPECT_EQ(cam.stops, 1);
    EXPECT_EQ(server.ReadAtLeast(1, 2000), "");  // nothing more left after the stop
}

TEST_F(WebcamLinkTest, AskAcceptDecidesWhichWindowHoldsTheLink)
{
    CWebcamConnector link;
    LinkLog a, b;
    HWND first = LinkWindow(&a, "reza"), second = LinkWindow(&b, "sara");
    struct Case {
        const char* name;
        bool holder;  // `first` holds the link before
        bool neverAsk;
        BOOL askFirst;
        int answer;
        BOOL result;
        int boxes;
        HWND heldAfter;
    };
    const Case cases[] = {
        {"own offer, free", false, false, TRUE, 0, TRUE, 0, second},
        {"offer in, accepted", false, false, FALSE, 6, TRUE, 1, second},
        {"offer in, refused", false, false, FALSE, 7, FALSE, 1, nullptr},
        {"busy, replace", true, false, FALSE, 6, TRUE, 1, second},
        {"busy, keep", true, false, FALSE, 7, FALSE, 1, first},
        {"busy, never ask", true, false, FALSE, 10, FALSE, 1, first},
        {"busy, never ask set", true, true, FALSE, 6, FALSE, 0, first},
        {"busy, never ask set, own offer", true, true, TRUE, 6, TRUE, 1, second},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_pWebcamLinkDlg = c.holder ? first : nullptr;
        if (c.neverAsk) {
            g_pWebcamLinkDlg = first;
            AnswerBoxes(10);
            link.AskAccept(FALSE, "sara", second);
            ASSERT_TRUE(link.IsNeverAsk());
        }
        m_boxes = 0;
        AnswerBoxes(c.answer);
        EXPECT_EQ(link.AskAccept(c.askFirst, "sara", second), c.result);
        EXPECT_EQ(m_boxes, c.boxes);
        EXPECT_EQ(g_pWebcamLinkDlg, c.heldAfter);
        EXPECT_EQ(link.IsNeverAsk(), c.answer == 10 || c.neverAsk);
        // Clear the choice for the next case.
        g_pWebcamLinkDlg = first;
        AnswerBoxes(7);
        link.AskAccept(TRUE, "", second);
        CDialog::SetModalShownHandler(nullptr);
    }
}

}  // namespace
