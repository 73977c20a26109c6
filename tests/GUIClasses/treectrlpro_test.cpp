// CTreeCtrlPro driven through messages: items, images, bold, expansion, the custom drawing read
// back as pixels and checked against the tree's hit test, horizontal scrolling, the context
// menu and its veto.
#include "GUIClasses/TreeCtrlPro.h"

#include "GUIClasses/MyDialog.h"
#include "GUIClasses/PersianText.h"

#include "platform/display/paint.h"
#include "platform/gdi/surface.h"
#include "platform/res/resource.h"
#include "platform/win/clock.h"
#include "platform/win/testing.h"
#include "tests/support/win_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <fstream>
#include <unistd.h>

using namespace velor::controls;
namespace fs = std::filesystem;

namespace {

constexpr int kTreeId = 1006;
constexpr UINT kMenuId = 9100;
constexpr UINT kCmdProfile = 9101;

constexpr COLORREF kRed = RGB(220, 0, 0);
constexpr COLORREF kGreen = RGB(0, 160, 0);
constexpr COLORREF kMagenta = RGB(255, 0, 255);
constexpr COLORREF kBack = RGB(240, 240, 200);

int g_vetoCalls = 0;
BOOL g_vetoAnswer = TRUE;
int g_menuCalls = 0;
HMENU g_menuSeen = nullptr;
LRESULT g_drawAnswer = 0;

BOOL Veto(CWnd*)
{
    ++g_vetoCalls;
    return g_vetoAnswer;
}
void MenuHook(CWnd*, HMENU menu)
{
    ++g_menuCalls;
    g_menuSeen = menu;
}
LRESULT DrawAnswer(LPARAM argument)
{
    return g_drawAnswer + argument;
}

// A strip of two 16x16 images: 0 red, 1 green, each with a magenta (transparent) top-left
// 4x4 corner.
HBITMAP MakeStrip()
{
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 32, 16);
    HGDIOBJ old = SelectObject(dc, bitmap);
    for (int i = 0; i < 2; ++i) {
        HBRUSH b = CreateSolidBrush(i == 0 ? kRed : kGreen);
        RECT r{i * 16, 0, i * 16 + 16, 16};
        FillRect(dc, &r, b);
        DeleteObject(b);
        HBRUSH m = CreateSolidBrush(kMagenta);
        RECT corner{i * 16, 0, i * 16 + 4, 4};
        FillRect(dc, &corner, m);
        DeleteObject(m);
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    return bitmap;
}

class TreeCtrlProTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        velor::testing::InstallPlatformTestHooks();
        velor::platform::UseVirtualClock();
        velor::platform::UseHeadlessDisplay();
        RegisterControlClasses();
        ClearPopupMenus();
        SetUnscriptedPopupMenuHandler([](const ShownPopupMenu&) {
            ADD_FAILURE() << "a context menu opened that the test did not expect";
            return 0u;
        });
        // The program's resources with a context menu of the test's own.
        folder_ = fs::temp_directory_path() / ("treectrlpro-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        const char* source = std::getenv("VELOR_SOURCE_DIR");
        std::ofstream(folder_ / "velor.res")
            << "INCLUDE \"" << (source ? std::string(source) + "/resources/velor.res" : std::string("/dev/null")) << "\"\n"
            << "MENU " << kMenuId << "\n    POPUP \"friend\"\n        ITEM " << kCmdProfile
            << " \"Profile\"\n        SEPARATOR\n        ITEM 9102 \"Remove\" GRAYED\n    END\nEND\n";
        velor::platform::SetResourceFolder(folder_.string());

        g_vetoCalls = g_menuCalls = 0;
        g_vetoAnswer = TRUE;
        g_menuSeen = nullptr;
        g_drawAnswer = 0;
        parent_ = velor::testing::CreateTestWindow(
            [this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                if (m == WM_NOTIFY)
                    codes_.push_back(reinterpret_cast<const NMHDR*>(l)->code);
                if (m == WM_COMMAND)
                    commands_.push_back(LOWORD(w));
                return DefWindowProcA(h, m, w, l);
            },
            nullptr, WS_POPUP | WS_VISIBLE);
        MoveWindow(parent_, 0, 0, 300, 200, FALSE);
        ASSERT_TRUE(tree_.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 120), CWnd::FromHandle(parent_), kTreeId));
        images_ = new CImageList;
        images_->Create(16, 16, ILC_COLOR24 | ILC_MASK, 2, 0);
        HBITMAP strip = MakeStrip();
        EXPECT_EQ(images_->Add(strip, kMagenta), 0);
        DeleteObject(strip);
        tree_.SetImageList(*images_, TVSIL_NORMAL);
        tree_.SetOwnedImageList(images_);
        tree_.SetBkColor(kBack);

        root_ = tree_.InsertItem("Friends", 0, 0);
        ali_ = tree_.InsertItem("ali(away)", 1, 1, root_);
        sara_ = tree_.InsertItem("sara", 1, 1, root_);
        tree_.SetItemData(ali_, 42);
    }
    void TearDown() override
    {
        tree_.DestroyWindow();
        velor::platform::ResetCurrentThreadState();
        SetUnscriptedPopupMenuHandler(nullptr);
        velor::platform::SetResourceFolder("");
        std::error_code ec;
        fs::remove_all(folder_, ec);
        velor::platform::UseRealClock();
    }
    static void Pump()
    {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
    }
    std::shared_ptr<velor::platform::Surface> Shot()
    {
        InvalidateRect(tree_.m_hWnd, nullptr, TRUE);
        UpdateWindow(tree_.m_hWnd);
        return velor::platform::CaptureWindow(tree_.m_hWnd);
    }
    static COLORREF At(const velor::platform::Surface& s, int x, int y)
    {
        return velor::platform::ColorFromPixel(s.At(x, y));
    }
    void RightClick(POINT down, POINT up)
    {
        PostMessageA(tree_.m_hWnd, WM_RBUTTONDOWN, 0, MAKELPARAM(down.x, down.y));
        PostMessageA(tree_.m_hWnd, WM_RBUTTONUP, 0, MAKELPARAM(up.x, up.y));
        Pump();
    }
    RECT LabelRect(HTREEITEM item)
    {
        RECT r{};
        EXPECT_TRUE(tree_.GetItemRect(item, &r, TRUE));
        return r;
    }

    fs::path folder_;
    HWND parent_ = nullptr;
    CTreeCtrlPro tree_;
    CImageList* images_ = nullptr;
    HTREEITEM root_ = nullptr, ali_ = nullptr, sara_ = nullptr;
    std::vector<UINT> codes_;
    std::vector<UINT> commands_;
};

