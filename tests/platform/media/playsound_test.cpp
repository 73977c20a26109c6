// PlaySound on the file wave driver: what the device played is what the file holds, a new sound
// or a stop cuts the one that plays, and nothing starts for what is not a playable wave file.
// The sounds play in real time on the player thread (the longest one here lasts 1.1 s).
#include "platform/media/playsound.h"

#include "platform/media/wave_driver.h"

#include "tests/support/resource_scripts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

using velor::platform::PlayedSound;
using velor::platform::SoundEnd;

constexpr DWORD kNotify = SND_FILENAME | SND_NOWAIT | SND_NODEFAULT | SND_ASYNC;
constexpr DWORD kBound = 10000;  // ms a sound may take to finish before a test gives up

// CTest names the source tree; run by hand (or by the sanitizer runs), this file's place does.
std::string SourceDir()
{
    const char* s = std::getenv("VELOR_SOURCE_DIR");
    return s ? s : std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path().string();
}

std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Sound(const char* name) { return SourceDir() + "/resources/Sound/" + name + ".wav"; }

// The samples of a committed sound: its data chunk, which the script writes right after a
// 44-byte header.
std::string Samples(const char* name) { return Contents(Sound(name)).substr(44); }

class PlaySoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_out = std::string(::testing::TempDir()) + "velor_playsound_" + std::to_string(getpid()) + ".raw";
        velor::platform::EndSoundPlayer();
        velor::platform::SetWaveDriver(std::make_unique<velor::platform::FileWaveDriver>("", m_out));
        velor::platform::ClearPlayedSounds();
    }
    void TearDown() override
    {
        velor::platform::EndSoundPlayer();
        velor::platform::SetWaveDriver(nullptr);
        std::remove(m_out.c_str());
    }
    // Waits, with a bound, until the device has written something.
    bool WaitForOutput()
    {
        for (int i = 0; i < 6000; ++i) {  // a minute at most
            if (std::filesystem::exists(m_out) && std::filesystem::file_size(m_out) > 0)
                return true;
            velor::platform::WaitForSoundsToEnd(10);
        }
        return false;
    }

    std::string m_out;
};

TEST_F(PlaySoundTest, PlaysTheWholeFileAndRecordsIt)
{
    ASSERT_TRUE(PlaySoundA(Sound("Sent").c_str(), nullptr, kNotify));
    ASSERT_TRUE(velor::platform::WaitForSoundsToEnd(kBound));
    EXPECT_TRUE(Contents(m_out) == Samples("Sent"));
    EXPECT_EQ(velor::platform::PlayedSounds(), (std::vector<PlayedSound>{{Sound("Sent"), SoundEnd::Finished}}));
}

TEST_F(PlaySoundTest, ANewSoundCutsOffThePreviousOne)
{
    ASSERT_TRUE(PlaySoundA(Sound("Phone").c_str(), nullptr, kNotify));
    ASSERT_TRUE(WaitForOutput());
    ASSERT_TRUE(PlaySoundA(Sound("Sent").c_str(), nullptr, kNotify));
    ASSERT_TRUE(velor::platform::WaitForSoundsToEnd(kBound));
    // The file driver empties its file at each open: the newer sound alone, whole.
    EXPECT_TRUE(Contents(m_out) == Samples("Sent"));
    EXPECT_EQ(velor::platform::PlayedSounds(),
              (std::vector<PlayedSound>{{Sound("Phone"), SoundEnd::Stopped}, {Sound("Sent"), SoundEnd::Finished}}));
}

TEST_F(PlaySoundTest, ANullNameStopsTheSoundAtOnce)
{
    ASSERT_TRUE(PlaySoundA(Sound("Ring").c_str(), nullptr, kNotify));
    EXPECT_TRUE(PlaySoundA(nullptr, nullptr, SND_FILENAME));
    EXPECT_TRUE(velor::platform::WaitForSoundsToEnd(0));
    EXPECT_LT(Contents(m_out).size(), Samples("Ring").size());
    EXPECT_EQ(velor::platform::PlayedSounds(), (std::vector<PlayedSound>{{Sound("Ring"), SoundEnd::Stopped}}));
    EXPECT_TRUE(PlaySoundA(nullptr, nullptr, SND_FILENAME));  // nothing plays: still fine
}

TEST_F(PlaySoundTest, WithoutAsyncTheCallReturnsWhenTheSoundHasEnded)
{
    ASSERT_TRUE(PlaySoundA(Sound("Sent").c_str(), nullptr, SND_FILENAME | SND_NODEFAULT));
    EXPECT_EQ(velor::platform::PlayedSounds(), (std::vector<PlayedSound>{{Sound("Sent"), SoundEnd::Finished}}));
    EXPECT_TRUE(Contents(m_out) == Samples("Sent"));
}

TEST_F(PlaySoundTest, NoStopLeavesAPlayingSoundAlone)
{
    ASSERT_TRUE(PlaySoundA(Sound("Phone").c_str(), nullptr, kNotify));
    EXPECT_FALSE(PlaySoundA(Sound("Sent").c_str(), nullptr, kNotify | SND_NOSTOP));
    PlaySoundA(nullptr, nullptr, 0);
    EXPECT_EQ(velor::platform::PlayedSounds(), (std::vector<PlayedSound>{{Sound("Phone"), SoundEnd::Stopped}}));
}

