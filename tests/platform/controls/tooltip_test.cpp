/*
 * Checks the tooltip control on the headless display with a virtual clock. The fixture creates an
 * owner window and a tooltip owned by it. Add registers tools on the owner, Relay feeds it mouse
 * messages as TTM_RELAYEVENT, and State reads the control's internal state. The tests cover tool
 * replacement by window and id, the hover delay that only passes when the clock is advanced and
 * the queue pumped, callback text asked from the owner through WM_NOTIFY, deactivation, and
 * measuring in a set font.
 */
#include "platform/controls/commctrl.h"

#include "platform/display/paint.h"
#include "platform/gdi/surface.h"
#include "platform/win/clock.h"
#include "platform/win/testing.h"
#include "platform/win/windows.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace velor::controls;
using namespace velor::platform;

namespace {

// These record what OwnerProc was asked; SetUp zeroes the count before each test.
int g_dispInfoRequests = 0;
LPARAM g_lastDispInfoParam = 0;
char g_answer[32] = "from the owner";

// Answers TTN_GETDISPINFOA by pointing lpszText at g_answer, a global buffer, so the pointer stays
// valid after the handler returns.
LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_NOTIFY) {
        auto* info = reinterpret_cast<NMTTDISPINFOA*>(lParam);
        if (info->hdr.code == TTN_GETDISPINFOA) {
            ++g_dispInfoRequests;
            g_lastDispInfoParam = info->lParam;
            info->lpszText = g_answer;
            return TRUE;
        }
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Drains the queue without waiting, so a timer message only arrives if the virtual clock has
// already passed its time.
void Pump()
{
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&m);
}

class TooltipTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The virtual clock must be in place before any timer is set, so that AdvanceClock alone
        // decides when the hover delay runs out.
        UseVirtualClock();
        UseHeadlessDisplay();
        RegisterTooltipClass();
        WNDCLASSA wc{};
        wc.lpfnWndProc = OwnerProc;
        wc.lpszClassName = "TooltipOwner";
        RegisterClassA(&wc);
        owner_ = CreateWindowExA(0, "TooltipOwner", "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
        // Each tool names owner_ as its window, so TTN_GETDISPINFOA requests go to OwnerProc.
        tip_ = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                               0, 0, 0, 0, owner_, nullptr, nullptr, nullptr);
        g_dispInfoRequests = 0;
    }
    void TearDown() override
    {
        // Thread state is reset first; the real clock then comes back so that later tests are not
        // left on the virtual one.
        ResetCurrentThreadState();
        UseRealClock();
    }
    void Add(UINT_PTR id, RECT r, LPSTR text, LPARAM lParam = 0)
    {
        TOOLINFOA ti{};
        ti.cbSize = TTTOOLINFOA_V2_SIZE;
        ti.hwnd = owner_;
        ti.uId = id;
        ti.rect = r;
        ti.lpszText = text;
        ti.lParam = lParam;
        // An ASSERT inside a void helper only leaves Add, so the test goes on after a failed
        // TTM_ADDTOOLA.
        ASSERT_TRUE(SendMessageA(tip_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti)));
    }
    void Relay(UINT message, int x, int y)
    {
        // The point goes both into lParam as client coordinates and into the MSG's pt field.
        MSG m{owner_, message, 0, MAKELPARAM(x, y), 0, {x, y}};
        SendMessageA(tip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
    }
    TooltipState State()
    {
        TooltipState s;
        // EXPECT is used instead of ASSERT because gtest's ASSERT cannot be used in a function
        // that returns a value.
        EXPECT_TRUE(GetTooltipState(tip_, s));
        return s;
    }
    HWND owner_ = nullptr;
    HWND tip_ = nullptr;
};

}  // namespace

TEST_F(TooltipTest, ToolsAreKeptByWindowAndId)
{
    char a[] = "first", b[] = "second";
    Add(10, RECT{0, 0, 50, 50}, a);
    Add(11, RECT{50, 0, 100, 50}, b);
    Add(10, RECT{0, 0, 40, 40}, b);  // same window and id: replaced
    EXPECT_EQ(SendMessageA(tip_, TTM_GETTOOLCOUNT, 0, 0), 2);
    TooltipState s = State();
    EXPECT_EQ(s.tools[0].text, "second");
    EXPECT_EQ(s.tools[0].rect.right, 40);
    // The text was copied: changing the caller's buffer changes nothing.
    b[0] = 'X';
    EXPECT_EQ(State().tools[1].text, "second");
    TOOLINFOA del{};
    del.cbSize = TTTOOLINFOA_V2_SIZE;
    del.hwnd = owner_;
    del.uId = 10;
    SendMessageA(tip_, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&del));
    EXPECT_EQ(SendMessageA(tip_, TTM_GETTOOLCOUNT, 0, 0), 1);
    EXPECT_EQ(State().tools[0].id, 11u);
}