TEST_F(TreeCtrlProTest, ItemsExpansionAndNotifications)
{
    EXPECT_EQ(tree_.GetCount(), 3u);
    EXPECT_EQ(tree_.GetParentItem(ali_), root_);
    EXPECT_EQ(tree_.GetNextSiblingItem(ali_), sara_);
    EXPECT_EQ(tree_.GetItemData(ali_), 42u);
    std::vector<TreeItemState> items;
    ASSERT_TRUE(GetTreeItems(tree_.m_hWnd, items));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_FALSE(items[1].visible);  // under a collapsed group

    EXPECT_TRUE(tree_.Expand(root_, TVE_EXPAND));
    EXPECT_TRUE(tree_.GetItemState(root_, TVIS_EXPANDED) & TVIS_EXPANDED);
    EXPECT_EQ(codes_, (std::vector<UINT>{TVN_ITEMEXPANDINGA, TVN_ITEMEXPANDEDA}));
    codes_.clear();
    // A double click on the group collapses it again, after NM_DBLCLK.
    RECT group = LabelRect(root_);
    PostMessageA(tree_.m_hWnd, WM_LBUTTONDBLCLK, 0, MAKELPARAM(group.left + 3, group.top + 3));
    Pump();
    EXPECT_EQ(codes_, (std::vector<UINT>{NM_DBLCLK, TVN_ITEMEXPANDINGA, TVN_ITEMEXPANDEDA}));
    EXPECT_FALSE(tree_.GetItemState(root_, TVIS_EXPANDED) & TVIS_EXPANDED);
    // A leaf does not expand.
    EXPECT_FALSE(tree_.Expand(sara_, TVE_EXPAND));

    tree_.Expand(root_, TVE_EXPAND);
    codes_.clear();
    EXPECT_TRUE(tree_.SelectItem(sara_));
    EXPECT_EQ(tree_.GetSelectedItem(), sara_);
    EXPECT_EQ(codes_, (std::vector<UINT>{TVN_SELCHANGINGA, TVN_SELCHANGEDA}));
    EXPECT_TRUE(tree_.DeleteItem(sara_));
    EXPECT_EQ(tree_.GetSelectedItem(), nullptr);
    EXPECT_EQ(tree_.GetCount(), 2u);
    EXPECT_TRUE(tree_.DeleteAllItems());
    EXPECT_EQ(tree_.GetCount(), 0u);
}

