// Two voice connectors of this process talking over loopback, audio on the file wave driver:
// what the caller captures is what the listener plays, after the GSM round trip.
#include "tests/Voice/voice_link_support.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace voicetest;

namespace {

std::vector<short> AsSamples(const std::vector<unsigned char>& bytes)
{
    std::vector<short> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<short>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return out;
}

// The normalised correlation of b against a shifted by lag samples.
double Correlation(const std::vector<short>& a, const std::vector<short>& b, int lag)
{
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i + static_cast<size_t>(lag) < b.size() && i < a.size(); ++i) {
        const double x = a[i], y = b[i + static_cast<size_t>(lag)];
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

class TwoConnectorsTest : public VoiceLinkTest {
protected:
    // The listener listens, the caller connects with the token; both wait for the handshake.
    void Link()
    {
        m_listener.m_hOwnerWnd = OwnerWindow(&m_listenerLog);
        m_caller.m_hOwnerWnd = OwnerWindow(&m_callerLog, "ali");
        int32_t token = 0;
        ASSERT_TRUE(m_listener.Listen(&token));
        ASSERT_GE(token, 1);
        ASSERT_LE(token, 32767);
        ASSERT_EQ(m_listener.GetBoundPort(), g_nVoicePort);
        ASSERT_TRUE(m_caller.Connect(token, "127.0.0.1", -1));
        ASSERT_TRUE(Until([&] { return m_listener.IsHandshakeDone() && m_caller.IsHandshakeDone(); }));
        EXPECT_EQ(m_listenerLog.opening, 1);
        EXPECT_EQ(m_callerLog.opening, 1);
    }
    void TearDown() override
    {
        m_caller.Close();
        m_listener.Close();
        VoiceLinkTest::TearDown();
    }
    size_t Played() { return ReadAll(m_out).size(); }

    OwnerLog m_listenerLog, m_callerLog;
    CSoundConnector m_listener, m_caller;
};

TEST_F(TwoConnectorsTest, TheListenerPlaysWhatTheCallerSaysAfterTheGsmRoundTrip)
{
    const std::vector<short> sine = Sine(8000 * 4, 440);
    WriteAll(m_in, Samples(sine));
    Link();
    HookEvents(m_listener);
    int sent = 0;
    m_caller.m_pUserData = &sent;
    m_caller.m_pOnAudioSent = [](CSoundConnector*, void* p) { ++*static_cast<int*>(p); };

    ASSERT_TRUE(m_caller.StartCapture());
    EXPECT_TRUE(m_caller.IsCapturing());
    // Talk for six capture buffers (1.5 s), then let go.
    ASSERT_TRUE(Until([&] { return sent >= 6; }));
    const int talked = sent;
    ASSERT_TRUE(m_caller.StopCapture());
    ASSERT_TRUE(Until([&] { return m_events.Joined().ends_with("end"); }));
    // Whatever was sent is played through to the end.
    const size_t expected = static_cast<size_t>(talked) * 4000;
    ASSERT_TRUE(Until([&] { return Played() >= expected; }, 15000)) << Played() << " of " << expected;

    const std::vector<short> out = AsSamples(ReadAll(m_out));
    ASSERT_GE(out.size(), 6u * 2000);
    // The played sound is the captured sine from its first sample on: GSM delays by no more
    // than a few samples, and the three packets a talk starts with are played as one buffer.
    int bestLag = 0;
    double best = -1;
    for (int lag = 0; lag < 40; ++lag) {
        const double c = Correlation(sine, out, lag);
        if (c > best) {
            best = c;
            bestLag = lag;
        }
    }
    EXPECT_GT(best, 0.95) << "lag " << bestLag;
    EXPECT_LT(bestLag, 8);
    // One buffer for the first three packets, then one for each: the talk starts 750 ms
    // behind the speaker and stays there.
    std::string plays;
    for (int i = 0; i < talked - 2; ++i)
        plays += " play";
    // The part of a buffer that the device held when the talk ended follows the talk end.
    EXPECT_TRUE(m_events.Joined().starts_with("talk" + plays + " end")) << m_events.Joined();
}
}  // namespace
