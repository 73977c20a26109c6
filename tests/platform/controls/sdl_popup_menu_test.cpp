// A popup menu under the SDL2 backend is a window of its own (a popup-menu window outside the
// task bar) while its loop runs, and is gone when it closes. Runs under the dummy driver, and
// under a real X server when SDL_VIDEODRIVER says so.
#include "tests/platform/controls/controls_fixture.h"

#include <SDL.h>

#include <cstdlib>

namespace {

using velor::testing::ControlsTest;

// Puts the tests on the SDL display, with the dummy driver unless SDL_VIDEODRIVER already names
// another one; a failed switch stops the test and reports SDL_GetError.
class SdlPopupMenuTest : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        velor::controls::SetUnscriptedPopupMenuHandler(nullptr);
        // The third argument 0 keeps any driver the environment already names, so the same test
        // can run against a real X server.
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        ASSERT_TRUE(velor::platform::UseSdlDisplay()) << SDL_GetError();
    }
    void TearDown() override
    {
        // The SDL display is detached before the headless one is put back, and only then does the
        // base fixture tear down.
        velor::platform::DetachDisplay();
        velor::platform::UseHeadlessDisplay();
        ControlsTest::TearDown();
    }
};

struct SeenPopup {
    int width = 0, height = 0;
    Uint32 flags = 0;
    bool found = false;
};

// The hook lambda has no captures, so it can convert to a plain hook procedure; that is why it
// reaches the test's record through this global.
SeenPopup* g_seen = nullptr;

TEST_F(SdlPopupMenuTest, ThePopupIsAWindowOfItsOwnWhileOpen)
{
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING, 11, "&One");
    AppendMenuA(menu, MF_STRING, 12, "&Two");
    SeenPopup seen;
    g_seen = &seen;
    // kMarker is constexpr, so the captureless lambda can read it without capturing it.
    constexpr UINT kMarker = WM_APP + 3;
    HHOOK hook = SetWindowsHookExA(
        WH_MSGFILTER,
        [](int, WPARAM, LPARAM l) -> LRESULT {
            const MSG* m = reinterpret_cast<const MSG*>(l);
            // Returning 0 for every other message lets the menu loop handle the key presses
            // itself.
            if (m->message != kMarker)
                return 0;
            auto popups = velor::controls::OpenPopupMenuWindows();
            if (popups.size() == 1) {
                RECT r;
                GetWindowRect(popups[0], &r);
                g_seen->width = r.right - r.left;
                g_seen->height = r.bottom - r.top;
                // Looks through SDL window ids 1 to 199 for the one whose size and position match
                // the popup's rectangle, then keeps that window's flags.
                for (Uint32 id = 1; id < 200; ++id)
                    if (SDL_Window* w = SDL_GetWindowFromID(id)) {
                        int cw, ch, x, y;
                        SDL_GetWindowSize(w, &cw, &ch);
                        SDL_GetWindowPosition(w, &x, &y);
                        if (cw == g_seen->width && ch == g_seen->height && x == r.left && y == r.top) {
                            g_seen->found = true;
                            g_seen->flags = SDL_GetWindowFlags(w);
                        }
                    }
            }
            // Returning 1 consumes the marker, so the menu loop never handles it.
            return 1;
        },
        nullptr, 0);
    // The messages are posted before TrackPopupMenu is called, so its loop reads them in order.
    // The marker comes first, so the hook can inspect the popup while it is open; then two Down
    // presses and Return are expected to choose the second item, id 12.
    PostMessageA(parent_, kMarker, 0, 0);
    PostMessageA(parent_, WM_KEYDOWN, VK_DOWN, 1);
    PostMessageA(parent_, WM_KEYDOWN, VK_DOWN, 1);
    PostMessageA(parent_, WM_KEYDOWN, VK_RETURN, 1);
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 50, 60, 0, parent_, nullptr), 12);
    UnhookWindowsHookEx(hook);
    EXPECT_TRUE(seen.found);
    EXPECT_TRUE(seen.flags & SDL_WINDOW_SHOWN);
    EXPECT_TRUE(seen.flags & SDL_WINDOW_SKIP_TASKBAR);
    EXPECT_TRUE(seen.flags & SDL_WINDOW_BORDERLESS);
    // Once TrackPopupMenu has returned, no popup-menu window is left open.
    EXPECT_TRUE(velor::controls::OpenPopupMenuWindows().empty());
    DestroyMenu(menu);
}

}  // namespace
