// waveIn/waveOut on the file driver and the virtual clock: the notifications the program relies
// on, in their order, what reaches the output file, what comes from the input file, and the
// errors of the device calls.
#include "platform/media/mmsystem.h"
#include "platform/media/wave_driver.h"
#include "platform/win/clock.h"
#include "tests/support/win_test.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

using velor::platform::AdvanceClock;
using velor::platform::FileWaveDriver;
using velor::platform::WaveCall;

namespace {

// One wave notification as the test window got it: the message and the header pointer taken from
// lParam. Equality compares the pointer itself, so a note matches only the very WAVEHDR the test
// passed in. MM_WOM_OPEN and the close messages are expected with a null header.
struct Note {
    UINT message;
    LPWAVEHDR header;
    bool operator==(const Note& o) const { return message == o.message && header == o.header; }
};

// Each test gets a FileWaveDriver that writes what plays to m_out and reads what is captured from
// m_in. It also gets a window that appends every wave notification to m_notes in the order it is
// dispatched.
class WaveDeviceTest : public velor::testing::WinThreadTest {
protected:
    void SetUp() override
    {
        WinThreadTest::SetUp();
        const std::string base = std::string(::testing::TempDir()) + "velor_wave_" + std::to_string(getpid());
        m_in = base + ".in.raw";
        m_out = base + ".out.raw";
        auto driver = std::make_unique<FileWaveDriver>(m_in, m_out);
        // The raw pointer is kept before ownership moves into SetWaveDriver, so tests can call
        // FailNext on the driver. It stays valid until SetWaveDriver(nullptr) in TearDown.
        m_driver = driver.get();
        velor::platform::SetWaveDriver(std::move(driver));
        m_window = velor::testing::CreateTestWindow([this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            // The waveOut and waveIn notifications (MM_WOM_OPEN through MM_WIM_DATA) fall in this
            // range; every other message goes only to DefWindowProcA.
            if (m >= MM_WOM_OPEN && m <= MM_WIM_DATA)
                m_notes.push_back({m, reinterpret_cast<LPWAVEHDR>(l)});
            return DefWindowProcA(h, m, w, l);
        });
    }
    void TearDown() override
    {
        DestroyWindow(m_window);
        velor::platform::SetWaveDriver(nullptr);
        std::remove(m_in.c_str());
        std::remove(m_out.c_str());
        WinThreadTest::TearDown();
    }

    // Dispatches whatever is queued without waiting. Notifications are delivered as window
    // messages, so they reach m_notes only after a Pump.
    static void Pump()
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    }
    // Lets `ms` of device time pass, in the driver's steps.
    static void Play(int ms)
    {
        // The first Pump delivers what was posted before any time passed, such as MM_WOM_OPEN.
        // Each 10 ms step is then followed by its own pump. Play(90) makes 9 steps, or 90 ms,
        // while Play(95) makes 10 steps, since the loop runs for t = 0, 10, …, 90.
        Pump();
        for (int t = 0; t < ms; t += 10) {
            AdvanceClock(10);
            Pump();
        }
    }

