// Tray icons: headless state and clicks through the queue; on X11, a real icon docked in a real
// tray host (trayer, under an Xvfb of the test's own), clicked with xdotool.
#include "platform/display/shellapi.h"

#include "platform/display/paint.h"
#include "platform/display/tray_x11.h"
#include "platform/res/resource.h"
#include "platform/win/clock.h"
#include "tests/platform/display/xvfb_session.h"
#include "tests/support/win_test.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

constexpr UINT kTrayNotify = 13370;
constexpr char kTip[] = "Quillantro(R) Velor";

// CTest names the source tree; run by hand (or by the sanitizer runs), this file's place does.
std::string SourceDir()
{
    const char* s = std::getenv("VELOR_SOURCE_DIR");
    return s ? s : std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path().string();
}

class TrayTest : public velor::testing::WinThreadTest {
protected:
    void SetUp() override
    {
        WinThreadTest::SetUp();
        velor::platform::SetResourceFolder(SourceDir() + "/resources");
        HINSTANCE self = reinterpret_cast<HINSTANCE>(1);
        m_out = LoadIconA(self, MAKEINTRESOURCEA(327));
        m_in = LoadIconA(self, MAKEINTRESOURCEA(328));
        ASSERT_TRUE(m_out && m_in);
        m_window = velor::testing::CreateTestWindow([this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == kTrayNotify)
                m_mouse.push_back(UINT(l));
            return DefWindowProcA(h, m, w, l);
        });
    }
    void TearDown() override
    {
        for (const auto& s : velor::platform::TrayIcons()) {
            NOTIFYICONDATAA d{sizeof d, s.hwnd, s.id, 0, 0, nullptr, {}};
            Shell_NotifyIconA(NIM_DELETE, &d);
        }
        DestroyIcon(m_out);
        DestroyIcon(m_in);
        velor::platform::SetResourceFolder("");
        WinThreadTest::TearDown();
    }

    NOTIFYICONDATAA Data(UINT flags, HICON icon)
    {
        NOTIFYICONDATAA d{};
        d.cbSize = sizeof d;
        d.hWnd = m_window;
        d.uID = 1;
        d.uFlags = flags;
        d.uCallbackMessage = kTrayNotify;
        d.hIcon = icon;
        std::strcpy(d.szTip, kTip);
        return d;
    }
    void Pump()
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    }

    HICON m_out = nullptr, m_in = nullptr;
    HWND m_window = nullptr;
    std::vector<UINT> m_mouse;
};

// The main window's use: added signed out, switched to signed in with the icon only, deleted.
TEST_F(TrayTest, HeadlessIconsAreAddedChangedClickedAndDeleted)
{
    velor::platform::UseHeadlessDisplay();
    NOTIFYICONDATAA add = Data(NIF_MESSAGE | NIF_ICON | NIF_TIP, m_out);
    ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &add));
    EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, &add));  // the window shows that id already
    auto icons = velor::platform::TrayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].iconResource, 327);
    EXPECT_EQ(icons[0].tip, kTip);
    EXPECT_EQ(icons[0].callbackMessage, kTrayNotify);

    NOTIFYICONDATAA modify = Data(NIF_ICON, m_in);
    std::strcpy(modify.szTip, "ignored: NIF_TIP is not given");
    ASSERT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &modify));
    icons = velor::platform::TrayIcons();
    EXPECT_EQ(icons[0].iconResource, 328);
    EXPECT_EQ(icons[0].tip, kTip);

    for (UINT m : {WM_LBUTTONDBLCLK, WM_RBUTTONDOWN})
        EXPECT_TRUE(velor::platform::ClickTrayIcon(m_window, 1, m));
    EXPECT_FALSE(velor::platform::ClickTrayIcon(m_window, 2, WM_RBUTTONDOWN));
    Pump();
    EXPECT_EQ(m_mouse, (std::vector<UINT>{WM_LBUTTONDBLCLK, WM_RBUTTONDOWN}));

    NOTIFYICONDATAA del = Data(0, nullptr);
    EXPECT_TRUE(Shell_NotifyIconA(NIM_DELETE, &del));
    EXPECT_FALSE(Shell_NotifyIconA(NIM_DELETE, &del));
    EXPECT_FALSE(Shell_NotifyIconA(NIM_MODIFY, &modify));
    EXPECT_TRUE(velor::platform::TrayIcons().empty());
    NOTIFYICONDATAA noIcon = Data(NIF_MESSAGE, nullptr);
    EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, &noIcon));
}

