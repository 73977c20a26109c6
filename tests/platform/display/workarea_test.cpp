// The work area: headless, the screen or what a test set; on SDL, the display's usable bounds.
#include "platform/display/sysparams.h"

#include "platform/display/paint.h"
#include "platform/win/screen.h"
#include "tests/support/win_test.h"

#include <SDL.h>

#include <cstdlib>

namespace {

bool operator==(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class WorkAreaTest : public velor::testing::WinThreadTest {
protected:
    void TearDown() override
    {
        velor::platform::SetHeadlessWorkArea(RECT{});
        velor::platform::UseHeadlessDisplay();
        WinThreadTest::TearDown();
    }
};

TEST_F(WorkAreaTest, HeadlessItIsTheScreenOrTheAreaATestGave)
{
    velor::platform::UseHeadlessDisplay();
    RECT area{};
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0));
    EXPECT_TRUE(area == (RECT{0, 0, velor::platform::ScreenWidth(), velor::platform::ScreenHeight()}));

    // A panel 30 pixels high along the bottom.
    velor::platform::SetHeadlessWorkArea(RECT{0, 0, velor::platform::ScreenWidth(), velor::platform::ScreenHeight() - 30});
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0));
    EXPECT_EQ(area.bottom, velor::platform::ScreenHeight() - 30);

    EXPECT_FALSE(SystemParametersInfoA(SPI_GETWORKAREA, 0, nullptr, 0));
    EXPECT_FALSE(SystemParametersInfoA(0x0001, 0, &area, 0));  // actions the program never asks for
}

TEST_F(WorkAreaTest, OnSdlItIsTheDisplaysUsableBounds)
{
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    ASSERT_TRUE(velor::platform::UseSdlDisplay()) << SDL_GetError();
    velor::platform::SetHeadlessWorkArea(RECT{0, 0, 10, 10});  // not used while SDL is on
    SDL_Rect usable;
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0);
    RECT area{};
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0));
    EXPECT_TRUE(area == (RECT{usable.x, usable.y, usable.x + usable.w, usable.y + usable.h}));
    EXPECT_GT(area.right - area.left, 10);
}

}  // namespace
