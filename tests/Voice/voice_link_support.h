// The voice link's tests: connectors on the file wave driver with the real clock (they talk
// over real loopback sockets), owner windows that log the link's messages, raw peers that
// speak the packets byte by byte, and the packets themselves.
#pragma once

#include "GUIClasses/MyAppMessages.h"
#include "GUIClasses/MyDialog.h"
#include "Voice/SoundConnector.h"
#include "network/UserInfo.h"
#include "platform/display/paint.h"
#include "platform/res/resource.h"
#include "platform/win/clock.h"
#include "tests/network/socket_test_support.h"
#include "tests/support/reserved_port.h"
#include "tests/support/wave_test.h"
#include "tests/Voice/voice_peers.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace voicetest {

inline Bytes U16(int v)
{
    return Bytes{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

// One packet as the wire carries it: type, body length, body.
inline Bytes Packet(int type, const Bytes& body)
{
    return U16(type) + U16(static_cast<int>(body.size())) + body;
}
inline Bytes NamedPacket(int type, const Bytes& name, const Bytes& payload = "")
{
    return Packet(type, name + ";" + payload);
}
inline Bytes TokenPayload(int32_t token)
{
    Bytes out;
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((static_cast<uint32_t>(token) >> (8 * i)) & 0xFF));
    return out;
}

inline std::vector<short> Sine(int count, double hz, double amplitude = 8000, int offset = 0)
{
    std::vector<short> samples(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[static_cast<size_t>(i)] =
            static_cast<short>(amplitude * std::sin(2 * M_PI * hz * (i + offset) / 8000.0));
    return samples;
}

// A tone that rises from 300 to 1500 Hz over its length: unlike a steady sine it matches
// itself at one lag only, so the delay of what is played can be measured.
inline std::vector<short> Sweep(int count)
{
    std::vector<short> samples(static_cast<size_t>(count));
    double phase = 0;
    for (int i = 0; i < count; ++i) {
        const double hz = 300 + 1200.0 * i / count;
        phase += 2 * M_PI * hz / 8000.0;
        samples[static_cast<size_t>(i)] = static_cast<short>(8000 * std::sin(phase));
    }
    return samples;
}

inline std::vector<short> AsSamples(const std::vector<unsigned char>& bytes)
{
    std::vector<short> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<short>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return out;
}

// The normalised correlation of b against a shifted by lag samples.
inline double Correlation(const std::vector<short>& a, const std::vector<short>& b, int lag)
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

// The best normalised correlation of b against a, over lags from 0 to maxLag samples.
inline double BestCorrelation(const std::vector<short>& a, const std::vector<short>& b, int maxLag, int* bestLag)
{
    double best = -1;
    for (int lag = 0; lag <= maxLag; ++lag) {
        const double c = Correlation(a, b, lag);
        if (c > best) {
            best = c;
            *bestLag = lag;
        }
    }
    return best;
}

// One GSM payload of a tone, as the link sends it.
inline Bytes AudioPayload(int samples = 2000, double hz = 440)
{
    std::vector<short> pcm = Sine(samples, hz);
    CGsmCodec codec;
    Bytes payload(static_cast<size_t>(CGsmCodec::EncodedLength(samples)), '\0');
    codec.EncodePacket(pcm.data(), reinterpret_cast<unsigned char*>(payload.data()), samples);
    return payload;
}

// What a conversation window sees of the link.
struct OwnerLog {
    int opening = 0;
    int closed = 0;
};

// Every event of a connector, in order, as short words (for the tables).
struct EventLog {
    std::vector<std::string> events;
    int playedFlushes = 0;
    static EventLog*& Current()
    {
        static EventLog* log = nullptr;
        return log;
    }
    static void Add(CSoundConnector*, const char* what)
    {
        if (Current())
            Current()->events.push_back(what);
    }
    std::string Joined() const
    {
        std::string out;
        for (const auto& e : events)
            out += (out.empty() ? "" : " ") + e;
        return out;
    }
};

inline void HookEvents(CSoundConnector& c)
{
    c.m_pOnConnected = [](CSoundConnector* s, void*) { EventLog::Add(s, "connected"); };
    c.m_pOnTalkStart = [](CSoundConnector* s, void*) { EventLog::Add(s, "talk"); };
    c.m_pOnTalkEnd = [](CSoundConnector* s, void*) { EventLog::Add(s, "end"); };
    c.m_pOnClosed = [](CSoundConnector* s, void*) { EventLog::Add(s, "closed"); };
    c.m_pOnLevel = [](CSoundConnector* s, int level, int side) {
        if (side == VOICE_LEVEL_PLAYED && level > 0)
            EventLog::Add(s, "play");
    };
}

class VoiceLinkTest : public WaveFileDriverTest {
protected:
    void SetUp() override
    {
        WaveFileDriverTest::SetUp();
        SetUpLink();
    }
    void TearDown() override
    {
        TearDownLink();
        WaveFileDriverTest::TearDown();
    }
    void SetUpLink()
    {
        // The link talks over real sockets: device time is real time here.
        velor::platform::UseRealClock();
        velor::platform::UseHeadlessDisplay();
        const char* source = std::getenv("VELOR_SOURCE_DIR");
        velor::platform::SetResourceFolder(std::string(source ? source : ".") + "/resources");
        InstallIranSystemCharacterMap();
        g_OwnUserInfo.name = "ali";
        g_nVoicePort = m_voicePort.Port();
        EventLog::Current() = &m_events;
        CDialog::SetModalIdleHandler([](CDialog& d) {
            ADD_FAILURE() << "a message box was left open";
            d.EndDialog(-1);
        });
    }
    void TearDownLink()
    {
        CDialog::SetModalIdleHandler(nullptr);
        CDialog::SetModalShownHandler(nullptr);
        EventLog::Current() = nullptr;
        for (HWND w : m_windows)
            if (IsWindow(w))
                DestroyWindow(w);
        g_pVoiceLinkDlg = nullptr;
    }
    // A conversation window that logs the link's messages.
    HWND OwnerWindow(OwnerLog* log, const char* title = "reza")
    {
        HWND w = velor::testing::CreateTestWindow(
            [log](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
                if (m == WM_VOICE_OPENING)
                    ++log->opening;
                if (m == WM_VOICE_CLOSED)
                    ++log->closed;
                return DefWindowProcA(h, m, wp, lp);
            },
            nullptr, WS_POPUP, 0, title);
        m_windows.push_back(w);
        return w;
    }
    // Answers the next box with the answer, and remembers its text and caption.
    void AnswerBoxes(int answer)
    {
        CDialog::SetModalShownHandler([this, answer](CDialog& d) {
            auto& box = dynamic_cast<CMyAppMessages&>(d);
            m_boxes.push_back(std::string(box.m_strCaption));
            m_boxTexts.push_back(box.m_strText);
            d.EndDialog(answer);
        });
    }
    // The listener listens, the caller calls it with the token; both wait for the handshake.
    static void LinkPair(CSoundConnector& listener, CSoundConnector& caller, const char* host = "127.0.0.1",
                         int port = -1)
    {
        int32_t token = 0;
        ASSERT_TRUE(listener.Listen(&token));
        ASSERT_GE(token, 1);
        ASSERT_LE(token, 32767);
        ASSERT_TRUE(caller.Connect(token, host, port));
        ASSERT_TRUE(Until([&] { return listener.IsHandshakeDone() && caller.IsHandshakeDone(); }));
    }
    // Counts the capture buffers the connector sends.
    static void CountSent(CSoundConnector& connector, int* counter)
    {
        connector.m_pUserData = counter;
        connector.m_pOnAudioSent = [](CSoundConnector*, void* p) { ++*static_cast<int*>(p); };
    }
    // Stops counting: a counter that goes out of scope while the link lives must be let go, or
    // a buffer sent after the capture stopped (later on a loaded machine) writes into a stack
    // frame that is gone.
    static void StopCounting(CSoundConnector& connector)
    {
        connector.m_pOnAudioSent = nullptr;
        connector.m_pUserData = nullptr;
    }
    template <typename Pred>
    static bool Until(Pred pred, int ms = 60000)
    {
        return velor::test::PumpUntil(pred, ms);
    }

    EventLog m_events;
    // The listener's port (g_nVoicePort), kept from other processes until the link listens.
    velor::test::ReservedPort m_voicePort;
    std::vector<HWND> m_windows;
    std::vector<std::string> m_boxes;
    std::vector<CString> m_boxTexts;  // as the box draws them: font code in display order
};

}  // namespace voicetest
