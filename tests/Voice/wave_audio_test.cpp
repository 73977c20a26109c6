// The wave classes on the file driver and the virtual clock.
#include "Voice/WaveAudio.h"
#include "platform/win/msgbox.h"
#include "tests/Voice/wave_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// What the callbacks saw, in order.
struct Trace {
    // events records callback names and the sizes that Fill and Block handed out, in the order
    // they were called.
    std::vector<std::string> events;
    std::vector<unsigned char> captured;
    std::vector<int> levels;
    // toPlay and handed together let successive Fill or Block calls hand out consecutive slices of
    // one buffer.
    std::vector<unsigned char> toPlay;  // handed out by fill or block callbacks
    size_t handed = 0;
    // blockBytes is the most Block hands out per call.
    DWORD blockBytes = 800;
    std::vector<MMRESULT> errors;
};

// Of is only valid after Watch has set m_pUserData.
Trace& Of(CWaveAudioIO* io) { return *static_cast<Trace*>(io->m_pUserData); }

// Watch must run before Open for "opened" to be recorded.
void Watch(CWaveAudioIO& io, Trace& trace)
{
    io.m_pUserData = &trace;
    io.m_pOpenedCallback = [](CWaveAudioIO* io) { Of(io).events.push_back("opened"); };
    io.m_pClosedCallback = [](CWaveAudioIO* io) { Of(io).events.push_back("closed"); };
    io.m_pLevelCallback = [](CWaveAudioIO* io, int level) { Of(io).levels.push_back(level); };
}

// Fill copies up to size bytes of what remains. Once everything has been handed out it returns 0,
// and the pull test shows playback then ends with "fill 0" and "closed".
DWORD Fill(CWaveAudioIO* io, void* buffer, DWORD size, DWORD*)
{
    Trace& t = Of(io);
    // With 8000 bytes to play and size 1600, this gives five fills of 1600, then 0.
    const DWORD n = static_cast<DWORD>(std::min<size_t>(size, t.toPlay.size() - t.handed));
    std::memcpy(buffer, t.toPlay.data() + t.handed, n);
    t.handed += n;
    t.events.push_back("fill " + std::to_string(n));
    return n;
}

// Block hands out a newly allocated copy of up to blockBytes and sets *owned to TRUE. The block is
// not freed here.
DWORD Block(CWaveAudioIO* io, void** data, BOOL* owned, DWORD*)
{
    Trace& t = Of(io);
    const DWORD n = static_cast<DWORD>(std::min<size_t>(t.blockBytes, t.toPlay.size() - t.handed));
    t.events.push_back("block " + std::to_string(n));
    // When nothing remains, Block returns 0 without setting data or owned.
    if (n == 0)
        return 0;
    auto* block = new char[n];
    std::memcpy(block, t.toPlay.data() + t.handed, n);
    t.handed += n;
    *data = block;
    *owned = TRUE;
    return n;
}

// (i * 37) % 20000 stays inside the short range, and the pattern varies, so misplaced bytes show
// up in comparisons.
std::vector<short> Ramp(int count)
{
    std::vector<short> out(count);
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<short>((i * 37) % 20000);
    return out;
}

using WaveClassesTest = WaveFileDriverTest;

// GetBufferBytes is read after Open, since the expected sizes depend on the opened format.
TEST_F(WaveClassesTest, BufferBytesFollowTheOpenFormat)
{
    struct Size {
        DWORD flag;
        UINT ms;
        DWORD bytes;
    } sizes[] = {
        {4, 100, 1600},         // 8000 Hz mono 16 bit
        {1u << 4, 100, 1103},   // 11025 Hz mono 8 bit: 1102.5 rounded up
        {1u << 7, 100, 4412},   // 11025 Hz stereo 16 bit: up to a whole block
        {1u << 19, 5, 1920},    // 48000 Hz stereo 16 bit: at least 10 ms
    };
    for (const Size& s : sizes) {
        SCOPED_TRACE(s.flag);
        CWaveAudioIn in;
        in.m_dwFormatFlag = s.flag;
        in.SetBufferLength(s.ms);
        ASSERT_TRUE(in.Open());
        EXPECT_EQ(in.GetBufferBytes(), s.bytes);
    }
}

