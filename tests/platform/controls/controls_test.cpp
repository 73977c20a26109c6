// Static, button, combo boxes, progress bar, trackbar, image lists, the key state the controls
// keep and notification reflection.
#include "platform/controls/richedit.h"
#include "platform/gdi/surface.h"
#include "tests/platform/controls/controls_fixture.h"

#include <climits>

using namespace velor::controls;
using velor::testing::ControlsTest;

namespace {

class ButtonTest : public ControlsTest {};

TEST_F(ButtonTest, AutoRadioButtonsUncheckTheirGroupOnly)
{
    // Groups follow the sibling order (the tab order): a, b, c, then d starts the next.
    for (int i = 0; i < 4; ++i)
        Make(WC_BUTTONA, BS_AUTORADIOBUTTON, i + 1, {0, i * 20, 50, i * 20 + 20});
    HWND a = GetWindow(parent_, GW_CHILD);
    HWND b = GetWindow(a, GW_HWNDNEXT);
    HWND c = GetWindow(b, GW_HWNDNEXT);
    HWND d = GetWindow(c, GW_HWNDNEXT);
    for (HWND first : {a, d})
        SetWindowLongA(first, GWL_STYLE, GetWindowLongA(first, GWL_STYLE) | WS_GROUP);
    SendMessageA(d, BM_SETCHECK, BST_CHECKED, 0);
    SendMessageA(a, BM_CLICK, 0, 0);
    SendMessageA(c, BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessageA(a, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessageA(b, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessageA(c, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageA(d, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(Count(WM_COMMAND, BN_CLICKED), 2);
}

// As a dialog makes them from its template: a (WS_GROUP), b, c, then d (WS_GROUP) and e. The
// group of a button runs in template order, whatever the handles are.
TEST_F(ButtonTest, RadioGroupsRunInTheOrderTheButtonsWereMade)
{
    std::vector<HWND> r;
    for (int i = 0; i < 5; ++i)
        r.push_back(Make(WC_BUTTONA, BS_AUTORADIOBUTTON | (i == 0 || i == 3 ? WS_GROUP : 0), i + 1,
                         {0, i * 20, 50, i * 20 + 20}));
    struct Case {
        int click;
        std::vector<int> checkedAfter;  // indexes into r
    } cases[] = {
        {2, {2, 4}},  // c unchecks a and b, not e of the next group
        {0, {0, 4}},
        {3, {0, 3}},  // d unchecks e only
    };
    SendMessageA(r[4], BM_SETCHECK, BST_CHECKED, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.click);
        SendMessageA(r[size_t(c.click)], BM_CLICK, 0, 0);
        std::vector<int> checked;
        for (int i = 0; i < 5; ++i)
            if (SendMessageA(r[size_t(i)], BM_GETCHECK, 0, 0) == BST_CHECKED)
                checked.push_back(i);
        EXPECT_EQ(checked, c.checkedAfter);
    }
}

// A group box comes before the controls it frames, so it lies over them in the Z order; the
// mouse and the pixels still reach them.
TEST_F(ButtonTest, AGroupBoxLetsTheMouseAndTheEyeThroughToWhatItFrames)
{
    Make(WC_BUTTONA, BS_GROUPBOX, 1, {0, 0, 200, 100}, "Proxy");
    HWND radio = Make(WC_BUTTONA, BS_AUTORADIOBUTTON | WS_GROUP, 2, {10, 30, 110, 50}, "Ver 4");
    Pump();
    velor::platform::InjectMouse(WM_LBUTTONDOWN, POINT{20, 40}, 0x0001);  // MK_LBUTTON
    velor::platform::InjectMouse(WM_LBUTTONUP, POINT{20, 40});
    Pump();
    EXPECT_EQ(SendMessageA(radio, BM_GETCHECK, 0, 0), BST_CHECKED);
    auto shown = velor::platform::CaptureWindow(parent_);
    auto own = velor::platform::CaptureWindow(radio);
    ASSERT_TRUE(shown && own);
    for (int x = 0; x < 100; x += 7)
        EXPECT_EQ(shown->At(10 + x, 40), own->At(x, 10)) << x;
}

TEST_F(ButtonTest, ClicksByMouseAndKey)
{
    HWND check = Make(WC_BUTTONA, BS_AUTOCHECKBOX, 5, {0, 0, 80, 20});
    HWND push = Make(WC_BUTTONA, BS_PUSHBUTTON, 6, {0, 30, 80, 50});
    struct {
        const char* name;
        HWND target;
        std::vector<std::pair<UINT, LPARAM>> input;
        int clicks;
    } cases[] = {
        {"press and release inside", push, {{WM_LBUTTONDOWN, MAKELPARAM(5, 5)}, {WM_LBUTTONUP, MAKELPARAM(6, 6)}}, 1},
        {"released outside", push,
         {{WM_LBUTTONDOWN, MAKELPARAM(5, 5)}, {WM_MOUSEMOVE, MAKELPARAM(200, 5)}, {WM_LBUTTONUP, MAKELPARAM(200, 5)}}, 0},
        {"back inside before release", push,
         {{WM_LBUTTONDOWN, MAKELPARAM(5, 5)}, {WM_MOUSEMOVE, MAKELPARAM(200, 5)}, {WM_MOUSEMOVE, MAKELPARAM(5, 5)},
          {WM_LBUTTONUP, MAKELPARAM(5, 5)}}, 1},
        {"a release without a press", push, {{WM_LBUTTONUP, MAKELPARAM(5, 5)}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notices.clear();
        for (const auto& [msg, lp] : c.input)
            PostMessageA(c.target, msg, 0, lp);
        Pump();
        EXPECT_EQ(Count(WM_COMMAND, BN_CLICKED), c.clicks);
    }
    notices.clear();
    SetFocus(check);
    Key(check, WM_KEYDOWN, VK_SPACE);
    Key(check, WM_KEYUP, VK_SPACE);
    EXPECT_EQ(SendMessageA(check, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(Count(WM_COMMAND, BN_CLICKED), 1);
    // Disabled buttons do not click.
    EnableWindow(check, FALSE);
    SendMessageA(check, BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessageA(check, BM_GETCHECK, 0, 0), BST_CHECKED);
}

// A square bitmap of one colour.
HBITMAP SolidBitmap(int side, COLORREF colour)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bm = CreateCompatibleBitmap(dc, side, side);
    HGDIOBJ old = SelectObject(dc, bm);
    RECT r{0, 0, side, side};
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    SelectObject(dc, old);
    DeleteDC(dc);
    return bm;
}

TEST_F(ButtonTest, StaticBitmapAndNotify)
{
    HWND s = Make(WC_STATICA, SS_BITMAP | SS_NOTIFY, 9, {0, 0, 20, 20});
    HBITMAP bm = SolidBitmap(8, RGB(10, 200, 30));
    EXPECT_EQ(SendMessageA(s, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bm)), 0);
    EXPECT_EQ(reinterpret_cast<HBITMAP>(SendMessageA(s, STM_GETIMAGE, IMAGE_BITMAP, 0)), bm);
    UpdateWindow(s);
    auto shot = velor::platform::CaptureWindow(s);
    ASSERT_TRUE(shot);
    EXPECT_EQ(velor::platform::ColorFromPixel(shot->At(3, 3)), RGB(10, 200, 30));
    PostMessageA(s, WM_LBUTTONDOWN, 0, 0);
    Pump();
    EXPECT_EQ(Count(WM_COMMAND, STN_CLICKED), 1);
    DestroyWindow(s);
    DeleteObject(bm);
}

// A check box given a picture shows it between its box and its text; with BS_BITMAP the
// picture stands in place of the text.
TEST_F(ButtonTest, ACheckBoxShowsItsPictureBesideItsBox)
{
    HBITMAP bm = SolidBitmap(16, RGB(10, 200, 30));
    for (const DWORD style : {DWORD(BS_AUTOCHECKBOX), DWORD(BS_AUTOCHECKBOX | BS_BITMAP)}) {
        HWND check = Make(WC_BUTTONA, style, 7, {0, 0, 160, 20});
        SetWindowTextA(check, "Allow to speak");
        const auto inkRightOf = [&](int from) {
            UpdateWindow(check);
            auto shot = velor::platform::CaptureWindow(check);
            int ink = 0;
            for (int y = 0; shot && y < 20; ++y)
                for (int x = from; x < 160; ++x)
                    ink += velor::platform::ColorFromPixel(shot->At(x, y)) == GetSysColor(COLOR_BTNTEXT);
            return ink;
        };
        const int textAlone = inkRightOf(17);
        SendMessageA(check, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bm));
        UpdateWindow(check);
        auto shot = velor::platform::CaptureWindow(check);
        ASSERT_TRUE(shot);
        // The box (13 wide), a gap of 4, then the picture.
        EXPECT_EQ(velor::platform::ColorFromPixel(shot->At(17 + 8, 10)), RGB(10, 200, 30)) << style;
        EXPECT_NE(velor::platform::ColorFromPixel(shot->At(5, 10)), RGB(10, 200, 30)) << style;
        if (style & BS_BITMAP)
            EXPECT_EQ(inkRightOf(17 + 16), 0);
        else
            EXPECT_EQ(inkRightOf(17 + 16), textAlone) << "the text moved past the picture, whole";
        DestroyWindow(check);
    }
    DeleteObject(bm);
}

class ComboTest : public ControlsTest {};

TEST_F(ComboTest, UserSelectionNotifiesProgramSelectionDoesNot)
{
    HWND combo = Make(WC_COMBOBOXA, CBS_DROPDOWNLIST, 1071, {10, 10, 150, 30});
    for (const char* s : {"Available", "Busy", "On the phone", "Not at desk"})
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    SendMessageA(combo, CB_SETITEMDATA, 2, 77);
    EXPECT_EQ(SendMessageA(combo, CB_SETCURSEL, 1, 0), 1);
    EXPECT_EQ(Count(WM_COMMAND, CBN_SELCHANGE), 0);
    char text[32] = {};
    GetWindowTextA(combo, text, sizeof text);
    EXPECT_STREQ(text, "Busy");
    EXPECT_EQ(SendMessageA(combo, CB_GETITEMDATA, 2, 0), 77);
    EXPECT_EQ(SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("on the PHONE")), 2);
    EXPECT_EQ(SendMessageA(combo, CB_SETCURSEL, 9, 0), CB_ERR);

    // A bad index drops the selection, as it did on Windows.
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    SetFocus(combo);
    Key(combo, WM_KEYDOWN, VK_DOWN);
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(Count(WM_COMMAND, CBN_SELCHANGE), 1);
    // A click drops the list; a click on its third row chooses that entry and closes it.
    PostMessageA(combo, WM_LBUTTONDOWN, 0, MAKELPARAM(5, 5));
    Pump();
    ComboState state;
    ASSERT_TRUE(GetComboState(combo, state));
    ASSERT_TRUE(state.dropped);
    const int h = static_cast<int>(SendMessageA(combo, CB_GETITEMHEIGHT, 0, 0));
    PostMessageA(state.list, WM_LBUTTONUP, 0, MAKELPARAM(5, 2 * h + 1));
    Pump();
    ASSERT_TRUE(GetComboState(combo, state));
    EXPECT_FALSE(state.dropped);
    EXPECT_EQ(state.curSel, 2);
    EXPECT_EQ(Count(WM_COMMAND, CBN_SELCHANGE), 2);
    // Choosing the entry already chosen changes nothing.
    Key(combo, WM_KEYDOWN, VK_END);
    Key(combo, WM_KEYDOWN, VK_END);
    EXPECT_EQ(Count(WM_COMMAND, CBN_SELCHANGE), 3);
}

TEST_F(ComboTest, OwnerDrawnBoxAsksItsParent)
{
    int measured = 0, drawn = 0;
    ULONG_PTR lastData = 0;
    HWND parent = velor::testing::CreateTestWindow(
        [&](HWND hw, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == WM_MEASUREITEM) {
                ++measured;
                reinterpret_cast<MEASUREITEMSTRUCT*>(l)->itemHeight = 20;
                return TRUE;
            }
            if (m == WM_DRAWITEM) {
                ++drawn;
                lastData = reinterpret_cast<DRAWITEMSTRUCT*>(l)->itemData;
                return TRUE;
            }
            return DefWindowProcA(hw, m, w, l);
        },
        nullptr, WS_POPUP | WS_VISIBLE);
    MoveWindow(parent, 0, 0, 200, 100, FALSE);
    HWND combo = CreateWindowExA(0, WC_COMBOBOXA, "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED, 0, 0,
                                 150, 24, parent, reinterpret_cast<HMENU>(1065), nullptr, nullptr);
    // Without CBS_HASSTRINGS the value is the item's data.
    SendMessageA(combo, CB_ADDSTRING, 0, 1234);
    SendMessageA(combo, CB_SETCURSEL, 0, 0);
    EXPECT_EQ(SendMessageA(combo, CB_GETITEMHEIGHT, 0, 0), 20);
    UpdateWindow(combo);
    EXPECT_EQ(measured, 1);
    EXPECT_GE(drawn, 1);
    EXPECT_EQ(lastData, 1234u);
}

TEST_F(ComboTest, ExtendedBoxKeepsImagesAndForwardsSelection)
{
    HWND ex = Make(WC_COMBOBOXEXA, CBS_DROPDOWNLIST, 1066, {10, 10, 150, 30});
    HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 1, 0);
    SendMessageA(ex, CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));
    const char* names[] = {"Server 0", "Server 2"};
    for (int i = 0; i < 2; ++i) {
        COMBOBOXEXITEMA item{};
        item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_LPARAM;
        item.iItem = -1;
        item.pszText = const_cast<LPSTR>(names[i]);
        item.iImage = i;
        item.iSelectedImage = i;
        item.lParam = i * 2;
        EXPECT_EQ(SendMessageA(ex, CBEM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)), i);
    }
    EXPECT_EQ(SendMessageA(ex, CB_GETCOUNT, 0, 0), 2);
    char buffer[32] = {};
    COMBOBOXEXITEMA get{};
    get.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_LPARAM;
    get.iItem = 1;
    get.pszText = buffer;
    get.cchTextMax = sizeof buffer;
    ASSERT_TRUE(SendMessageA(ex, CBEM_GETITEMA, 0, reinterpret_cast<LPARAM>(&get)));
    EXPECT_STREQ(buffer, "Server 2");
    EXPECT_EQ(get.iImage, 1);
    EXPECT_EQ(get.lParam, 2);
    HWND inner = reinterpret_cast<HWND>(SendMessageA(ex, CBEM_GETCOMBOCONTROL, 0, 0));
    SetFocus(inner);
    Key(inner, WM_KEYDOWN, VK_DOWN);
    EXPECT_EQ(SendMessageA(ex, CB_GETCURSEL, 0, 0), 0);
    // The parent hears it from the extended box, with its id.
    ASSERT_EQ(Count(WM_COMMAND, CBN_SELCHANGE), 1);
    for (const auto& n : notices)
        if (n.code == CBN_SELCHANGE) {
            EXPECT_EQ(n.id, 1066);
        }
    ImageList_Destroy(images);
}

class RangeControlsTest : public ControlsTest {
protected:
    // The range and position a progress bar or trackbar has, as its state and its own message say.
    static void ExpectRange(HWND control, int low, int high, int pos)
    {
        RangeState st;
        const bool track = GetTrackbarState(control, st);
        ASSERT_TRUE(track || GetProgressState(control, st));
        EXPECT_EQ(st.low, low);
        EXPECT_EQ(st.high, high);
        EXPECT_EQ(st.pos, pos);
        EXPECT_EQ(SendMessageA(control, track ? TBM_GETPOS : PBM_GETPOS, 0, 0), pos);
    }
};

TEST_F(RangeControlsTest, ProgressRangesAndPosition)
{
    HWND bar = Make(PROGRESS_CLASSA, 0, 1011, {0, 0, 100, 10});
    struct {
        UINT message;
        WPARAM w;
        LPARAM l;
        int low, high, pos;
    } steps[] = {
        {PBM_SETRANGE32, 0, 5000, 0, 5000, 0},
        {PBM_SETPOS, 2500, 0, 0, 5000, 2500},
        {PBM_SETPOS, 9000, 0, 0, 5000, 5000},
        {PBM_SETRANGE, 0, MAKELPARAM(0, 10), 0, 10, 10},
        {PBM_DELTAPOS, WPARAM(-4), 0, 0, 10, 6},
        {PBM_SETPOS, WPARAM(-3), 0, 0, 10, 0},
        // Steps past the end of an int stop at the end of the range.
        {PBM_SETRANGE32, 0, 100, 0, 100, 0},
        {PBM_SETPOS, 50, 0, 0, 100, 50},
        {PBM_DELTAPOS, WPARAM(INT_MAX), 0, 0, 100, 100},
        {PBM_SETSTEP, WPARAM(INT_MAX), 0, 0, 100, 100},
        {PBM_STEPIT, 0, 0, 0, 100, 100},
        {PBM_SETRANGE32, 7, 7, 7, 7, 7},
    };
    for (const auto& s : steps) {
        SendMessageA(bar, s.message, s.w, s.l);
        ExpectRange(bar, s.low, s.high, s.pos);
    }
    PBRANGE range{};
    EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range)), 7);
    // An empty range paints as empty, and does not fault.
    SendMessageA(bar, PBM_SETBARCOLOR, 0, RGB(255, 0, 0));
    UpdateWindow(bar);
    auto shot = velor::platform::CaptureWindow(bar);
    ASSERT_TRUE(shot);
    EXPECT_NE(velor::platform::ColorFromPixel(shot->At(50, 5)), RGB(255, 0, 0));
    SendMessageA(bar, PBM_SETRANGE32, 0, 4);
    SendMessageA(bar, PBM_SETPOS, 1, 0);
    UpdateWindow(bar);
    shot = velor::platform::CaptureWindow(bar);
    EXPECT_EQ(velor::platform::ColorFromPixel(shot->At(24, 5)), RGB(255, 0, 0));
    EXPECT_NE(velor::platform::ColorFromPixel(shot->At(25, 5)), RGB(255, 0, 0));
    // The widest range, whose length does not fit an int, half done.
    SendMessageA(bar, PBM_SETRANGE32, WPARAM(INT_MIN), INT_MAX);
    SendMessageA(bar, PBM_SETPOS, 0, 0);
    UpdateWindow(bar);
    shot = velor::platform::CaptureWindow(bar);
    EXPECT_EQ(velor::platform::ColorFromPixel(shot->At(49, 5)), RGB(255, 0, 0));
    EXPECT_NE(velor::platform::ColorFromPixel(shot->At(50, 5)), RGB(255, 0, 0));
}

