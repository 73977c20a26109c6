// The SDL driver against a real sound server: PulseAudio from Debian, started here with a null
// sink; the file player plays a tone into the sink while the capture records the sink's
// monitor. The recording must hold the tone: its length and level are checked. Then the same
// driver on SDL's disk driver (no server, SDL's own audio thread): what plays reaches SDL's
// output file whole and in order, and SDL's input file reaches the capture.
#include "Voice/WaveAudio.h"
#include "platform/media/wave_driver.h"
#include "platform/win/clock.h"
#include "tests/support/win_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Handles messages until `done` holds or `limitMs` of real time passed; a thread timer wakes the
// loop to look.
template <typename Done>
bool RunUntil(Done done, int limitMs)
{
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    MSG msg;
    while (!done() && std::chrono::steady_clock::now() < deadline && GetMessageA(&msg, nullptr, 0, 0) > 0)
        DispatchMessageA(&msg);
    KillTimer(nullptr, timer);
    return done();
}

class SoundServerTest : public velor::testing::WinThreadTest {
protected:
    void SetUp() override
    {
        WinThreadTest::SetUp();
        velor::platform::UseRealClock();
        m_dir = std::string(::testing::TempDir()) + "velor_pulse_" + std::to_string(getpid());
        std::filesystem::create_directories(m_dir);
        m_socket = m_dir + "/native";
        m_server = fork();
        ASSERT_GE(m_server, 0);
        if (m_server == 0) {
            // The server goes with the test, however the test ends, and holds none of its output.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            freopen("/dev/null", "w", stdout);
            setenv("HOME", m_dir.c_str(), 1);
            setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
            const std::string log = m_dir + "/server.log";
            freopen(log.c_str(), "w", stderr);
            const std::string native = "module-native-protocol-unix auth-anonymous=1 socket=" + m_socket;
            execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=true",
                   "--use-pid-file=false", "--log-target=stderr", "-L", native.c_str(), "-L",
                   "module-null-sink sink_name=velor_null rate=8000 channels=1", nullptr);
            _exit(127);
        }
        // The server is ready when its socket takes a connection (bounded: a minute).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!Accepts(m_socket)) {
            int status = 0;
            ASSERT_EQ(waitpid(m_server, &status, WNOHANG), 0) << "pulseaudio ended (is it installed?)";
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "pulseaudio never listened";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        setenv("PULSE_SERVER", ("unix:" + m_socket).c_str(), 1);
        setenv("PULSE_SINK", "velor_null", 1);
        setenv("PULSE_SOURCE", "velor_null.monitor", 1);
        setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
        velor::platform::SetWaveDriver(velor::platform::MakeSdlWaveDriver());
    }
    void TearDown() override
    {
        velor::platform::SetWaveDriver(nullptr);
        for (const char* name : {"PULSE_SERVER", "PULSE_SINK", "PULSE_SOURCE", "SDL_AUDIODRIVER"})
            unsetenv(name);
        if (m_server > 0) {
            kill(m_server, SIGTERM);
            waitpid(m_server, nullptr, 0);
        }
        std::filesystem::remove_all(m_dir);
        WinThreadTest::TearDown();
    }

    static bool Accepts(const std::string& path)
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
        const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        close(fd);
        return ok;
    }


    std::string m_dir, m_socket;
    pid_t m_server = -1;
};

void WriteTone(const std::string& path, int samples, double amplitude)
{
    std::ofstream out(path, std::ios::binary);
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.put(static_cast<char>(v >> (8 * i))); };
    auto put16 = [&](uint16_t v) { out.put(static_cast<char>(v)); out.put(static_cast<char>(v >> 8)); };
    out.write("RIFF", 4);
    put32(36 + samples * 2);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(1), put16(1), put32(8000), put32(16000), put16(2), put16(16);
    out.write("data", 4);
    put32(samples * 2);
    for (int i = 0; i < samples; ++i)
        put16(static_cast<uint16_t>(static_cast<int16_t>(amplitude * std::sin(2 * M_PI * 440 * i / 8000.0))));
}

struct Recording {
    std::vector<short> samples;
};

TEST_F(SoundServerTest, TheCaptureHearsWhatThePlayerPlays)
{
    const std::string tone = m_dir + "/tone.wav";
    WriteTone(tone, 8000, 16000);  // one second at half scale

    Recording recording;
    CWaveAudioIn in;
    in.m_pUserData = &recording;
    in.m_pDataKeepCallback = [](CWaveAudioIO* io, void* data, DWORD bytes, BOOL*) {
        auto& r = *static_cast<Recording*>(io->m_pUserData);
        const auto* p = static_cast<const short*>(data);
        r.samples.insert(r.samples.end(), p, p + bytes / 2);
    };
    ASSERT_TRUE(in.Open());
    CWaveFilePlayer player;
    player.SetVolume(100);
    ASSERT_TRUE(player.Open(tone.c_str()));
    ASSERT_TRUE(RunUntil([&] { return !player.IsOpen(); }, 60000)) << "the player never finished";
    const size_t afterPlay = recording.samples.size();
    ASSERT_TRUE(RunUntil([&] { return recording.samples.size() >= afterPlay + 2400; }, 60000));
    ASSERT_TRUE(in.Close());
    ASSERT_TRUE(RunUntil([&] { return !in.IsOpen(); }, 60000));

    // The tone lies somewhere in the recording: find its loud stretch.
    const auto& s = recording.samples;
    ASSERT_GE(s.size(), 8000u);
    size_t loud = 0;
    int peak = 0;
    for (size_t i = 0; i + 80 <= s.size(); i += 80) {
        int blockPeak = 0;
        for (size_t k = i; k < i + 80; ++k)
            blockPeak = std::max(blockPeak, std::abs(static_cast<int>(s[k])));
        peak = std::max(peak, blockPeak);
        loud += blockPeak > 8000;
    }
    EXPECT_GT(peak, 14000);
    EXPECT_LT(peak, 18000);
    // 100 blocks of 10 ms make the one second played: allow for the ends, and for a capture
    // buffer that a loaded machine handed back too late to catch every block.
    EXPECT_GE(loud, 80u);
    EXPECT_LE(loud, 110u);
}