// What the custom drawing shows is what the hit test answers: the item's image (its
// transparent corner shows the tree's background), its text, and nothing right of the label.
TEST_F(TreeCtrlProTest, HitTestMatchesTheDrawnPixels)
{
    tree_.Expand(root_, TVE_EXPAND);
    tree_.SetItemState(sara_, TVIS_BOLD, TVIS_BOLD);
    tree_.SelectItem(ali_);
    auto shot = Shot();
    ASSERT_TRUE(shot);
    const int rowHeight = static_cast<int>(SendMessageA(tree_.m_hWnd, TVM_GETITEMHEIGHT, 0, 0));
    for (HTREEITEM item : {root_, ali_, sara_}) {
        const int level = item == root_ ? 0 : 1;
        RECT row{};
        ASSERT_TRUE(tree_.GetItemRect(item, &row, FALSE));
        const int x0 = 2 + 15 * level;
        const COLORREF iconColor = item == root_ ? kRed : kGreen;
        // The image, and its transparent corner.
        EXPECT_EQ(At(*shot, x0 + 8, row.top + 8), iconColor);
        EXPECT_EQ(At(*shot, x0 + 1, row.top + 1), kBack);
        // Its edges are where the hit test puts them.
        EXPECT_EQ(At(*shot, x0, row.top + 8), iconColor);
        EXPECT_EQ(At(*shot, x0 + 15, row.top + 8), iconColor);
        EXPECT_NE(At(*shot, x0 - 1, row.top + 8), iconColor);
        EXPECT_NE(At(*shot, x0 + 16, row.top + 8), iconColor);
        UINT flags = 0;
        tree_.HitTest(CPoint(x0 + 15, row.top + 8), &flags);
        EXPECT_EQ(flags, static_cast<UINT>(TVHT_ONITEMICON));
        tree_.HitTest(CPoint(x0 + 16, row.top + 8), &flags);
        EXPECT_NE(flags, static_cast<UINT>(TVHT_ONITEMICON));
        EXPECT_EQ(tree_.HitTest(CPoint(x0 + 8, row.top + 8), &flags), item);
        EXPECT_EQ(flags, static_cast<UINT>(TVHT_ONITEMICON));
        // Some pixel of the text inside the label is ink, and hits the label.
        const RECT label = LabelRect(item);
        EXPECT_EQ(label.left, x0 + 16 + 5);
        bool ink = false;
        for (int x = label.left + 2; x < label.right && !ink; ++x)
            for (int y = row.top; y < row.top + rowHeight && !ink; ++y) {
                const COLORREF c = At(*shot, x, y);
                if (c != kBack && c != GetSysColor(COLOR_HIGHLIGHT)) {
                    ink = true;
                    EXPECT_EQ(tree_.HitTest(CPoint(x, y), &flags), item);
                    EXPECT_EQ(flags, static_cast<UINT>(TVHT_ONITEMLABEL));
                }
            }
        EXPECT_TRUE(ink);
        // Right of the label the row is background and hits the right area.
        EXPECT_EQ(At(*shot, label.right + 3, row.top + 8), kBack);
        EXPECT_EQ(tree_.HitTest(CPoint(label.right + 3, row.top + 8), &flags), item);
        EXPECT_EQ(flags, static_cast<UINT>(TVHT_ONITEMRIGHT));
    }
    // The selected item's label is filled with the highlight colour to its measured end.
    const RECT selected = LabelRect(ali_);
    EXPECT_EQ(At(*shot, selected.right - 2, selected.top + 3), GetSysColor(COLOR_HIGHLIGHT));
    // The bold item is measured bold: its label is wider than the same text drawn plain.
    const int boldWidth = LabelRect(sara_).right - LabelRect(sara_).left;
    tree_.SetItemState(sara_, 0, TVIS_BOLD);
    EXPECT_LT(LabelRect(sara_).right - LabelRect(sara_).left, boldWidth);
}

