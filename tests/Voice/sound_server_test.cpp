// The SDL driver against a real sound server: PulseAudio from Debian, started here with a null
// sink; the file player plays a tone into the sink while the capture records the sink's
// monitor. The recording must hold the tone: its length and level are checked.
#include "Voice/WaveAudio.h"
#include "platform/media/wave_driver.h"
#include "platform/win/clock.h"
#include "tests/support/win_test.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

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
        // The server is ready when its socket takes a connection (bounded: 10 s).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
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

    // Handles messages until `done` holds or `limitMs` of real time passed; a thread timer
    // wakes the loop to look.
    template <typename Done>
    static bool RunUntil(Done done, int limitMs)
    {
        const UINT_PTR timer = SetTimer(nullptr, 0, 20, nullptr);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        MSG msg;
        while (!done() && std::chrono::steady_clock::now() < deadline && GetMessageA(&msg, nullptr, 0, 0) > 0)
            DispatchMessageA(&msg);
        KillTimer(nullptr, timer);
        return done();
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
    ASSERT_TRUE(RunUntil([&] { return !player.IsOpen(); }, 10000)) << "the player never finished";
    const size_t afterPlay = recording.samples.size();
    ASSERT_TRUE(RunUntil([&] { return recording.samples.size() >= afterPlay + 2400; }, 5000));
    ASSERT_TRUE(in.Close());
    ASSERT_TRUE(RunUntil([&] { return !in.IsOpen(); }, 5000));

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
    // 100 blocks of 10 ms make the one second played (allow for the ends).
    EXPECT_GE(loud, 90u);
    EXPECT_LE(loud, 110u);
}

}  // namespace