// The program sets the range and the steps; the keys and the mouse move the thumb. A range
// wider than an int steps, follows the mouse and paints like a narrow one, and a step that would
// go past the end of an int stops at the end of the range.
TEST_F(RangeControlsTest, TrackbarRangesAndPosition)
{
    // The channel runs from x 5 to 105.
    HWND track = Make(TRACKBAR_CLASSA, 0, 1012, {0, 0, 110, 20});
    const LPARAM middle = MAKELPARAM(55, 10), rightEnd = MAKELPARAM(105, 10), leftEnd = MAKELPARAM(5, 10);
    struct {
        const char* name;
        UINT message;
        WPARAM w;
        LPARAM l;
        int low, high, pos;
    } steps[] = {
        {"range", TBM_SETRANGE, TRUE, MAKELPARAM(0, 100), 0, 100, 0},
        {"position", TBM_SETPOS, TRUE, 40, 0, 100, 40},
        {"position past the end", TBM_SETPOS, TRUE, 400, 0, 100, 100},
        {"page size", TBM_SETPAGESIZE, 0, 30, 0, 100, 100},
        {"page up", WM_KEYDOWN, VK_PRIOR, 0, 0, 100, 70},
        {"line size", TBM_SETLINESIZE, 0, 5, 0, 100, 70},
        {"line down", WM_KEYDOWN, VK_DOWN, 0, 0, 100, 75},
        {"a click in the middle", WM_LBUTTONDOWN, 0, middle, 0, 100, 50},
        {"its release", WM_LBUTTONUP, 0, middle, 0, 100, 50},
        {"minimum above the position", TBM_SETRANGEMIN, TRUE, 60, 60, 100, 60},
        {"lowest minimum", TBM_SETRANGEMIN, TRUE, INT_MIN, INT_MIN, 100, 60},
        {"highest maximum", TBM_SETRANGEMAX, TRUE, INT_MAX, INT_MIN, INT_MAX, 60},
        {"widest: a click in the middle", WM_LBUTTONDOWN, 0, middle, INT_MIN, INT_MAX, 0},
        {"widest: dragged to the right end", WM_MOUSEMOVE, 0, rightEnd, INT_MIN, INT_MAX, INT_MAX},
        {"widest: dragged to the left end", WM_MOUSEMOVE, 0, leftEnd, INT_MIN, INT_MAX, INT_MIN},
        {"widest: released there", WM_LBUTTONUP, 0, leftEnd, INT_MIN, INT_MAX, INT_MIN},
        {"widest: line up at the start", WM_KEYDOWN, VK_LEFT, 0, INT_MIN, INT_MAX, INT_MIN},
        {"widest: longest page", TBM_SETPAGESIZE, 0, INT_MAX, INT_MIN, INT_MAX, INT_MIN},
        {"widest: page down", WM_KEYDOWN, VK_NEXT, 0, INT_MIN, INT_MAX, -1},
        {"widest: page down again", WM_KEYDOWN, VK_NEXT, 0, INT_MIN, INT_MAX, INT_MAX - 1},
        {"widest: page down past the end", WM_KEYDOWN, VK_NEXT, 0, INT_MIN, INT_MAX, INT_MAX},
        {"widest: longest line", TBM_SETLINESIZE, 0, INT_MAX, INT_MIN, INT_MAX, INT_MAX},
        {"widest: line down at the end", WM_KEYDOWN, VK_RIGHT, 0, INT_MIN, INT_MAX, INT_MAX},
        {"widest: line up", WM_KEYDOWN, VK_UP, 0, INT_MIN, INT_MAX, 0},
        {"widest: line up again", WM_KEYDOWN, VK_UP, 0, INT_MIN, INT_MAX, INT_MIN + 1},
        {"widest: line up past the start", WM_KEYDOWN, VK_UP, 0, INT_MIN, INT_MAX, INT_MIN},
        {"widest: page up past the start", WM_KEYDOWN, VK_PRIOR, 0, INT_MIN, INT_MAX, INT_MIN},
        {"widest: end", WM_KEYDOWN, VK_END, 0, INT_MIN, INT_MAX, INT_MAX},
        {"widest: page up from the end", WM_KEYDOWN, VK_PRIOR, 0, INT_MIN, INT_MAX, 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        SendMessageA(track, s.message, s.w, s.l);
        ExpectRange(track, s.low, s.high, s.pos);
    }
    // The thumb of the widest range, half way, is drawn in the middle of the channel.
    UpdateWindow(track);
    auto shot = velor::platform::CaptureWindow(track);
    ASSERT_TRUE(shot);
    const COLORREF thumb = GetSysColor(COLOR_BTNTEXT);
    EXPECT_EQ(velor::platform::ColorFromPixel(shot->At(55, 4)), thumb);
    EXPECT_NE(velor::platform::ColorFromPixel(shot->At(20, 4)), thumb);
    EXPECT_NE(velor::platform::ColorFromPixel(shot->At(90, 4)), thumb);
}

TEST_F(RangeControlsTest, TrackbarMovesReachTheParent)
{
    std::vector<std::pair<int, int>> scrolls;  // code, position
    HWND parent = velor::testing::CreateTestWindow(
        [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == WM_HSCROLL) {
                scrolls.push_back({LOWORD(w), static_cast<int>(SendMessageA(reinterpret_cast<HWND>(l), TBM_GETPOS, 0, 0))});
                return 0;
            }
            return DefWindowProcA(h, m, w, l);
        },
        nullptr, WS_POPUP | WS_VISIBLE);
    MoveWindow(parent, 0, 0, 200, 50, FALSE);
    HWND track = CreateWindowExA(0, TRACKBAR_CLASSA, "", WS_CHILD | WS_VISIBLE, 0, 0, 110, 20, parent, nullptr, nullptr, nullptr);
    SendMessageA(track, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
    SendMessageA(track, TBM_SETPOS, TRUE, 40);
    EXPECT_TRUE(scrolls.empty());  // the program's own moves are silent
    SetFocus(track);
    Key(track, WM_KEYDOWN, VK_RIGHT);
    Key(track, WM_KEYDOWN, VK_END);
    EXPECT_EQ(scrolls, (std::vector<std::pair<int, int>>{{TB_LINEDOWN, 41}, {TB_ENDTRACK, 41}, {TB_BOTTOM, 100}, {TB_ENDTRACK, 100}}));
    scrolls.clear();
    // A drag: the channel runs from x 5 to 105.
    PostMessageA(track, WM_LBUTTONDOWN, 0, MAKELPARAM(55, 10));
    PostMessageA(track, WM_MOUSEMOVE, 0, MAKELPARAM(500, 10));
    PostMessageA(track, WM_LBUTTONUP, 0, MAKELPARAM(500, 10));
    Pump();
    EXPECT_EQ(scrolls, (std::vector<std::pair<int, int>>{{TB_THUMBTRACK, 50}, {TB_THUMBTRACK, 100}, {TB_THUMBPOSITION, 100}, {TB_ENDTRACK, 100}}));
}

class ScrollBarTest : public ControlsTest {};

// A bar control (SB_CTL) reports every press to its parent, with its own handle, and the parent
// moves it: arrows step a line, the track a page towards the press, the thumb follows a drag.
TEST_F(ScrollBarTest, ABarReportsArrowsTrackAndThumbToItsParent)
{
    struct Scroll {
        int code;
        int pos;
        bool operator==(const Scroll&) const = default;
    };
    std::vector<Scroll> scrolls;
    HWND bar = nullptr;
    HWND parent = velor::testing::CreateTestWindow(
        [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == WM_VSCROLL) {
                EXPECT_EQ(reinterpret_cast<HWND>(l), bar);
                scrolls.push_back({LOWORD(w), LOWORD(w) == SB_THUMBTRACK || LOWORD(w) == SB_THUMBPOSITION ? int(HIWORD(w)) : 0});
                return 0;
            }
            return DefWindowProcA(h, m, w, l);
        },
        nullptr, WS_POPUP | WS_VISIBLE);
    MoveWindow(parent, 0, 0, 100, 200, FALSE);
    // 16 wide and 116 long: arrows of 16 at both ends, a track of 84; range 0-99 with a page of
    // 25 gives a thumb of 21 that moves over 63 pixels for 75 positions.
    bar = CreateWindowExA(0, "ScrollBar", "", WS_CHILD | WS_VISIBLE | SBS_VERT, 0, 0, 16, 116, parent, nullptr, nullptr, nullptr);
    ASSERT_NE(bar, nullptr);
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 25, 0, 0};
    SendMessageA(bar, SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(&si));
    auto press = [&](int y) {
        PostMessageA(bar, WM_LBUTTONDOWN, 1, MAKELPARAM(8, y));
        PostMessageA(bar, WM_LBUTTONUP, 0, MAKELPARAM(8, y));
        Pump();
    };
    struct {
        const char* what;
        int y;
        std::vector<Scroll> expected;
    } cases[] = {
        {"top arrow", 5, {{SB_LINEUP, 0}, {SB_ENDSCROLL, 0}}},
        {"bottom arrow", 110, {{SB_LINEDOWN, 0}, {SB_ENDSCROLL, 0}}},
        {"track below the thumb", 80, {{SB_PAGEDOWN, 0}, {SB_ENDSCROLL, 0}}},
        {"the thumb itself, not moved", 20, {{SB_THUMBPOSITION, 0}, {SB_ENDSCROLL, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scrolls.clear();
        press(c.y);
        EXPECT_EQ(scrolls, c.expected);
    }
    // The parent moved it half way: the track above the thumb pages up.
    SetScrollPos(bar, SB_CTL, 37, TRUE);
    scrolls.clear();
    press(18);
    EXPECT_EQ(scrolls, (std::vector<Scroll>{{SB_PAGEUP, 0}, {SB_ENDSCROLL, 0}}));
    // A drag from the thumb's middle to below the track ends at the last position.
    scrolls.clear();
    SetScrollPos(bar, SB_CTL, 0, TRUE);
    PostMessageA(bar, WM_LBUTTONDOWN, 1, MAKELPARAM(8, 26));
    PostMessageA(bar, WM_MOUSEMOVE, 1, MAKELPARAM(8, 26 + 21));
    PostMessageA(bar, WM_MOUSEMOVE, 1, MAKELPARAM(8, 300));
    PostMessageA(bar, WM_LBUTTONUP, 0, MAKELPARAM(8, 300));
    Pump();
    EXPECT_EQ(scrolls, (std::vector<Scroll>{{SB_THUMBTRACK, 25}, {SB_THUMBTRACK, 75}, {SB_THUMBPOSITION, 75}, {SB_ENDSCROLL, 0}}));
    SCROLLINFO track{sizeof track, SIF_TRACKPOS, 0, 0, 0, 0, 0};
    GetScrollInfo(bar, SB_CTL, &track);
    EXPECT_EQ(track.nTrackPos, 75);
    DestroyWindow(parent);
}

// WS_VSCROLL and WS_HSCROLL give a window real bars along its edges (the vertical one at the
// left of a right-to-left window), which go when the style goes.
TEST_F(ScrollBarTest, AWindowsStandardBarsStandAtItsEdges)
{
    const int v = GetSystemMetrics(SM_CXVSCROLL), h = GetSystemMetrics(SM_CYHSCROLL);
    struct {
        const char* what;
        DWORD exStyle;
        RECT vertical;
        RECT horizontal;
    } cases[] = {
        {"left to right", 0, {200 - v, 0, 200, 100 - h}, {0, 100 - h, 200 - v, 100}},
        {"right to left", WS_EX_LAYOUTRTL, {0, 0, v, 100 - h}, {v, 100 - h, 200, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HWND w = CreateWindowExA(c.exStyle, "Static", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, 0, 0, 200,
                                 100, parent_, nullptr, nullptr, nullptr);
        EXPECT_EQ(GetStandardScrollBar(w, SB_VERT), nullptr);  // until it has a scroll state
        SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE, 0, 9, 3, 0, 0};
        SetScrollInfo(w, SB_VERT, &si, TRUE);
        SetScrollInfo(w, SB_HORZ, &si, TRUE);
        for (const auto& [bar, want] : {std::pair{SB_VERT, c.vertical}, std::pair{SB_HORZ, c.horizontal}}) {
            HWND control = GetStandardScrollBar(w, bar);
            ASSERT_NE(control, nullptr);
            RECT r{};
            GetWindowRect(control, &r);
            POINT origin{0, 0};
            ClientToScreen(w, &origin);
            EXPECT_EQ(r.left - origin.x, want.left);
            EXPECT_EQ(r.top - origin.y, want.top);
            EXPECT_EQ(r.right - origin.x, want.right);
            EXPECT_EQ(r.bottom - origin.y, want.bottom);
        }
        SetWindowLongA(w, GWL_STYLE, GetWindowLongA(w, GWL_STYLE) & ~LONG(WS_VSCROLL));
        SetScrollInfo(w, SB_VERT, &si, TRUE);
        EXPECT_EQ(GetStandardScrollBar(w, SB_VERT), nullptr);
        EXPECT_NE(GetStandardScrollBar(w, SB_HORZ), nullptr);
        DestroyWindow(w);
        EXPECT_EQ(GetStandardScrollBar(w, SB_HORZ), nullptr);
    }
}

class ImageListTest : public ControlsTest {};

TEST_F(ImageListTest, MaskedStripDrawsTransparently)
{
    // A strip of three 4x4 images; blue is the mask colour.
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP strip = CreateCompatibleBitmap(dc, 12, 4);
    HGDIOBJ old = SelectObject(dc, strip);
    const COLORREF colours[] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)};
    for (int i = 0; i < 3; ++i) {
        RECT r{i * 4, 0, i * 4 + 4, 4};
        HBRUSH b = CreateSolidBrush(colours[i]);
        FillRect(dc, &r, b);
        DeleteObject(b);
    }
    SetPixel(dc, 1, 1, RGB(0, 0, 255));  // a hole in the first image
    SelectObject(dc, old);
    HIMAGELIST list = ImageList_Create(4, 4, ILC_COLOR24 | ILC_MASK, 3, 0);
    EXPECT_EQ(ImageList_AddMasked(list, strip, RGB(0, 0, 255)), 0);
    EXPECT_EQ(ImageList_GetImageCount(list), 3);

    HBITMAP target = CreateCompatibleBitmap(dc, 8, 4);
    old = SelectObject(dc, target);
    RECT all{0, 0, 8, 4};
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &all, white);
    DeleteObject(white);
    EXPECT_TRUE(ImageList_Draw(list, 0, dc, 0, 0, ILD_TRANSPARENT));
    EXPECT_TRUE(ImageList_Draw(list, 2, dc, 4, 0, ILD_TRANSPARENT));  // all masked
    EXPECT_FALSE(ImageList_Draw(list, 3, dc, 0, 0, ILD_TRANSPARENT));
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 1, 1), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc, 5, 1), RGB(255, 255, 255));
    // Drawn normally, holes take the list's background colour.
    ImageList_SetBkColor(list, RGB(7, 7, 7));
    ImageList_Draw(list, 0, dc, 0, 0, ILD_NORMAL);
    EXPECT_EQ(GetPixel(dc, 1, 1), RGB(7, 7, 7));
    SelectObject(dc, old);
    EXPECT_TRUE(ImageList_Remove(list, -1));
    EXPECT_EQ(ImageList_GetImageCount(list), 0);
    EXPECT_TRUE(ImageList_Destroy(list));
    EXPECT_FALSE(ImageList_Destroy(list));
    EXPECT_EQ(ImageList_Add(list, strip, nullptr), -1);
    DeleteObject(strip);
    DeleteObject(target);
    DeleteDC(dc);
}

