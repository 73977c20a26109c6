// The main window's skins and pictures are what their script draws: the committed files are
// never edited by hand.
#include "tests/support/resource_scripts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(MainWindowResources, CommittedPicturesAreWhatTheScriptDraws)
{
    std::vector<std::string> files;
    for (int id : {169, 170, 171, 172, 174, 216, 364})
        files.push_back("skins/" + std::to_string(id) + ".bmp");
    velor::testing::ExpectScriptMakesCommittedFiles("draw_main_skins.py", "", files);
}

}  // namespace