TEST_F(TreeCtrlProTest, DrawCallbackAnswersThePrepaint)
{
    g_drawAnswer = CDRF_NOTIFYPOSTPAINT;
    tree_.SetDrawCallback(DrawAnswer, 0);
    NMTVCUSTOMDRAW cd{};
    cd.nmcd.dwDrawStage = CDDS_PREPAINT;
    const LRESULT r = ReflectNotify(tree_.m_hWnd, NM_CUSTOMDRAW, &cd.nmcd.hdr);
    EXPECT_EQ(r, CDRF_NOTIFYPOSTPAINT | CDRF_NOTIFYITEMDRAW);
    // Handled by the tree itself: the parent never hears of its custom drawing.
    EXPECT_TRUE(std::find(codes_.begin(), codes_.end(), NM_CUSTOMDRAW) == codes_.end());
}

TEST_F(TreeCtrlProTest, HorizontalScrollingMovesTheDrawing)
{
    HTREEITEM wide = tree_.InsertItem("a very long friend name that is wider than the tree is", 1, 1);
    ASSERT_TRUE(tree_.GetStyle() & WS_HSCROLL);
    RECT before = LabelRect(wide);
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(tree_.m_hWnd, SB_HORZ, &si);
    struct {
        UINT code;
        int thumb;
        int want;
    } steps[] = {{SB_LINERIGHT, 0, 1}, {SB_LINERIGHT, 0, 2}, {SB_LINELEFT, 0, 1}, {SB_THUMBPOSITION, 30, 30},
                 {SB_PAGELEFT, 0, 0}, {SB_LINELEFT, 0, 0}, {SB_RIGHT, 0, si.nMax - static_cast<int>(si.nPage) + 1},
                 {SB_LEFT, 0, 0}};
    for (const auto& s : steps) {
        tree_.SendMessage(WM_HSCROLL, MAKEWPARAM(s.code, s.thumb), 0);
        EXPECT_EQ(GetScrollPos(tree_.m_hWnd, SB_HORZ), s.want) << s.code;
    }
    tree_.SendMessage(WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 10), 0);
    EXPECT_EQ(LabelRect(wide).left, before.left - 10);
    auto shot = Shot();
    RECT row{};
    tree_.GetItemRect(wide, &row, FALSE);
    EXPECT_EQ(At(*shot, 2 - 10 + 16 + 2, row.top + 8), kBack);  // the image moved out at the left
    EXPECT_EQ(At(*shot, 2 - 10 + 12, row.top + 8), kGreen);
}

