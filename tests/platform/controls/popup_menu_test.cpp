// The popup menu's own loop, driven by real key and mouse messages: each row's input is a chain
// of steps run inside the loop, each posting its messages and then the next step behind them,
// so that mouse steps can aim at the items open at that moment; the row checks what
// TrackPopupMenu returns and what reached the windows.
#include "tests/platform/controls/controls_fixture.h"

#include "platform/controls/menu.h"

#include <functional>
#include <string>
#include <vector>

namespace velor::testing {
namespace {

// Command ids of MakeMenu's items. With TPM_RETURNCMD a row expects one of these, or 0 when the
// loop ends with nothing chosen.
constexpr UINT kOpen = 101, kSave = 102, kGrayed = 103, kSubFirst = 201, kSubSecond = 202;
// A private message handled only by stepper_. Its wParam is the index of the step to run, so the
// chain moves one step per delivered message.
constexpr UINT kStep = WM_APP + 1;

// The menu of most rows: "&Open", "&Save", a separator, a grayed item, a submenu "&More".
HMENU MakeMenu()
{
    // The submenu is built first because its handle is what the MF_POPUP item at position 4
    // carries.
    HMENU sub = CreatePopupMenu();
    AppendMenuA(sub, MF_STRING, kSubFirst, "&First");
    AppendMenuA(sub, MF_STRING, kSubSecond, "S&econd");
    HMENU menu = CreatePopupMenu();
    // The rows address items by position: 0 Open, 1 Save, 2 the separator, 3 the grayed item, 4
    // the submenu.
    AppendMenuA(menu, MF_STRING, kOpen, "&Open\tCtrl+O");
    AppendMenuA(menu, MF_STRING, kSave, "&Save");
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING | MF_GRAYED, kGrayed, "&Gone");
    AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "&More");
    return menu;
}

// Steps queued by Step, Keys, Click and Move before Track run inside TrackPopupMenu's own loop.
// StartSteps posts the first kStep just before the call, and the call does not return until the
// menu closes.
class PopupMenuLoopTest : public ControlsTest {
public:
    void SetUp() override
    {
        ControlsTest::SetUp();
        controls::SetUnscriptedPopupMenuHandler(nullptr);  // the real loop
        // other_ spans 600,500 to 700,600, away from the owner and the popup at 40,40, so a click
        // at 650,550 lands outside the menu.
        other_ = CreateTestWindow(
            [this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                if (m == WM_LBUTTONDOWN)
                    ++otherClicks;
                return DefWindowProcA(h, m, w, l);
            },
            nullptr, WS_POPUP | WS_VISIBLE);
        MoveWindow(other_, 600, 500, 100, 100, FALSE);
        stepper_ = CreateTestWindow([this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            // The bound check makes a stray kStep harmless, for example one left after Track has
            // cleared steps_.
            if (m == kStep && w < steps_.size()) {
                steps_[w]();
                // The next step is posted only after this one has posted its own messages, so it
                // queues behind them. A mouse step then measures items after earlier keys have
                // opened or closed submenus.
                if (w + 1 < steps_.size())
                    PostMessageA(h, kStep, w + 1, 0);
            }
            return DefWindowProcA(h, m, w, l);
        });
        // owner_ covers 0,0 to 300,200, so the popup shown at 40,40 opens over it. WM_COMMAND ids
        // and WM_CANCELMODE counts are recorded for the rows to check.
        owner_ = CreateTestWindow(
            [this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                if (m == WM_COMMAND)
                    commands.push_back(LOWORD(w));
                if (m == WM_CANCELMODE)
                    ++cancelModes;
                return DefWindowProcA(h, m, w, l);
            },
            nullptr, WS_POPUP | WS_VISIBLE);
        MoveWindow(owner_, 0, 0, 300, 200, FALSE);
        menu_ = MakeMenu();
    }
    void TearDown() override
    {
        DestroyMenu(menu_);
        ControlsTest::TearDown();
    }

