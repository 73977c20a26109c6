// Two voice connectors of this process talking over loopback, audio on the file wave driver:
// what the caller captures is what the listener plays, after the GSM round trip.
#include "tests/Voice/voice_link_support.h"

#include "GUIClasses/PersianText.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace voicetest;

namespace {

class TwoConnectorsTest : public VoiceLinkTest {
protected:
    // The listener listens, the caller connects with the token; both wait for the handshake.
    void Link()
    {
        m_listener.m_hOwnerWnd = OwnerWindow(&m_listenerLog);
        m_caller.m_hOwnerWnd = OwnerWindow(&m_callerLog, "ali");
        LinkPair(m_listener, m_caller);
        ASSERT_EQ(m_listener.GetBoundPort(), g_nVoicePort);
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
    CountSent(m_caller, &sent);

    ASSERT_TRUE(m_caller.StartCapture());
    EXPECT_TRUE(m_caller.IsCapturing());
    // Talk for six capture buffers (1.5 s), then let go.
    ASSERT_TRUE(Until([&] { return sent >= 6; }));
    const int talked = sent;
    ASSERT_TRUE(m_caller.StopCapture());
    // The part of a buffer that the device held may follow the talk end in the same read.
    ASSERT_TRUE(Until([&] { return m_events.Joined().find("end") != std::string::npos; }));
    // Whatever was sent is played through to the end.
    const size_t expected = static_cast<size_t>(talked) * 4000;
    ASSERT_TRUE(Until([&] { return Played() >= expected; })) << Played() << " of " << expected;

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

// Both ways a talk can be cut: the listener hangs up, or its process dies. The caller, whose
// talk is locked on, hears of it, stops talking and gives the window its button back.
TEST_F(TwoConnectorsTest, ALinkCutMidTalkClosesTheOtherSide)
{
    enum class Cut { HangUp, PeerDies };
    for (Cut cut : {Cut::HangUp, Cut::PeerDies}) {
        SCOPED_TRACE(cut == Cut::HangUp ? "hang up" : "peer dies");
        WriteAll(m_in, Samples(Sine(8000 * 4, 300)));
        m_listenerLog = m_callerLog = OwnerLog{};
        Link();
        int sent = 0;
        CountSent(m_caller, &sent);
        ASSERT_TRUE(m_caller.StartCapture());
        // A locked talk control presses again: the talk goes on, nothing is sent twice.
        EXPECT_FALSE(m_caller.StartCapture());
        ASSERT_TRUE(Until([&] { return sent >= 3; }));
        if (cut == Cut::HangUp) {
            EXPECT_TRUE(m_listener.Close());
            EXPECT_EQ(m_listenerLog.closed, 1);
        } else {
            // Its process ends: the kernel ends the connection, nothing of the program runs.
            ::shutdown(m_listener.GetSocketB().GetSocketHandle(), SD_BOTH);
        }
        ASSERT_TRUE(Until([&] { return m_callerLog.closed == 1; }));
        EXPECT_FALSE(m_caller.IsConnected());
        EXPECT_FALSE(m_caller.IsCapturing());
        EXPECT_EQ(m_caller.GetRole(), VOICE_ROLE_CLOSED);
        EXPECT_EQ(m_caller.GetSinkWindow(), nullptr);
        m_listener.Close();
        m_caller.Close();
        EXPECT_EQ(m_callerLog.closed, 1) << "the window hears of the end once";
    }
}

class ClaimTest : public VoiceLinkTest {
protected:
    void TearDown() override
    {
        GetSoundConnector().Close();
        g_pPlayVoiceLinkSound = nullptr;
        VoiceLinkTest::TearDown();
    }
    static std::vector<std::string>& Sounds()
    {
        static std::vector<std::string> sounds;
        return sounds;
    }
};

TEST_F(ClaimTest, WhoGetsTheLinkAndWhatTheUserIsAsked)
{
    enum Holder { Free, HeldByOther };
    struct Case {
        const char* what;
        Holder holder;
        BOOL outgoing;
        bool refuseSet;
        int answer;  // 0: no box may be shown
        BOOL claimed;
        const char* boxCaption;
        bool phone;
        bool refuseAfter;
    } cases[] = {
        {"incoming call on a free link, accepted", Free, FALSE, false, 6, TRUE, "Active voice", true, false},
        {"incoming call on a free link, refused", Free, FALSE, false, 7, FALSE, "Active voice", true, false},
        {"incoming call on a free link, box closed", Free, FALSE, false, 2, FALSE, "Active voice", true, false},
        {"outgoing call on a free link asks nothing", Free, TRUE, false, 0, TRUE, "", false, false},
        {"incoming while busy: end the running call", HeldByOther, FALSE, false, 6, TRUE, "Active voice", false, false},
        {"incoming while busy: not now", HeldByOther, FALSE, false, 7, FALSE, "Active voice", false, false},
        {"incoming while busy: refuse such calls", HeldByOther, FALSE, false, 10, FALSE, "Active voice", false, true},
        {"incoming while busy and refusing: no question", HeldByOther, FALSE, true, 0, FALSE, "", false, true},
        {"outgoing while busy: end the running call", HeldByOther, TRUE, false, 6, TRUE, "Active voice", false, false},
        {"outgoing while busy: keep it", HeldByOther, TRUE, false, 7, FALSE, "Active voice", false, false},
    };
    g_pPlayVoiceLinkSound = [](LPCSTR name) { Sounds().push_back(name); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sounds().clear();
        m_boxes.clear();
        m_boxTexts.clear();
        OwnerLog holderLog, claimerLog;
        CSoundConnector& connector = GetSoundConnector();
        HWND holder = OwnerWindow(&holderLog, "maryam");
        HWND claimer = OwnerWindow(&claimerLog, "reza");
        if (c.holder == HeldByOther) {
            ASSERT_TRUE(ClaimVoiceConnector("maryam", TRUE, holder, nullptr));
            connector.m_bRefuseWithoutAsking = c.refuseSet;
        }
        if (c.answer)
            AnswerBoxes(c.answer);
        else
            CDialog::SetModalShownHandler([](CDialog& d) {
                ADD_FAILURE() << "no question was expected";
                d.EndDialog(2);
            });
        EXPECT_EQ(ClaimVoiceConnector("reza", c.outgoing, claimer, nullptr), c.claimed);
        EXPECT_EQ(m_boxes, c.answer ? std::vector<std::string>{c.boxCaption} : std::vector<std::string>{});
        // The question reads as written, the name where a reader expects it.
        if (c.answer) {
            const std::u16string expected = c.holder == HeldByOther ? u"ارتباط صوتی در دست maryam است. بسته شود؟"
                                                                    : u"reza می‌خواهد با شما صحبت کند. می‌پذیرید؟";
            ASSERT_EQ(m_boxTexts.size(), 1u);
            EXPECT_EQ(std::u16string(ConvertToBstr(m_boxTexts[0]).View()), expected);
        }
        EXPECT_EQ(Sounds(), c.phone ? std::vector<std::string>{"Phone"} : std::vector<std::string>{});
        EXPECT_EQ(g_pVoiceLinkDlg, c.claimed ? claimer : (c.holder == HeldByOther ? holder : nullptr));
        EXPECT_EQ(connector.m_bRefuseWithoutAsking, c.refuseAfter);
        // Ending the running call tells its window.
        EXPECT_EQ(holderLog.closed, c.holder == HeldByOther && c.answer == 6 ? 1 : 0);
        connector.Close();
        CDialog::SetModalShownHandler(nullptr);
    }
}

TEST_F(ClaimTest, AWindowThatGoesWhileTheQuestionIsOpenGetsNothing)
{
    OwnerLog log;
    HWND claimer = OwnerWindow(&log, "reza");
    CDialog::SetModalShownHandler([claimer](CDialog& d) {
        DestroyWindow(claimer);
        d.EndDialog(6);
    });
    EXPECT_FALSE(ClaimVoiceConnector("reza", FALSE, claimer, nullptr));
    EXPECT_EQ(g_pVoiceLinkDlg, nullptr);
    EXPECT_EQ(GetSoundConnector().GetOwnerWindow(), nullptr);
}

}  // namespace