TEST_F(TreeCtrlProTest, ContextMenu)
{
    tree_.Expand(root_, TVE_EXPAND);
    tree_.SetContextMenu(kMenuId);
    tree_.SetMenuCallback(MenuHook);
    const RECT ali = LabelRect(ali_);
    const RECT sara = LabelRect(sara_);
    const POINT onAli{ali.left + 4, ali.top + 4};

    // Disabled: nothing opens.
    RightClick(onAli, onAli);
    EXPECT_TRUE(ShownPopupMenus().empty());

    tree_.EnableContextMenu(TRUE);
    // Press and release on different items, or right of the label: nothing opens.
    RightClick(onAli, POINT{sara.left + 4, sara.top + 4});
    RightClick(POINT{ali.right + 5, ali.top + 4}, POINT{ali.right + 5, ali.top + 4});
    EXPECT_TRUE(ShownPopupMenus().empty());

    ScriptPopupMenuAnswer(kCmdProfile);
    RightClick(onAli, onAli);
    ASSERT_EQ(ShownPopupMenus().size(), 1u);
    const ShownPopupMenu shown = ShownPopupMenus()[0];
    EXPECT_EQ(shown.owner, parent_);
    EXPECT_EQ(shown.items, (std::vector<std::string>{"Profile", "", "Remove"}));
    POINT screen = onAli;
    ClientToScreen(tree_.m_hWnd, &screen);
    EXPECT_EQ(shown.point.x, screen.x);
    EXPECT_EQ(shown.point.y, screen.y);
    EXPECT_EQ(tree_.GetContextItem(), ali_);
    EXPECT_STREQ(tree_.GetContextName().GetString(), "ali");
    EXPECT_EQ(tree_.GetSelectedItem(), ali_);
    EXPECT_EQ(g_menuCalls, 1);
    EXPECT_FALSE(IsMenu(g_menuSeen));  // destroyed after it was shown
    Pump();
    EXPECT_EQ(commands_, (std::vector<UINT>{kCmdProfile}));

    // The icon counts as the item too; a name without '(' is whole.
    ScriptPopupMenuAnswer(0);
    RECT row{};
    tree_.GetItemRect(sara_, &row, FALSE);
    RightClick(POINT{2 + 15 + 8, row.top + 8}, POINT{2 + 15 + 8, row.top + 8});
    EXPECT_EQ(ShownPopupMenus().size(), 2u);
    EXPECT_STREQ(tree_.GetContextName().GetString(), "sara");

    // A name of any length is taken whole.
    const std::string longName(1500, 'n');
    tree_.SetItemText(sara_, (longName + "(away)").c_str());
    EXPECT_EQ(std::string(tree_.GetItemText(sara_).GetString()), longName + "(away)");
    ScriptPopupMenuAnswer(0);
    RightClick(POINT{2 + 15 + 8, row.top + 8}, POINT{2 + 15 + 8, row.top + 8});
    EXPECT_EQ(ShownPopupMenus().size(), 3u);
    EXPECT_EQ(std::string(tree_.GetContextName().GetString()), longName);
}

TEST_F(TreeCtrlProTest, VetoStopsTheMenuAfterTheSelection)
{
    tree_.Expand(root_, TVE_EXPAND);
    tree_.SetContextMenu(kMenuId);
    tree_.EnableContextMenu(TRUE);
    tree_.SetVetoCallback(Veto);
    g_vetoAnswer = FALSE;
    const RECT sara = LabelRect(sara_);
    RightClick(POINT{sara.left + 3, sara.top + 3}, POINT{sara.left + 3, sara.top + 3});
    EXPECT_EQ(g_vetoCalls, 1);
    EXPECT_TRUE(ShownPopupMenus().empty());
    EXPECT_EQ(tree_.GetSelectedItem(), sara_);
    EXPECT_EQ(tree_.GetContextItem(), nullptr);
    // A missing menu resource opens nothing either, and no menu is left behind.
    const int menusBefore = CountMenus();
    g_vetoAnswer = TRUE;
    tree_.SetContextMenu(4242);
    RightClick(POINT{sara.left + 3, sara.top + 3}, POINT{sara.left + 3, sara.top + 3});
    EXPECT_TRUE(ShownPopupMenus().empty());
    EXPECT_EQ(CountMenus(), menusBefore);
}

}  // namespace