    // Adds a step to the chain that Track starts.
    void Step(std::function<void()> step) { steps_.push_back(std::move(step)); }
    // The list is copied into the step because the initializer_list does not outlive this call.
    // Each key goes as a down and an up with lParam 1, to owner_ unless another window is given.
    void Keys(std::initializer_list<WPARAM> keys, HWND to = nullptr)
    {
        std::vector<WPARAM> list(keys);
        Step([this, list, to] {
            for (WPARAM k : list) {
                PostMessageA(to ? to : owner_, WM_KEYDOWN, k, 1);
                PostMessageA(to ? to : owner_, WM_KEYUP, k, 1);
            }
        });
    }
    // Only the first step is posted here; the stepper posts the rest. With an empty chain nothing
    // is posted.
    void StartSteps()
    {
        if (!steps_.empty())
            PostMessageA(stepper_, kStep, 0, 0);
    }
    // With a null window GetMenuItemRect fails when the item's popup is not open, which the EXPECT
    // reports. For a rect of 40,60 to 190,80 the centre is 115,70.
    POINT ItemCentre(HMENU menu, UINT position)
    {
        RECT r{};
        EXPECT_TRUE(GetMenuItemRect(nullptr, menu, position, &r)) << "item " << position << " is not open";
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // where() is called when the step runs, not when it is queued, so the point follows the menu
    // as it is then. The move goes first so the item under the cursor is tracked before the press.
    void Click(UINT down, UINT up, std::function<POINT()> where)
    {
        Step([=] {
            POINT p = where();
            platform::InjectMouse(WM_MOUSEMOVE, p);
            platform::InjectMouse(down, p);
            platform::InjectMouse(up, p);
        });
    }
    void Move(std::function<POINT()> where)
    {
        Step([=] { platform::InjectMouse(WM_MOUSEMOVE, where()); });
    }
    // A safety net: a row that leaves the menu open fails instead of hanging.
    void EscapeLast() { Keys({VK_ESCAPE}); }

    // menu_ is always shown at screen point 40,40.
    BOOL Track(UINT flags = TPM_RETURNCMD) { return TrackMenu(menu_, flags, 40, 40); }
    BOOL TrackMenu(HMENU menu, UINT flags, int x, int y)
    {
        // This must come before TrackPopupMenu. The call blocks until the menu closes, so the
        // first kStep is handled from inside the menu's loop.
        StartSteps();
        const BOOL result = TrackPopupMenu(menu, flags, x, y, 0, owner_, nullptr);
        Pump();  // what the loop left: steps after its end, key ups
        // Clearing lets the next row build its own chain, and the index check in the stepper
        // ignores any kStep still queued.
        steps_.clear();
        return result;
    }

    HWND owner_ = nullptr, other_ = nullptr, stepper_ = nullptr;
    HMENU menu_ = nullptr;
    std::vector<std::function<void()>> steps_;
    std::vector<UINT> commands;
    int cancelModes = 0;
    int otherClicks = 0;
};

// result is TrackPopupMenu's return value: a command id or 0 with TPM_RETURNCMD, TRUE or FALSE
// without it. beeps counts controls::Beeps after they are cleared just before Track.
struct LoopCase {
    const char* name;
    std::function<void(PopupMenuLoopTest&)> input;
    UINT flags;
    BOOL result;
    std::vector<UINT> commands;  // WM_COMMAND ids the owner got
    int beeps;
    int otherClicks;  // presses that reached the window outside the menu
};

class PopupMenuLoopCases : public PopupMenuLoopTest {
public:
    void Run(const LoopCase& c)
    {
        SCOPED_TRACE(c.name);
        c.input(*this);
        // Two Escapes follow every input: one closes an open submenu, the other the menu. A row
        // that ended the loop earlier leaves them to Track's Pump, posted to the owner.
        EscapeLast();
        EscapeLast();
        // Beeps are cleared after the steps are queued and right before Track, so only this row's
        // beeps count.
        controls::ClearBeeps();
        const BOOL result = Track(c.flags);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(commands, c.commands);
        EXPECT_EQ(static_cast<int>(controls::Beeps().size()), c.beeps);
        EXPECT_EQ(otherClicks, c.otherClicks);
        EXPECT_TRUE(controls::OpenPopupMenuWindows().empty());
        EXPECT_TRUE(GetCapture() == nullptr || GetCapture() == other_);  // no popup keeps it
    }
};

TEST_F(PopupMenuLoopCases, KeysMouseAndEndings)
{
    using T = PopupMenuLoopTest;
    const UINT R = TPM_RETURNCMD;
    const LoopCase cases[] = {
        {"Down selects the first item, Enter chooses it", [](T& t) { t.Keys({VK_DOWN, VK_RETURN}); }, R, kOpen, {}, 0, 0},
        {"Down twice chooses the second", [](T& t) { t.Keys({VK_DOWN, VK_DOWN, VK_RETURN}); }, R, kSave, {}, 0, 0},
        {"Up from nothing wraps to the last item, which opens its submenu",
         [](T& t) { t.Keys({VK_UP, VK_RETURN, VK_RETURN}); }, R, kSubFirst, {}, 0, 0},
        {"Down skips the separator and Enter on a grayed item does nothing",
         [](T& t) { t.Keys({VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}); }, R, 0, {}, 0, 0},
        {"Escape closes with nothing chosen", [](T& t) { t.Keys({VK_ESCAPE, VK_DOWN, VK_RETURN}); }, R, 0, {}, 0, 0},
        {"a mnemonic chooses its item", [](T& t) { t.Keys({'S'}); }, R, kSave, {}, 0, 0},
        {"a mnemonic of a submenu opens it, the submenu's mnemonic chooses",
         [](T& t) { t.Keys({'M', 'E'}); }, R, kSubSecond, {}, 0, 0},
        {"a grayed item's mnemonic chooses nothing", [](T& t) { t.Keys({'G'}); }, R, 0, {}, 0, 0},
        {"an unknown letter beeps", [](T& t) { t.Keys({'Q'}); }, R, 0, {}, 1, 0},
        {"Right opens the submenu, Left closes it again",
         [](T& t) { t.Keys({VK_UP, VK_RIGHT, VK_LEFT, VK_RETURN, VK_DOWN, VK_RETURN}); }, R, kSubSecond, {}, 0, 0},
        {"Escape in a submenu closes only the submenu",
         [](T& t) { t.Keys({VK_UP, VK_RIGHT, VK_ESCAPE, VK_UP, VK_UP, VK_RETURN}); }, R, kSave, {}, 0, 0},
        {"keys posted to another window of the thread are menu keys",
         [](T& t) { t.Keys({VK_DOWN, VK_RETURN}, t.other_); }, R, kOpen, {}, 0, 0},
        {"Alt closes the menu", [](T& t) { t.Keys({VK_MENU, VK_DOWN, VK_RETURN}); }, R, 0, {}, 0, 0},
        {"a click on an item chooses it",
         [](T& t) { t.Click(WM_LBUTTONDOWN, WM_LBUTTONUP, [&t] { return t.ItemCentre(t.menu_, 1); }); }, R, kSave,
         {}, 0, 0},
        {"a click on a separator or a grayed item chooses nothing",
         [](T& t) {
             // These clicks hit the separator and the grayed item; an expected 0 means neither
             // chose anything.
             t.Click(WM_LBUTTONDOWN, WM_LBUTTONUP, [&t] { return t.ItemCentre(t.menu_, 2); });
             t.Click(WM_LBUTTONDOWN, WM_LBUTTONUP, [&t] { return t.ItemCentre(t.menu_, 3); });
         },
         R, 0, {}, 0, 0},
        {"hovering a submenu item opens it; a click in the submenu chooses",
         [](T& t) {
             // The hover must be handled before the next step measures the submenu's item 0, which
             // exists only once the submenu is open.
             t.Move([&t] { return t.ItemCentre(t.menu_, 4); });
             t.Click(WM_LBUTTONDOWN, WM_LBUTTONUP, [&t] { return t.ItemCentre(GetSubMenu(t.menu_, 4), 0); });
         },
         R, kSubFirst, {}, 0, 0},
        {"the release of the press that opened the menu does not close it",
         [](T& t) {
             // A lone release at 20,20 over the owner, as if the press that opened the menu had
             // just ended. Down and Enter must still choose kOpen afterwards.
             t.Step([] { platform::InjectMouse(WM_LBUTTONUP, POINT{20, 20}); });
             t.Keys({VK_DOWN, VK_RETURN});
         },
         R, kOpen, {}, 0, 0},
        {"a click outside closes the menu and is not delivered",
         [](T& t) { t.Click(WM_LBUTTONDOWN, WM_LBUTTONUP, [] { return POINT{650, 550}; }); }, R, 0, {}, 0, 0},
        {"the right button chooses with TPM_RIGHTBUTTON",
         [](T& t) { t.Click(WM_RBUTTONDOWN, WM_RBUTTONUP, [&t] { return t.ItemCentre(t.menu_, 0); }); },
         R | TPM_RIGHTBUTTON, kOpen, {}, 0, 0},
        {"the right button does not choose without it",
         [](T& t) { t.Click(WM_RBUTTONDOWN, WM_RBUTTONUP, [&t] { return t.ItemCentre(t.menu_, 0); }); }, R, 0, {}, 0,
         0},
        {"WM_CANCELMODE posted to the owner ends it",
         [](T& t) {
             // Once WM_CANCELMODE ends the loop, the later Return reaches the owner as a plain
             // key, so the result is 0 rather than kOpen.
             t.Keys({VK_DOWN});
             t.Step([&t] { PostMessageA(t.owner_, WM_CANCELMODE, 0, 0); });
             t.Keys({VK_RETURN});
         },
         R, 0, {}, 0, 0},
        {"disabling the owner ends it", [](T& t) { t.Step([&t] { EnableWindow(t.owner_, FALSE); }); }, R, 0, {}, 0, 0},
        {"EndMenu ends it", [](T& t) { t.Step([] { EndMenu(); }); }, R, 0, {}, 0, 0},
        {"another window taking the capture ends it", [](T& t) { t.Step([&t] { SetCapture(t.other_); }); }, R, 0, {},
         0, 0},
        {"without TPM_RETURNCMD the owner gets WM_COMMAND and the call TRUE",
         [](T& t) { t.Keys({VK_DOWN, VK_RETURN}); }, 0, TRUE, {kOpen}, 0, 0},
        {"without TPM_RETURNCMD a dismissed menu returns FALSE", [](T& t) { t.Keys({VK_ESCAPE}); }, 0, FALSE, {}, 0, 0},
    };
    // Each row undoes what earlier rows changed. EnableWindow undoes the disabling row,
    // ReleaseCapture undoes SetCapture, and Pump drains leftover keys before the next run.
    for (const LoopCase& c : cases) {
        commands.clear();
        otherClicks = 0;
        EnableWindow(owner_, TRUE);
        ReleaseCapture();
        Pump();
        Run(c);
    }
}

// The filter hooks see every message of the loop with MSGF_MENU and the screen point; what
// they consume never reaches the menu.
TEST_F(PopupMenuLoopTest, MessageFilterHooksSeeAndConsume)
{
    struct Seen {
        int code;
        UINT message;
        POINT pt;
    };
    // The hook procedure is a captureless lambda turned into a function pointer, so it can reach
    // the log only through a static.
    static std::vector<Seen>* seen;
    std::vector<Seen> log;
    seen = &log;
    HHOOK hook = SetWindowsHookExA(
        WH_MSGFILTER,
        [](int code, WPARAM, LPARAM l) -> LRESULT {
            const MSG* m = reinterpret_cast<const MSG*>(l);
            seen->push_back({code, m->message, m->pt});
            // A nonzero return consumes the message. The menu never sees Down, so the later Enter
            // finds nothing selected.
            return m->message == WM_KEYDOWN && m->wParam == VK_DOWN;  // Down is taken
        },
        nullptr, 0);
    ASSERT_NE(hook, nullptr);
    // 250,150 is over the owner; the hook must see this same screen point in MSG::pt.
    Step([] { platform::InjectMouse(WM_MOUSEMOVE, POINT{250, 150}); });
    Keys({VK_DOWN, VK_RETURN});
    EscapeLast();
    EXPECT_EQ(Track(), 0);  // Enter had nothing selected
    ASSERT_TRUE(UnhookWindowsHookEx(hook));
    bool sawMove = false, sawDown = false;
    for (const Seen& s : log) {
        // Every logged message, keys and mouse alike, must carry MSGF_MENU.
        EXPECT_EQ(s.code, MSGF_MENU);
        if (s.message == WM_MOUSEMOVE) {
            sawMove = true;
            EXPECT_EQ(s.pt.x, 250);
            EXPECT_EQ(s.pt.y, 150);
        }
        sawDown = sawDown || s.message == WM_KEYDOWN;
    }
    EXPECT_TRUE(sawMove);
    EXPECT_TRUE(sawDown);
}

// Owner-drawn items are measured and drawn by the owner; the background brush paints the rest.
TEST_F(PopupMenuLoopTest, OwnerDrawnItemsAndBackgroundBrush)
{
    HMENU menu = CreatePopupMenu();
    // With MF_OWNERDRAW the last argument is item data, not text. The owner must get the same
    // value back as itemData in WM_MEASUREITEM.
    AppendMenuA(menu, MF_OWNERDRAW, 7, reinterpret_cast<LPCSTR>(0x1234));
    AppendMenuA(menu, MF_STRING, 8, "Plain");
    HBRUSH red = CreateSolidBrush(RGB(200, 0, 0));
    // The fields in order are cbSize, fMask, dwStyle, cyMax, hbrBack, dwContextHelpID and
    // dwMenuData. Only hbrBack takes effect, because of MIM_BACKGROUND.
    MENUINFO info{sizeof info, MIM_BACKGROUND, 0, 0, red, 0, 0};
    ASSERT_TRUE(SetMenuInfo(menu, &info));
    std::vector<UINT> measured, drawn;
    // The owner is replaced so that its procedure answers the measure and draw messages that go to
    // the owner window.
    DestroyWindow(owner_);
    owner_ = CreateTestWindow(
        [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == WM_MEASUREITEM) {
                auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
                EXPECT_EQ(mis->CtlType, UINT(ODT_MENU));
                EXPECT_EQ(mis->itemData, ULONG_PTR(0x1234));
                measured.push_back(mis->itemID);
                // The size set here is checked again in WM_DRAWITEM, where the item's rect must be
                // 30 high.
                mis->itemWidth = 150;
                mis->itemHeight = 30;
                return TRUE;
            }
            if (m == WM_DRAWITEM) {
                auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(l);
                EXPECT_EQ(dis->CtlType, UINT(ODT_MENU));
                EXPECT_EQ(dis->rcItem.bottom - dis->rcItem.top, 30);
                // The last draw happens after Down has selected the item, so its state must
                // include ODS_SELECTED.
                drawn.push_back(dis->itemState);
                HBRUSH blue = CreateSolidBrush(RGB(0, 0, 200));
                FillRect(dis->hDC, &dis->rcItem, blue);
                DeleteObject(blue);
                return TRUE;
            }
            return DefWindowProcA(h, m, w, l);
        },
        nullptr, WS_POPUP | WS_VISIBLE);
    COLORREF item = 0, background = 0;
    // Down selects the owner-drawn item, so the capture shows it as drawn in its selected state.
    Keys({VK_DOWN});
    Step([&] {
        HWND popup = controls::OpenPopupMenuWindows().at(0);
        // UpdateWindow runs any pending paint, so the capture holds the drawn items.
        UpdateWindow(popup);
        auto pixels = platform::CaptureWindow(popup);
        RECT r;
        GetMenuItemRect(nullptr, menu, 0, &r);
        RECT w;
        GetWindowRect(popup, &w);
        // The item rect is in screen coordinates. Subtracting the window's origin gives capture
        // coordinates: item left 12 with window left 10 samples x 2+40=42.
        item = pixels->At(r.left - w.left + 40, r.top - w.top + 10);
        // This is sampled 5 pixels in from the popup's bottom-right corner, where the test expects
        // the background brush.
        background = pixels->At(pixels->width - 5, pixels->height - 5);
    });
    EscapeLast();
    EXPECT_EQ(TrackMenu(menu, TPM_RETURNCMD, 10, 10), 0);
    EXPECT_EQ(measured, std::vector<UINT>{7});
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.back() & ODS_SELECTED, UINT(ODS_SELECTED));
    EXPECT_EQ(item & 0xFFFFFF, 0x0000C8u) << std::hex << item;  // the owner's blue (pixels are 0x00RRGGBB)
    EXPECT_EQ(background & 0xFFFFFF, 0xC80000u) << std::hex << background;  // the menu's red brush
    DestroyMenu(menu);
    DeleteObject(red);
}

