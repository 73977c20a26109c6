// The talk button of a real private window, pressed and let go with the mouse of an X server of
// the test's own (Xvfb, SDL's X11 driver, xdotool), in a call with a second connector on
// loopback. The window's microphone is the file driver reading a rising tone; the friend's
// speaker is the file driver writing what it plays. While the button is held the friend hears
// the tone; after the release, and after a single click, nothing more reaches him; the talk
// lock talks with no button held; and a call that ends under the held button leaves the next
// call's button pushing as before.
#include "app/PrivateVoiceLink.h"
#include "tests/app/client/desktop_session.h"
#include "tests/app/conversation_test_support.h"
#include "tests/app/voice_window_host.h"
#include "tests/support/reserved_port.h"
#include "tests/support/sound_match.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

using namespace conversation_test;
using velor::testing::BestMatch;

namespace {

// The friend's side of the call: his connector, and what it was told.
struct Friend {
    CSoundConnector link;
    int talkStarts = 0;
    int talkEnds = 0;

    void Hook()
    {
        link.m_pUserData = this;
        link.m_pOnTalkStart = [](CSoundConnector*, void* p) { ++static_cast<Friend*>(p)->talkStarts; };
        link.m_pOnTalkEnd = [](CSoundConnector*, void* p) { ++static_cast<Friend*>(p)->talkEnds; };
    }
};

std::vector<short> ReadSamples(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return voicetest::AsSamples(bytes);
}

void WriteSamples(const std::string& path, const std::vector<short>& samples)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * sizeof(short)));
}

class PushToTalkTest : public ConversationTest {
protected:
    void SetUp() override
    {
        ConversationTest::SetUp();
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "SDL's X11 driver under AddressSanitizer (see the display tests)";
#endif
        x_ = std::make_unique<velor::testing::XvfbServer>();
        if (!x_->Running())
            GTEST_SKIP() << "no Xvfb";
        if (velor::testing::XvfbServer::Run({"xdotool", "version"}) != 0)
            GTEST_SKIP() << "no xdotool";
        // The link talks over real sockets and the devices move in real time.
        velor::platform::UseRealClock();
        ASSERT_TRUE(velor::platform::UseSdlDisplay());
        const std::string base = std::string(::testing::TempDir()) + "velor_push_to_talk_" + std::to_string(getpid());
        m_in = base + ".in.raw";
        m_out = base + ".out.raw";
        velor::platform::SetWaveDriver(std::make_unique<velor::platform::FileWaveDriver>(m_in, m_out));
        g_nVoicePort = m_voicePort.Port();
        m_friendOwner = velor::testing::CreateTestWindow({}, nullptr, WS_POPUP, 0, "roya");
        m_friend.link.m_hOwnerWnd = m_friendOwner;
        m_friend.Hook();
    }
    void TearDown() override
    {
        m_friend.link.Close();
        CSoundConnector& own = GetSoundConnector();
        own.Close();
        own.m_pOnAudioSent = nullptr;
        own.m_pUserData = nullptr;
        ConversationTest::TearDown();
        velor::platform::DetachDisplay();
        velor::platform::UseHeadlessDisplay();
        velor::platform::SetWaveDriver(nullptr);
        x_.reset();
        std::remove(m_in.c_str());
        std::remove(m_out.c_str());
    }

    // The window offers a call, reza accepts and his connector calls it.
    void Call(CIMDlg* dlg)
    {
        m_friend.link.Close();
        dlg->SendMessage(WM_COMMAND, ID_VOICE_BUTTON, 0);
        ASSERT_EQ(g_pVoiceLinkDlg, dlg->m_hWnd);
        dlg->OnMessageReceived(voicetest::NameKind(MSG_VOICE_ACCEPT, "reza").get());
        ASSERT_TRUE(m_friend.link.Connect(GetSoundConnector().GetToken(), "127.0.0.1", GetSoundConnector().GetBoundPort()));
        ASSERT_TRUE(velor::test::PumpUntil([&] { return dlg->m_bVoiceReady && m_friend.link.IsHandshakeDone(); }));
        GetSoundConnector().m_pUserData = &m_sent;
        GetSoundConnector().m_pOnAudioSent = [](CSoundConnector*, void* p) { ++*static_cast<int*>(p); };
        m_sent = 0;
    }

