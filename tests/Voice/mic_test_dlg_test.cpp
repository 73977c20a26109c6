// The microphone test: its steps, playing the greeting, recording into the temporary file and
// playing the recording back, on the file driver and the virtual clock.
#include "Voice/MicTestDlg.h"
#include "Voice/VoicePlayerDlg.h"

#include "platform/display/paint.h"
#include "platform/win/msgbox.h"
#include "platform/win/paths.h"
#include "tests/support/wave_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

using namespace velor::platform;

namespace {

std::string SourceDir()
{
    const char* s = std::getenv("VELOR_SOURCE_DIR");
    return s ? s : ".";
}

std::string FsPath(const CString& path)
{
    return MapPath(static_cast<LPCTSTR>(path));
}

class MicTestDlgTest : public WaveFileDriverTest {
protected:
    void SetUp() override
    {
        WaveFileDriverTest::SetUp();
        UseHeadlessDisplay();
        SetResourceFolder(SourceDir() + "/resources");
        // The greeting where the program looks for it: "Sound" beside the executable.
        const std::string sounds = FsPath(GetProgramFolder()) + "/Sound";
        // create_directories runs first because copy_file fails when the target folder is missing;
        // overwrite_existing lets a rerun replace a copy left by an earlier run.
        std::filesystem::create_directories(sounds);
        std::filesystem::copy_file(SourceDir() + "/resources/Sound/welcome.wav", sounds + "/welcome.wav",
                                   std::filesystem::copy_options::overwrite_existing);
        m_dlg = ShowMicTestDialog();
        ASSERT_NE(m_dlg, nullptr);
        // The handle is kept apart from m_dlg so that TearDown can ask IsWindow whether the dialog
        // still exists, even after a test closed it.
        m_hwnd = m_dlg->m_hWnd;
    }
    void TearDown() override
    {
        if (IsWindow(m_hwnd))
            DestroyWindow(m_hwnd);
        WaveFileDriverTest::TearDown();
    }
    // SendMessageA is synchronous, so the dialog has handled the command before Command returns,
    // and the next check sees its effect.
    void Command(UINT id) { SendMessageA(m_hwnd, WM_COMMAND, id, 0); }
    // The position is set first, then WM_HSCROLL goes out with the slider's handle in lParam, so
    // the dialog handles it as a move of this slider.
    void Slide(int position)
    {
        m_dlg->m_Volume.SetPos(position);
        SendMessageA(m_hwnd, WM_HSCROLL, 0, reinterpret_cast<LPARAM>(m_dlg->m_Volume.m_hWnd));
    }