// A menu loaded from the resources, an empty one, a stale handle and a quit during the loop.
TEST_F(PopupMenuLoopTest, BadInputAndEdges)
{
    HMENU empty = CreatePopupMenu();
    EXPECT_EQ(GetMenuItemCount(empty), 0);
    // An empty menu chooses nothing; Escape ends its loop with 0.
    Keys({VK_DOWN, VK_RETURN, 'X', VK_ESCAPE});
    EXPECT_EQ(TrackMenu(empty, TPM_RETURNCMD, 5, 5), 0);
    EXPECT_TRUE(DestroyMenu(empty));
    EXPECT_FALSE(DestroyMenu(empty));  // a stale handle is harmless
    EXPECT_FALSE(IsMenu(empty));
    // Once the menu is destroyed the handle no longer names a menu, and TrackPopupMenu fails.
    EXPECT_FALSE(TrackPopupMenu(empty, TPM_RETURNCMD, 5, 5, 0, owner_, nullptr));

    HMENU trailing = CreatePopupMenu();
    // The text ends in the mnemonic marker with no letter after it.
    AppendMenuA(trailing, MF_STRING, 9, "Ends with &");
    // The first Return has nothing selected and does nothing. Down then selects the only item, and
    // the second Return chooses id 9.
    Keys({VK_RETURN, VK_DOWN, VK_RETURN});
    EXPECT_EQ(TrackMenu(trailing, TPM_RETURNCMD, 5, 5), 9);
    DestroyMenu(trailing);

    // One popup at a time: a second one asked for while the first runs fails at once.
    BOOL nested = TRUE;
    DWORD nestedError = 0;
    // This nested call is made from a step, so it runs while the outer menu's loop is active.
    Step([&] {
        nested = TrackPopupMenu(menu_, TPM_RETURNCMD, 0, 0, 0, owner_, nullptr);
        nestedError = GetLastError();
    });
    EscapeLast();
    EXPECT_EQ(Track(), 0);
    EXPECT_FALSE(nested);
    EXPECT_EQ(nestedError, 1446u);  // ERROR_POPUP_ALREADY_ACTIVE

    // The quit is queued before the call. The menu returns 0 and leaves WM_QUIT in the queue with
    // its exit code 3.
    PostQuitMessage(3);
    EXPECT_EQ(TrackPopupMenu(menu_, TPM_RETURNCMD, 40, 40, 0, owner_, nullptr), 0);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(m.wParam, WPARAM(3));
    Pump();

    // The record of shown menus stays bounded however many are shown.
    for (size_t i = 0; i < controls::kShownPopupMenuLimit + 10; ++i) {
        controls::ScriptPopupMenuAnswer(0);
        Track();
    }
    EXPECT_EQ(controls::ShownPopupMenus().size(), controls::kShownPopupMenuLimit);
}

}  // namespace
}  // namespace velor::testing