    // The window as the X server has it, and a skin button's middle on the screen.
    std::string XWindow(const char* title)
    {
        std::string found;
        velor::test::PumpUntil([&] {
            const auto ids = velor::testing::Lines(
                velor::testing::Xdotool({"search", "--onlyvisible", "--name", std::string("^") + title + "$"}));
            if (ids.size() == 1)
                found = ids.front();
            return !found.empty();
        });
        return found;
    }
    static POINT ButtonMiddle(CIMDlg* dlg, const std::string& xWindow, UINT command)
    {
        for (const structSkinButton& b : dlg->m_SkinButtons)
            if (b.nCommandId == command) {
                const velor::testing::Geometry g = velor::testing::WindowGeometry(xWindow);
                return POINT{g.x + (b.rcPosition.left + b.rcPosition.right) / 2,
                             g.y + (b.rcPosition.top + b.rcPosition.bottom) / 2};
            }
        ADD_FAILURE() << "no button " << command;
        return POINT{0, 0};
    }
    // The pointer goes to `at` (only when it is elsewhere: a move that is not needed would keep
    // xdotool waiting for it), then the left button does `action`.
    void Mouse(POINT at, const char* action, std::vector<std::string> options = {})
    {
        if (at.x != m_pointer.x || at.y != m_pointer.y) {
            ASSERT_EQ(velor::testing::XvfbServer::Run(
                          {"xdotool", "mousemove", "--sync", std::to_string(at.x), std::to_string(at.y)}),
                      0);
            m_pointer = at;
        }
        std::vector<std::string> argv{"xdotool", action};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back("1");
        ASSERT_EQ(velor::testing::XvfbServer::Run(argv), 0);
    }

    std::vector<short> Played() const { return ReadSamples(m_out); }
    // Pumps for a while with nobody pressing anything: what arrives now came on its own.
    static void StayAWhile() { velor::test::PumpUntil([] { return false; }, 1500); }

    std::unique_ptr<velor::testing::XvfbServer> x_;
    std::string m_in, m_out;
    velor::test::ReservedPort m_voicePort;  // g_nVoicePort, kept for the window's listener
    HWND m_friendOwner = nullptr;
    Friend m_friend;
    POINT m_pointer{-1, -1};
    int m_sent = 0;  // capture buffers the window's link sent in this call
};

constexpr int kBufferSamples = CSoundConnector::kCaptureBufferBytes / 2;

