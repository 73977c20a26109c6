#include "platform/display/display_internal.h"
#include "platform/display/paint.h"

#include "platform/win/backend.h"
#include "platform/win/clock.h"
#include "platform/win/testing.h"
#include "platform/win/windows.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace velor::platform;

namespace {

struct Painted {
    std::vector<RECT> rects;
    std::vector<UINT> messages;
};
Painted* g_log = nullptr;
COLORREF g_fill = RGB(0, 128, 255);

// Paints its whole client area in g_fill and records what it was asked to paint.
LRESULT CALLBACK PaintProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (g_log && msg != WM_PAINT)
        g_log->messages.push_back(msg);
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        if (g_log)
            g_log->rects.push_back(ps.rcPaint);
        RECT all;
        GetClientRect(hwnd, &all);
        HBRUSH b = CreateSolidBrush(g_fill);
        FillRect(dc, &all, b);  // clipped to the update rectangle
        DeleteObject(b);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

void Pump()
{
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseHeadlessDisplay();
        WNDCLASSA wc{};
        wc.lpfnWndProc = PaintProc;
        wc.lpszClassName = "DisplayTestWindow";
        RegisterClassA(&wc);
        g_log = &log_;
        g_fill = RGB(0, 128, 255);
    }
    void TearDown() override
    {
        g_log = nullptr;
        ResetCurrentThreadState();
    }
    HWND Make(int x, int y, int w, int h, HWND parent = nullptr, bool visible = true)
    {
        DWORD style = (parent ? WS_CHILD : WS_POPUP) | (visible ? WS_VISIBLE : 0);
        return CreateWindowExA(0, "DisplayTestWindow", "t", style, x, y, w, h, parent, nullptr, nullptr, nullptr);
    }
    Painted log_;
};

}  // namespace

TEST_F(DisplayTest, ShownWindowsPaintOnceThroughThePump)
{
    HWND w = Make(10, 10, 40, 30);
    HWND hidden = Make(100, 100, 10, 10, nullptr, false);
    Pump();
    ASSERT_EQ(log_.rects.size(), 1u);
    EXPECT_EQ(log_.rects[0].right, 40);
    EXPECT_EQ(log_.rects[0].bottom, 30);
    EXPECT_EQ(PaintCount(hidden), 0);
    auto s = CaptureWindow(w);
    ASSERT_TRUE(s);
    EXPECT_EQ(ColorFromPixel(s->At(39, 29)), g_fill);
    Pump();
    EXPECT_EQ(log_.rects.size(), 1u);  // valid now: no further WM_PAINT
}

TEST_F(DisplayTest, InvalidationIsCollectedAndClipsThePaint)
{
    HWND w = Make(0, 0, 50, 50);
    Pump();
    g_fill = RGB(255, 0, 0);
    RECT a{5, 5, 10, 10}, b{20, 20, 30, 25};
    InvalidateRect(w, &a, FALSE);
    InvalidateRect(w, &b, FALSE);
    RECT pending;
    EXPECT_TRUE(GetUpdateRect(w, &pending, FALSE));
    Pump();
    ASSERT_EQ(log_.rects.size(), 2u);
    EXPECT_EQ(log_.rects[1].left, 5);
    EXPECT_EQ(log_.rects[1].bottom, 25);
    auto s = CaptureWindow(w);
    EXPECT_EQ(ColorFromPixel(s->At(6, 6)), RGB(255, 0, 0));
    EXPECT_EQ(ColorFromPixel(s->At(40, 40)), RGB(0, 128, 255));  // outside: untouched
    EXPECT_FALSE(GetUpdateRect(w, &pending, FALSE));
    // A rectangle outside the client area invalidates nothing.
    RECT outside{60, 60, 70, 70};
    InvalidateRect(w, &outside, FALSE);
    EXPECT_FALSE(GetUpdateRect(w, &pending, FALSE));
}

TEST_F(DisplayTest, UpdateWindowPaintsAtOnceAndEraseComesFirst)
{
    HWND w = Make(0, 0, 20, 20);
    UpdateWindow(w);
    ASSERT_EQ(log_.rects.size(), 1u);
    ASSERT_FALSE(log_.messages.empty());
    EXPECT_EQ(std::count(log_.messages.begin(), log_.messages.end(), UINT(WM_ERASEBKGND)), 1);
    UpdateWindow(w);  // nothing pending: no paint
    EXPECT_EQ(log_.rects.size(), 1u);
}

