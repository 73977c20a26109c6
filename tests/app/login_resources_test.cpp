// The sign-in windows' skins are what their script draws: the committed files are never edited
// by hand.
#include "tests/support/resource_scripts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(LoginResources, CommittedSkinsAreWhatTheScriptDraws)
{
    std::vector<std::string> files;
    for (int id : {166, 167, 168, 218})
        files.push_back("skins/" + std::to_string(id) + ".bmp");
    for (int id = 241; id <= 268; ++id)
        files.push_back("skins/" + std::to_string(id) + ".bmp");
    velor::testing::ExpectScriptMakesCommittedFiles("draw_login_skins.py", "", files);
}

}  // namespace