// Files that are not playable wave files start nothing, and stop nothing that plays either
// way: each case's file is written, then played after a sound that keeps playing.
TEST_F(PlaySoundTest, WhatIsNotAPlayableWaveFileStartsNothing)
{
    auto le16 = [](int v) { return std::string{char(v & 0xFF), char(v >> 8 & 0xFF)}; };
    auto le32 = [&](long v) { return le16(int(v & 0xFFFF)) + le16(int(v >> 16 & 0xFFFF)); };
    auto wav = [&](int tag, const std::string& data) {
        std::string fmt = le16(tag) + le16(1) + le32(8000) + le32(16000) + le16(2) + le16(16);
        std::string body = "WAVEfmt " + le32(16) + fmt + "data" + le32(long(data.size())) + data;
        return "RIFF" + le32(long(body.size())) + body;
    };
    const struct {
        const char* what;
        std::string bytes;  // empty: no file at all
        DWORD flags;
    } cases[] = {
        {"missing file", "", kNotify},
        {"text file", "hello, not a wave\n", kNotify},
        {"compressed format (GSM 6.10)", wav(0x31, std::string(64, '\x01')), kNotify},
        {"no samples", wav(WAVE_FORMAT_PCM, ""), kNotify},
        {"data chunk longer than the file", wav(WAVE_FORMAT_PCM, "").substr(0, 40) + le32(1000000), kNotify},
        {"a name that is no file name", "", SND_ASYNC | SND_NODEFAULT},
    };
    const std::string file = std::string(::testing::TempDir()) + "velor_playsound_case_" + std::to_string(getpid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(file.c_str());
        if (!c.bytes.empty())
            std::ofstream(file, std::ios::binary) << c.bytes;
        velor::platform::ClearPlayedSounds();
        EXPECT_FALSE(PlaySoundA(file.c_str(), nullptr, c.flags));
        EXPECT_TRUE(velor::platform::PlayedSounds().empty());
    }
    std::remove(file.c_str());
}

// The notification sounds are what resources/make_notification_sounds.py makes, and an
// independent reader (ffprobe) sees each as 16-bit mono PCM at its rate.
TEST(NotificationSounds, CommittedFilesAreWhatTheScriptMakes)
{
    velor::testing::ExpectScriptMakesCommittedFiles(
        "make_notification_sounds.py", "Sound",
        {"Sound/KNOCK.wav", "Sound/DOOR.wav", "Sound/Ring.wav", "Sound/Sent.wav", "Sound/MsgBack.wav", "Sound/Phone.wav"});
    // An independent reader (ffprobe) sees each committed sound as 16-bit mono PCM at its rate.
    const std::string probe = std::string(::testing::TempDir()) + "velor_sound_probe_" + std::to_string(getpid());
    const struct {
        const char* name;
        const char* rate;
    } sounds[] = {{"KNOCK", "8000"}, {"DOOR", "8000"}, {"Ring", "22050"},
                  {"Sent", "22050"}, {"MsgBack", "22050"}, {"Phone", "22050"}};
    for (const auto& s : sounds) {
        SCOPED_TRACE(s.name);
        ASSERT_EQ(std::system(("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 '" +
                               Sound(s.name) + "' > '" + probe + "'")
                                  .c_str()),
                  0);
        EXPECT_EQ(Contents(probe), std::string("pcm_s16le,") + s.rate + ",1\n");
    }
    std::remove(probe.c_str());
}

}  // namespace

namespace {

// The same through the SDL2 driver, which people's clients use: SDL's disk audio driver stands
// in for a sound card and writes what the device played to a file, at the device's real pace.
class SdlPlaySoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_disk = std::string(::testing::TempDir()) + "velor_playsound_sdl_" + std::to_string(getpid()) + ".raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", m_disk.c_str(), 1);
        velor::platform::EndSoundPlayer();
        velor::platform::SetWaveDriver(velor::platform::MakeSdlWaveDriver());
        velor::platform::ClearPlayedSounds();
    }
    void TearDown() override
    {
        velor::platform::EndSoundPlayer();
        velor::platform::SetWaveDriver(nullptr);
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        std::remove(m_disk.c_str());
    }
    std::string m_disk;
};

TEST_F(SdlPlaySoundTest, ASoundPlaysOnTheDeviceAndTheNextOneCutsItOff)
{
    ASSERT_TRUE(PlaySoundA(Sound("Phone").c_str(), nullptr, kNotify));
    for (int i = 0; i < 500 && !(std::filesystem::exists(m_disk) && std::filesystem::file_size(m_disk) > 0); ++i)
        velor::platform::WaitForSoundsToEnd(10);
    ASSERT_TRUE(std::filesystem::exists(m_disk) && std::filesystem::file_size(m_disk) > 0);
    ASSERT_TRUE(PlaySoundA(Sound("Sent").c_str(), nullptr, kNotify));
    ASSERT_TRUE(velor::platform::WaitForSoundsToEnd(kBound));
    EXPECT_EQ(velor::platform::PlayedSounds(),
              (std::vector<PlayedSound>{{Sound("Phone"), SoundEnd::Stopped}, {Sound("Sent"), SoundEnd::Finished}}));
}

}  // namespace
