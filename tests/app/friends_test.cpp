// The friends list, its tree and the presence alerts, driven as the main window drives them: the
// holder filled from records, presence changes applied, the tree painted through the real pump
// on the virtual clock, alerts timed out and clicked.
#include "app/FriendPresence.h"
#include "app/FriendStatusAlertDlg.h"
#include "app/MainTreeFriends.h"
#include "app/OpenChatRequest.h"
#include "app/UserInfoHolder.h"

#include "network/ServerConnection.h"
#include "platform/controls/commctrl.h"
#include "platform/display/paint.h"
#include "platform/display/sysparams.h"
#include "platform/res/resource.h"
#include "platform/win/clock.h"
#include "platform/win/screen.h"
#include "platform/win/testing.h"
#include "tests/support/win_test.h"

#include "tests/support/resource_scripts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

using velor::controls::GetTreeItems;
using velor::controls::TreeItemState;

namespace {

// CTest names the source tree; run by hand (or by the sanitizer runs), this file's place does.
std::string SourceDir()
{
    const char* s = std::getenv("VELOR_SOURCE_DIR");
    return s ? s : std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().string();
}

CUserInfo Record(const char* name, int groupId, int state, const char* info1 = "", const char* info2 = "",
                 int userFlag = 0)
{
    CUserInfo r;
    r.name = name;
    r.groupId = groupId;
    r.state = state;
    r.info1 = info1;
    r.info2 = info2;
    r.userFlag = userFlag;
    return r;
}

// A friend of a named group carries userFlag 1; a header of that group carries 0.
CUserInfo GroupFriend(const char* name, int groupId, int state, const char* info1 = "")
{
    return Record(name, groupId, state, info1, "", 1);
}

std::vector<std::string> Names(CUserInfoHolder& holder, int group)
{
    std::vector<std::string> names;
    for (int i = 0; CUserInfo* r = holder.GetFriend(group, i); ++i)
        names.emplace_back(r->name.GetString());
    return names;
}

TEST(UserInfoHolderTest, GroupsFriendsAndCounts)
{
    CUserInfoHolder holder;
    // Groups are made on demand up to the record's; the newest friend comes first.
    EXPECT_TRUE(holder.AddUser(GroupFriend("reza", 5, 0), FALSE));
    EXPECT_EQ(holder.GetGroupCount(), 6);
    EXPECT_TRUE(holder.IsChanged());
    holder.AddUser(GroupFriend("mina", 5, -1), FALSE);
    holder.AddUser(Record("ali", -1, 2), FALSE);
    holder.AddUser(Record("sara", 0, -1), FALSE);
    EXPECT_EQ(Names(holder, 5), (std::vector<std::string>{"mina", "reza"}));
    EXPECT_EQ(Names(holder, 0), (std::vector<std::string>{"sara", "ali"}));
    EXPECT_EQ(holder.GetGroup(5)->friendCount, 2);
    EXPECT_EQ(holder.GetGroup(5)->onlineCount, 1);
    EXPECT_EQ(holder.GetGroup(0)->onlineCount, 1);

    // A header that comes after its friends replaces the empty one and keeps them.
    holder.AddUser(Record("g5", 5, -1, "Work", "office"), FALSE);
    EXPECT_EQ(holder.GetGroup(5)->header.info1, "Work");
    EXPECT_EQ(Names(holder, 5), (std::vector<std::string>{"mina", "reza"}));

    // Beyond the end: nothing.
    EXPECT_EQ(holder.GetGroup(6), nullptr);
    EXPECT_EQ(holder.GetGroup(-1), nullptr);
    EXPECT_EQ(holder.GetFriendCount(9), 0);
    EXPECT_EQ(holder.GetFriend(5, 2), nullptr);
    EXPECT_EQ(holder.GetFriend(3, 0), nullptr);

    // Names are found without regard to ASCII case; headers are not friends.
    EXPECT_EQ(holder.FindUser("REZA"), holder.GetFriend(5, 1));
    EXPECT_EQ(holder.FindUser("g5"), nullptr);
    EXPECT_EQ(holder.FindUser(nullptr), nullptr);
}

TEST(UserInfoHolderTest, RecordsKeepTheirAddressesUntilCleared)
{
    CUserInfoHolder holder;
    holder.AddUser(Record("ali", 0, 0), FALSE);
    CUserInfo* ali = holder.FindUser("ali");
    holder.SetSelectedUser(ali);
    for (int i = 0; i < 200; ++i)
        holder.AddUser(Record(("f" + std::to_string(i)).c_str(), i % 3, -1), FALSE);
    // Friends added in front of it and new groups leave it where it was.
    EXPECT_EQ(holder.FindUser("ali"), ali);
    EXPECT_EQ(holder.GetSelectedUser(), ali);
    EXPECT_EQ(ali->name, "ali");
    EXPECT_TRUE(holder.HoldsFriend(ali));

    holder.ClearChanged();
    holder.Clear();
    EXPECT_EQ(holder.GetSelectedUser(), nullptr);
    EXPECT_EQ(holder.GetSelectedUserName(), "");
    EXPECT_FALSE(holder.HoldsFriend(ali));
    EXPECT_EQ(holder.GetGroupCount(), 0);
    EXPECT_TRUE(holder.IsChanged());
}

TEST(UserInfoHolderTest, RemoveSelectedUser)
{
    struct Case {
        const char* what;
        CUserInfo selection;  // a copy outside the holder when `fromHolder` is empty
        const char* fromHolder;
        int answer;
        std::vector<std::string> group0;
        std::vector<std::string> group2;
    };
    const std::vector<Case> cases = {
        {"nothing selected", {}, nullptr, 0, {"sara", "ali"}, {"reza"}},
        {"a friend of group 0", {}, "ali", 1, {"sara"}, {"reza"}},
        {"a friend of a named group", {}, "reza", 1, {"sara", "ali"}, {}},
        {"a group that does not exist", Record("ali", 7, 0), nullptr, 1, {"sara", "ali"}, {"reza"}},
        {"a name compared exactly", Record("ALI", -1, 0), nullptr, 1, {"sara", "ali"}, {"reza"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CUserInfoHolder holder;
        holder.AddUser(Record("ali", -1, 0), FALSE);
        holder.AddUser(Record("sara", 0, -1), FALSE);
        holder.AddUser(GroupFriend("reza", 2, 3), FALSE);
        CUserInfo outside = c.selection;
        if (c.fromHolder)
            holder.SetSelectedUser(holder.FindUser(c.fromHolder));
        else if (!c.selection.name.IsEmpty())
            holder.SetSelectedUser(&outside);
        const int before0 = holder.GetGroup(0)->onlineCount;
        EXPECT_EQ(holder.RemoveSelectedUser(), c.answer);
        EXPECT_EQ(Names(holder, 0), c.group0);
        EXPECT_EQ(Names(holder, 2), c.group2);
        EXPECT_EQ(holder.GetFriendCount(0), static_cast<int>(c.group0.size()));
        EXPECT_EQ(holder.GetFriendCount(2), static_cast<int>(c.group2.size()));
        if (c.fromHolder && std::string(c.fromHolder) == "ali") {
            EXPECT_EQ(holder.GetGroup(0)->onlineCount, before0 - 1);
        }
        if (c.fromHolder) {
            EXPECT_EQ(holder.GetSelectedUser(), nullptr);
        }
    }
}

TEST(UserInfoHolderTest, SelectionKinds)
{
    CUserInfoHolder holder;
    holder.AddUser(Record("ali", -1, 0), FALSE);
    holder.AddUser(Record("sara", 0, 0), FALSE);
    holder.AddUser(GroupFriend("reza", 2, 0), FALSE);
    struct Case {
        const char* name;
        BOOL ordinary;
        BOOL named;
    };
    for (const Case& c : std::vector<Case>{{"ali", TRUE, FALSE}, {"sara", FALSE, FALSE}, {"reza", FALSE, TRUE}}) {
        SCOPED_TRACE(c.name);
        holder.SetSelectedUser(holder.FindUser(c.name));
        EXPECT_EQ(holder.GetSelectedUserName(), c.name);
        EXPECT_EQ(holder.IsOrdinaryFriendSelected(), c.ordinary);
        EXPECT_EQ(holder.IsGroupFriendSelected(), c.named);
    }
}

TEST(UserInfoHolderTest, AGroupIndexOutOfRangeIsRefused)
{
    CUserInfoHolder holder;
    EXPECT_FALSE(holder.AddUser(Record("x", 0x7FFFFFFF, 0, "", "", 1), TRUE));
    EXPECT_FALSE(holder.AddUser(Record("y", MAX_FRIEND_GROUP_INDEX + 1, 0), FALSE));
    EXPECT_EQ(holder.GetGroupCount(), 0);
    EXPECT_FALSE(holder.IsChanged());
    EXPECT_TRUE(holder.AddUser(Record("z", MAX_FRIEND_GROUP_INDEX, 0, "", "", 1), FALSE));
    EXPECT_EQ(holder.GetGroupCount(), MAX_FRIEND_GROUP_INDEX + 1);
}

// The main window as the friends list sees it: a window holding the tree, recording what the
// list and the alerts tell it.
class FriendsTreeTest : public velor::testing::WinThreadTest {
protected:
    void SetUp() override
    {
        velor::testing::WinThreadTest::SetUp();
        velor::platform::UseHeadlessDisplay();
        velor::controls::RegisterControlClasses();
        velor::platform::SetResourceFolder(SourceDir() + "/resources");
        velor::platform::SetScreenSize(1024, 768);
        velor::platform::SetHeadlessWorkArea(RECT{0, 0, 1024, 738});
        g_nServerIndex = 2;
        g_OwnUserInfo = Record("me", -1, 0, "Me");
        main_ = velor::testing::CreateTestWindow(
            [this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                if (m == WM_FRIEND_SELECTED)
                    selections_.push_back(reinterpret_cast<CUserInfo*>(l));
                if (m == WM_COMMAND)
                    commands_.push_back(LOWORD(w));
                if (m == WM_OPEN_CHAT_WINDOW)
                    opened_.emplace_back(TakeOpenChatWindowName(l).GetString());
                return DefWindowProcA(h, m, w, l);
            },
            nullptr, WS_POPUP | WS_VISIBLE);
        MoveWindow(main_, 0, 0, 300, 500, FALSE);
        holder_.SetMainWindow(main_);
        ASSERT_TRUE(tree_.CreateTree(CRect(0, 0, 260, 480), CWnd::FromHandle(main_), FALSE, nullptr));
    }
    void TearDown() override
    {
        while (!CFriendStatusAlertDlg::Alerts().empty())
            ::DestroyWindow(CFriendStatusAlertDlg::Alerts().front()->GetSafeHwnd());
        tree_.DestroyWindow();
        velor::platform::SetResourceFolder("");
        g_OwnUserInfo = CUserInfo();
        g_nServerIndex = 0;
        velor::testing::WinThreadTest::TearDown();
    }
    static void Pump()
    {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
    }
    // Paints the tree as the pump does after a redraw.
    void Paint()
    {
        Pump();
        UpdateWindow(tree_.m_hWnd);
    }
    // The tree, one line per item: indentation, text, image, "B" when bold, "+" when expanded.
    std::vector<std::string> Dump()
    {
        std::vector<TreeItemState> items;
        EXPECT_TRUE(GetTreeItems(tree_.m_hWnd, items));
        std::vector<std::string> lines;
        for (const auto& item : items) {
            std::string text = item.text;
            if (CString(text.c_str()) == CMainTreeFriends::ServerTitle(g_nServerIndex))
                text = "<server>";
            else if (CString(text.c_str()) == CMainTreeFriends::OwnItemText(g_OwnUserInfo))
                text = "<own>";
            std::string line(static_cast<size_t>(item.level) * 2, ' ');
            line += text + " " + std::to_string(item.image);
            if (item.state & TVIS_BOLD)
                line += " B";
            if (item.state & TVIS_EXPANDED)
                line += " +";
            lines.push_back(line);
        }
        return lines;
    }
    HTREEITEM ItemOf(const char* name)
    {
        CUserInfo* r = holder_.FindUser(name);
        return r ? static_cast<HTREEITEM>(r->treeItem) : nullptr;
    }
    void LoginAnswer()
    {
        // As the login answer lists them: headers and friends mixed, group 0 without a header.
        holder_.AddUser(Record("g1", 1, -1, "Family"), FALSE);
        holder_.AddUser(GroupFriend("reza", 1, -1, "Reza"), FALSE);
        holder_.AddUser(GroupFriend("mina", 1, 0, "Mina"), FALSE);
        holder_.AddUser(Record("g2", 2, -1, "Work", "office"), FALSE);
        holder_.AddUser(GroupFriend("omid", 2, -1), FALSE);
        holder_.AddUser(Record("ali", -1, 1, "Ali", "away"), FALSE);
        holder_.AddUser(Record("sara", -1, -1), FALSE);
        holder_.RedrawMainWindow();
    }

    HWND main_ = nullptr;
    CUserInfoHolder holder_;
    CMainTreeFriends tree_{holder_};
    std::vector<CUserInfo*> selections_;
    std::vector<UINT> commands_;
    std::vector<std::string> opened_;
};

TEST_F(FriendsTreeTest, RebuildsFromTheHolderWithImagesBoldAndExpansion)
{
    Paint();
    EXPECT_EQ(tree_.GetCount(), 0u);  // no groups: no items
    LoginAnswer();
    Paint();
    EXPECT_EQ(Dump(), (std::vector<std::string>{
                          "<server> 6 +",
                          "  Family 6 +",  // Mina is online: her group opens
                          "    Mina 3 B",
                          "    Reza 4",
                          "  Work (office) 5",  // nobody online: stays closed
                          "    omid 4",       // no display name: the name
                          "<own> 6 +",
                          "  sara 0",
                          "  Ali (away) 1 B",
                      }));
    // Nothing changed: a second paint leaves the items as they are.
    HTREEITEM mina = ItemOf("mina");
    InvalidateRect(tree_.m_hWnd, nullptr, TRUE);
    Paint();
    EXPECT_EQ(ItemOf("mina"), mina);
    EXPECT_EQ(tree_.GetItemFriend(mina), holder_.FindUser("mina"));
    EXPECT_EQ(tree_.GetItemFriend(tree_.GetServerItem()), nullptr);
    // The images come from the program's strip, seven of them.
    EXPECT_EQ(ImageList_GetImageCount(tree_.GetImageList(TVSIL_NORMAL)), 9);
}

TEST(FriendTreeImagesTest, CommittedFilesAreWhatTheScriptDraws)
{
    velor::testing::ExpectScriptMakesCommittedFiles("draw_friend_tree.py", "", {"skins/183.bmp", "skins/240.bmp"});
}

TEST_F(FriendsTreeTest, ASecondLoginAnswerAddsTheFriendsAgain)
{
    // The server may answer a login twice on one connection; the list takes what it is given.
    LoginAnswer();
    LoginAnswer();
    Paint();
    EXPECT_EQ(holder_.GetFriendCount(1), 4);
    EXPECT_EQ(holder_.GetGroup(1)->onlineCount, 2);
    EXPECT_EQ(Dump(), (std::vector<std::string>{
                          "<server> 6 +",
                          "  Family 6 +",
                          "    Mina 3 B",
                          "    Reza 4",
                          "    Mina 3 B",
                          "    Reza 4",
                          "  Work (office) 5",
                          "    omid 4",
                          "    omid 4",
                          "<own> 6 +",
                          "  sara 0",
                          "  Ali (away) 1 B",
                          "  sara 0",
                          "  Ali (away) 1 B",
                      }));
}

TEST_F(FriendsTreeTest, TheRootShowsTheServerAndTheOwnRole)
{
    for (int index : {0, 6})
        EXPECT_NE(CMainTreeFriends::ServerTitle(index), CMainTreeFriends::ServerTitle(index == 0 ? 6 : 0));
    // A server index without a title reads as 0.
    EXPECT_EQ(CMainTreeFriends::ServerTitle(7), CMainTreeFriends::ServerTitle(0));
    EXPECT_EQ(CMainTreeFriends::ServerTitle(-3), CMainTreeFriends::ServerTitle(0));
    CUserInfo ordinary = Record("me", -1, 0, "Me");
    CUserInfo privileged = Record("me", 3, 0, "Me");
    EXPECT_NE(CMainTreeFriends::OwnItemText(ordinary), CMainTreeFriends::OwnItemText(privileged));
    EXPECT_EQ(CMainTreeFriends::OwnItemText(ordinary).Left(3), "Me ");

    LoginAnswer();
    Paint();
    EXPECT_EQ(tree_.GetItemText(tree_.GetServerItem()), CMainTreeFriends::ServerTitle(2));
    EXPECT_EQ(tree_.GetItemText(tree_.GetOwnItem()), CMainTreeFriends::OwnItemText(g_OwnUserInfo));
}

TEST_F(FriendsTreeTest, PresenceChangesShowInTheTreeWithAlerts)
{
    LoginAnswer();
    Paint();
    // Omid comes online while his group is closed: the group opens, he is bold with image 3.
    ASSERT_NE(ApplyFriendPresence(holder_, GroupFriend("omid", 2, 0, "Omid"), CWnd::FromHandle(main_)), nullptr);
    // Ali changes between two online states: no alert.
    ApplyFriendPresence(holder_, Record("ali", -1, 3, "Ali", "busy"), CWnd::FromHandle(main_));
    // Mina goes offline.
    ApplyFriendPresence(holder_, GroupFriend("mina", 1, -1, "Mina"), CWnd::FromHandle(main_));
    Paint();
    EXPECT_EQ(Dump(), (std::vector<std::string>{
                          "<server> 6 +",
                          "  Family 6 +",
                          "    Mina 4",
                          "    Reza 4",
                          "  Work (office) 6 +",
                          "    omid 3 B",
                          "<own> 6 +",
                          "  sara 0",
                          "  Ali 1 B",  // the second info is emptied by a presence change
                      }));
    ASSERT_EQ(CFriendStatusAlertDlg::Alerts().size(), 2u);
    EXPECT_EQ(CFriendStatusAlertDlg::Alerts()[0]->GetFriendName(), "omid");
    EXPECT_EQ(CFriendStatusAlertDlg::Alerts()[1]->GetFriendName(), "mina");
    EXPECT_EQ(holder_.FindUser("omid")->previousState, 0);

    // An unknown user is added as a friend of its group.
    ASSERT_NE(ApplyFriendPresence(holder_, Record("nima", -1, 0), CWnd::FromHandle(main_)), nullptr);
    Paint();
    EXPECT_EQ(Dump()[7], "  nima 1 B");  // the newest first
}

TEST_F(FriendsTreeTest, TheUsersExpansionSurvivesRebuildsUntilAFriendComesOnline)
{
    LoginAnswer();
    Paint();
    HTREEITEM work = tree_.GetNextSiblingItem(tree_.GetChildItem(tree_.GetServerItem()));
    ASSERT_TRUE(tree_.Expand(work, TVE_EXPAND));
    EXPECT_EQ(tree_.GetItemImage(work), FRIEND_IMAGE_FOLDER_OPEN);
    holder_.AddUser(Record("new", -1, -1), TRUE);
    Paint();
    EXPECT_EQ(Dump()[4], "  Work (office) 6 +");
    work = tree_.GetNextSiblingItem(tree_.GetChildItem(tree_.GetServerItem()));
    ASSERT_TRUE(tree_.Expand(work, TVE_COLLAPSE));
    ASSERT_TRUE(tree_.Expand(tree_.GetOwnItem(), TVE_COLLAPSE));
    holder_.AddUser(Record("newer", -1, -1), TRUE);
    Paint();
    EXPECT_EQ(Dump()[4], "  Work (office) 5");
    EXPECT_EQ(Dump()[6], "<own> 5");
    // Omid comes online: the refresh opens his group.
    ApplyFriendPresence(holder_, GroupFriend("omid", 2, 0), CWnd::FromHandle(main_));
    Paint();
    EXPECT_EQ(Dump()[4], "  Work (office) 6 +");
}

TEST_F(FriendsTreeTest, SelectionDoubleClickAndSignOut)
{
    LoginAnswer();
    Paint();
    ASSERT_TRUE(tree_.SelectItem(ItemOf("sara")));
    EXPECT_EQ(holder_.GetSelectedUser(), holder_.FindUser("sara"));
    ASSERT_EQ(selections_.size(), 1u);
    EXPECT_EQ(selections_[0], holder_.FindUser("sara"));

    // A rebuild keeps the selection on its friend and tells nobody.
    holder_.AddUser(Record("new", -1, -1), TRUE);
    Paint();
    EXPECT_EQ(holder_.GetSelectedUser(), holder_.FindUser("sara"));
    EXPECT_EQ(tree_.GetSelectedItem(), ItemOf("sara"));
    EXPECT_EQ(selections_.size(), 1u);

    // A group item is no friend: the selection empties.
    ASSERT_TRUE(tree_.SelectItem(tree_.GetServerItem()));
    EXPECT_EQ(holder_.GetSelectedUser(), nullptr);

    SendMessageA(tree_.m_hWnd, WM_LBUTTONDBLCLK, 0, MAKELPARAM(5, 5));
    Pump();
    EXPECT_EQ(commands_, (std::vector<UINT>{ID_FRIEND_CONVERSATION}));

    // Sign-out empties the list before the tree paints: its items point at nothing held.
    HTREEITEM sara = ItemOf("sara");
    holder_.Clear();
    EXPECT_EQ(tree_.GetItemFriend(sara), nullptr);
    ASSERT_TRUE(tree_.SelectItem(sara));
    EXPECT_EQ(holder_.GetSelectedUser(), nullptr);
    Paint();
    EXPECT_EQ(tree_.GetCount(), 0u);
}

TEST_F(FriendsTreeTest, AlertsStackUpwardsAndMoveDown)
{
    LoginAnswer();
    Paint();
    for (const char* name : {"reza", "omid", "sara"})
        ApplyFriendPresence(holder_, Record(name, -1, 0), CWnd::FromHandle(main_));
    const auto& alerts = CFriendStatusAlertDlg::Alerts();
    ASSERT_EQ(alerts.size(), 3u);
    std::vector<CRect> places;
    for (auto* alert : alerts) {
        CRect r;
        alert->GetWindowRect(&r);
        places.push_back(r);
        EXPECT_TRUE(alert->IsWindowVisible());
        EXPECT_EQ(GetWindowLongA(alert->GetSafeHwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST, WS_EX_TOPMOST);
    }
    EXPECT_EQ(places[0].right, 1024);
    EXPECT_EQ(places[0].bottom, 738);
    EXPECT_EQ(places[1].bottom, places[0].top - 1);
    EXPECT_EQ(places[2].bottom, places[1].top - 1);
    // The main window keeps the activation.
    EXPECT_NE(GetActiveWindow(), alerts[2]->GetSafeHwnd());

    // The lowest goes by a click; the others move down one place each.
    CFriendStatusAlertDlg* lowest = alerts[0];
    velor::platform::InjectMouseAt(lowest->GetSafeHwnd(), WM_LBUTTONDOWN, POINT{4, 4});
    velor::platform::InjectMouseAt(lowest->GetSafeHwnd(), WM_LBUTTONUP, POINT{4, 4});
    Pump();
    EXPECT_EQ(opened_, (std::vector<std::string>{"reza"}));
    ASSERT_EQ(alerts.size(), 2u);
    CRect moved;
    alerts[0]->GetWindowRect(&moved);
    EXPECT_EQ(moved.bottom, 738);
    alerts[1]->GetWindowRect(&moved);
    EXPECT_EQ(moved.bottom, places[1].bottom);

    // The rest go when their time is up, once each.
    velor::platform::AdvanceClock(FRIEND_ALERT_LIFETIME_MS);
    Pump();
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(opened_.size(), 1u);
}

TEST_F(FriendsTreeTest, AnAlertClosesOnceWhenItsTimerAndAClickMeet)
{
    LoginAnswer();
    Paint();
    ApplyFriendPresence(holder_, Record("sara", -1, 0), CWnd::FromHandle(main_));
    ASSERT_EQ(CFriendStatusAlertDlg::Alerts().size(), 1u);
    HWND alert = CFriendStatusAlertDlg::Alerts()[0]->GetSafeHwnd();
    // The timer's time comes, and a click arrives before the pump gets to either.
    velor::platform::AdvanceClock(FRIEND_ALERT_LIFETIME_MS);
    velor::platform::InjectMouseAt(alert, WM_LBUTTONDOWN, POINT{4, 4});
    velor::platform::InjectMouseAt(alert, WM_LBUTTONUP, POINT{4, 4});
    // Sign-out meanwhile: the alert names its friend, it holds no record.
    holder_.Clear();
    Pump();
    EXPECT_FALSE(IsWindow(alert));
    EXPECT_TRUE(CFriendStatusAlertDlg::Alerts().empty());
    EXPECT_LE(opened_.size(), 1u);
    for (const auto& name : opened_)
        EXPECT_EQ(holder_.FindUser(name.c_str()), nullptr);
    EXPECT_EQ(velor::platform::LiveWindowRecords(), 2u);  // the main window and the tree
}

TEST_F(FriendsTreeTest, AlertShowsWhileTheMouseIsOverIt)
{
    LoginAnswer();
    ApplyFriendPresence(holder_, Record("sara", -1, 0), CWnd::FromHandle(main_));
    CFriendStatusAlertDlg* alert = CFriendStatusAlertDlg::Alerts().at(0);
    Pump();
    UpdateWindow(alert->GetSafeHwnd());
    auto shot = velor::platform::CaptureWindow(alert->GetSafeHwnd());
    ASSERT_TRUE(shot);
    EXPECT_EQ(velor::platform::ColorFromPixel(shot->At(0, 0)), RGB(0, 0, 0));  // the frame
    EXPECT_EQ(velor::platform::ColorFromPixel(shot->At(1, 1)), FRIEND_ALERT_BACK);
    velor::platform::InjectMouseAt(alert->GetSafeHwnd(), WM_MOUSEMOVE, POINT{3, 3});
    Pump();
    EXPECT_TRUE(alert->IsHighlighted());
    velor::platform::InjectMouse(WM_MOUSEMOVE, POINT{10, 10});
    Pump();
    EXPECT_FALSE(alert->IsHighlighted());
    // A press that is released outside opens nothing.
    velor::platform::InjectMouseAt(alert->GetSafeHwnd(), WM_LBUTTONDOWN, POINT{3, 3});
    velor::platform::InjectMouseAt(alert->GetSafeHwnd(), WM_LBUTTONUP, POINT{-40, 3});
    Pump();
    EXPECT_TRUE(opened_.empty());
    EXPECT_EQ(CFriendStatusAlertDlg::Alerts().size(), 1u);
}

TEST_F(FriendsTreeTest, BadPresenceInputDoesNoHarm)
{
    LoginAnswer();
    Paint();
    // Records cut from malformed payloads: missing fields, no name, huge group ids, junk.
    const char* payloads[] = {
        "", ";", ";;;;;;;|", "x", "x;99999999999;1;a;b;0;c|", "y;2147483647;0;;;0;|",
        "z;-2147483648;1;;;-2147483648;|", "ali;abc;def;;;zz;|", "w;3;1;\x01\x02;\xff;5",
    };
    for (const char* payload : payloads) {
        SCOPED_TRACE(payload);
        CString source(payload);
        CUserInfo record;
        ExtractUserRecord(source, record);
        ApplyFriendPresence(holder_, record, CWnd::FromHandle(main_));
        Paint();
    }
    EXPECT_EQ(ApplyFriendPresence(holder_, Record("", 0, 0), CWnd::FromHandle(main_)), nullptr);
    EXPECT_EQ(holder_.GetGroupCount(), 4);  // group 3 made for "w"; nothing beyond

    // A flood of changes: the tree keeps up and the alerts never leave the work area.
    for (int i = 0; i < 2000; ++i)
        ApplyFriendPresence(holder_, Record(("u" + std::to_string(i % 50)).c_str(), -1, (i / 50) % 2 ? 0 : -1),
                            CWnd::FromHandle(main_));
    Paint();
    for (auto* alert : CFriendStatusAlertDlg::Alerts()) {
        CRect r;
        alert->GetWindowRect(&r);
        EXPECT_GE(r.top, 0);
    }
    EXPECT_EQ(holder_.GetFriendCount(0), 4 + 50);  // ali, sara, "x", "z" and the flood's 50
}

}  // namespace
