// Keys typed on a real X display (an X server of the test's own, xdotool pressing the keys)
// reach an edit control through the SDL backend's own pump as WM_KEYDOWN and WM_CHAR, each
// character once, and Alt+Shift changes the thread's input language through the default
// window procedure: the key path from the display to the window with nothing installed for it
// but the display itself.
#include "platform/controls/controls.h"
#include "platform/input/inputlang.h"
#include "platform/input/keystate.h"
#include "platform/win/windows.h"
#include "tests/platform/display/xvfb_session.h"
#include "tests/support/win_test.h"

#include <SDL.h>

#include <functional>
#include <string>
#include <vector>

namespace {

const HKL kEnglish = reinterpret_cast<HKL>(0x04090409);
const HKL kPersian = reinterpret_cast<HKL>(0x04290429);

class KeyboardUnderXTest : public velor::testing::WinThreadTest {
protected:
    void SetUp() override
    {
        WinThreadTest::SetUp();
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "SDL's X11 driver under AddressSanitizer (see the display tests)";
#endif
        x_ = std::make_unique<velor::testing::XvfbSession>();
        if (!x_->Start())
            GTEST_SKIP() << "no Xvfb, or SDL cannot use it: " << SDL_GetError();
        velor::controls::RegisterControlClasses();
        velor::input::ResetKeyState();
        velor::input::SetInstalledKeyboardLayouts({kEnglish, kPersian});
    }
    void TearDown() override
    {
        x_.reset();
        velor::input::SetInstalledKeyboardLayouts({kEnglish});
        velor::input::ResetKeyState();
        WinThreadTest::TearDown();
    }

    // The program's loop until `done` says so, looking again at every tick of a short timer
    // (the keyboard focus comes as no message), for at most ten seconds. Every key message and
    // character taken for `watched` is noted, as its window procedure gets it.
    bool PumpUntil(HWND timerWindow, HWND watched, const std::function<bool()>& done)
    {
        const DWORD start = GetTickCount();
        const UINT_PTR timer = SetTimer(timerWindow, 77, 20, nullptr);
        MSG m;
        while (!done() && GetTickCount() - start < 10000 && GetMessageA(&m, nullptr, 0, 0) > 0) {
            if (m.message == WM_TIMER && m.wParam == 77)
                continue;
            if (m.hwnd == watched && (m.message == WM_KEYDOWN || m.message == WM_CHAR))
                taken.push_back({m.message, m.wParam});
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        KillTimer(timerWindow, timer);
        return done();
    }

    struct Taken {
        UINT message;
        WPARAM wParam;
        bool operator==(const Taken&) const = default;
    };
    std::vector<Taken> taken;

private:
    std::unique_ptr<velor::testing::XvfbSession> x_;
};

TEST_F(KeyboardUnderXTest, KeysTypedOnTheServerReachTheEditAndAltShiftChangesTheLanguage)
{
    HWND top = velor::testing::CreateTestWindow(nullptr, nullptr, WS_POPUP);
    MoveWindow(top, 20, 20, 300, 60, FALSE);
    HWND edit = CreateWindowExA(0, WC_EDITA, "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 10, 10, 280, 40, top,
                                nullptr, nullptr, nullptr);
    ASSERT_NE(edit, nullptr);
    ShowWindow(top, SW_SHOW);
    SetActiveWindow(top);
    SetFocus(edit);

    SDL_Window* window = nullptr;
    for (Uint32 id = 1; id < 100 && !window; ++id)
        if (SDL_Window* candidate = SDL_GetWindowFromID(id)) {
            int w = 0, h = 0;
            SDL_GetWindowSize(candidate, &w, &h);
            if (w == 300 && h == 60)
                window = candidate;
        }
    ASSERT_NE(window, nullptr);
    SDL_SetWindowInputFocus(window);
    ASSERT_TRUE(PumpUntil(top, edit, [&] { return SDL_GetKeyboardFocus() == window; }))
        << "the window never had the keyboard";

    auto text = [&] {
        char buffer[64] = {};
        GetWindowTextA(edit, buffer, sizeof buffer);
        return std::string(buffer);
    };
    ASSERT_EQ(velor::testing::XvfbServer::Run({"xdotool", "type", "--delay", "15", "aB1"}), 0);
    EXPECT_TRUE(PumpUntil(top, edit, [&] { return text() == "aB1"; })) << "the edit holds \"" << text() << "\"";
    std::vector<WPARAM> chars;
    std::vector<WPARAM> letterDowns;
    for (const Taken& t : taken) {
        if (t.message == WM_CHAR)
            chars.push_back(t.wParam);
        else if (t.wParam != VK_SHIFT)
            letterDowns.push_back(t.wParam);
    }
    EXPECT_EQ(chars, (std::vector<WPARAM>{'a', 'B', '1'}));
    EXPECT_EQ(letterDowns, (std::vector<WPARAM>{'A', 'B', '1'}));

    ASSERT_EQ(GetKeyboardLayout(0), kEnglish);
    ASSERT_EQ(velor::testing::XvfbServer::Run({"xdotool", "key", "alt+shift"}), 0);
    EXPECT_TRUE(PumpUntil(top, edit, [&] { return GetKeyboardLayout(0) == kPersian; }))
        << "Alt+Shift did not change the input language";
    EXPECT_EQ(text(), "aB1");  // the switch types nothing
    DestroyWindow(top);
}

}  // namespace