// A right-to-left tree (the friends and room trees) is the mirror image of a left-to-right one,
// in its pixels and its hit test, and its horizontal bar is a real bar that scrolls it.
TEST_F(TreeCtrlProTest, ARightToLeftTreeIsMirroredAndItsBarScrollsIt)
{
    SetWindowLongA(tree_.m_hWnd, GWL_EXSTYLE, GetWindowLongA(tree_.m_hWnd, GWL_EXSTYLE) | WS_EX_LAYOUTRTL);
    tree_.Expand(root_, TVE_EXPAND);
    tree_.SelectItem(ali_);
    auto shot = Shot();
    ASSERT_TRUE(shot);
    const int width = 200;
    for (HTREEITEM item : {root_, ali_, sara_}) {
        const int lead = 2 + 15 * (item == root_ ? 0 : 1);  // from the right edge
        RECT row{};
        ASSERT_TRUE(tree_.GetItemRect(item, &row, FALSE));
        const COLORREF iconColor = item == root_ ? kRed : kGreen;
        const int imageLeft = width - lead - 16;
        EXPECT_EQ(At(*shot, imageLeft, row.top + 8), iconColor);
        EXPECT_EQ(At(*shot, imageLeft + 15, row.top + 8), iconColor);
        EXPECT_NE(At(*shot, imageLeft + 16, row.top + 8), iconColor);
        EXPECT_NE(At(*shot, imageLeft - 1, row.top + 8), iconColor);
        UINT flags = 0;
        EXPECT_EQ(tree_.HitTest(CPoint(imageLeft + 8, row.top + 8), &flags), item);
        EXPECT_EQ(flags, static_cast<UINT>(TVHT_ONITEMICON));
        tree_.HitTest(CPoint(width - lead + 1, row.top + 8), &flags);
        EXPECT_EQ(flags, static_cast<UINT>(TVHT_ONITEMINDENT));
        // The label ends 5 pixels left of the image, and its text is drawn inside it.
        const RECT label = LabelRect(item);
        EXPECT_EQ(label.right, imageLeft - 5);
        int inkLeft = width, inkRight = -1;
        for (int x = 0; x < width; ++x)
            for (int y = row.top; y < row.bottom; ++y) {
                const COLORREF c = At(*shot, x, y);
                if (x < imageLeft - 1 && c != kBack && c != GetSysColor(COLOR_HIGHLIGHT)) {
                    inkLeft = std::min(inkLeft, x);
                    inkRight = std::max(inkRight, x);
                }
            }
        EXPECT_GE(inkLeft, label.left);
        EXPECT_LT(inkRight, label.right);
        EXPECT_EQ(tree_.HitTest(CPoint(inkLeft, row.top + 8), &flags), item);
        EXPECT_EQ(flags, static_cast<UINT>(TVHT_ONITEMLABEL));
        // Left of the label is the row's far end.
        EXPECT_EQ(At(*shot, label.left - 3, row.top + 8), kBack);
        tree_.HitTest(CPoint(label.left - 3, row.top + 8), &flags);
        EXPECT_EQ(flags, static_cast<UINT>(TVHT_ONITEMRIGHT));
    }
    EXPECT_EQ(At(*shot, LabelRect(ali_).left + 2, LabelRect(ali_).top + 3), GetSysColor(COLOR_HIGHLIGHT));

    // A name wider than the tree: a real bar along the bottom, mirrored, whose start is at the
    // right; the rows end above it.
    EXPECT_EQ(GetStandardScrollBar(tree_.m_hWnd, SB_HORZ), nullptr);
    HTREEITEM wide = tree_.InsertItem("a very long friend name that is wider than the tree is", 1, 1);
    ASSERT_TRUE(tree_.GetStyle() & WS_HSCROLL);
    HWND bar = GetStandardScrollBar(tree_.m_hWnd, SB_HORZ);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(IsWindowVisible(bar));
    RECT treeRect{}, barRect{};
    GetWindowRect(tree_.m_hWnd, &treeRect);
    GetWindowRect(bar, &barRect);
    const int thickness = GetSystemMetrics(SM_CYHSCROLL);
    EXPECT_EQ(barRect.left, treeRect.left);
    EXPECT_EQ(barRect.right, treeRect.right);
    EXPECT_EQ(barRect.top, treeRect.bottom - thickness);
    EXPECT_EQ(barRect.bottom, treeRect.bottom);
    EXPECT_EQ(SendMessageA(tree_.m_hWnd, TVM_GETVISIBLECOUNT, 0, 0), LRESULT((120 - thickness) / SendMessageA(tree_.m_hWnd, TVM_GETITEMHEIGHT, 0, 0)));
    const RECT start = LabelRect(wide);
    EXPECT_LT(start.left, 0);  // its end is out of sight at the left

    // The arrow at the left end steps towards the end of the rows; the one at the right back.
    const int middle = thickness / 2;
    auto click = [&](POINT p) {
        velor::platform::InjectMouseAt(bar, WM_LBUTTONDOWN, p, 1);
        velor::platform::InjectMouseAt(bar, WM_LBUTTONUP, p);
        Pump();
    };
    click({3, middle});
    EXPECT_EQ(GetScrollPos(tree_.m_hWnd, SB_HORZ), 1);
    EXPECT_EQ(LabelRect(wide).left, start.left + 1);
    click({width - 3, middle});
    EXPECT_EQ(GetScrollPos(tree_.m_hWnd, SB_HORZ), 0);

    // Dragging the thumb from the right to the left end shows the row's far end.
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(tree_.m_hWnd, SB_HORZ, &si);
    const int track = width - 2 * thickness;
    const int thumb = int(track * (double(si.nPage) / (si.nMax - si.nMin + 1)));
    const POINT grab{width - 1 - thickness - thumb / 2, middle};
    velor::platform::InjectMouseAt(bar, WM_LBUTTONDOWN, grab, 1);
    Pump();  // the bar takes the mouse
    velor::platform::InjectMouseAt(bar, WM_MOUSEMOVE, {grab.x - width, middle}, 1);
    velor::platform::InjectMouseAt(bar, WM_LBUTTONUP, {grab.x - width, middle});
    Pump();
    EXPECT_EQ(GetScrollPos(tree_.m_hWnd, SB_HORZ), si.nMax - int(si.nPage) + 1);
    EXPECT_GE(LabelRect(wide).left, 0);
    EXPECT_LE(LabelRect(wide).left, 5);

    // A tree that no longer needs its bar loses it.
    tree_.DeleteItem(wide);
    EXPECT_FALSE(tree_.GetStyle() & WS_HSCROLL);
    EXPECT_EQ(GetStandardScrollBar(tree_.m_hWnd, SB_HORZ), nullptr);
    EXPECT_FALSE(IsWindow(bar));
}