TEST_F(DisplayTest, CaptureDrawsChildrenOverTheirParent)
{
    HWND parent = Make(0, 0, 30, 30);
    Pump();
    g_fill = RGB(0, 255, 0);
    HWND child = Make(10, 10, 5, 5, parent);
    Pump();
    auto s = CaptureWindow(parent);
    EXPECT_EQ(ColorFromPixel(s->At(12, 12)), RGB(0, 255, 0));
    EXPECT_EQ(ColorFromPixel(s->At(2, 2)), RGB(0, 128, 255));
    ShowWindow(child, SW_HIDE);
    s = CaptureWindow(parent);
    EXPECT_EQ(ColorFromPixel(s->At(12, 12)), RGB(0, 128, 255));
}

// Lets the mouse through, as a group box does over the controls it frames.
LRESULT CALLBACK FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_NCHITTEST)
        return HTTRANSPARENT;
    return PaintProc(hwnd, msg, wParam, lParam);
}

// Siblings stack in Z order: the first made (GW_CHILD) lies on top, for the pixels and for the
// mouse, except a window the mouse goes through, which lies under its siblings.
TEST_F(DisplayTest, OverlappingChildrenStackInZOrderAndAFrameLiesBeneath)
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = FrameProc;
    wc.lpszClassName = "DisplayTestFrame";
    RegisterClassA(&wc);
    HWND parent = Make(0, 0, 80, 80);
    Pump();
    const COLORREF first = RGB(0, 200, 0), second = RGB(200, 0, 0), frame = RGB(9, 9, 9), framed = RGB(0, 0, 200);
    g_fill = first;
    HWND a = Make(0, 0, 20, 20, parent);
    Pump();
    g_fill = second;
    HWND b = Make(10, 10, 20, 20, parent);
    Pump();
    g_fill = frame;
    HWND f = CreateWindowExA(0, "DisplayTestFrame", "", WS_CHILD | WS_VISIBLE, 40, 40, 40, 40, parent, nullptr,
                             nullptr, nullptr);
    Pump();
    g_fill = framed;
    HWND c = Make(50, 50, 10, 10, parent);
    Pump();
    auto s = CaptureWindow(parent);
    struct Case {
        int x, y;
        COLORREF pixel;
        HWND under;
    } cases[] = {
        {15, 15, first, a},   // a, made first, covers b
        {25, 25, second, b},
        {55, 55, framed, c},  // the frame lies beneath c
        {45, 45, frame, parent},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.x);
        EXPECT_EQ(ColorFromPixel(s->At(k.x, k.y)), k.pixel);
        EXPECT_EQ(WindowFromPoint(POINT{k.x, k.y}), k.under);
    }
    (void)f;
}

TEST_F(DisplayTest, MouseGoesToTheWindowUnderItOrToTheCapture)
{
    HWND a = Make(0, 0, 50, 50);
    HWND b = Make(100, 0, 50, 50);
    Pump();
    log_.messages.clear();
    InjectMouse(WM_MOUSEMOVE, POINT{110, 20});
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE));
    EXPECT_EQ(m.hwnd, b);
    EXPECT_EQ(GET_X_LPARAM(m.lParam), 10);
    EXPECT_EQ(GET_Y_LPARAM(m.lParam), 20);
    SetCapture(a);
    InjectMouse(WM_LBUTTONUP, POINT{110, 20});
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_LBUTTONUP, WM_LBUTTONUP, PM_REMOVE));
    EXPECT_EQ(m.hwnd, a);
    EXPECT_EQ(GET_X_LPARAM(m.lParam), 110);
    ReleaseCapture();
    EXPECT_EQ(WindowFromPoint(POINT{500, 500}), nullptr);
}

