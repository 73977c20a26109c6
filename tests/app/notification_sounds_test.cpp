// The notification-sound thread on the file wave driver: sounds asked for by name play in order,
// each newer one cutting off the older; nothing plays while a window holds the voice link; a
// path that would not fit plays nothing; the thread stops when asked, freeing what was queued.
// Presence changes of friends announce themselves with "KNOCK" and "DOOR".
#include "app/NotificationSounds.h"

#include "app/FriendPresence.h"
#include "app/FriendStatusAlertDlg.h"
#include "platform/media/playsound.h"
#include "platform/media/wave_driver.h"
#include "platform/win/testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using velor::platform::PlayedSound;
using velor::platform::SoundEnd;

std::string SourceDir()
{
    const char* s = std::getenv("VELOR_SOURCE_DIR");
    return s ? s : std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().string();
}

std::vector<std::string> PlayedPaths()
{
    std::vector<std::string> paths;
    for (const auto& played : velor::platform::PlayedSounds())
        paths.push_back(played.path);
    return paths;
}

bool WaitForPlayed(size_t count)
{
    return velor::platform::WaitUntil([count] { return velor::platform::PlayedSounds().size() >= count; });
}

BOOL g_voiceLinkHeld = FALSE;
BOOL VoiceLinkHeld() { return g_voiceLinkHeld; }

TEST(SoundPathTest, FormattedSafely)
{
    const std::string longest(SOUND_PATH_SIZE - 1 - 10, 'a');  // "Sound/" and ".wav" take 10
    struct Case {
        const char* name;
        std::string path;
    };
    const std::vector<Case> cases = {
        {"KNOCK", "Sound/KNOCK.wav"},
        {"", "Sound/.wav"},
        {"%s%n", "Sound/%s%n.wav"},  // a name is never a format
        {nullptr, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(FormatSoundPath(c.name).GetString()), c.path) << (c.name ? c.name : "(null)");
    EXPECT_EQ(FormatSoundPath(longest.c_str()).GetLength(), static_cast<int>(SOUND_PATH_SIZE - 1));
    // One more byte would be cut: nothing plays rather than a file of another name.
    EXPECT_EQ(FormatSoundPath((longest + "a").c_str()), "");
}

class NotificationSoundsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_out = std::string(::testing::TempDir()) + "velor_notification_" + std::to_string(getpid()) + ".raw";
        velor::platform::EndSoundPlayer();
        velor::platform::SetWaveDriver(std::make_unique<velor::platform::FileWaveDriver>("", m_out));
        velor::platform::ClearPlayedSounds();
        // The sounds are found beside the program: here, the committed ones.
        m_cwd = std::filesystem::current_path();
        std::filesystem::current_path(SourceDir() + "/resources");
        g_voiceLinkHeld = FALSE;
        SetVoiceLinkHeldQuery(&VoiceLinkHeld);
        ASSERT_TRUE(StartSoundThread());
    }
    void TearDown() override
    {
        EXPECT_TRUE(StopSoundThread());
        SetVoiceLinkHeldQuery(nullptr);
        std::filesystem::current_path(m_cwd);
        velor::platform::EndSoundPlayer();
        velor::platform::SetWaveDriver(nullptr);
        std::filesystem::remove(m_out);
    }

    std::string m_out;
    std::filesystem::path m_cwd;
};

TEST_F(NotificationSoundsTest, TheNewerSoundCutsOffTheOlder)
{
    EXPECT_FALSE(StartSoundThread());  // one sound thread
    PlaySoundEvent(SOUND_PHONE);
    PlaySoundEvent(SOUND_SENT);
    ASSERT_TRUE(WaitForPlayed(2));
    ASSERT_TRUE(velor::platform::WaitForSoundsToEnd(10000));
    EXPECT_EQ(velor::platform::PlayedSounds(),
              (std::vector<PlayedSound>{{"Sound/Phone.wav", SoundEnd::Stopped}, {"Sound/Sent.wav", SoundEnd::Finished}}));
}

TEST_F(NotificationSoundsTest, NothingPlaysWhileAWindowHoldsTheVoiceLink)
{
    g_voiceLinkHeld = TRUE;
    for (const char* name : {SOUND_RING, SOUND_MSGBACK, SOUND_KNOCK, SOUND_DOOR, SOUND_SENT, SOUND_PHONE})
        PlaySoundEvent(name);
    g_voiceLinkHeld = FALSE;
    PlaySoundEvent(SOUND_MSGBACK);
    ASSERT_TRUE(WaitForPlayed(1));
    StopSoundThread();
    EXPECT_EQ(PlayedPaths(), (std::vector<std::string>{"Sound/MsgBack.wav"}));
}

TEST_F(NotificationSoundsTest, MissingFilesAndLongNamesPlayNothing)
{
    PlaySoundEvent("NoSuchSound");
    PlaySoundEvent(std::string(200, 'x').c_str());
    PlaySoundEvent(SOUND_RING);
    ASSERT_TRUE(WaitForPlayed(1));
    StopSoundThread();
    EXPECT_EQ(PlayedPaths(), (std::vector<std::string>{"Sound/Ring.wav"}));
}

TEST_F(NotificationSoundsTest, StoppingFreesQueuedSoundsAndLaterOnesGoNowhere)
{
    for (int i = 0; i < 500; ++i)
        PlaySoundEvent(i % 2 ? SOUND_KNOCK : SOUND_DOOR);
    // The thread ends within its bound, the paths it had not played freed (the leak checker
    // of the sanitizer build sees any that were not), and it stops what plays.
    EXPECT_TRUE(StopSoundThread());
    EXPECT_EQ(GetSoundThreadId(), 0u);
    const size_t played = velor::platform::PlayedSounds().size();
    PlaySoundEvent(SOUND_RING);  // no thread: dropped
    EXPECT_TRUE(velor::platform::WaitForSoundsToEnd(0));
    EXPECT_EQ(velor::platform::PlayedSounds().size(), played);
    // A new thread plays again.
    ASSERT_TRUE(StartSoundThread());
    PlaySoundEvent(SOUND_RING);
    ASSERT_TRUE(WaitForPlayed(played + 1));
    EXPECT_EQ(PlayedPaths().back(), "Sound/Ring.wav");
}

TEST_F(NotificationSoundsTest, FriendsComingAndGoingKnockAndCloseTheDoor)
{
    velor::platform::ResetCurrentThreadState();
    CUserInfoHolder holder;
    CUserInfo ali;
    ali.name = "ali";
    ali.groupId = -1;
    ali.state = -1;
    holder.AddUser(ali, FALSE);
    struct Step {
        int state;
        const char* sound;  // null: none
    };
    const std::vector<Step> steps = {{0, SOUND_KNOCK}, {2, nullptr}, {-1, SOUND_DOOR}, {-1, nullptr}, {1, SOUND_KNOCK}};
    std::vector<std::string> expected;
    for (const Step& step : steps) {
        ali.state = step.state;
        ApplyFriendPresence(holder, ali, nullptr);
        if (step.sound)
            expected.push_back(FormatSoundPath(step.sound).GetString());
    }
    ASSERT_TRUE(WaitForPlayed(expected.size()));
    StopSoundThread();
    EXPECT_EQ(PlayedPaths(), expected);
    while (!CFriendStatusAlertDlg::Alerts().empty())
        ::DestroyWindow(CFriendStatusAlertDlg::Alerts().front()->GetSafeHwnd());
    velor::platform::ResetCurrentThreadState();
}

}  // namespace
