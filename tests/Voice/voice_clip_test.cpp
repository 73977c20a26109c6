// Recording a voice link into a clip file: its name, its exact bytes, and the clip player
// reading it back.
#include "Voice/VoiceClip.h"
#include "Voice/VoicePlayer.h"
#include "tests/Voice/voice_link_support.h"

#include <gtest/gtest.h>

#include "platform/win/msgbox.h"

#include <filesystem>

using namespace voicetest;

namespace {

SYSTEMTIME Utc(int year, int month, int day, int hour, int minute)
{
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(year);
    t.wMonth = static_cast<WORD>(month);
    t.wDay = static_cast<WORD>(day);
    t.wHour = static_cast<WORD>(hour);
    t.wMinute = static_cast<WORD>(minute);
    return t;
}

TEST(VoiceClipNameTest, NamesFromUserWindowAndTime)
{
    struct Case {
        const char* user;
        const char* title;
        SYSTEMTIME utc;
        const char* name;
    } cases[] = {
        {"ali", "reza", Utc(2024, 3, 7, 14, 5), "ali-reza 2024-3-7 14-5.qvc"},
        {"ali", "reza", Utc(2026, 12, 31, 0, 0), "ali-reza 2026-12-31 0-0.qvc"},
        // A room's title or a name may hold what a file name cannot.
        {"ali", "room: a/b\\c*?\"<>|", Utc(2024, 1, 1, 9, 30), "ali-room_ a_b_c______ 2024-1-1 9-30.qvc"},
        {"a\tb", "\x01x", Utc(2024, 1, 1, 9, 30), "a_b-_x 2024-1-1 9-30.qvc"},
        // Persian names (Windows-1256) stay as they are.
        {"\xDA\xE1\xED", "\xD1\xD6\xC7", Utc(2024, 1, 1, 9, 30), "\xDA\xE1\xED-\xD1\xD6\xC7 2024-1-1 9-30.qvc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(MakeVoiceClipName(c.user, c.title, c.utc)), c.name) << c.title;
}

class VoiceClipTest : public VoiceLinkTest {
protected:
    void SetUp() override
    {
        VoiceLinkTest::SetUp();
        m_folder = std::string(::testing::TempDir()) + "velor_clips_" + std::to_string(getpid());
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override
    {
        m_caller.Close();
        m_listener.Close();
        std::filesystem::remove_all(m_folder);
        VoiceLinkTest::TearDown();
    }
    void Link()
    {
        m_listener.m_hOwnerWnd = OwnerWindow(&m_listenerLog, "ali");
        LinkPair(m_listener, m_caller);
    }
    std::vector<std::string> Clips() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(m_folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string ClipPath(const std::string& name) const { return m_folder + "/" + name; }
    // The clip's name for a recording made now, by the calling side's window "reza".
    static std::string NameNow()
    {
        SYSTEMTIME now{};
        GetSystemTime(&now);
        return std::string(MakeVoiceClipName("ali", "reza", now));
    }

    std::string m_folder;
    OwnerLog m_listenerLog, m_callerLog;
    CSoundConnector m_listener, m_caller;
};

TEST_F(VoiceClipTest, ARecordedTalkIsTheFormatThenEverySentPayloadAndPlaysBack)
{
    const std::vector<short> sine = Sine(8000 * 4, 440);
    WriteAll(m_in, Samples(sine));
    m_caller.m_hOwnerWnd = OwnerWindow(&m_callerLog, "reza");
    // Started before the connection is up: made at once, and made again, empty, when it is.
    std::string name = NameNow();
    ASSERT_TRUE(m_caller.SetRecording(m_folder.c_str(), TRUE));
    ASSERT_TRUE(m_caller.IsRecording());
    Link();
    int sent = 0;
    CountSent(m_caller, &sent);
    ASSERT_TRUE(m_caller.StartCapture());
    ASSERT_TRUE(Until([&] { return sent >= 4; }));
    m_caller.StopCapture();
    // What the peer sends is not recorded.
    ASSERT_TRUE(m_listener.StartCapture());
    m_listener.StopCapture();
    m_caller.Close();
    EXPECT_FALSE(m_caller.IsRecording());

    std::vector<std::string> clips = Clips();
    ASSERT_EQ(clips.size(), 1u);
    if (clips[0] != name)
        name = NameNow();  // the minute turned meanwhile
    EXPECT_EQ(clips[0], name);

    // The format, then each sent buffer's payload as the caller's codec made it: a codec that
    // encodes the captured samples in the same buffers makes the same bytes.
    const std::vector<unsigned char> file = ReadAll(ClipPath(clips[0]));
    const std::vector<unsigned char> header = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 0, 0};
    ASSERT_GE(file.size(), header.size());
    EXPECT_EQ(std::vector<unsigned char>(file.begin(), file.begin() + 18), header);
    std::vector<unsigned char> expected = header;
    CGsmCodec codec;
    size_t at = 18, sample = 0;
    int records = 0;
    while (at + 6 <= file.size()) {
        const int samples = (file[at + 4] << 8) | file[at + 5];
        ASSERT_LE(sample + static_cast<size_t>(samples), sine.size());
        std::vector<unsigned char> payload(static_cast<size_t>(CGsmCodec::EncodedLength(samples)));
        codec.EncodePacket(sine.data() + sample, payload.data(), samples);
        for (int k = 0; k < 4; ++k)
            expected.push_back(static_cast<unsigned char>(payload.size() >> (8 * k)));
        expected.insert(expected.end(), payload.begin(), payload.end());
        sample += static_cast<size_t>(samples);
        at += 4 + payload.size();
        ++records;
    }
    EXPECT_EQ(records, sent);
    EXPECT_GE(records, 4);
    EXPECT_EQ(file, expected);

    // The clip player reads it back: the sine again.
    CVoicePlayer player;
    player.Play(ClipPath(clips[0]).c_str(), nullptr);
    ASSERT_TRUE(Until([&] { return !player.IsPlaying(); }));
    const std::vector<unsigned char> played = ReadAll(m_out);
    ASSERT_EQ(played.size(), sample * 2);
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < sample; ++i) {
        const double x = sine[i], y = static_cast<short>(played[2 * i] | (played[2 * i + 1] << 8));
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    EXPECT_GT(ab / std::sqrt(aa * bb), 0.95);
}

TEST_F(VoiceClipTest, RecordingsOfOneMinuteAndRecordingsOfSilence)
{
    m_caller.m_hOwnerWnd = OwnerWindow(&m_callerLog, "reza");
    Link();
    // Only the peer talks: the clip is the format alone.
    ASSERT_TRUE(m_caller.SetRecording(m_folder.c_str(), TRUE));
    const std::string first = std::string(m_caller.GetRecordPath());
    ASSERT_TRUE(m_listener.StartCapture());
    m_listener.StopCapture();
    // A new recording in the same minute gets a name of its own and leaves the first alone.
    ASSERT_TRUE(m_caller.SetRecording(m_folder.c_str(), TRUE));
    const std::string second = std::string(m_caller.GetRecordPath());
    ASSERT_TRUE(m_caller.SetRecording(m_folder.c_str(), TRUE));
    const std::string third = std::string(m_caller.GetRecordPath());
    EXPECT_TRUE(m_caller.SetRecording(m_folder.c_str(), FALSE));
    EXPECT_FALSE(m_caller.IsRecording());
    EXPECT_EQ(m_caller.GetRecordPath(), "");
    auto stem = [](const std::string& path) { return path.substr(0, path.size() - 4); };
    if (stem(second).starts_with(stem(first))) {  // the same minute
        EXPECT_EQ(second, stem(first) + " (2).qvc");
        EXPECT_EQ(third, stem(first) + " (3).qvc");
    }
    for (const std::string& name : Clips())
        EXPECT_EQ(std::filesystem::file_size(ClipPath(name)), 18u) << name;
    EXPECT_EQ(Clips().size(), 3u);
}

TEST_F(VoiceClipTest, AClipThatCannotBeMadeIsReportedAndTheLinkGoesOn)
{
    m_caller.m_hOwnerWnd = OwnerWindow(&m_callerLog, "reza");
    Link();
    velor::platform::ScriptMessageBoxAnswer(IDOK);
    EXPECT_FALSE(m_caller.SetRecording((m_folder + "/missing").c_str(), TRUE));
    EXPECT_FALSE(m_caller.IsRecording());
    EXPECT_EQ(m_caller.GetRecordPath(), "");
    EXPECT_EQ(velor::platform::ShownMessageBoxes().size(), 1u);
    EXPECT_NE(m_caller.GetLastError(), 0);
    EXPECT_TRUE(m_caller.IsHandshakeDone());
}

}  // namespace