// The display's second click of a pair is a double click only for a window whose class asks for
// double clicks; any other window gets a second button-down.
TEST_F(DisplayTest, SecondClickIsADoubleClickOnlyWhereTheClassAsksForIt)
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = PaintProc;
    wc.lpszClassName = "DisplayTestDoubleClicks";
    wc.style = CS_DBLCLKS;
    RegisterClassA(&wc);
    HWND plain = Make(0, 0, 50, 50);
    HWND wants = CreateWindowExA(0, "DisplayTestDoubleClicks", "d", WS_POPUP | WS_VISIBLE, 100, 0, 50, 50, nullptr,
                                 nullptr, nullptr, nullptr);
    Pump();
    const struct {
        UINT message;
        POINT at;
        bool second;
        HWND target;
        UINT delivered;
    } cases[] = {
        {WM_LBUTTONDOWN, {110, 10}, true, wants, WM_LBUTTONDBLCLK},
        {WM_RBUTTONDOWN, {110, 10}, true, wants, WM_RBUTTONDBLCLK},
        {WM_LBUTTONDOWN, {110, 10}, false, wants, WM_LBUTTONDOWN},
        {WM_LBUTTONDOWN, {10, 10}, true, plain, WM_LBUTTONDOWN},
        {WM_LBUTTONUP, {110, 10}, true, wants, WM_LBUTTONUP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        velor::display::DeliverMouse(c.message, c.at, 0, c.second);
        MSG m;
        ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(m.hwnd, c.target);
        EXPECT_EQ(m.message, c.delivered);
        Pump();
    }
}

TEST_F(DisplayTest, MouseLeaveComesOnceToATrackingWindow)
{
    HWND a = Make(0, 0, 50, 50);
    HWND b = Make(100, 0, 50, 50);
    InjectMouse(WM_MOUSEMOVE, POINT{10, 10});
    TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, a, 0};
    TrackMouseEvent(&t);
    Pump();
    log_.messages.clear();
    InjectMouse(WM_MOUSEMOVE, POINT{20, 10});  // still inside
    InjectMouse(WM_MOUSEMOVE, POINT{110, 10});
    InjectMouse(WM_MOUSEMOVE, POINT{10, 10});
    InjectMouse(WM_MOUSEMOVE, POINT{110, 10});  // tracking ended with the first leave
    Pump();
    EXPECT_EQ(std::count(log_.messages.begin(), log_.messages.end(), UINT(WM_MOUSELEAVE)), 1);
    EXPECT_EQ(MouseTrackingFlags(a), 0u);
    (void)b;
}

TEST_F(DisplayTest, SystemCommandsMoveAndMinimise)
{
    HWND w = Make(0, 0, 20, 20);
    SendMessageA(w, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
    EXPECT_EQ(MoveRequests(w), 1);
    SendMessageA(w, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(IsIconic(w));
}

TEST_F(DisplayTest, FlashingStartsAndStops)
{
    HWND w = Make(0, 0, 20, 20);
    FLASHWINFO f{sizeof f, w, FLASHW_TRAY | FLASHW_TIMER, 0, 0};
    EXPECT_FALSE(FlashWindowEx(&f));
    EXPECT_EQ(FlashFlags(w), DWORD(FLASHW_TRAY | FLASHW_TIMER));
    f.dwFlags = FLASHW_STOP;
    EXPECT_TRUE(FlashWindowEx(&f));
    EXPECT_EQ(FlashFlags(w), 0u);
}

TEST_F(DisplayTest, GdiObjectsOfPaintsAreReleased)
{
    GdiObjectCounts before = CountGdiObjects();
    HWND w = Make(0, 0, 20, 20);
    Pump();
    HDC dc = GetDC(w);
    ReleaseDC(w, dc);
    EXPECT_EQ(CountGdiObjects().Total(), before.Total());
}

// A real top-level window under SDL's offscreen (or dummy) video driver: opened, painted with the
// window's pixels, closed by its close box.
TEST_F(DisplayTest, SdlBackendOpensPaintsAndCloses)
{
    // The dummy driver keeps window surfaces in memory and needs no graphics stack.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (!UseSdlDisplay()) {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ASSERT_TRUE(UseSdlDisplay()) << SDL_GetError();
    }
    g_fill = RGB(200, 10, 20);
    HWND w = Make(30, 40, 64, 48);
    Pump();
    ASSERT_EQ(log_.rects.size(), 1u);
    SDL_Window* sdl = nullptr;
    for (Uint32 id = 1; id < 100 && !sdl; ++id)
        if (SDL_Window* candidate = SDL_GetWindowFromID(id)) {
            int cw, ch;
            SDL_GetWindowSize(candidate, &cw, &ch);
            if (cw == 64 && ch == 48)
                sdl = candidate;
        }
    ASSERT_NE(sdl, nullptr);
    SDL_Surface* surface = SDL_GetWindowSurface(sdl);
    ASSERT_NE(surface, nullptr);
    Uint32 px = 0;
    SDL_LockSurface(surface);
    std::memcpy(&px, static_cast<Uint8*>(surface->pixels) + 10 * surface->pitch + 10 * 4, 4);
    SDL_UnlockSurface(surface);
    Uint8 r, g, b;
    SDL_GetRGB(px, surface->format, &r, &g, &b);
    EXPECT_EQ(r, 200);
    EXPECT_EQ(g, 10);
    EXPECT_EQ(b, 20);

    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = SDL_GetWindowID(sdl);
    SDL_PushEvent(&close);
    for (int i = 0; i < 200 && IsWindow(w); ++i) {
        MSG m;
        if (GetMessageA(&m, nullptr, 0, 0) <= 0)
            break;
        DispatchMessageA(&m);
    }
    EXPECT_FALSE(IsWindow(w));
    DetachDisplay();
    UseHeadlessDisplay();
}

// The SDL window behind a window of the given size (the dummy driver keeps them in memory).
SDL_Window* SdlWindowOfSize(int w, int h)
{
    for (Uint32 id = 1; id < 200; ++id)
        if (SDL_Window* candidate = SDL_GetWindowFromID(id)) {
            int cw, ch;
            SDL_GetWindowSize(candidate, &cw, &ch);
            if (cw == w && ch == h)
                return candidate;
        }
    return nullptr;
}

class SdlDummyTest : public DisplayTest {
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        ASSERT_TRUE(UseSdlDisplay()) << SDL_GetError();
    }
    void TearDown() override
    {
        DetachDisplay();
        UseHeadlessDisplay();
        DisplayTest::TearDown();
    }
    static void PushWindowEvent(SDL_Window* w, Uint8 event)
    {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = event;
        e.window.windowID = SDL_GetWindowID(w);
        SDL_PushEvent(&e);
    }
};

