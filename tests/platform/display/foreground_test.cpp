// Bringing a window to the foreground on the SDL2 backend raises the real window: on an Xvfb
// screen, two windows over one another, the one brought forward is the one whose pixels show.
// A window the window system moves is where the program thinks it is. A click read after the
// pointer moved on is where the button went down.
#include "platform/display/paint.h"
#include "tests/platform/display/xvfb_session.h"
#include "tests/support/win_test.h"

#include <SDL.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace {

std::vector<POINT> g_presses;  // where WM_LBUTTONDOWN came, in client coordinates

LRESULT CALLBACK FillProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_LBUTTONDOWN)
        g_presses.push_back(POINT{short(LOWORD(lParam)), short(HIWORD(lParam))});
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        HBRUSH b = CreateSolidBrush(COLORREF(GetWindowLongPtrA(hwnd, GWLP_USERDATA)));
        FillRect(dc, &r, b);
        DeleteObject(b);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

class ForegroundTest : public velor::testing::WinThreadTest {
protected:
    void SetUp() override
    {
        WinThreadTest::SetUp();
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "SDL's X11 driver under AddressSanitizer (see the display tests)";
#endif
        m_x = std::make_unique<velor::testing::XvfbSession>();
        if (!m_x->Start())
            GTEST_SKIP() << "no Xvfb, or SDL cannot use it: " << SDL_GetError();
        WNDCLASSA wc{};
        wc.lpfnWndProc = FillProc;
        wc.lpszClassName = "VelorForegroundTest";
        RegisterClassA(&wc);
    }
    void TearDown() override
    {
        m_x.reset();
        UnregisterClassA("VelorForegroundTest", nullptr);
        WinThreadTest::TearDown();
    }

    HWND Make(const char* title, COLORREF colour)
    {
        HWND w = CreateWindowExA(0, "VelorForegroundTest", title, WS_POPUP, 40, 40, 120, 80, nullptr, nullptr,
                                 nullptr, nullptr);
        SetWindowLongPtrA(w, GWLP_USERDATA, LONG_PTR(colour));
        ShowWindow(w, SW_SHOWNOACTIVATE);
        return w;
    }
    static void Pump()
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    }
    // The screen's colour at a point, as an outside program (ImageMagick) reads it.
    static std::string ScreenPixel(int x, int y)
    {
        const std::string file = std::string(::testing::TempDir()) + "velor_fg_" + std::to_string(getpid()) + ".txt";
        velor::testing::RunQuiet({"import", "-window", "root", "-depth", "8", "-crop",
                                  "1x1+" + std::to_string(x) + "+" + std::to_string(y), "txt:" + file});
        std::ifstream in(file);
        std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::remove(file.c_str());
        auto hash = text.rfind('#');  // after the header line: "0,0: (255,0,0)  #FF0000  red"
        return hash == std::string::npos ? "" : text.substr(hash, 7);
    }
    // Pumps until the screen shows `colour` at the windows' middle, for at most ten seconds.
    std::string WaitForScreen(const std::string& colour)
    {
        std::string seen;
        for (int i = 0; i < 100; ++i) {
            Pump();
            seen = ScreenPixel(100, 80);
            if (seen == colour)
                break;
            poll(nullptr, 0, 50);
        }
        return seen;
    }

    std::unique_ptr<velor::testing::XvfbSession> m_x;
};

TEST_F(ForegroundTest, TheWindowBroughtForwardIsTheOneOnScreen)
{
    HWND red = Make("red", RGB(255, 0, 0));
    HWND blue = Make("blue", RGB(0, 0, 255));  // made last: on top
    EXPECT_EQ(WaitForScreen("#0000FF"), "#0000FF");
    ASSERT_TRUE(SetForegroundWindow(red));
    EXPECT_EQ(GetForegroundWindow(), red);
    EXPECT_EQ(WaitForScreen("#FF0000"), "#FF0000");
    SetActiveWindow(blue);
    EXPECT_EQ(WaitForScreen("#0000FF"), "#0000FF");
    DestroyWindow(red);
    DestroyWindow(blue);
}

// A window manager places and moves windows on its own: the program's rectangle follows, or
// the dialogs centred on the window and the menus dropped from it open at the old place.
TEST_F(ForegroundTest, AWindowMovedByTheWindowSystemIsWhereTheProgramThinks)
{
    HWND red = Make("red", RGB(255, 0, 0));
    ASSERT_EQ(WaitForScreen("#FF0000"), "#FF0000");
    ASSERT_EQ(velor::testing::RunQuiet({"xdotool", "search", "--name", "^red$", "windowmove", "%1", "300", "200"}), 0);
    RECT r{};
    for (int i = 0; i < 200; ++i) {
        Pump();
        GetWindowRect(red, &r);
        if (r.left == 300 && r.top == 200)
            break;
        poll(nullptr, 0, 50);
    }
    EXPECT_EQ(r.left, 300);
    EXPECT_EQ(r.top, 200);
    EXPECT_EQ(r.right - r.left, 120);
    EXPECT_EQ(r.bottom - r.top, 80);
    DestroyWindow(red);
}

// A busy program reads a click after the person has moved the pointer on: the click is where the
// button went down, not where the pointer is by the time it is read.
TEST_F(ForegroundTest, AClickReadLateIsWhereTheButtonWentDown)
{
    HWND red = Make("red", RGB(255, 0, 0));
    ASSERT_EQ(WaitForScreen("#FF0000"), "#FF0000");
    g_presses.clear();
    // Nothing is pumped between these: the click and the move both wait in the connection.
    ASSERT_EQ(velor::testing::RunQuiet({"xdotool", "mousemove", "--sync", "60", "70", "click", "1"}), 0);
    ASSERT_EQ(velor::testing::RunQuiet({"xdotool", "mousemove", "--sync", "400", "300"}), 0);
    for (int i = 0; i < 200 && g_presses.empty(); ++i) {
        Pump();
        poll(nullptr, 0, 50);
    }
    ASSERT_EQ(g_presses.size(), 1u);
    EXPECT_EQ(g_presses[0].x, 20);
    EXPECT_EQ(g_presses[0].y, 30);
    DestroyWindow(red);
}

}  // namespace