namespace velor::testing {
namespace {

// The alignment flags place the popup against the point; the screen's edges push it back.
TEST_F(PopupMenuLoopTest, AlignmentAndScreenEdges)
{
    // The screen size sets up the cases whose point lies at or beyond an edge.
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    struct Case {
        UINT flags;
        POINT at;
        // Expected corner from the popup's size (w, h).
        std::function<POINT(int, int)> corner;
    };
    // Example: TPM_RIGHTALIGN at x 300 with a 120-wide popup puts its left edge at 180. At sw-5
    // the popup would overflow, so it is pushed back to sw-w. Right-aligned at 5,-40 it would
    // start left of and above the screen, so it is pushed to 0,0.
    const Case cases[] = {
        {TPM_LEFTALIGN, {100, 80}, [](int, int) { return POINT{100, 80}; }},
        {TPM_RIGHTALIGN, {300, 80}, [](int w, int) { return POINT{300 - w, 80}; }},
        {TPM_CENTERALIGN, {300, 80}, [](int w, int) { return POINT{300 - w / 2, 80}; }},
        {TPM_BOTTOMALIGN, {100, 300}, [](int, int h) { return POINT{100, 300 - h}; }},
        {TPM_VCENTERALIGN | TPM_RIGHTALIGN, {300, 300}, [](int w, int h) { return POINT{300 - w, 300 - h / 2}; }},
        {TPM_LEFTALIGN, {sw - 5, sh - 5}, [sw, sh](int w, int h) { return POINT{sw - w, sh - h}; }},
        {TPM_RIGHTALIGN, {5, -40}, [](int, int) { return POINT{0, 0}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "flags " << c.flags << " at " << c.at.x << "," << c.at.y);
        RECT r{};
        // r is filled while the popup is open and read only after TrackPopupMenu returns.
        Step([&r] { GetWindowRect(controls::OpenPopupMenuWindows().at(0), &r); });
        EscapeLast();
        // TrackPopupMenu is called directly rather than through Track, so each case can pass its
        // own flags and point.
        StartSteps();
        EXPECT_EQ(TrackPopupMenu(menu_, c.flags | TPM_RETURNCMD, c.at.x, c.at.y, 0, owner_, nullptr), 0);
        Pump();
        steps_.clear();
        const POINT expected = c.corner(r.right - r.left, r.bottom - r.top);
        EXPECT_EQ(r.left, expected.x);
        EXPECT_EQ(r.top, expected.y);
    }
}

}  // namespace
}  // namespace velor::testing