// ---- Menus ----

// Enabling and checking change only their own bits of an item, found by command (in a popup as
// well) or by position, and return the bits it had; an item that is not there gives -1.
TEST(MenuTest, EnableAndCheckChangeTheirOwnBits)
{
    HMENU menu = CreatePopupMenu();
    HMENU status = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING, 10, "Send file");
    AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(status), "Status");
    AppendMenuA(status, MF_STRING, 20, "Away");
    constexpr UINT kBits = MF_GRAYED | MF_DISABLED | MF_CHECKED;
    const struct {
        const char* name;
        bool check;  // CheckMenuItem, else EnableMenuItem
        UINT item;
        UINT flags;
        UINT returned;
        UINT sendFile, away;  // their bits afterwards
    } steps[] = {
        {"gray by command", false, 10, MF_GRAYED, 0, MF_GRAYED, 0},
        {"check it too", true, 10, MF_CHECKED, 0, MF_GRAYED | MF_CHECKED, 0},
        {"enable by position", false, 0, MF_BYPOSITION | MF_ENABLED, MF_GRAYED, MF_CHECKED, 0},
        {"check inside the popup", true, 20, MF_CHECKED, 0, MF_CHECKED, MF_CHECKED},
        {"disable inside the popup", false, 20, MF_DISABLED, 0, MF_CHECKED, MF_CHECKED | MF_DISABLED},
        {"uncheck by position", true, 0, MF_BYPOSITION | MF_UNCHECKED, MF_CHECKED, 0, MF_CHECKED | MF_DISABLED},
        {"no such command", false, 99, MF_GRAYED, UINT(-1), 0, MF_CHECKED | MF_DISABLED},
        {"no such position", true, 5, MF_BYPOSITION | MF_CHECKED, UINT(-1), 0, MF_CHECKED | MF_DISABLED},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.check ? CheckMenuItem(menu, s.item, s.flags) : EnableMenuItem(menu, s.item, s.flags), s.returned);
        EXPECT_EQ(GetMenuState(menu, 10, MF_BYCOMMAND) & kBits, s.sendFile);
        EXPECT_EQ(GetMenuState(menu, 20, MF_BYCOMMAND) & kBits, s.away);
    }
    DestroyMenu(menu);
}

