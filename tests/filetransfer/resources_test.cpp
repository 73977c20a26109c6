// The progress window's skins are what their script draws: the committed files are never edited
// by hand.
#include "tests/support/resource_scripts.h"

#include <gtest/gtest.h>

namespace {

TEST(FileTransferResources, CommittedSkinsAreWhatTheScriptDraws)
{
    velor::testing::ExpectScriptMakesCommittedFiles(
        "draw_file_skins.py", "", {"skins/235.bmp", "skins/236.bmp", "skins/237.bmp", "skins/238.bmp"});
}

}  // namespace
