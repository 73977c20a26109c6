// The tray menu through its real popup loop: who owns it, which item is its default, which label
// each item draws, what the keyboard and the mouse choose, and what each choice does to the main
// window.
#include "app/TrayMenu.h"

#include "app/MainCommandState.h"
#include "app/MainMenuLabels.h"
#include "app/MenuItemPainter.h"
#include "tests/app/app_test_support.h"
#include "tests/support/win_test.h"

#include "platform/controls/controls.h"
#include "platform/controls/menu.h"
#include "platform/display/paint.h"
#include "platform/gdi/wingdi.h"
#include "platform/res/resource.h"
#include "platform/win/clock.h"
#include "platform/win/testing.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

namespace {

using velor::test::SourceDir;

// One record per item id, overwritten by each WM_DRAWITEM: label is the item's itemData, which the
// tests compare with the MENU_LABEL_ values, and state is the item's itemState, where DefaultItem
// looks for ODS_DEFAULT.
struct Drawn {
    ULONG_PTR label = 0;
    UINT state = 0;
};

class TrayMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        velor::testing::InstallPlatformTestHooks();
        velor::platform::UseVirtualClock();
        velor::platform::UseHeadlessDisplay();
        velor::controls::RegisterControlClasses();
        velor::controls::ClearPopupMenus();
        velor::controls::SetUnscriptedPopupMenuHandler(nullptr);  // the menu runs its own loop
        velor::platform::SetResourceFolder(SourceDir() + "/resources");
        // The font measures and draws every owner-drawn item; TearDown deletes it only after the
        // window that uses it is destroyed.
        font_ = CreateFontA(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Iran System");
        // The main window's part in the menu: it measures and draws the owner-drawn items.
        main_ = velor::testing::CreateTestWindow([this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == WM_MEASUREITEM) {
                auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
                // The itemData of each item is its label id, so measuring and drawing both look up
                // the same text from it.
                MeasureMenuLabel(mis, MenuItemText(static_cast<int>(mis->itemData), ""), font_);
                return TRUE;
            }
            if (m == WM_DRAWITEM) {
                auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(l);
                DrawMenuLabel(dis, MenuItemText(static_cast<int>(dis->itemData), ""), font_);
                drawn_[dis->itemID] = {dis->itemData, dis->itemState};
                // For a menu item, hwndItem carries the menu's handle, so ClickItem can ask for
                // item rectangles in the very menu that was painted.
                menu_ = reinterpret_cast<HMENU>(dis->hwndItem);
                return TRUE;
            }
            if (m == WM_COMMAND)
                commands_.push_back(LOWORD(w));
            return DefWindowProcA(h, m, w, l);
        });
        MoveWindow(main_, 100, 100, 320, 520, FALSE);
    }
    void TearDown() override
    {
        DestroyWindow(main_);
        DeleteObject(font_);
        velor::platform::ResetCurrentThreadState();
        velor::platform::SetResourceFolder("");
        velor::platform::UseRealClock();
    }

    // Runs the tray menu; `input` runs inside its loop once it is open and painted.
    UINT Track(bool signedIn, std::function<void()> input)
    {
        // Cleared first because one test may call Track twice, and the previous run's steps must
        // not run again.
        steps_.Clear();
        // The first step runs once the popup is open: it insists on exactly one popup and paints
        // it, which fills drawn_ and menu_. It also records the owner now, because the owner may
        // be destroyed by the time the loop returns.
        steps_.Add([this] {
            const auto open = velor::controls::OpenPopupMenuWindows();
            ASSERT_EQ(open.size(), 1u);
            UpdateWindow(open[0]);
            ownerSeen_ = GetWindow(open[0], GW_OWNER);
            ownerParent_ = GetParent(ownerSeen_);
            ownerVisible_ = IsWindowVisible(ownerSeen_);
        });
        steps_.Add(std::move(input));
        steps_.Start();
        // TrackTrayMenu blocks in the popup loop while the steps run inside it. It returns the
        // chosen command, or 0 when the menu is dismissed, as Escape shows.
        return TrackTrayMenu(main_, signedIn);
    }
    void Keys(std::initializer_list<WPARAM> keys)
    {
        for (const WPARAM k : keys) {
            // Each key goes to the main window as a down and then an up.
            velor::platform::InjectKey(main_, WM_KEYDOWN, k);
            velor::platform::InjectKey(main_, WM_KEYUP, k);
        }
    }
    void ClickItem(UINT position)
    {
        RECT r{};
        // The position is an index into the painted menu. In the signed-out menu, position 4 is
        // Exit.
        ASSERT_TRUE(GetMenuItemRect(nullptr, menu_, position, &r));
        const POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        // The move comes before the press and release so the click lands on an item under the
        // pointer.
        velor::platform::InjectMouse(WM_MOUSEMOVE, p);
        velor::platform::InjectMouse(WM_LBUTTONDOWN, p, 1);
        velor::platform::InjectMouse(WM_LBUTTONUP, p);
    }
    // Returns the id of the drawn item marked default, or 0 if none is marked. If two items are
    // marked, the test fails and the later id is returned.
    UINT DefaultItem() const
    {
        UINT found = 0;
        for (const auto& [id, d] : drawn_)
            if (d.state & ODS_DEFAULT) {
                EXPECT_EQ(found, 0u) << "two default items";
                found = id;
            }
        return found;
    }

    HFONT font_ = nullptr;
    HWND main_ = nullptr;
    HMENU menu_ = nullptr;
    velor::test::StepChain steps_;
    std::map<UINT, Drawn> drawn_;
    std::vector<UINT> commands_;
    HWND ownerSeen_ = nullptr, ownerParent_ = nullptr;
    // Starts as TRUE, so if the first step never runs, the hidden-owner check fails instead of
    // passing by default.
    BOOL ownerVisible_ = TRUE;
};