class X11TrayTest : public TrayTest {
protected:
    void SetUp() override
    {
        TrayTest::SetUp();
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "SDL's X11 driver under AddressSanitizer (see the display tests)";
#endif
        m_x = std::make_unique<velor::testing::XvfbSession>();
        if (!m_x->Start())
            GTEST_SKIP() << "no Xvfb, or SDL cannot use it: " << SDL_GetError();
    }
    void TearDown() override
    {
        TrayTest::TearDown();
        velor::testing::EndProcess(m_trayer);
        m_x.reset();
    }

    // Starts trayer and waits, with a bound, until it owns the tray selection (an icon can then
    // be added).
    bool StartTrayHost()
    {
        m_trayer = velor::testing::SpawnQuiet({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120",
                          "--height", "24", "--SetDockType", "true"});
        NOTIFYICONDATAA probe = Data(NIF_MESSAGE | NIF_ICON | NIF_TIP, m_out);
        for (int i = 0; i < 500; ++i) {
            if (Shell_NotifyIconA(NIM_ADD, &probe))
                return true;
            poll(nullptr, 0, 20);
        }
        return false;
    }
    // Starts the tray host, adds the icon and pumps until the host has embedded it.
    void DockIcon(unsigned long& icon)
    {
        ASSERT_TRUE(StartTrayHost()) << "trayer never took the tray selection";
        auto icons = velor::platform::TrayIcons();
        ASSERT_EQ(icons.size(), 1u);
        icon = icons[0].x11Window;
        ASSERT_NE(icon, 0u);
        for (int i = 0; i < 500 && velor::display::X11TrayEmbedder(icon) == 0; ++i) {
            Pump();
            poll(nullptr, 0, 20);
        }
        ASSERT_NE(velor::display::X11TrayEmbedder(icon), 0u) << "the tray host never embedded the icon";
    }
    // Pumps until the window heard `count` tray messages, for at most ten seconds.
    bool WaitForMouse(size_t count)
    {
        for (int i = 0; i < 6000 && m_mouse.size() < count; ++i) {  // a minute at most
            Pump();
            poll(nullptr, 0, 10);
        }
        return m_mouse.size() >= count;
    }
    std::unique_ptr<velor::testing::XvfbSession> m_x;
    pid_t m_trayer = -1;
};

// The icon as another client of the display sees it: its pixel read by ImageMagick, so that
// nothing of ours runs the tray's events meanwhile.
long PixelSeenByAnotherClient(unsigned long window, int x, int y)
{
    const std::string cmd = "import -window " + std::to_string(window) + " -crop 1x1+" + std::to_string(x) + "+" +
                            std::to_string(y) + " -depth 8 txt:- 2>/dev/null";
    FILE* out = popen(cmd.c_str(), "r");
    if (!out)
        return -1;
    char line[256];
    long pixel = -1;
    while (fgets(line, sizeof line, out))
        if (const char* hash = strchr(line, '#'))
            pixel = strtol(hash + 1, nullptr, 16);
    pclose(out);
    return pixel;
}

// Events the display library read while the tray did other work (waiting for a reply) sit in
// its queue where the connection's fd cannot show them: the pump must still draw the icon.
TEST_F(X11TrayTest, TheDockedIconIsDrawnByThePumpAlone)
{
    unsigned long icon = 0;
    ASSERT_NO_FATAL_FAILURE(DockIcon(icon));
    long p = -1;
    for (int i = 0; i < 40 && p != 0xA8AEA8; ++i) {
        Pump();
        poll(nullptr, 0, 50);
        p = PixelSeenByAnotherClient(icon, 8, 6);
    }
    EXPECT_EQ(p, 0xA8AEA8);
}