// A drag follows the motion events' own movement, not the global mouse state (which some
// servers leave stale while the mouse is captured), and ends when the events say the button
// is up.
TEST_F(SdlDummyTest, DragFollowsTheMotionEvents)
{
    // Under a real server the pointer's own events (its buttons are up) come between these
    // made-up ones and rightly end the drag.
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "dummy") != 0)
        GTEST_SKIP() << "made-up motion events need the dummy driver";
    HWND w = Make(100, 100, 61, 43);
    Pump();
    SDL_Window* sdl = SdlWindowOfSize(61, 43);
    ASSERT_NE(sdl, nullptr);
    auto mouse = [sdl](Uint32 type, int x, int y, Uint32 state) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.windowID = SDL_GetWindowID(sdl);
            e.motion.x = x;
            e.motion.y = y;
            e.motion.state = state;
        } else {
            e.button.windowID = SDL_GetWindowID(sdl);
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.button.x = x;
            e.button.y = y;
        }
        SDL_PushEvent(&e);
        Pump();
    };
    mouse(SDL_MOUSEBUTTONDOWN, 5, 5, SDL_BUTTON_LMASK);  // the press that starts the drag
    SendMessageA(w, WM_SYSCOMMAND, SC_MOVE | 2 /* HTCAPTION */, 0);
    mouse(SDL_MOUSEMOTION, 15, 8, SDL_BUTTON_LMASK);  // relative to the window where it was
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 110);
    EXPECT_EQ(r.top, 103);
    mouse(SDL_MOUSEMOTION, 5, 15, SDL_BUTTON_LMASK);  // relative to where it is now
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 110);
    EXPECT_EQ(r.top, 113);
    EXPECT_EQ(r.right - r.left, 61);
    mouse(SDL_MOUSEBUTTONUP, 5, 15, 0);  // the drag ends
    mouse(SDL_MOUSEMOTION, 40, 40, 0);
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 110);
    EXPECT_EQ(r.top, 113);
}