TEST_F(TooltipTest, RelayedMovesShowTheTipAfterTheDelayAndPressesHideIt)
{
    char text[] = "hello";
    Add(10, RECT{0, 0, 50, 50}, text);
    Relay(WM_MOUSEMOVE, 10, 10);
    // After a move inside the first tool, hoverTool is index 0, while the tip itself waits for the
    // delay.
    EXPECT_EQ(State().hoverTool, 0);
    Pump();
    EXPECT_FALSE(State().shown);
    // 600 ms of virtual time is enough for the hover timer to come due on the next Pump.
    AdvanceClock(600);
    Pump();
    EXPECT_TRUE(State().shown);
    EXPECT_EQ(State().shownText, "hello");
    EXPECT_TRUE(IsWindowVisible(tip_));
    Relay(WM_LBUTTONDOWN, 10, 10);
    EXPECT_FALSE(State().shown);
    EXPECT_FALSE(IsWindowVisible(tip_));
    Relay(WM_MOUSEMOVE, 150, 10);  // outside every tool
    EXPECT_EQ(State().hoverTool, -1);
}

TEST_F(TooltipTest, CallbackTextIsAskedFromTheOwnerWithTheToolsParam)
{
    // With text set to LPSTR_TEXTCALLBACKA, the tip asks OwnerProc for the text when it shows and
    // passes back 33010, the tool's lParam.
    Add(33010, RECT{0, 0, 50, 50}, LPSTR_TEXTCALLBACKA, 33010);
    Relay(WM_MOUSEMOVE, 5, 5);
    AdvanceClock(600);
    Pump();
    EXPECT_EQ(g_dispInfoRequests, 1);
    EXPECT_EQ(g_lastDispInfoParam, 33010);
    EXPECT_EQ(State().shownText, "from the owner");
}

TEST_F(TooltipTest, InactiveTipsNeverShow)
{
    char text[] = "x";
    Add(1, RECT{0, 0, 50, 50}, text);
    SendMessageA(tip_, TTM_ACTIVATE, FALSE, 0);
    Relay(WM_MOUSEMOVE, 5, 5);
    AdvanceClock(600);
    Pump();
    EXPECT_FALSE(State().shown);
}

TEST_F(TooltipTest, TheTipDrawsAndMeasuresInTheFontItWasGiven)
{
    // A face of 8-bit codes, as the program's Persian one is: 'A' is beh, 'B' is seen.
    char32_t map[256];
    // Starts from an identity map of the 256 codes and only moves 'A' and 'B' to Arabic letters.
    for (int i = 0; i < 256; ++i)
        map[i] = char32_t(i);
    map['A'] = 0x0628;
    map['B'] = 0x0633;
    SetFaceCharacterMap("Tip Code", map);
    HFONT font = CreateFontA(-24, 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Tip Code");
    char text[] = "AB BA";
    Add(10, RECT{0, 0, 50, 50}, text);

    // Each call shows the tip, records its rectangle and picture, then hides it with a press and
    // moves outside every tool, so the next call starts again from no hover.
    auto show = [&] {
        Relay(WM_MOUSEMOVE, 10, 10);
        AdvanceClock(600);
        Pump();
        EXPECT_TRUE(State().shown);
        RECT r{};
        GetWindowRect(tip_, &r);
        std::shared_ptr<Surface> image = CaptureWindow(tip_);
        Relay(WM_LBUTTONDOWN, 10, 10);
        Relay(WM_MOUSEMOVE, 150, 10);
        return std::make_pair(r, image);
    };
    const auto [plainRect, plain] = show();
    SendMessageA(tip_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(tip_, WM_GETFONT, 0, 0)), font);
    const auto [rect, image] = show();

    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32A(dc, text, 5, &size);
    SelectObject(dc, old);
    DeleteDC(dc);
    // The tip is expected to be the text's extent in that font plus 8 pixels wide and 4 high; for
    // a 60 by 28 extent that gives a 68 by 32 window.
    EXPECT_EQ(rect.right - rect.left, size.cx + 8);
    EXPECT_EQ(rect.bottom - rect.top, size.cy + 4);
    EXPECT_GT(rect.bottom - rect.top, plainRect.bottom - plainRect.top);
    ASSERT_TRUE(plain && image);
    EXPECT_NE(plain->pixels, image->pixels);
    DeleteObject(font);
}