class SdlDiskTest : public velor::testing::WinThreadTest {
protected:
    void SetUp() override
    {
        WinThreadTest::SetUp();
        velor::platform::UseRealClock();
        const std::string base = std::string(::testing::TempDir()) + "velor_sdldisk_" + std::to_string(getpid());
        m_out = base + ".out.raw";
        m_in = base + ".in.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", m_out.c_str(), 1);
        setenv("SDL_DISKAUDIOFILEIN", m_in.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "5", 1);  // ms a buffer: faster than real time
        velor::platform::SetWaveDriver(velor::platform::MakeSdlWaveDriver());
    }
    void TearDown() override
    {
        velor::platform::SetWaveDriver(nullptr);
        unsetenv("SDL_AUDIODRIVER");
        std::remove(m_out.c_str());
        std::remove(m_in.c_str());
        WinThreadTest::TearDown();
    }

    std::string m_out, m_in;
};

struct Feed {
    std::vector<short> toPlay;
    size_t handed = 0;
    std::vector<short> captured;
};

TEST_F(SdlDiskTest, PlaybackAndCaptureGoThroughSdlsThread)
{
    Feed feed;
    for (int i = 0; i < 4000; ++i)
        feed.toPlay.push_back(static_cast<short>(1 + (i * 97) % 20000));  // never silence
    {
        std::ofstream in(m_in, std::ios::binary);
        in.write(reinterpret_cast<const char*>(feed.toPlay.data()), static_cast<std::streamsize>(feed.toPlay.size() * 2));
    }
    CWaveAudioOut out;
    out.SetVolume(100);
    out.m_pUserData = &feed;
    out.m_pFillCallback = [](CWaveAudioIO* io, void* buffer, DWORD size, DWORD*) -> DWORD {
        auto& f = *static_cast<Feed*>(io->m_pUserData);
        const size_t n = std::min<size_t>(size / 2, f.toPlay.size() - f.handed);
        std::memcpy(buffer, f.toPlay.data() + f.handed, n * 2);
        f.handed += n;
        return static_cast<DWORD>(n * 2);
    };
    ASSERT_TRUE(out.Open());
    ASSERT_TRUE(RunUntil([&] { return !out.IsOpen(); }, 60000));

    std::ifstream written(m_out, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    std::vector<short> played(bytes.size() / 2);
    std::memcpy(played.data(), bytes.data(), played.size() * 2);
    // SDL writes silence whenever nothing is queued (before, after, and wherever a busy machine
    // kept the queue from being refilled in time); the sound itself holds no zero, so without
    // the silence it must be all there, in order.
    played.erase(std::remove(played.begin(), played.end(), 0), played.end());
    EXPECT_EQ(played, feed.toPlay);

    CWaveAudioIn in;
    in.m_pUserData = &feed;
    in.m_pDataKeepCallback = [](CWaveAudioIO* io, void* data, DWORD bytes, BOOL*) {
        auto& f = *static_cast<Feed*>(io->m_pUserData);
        const auto* p = static_cast<const short*>(data);
        f.captured.insert(f.captured.end(), p, p + bytes / 2);
    };
    ASSERT_TRUE(in.Open());
    ASSERT_TRUE(RunUntil([&] { return feed.captured.size() >= 2000; }, 60000));
    ASSERT_TRUE(in.Close());
    ASSERT_TRUE(RunUntil([&] { return !in.IsOpen(); }, 60000));
    // What SDL read from its input file arrives in order. (SDL reads on while no buffer is
    // queued, as a microphone would, so what came then is lost; past the file's end it reads
    // silence.) Every sample of the file is distinct, so its place tells the order.
    size_t next = 0, matched = 0;
    for (short sample : feed.captured) {
        if (sample == 0)
            continue;
        const auto at = std::find(feed.toPlay.begin() + static_cast<long>(next), feed.toPlay.end(), sample);
        ASSERT_NE(at, feed.toPlay.end()) << "a sample out of order or not from the file";
        next = static_cast<size_t>(at - feed.toPlay.begin()) + 1;
        ++matched;
    }
    EXPECT_GE(matched, 1000u);
}

}  // namespace