    CMicTestDlg* m_dlg = nullptr;
    HWND m_hwnd = nullptr;
};

TEST_F(MicTestDlgTest, StepsEnableTheirRecordsAndShowTheirControls)
{
    char title[64];
    GetWindowTextA(m_hwnd, title, sizeof(title));
    EXPECT_STREQ(title, "Test Micro Phone");
    EXPECT_EQ(ShowMicTestDialog(), nullptr);  // one at a time

    using enum MicTestStep;
    struct Step {
        MicTestStep step;
        BOOL record, play, stop, back, next, finish;
        BOOL controls;  // level bar and volume slider shown
        BOOL playEnabled, recordEnabled;
    } steps[] = {
        {Intro, FALSE, FALSE, FALSE, FALSE, TRUE, FALSE, FALSE, FALSE, FALSE},
        {Greeting, FALSE, TRUE, TRUE, TRUE, TRUE, FALSE, TRUE, TRUE, FALSE},
        {Microphone, TRUE, TRUE, TRUE, TRUE, TRUE, FALSE, TRUE, FALSE, TRUE},  // play waits for a recording
        {Finish, FALSE, FALSE, FALSE, TRUE, FALSE, TRUE, FALSE, FALSE, FALSE},
    };
    // Back in the first step stays there.
    Command(ID_MIC_BACK);
    // Intro is checked without a Next and each later row follows exactly one Next, so the table
    // must list the steps in the dialog's order.
    for (const Step& s : steps) {
        SCOPED_TRACE(static_cast<int>(s.step));
        if (s.step != Intro)
            Command(ID_MIC_NEXT);
        ASSERT_EQ(m_dlg->GetStep(), s.step);
        EXPECT_EQ(m_dlg->IsRecordEnabled(ID_MIC_RECORD), s.record);
        EXPECT_EQ(m_dlg->IsRecordEnabled(ID_MIC_PLAY), s.play);
        EXPECT_EQ(m_dlg->IsRecordEnabled(ID_MIC_STOP), s.stop);
        EXPECT_EQ(m_dlg->IsRecordEnabled(ID_MIC_BACK), s.back);
        EXPECT_EQ(m_dlg->IsRecordEnabled(ID_MIC_NEXT), s.next);
        EXPECT_EQ(m_dlg->IsRecordEnabled(ID_MIC_FINISH), s.finish);
        EXPECT_EQ(IsWindowVisible(m_dlg->m_Level.m_hWnd) != 0, s.controls != 0);
        EXPECT_EQ(IsWindowVisible(m_dlg->m_Volume.m_hWnd) != 0, s.controls != 0);
        EXPECT_EQ(m_dlg->IsCommandEnabled(ID_MIC_PLAY), s.playEnabled);
        EXPECT_EQ(m_dlg->IsCommandEnabled(ID_MIC_RECORD), s.recordEnabled);
        EXPECT_FALSE(m_dlg->IsCommandEnabled(ID_MIC_STOP));
    }
    // Next in the last step stays there.
    Command(ID_MIC_NEXT);
    EXPECT_EQ(m_dlg->GetStep(), Finish);
    Command(ID_MIC_BACK);
    EXPECT_EQ(m_dlg->GetStep(), Microphone);
    Command(ID_MIC_NEXT);
    const std::string temp = FsPath(m_dlg->GetTempPath());
    // The temporary recording file already exists in Finish, and the check after closing shows
    // that closing deletes it.
    EXPECT_TRUE(std::filesystem::exists(temp));
    SendMessageA(m_hwnd, WM_COMMAND, IDOK, 0);  // Enter in the last step closes
    // Pump handles the messages the close left queued, so the window is gone before IsWindow is
    // asked.
    Pump();
    EXPECT_FALSE(IsWindow(m_hwnd));
    EXPECT_FALSE(std::filesystem::exists(temp));
    EXPECT_NE(ShowMicTestDialog(), nullptr);
}

TEST_F(MicTestDlgTest, TheGreetingPlaysWithTheSlidersVolume)
{
    Command(ID_MIC_NEXT);
    Command(ID_MIC_PLAY);
    ASSERT_NE(m_dlg->GetAudio(), nullptr);
    EXPECT_EQ(m_dlg->m_Volume.GetPos(), 25);  // 100 - the output's 75
    // Position 0 gives volume 100 and position 100 gives volume 0, so the slider runs opposite to
    // the output volume.
    Slide(0);
    EXPECT_EQ(static_cast<CWaveAudioOut*>(m_dlg->GetAudio())->GetVolume(), 100);
    EXPECT_TRUE(m_dlg->IsCommandEnabled(ID_MIC_STOP));
    EXPECT_FALSE(m_dlg->IsCommandEnabled(ID_MIC_PLAY));
    ASSERT_TRUE(PlayUntil([&] { return m_dlg->GetAudio() == nullptr; }));  // closed posts stop
    const auto played = ReadAll(m_out);
    const auto wav = ReadAll(SourceDir() + "/resources/Sound/welcome.wav");
    // The played bytes are the file minus its first 44, the canonical RIFF header, so only the
    // sample data reached the output.
    ASSERT_EQ(played.size(), wav.size() - 44);
    EXPECT_TRUE(std::equal(played.begin(), played.end(), wav.begin() + 44));
    EXPECT_EQ(m_dlg->m_Level.SendMessage(PBM_GETPOS), 0);
    EXPECT_FALSE(IsWindowEnabled(m_dlg->m_Level.m_hWnd));

    Command(ID_MIC_PLAY);
    Slide(100);
    EXPECT_EQ(static_cast<CWaveAudioOut*>(m_dlg->GetAudio())->GetVolume(), 0);
    Command(ID_MIC_STOP);
    EXPECT_EQ(m_dlg->GetAudio(), nullptr);
}

TEST_F(MicTestDlgTest, TheRecordingPlaysBackAsCaptured)
{
    std::vector<short> voice(8000);  // one second
    for (size_t i = 0; i < voice.size(); ++i)
        voice[i] = static_cast<short>((i * 131) % 30000 - 15000);
    // The input is written before Record opens the device, so the capture reads this second of
    // samples from its start.
    WriteAll(m_in, Samples(voice));
    Command(ID_MIC_NEXT);
    Command(ID_MIC_NEXT);
    const std::string temp = FsPath(m_dlg->GetTempPath());
    struct stat st {};
    ASSERT_EQ(stat(temp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // the recording is the user's alone

    Command(ID_MIC_RECORD);
    EXPECT_TRUE(m_dlg->IsCommandEnabled(ID_MIC_STOP));
    Play(600);
    Command(ID_MIC_STOP);
    // The file holds records of a length and the captured bytes: 100 ms buffers.
    const auto file = ReadAll(temp);
    std::vector<unsigned char> captured;
    for (size_t at = 0; at + 4 <= file.size();) {
        // Each record starts with a 32-bit little-endian length; at 8000 samples a second, 1600
        // bytes are 800 16-bit samples, one 100 ms buffer.
        const size_t length = file[at] | (file[at + 1] << 8) | (file[at + 2] << 16) | (size_t(file[at + 3]) << 24);
        EXPECT_EQ(length, 1600u);
        captured.insert(captured.end(), file.begin() + at + 4, file.begin() + at + 4 + length);
        at += 4 + length;
    }
    // 4800 bytes are three buffers, 300 ms of the 600 played, the least the capture must have
    // delivered.
    ASSERT_GE(captured.size(), 4800u);
    const auto expected = Samples(voice);
    EXPECT_TRUE(std::equal(captured.begin(), captured.end(), expected.begin()));

    EXPECT_TRUE(m_dlg->IsCommandEnabled(ID_MIC_PLAY));
    Command(ID_MIC_PLAY);
    // Slide(0) sets volume 100, and at that volume the output must equal the captured bytes
    // exactly.
    Slide(0);
    ASSERT_TRUE(PlayUntil([&] { return m_dlg->GetAudio() == nullptr; }));
    EXPECT_EQ(ReadAll(m_out), captured);

    // Recording again empties the earlier recording; leaving the step stops it.
    Command(ID_MIC_RECORD);
    Play(100);
    Command(ID_MIC_BACK);
    EXPECT_EQ(m_dlg->GetAudio(), nullptr);
    // One 4-byte length plus one 1600-byte buffer: the 100 ms recording wrote a single record, and
    // the earlier 600 ms recording was discarded.
    EXPECT_EQ(ReadAll(temp).size(), 4u + 1600u);
}

}  // namespace
