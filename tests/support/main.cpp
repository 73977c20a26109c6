/*
 * Parses gtest flags, installs the platform test hooks, then runs every test.
 */
#include "tests/support/win_test.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    velor::testing::InstallPlatformTestHooks();
    return RUN_ALL_TESTS();
}