// More rows than the tree shows: a vertical bar at its side (the left when right to left) whose
// arrows and track scroll the rows.
TEST_F(TreeCtrlProTest, ManyRowsGetAVerticalBarThatScrollsThem)
{
    tree_.Expand(root_, TVE_EXPAND);
    EXPECT_FALSE(tree_.GetStyle() & WS_VSCROLL);
    std::vector<HTREEITEM> friends;
    for (int i = 0; i < 12; ++i)
        friends.push_back(tree_.InsertItem(("friend " + std::to_string(i)).c_str(), 1, 1, root_));
    ASSERT_TRUE(tree_.GetStyle() & WS_VSCROLL);
    EXPECT_FALSE(tree_.GetStyle() & WS_HSCROLL);
    const int thickness = GetSystemMetrics(SM_CXVSCROLL);
    const int rowHeight = static_cast<int>(SendMessageA(tree_.m_hWnd, TVM_GETITEMHEIGHT, 0, 0));
    const int page = 120 / rowHeight;
    for (const bool rtl : {false, true}) {
        SCOPED_TRACE(rtl ? "right to left" : "left to right");
        if (rtl) {
            SetWindowLongA(tree_.m_hWnd, GWL_EXSTYLE, GetWindowLongA(tree_.m_hWnd, GWL_EXSTYLE) | WS_EX_LAYOUTRTL);
            tree_.SendMessage(WM_SIZE, 0, MAKELPARAM(200, 120));  // the bars are placed again
        }
        HWND bar = GetStandardScrollBar(tree_.m_hWnd, SB_VERT);
        ASSERT_NE(bar, nullptr);
        RECT treeRect{}, barRect{};
        GetWindowRect(tree_.m_hWnd, &treeRect);
        GetWindowRect(bar, &barRect);
        EXPECT_EQ(barRect.left, rtl ? treeRect.left : treeRect.right - thickness);
        EXPECT_EQ(barRect.right - barRect.left, thickness);
        EXPECT_EQ(barRect.bottom - barRect.top, 120);
        SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
        GetScrollInfo(tree_.m_hWnd, SB_VERT, &si);
        EXPECT_EQ(si.nMax, 14);  // the group, ali, sara and twelve friends
        EXPECT_EQ(static_cast<int>(si.nPage), page);

        auto click = [&](int y) {
            velor::platform::InjectMouseAt(bar, WM_LBUTTONDOWN, {thickness / 2, y}, 1);
            velor::platform::InjectMouseAt(bar, WM_LBUTTONUP, {thickness / 2, y});
            Pump();
        };
        tree_.SendMessage(WM_VSCROLL, SB_TOP, 0);
        click(120 - 3);  // the down arrow
        EXPECT_EQ(tree_.GetNextItem(nullptr, TVGN_FIRSTVISIBLE), ali_);
        EXPECT_EQ(GetScrollPos(tree_.m_hWnd, SB_VERT), 1);
        click(120 - thickness - 3);  // the track below the thumb
        EXPECT_EQ(GetScrollPos(tree_.m_hWnd, SB_VERT), 1 + page);
        click(3);  // the up arrow
        EXPECT_EQ(GetScrollPos(tree_.m_hWnd, SB_VERT), page);
        // What the tree shows first is what the bar says.
        RECT first{};
        ASSERT_TRUE(tree_.GetItemRect(friends[size_t(page - 3)], &first, FALSE));
        EXPECT_EQ(first.top, 0);
    }
}