    std::vector<unsigned char> OutputBytes() const
    {
        std::ifstream in(m_out, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The format is derived from channels and bits. Format(1, 8000, 16) gives nBlockAlign 2 and
    // 16000 bytes/s, and Format(2, 8000, 16) gives 4 and 32000.
    static WAVEFORMATEX Format(int channels, DWORD rate, int bits)
    {
        WAVEFORMATEX f{};
        f.wFormatTag = WAVE_FORMAT_PCM;
        f.nChannels = static_cast<WORD>(channels);
        f.nSamplesPerSec = rate;
        f.wBitsPerSample = static_cast<WORD>(bits);
        f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
        f.nAvgBytesPerSec = f.nBlockAlign * rate;
        return f;
    }

    std::string m_in, m_out;
    FileWaveDriver* m_driver = nullptr;
    HWND m_window = nullptr;
    std::vector<Note> m_notes;
};

TEST_F(WaveDeviceTest, PlaybackReturnsBuffersInOrderAndWritesWhatPlayed)
{
    const WAVEFORMATEX f = Format(1, 8000, 16);
    HWAVEOUT out = nullptr;
    ASSERT_EQ(waveOutOpen(&out, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(m_window), 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    // At 16000 bytes/s (16 bytes per ms), `first` lasts 100 ms and `second` lasts 50 ms, so both
    // end at 150 ms of device time.
    std::vector<char> first(1600, 0x11), second(800, 0x22);
    WAVEHDR a{first.data(), 1600, 0, 0, 0, 0, nullptr, 0};
    WAVEHDR b{second.data(), 800, 0, 0, 0, 0, nullptr, 0};
    for (WAVEHDR* h : {&a, &b}) {
        ASSERT_EQ(waveOutPrepareHeader(out, h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(out, h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    // With buffers still queued, neither the device nor a header can be let go.
    EXPECT_EQ(waveOutClose(out), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutUnprepareHeader(out, &a, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);

    Play(90);  // 1440 bytes: nothing done yet
    EXPECT_EQ(m_notes, (std::vector<Note>{{MM_WOM_OPEN, nullptr}}));
    Play(60);
    MMTIME t{};
    t.wType = TIME_MS;
    ASSERT_EQ(waveOutGetPosition(out, &t, sizeof(t)), MMSYSERR_NOERROR);
    // The position is 90 + 60 = 150 ms of played data, which is exactly 2400 bytes, the length of
    // both buffers.
    EXPECT_EQ(t.u.ms, 150u);
    // The extra 100 ms leaves room for both MM_WOM_DONE messages, and they must come in the order
    // the buffers were written.
    Play(100);
    EXPECT_EQ(m_notes, (std::vector<Note>{{MM_WOM_OPEN, nullptr}, {MM_WOM_DONE, &a}, {MM_WOM_DONE, &b}}));
    // A returned header has WHDR_DONE set and WHDR_INQUEUE cleared.
    EXPECT_EQ(a.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);

    std::vector<unsigned char> expected(first.begin(), first.end());
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(OutputBytes(), expected);

    ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
    Pump();
    // MM_WOM_CLOSE is delivered as a message too, so it shows only after the Pump.
    EXPECT_EQ(m_notes.back(), (Note{MM_WOM_CLOSE, nullptr}));
    EXPECT_EQ(waveOutWrite(out, &a, sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE);
}

TEST_F(WaveDeviceTest, PauseHoldsAndResetReturnsEveryBuffer)
{
    // For 8-bit mono at 8000 Hz, each 800-byte buffer is 100 ms. Device id 0 is accepted here just
    // as WAVE_MAPPER was above.
    const WAVEFORMATEX f = Format(1, 8000, 8);
    HWAVEOUT out = nullptr;
    ASSERT_EQ(waveOutOpen(&out, 0, &f, reinterpret_cast<DWORD_PTR>(m_window), 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    std::vector<char> data(3 * 800, 0x40);
    WAVEHDR h[3];
    for (int i = 0; i < 3; ++i) {
        h[i] = WAVEHDR{data.data() + 800 * i, 800, 0, 0, 0, 0, nullptr, 0};
        waveOutPrepareHeader(out, &h[i], sizeof(WAVEHDR));
        ASSERT_EQ(waveOutWrite(out, &h[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    // The device is paused before any device time passes, so 300 ms later only MM_WOM_OPEN is
    // there.
    ASSERT_EQ(waveOutPause(out), MMSYSERR_NOERROR);
    Play(300);
    EXPECT_EQ(m_notes.size(), 1u);  // paused: nothing played
    ASSERT_EQ(waveOutRestart(out), MMSYSERR_NOERROR);
    // 100 ms after the restart is exactly h[0], so one MM_WOM_DONE is added.
    Play(100);
    ASSERT_EQ(m_notes.size(), 2u);
    // Reset hands back h[1] and h[2] unplayed, still as MM_WOM_DONE and still in queue order.
    ASSERT_EQ(waveOutReset(out), MMSYSERR_NOERROR);
    Pump();
    EXPECT_EQ(m_notes, (std::vector<Note>{{MM_WOM_OPEN, nullptr}, {MM_WOM_DONE, &h[0]}, {MM_WOM_DONE, &h[1]}, {MM_WOM_DONE, &h[2]}}));
    EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
}

TEST_F(WaveDeviceTest, VolumeIsOneLevelForEveryChannel)
{
    const WAVEFORMATEX f = Format(2, 8000, 16);
    HWAVEOUT out = nullptr;
    ASSERT_EQ(waveOutOpen(&out, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    // The low word is 0x7FFF and the high word is 0. Each sample is scaled by 0x7FFF/0x10000 and
    // truncated toward zero: 10000 gives 4999.85, which becomes 4999; -10000 becomes -4999; 32767
    // gives 16383.0, which becomes 16383.
    ASSERT_EQ(waveOutSetVolume(out, 0x00007FFF), MMSYSERR_NOERROR);  // high word 0: still both
    std::vector<short> samples = {10000, -10000, 20000, 32767};
    // 8 bytes are four 16-bit samples, or two stereo frames (a quarter of a millisecond), so
    // Play(20) is far more than enough.
    WAVEHDR h{reinterpret_cast<LPSTR>(samples.data()), 8, 0, 0, 0, 0, nullptr, 0};
    waveOutPrepareHeader(out, &h, sizeof(h));
    waveOutWrite(out, &h, sizeof(h));
    Play(20);
    const auto bytes = OutputBytes();
    ASSERT_EQ(bytes.size(), 8u);
    std::vector<short> played(4);
    for (int i = 0; i < 4; ++i)
        played[i] = static_cast<short>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    EXPECT_EQ(played, (std::vector<short>{4999, -4999, 9999, 16383}));
    waveOutClose(out);
}

TEST_F(WaveDeviceTest, CaptureFillsBuffersFromTheInputFileThenSilence)
{
    {
        // The input file holds 1000 bytes, where byte i is i & 0x7F.
        std::ofstream in(m_in, std::ios::binary);
        for (int i = 0; i < 1000; ++i)
            in.put(static_cast<char>(i & 0x7F));
    }
    const WAVEFORMATEX f = Format(1, 8000, 8);
    HWAVEIN dev = nullptr;
    ASSERT_EQ(waveInOpen(&dev, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(m_window), 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    std::vector<char> a(800), b(800);
    WAVEHDR ha{a.data(), 800, 0, 0, 0, 0, nullptr, 0}, hb{b.data(), 800, 0, 0, 0, 0, nullptr, 0};
    // A header that was never prepared is refused.
    EXPECT_EQ(waveInAddBuffer(dev, &ha, sizeof(WAVEHDR)), WAVERR_UNPREPARED);
    for (WAVEHDR* h : {&ha, &hb}) {
        waveInPrepareHeader(dev, h, sizeof(WAVEHDR));
        ASSERT_EQ(waveInAddBuffer(dev, h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    Play(200);
    EXPECT_EQ(m_notes.size(), 1u);  // not started: nothing captured
    ASSERT_EQ(waveInStart(dev), MMSYSERR_NOERROR);
    Play(150);  // 1200 bytes: the first buffer full, 400 in the second
    ASSERT_EQ(m_notes.size(), 2u);
    EXPECT_EQ(m_notes[1], (Note{MM_WIM_DATA, &ha}));
    EXPECT_EQ(ha.dwBytesRecorded, 800u);
    for (int i = 0; i < 800; ++i)
        ASSERT_EQ(a[i], static_cast<char>(i & 0x7F)) << i;
    ASSERT_EQ(waveInStop(dev), MMSYSERR_NOERROR);  // returns the part-filled buffer
    Pump();
    ASSERT_EQ(m_notes.size(), 3u);
    EXPECT_EQ(m_notes[2], (Note{MM_WIM_DATA, &hb}));
    // 150 ms at 8 bytes/ms is 1200 bytes, and 1200 - 800 = 400 bytes in the second buffer.
    EXPECT_EQ(hb.dwBytesRecorded, 400u);
    // b[199] is file byte 800 + 199 = 999, the last byte the file holds.
    EXPECT_EQ(b[199], static_cast<char>(999 & 0x7F));
    EXPECT_EQ(b[200], static_cast<char>(128));  // past the file's end: 8-bit silence
    ASSERT_EQ(waveInClose(dev), MMSYSERR_NOERROR);
    Pump();
    EXPECT_EQ(m_notes.back(), (Note{MM_WIM_CLOSE, nullptr}));
}

TEST_F(WaveDeviceTest, CallsFailWithTheirResult)
{
    WAVEFORMATEX good = Format(1, 8000, 16);
    WAVEFORMATEX badAlign = good;
    // For 1 channel at 16 bits the block align must be 1 × 16 / 8 = 2, so 3 is rejected.
    badAlign.nBlockAlign = 3;
    WAVEFORMATEX notPcm = good;
    // Any tag other than WAVE_FORMAT_PCM (1) is rejected.
    notPcm.wFormatTag = 2;
    HWAVEOUT out = nullptr;
    struct Case {
        const char* what;
        const WAVEFORMATEX* format;
        UINT device;
        MMRESULT result;
    } cases[] = {
        {"block align not channels x bits", &badAlign, 0, WAVERR_BADFORMAT},
        {"not PCM", &notPcm, 0, WAVERR_BADFORMAT},
        {"no such device", &good, 5, MMSYSERR_BADDEVICEID},
        {"no format", nullptr, 0, MMSYSERR_INVALPARAM},
    };
    for (const Case& c : cases)
        EXPECT_EQ(waveOutOpen(&out, c.device, c.format, 0, 0, CALLBACK_NULL), c.result) << c.what;
    // WAVE_FORMAT_QUERY only checks the format and opens nothing, so a null handle pointer is
    // accepted.
    EXPECT_EQ(waveOutOpen(nullptr, 0, &good, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(reinterpret_cast<HWAVEOUT>(0x1234)), MMSYSERR_INVALHANDLE);

    // FailNext affects only the next Open call: the first open fails with the given result, and
    // the one after it succeeds.
    m_driver->FailNext(WaveCall::Open, MMSYSERR_ALLOCATED);
    EXPECT_EQ(waveOutOpen(&out, 0, &good, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
    ASSERT_EQ(waveOutOpen(&out, 0, &good, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    std::vector<char> data(16);
    WAVEHDR h{data.data(), 16, 0, 0, 0, 0, nullptr, 0};
    waveOutPrepareHeader(out, &h, sizeof(h));
    m_driver->FailNext(WaveCall::Write, MMSYSERR_NOMEM);
    EXPECT_EQ(waveOutWrite(out, &h, sizeof(h)), MMSYSERR_NOMEM);
    // A failed write leaves the header out of the queue.
    EXPECT_EQ(h.dwFlags & WHDR_INQUEUE, 0u);

    char text[MAXERRORLENGTH];
    ASSERT_EQ(waveOutGetErrorTextA(WAVERR_BADFORMAT, text, sizeof(text)), MMSYSERR_NOERROR);
    EXPECT_STRNE(text, "");
    // An error number the device does not know gets MMSYSERR_BADERRNUM instead of a text.
    EXPECT_EQ(waveOutGetErrorTextA(12345, text, sizeof(text)), MMSYSERR_BADERRNUM);
    EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
}

}  // namespace
