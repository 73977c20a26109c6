// The client on the desktops people run it on: a bare X server (the README's own recipe, no
// window manager), the same with openbox, and a system tray that starts after the client. The
// program runs as a process and is driven only with xdotool; what it does is read from the X
// server (window places and states, the tray's window tree) and from screenshots.
#include "tests/app/client/desktop_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace velor::testing;

// Places in the program's windows, from their skins: the sign-in picture and the close box of
// the main window; the title strip, the name field and the server list's arrow of the login
// dialog; the menu bar's first title.
constexpr int kSignInX = 159, kSignInY = 325;
constexpr int kCloseX = 296, kCloseY = 25;
constexpr int kMenuX = 286, kMenuY = 46;
constexpr int kTitleX = 160, kTitleY = 12;
constexpr int kNameX = 153, kNameY = 60;
struct Area {
    int left, top, right, bottom;
};
constexpr Area kNameField{36, 52, 268, 70};
constexpr int kServerArrowX = 260, kServerArrowY = 124;
// The step of the cascade of new windows: one title bar.
constexpr int kCascadeStep = 26;

std::string Prop(const std::vector<std::string>& args)
{
    std::string out;
    std::vector<std::string> argv{"xprop"};
    argv.insert(argv.end(), args.begin(), args.end());
    XvfbServer::Run(argv, &out);
    return out;
}

