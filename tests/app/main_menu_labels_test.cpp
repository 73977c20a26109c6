// The main window's menu labels and its menu and accelerator resources: every item the menus
// hold has its label, the tables have the shape the drawing relies on, and the accelerator
// tables bind the keys the labels announce.
#include "app/MainCommandState.h"
#include "app/MainMenuLabels.h"
#include "tests/app/sign_in_test_support.h"

#include "platform/controls/accel.h"
#include "platform/controls/controls.h"
#include "platform/controls/menu.h"
#include "platform/res/resource.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>

namespace {

using velor::test::SourceDir;

class MainMenuResources : public ::testing::Test {
protected:
    void SetUp() override { velor::platform::SetResourceFolder(SourceDir() + "/resources"); }
    void TearDown() override { velor::platform::SetResourceFolder(""); }
};

TEST(MainMenuLabels, TablesHaveTheirShape)
{
    const std::set<int> persianShortcuts = {6, 7, 8, 11, 13, 14, 18, 19};
    for (int i = 0; i < MENU_LABEL_COUNT; ++i) {
        const int length = MenuLabelText(i).GetLength();
        EXPECT_GE(length, 4) << "label " << i;
        EXPECT_LE(length, 22) << "label " << i;
        const CString& shortcut = MenuShortcutText(i);
        if (persianShortcuts.count(i))
            EXPECT_EQ(shortcut.GetLength(), 6) << "shortcut " << i;
        else if (i == 10)
            EXPECT_STREQ(shortcut, "Alt+F4");
        else if (i == 23)
            EXPECT_STREQ(shortcut, "F1");
        else
            EXPECT_TRUE(shortcut.IsEmpty()) << "shortcut " << i;
    }
    EXPECT_TRUE(MenuLabelText(-1).IsEmpty());
    EXPECT_TRUE(MenuLabelText(MENU_LABEL_COUNT).IsEmpty());
}

TEST(MainMenuLabels, ItemTextJoinsShortcutAndLabel)
{
    EXPECT_EQ(MenuItemText(10, ""), CString("Alt+F4\t") + MenuLabelText(10));
    EXPECT_EQ(MenuItemText(12, "bob"), MenuLabelText(12));
    // The friend's name follows the profile label in reading order: to its left on the screen.
    EXPECT_EQ(MenuItemText(MENU_LABEL_SHOW_PROFILE, "bob"), CString("bob ") + MenuLabelText(MENU_LABEL_SHOW_PROFILE));
}

TEST(MainMenuLabels, StateDependentItems)
{
    struct Case {
        UINT command;
        bool signedIn, showUsername;
        int label;
    } cases[] = {
        {ID_CMD_LOGIN, false, false, 6},       {ID_CMD_LOGIN, true, false, 7},
        {ID_CMD_TRAY_SIGN_IN, false, false, 27}, {ID_CMD_TRAY_SIGN_IN, true, false, 28},
        {ID_CMD_SHOW_USERNAME, true, false, 18}, {ID_CMD_SHOW_USERNAME, true, true, 19},
        {ID_CMD_DISCONNECT, true, true, 8},    {ID_CMD_TRAY_EXIT, false, false, 29},
        {ID_CMD_ENTER_ROOM, true, false, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MenuLabelIndexOf(c.command, c.signedIn, c.showUsername), c.label) << c.command;
}

// Every item of the three menus has a label of its own, and no two items share one.
TEST_F(MainMenuResources, EveryMenuItemHasItsLabel)
{
    std::map<int, UINT> owner;
    for (const UINT menuId : {UINT(IDR_MENU_BAR), UINT(IDR_TRAY_MENU), UINT(IDR_TREE_MENU)}) {
        HMENU bar = LoadMenuA(nullptr, MAKEINTRESOURCE(menuId));
        ASSERT_NE(bar, nullptr) << menuId;
        for (int top = 0; top < GetMenuItemCount(bar); ++top) {
            HMENU popup = GetSubMenu(bar, top);
            ASSERT_NE(popup, nullptr);
            for (int i = 0; i < GetMenuItemCount(popup); ++i) {
                const UINT id = GetMenuItemID(popup, i);
                if (GetMenuState(popup, i, MF_BYPOSITION) & MF_SEPARATOR)
                    continue;
                const int label = MenuLabelIndexOf(id, false, false);
                EXPECT_GE(label, 6) << "item " << id;
                EXPECT_TRUE(owner.emplace(label, id).second) << "label " << label << " of " << id;
            }
        }
        DestroyMenu(bar);
    }
    EXPECT_EQ(owner.size(), 20u);  // 16 items in the menu bar, 3 in the tray menu, 1 in the context menu
}

// The keys of both tables; the labels' shortcut texts name the same keys.
TEST_F(MainMenuResources, AcceleratorTables)
{
    using Key = std::pair<WORD, BYTE>;  // virtual key, modifiers
    const BYTE ctrl = FVIRTKEY | FCONTROL;
    const std::map<Key, WORD> common = {
        {{'G', ctrl}, 32779},       {{'K', ctrl}, 32782}, {{'N', ctrl}, 32776}, {{'R', ctrl}, 32773},
        {{VK_F1, FVIRTKEY}, 32785}, {{VK_RETURN, FVIRTKEY}, 1}, {{'Y', ctrl}, 32786},
    };
    for (const auto& [tableId, loginKey] : {std::pair<UINT, WORD>{128, 'L'}, {187, 'J'}}) {
        HACCEL table = LoadAcceleratorsA(nullptr, MAKEINTRESOURCE(tableId));
        ASSERT_NE(table, nullptr) << tableId;
        ACCEL entries[32];
        const int count = CopyAcceleratorTableA(table, entries, 32);
        std::map<Key, WORD> got;
        for (int i = 0; i < count; ++i)
            got[{entries[i].key, entries[i].fVirt}] = entries[i].cmd;
        std::map<Key, WORD> want = common;
        want[{loginKey, ctrl}] = 32772;
        EXPECT_EQ(got, want) << "table " << tableId;
        DestroyAcceleratorTable(table);
    }
}

}  // namespace