TEST_F(PushToTalkTest, HeldIsTalkingAndReleasedIsSilent)
{
    const std::vector<short> said = voicetest::Sweep(8000 * 40);
    WriteSamples(m_in, said);
    AddFriend("reza", 0, 0, "Reza");
    CIMDlg* dlg = Open("reza");
    ASSERT_NO_FATAL_FAILURE(Call(dlg));
    ::UpdateWindow(dlg->m_hWnd);  // the talk button takes its enabled look
    const std::string xWindow = XWindow("reza");
    ASSERT_FALSE(xWindow.empty());
    const POINT talk = ButtonMiddle(dlg, xWindow, ID_PUSH_TO_TALK);
    const POINT lock = ButtonMiddle(dlg, xWindow, ID_TALK_LOCK);

    {
        SCOPED_TRACE("held, then let go");
        Mouse(talk, "mousedown");
        // Reza hears the first second and a half while the button is still down.
        ASSERT_TRUE(velor::test::PumpUntil([&] { return Played().size() >= 12000; }))
            << "reza played " << Played().size() << " samples, talk starts " << m_friend.talkStarts;
        EXPECT_TRUE(GetSoundConnector().IsCapturing());
        EXPECT_EQ(m_friend.talkStarts, 1);
        EXPECT_EQ(m_friend.talkEnds, 0);
        Mouse(talk, "mouseup");
        ASSERT_TRUE(velor::test::PumpUntil([&] { return m_friend.talkEnds == 1; }));
        EXPECT_FALSE(GetSoundConnector().IsCapturing());
        const int sentAtRelease = m_sent;
        // What was said while the button was down reaches reza's speaker whole...
        ASSERT_TRUE(velor::test::PumpUntil([&] { return Played().size() >= size_t(sentAtRelease - 1) * kBufferSamples; }));
        EXPECT_GT(BestMatch(said, Played(), 0, 8000, 0, 40), 0.9);
        // ...and nothing after it but the buffer the microphone was filling at the release.
        StayAWhile();
        EXPECT_LE(m_sent, sentAtRelease + 1);
        EXPECT_LE(Played().size(), size_t(sentAtRelease + 1) * kBufferSamples);
    }
    {
        SCOPED_TRACE("one click");
        const size_t before = Played().size();
        const int sentBefore = m_sent;
        Mouse(talk, "click");
        ASSERT_TRUE(velor::test::PumpUntil([&] { return m_friend.talkEnds == 2; }));
        EXPECT_EQ(m_friend.talkStarts, 2);
        EXPECT_FALSE(GetSoundConnector().IsCapturing());
        StayAWhile();
        // A click is a short talk: the part of a buffer that its press and release span.
        EXPECT_LE(m_sent, sentBefore + 1);
        EXPECT_LE(Played().size(), before + kBufferSamples);
    }
    {
        SCOPED_TRACE("two quick clicks");
        // The second press comes within the double-click time: it talks as the first did.
        const size_t before = Played().size();
        const int sentBefore = m_sent;
        Mouse(talk, "click", {"--repeat", "2", "--delay", "100"});
        ASSERT_TRUE(velor::test::PumpUntil([&] { return m_friend.talkEnds == 4; }))
            << "talk starts " << m_friend.talkStarts << ", ends " << m_friend.talkEnds;
        EXPECT_EQ(m_friend.talkStarts, 4);
        EXPECT_FALSE(GetSoundConnector().IsCapturing());
        StayAWhile();
        EXPECT_LE(m_sent, sentBefore + 2);
        EXPECT_LE(Played().size(), before + 2 * kBufferSamples);
    }
    {
        SCOPED_TRACE("the talk lock");
        const size_t before = Played().size();
        Mouse(lock, "click");
        // Hands-free: a second and a half goes to reza with nothing held.
        ASSERT_TRUE(velor::test::PumpUntil([&] { return Played().size() >= before + 12000; }));
        EXPECT_TRUE(GetSoundConnector().IsCapturing());
        EXPECT_EQ(m_friend.talkStarts, 5);
        // It goes on from where the microphone's file stopped (a buffer too short to send is lost).
        EXPECT_GT(BestMatch(said, Played(), before + 2000, 8000, long(before + 2000), 2 * kBufferSamples), 0.9);
        Mouse(lock, "click");
        ASSERT_TRUE(velor::test::PumpUntil([&] { return m_friend.talkEnds == 5; }));
        EXPECT_FALSE(GetSoundConnector().IsCapturing());
    }
    {
        SCOPED_TRACE("the call ends under the held button; the next call");
        Mouse(talk, "mousedown");
        ASSERT_TRUE(velor::test::PumpUntil([&] { return m_friend.talkStarts == 6; }));
        m_friend.link.Close();
        ASSERT_TRUE(velor::test::PumpUntil([&] { return !dlg->m_bVoiceReady; }));
        Mouse(talk, "mouseup");
        velor::test::PumpPending();
        EXPECT_FALSE(dlg->m_bTalking);

        ASSERT_NO_FATAL_FAILURE(Call(dlg));
        ::UpdateWindow(dlg->m_hWnd);
        // The new call's devices start new files: the microphone's from its beginning.
        const int starts = m_friend.talkStarts;
        const int ends = m_friend.talkEnds;
        Mouse(talk, "mousedown");
        ASSERT_TRUE(velor::test::PumpUntil([&] { return Played().size() >= 8000; }))
            << "reza played " << Played().size() << " samples" ;
        EXPECT_EQ(m_friend.talkStarts, starts + 1);
        Mouse(talk, "mouseup");
        ASSERT_TRUE(velor::test::PumpUntil([&] { return m_friend.talkEnds == ends + 1; }));
        const int sentAtRelease = m_sent;
        StayAWhile();
        EXPECT_LE(m_sent, sentAtRelease + 1);
        EXPECT_GT(BestMatch(said, Played(), 0, 8000, 0, 40), 0.9);
    }
}

}  // namespace
