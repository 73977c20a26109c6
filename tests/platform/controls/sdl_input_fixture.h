// The SDL2 backend under SDL's dummy video driver, over the controls' fixture: SDL key events
// pushed into SDL's queue, the program's loop that takes them, and the same keys as key
// messages a test posts itself.
#pragma once

#include "platform/input/keymap.h"
#include "tests/platform/controls/controls_fixture.h"

#include <SDL.h>

#include <cstdlib>
#include <string>

namespace velor::testing {

class SdlInputTest : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        ASSERT_TRUE(velor::platform::UseSdlDisplay()) << SDL_GetError();
    }
    void TearDown() override
    {
        velor::platform::DetachDisplay();
        velor::platform::UseHeadlessDisplay();
        ControlsTest::TearDown();
    }

    // The program's loop.
    static void RunLoop()
    {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    }
    static void PushSdlKey(SDL_Keycode key, Uint16 mods, bool down, SDL_Scancode place = SDL_SCANCODE_UNKNOWN)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = key;
        e.key.keysym.mod = mods;
        e.key.keysym.scancode = place;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    // A key pressed and released, with its modifier key around it as a keyboard sends it.
    static void SdlPress(SDL_Keycode key, SDL_Keycode modifierKey = SDLK_UNKNOWN, Uint16 mods = KMOD_NONE)
    {
        if (modifierKey != SDLK_UNKNOWN)
            PushSdlKey(modifierKey, mods, true);
        PushSdlKey(key, mods, true);
        PushSdlKey(key, mods, false);
        if (modifierKey != SDLK_UNKNOWN)
            PushSdlKey(modifierKey, KMOD_NONE, false);
        RunLoop();
    }
    // The same keys as bare key messages that a test posts itself: their characters come from
    // TranslateMessage.
    static void PostedPress(SDL_Keycode key, SDL_Keycode modifierKey = SDLK_UNKNOWN, Uint16 = KMOD_NONE)
    {
        HWND focus = GetFocus();
        const WPARAM vk = velor::input::VirtualKeyForSdlKeycode(key);
        const WPARAM modifier = modifierKey == SDLK_UNKNOWN ? 0 : velor::input::VirtualKeyForSdlKeycode(modifierKey);
        if (modifier)
            PostMessageA(focus, WM_KEYDOWN, modifier, 1);
        PostMessageA(focus, WM_KEYDOWN, vk, 1);
        PostMessageA(focus, WM_KEYUP, vk, 1);
        if (modifier)
            PostMessageA(focus, WM_KEYUP, modifier, 1);
        RunLoop();
    }
    std::string Text(HWND edit)
    {
        controls::EditState s;
        EXPECT_TRUE(controls::GetEditState(edit, s));
        return s.text;
    }
};

}  // namespace velor::testing