TEST(WaveUtil, PeaksAndFormats)
{
    WAVEFORMATEX f{};
    ASSERT_TRUE(CWaveUtil::FormatFromFlag(4, &f));
    EXPECT_EQ(f.nSamplesPerSec, 8000u);
    EXPECT_EQ(f.nChannels, 1);
    EXPECT_EQ(f.wBitsPerSample, 16);
    EXPECT_EQ(f.nAvgBytesPerSec, 16000u);
    EXPECT_EQ(f.nBlockAlign, 2);
    // Flag 6, with two bits set, and flag 1 << 20 are both refused.
    EXPECT_FALSE(CWaveUtil::FormatFromFlag(6, &f));
    EXPECT_FALSE(CWaveUtil::FormatFromFlag(1u << 20, &f));

    const short loud[] = {-32768, 100, 16384};
    const short quiet[] = {-30000, -1};
    const unsigned char low8[] = {0, 127, 64};
    const unsigned char high8[] = {0, 128};
    struct Peak {
        const void* data;
        DWORD bytes;
        int bits;
        int level;
    } peaks[] = {{loud, 6, 16, 50}, {quiet, 4, 16, 0}, {low8, 3, 8, 0}, {high8, 2, 8, 100}, {loud, 6, 24, -1}};
    for (const Peak& p : peaks)
        EXPECT_EQ(CWaveUtil::GetPeakLevel(p.data, p.bytes, p.bits), p.level);
}

TEST_F(WaveClassesTest, PullModePlaysEverythingThenClosesOnce)
{
    Trace trace;
    // 4000 samples are 8000 bytes, which is five buffers of 1600 at 8000 Hz mono 16 bit.
    trace.toPlay = Samples(Ramp(4000));  // 500 ms: five 100 ms buffers
    CWaveAudioOut out;
    Watch(out, trace);
    out.SetVolume(100);
    out.m_pFillCallback = &Fill;
    ASSERT_TRUE(out.Open());
    // The output closes itself after Fill returns 0, with no Close called.
    ASSERT_TRUE(PlayUntil([&] { return !out.IsOpen(); }));
    EXPECT_EQ(trace.events, (std::vector<std::string>{"opened", "fill 1600", "fill 1600", "fill 1600", "fill 1600",
                                                       "fill 1600", "fill 0", "closed"}));
    EXPECT_FALSE(out.IsClosing());
    EXPECT_EQ(ReadAll(m_out), trace.toPlay);
    EXPECT_EQ(trace.levels.back(), 0);  // closed reports level 0 first
    EXPECT_EQ(out.GetQueuedCount(), 0u);
}

// In block mode, 30 ms of clock leaves two 800-byte blocks queued. Close returns at once, but the
// output stays open and closing until those blocks come back.
TEST_F(WaveClassesTest, CloseWithBuffersInFlightStaysClosingUntilTheyReturn)
{
    Trace trace;
    trace.toPlay = Samples(Ramp(16000));
    CWaveAudioOut out;
    Watch(out, trace);
    out.m_bPullMode = FALSE;
    out.m_pBlockCallback = &Block;
    ASSERT_TRUE(out.Open());
    Play(30);
    ASSERT_EQ(out.GetQueuedCount(), 2u);
    ASSERT_TRUE(out.Close());
    EXPECT_TRUE(out.IsClosing());
    EXPECT_TRUE(out.IsOpen());
    // A second Close while closing returns FALSE.
    EXPECT_FALSE(out.Close());  // already closing
    // Pump hands back the queued blocks, which finishes the close.
    Pump();
    EXPECT_FALSE(out.IsOpen());
    EXPECT_FALSE(out.IsClosing());
    // No block asked for after Close, and "closed" came once, last.
    EXPECT_EQ(trace.events, (std::vector<std::string>{"opened", "block 800", "block 800", "closed"}));
    // Further clock time calls no more callbacks.
    Play(200);
    EXPECT_EQ(trace.events.size(), 4u);
}

// Both devices are closed before any clock time passes. "opened" is never reported, and each
// reports "closed" once.
TEST_F(WaveClassesTest, CloseBeforeTheOpeningArrives)
{
    Trace trace;
    CWaveAudioOut out;
    Watch(out, trace);
    out.m_pFillCallback = &Fill;
    CWaveAudioIn in;
    Watch(in, trace);
    ASSERT_TRUE(out.Open());
    ASSERT_TRUE(in.Open());
    ASSERT_TRUE(out.Close());
    ASSERT_TRUE(in.Close());
    Play(100);  // no error box: nothing touches the closed devices
    EXPECT_FALSE(out.IsOpen());
    EXPECT_FALSE(in.IsOpen());
    EXPECT_EQ(trace.events, (std::vector<std::string>{"closed", "closed"}));
}

TEST_F(WaveClassesTest, BlockModeEndsWhenNothingIsQueued)
{
    Trace trace;
    trace.toPlay = Samples(Ramp(1000));  // 2000 bytes: 800 + 800 + 400
    CWaveAudioOut out;
    Watch(out, trace);
    out.SetVolume(100);
    out.m_bPullMode = FALSE;
    out.m_pBlockCallback = &Block;
    ASSERT_TRUE(out.Open());
    ASSERT_TRUE(PlayUntil([&] { return !out.IsOpen(); }));
    EXPECT_EQ(ReadAll(m_out), trace.toPlay);
    EXPECT_EQ(trace.events.front(), "opened");
    EXPECT_EQ(trace.events.back(), "closed");
}

