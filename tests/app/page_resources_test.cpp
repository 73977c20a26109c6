// The page windows' skins are what their script draws: the committed files are never edited by
// hand (the build's resource check holds the templates to the skins' size).
#include "tests/support/resource_scripts.h"

#include <gtest/gtest.h>

namespace {

TEST(PageWindowResources, CommittedSkinsAreWhatTheScriptDraws)
{
    velor::testing::ExpectScriptMakesCommittedFiles("draw_page_skins.py", "", {"skins/195.bmp", "skins/220.bmp"});
}

}  // namespace
