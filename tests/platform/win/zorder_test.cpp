// EnumWindows meets top-level windows in Z order, topmost first: a new window goes on top, and
// activation (SetActiveWindow, SetForegroundWindow) brings a window to the top.
#include "tests/support/win_test.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<HWND> TopLevelOrder()
{
    std::vector<HWND> order;
    EnumWindows(
        [](HWND h, LPARAM l) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&order));
    return order;
}

class ZOrderTest : public velor::testing::WinThreadTest {};

TEST_F(ZOrderTest, ActivationBringsAWindowToTheTopOfTheEnumeration)
{
    HWND a = velor::testing::CreateTestWindow({}, nullptr, 0, 0, "a");
    HWND b = velor::testing::CreateTestWindow({}, nullptr, 0, 0, "b");
    HWND c = velor::testing::CreateTestWindow({}, nullptr, 0, 0, "c");
    EXPECT_EQ(TopLevelOrder(), (std::vector<HWND>{c, b, a}));

    SetActiveWindow(a);
    EXPECT_EQ(TopLevelOrder(), (std::vector<HWND>{a, c, b}));
    SetForegroundWindow(b);
    EXPECT_EQ(TopLevelOrder(), (std::vector<HWND>{b, a, c}));
    EXPECT_EQ(GetForegroundWindow(), b);
    EXPECT_EQ(GetActiveWindow(), b);

    // Activating a child activates (and raises) its top-level window.
    HWND child = velor::testing::CreateTestWindow({}, c, WS_CHILD, 5, "child");
    SetActiveWindow(child);
    EXPECT_EQ(GetActiveWindow(), c);
    EXPECT_EQ(TopLevelOrder(), (std::vector<HWND>{c, b, a}));
    // Showing without activation leaves the order alone.
    ShowWindow(a, SW_SHOWNOACTIVATE);
    EXPECT_EQ(TopLevelOrder().front(), c);
}

}  // namespace
