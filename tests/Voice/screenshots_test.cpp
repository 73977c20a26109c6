// Pictures of the voice windows for people to look at (scripts/screenshots-voice writes them
// into docs/screenshots): the player with a clip playing and each step of the microphone test.
#include "Voice/MicTestDlg.h"
#include "Voice/VoicePlayerDlg.h"

#include "platform/display/paint.h"
#include "platform/framework/filedialog.h"
#include "platform/win/paths.h"
#include "tests/Voice/wave_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace velor::platform;

namespace {

std::string SourceDir()
{
    const char* s = std::getenv("VELOR_SOURCE_DIR");
    return s ? s : ".";
}

class VoiceScreenshots : public WaveFileDriverTest {
protected:
    void SetUp() override
    {
        WaveFileDriverTest::SetUp();
        UseHeadlessDisplay();
        SetResourceFolder(SourceDir() + "/resources");
        InstallIranSystemCharacterMap();
        const char* dir = std::getenv("VELOR_SCREENSHOT_DIR");
        // An unset or empty VELOR_SCREENSHOT_DIR sends the pictures to the test temporary folder.
        m_folder = dir && *dir ? dir : ::testing::TempDir();
    }
    void TearDown() override
    {
        // Clears the file box handler, whose lambda refers to the test's local clip path, so later
        // tests never call it.
        CFileDialog::SetFileDialogHandler(nullptr);
        WaveFileDriverTest::TearDown();
    }
    void Shoot(HWND hwnd, POINT hover, const char* file)
    {
        // The mouse move and Pump draw the hover state, and UpdateWindow paints it before the
        // window is saved.
        InjectMouseAt(hwnd, WM_MOUSEMOVE, hover);
        Pump();
        UpdateWindow(hwnd);
        const std::string path = m_folder + "/" + file;
        EXPECT_TRUE(SaveWindowPng(hwnd, path));
        // A file over 1000 bytes is taken as a real picture rather than an empty one.
        EXPECT_GT(std::filesystem::file_size(path), 1000u) << path;
    }

    std::string m_folder;
};

TEST_F(VoiceScreenshots, PlayerAndMicTestSteps)
{
    // A clip of two seconds of silence-free tone records, chosen through the file box.
    const std::string clip = m_in + ".qvc";
    // The clip starts with these fixed bytes; the loop then appends records, each a 4-byte
    // little-endian length followed by the GSM payload.
    std::vector<unsigned char> file = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 0, 0};
    CGsmCodec codec;
    for (int r = 0; r < 8; ++r) {
        // Eight records of 2000 samples each, with every sample of record r set to 1000 * r.
        std::vector<short> samples(2000, static_cast<short>(1000 * r));
        std::vector<unsigned char> payload(CGsmCodec::EncodedLength(2000));
        codec.EncodePacket(samples.data(), payload.data(), 2000);
        for (int k = 0; k < 4; ++k)
            file.push_back(static_cast<unsigned char>(payload.size() >> (8 * k)));
        file.insert(file.end(), payload.begin(), payload.end());
    }
    WriteAll(clip, file);
    // Every file box returns the clip's path, so Open loads it with no user.
    CFileDialog::SetFileDialogHandler([&](const CFileDialog::Shown&) { return CString(clip.c_str()); });

    CVoicePlayerDlg* player = ShowVoicePlayer();
    ASSERT_NE(player, nullptr);
    SendMessageA(player->m_hWnd, WM_COMMAND, ID_VOICE_OPEN, 0);
    SendMessageA(player->m_hWnd, WM_COMMAND, ID_VOICE_PLAY, 0);
    Play(300);
    Shoot(player->m_hWnd, POINT{170, 124}, "voice_player.png");  // over Forward while playing
    DestroyWindow(player->m_hWnd);

    CMicTestDlg* mic = ShowMicTestDialog();
    ASSERT_NE(mic, nullptr);
    const char* files[] = {"mic_test_step0.png", "mic_test_step1.png", "mic_test_step2.png", "mic_test_step3.png"};
    // Step 0 is shot as shown, and each later shot follows one Next.
    for (int step = 0; step < 4; ++step) {
        if (step > 0)
            SendMessageA(mic->m_hWnd, WM_COMMAND, ID_MIC_NEXT, 0);
        Shoot(mic->m_hWnd, POINT{309, 188}, files[step]);  // over Next (or Finish's neighbour)
    }
    DestroyWindow(mic->m_hWnd);
    std::remove(clip.c_str());
}

}  // namespace
