// A real private conversation window in a call: its voice button offers, the friend's
// acceptance makes it listen, a second connector calls it, push to talk sends and moves the
// meter, the voice button hangs up. With VELOR_SCREENSHOT_DIR set it draws the window mid-call.
#include "app/PrivateVoiceLink.h"
#include "tests/app/conversation_test_support.h"
#include "tests/app/voice_window_host.h"
#include "tests/support/reserved_port.h"

#include <fstream>

#include <gtest/gtest.h>

using namespace conversation_test;

namespace {

class VoiceWindowTest : public ConversationTest {
protected:
    void SetUp() override
    {
        ConversationTest::SetUp();
        // The link talks over real sockets and plays in real time.
        velor::platform::UseRealClock();
        const std::string base = std::string(::testing::TempDir()) + "velor_voice_window_" + std::to_string(getpid());
        m_in = base + ".in.raw";
        m_out = base + ".out.raw";
        velor::platform::SetWaveDriver(std::make_unique<velor::platform::FileWaveDriver>(m_in, m_out));
        g_nVoicePort = m_voicePort.Port();
        m_peerOwner = velor::testing::CreateTestWindow({}, nullptr, WS_POPUP, 0, "roya");
        m_peer.m_hOwnerWnd = m_peerOwner;
    }
    void TearDown() override
    {
        m_peer.Close();
        GetSoundConnector().Close();
        GetSoundConnector().m_pOnAudioSent = nullptr;
        GetSoundConnector().m_pUserData = nullptr;
        ConversationTest::TearDown();
        velor::platform::SetWaveDriver(nullptr);
        std::remove(m_in.c_str());
        std::remove(m_out.c_str());
    }
    static void Command(CIMDlg* dlg, UINT id) { dlg->SendMessage(WM_COMMAND, id, 0); }

    std::string m_in, m_out;
    velor::test::ReservedPort m_voicePort;  // g_nVoicePort, kept for the window's listener
    HWND m_peerOwner = nullptr;
    CSoundConnector m_peer;
};

TEST_F(VoiceWindowTest, CallsFromTheVoiceButtonToTheHangUpAndToTheWindowsEnd)
{
    const std::vector<short> sine = voicetest::Sine(8000 * 10, 440);
    std::ofstream(m_in, std::ios::binary).write(reinterpret_cast<const char*>(sine.data()),
                                                static_cast<std::streamsize>(sine.size() * sizeof(short)));
    AddFriend("reza", 0, 0, "Reza");
    CIMDlg* dlg = Open("reza");
    EXPECT_TRUE(dlg->IsCommandEnabled(ID_VOICE_BUTTON));
    EXPECT_FALSE(dlg->IsCommandEnabled(ID_PUSH_TO_TALK));

    // The offer: the window holds the link and the voice button is grayed while it waits.
    Command(dlg, ID_VOICE_BUTTON);
    EXPECT_EQ(g_pVoiceLinkDlg, dlg->m_hWnd);
    EXPECT_FALSE(dlg->IsCommandEnabled(ID_VOICE_BUTTON));
    EXPECT_NE(Page(dlg).find("Waiting for user reza answer to your request"), std::string::npos);

    // Reza accepts: the window listens; reza's connector calls with the token.
    dlg->OnMessageReceived(voicetest::NameKind(MSG_VOICE_ACCEPT, "reza").get());
    ASSERT_TRUE(m_peer.Connect(GetSoundConnector().GetToken(), "127.0.0.1", GetSoundConnector().GetBoundPort()));
    ASSERT_TRUE(velor::test::PumpUntil([&] { return dlg->m_bVoiceReady && m_peer.IsHandshakeDone(); }));
    EXPECT_TRUE(dlg->IsCommandEnabled(ID_PUSH_TO_TALK));
    EXPECT_TRUE(dlg->IsCommandEnabled(ID_VOICE_BUTTON));
    EXPECT_NE(Page(dlg).find("System is now ready for send voice"), std::string::npos);

    // Push to talk: the capture runs, the microphone meter moves.
    int sent = 0;
    GetSoundConnector().m_pUserData = &sent;
    GetSoundConnector().m_pOnAudioSent = [](CSoundConnector*, void* p) { ++*static_cast<int*>(p); };
    ::UpdateWindow(dlg->m_hWnd);  // the paint takes the talk button's new state
    Command(dlg, ID_PUSH_TO_TALK);
    EXPECT_TRUE(GetSoundConnector().IsCapturing());
    ASSERT_TRUE(velor::test::PumpUntil([&] { return sent >= 2 && dlg->m_nMicrophoneLevel > 0; }));
    if (const char* folder = std::getenv("VELOR_SCREENSHOT_DIR")) {
        ::UpdateWindow(dlg->m_hWnd);
        EXPECT_TRUE(velor::platform::SaveWindowPng(dlg->m_hWnd, std::string(folder) + "/private_window_voice_call.png"));
    }
    Command(dlg, ID_PUSH_TO_TALK);
    EXPECT_FALSE(GetSoundConnector().IsCapturing());

    // The voice button hangs up: the link is free, reza's side ends too.
    Command(dlg, ID_VOICE_BUTTON);
    EXPECT_EQ(g_pVoiceLinkDlg, nullptr);
    EXPECT_FALSE(dlg->m_bVoiceReady);
    EXPECT_NE(Page(dlg).find("Your voice connection with user reza is canceled"), std::string::npos);
    EXPECT_TRUE(velor::test::PumpUntil([&] { return !m_peer.IsConnected(); }));
    EXPECT_TRUE(dlg->IsCommandEnabled(ID_VOICE_BUTTON));

    // A second call, and the window closed while it is up: the link ends with the window and
    // reza hears it end. (One test: the program's connector keeps the socket layer's window of
    // the thread, which the window tests' reset would take away between tests.)
    m_peer.Close();
    Command(dlg, ID_VOICE_BUTTON);
    dlg->OnMessageReceived(voicetest::NameKind(MSG_VOICE_ACCEPT, "reza").get());
    ASSERT_TRUE(m_peer.Connect(GetSoundConnector().GetToken(), "127.0.0.1", GetSoundConnector().GetBoundPort()));
    ASSERT_TRUE(velor::test::PumpUntil([&] { return dlg->m_bVoiceReady; }));
    dlg->DestroyWindow();
    EXPECT_EQ(g_pVoiceLinkDlg, nullptr);
    EXPECT_FALSE(GetSoundConnector().IsConnected());
    EXPECT_TRUE(velor::test::PumpUntil([&] { return !m_peer.IsConnected(); }));
}

}  // namespace