bool Viewable(const std::string& window)
{
    std::string out;
    XvfbServer::Run({"xwininfo", "-id", window}, &out);
    return out.find("IsViewable") != std::string::npos;
}

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "SDL's X11 driver under AddressSanitizer (see the display tests)";
#endif
        if (!x_.Running())
            GTEST_SKIP() << "no Xvfb";
        if (XvfbServer::Run({"xdotool", "version"}) != 0)
            GTEST_SKIP() << "no xdotool";
        char dir[] = "/tmp/velor-desktop-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        processes_.folder = dir;
        // No server answers here: the windows are what is tried.
        std::ofstream(processes_.folder + "/QuillantroServerIP") << "127.0.0.1\n";
    }

    // Starts a helper program (a window manager, a tray host, another program's window).
    void StartHelper(const std::vector<std::string>& argv, const std::string& logName)
    {
        processes_.pids.push_back(SpawnIn(argv, processes_.folder, {}, processes_.folder + "/" + logName));
    }

    // Starts openbox and waits until it manages the screen. A start that fails at once (it
    // could not reach the display on a loaded machine) is tried again.
    void StartOpenbox()
    {
        const auto managing = [] { return Prop({"-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos; };
        bool managed = false;
        for (int attempt = 0; attempt < 3 && !managed; ++attempt) {
            StartHelper({"openbox"}, "openbox.log");
            const pid_t openbox = processes_.pids.back();
            managed = Eventually([&] { return managing() || waitpid(openbox, nullptr, WNOHANG) == openbox; }, 30s) &&
                      managing();
        }
        ASSERT_TRUE(managed) << ReadWholeFile(processes_.folder + "/openbox.log");
    }

    // Starts the client and waits for its main window.
    void StartClient()
    {
        const std::vector<std::string> env = {"VELOR_REGISTRY_FILE=" + processes_.folder + "/registry",
                                              "XDG_RUNTIME_DIR=" + processes_.folder,
                                              "VELOR_RESOURCE_DIR=" + SourceDir() + "/resources"};
        client_ = SpawnIn({VELOR_CLIENT_PATH}, processes_.folder, env, processes_.folder + "/client.log");
        processes_.pids.push_back(client_);
        ASSERT_TRUE(Eventually([&] {
            auto found = Lines(Xdotool({"search", "--onlyvisible", "--name", "^Velor$"}));
            main_ = found.empty() ? "" : found[0];
            return !main_.empty();
        }, 30s)) << Log();
    }

    std::string Log() { return ReadWholeFile(processes_.folder + "/client.log"); }

    // The client's visible windows (by its process id).
    std::vector<std::string> ClientWindows()
    {
        return Lines(Xdotool({"search", "--onlyvisible", "--pid", std::to_string(client_)}));
    }

    // A click where a person clicks: the pointer moved there and pressed, nothing else (no
    // window is given the keyboard beforehand).
    static void ClickScreen(int x, int y)
    {
        Xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
        Xdotool({"click", "1"});
    }
    static void ClickIn(const std::string& window, int x, int y)
    {
        const Geometry g = WindowGeometry(window);
        ClickScreen(g.x + x, g.y + y);
    }

    // Clicks at a place of `window` until a new window of the client appears; its id.
    std::string ClickForNewWindow(const std::string& window, int x, int y)
    {
        const std::vector<std::string> before = ClientWindows();
        std::string added;
        Eventually(
            [&] {
                ClickIn(window, x, y);
                return Eventually(
                    [&] {
                        for (const std::string& w : ClientWindows())
                            if (std::find(before.begin(), before.end(), w) == before.end())
                                added = w;
                        return !added.empty();
                    },
                    2s);
            },
            30s);
        return added;
    }

    bool Gone(const std::string& window)
    {
        return Eventually([&] {
            const std::vector<std::string> now = ClientWindows();
            return std::find(now.begin(), now.end(), window) == now.end();
        });
    }

    // Drags the window by its title strip, in steps, with the left button held.
    static void Drag(const std::string& window, int dx, int dy)
    {
        const Geometry g = WindowGeometry(window);
        const int x = g.x + kTitleX, y = g.y + kTitleY;
        Xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
        Xdotool({"mousedown", "1"});
        for (int step = 1; step <= 4; ++step)
            Xdotool({"mousemove", "--sync", std::to_string(x + dx * step / 4), std::to_string(y + dy * step / 4)});
        Xdotool({"mouseup", "1"});
    }

    static bool IsAt(const std::string& window, int x, int y)
    {
        return Eventually([&] {
            const Geometry g = WindowGeometry(window);
            return g.x == x && g.y == y;
        });
    }

    XvfbServer x_;
    StartedProcesses processes_;
    pid_t client_ = -1;
    std::string main_;
};

// The README's recipe, a bare X server: the login dialog opens a step down and right of the main
// window (a cascade, not on top of it), a click into its name field takes the keyboard (the typed
// name shows in the field), its skin's title strip drags it, and a click on the desktop closes
// its open server list.
TEST_F(DesktopTest, WithoutAWindowManagerClicksFocusWindowsCascadeAndMove)
{
    ASSERT_NO_FATAL_FAILURE(StartClient());
    const std::string login = ClickForNewWindow(main_, kSignInX, kSignInY);
    ASSERT_FALSE(login.empty()) << Log();
    const Geometry m = WindowGeometry(main_);
    EXPECT_TRUE(IsAt(login, m.x + kCascadeStep, m.y + kCascadeStep));

    const Geometry g = WindowGeometry(login);
    const auto nameInk = [&] {
        const Screen s = Capture(processes_.folder, login, "");
        return s.Dark(g.x + kNameField.left, g.y + kNameField.top, g.x + kNameField.right, g.y + kNameField.bottom);
    };
    const int empty = nameInk();
    ClickIn(login, kNameX, kNameY);
    Xdotool({"type", "--delay", "20", "alice"});
    EXPECT_TRUE(Eventually([&] { return nameInk() > empty + 20; })) << "the typed name never showed";

    Drag(login, 120, 70);
    EXPECT_TRUE(IsAt(login, g.x + 120, g.y + 70));

    const std::string list = ClickForNewWindow(login, kServerArrowX, kServerArrowY);
    ASSERT_FALSE(list.empty());
    ClickScreen(5, 5);  // the bare desktop
    EXPECT_TRUE(Gone(list));
}

// Under openbox: an open server list follows its dialog when the dialog moves and closes when
// another program's window or the desktop is clicked; so does the menu bar's menu; the skin
// drags its window; and with no tray to hide in, the close box minimises the main window.
TEST_F(DesktopTest, UnderAWindowManagerPopupsCloseOnClicksElsewhereAndFollowTheirWindow)
{
    ASSERT_NO_FATAL_FAILURE(StartOpenbox());
    StartHelper({"xmessage", "-geometry", "+900+700", "another program"}, "xmessage.log");
    std::string other;
    ASSERT_TRUE(Eventually([&] {
        auto found = Lines(Xdotool({"search", "--onlyvisible", "--class", "Xmessage"}));
        other = found.empty() ? "" : found.back();
        return !other.empty();
    }, 30s));
    ASSERT_NO_FATAL_FAILURE(StartClient());
    const std::string login = ClickForNewWindow(main_, kSignInX, kSignInY);
    ASSERT_FALSE(login.empty()) << Log();

    std::string list = ClickForNewWindow(login, kServerArrowX, kServerArrowY);
    ASSERT_FALSE(list.empty());
    const Geometry before = WindowGeometry(list);
    const Geometry dialog = WindowGeometry(login);
    Xdotool({"windowmove", "--sync", login, std::to_string(dialog.x + 90), std::to_string(dialog.y + 60)});
    EXPECT_TRUE(IsAt(list, before.x + 90, before.y + 60)) << "the list stayed where its box was";
    const Geometry o = WindowGeometry(other);
    ClickScreen(o.x + o.width / 2, o.y + 10);
    EXPECT_TRUE(Gone(list)) << "a click on another program's window left the list open";

    list = ClickForNewWindow(login, kServerArrowX, kServerArrowY);
    ASSERT_FALSE(list.empty());
    ClickScreen(5, 1000);
    EXPECT_TRUE(Gone(list)) << "a click on the desktop left the list open";

    for (const bool onOtherWindow : {false, true}) {
        const std::string menu = ClickForNewWindow(main_, kMenuX, kMenuY);
        ASSERT_FALSE(menu.empty());
        if (onOtherWindow)
            ClickScreen(o.x + o.width / 2, o.y + 10);
        else
            ClickScreen(5, 1000);
        EXPECT_TRUE(Gone(menu)) << (onOtherWindow ? "another program's window" : "the desktop");
    }

    const Geometry g = WindowGeometry(login);
    Drag(login, -60, 80);
    // With several X servers and clients busy at once, the first drag under the manager has been
    // seen to leave the window where it was (the cause is not known); a person drags again.
    if (!IsAt(login, g.x - 60, g.y + 80) && WindowGeometry(login).x == g.x && WindowGeometry(login).y == g.y)
        Drag(login, -60, 80);
    EXPECT_TRUE(IsAt(login, g.x - 60, g.y + 80)) << g.x << "," << g.y << " -> " << WindowGeometry(login).x << ","
                                                  << WindowGeometry(login).y;

    // The sign-in box opens where the cascade puts it, which may be over the main window's close
    // box: it is moved clear first. A click that comes while the manager still settles the move
    // (a loaded machine) is given again.
    Xdotool({"windowmove", "--sync", login, "0", "650"});
    const auto iconic = [&] { return Prop({"-id", main_, "WM_STATE"}).find("Iconic") != std::string::npos; };
    EXPECT_TRUE(Eventually([&] {
        ClickIn(main_, kCloseX, kCloseY);
        return Eventually(iconic, 5s);
    }, 60s)) << Prop({"-id", main_, "WM_STATE"});
}

// A tray host that starts after the client: the icon docks in it (the freedesktop tray's
// announcement is watched), and the close box then hides the main window to it.
TEST_F(DesktopTest, TheTrayIconDocksWhenATrayHostStartsAfterTheClient)
{
    ASSERT_NO_FATAL_FAILURE(StartClient());
    StartHelper({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120", "--height",
                 "24", "--SetDockType", "true"},
                "trayer.log");
    std::string icon;
    ASSERT_TRUE(Eventually([&] {
        auto found = Lines(Xdotool({"search", "--name", "^Quillantro\\(R\\) Velor$"}));
        icon = found.empty() ? "" : found[0];
        if (icon.empty())
            return false;
        std::string tree;
        XvfbServer::Run({"xwininfo", "-children", "-id", icon}, &tree);
        for (const std::string& line : Lines(tree))
            if (line.find("Parent window id") != std::string::npos)
                return line.find("(the root window)") == std::string::npos;
        return false;
    }, 30s)) << "the icon never docked";

    ClickIn(main_, kCloseX, kCloseY);
    EXPECT_TRUE(Eventually([&] { return !Viewable(main_); })) << "the close box did not hide the window to the tray";
}

}  // namespace