// A picture for people: a friends tree in Persian, right to left, with a name too long for it
// and its scroll bar. scripts/screenshots writes it into docs/screenshots.
TEST_F(TreeCtrlProTest, RightToLeftScreenshot)
{
    InstallIranSystemCharacterMap();
    HFONT font = CreateFontA(-15, 0, 0, 0, 100, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Iran System");
    tree_.DeleteAllItems();
    tree_.MoveWindow(0, 0, 230, 150);
    SetWindowLongA(tree_.m_hWnd, GWL_EXSTYLE, GetWindowLongA(tree_.m_hWnd, GWL_EXSTYLE) | WS_EX_LAYOUTRTL);
    tree_.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    // "Friends", "Family"; "Ali", "Sara", "Reza Mohammadi (at work and back at five in the
    // afternoon)", "Maryam"; in Windows-1256, reading order.
    auto persian = [](const char* cp1256) { return ReorderForDisplay(CString(cp1256)); };
    HTREEITEM friends = tree_.InsertItem(persian("\xCF\xE6\xD3\xCA\xC7\xE4"), 0, 0);
    tree_.InsertItem(persian("\xDA\xE1\xED"), 1, 1, friends);
    tree_.InsertItem(persian("\xD3\xC7\xD1\xC7"), 1, 1, friends);
    tree_.InsertItem(persian("\xD1\xD6\xC7 \xE3\xCD\xE3\xCF\xED (\xD3\xD1 \x98\xC7\xD1 \xE6 \xC8\xC7\xD2\x90\xD4\xCA "
                             "\xD3\xC7\xDA\xCA \x81\xE4\xCC \xDA\xD5\xD1)"),
                     1, 1, friends);
    HTREEITEM family = tree_.InsertItem(persian("\xCE\xC7\xE4\xE6\xC7\xCF\xE5"), 0, 0);
    tree_.InsertItem(persian("\xE3\xD1\xED\xE3"), 1, 1, family);
    tree_.Expand(friends, TVE_EXPAND);
    tree_.Expand(family, TVE_EXPAND);
    tree_.SelectItem(tree_.GetChildItem(friends));
    ASSERT_NE(GetStandardScrollBar(tree_.m_hWnd, SB_HORZ), nullptr);
    UpdateWindow(GetStandardScrollBar(tree_.m_hWnd, SB_HORZ));
    Shot();
    const char* dir = std::getenv("VELOR_SCREENSHOT_DIR");
    const std::string path = std::string(dir && *dir ? dir : ::testing::TempDir().c_str()) + "/controls-tree-rtl.png";
    EXPECT_TRUE(velor::platform::SaveWindowPng(tree_.m_hWnd, path));
    tree_.SendMessage(WM_SETFONT, 0, FALSE);
    DeleteObject(font);
}
