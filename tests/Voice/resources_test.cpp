// The voice windows' skins and the welcome sound are what their scripts make: the committed
// files are never edited by hand.
#include "tests/support/resource_scripts.h"

#include <gtest/gtest.h>

namespace {

TEST(VoiceResources, CommittedFilesAreWhatTheScriptsMake)
{
    velor::testing::ExpectScriptMakesCommittedFiles(
        "draw_voice_skins.py", "",
        {"skins/203.bmp", "skins/204.bmp", "skins/205.bmp", "skins/207.bmp", "skins/208.bmp", "skins/209.bmp",
         "skins/210.bmp", "skins/211.bmp", "skins/221.bmp", "skins/233.bmp"});
    velor::testing::ExpectScriptMakesCommittedFiles("make_sounds.py", "Sound", {"Sound/welcome.wav"});
}

}  // namespace