TEST_F(TrayMenuTest, SignedOutWhileHiddenTheInvisibleWindowOwnsIt)
{
    // Comparing menu counts before and after shows that the popup's menu handle is freed when
    // Track returns.
    const int menusBefore = velor::controls::CountMenus();
    const UINT chosen = Track(false, [this] { Keys({VK_DOWN, VK_DOWN, VK_RETURN}); });
    EXPECT_EQ(chosen, UINT(ID_CMD_TRAY_SIGN_IN));
    EXPECT_NE(ownerSeen_, main_);
    EXPECT_EQ(ownerParent_, main_);
    EXPECT_FALSE(ownerVisible_);
    EXPECT_FALSE(IsWindow(ownerSeen_)) << "the invisible owner outlived its menu";
    // The default item follows the sign-in state: Sign in when signed out, Show when signed in.
    EXPECT_EQ(DefaultItem(), UINT(ID_CMD_TRAY_SIGN_IN));
    EXPECT_EQ(drawn_[ID_CMD_TRAY_SHOW].label, ULONG_PTR(MENU_LABEL_TRAY_SHOW));
    EXPECT_EQ(drawn_[ID_CMD_TRAY_SIGN_IN].label, ULONG_PTR(MENU_LABEL_TRAY_SIGN_IN));
    EXPECT_EQ(drawn_[ID_CMD_TRAY_EXIT].label, ULONG_PTR(MENU_LABEL_TRAY_EXIT));
    EXPECT_EQ(velor::controls::CountMenus(), menusBefore) << "the menu was not destroyed";
}

TEST_F(TrayMenuTest, SignedInWhileShownTheMainWindowOwnsIt)
{
    ShowWindow(main_, SW_SHOW);
    const UINT chosen = Track(true, [this] { Keys({VK_DOWN, VK_RETURN}); });
    EXPECT_EQ(chosen, UINT(ID_CMD_TRAY_SHOW));
    EXPECT_EQ(ownerSeen_, main_);
    EXPECT_EQ(DefaultItem(), UINT(ID_CMD_TRAY_SHOW));
    // The same item id draws the sign-out label when signed in.
    EXPECT_EQ(drawn_[ID_CMD_TRAY_SIGN_IN].label, ULONG_PTR(MENU_LABEL_TRAY_SIGN_OUT));
}

TEST_F(TrayMenuTest, MouseAndEscape)
{
    EXPECT_EQ(Track(false, [this] { ClickItem(4); }), UINT(ID_CMD_TRAY_EXIT));
    EXPECT_EQ(Track(true, [this] { Keys({VK_ESCAPE}); }), 0u);
}

// Each row gives a command, the sign-in state, the WM_COMMAND ids that reach the main window, and
// whether the window ends up visible. Command 0 does nothing.
TEST_F(TrayMenuTest, WhatEachChoiceDoes)
{
    struct Case {
        UINT command;
        bool signedIn;
        std::vector<UINT> posted;
        bool shown;
    } cases[] = {
        {ID_CMD_TRAY_SHOW, true, {}, true},
        {ID_CMD_TRAY_SIGN_IN, true, {ID_CMD_DISCONNECT}, true},
        {ID_CMD_TRAY_SIGN_IN, false, {ID_CMD_RELOGIN}, true},
        {ID_CMD_TRAY_EXIT, false, {ID_CMD_EXIT}, false},
        {0, true, {}, false},
    };
    for (const Case& c : cases) {
        // Hiding the window on each pass makes the shown column depend on this command alone.
        ShowWindow(main_, SW_HIDE);
        commands_.clear();
        RunTrayCommand(main_, c.command, c.signedIn);
        // Draining delivers whatever RunTrayCommand posted, so the window procedure records it in
        // commands_ before the comparison.
        velor::test::Drain();
        EXPECT_EQ(commands_, c.posted) << c.command << " signed in " << c.signedIn;
        EXPECT_EQ(IsWindowVisible(main_) != FALSE, c.shown) << c.command;
    }
}

}  // namespace
