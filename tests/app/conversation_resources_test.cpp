// The private conversation window's skins are what their script draws: the committed files are
// never edited by hand.
#include "tests/support/resource_scripts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ConversationResources, CommittedSkinsAreWhatTheScriptDraws)
{
    std::vector<std::string> files;
    for (int id : {164, 165, 179, 181, 282})
        files.push_back("skins/" + std::to_string(id) + ".bmp");
    velor::testing::ExpectScriptMakesCommittedFiles("draw_conversation_skins.py", "", files);
}

}  // namespace