// ---- Keyboard ----

TEST_F(ControlsTest, KeyStateFollowsTheKeyMessagesControlsGet)
{
    HWND edit = Make(WC_EDITA, 0, 3);
    EXPECT_GE(GetKeyState(VK_CONTROL), 0);
    Key(edit, WM_KEYDOWN, VK_CONTROL);
    EXPECT_LT(GetKeyState(VK_CONTROL), 0);
    Key(edit, WM_KEYUP, VK_CONTROL);
    EXPECT_GE(GetKeyState(VK_CONTROL), 0);
}

// ---- What every control answers alike ----

// Each control keeps the font it is given and repaints when asked to; one that draws its window
// text repaints when the text changes.
TEST_F(ControlsTest, EveryControlKeepsItsFontAndShowsItsText)
{
    HFONT font = CreateFontA(-13, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma");
    ASSERT_NE(font, nullptr);
    const struct {
        const char* cls;
        bool keepsFont;
        bool repaintsForFont;  // the extended box leaves it to the box inside it
        bool drawsText;
    } cases[] = {
        {WC_STATICA, true, true, true},
        {WC_BUTTONA, true, true, true},
        {WC_EDITA, true, true, true},
        {RICHEDIT_CLASSA, true, true, true},
        {WC_COMBOBOXA, true, true, false},
        {WC_COMBOBOXEXA, true, false, false},
        {WC_TREEVIEWA, true, true, false},
        {PROGRESS_CLASSA, false, false, false},
        {TRACKBAR_CLASSA, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cls);
        HWND h = Make(c.cls, 0, 40);
        UpdateWindow(h);
        if (c.keepsFont) {
            SendMessageA(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
            EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(h, WM_GETFONT, 0, 0)), font);
            EXPECT_EQ(GetUpdateRect(h, nullptr, FALSE) != FALSE, c.repaintsForFont);
            UpdateWindow(h);
        }
        if (c.drawsText) {
            SetWindowTextA(h, "Online");
            EXPECT_TRUE(GetUpdateRect(h, nullptr, FALSE));
            char text[16] = {};
            GetWindowTextA(h, text, sizeof text);
            EXPECT_STREQ(text, "Online");
        }
        EXPECT_TRUE(DestroyWindow(h));
    }
    DeleteObject(font);
}

// ---- Reflection ----

TEST_F(ControlsTest, NotificationsGoToTheControlFirst)
{
    HWND tree = Make(WC_TREEVIEWA, 0, 77, {0, 0, 100, 100});
    // The tree's own procedure takes nothing: the parent gets it.
    NMHDR hdr{};
    ReflectNotify(tree, NM_CLICK, &hdr);
    EXPECT_EQ(Count(WM_NOTIFY, NM_CLICK), 1);
    EXPECT_EQ(hdr.hwndFrom, tree);
    EXPECT_EQ(hdr.idFrom, 77u);
    // A subclass that answers OCM_NOTIFY keeps it from the parent.
    static WNDPROC s_old = nullptr;
    s_old = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
        tree, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == OCM_NOTIFY)
                return 5;
            return CallWindowProcA(s_old, h, m, w, l);
        })));
    EXPECT_EQ(ReflectNotify(tree, NM_CLICK, &hdr), 5);
    EXPECT_EQ(Count(WM_NOTIFY, NM_CLICK), 1);
}

}  // namespace
