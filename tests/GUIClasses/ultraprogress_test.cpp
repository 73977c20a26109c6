// CUltraProgressCtrl painted, read back as pixels.
#include "GUIClasses/UltraProgressCtrl.h"

#include "platform/display/paint.h"
#include "platform/gdi/surface.h"
#include "platform/win/clock.h"
#include "platform/win/testing.h"
#include "tests/support/win_test.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// The file-transfer window's colours.
constexpr COLORREF kBack = 0xBDC7C7;
constexpr COLORREF kStart = 0x00AC0C;
constexpr COLORREF kEnd = 0x39613C;

class UltraProgressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        velor::testing::InstallPlatformTestHooks();
        velor::platform::UseVirtualClock();
        velor::platform::UseHeadlessDisplay();
        parent_ = velor::testing::CreateTestWindow(nullptr, nullptr, WS_POPUP | WS_VISIBLE);
        MoveWindow(parent_, 0, 0, 300, 100, FALSE);
    }
    void TearDown() override
    {
        bar_.DestroyWindow();
        velor::platform::ResetCurrentThreadState();
        velor::platform::UseRealClock();
    }
    void Make(DWORD style, int width, int height)
    {
        ASSERT_TRUE(bar_.Create(WS_CHILD | WS_VISIBLE | style, CRect(0, 0, width, height), CWnd::FromHandle(parent_), 1011));
        bar_.SetBkColor(kBack);
        bar_.SetStartColor(kStart);
        bar_.SetEndColor(kEnd);
    }
    std::shared_ptr<velor::platform::Surface> Shot()
    {
        InvalidateRect(bar_.m_hWnd, nullptr, TRUE);
        UpdateWindow(bar_.m_hWnd);
        return velor::platform::CaptureWindow(bar_.m_hWnd);
    }
    static COLORREF At(const velor::platform::Surface& s, int x, int y)
    {
        return velor::platform::ColorFromPixel(s.At(x, y));
    }
    // How many columns (rows when vertical) of the middle line are not the background.
    static int DoneLength(const velor::platform::Surface& s, bool vertical)
    {
        int n = 0;
        const int length = vertical ? s.height : s.width;
        for (int i = 0; i < length; ++i)
            n += At(s, vertical ? s.width / 2 : i, vertical ? i : s.height / 2) != kBack;
        return n;
    }
    static int Channel(COLORREF c) { return GetGValue(c); }

    HWND parent_ = nullptr;
    CUltraProgressCtrl bar_;
};

TEST_F(UltraProgressTest, DoneLengthFollowsThePosition)
{
    Make(0, 200, 10);
    struct {
        int low, high, pos, done;
    } cases[] = {
        {0, 100, 0, 0},     {0, 100, 50, 100}, {0, 100, 100, 200}, {0, 100, 150, 200},
        {0, 100, -5, 0},    {10, 20, 15, 100}, {0, 3, 1, 66},      {0, 1000000, 999999, 199},
        {5, 5, 5, 0},       // an empty range paints as empty
        // The widest ranges: their length does not fit an int.
        {INT_MIN, INT_MAX, INT_MAX, 200}, {INT_MIN, INT_MAX, 0, 100}, {-2000000000, 2000000000, 1000000000, 150},
    };
    for (const auto& c : cases) {
        bar_.SetRange32(c.low, c.high);
        bar_.SetPos(c.pos);
        auto shot = Shot();
        ASSERT_TRUE(shot);
        EXPECT_EQ(DoneLength(*shot, false), c.done) << c.low << ".." << c.high << " at " << c.pos;
    }
}

TEST_F(UltraProgressTest, GradientStaysInPlaceAndReverses)
{
    Make(0, 200, 10);
    bar_.SetRange32(0, 100);
    bar_.SetPos(100);
    auto full = Shot();
    bar_.SetPos(50);
    auto half = Shot();
    // The growing bar uncovers the same gradient: the start colour at the left.
    EXPECT_EQ(At(*half, 10, 5), At(*full, 10, 5));
    EXPECT_EQ(At(*half, 99, 5), At(*full, 99, 5));
    EXPECT_NEAR(Channel(At(*full, 0, 5)), Channel(kStart), 3);
    EXPECT_NEAR(Channel(At(*full, 199, 5)), Channel(kEnd), 3);

    // Reversed: grows from the right; end colour at the left, start colour at the right.
    bar_.SetReversed(TRUE);
    auto reversed = Shot();
    EXPECT_EQ(At(*reversed, 50, 5), kBack);
    EXPECT_NE(At(*reversed, 150, 5), kBack);
    EXPECT_EQ(DoneLength(*reversed, false), 100);
    bar_.SetPos(100);
    auto reversedFull = Shot();
    EXPECT_NEAR(Channel(At(*reversedFull, 0, 5)), Channel(kEnd), 3);
    EXPECT_NEAR(Channel(At(*reversedFull, 199, 5)), Channel(kStart), 3);
}

TEST_F(UltraProgressTest, VerticalGrowsFromTheBottom)
{
    Make(PBS_VERTICAL, 10, 100);
    bar_.SetRange32(0, 4);
    bar_.SetPos(1);
    auto shot = Shot();
    EXPECT_EQ(DoneLength(*shot, true), 25);
    EXPECT_NE(At(*shot, 5, 99), kBack);
    EXPECT_EQ(At(*shot, 5, 0), kBack);
    bar_.SetReversed(TRUE);
    shot = Shot();
    EXPECT_NE(At(*shot, 5, 0), kBack);
    EXPECT_EQ(At(*shot, 5, 99), kBack);
}

TEST_F(UltraProgressTest, BrushesAndColours)
{
    Make(0, 100, 10);
    bar_.SetRange32(0, 10);
    bar_.SetPos(5);
    bar_.SetBarBrush(CreateSolidBrush(RGB(1, 2, 3)));
    bar_.SetBkBrush(CreateSolidBrush(RGB(9, 9, 9)));
    auto shot = Shot();
    EXPECT_EQ(At(*shot, 10, 5), RGB(1, 2, 3));
    EXPECT_EQ(At(*shot, 90, 5), RGB(9, 9, 9));
    // A new colour drops the brush it stands for.
    bar_.SetStartColor(kStart);
    bar_.SetBkColor(kBack);
    shot = Shot();
    EXPECT_NEAR(Channel(At(*shot, 0, 5)), Channel(kStart), 3);
    EXPECT_EQ(At(*shot, 90, 5), kBack);
    // The defaults before any colour is set.
    CUltraProgressCtrl fresh;
    EXPECT_EQ(fresh.GetBkColor(), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(fresh.GetStartColor(), GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(fresh.GetEndColor(), GetSysColor(COLOR_HIGHLIGHT));
}

}  // namespace