TEST_F(WaveClassesTest, CaptureHandsEveryBufferToTheKeepCallbackAndCloses)
{
    const auto spoken = Samples(Ramp(2400));  // 300 ms
    // The spoken samples go into m_in, which the driver reads as its input.
    WriteAll(m_in, spoken);
    Trace trace;
    CWaveAudioIn in;
    Watch(in, trace);
    in.m_pDataKeepCallback = [](CWaveAudioIO* io, void* data, DWORD bytes, BOOL*) {
        auto* p = static_cast<unsigned char*>(data);
        Of(io).captured.insert(Of(io).captured.end(), p, p + bytes);
    };
    ASSERT_TRUE(in.Open());
    Play(300);
    EXPECT_EQ(trace.captured, spoken);  // three whole buffers
    // 50 ms into the fourth buffer at 16000 bytes per second is 800 bytes. Close returns that
    // part, hence spoken.size() + 800.
    Play(50);
    ASSERT_TRUE(in.Close());  // the half-filled buffer comes back with what it holds
    EXPECT_TRUE(in.IsClosing());
    Pump();
    EXPECT_FALSE(in.IsOpen());
    EXPECT_EQ(trace.captured.size(), spoken.size() + 800);
    EXPECT_EQ(trace.events, (std::vector<std::string>{"opened", "closed"}));
    // The ramp is not silent, so the first level reported is above 0.
    EXPECT_GT(trace.levels.front(), 0);
}

TEST_F(WaveClassesTest, DriverErrorsReachTheCallbackOrThrow)
{
    // FailNext makes the next driver call of that kind fail with the given result.
    m_driver->FailNext(velor::platform::WaveCall::Open, MMSYSERR_ALLOCATED);
    {
        Trace trace;
        CWaveAudioOut out;
        Watch(out, trace);
        out.m_pErrorCallback = [](CWaveAudioIO* io, MMRESULT r) { Of(io).errors.push_back(r); };
        EXPECT_FALSE(out.Open());
        // The failed open reaches the error callback once, and m_nLastResult keeps the result.
        EXPECT_EQ(trace.errors, (std::vector<MMRESULT>{MMSYSERR_ALLOCATED}));
        EXPECT_EQ(out.m_nLastResult, static_cast<MMRESULT>(MMSYSERR_ALLOCATED));
    }
    // in has no error callback. Its failed buffer add surfaces during Pump as one message box
    // carrying GetErrorText's text, not as an exception.
    m_driver->FailNext(velor::platform::WaveCall::AddBuffer, MMSYSERR_NOMEM);
    CWaveAudioIn in;
    ASSERT_TRUE(in.Open());
    velor::platform::ScriptMessageBoxAnswer(IDOK);
    try {
        Pump();  // the hidden window reports what its handlers throw
    } catch (...) {
        FAIL() << "an exception left the hidden window";
    }
    const auto boxes = velor::platform::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, std::string(static_cast<LPCTSTR>(in.GetErrorText(MMSYSERR_NOMEM))));
    // Here Pause throws a heap CWaveAudioException, which the catcher must release with Delete.
    m_driver->FailNext(velor::platform::WaveCall::Stop, MMSYSERR_NOMEM);
    CString text;
    try {
        in.Pause();
        ADD_FAILURE() << "no exception";
    } catch (CWaveAudioException* e) {
        text = e->m_strText;
        e->Delete();
    }
    EXPECT_EQ(std::string(static_cast<LPCTSTR>(text)), std::string(static_cast<LPCTSTR>(in.GetErrorText(MMSYSERR_NOMEM))));
    EXPECT_NE(text.GetLength(), 0);
}

TEST_F(WaveClassesTest, VolumeIsStoredWhileClosedAndReadBackWhileOpen)
{
    CWaveAudioOut out;
    // Before any Open the volume reads 75.
    EXPECT_EQ(out.GetVolume(), 75);
    out.SetVolume(40);
    EXPECT_EQ(out.GetVolume(), 40);
    ASSERT_TRUE(out.Open());
    Pump();
    EXPECT_EQ(out.GetVolume(), 40);  // applied when the output opened
    for (int percent : {0, 1, 55, 100}) {
        out.SetVolume(percent);
        EXPECT_EQ(out.GetVolume(), percent);
    }
    // Even when the driver does not support volume, the stored value is still read back.
    m_driver->SetVolumeSupported(false);
    out.SetVolume(30);
    EXPECT_EQ(out.GetVolume(), 30);
}

}  // namespace