// A click on the icon tells where the pointer is: the tray menu opens there, not where the
// pointer last crossed one of our windows.
TEST_F(X11TrayTest, AClickOnTheIconMovesTheCursorPosition)
{
    unsigned long icon = 0;
    ASSERT_NO_FATAL_FAILURE(DockIcon(icon));
    ASSERT_EQ(velor::testing::RunQuiet({"xdotool", "mousemove", "--window", std::to_string(icon), "8", "8", "click", "3"}), 0);
    ASSERT_TRUE(WaitForMouse(2));
    FILE* out = popen("xdotool getmouselocation", "r");
    ASSERT_NE(out, nullptr);
    int x = -1, y = -1;
    EXPECT_EQ(fscanf(out, "x:%d y:%d", &x, &y), 2);
    pclose(out);
    POINT at{};
    ASSERT_TRUE(GetCursorPos(&at));
    EXPECT_EQ(at.x, x);
    EXPECT_EQ(at.y, y);
}

TEST_F(X11TrayTest, WithoutATrayHostAddFailsAndNothingIsShown)
{
    NOTIFYICONDATAA add = Data(NIF_MESSAGE | NIF_ICON | NIF_TIP, m_out);
    EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, &add));
    EXPECT_TRUE(velor::platform::TrayIcons().empty());
}

TEST_F(X11TrayTest, ARealIconIsDockedDrawnAndClicked)
{
    unsigned long icon = 0;
    ASSERT_NO_FATAL_FAILURE(DockIcon(icon));

    // The signed-out grey, then the signed-in green, at the bubble's middle.
    auto middle = [&] {
        long p = -1;
        for (int i = 0; i < 100; ++i) {
            Pump();
            p = velor::display::X11TrayPixel(icon, 8, 6);
            if (p != -1)
                break;
            poll(nullptr, 0, 20);
        }
        return p;
    };
    auto waitFor = [&](long colour) {
        for (int i = 0; i < 100 && middle() != colour; ++i)
            poll(nullptr, 0, 20);
        return middle();
    };
    EXPECT_EQ(waitFor(0xA8AEA8), 0xA8AEA8);
    NOTIFYICONDATAA modify = Data(NIF_ICON, m_in);
    ASSERT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &modify));
    EXPECT_EQ(waitFor(0x3EA04A), 0x3EA04A);

    const std::string window = std::to_string(icon);
    ASSERT_EQ(velor::testing::RunQuiet({"xdotool", "mousemove", "--window", window, "8", "8", "click", "1"}), 0);
    ASSERT_TRUE(WaitForMouse(2));
    EXPECT_EQ(m_mouse, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
    m_mouse.clear();
    // Far enough from the last click that the next two are a pair of their own.
    poll(nullptr, 0, 600);
    ASSERT_EQ(velor::testing::RunQuiet({"xdotool", "click", "--repeat", "2", "--delay", "80", "1"}), 0);
    ASSERT_TRUE(WaitForMouse(4));
    EXPECT_EQ(m_mouse, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}));
    m_mouse.clear();
    poll(nullptr, 0, 600);
    ASSERT_EQ(velor::testing::RunQuiet({"xdotool", "click", "3"}), 0);
    ASSERT_TRUE(WaitForMouse(2));
    EXPECT_EQ(m_mouse, (std::vector<UINT>{WM_RBUTTONDOWN, WM_RBUTTONUP}));

    NOTIFYICONDATAA del = Data(0, nullptr);
    EXPECT_TRUE(Shell_NotifyIconA(NIM_DELETE, &del));
    EXPECT_TRUE(velor::platform::TrayIcons().empty());
    EXPECT_EQ(velor::display::X11TrayEmbedder(icon), 0u);
}

}  // namespace
