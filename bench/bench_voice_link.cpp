// The voice link's cost for one 250 ms capture buffer, end to end, as a share of one core:
// from the capture device handing the buffer back (MM_WIM_DATA) to the audio packet on the
// socket, and from the packet's bytes on the socket to the decoded block written to the
// output device. Two connectors talk over loopback; a driver of this program moves the bytes
// by hand, so no device clock runs and only the link's own work is timed.
#include "Voice/SoundConnector.h"
#include "network/UserInfo.h"
#include "platform/media/wave_driver.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

using namespace velor::platform;

namespace {

constexpr int kBufferBytes = CSoundConnector::kCaptureBufferBytes;

// Every open stream's host, so that the benchmark feeds capture and drains playback itself.
std::vector<WaveStreamHost*> g_inputs, g_outputs;

class HandStream : public WaveDriverStream {
public:
    HandStream(std::vector<WaveStreamHost*>* list, WaveStreamHost* host) : m_list(list), m_host(host)
    {
        list->push_back(host);
    }
    ~HandStream() override { std::erase(*m_list, m_host); }

private:
    std::vector<WaveStreamHost*>* m_list;
    WaveStreamHost* m_host;
};

class HandDriver : public WaveDriver {
public:
    UINT DeviceCount(WaveDirection) override { return 1; }
    bool DeviceCaps(WaveDirection, UINT, std::string* name, DWORD* formats, DWORD* support) override
    {
        *name = "hand";
        *formats = WAVE_FORMAT_1M16;
        *support = 0;
        return true;
    }
    MMRESULT CheckFormat(WaveDirection, UINT, const WAVEFORMATEX&) override { return MMSYSERR_NOERROR; }
    MMRESULT OpenStream(WaveDirection direction, UINT, const WAVEFORMATEX&, WaveStreamHost* host,
                        std::unique_ptr<WaveDriverStream>* stream) override
    {
        *stream = std::make_unique<HandStream>(direction == WaveDirection::Input ? &g_inputs : &g_outputs, host);
        return MMSYSERR_NOERROR;
    }
};

int g_sent = 0, g_played = 0;

void Pump()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

template <typename Pred>
bool PumpUntil(Pred pred)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred()) {
        MSG msg;
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        } else if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
    }
    return true;
}

class Link {
public:
    Link()
    {
        SetWaveDriver(std::make_unique<HandDriver>());
        g_OwnUserInfo.name = "ali";
        int32_t token = 0;
        m_listener.m_pOnLevel = [](CSoundConnector*, int, int side) {
            if (side == VOICE_LEVEL_PLAYED)
                ++g_played;
        };
        m_caller.m_pOnAudioSent = [](CSoundConnector*, void*) { ++g_sent; };
        m_ok = m_listener.Listen(&token) && m_caller.Connect(token, "127.0.0.1", -1) &&
               PumpUntil([&] { return m_listener.IsHandshakeDone() && m_caller.IsHandshakeDone(); }) &&
               m_caller.StartCapture();
        m_speech.resize(kBufferBytes);
        for (int i = 0; i < kBufferBytes / 2; ++i) {
            const auto s = static_cast<short>(6000 * std::sin(i * 0.07) + 3000 * std::sin(i * 0.31));
            m_speech[2 * i] = static_cast<BYTE>(s & 0xFF);
            m_speech[2 * i + 1] = static_cast<BYTE>((s >> 8) & 0xFF);
        }
        // The first three packets of a talk are played as one block; past them each is its own.
        for (int i = 0; i < 3 && m_ok; ++i) {
            Capture();
            m_ok = PumpUntil([i] { return g_sent > i; });
        }
        m_ok = m_ok && PumpUntil([] { return g_played >= 1; });
        Drain();
    }
    ~Link()
    {
        m_caller.Close();
        m_listener.Close();
        Pump();
        SetWaveDriver(nullptr);
    }
    bool Ok() const { return m_ok; }
    // The capture device fills one buffer and hands it back.
    void Capture()
    {
        for (WaveStreamHost* host : g_inputs)
            if (host->IsCapturing())
                host->PushCapture(m_speech.data(), m_speech.size());
    }
    // The output devices play what they hold, and the link frees the played blocks.
    void Drain()
    {
        std::vector<uint8_t> sink(1 << 16);
        for (WaveStreamHost* host : g_outputs)
            while (host->PullPlayback(sink.data(), sink.size()) > 0) {
            }
        Pump();
    }

private:
    bool m_ok = false;
    std::vector<BYTE> m_speech;
    CSoundConnector m_listener, m_caller;
};

// The share of one core, in percent, that this work takes when it comes once every 250 ms
// (the library prints the inverted rate with its seconds suffix; the figure is a percentage).
void ReportCoreShare(benchmark::State& state)
{
    state.counters["core_pct"] = benchmark::Counter(static_cast<double>(state.iterations()) * 0.25 / 100,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CaptureToSocket(benchmark::State& state)
{
    Link link;
    if (!link.Ok()) {
        state.SkipWithError("the link did not come up");
        return;
    }
    for (auto _ : state) {
        const int sent = g_sent;
        link.Capture();
        // The caller's sink window takes the buffer, encodes it and sends the packet.
        PumpUntil([&] { return g_sent > sent; });
        state.PauseTiming();
        const int played = g_played;
        PumpUntil([&] { return g_played > played; });
        link.Drain();
        state.ResumeTiming();
    }
    ReportCoreShare(state);
}
BENCHMARK(BM_CaptureToSocket)->Unit(benchmark::kMicrosecond);

void BM_SocketToPlayback(benchmark::State& state)
{
    Link link;
    if (!link.Ok()) {
        state.SkipWithError("the link did not come up");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        const int sent = g_sent;
        link.Capture();
        PumpUntil([&] { return g_sent > sent; });
        const int played = g_played;
        state.ResumeTiming();
        // The listener reads the packet, decodes it and writes the block to its device.
        PumpUntil([&] { return g_played > played; });
        state.PauseTiming();
        link.Drain();
        state.ResumeTiming();
    }
    ReportCoreShare(state);
}
BENCHMARK(BM_SocketToPlayback)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