// The server giving the keyboard to another of our windows and back leaves the focus on the
// child that had it; a popup menu's window never takes the activation.
TEST_F(SdlDummyTest, FocusGainedKeepsTheFocusedChild)
{
    HWND first = Make(0, 0, 57, 31);
    HWND top = Make(10, 10, 67, 41);
    HWND child = Make(5, 5, 20, 20, top);
    HWND popup = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, "DisplayTestWindow", "", WS_POPUP | WS_VISIBLE,
                                 30, 30, 71, 23, top, nullptr, nullptr, nullptr);
    Pump();
    SetActiveWindow(top);
    SetFocus(child);
    SDL_Window* sdlFirst = SdlWindowOfSize(57, 31);
    SDL_Window* sdlTop = SdlWindowOfSize(67, 41);
    SDL_Window* sdlPopup = SdlWindowOfSize(71, 23);
    ASSERT_TRUE(sdlFirst && sdlTop && sdlPopup);
    EXPECT_TRUE(SDL_GetWindowFlags(sdlPopup) & SDL_WINDOW_SKIP_TASKBAR);

    PushWindowEvent(sdlPopup, SDL_WINDOWEVENT_FOCUS_GAINED);
    Pump();
    EXPECT_EQ(GetActiveWindow(), top);
    EXPECT_EQ(GetFocus(), child);

    PushWindowEvent(sdlFirst, SDL_WINDOWEVENT_FOCUS_GAINED);
    Pump();
    EXPECT_EQ(GetActiveWindow(), first);
    PushWindowEvent(sdlTop, SDL_WINDOWEVENT_FOCUS_GAINED);
    Pump();
    EXPECT_EQ(GetActiveWindow(), top);
    EXPECT_EQ(GetFocus(), child);
    DestroyWindow(popup);
}

// Under X11 the pump sleeps on the display connection alone (no timer): what the X server
// sends still wakes it, and what SDL holds back for a while (its X11 focus changes wait out a
// grace period) still arrives. Runs on an X server of its own (Xvfb, when installed).
class XvfbDisplayTest : public DisplayTest {
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
#if defined(__SANITIZE_ADDRESS__)
        // SDL's X11 driver leaves allocations of the system libraries it loads and unloads
        // again (libdbus among them) with no library left to name them by, so the leak check
        // cannot tell them from ours.
        GTEST_SKIP() << "SDL's X11 driver under AddressSanitizer";
#endif
        xvfb_ = std::make_unique<velor::testing::XvfbServer>();
        if (!xvfb_->Running())
            GTEST_SKIP() << "no Xvfb";
        UseRealClock();
    }
    void TearDown() override
    {
        DetachDisplay();
        UseHeadlessDisplay();
        xvfb_.reset();
        DisplayTest::TearDown();
    }
    std::unique_ptr<velor::testing::XvfbServer> xvfb_;
};

TEST_F(XvfbDisplayTest, WhatTheServerSendsWakesAPumpBlockedWithNoTimer)
{
    ASSERT_TRUE(UseSdlDisplay()) << SDL_GetError();
    static HWND s_activated = nullptr;
    s_activated = nullptr;
    WNDCLASSA wc{};
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_ACTIVATE && LOWORD(w) != WA_INACTIVE) {
            s_activated = h;
            PostMessageA(h, WM_USER + 1, 0, 0);
        }
        return PaintProc(h, m, w, l);
    };
    wc.lpszClassName = "XvfbTestWindow";
    RegisterClassA(&wc);
    HWND w = CreateWindowExA(0, "XvfbTestWindow", "x", WS_POPUP | WS_VISIBLE, 20, 20, 80, 60, nullptr, nullptr,
                             nullptr, nullptr);
    HWND other = Make(200, 200, 10, 10);
    SetActiveWindow(other);
    s_activated = nullptr;
    Pump();

    // A time-out of our own ends a wait that nothing woke, so a fault fails instead of hanging.
    SetTimer(other, 1, 5000, nullptr);
    SDL_Window* sdl = nullptr;
    for (Uint32 id = 1; id < 100 && !sdl; ++id)
        if (SDL_Window* candidate = SDL_GetWindowFromID(id)) {
            int cw = 0, ch = 0;
            SDL_GetWindowSize(candidate, &cw, &ch);
            if (cw == 80 && ch == 60)
                sdl = candidate;
        }
    ASSERT_NE(sdl, nullptr);
    SDL_SetWindowInputFocus(sdl);
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) {
        if (m.message == WM_TIMER && m.wParam == 1)
            break;
        DispatchMessageA(&m);
        if (m.message == WM_USER + 1)
            break;
    }
    EXPECT_EQ(m.message, UINT(WM_USER + 1)) << "the focus change never came";
    EXPECT_EQ(s_activated, w);
    KillTimer(other, 1);
}
