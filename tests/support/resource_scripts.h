// Resources made by a script of resources/ (skins, icons, sounds) are committed as the script
// writes them and never edited by hand: a test runs the script into a folder of its own and
// compares.
#pragma once

#include <string>
#include <vector>

namespace velor::testing {

// Runs `python3 resources/<script> --out <temporary folder>/<outFolder>` and checks, as test
// expectations, that every file of `files` (paths under resources/, e.g. "skins/203.bmp") the
// script wrote equals the committed one. The source tree is VELOR_SOURCE_DIR (set by ctest),
// else the one this file stands in.
void ExpectScriptMakesCommittedFiles(const std::string& script, const std::string& outFolder,
                                     const std::vector<std::string>& files);

}  // namespace velor::testing
