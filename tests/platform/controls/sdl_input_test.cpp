// The keyboard and the clipboard of the SDL2 backend, under SDL's dummy video driver: SDL key
// events pushed into SDL's queue reach the focused window through the program's own loop, and
// their WM_CHAR comes from TranslateMessage alone, exactly once, as for key messages that a
// test posts itself; a key down the loop does not translate types nothing; the edit controls
// copy to and paste from SDL's clipboard.
#include "platform/controls/keymap.h"
#include "platform/win/backend.h"
#include "tests/platform/controls/controls_fixture.h"

#include <SDL.h>

#include <cstdlib>

using namespace velor::controls;
using velor::testing::ControlsTest;

namespace {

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
    static void PushSdlKey(SDL_Keycode key, Uint16 mods, bool down)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = key;
        e.key.keysym.mod = mods;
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
        const WPARAM vk = VirtualKeyForSdlKeycode(key);
        const WPARAM modifier = modifierKey == SDLK_UNKNOWN ? 0 : VirtualKeyForSdlKeycode(modifierKey);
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
        EditState s;
        EXPECT_TRUE(GetEditState(edit, s));
        return s.text;
    }
};

TEST_F(SdlInputTest, KeysTypeOnceThroughTheLoopFromSdlAndFromPostedKeyMessages)
{
    struct Key {
        SDL_Keycode key;
        SDL_Keycode modifierKey;
        Uint16 mods;
    };
    struct Case {
        const char* name;
        std::vector<Key> keys;
        const char* text;
    } cases[] = {
        {"letters", {{SDLK_a, SDLK_UNKNOWN, KMOD_NONE}, {SDLK_b, SDLK_UNKNOWN, KMOD_NONE}}, "ab"},
        {"shift gives the upper case", {{SDLK_h, SDLK_LSHIFT, KMOD_LSHIFT}, {SDLK_i, SDLK_UNKNOWN, KMOD_NONE}}, "Hi"},
        {"shifted punctuation", {{SDLK_7, SDLK_RSHIFT, KMOD_RSHIFT}, {SDLK_SLASH, SDLK_LSHIFT, KMOD_LSHIFT}}, "&?"},
        {"backspace takes one", {{SDLK_x, SDLK_UNKNOWN, KMOD_NONE}, {SDLK_y, SDLK_UNKNOWN, KMOD_NONE},
                                 {SDLK_BACKSPACE, SDLK_UNKNOWN, KMOD_NONE}}, "x"},
        {"ctrl+a selects all, typing replaces it",
         {{SDLK_q, SDLK_UNKNOWN, KMOD_NONE}, {SDLK_a, SDLK_LCTRL, KMOD_LCTRL}, {SDLK_z, SDLK_UNKNOWN, KMOD_NONE}}, "z"},
    };
    HWND edit = Make(WC_EDITA, ES_AUTOHSCROLL, 3);
    for (bool fromSdl : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (fromSdl ? " (SDL)" : " (posted)"));
            SetWindowTextA(edit, "");
            SetFocus(edit);
            for (const Key& k : c.keys)
                (fromSdl ? SdlPress : PostedPress)(k.key, k.modifierKey, k.mods);
            EXPECT_EQ(Text(edit), c.text);
            EXPECT_GE(GetKeyState(VK_SHIFT), 0);
            EXPECT_GE(GetKeyState(VK_CONTROL), 0);
        }
    }
}

TEST_F(SdlInputTest, KeyMessagesGoToTheFocusElseTheActiveWindowAndTextInputIsIgnored)
{
    std::vector<MSG> got;
    auto recorder = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if ((m >= WM_KEYDOWN && m <= WM_SYSKEYUP) || m == WM_INPUTLANGCHANGEREQUEST)
            got.push_back(MSG{h, m, w, l, 0, {}});
        return DefWindowProcA(h, m, w, l);
    };
    HWND top = velor::testing::CreateTestWindow(recorder, nullptr, WS_POPUP | WS_VISIBLE);
    HWND child = velor::testing::CreateTestWindow(recorder, top, WS_CHILD | WS_VISIBLE);
    SetActiveWindow(top);
    SetFocus(child);

    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    SDL_strlcpy(text.text.text, "z", sizeof text.text.text);
    SDL_PushEvent(&text);
    SdlPress(SDLK_a);
    ASSERT_EQ(got.size(), 3u);
    const UINT order[] = {WM_KEYDOWN, WM_CHAR, WM_KEYUP};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i].hwnd, child);
        EXPECT_EQ(got[i].message, order[i]);
    }
    EXPECT_EQ(got[1].wParam, WPARAM('a'));

    // Alt+Shift asks the focused window to change the layout.
    got.clear();
    PushSdlKey(SDLK_LALT, KMOD_NONE, true);
    PushSdlKey(SDLK_LSHIFT, KMOD_LALT, true);
    PushSdlKey(SDLK_LSHIFT, KMOD_LALT, false);
    PushSdlKey(SDLK_LALT, KMOD_NONE, false);
    RunLoop();
    int requests = 0;
    for (const MSG& m : got)
        if (m.message == WM_INPUTLANGCHANGEREQUEST) {
            ++requests;
            EXPECT_EQ(m.hwnd, child);
            EXPECT_EQ(m.wParam, WPARAM(INPUTLANGCHANGE_FORWARD));
        }
    EXPECT_EQ(requests, 1);

    got.clear();
    SetFocus(nullptr);
    SdlPress(SDLK_RETURN);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].hwnd, top);
    EXPECT_EQ(got[1].wParam, WPARAM(13));
}

// A window that records the characters it gets, with whether Ctrl was down for each.
struct Typed {
    WPARAM ch;
    bool ctrl;
    bool operator==(const Typed&) const = default;
};

// A dialog's pre-translation takes the key downs of Escape and Enter (they press its buttons);
// those keys then type nothing, while every other key types once.
TEST_F(SdlInputTest, AKeyDownThePreTranslationTakesTypesNothing)
{
    std::vector<Typed> typed;
    HWND window = velor::testing::CreateTestWindow(
        [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == WM_CHAR)
                typed.push_back({w, GetKeyState(VK_CONTROL) < 0});
            return DefWindowProcA(h, m, w, l);
        },
        nullptr, WS_POPUP | WS_VISIBLE);
    SetActiveWindow(window);
    SetFocus(window);
    struct Case {
        const char* name;
        bool dialogTakesEnterAndEscape;
        std::vector<Typed> want;
    } cases[] = {
        {"in a dialog", true, {{'a', false}, {'B', false}, {'c', false}}},
        {"in a window that takes no keys", false,
         {{'a', false}, {27, false}, {'B', false}, {13, false}, {10, true}, {'c', false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        typed.clear();
        std::vector<WPARAM> taken;
        const auto loop = [&] {
            MSG m;
            while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
                if (c.dialogTakesEnterAndEscape && m.message == WM_KEYDOWN &&
                    (m.wParam == VK_ESCAPE || m.wParam == VK_RETURN)) {
                    taken.push_back(m.wParam);
                    continue;
                }
                TranslateMessage(&m);
                DispatchMessageA(&m);
            }
        };
        // Everything is in SDL's queue before the loop runs, as when the program was busy.
        const auto press = [](SDL_Keycode key, Uint16 mods) {
            PushSdlKey(key, mods, true);
            PushSdlKey(key, mods, false);
        };
        press(SDLK_a, KMOD_NONE);
        press(SDLK_ESCAPE, KMOD_NONE);
        PushSdlKey(SDLK_LSHIFT, KMOD_LSHIFT, true);
        press(SDLK_b, KMOD_LSHIFT);
        PushSdlKey(SDLK_LSHIFT, KMOD_NONE, false);
        press(SDLK_RETURN, KMOD_NONE);
        PushSdlKey(SDLK_LCTRL, KMOD_LCTRL, true);
        press(SDLK_RETURN, KMOD_LCTRL);
        PushSdlKey(SDLK_LCTRL, KMOD_NONE, false);
        press(SDLK_c, KMOD_NONE);
        loop();
        EXPECT_EQ(typed, c.want);
        if (c.dialogTakesEnterAndEscape) {
            EXPECT_EQ(taken, (std::vector<WPARAM>{VK_ESCAPE, VK_RETURN, VK_RETURN}));
        }
    }
}

// The character is the one SDL's modifier state at the key calls for, even with no message of
// the modifier key before it (held while another program had the keyboard, Caps Lock on since
// before the program started); a Ctrl the device holds is down for the window that reads the
// character.
TEST_F(SdlInputTest, TheCharacterFollowsTheDevicesModifierStateAtTheKey)
{
    std::vector<Typed> typed;
    HWND window = velor::testing::CreateTestWindow(
        [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == WM_CHAR || m == WM_SYSCHAR)
                typed.push_back({m == WM_CHAR ? w : 0x10000 + w, GetKeyState(VK_CONTROL) < 0});
            return DefWindowProcA(h, m, w, l);
        },
        nullptr, WS_POPUP | WS_VISIBLE);
    SetActiveWindow(window);
    SetFocus(window);
    struct Case {
        const char* name;
        SDL_Keycode key;
        Uint16 mods;
        std::vector<Typed> want;
    } cases[] = {
        {"a", SDLK_a, KMOD_NONE, {{'a', false}}},
        {"caps lock a", SDLK_a, KMOD_CAPS, {{'A', false}}},
        {"caps lock shift a", SDLK_a, KMOD_CAPS | KMOD_LSHIFT, {{'a', false}}},
        {"shift+h", SDLK_h, KMOD_RSHIFT, {{'H', false}}},
        {"shift+7", SDLK_7, KMOD_RSHIFT, {{'&', false}}},
        {"shift+slash", SDLK_SLASH, KMOD_LSHIFT, {{'?', false}}},
        {"caps lock leaves digits", SDLK_1, KMOD_CAPS, {{'1', false}}},
        {"ctrl+c", SDLK_c, KMOD_LCTRL, {{3, true}}},
        {"ctrl+v", SDLK_v, KMOD_RCTRL, {{22, true}}},
        {"ctrl+x", SDLK_x, KMOD_LCTRL, {{24, true}}},
        {"ctrl+z", SDLK_z, KMOD_LCTRL, {{26, true}}},
        {"enter", SDLK_RETURN, KMOD_NONE, {{13, false}}},
        {"ctrl+enter", SDLK_RETURN, KMOD_LCTRL, {{10, true}}},
        {"backspace", SDLK_BACKSPACE, KMOD_NONE, {{8, false}}},
        {"escape", SDLK_ESCAPE, KMOD_NONE, {{27, false}}},
        {"ctrl+shift+c is still ctrl+c", SDLK_c, KMOD_LCTRL | KMOD_LSHIFT, {{3, true}}},
        {"alt+f types nothing", SDLK_f, KMOD_LALT, {}},
        {"ctrl+1 types nothing", SDLK_1, KMOD_LCTRL, {}},
        {"home types nothing", SDLK_HOME, KMOD_NONE, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        typed.clear();
        ResetKeyState();
        PushSdlKey(c.key, c.mods, true);
        PushSdlKey(c.key, c.mods, false);
        RunLoop();
        EXPECT_EQ(typed, c.want);
    }
}

TEST_F(SdlInputTest, EditsCopyToAndPasteFromTheSystemClipboardInItsEncoding)
{
    HWND edit = Make(WC_EDITA, ES_MULTILINE, 3, {10, 10, 210, 80});
    SetFocus(edit);
    // 0xE9 is e acute and 0x80 the euro sign in the program's 8-bit text.
    SetWindowTextA(edit, "caf\xE9 \x80\r\nok");
    SendMessageA(edit, EM_SETSEL, 0, -1);
    SdlPress(SDLK_c, SDLK_LCTRL, KMOD_LCTRL);
    char* copied = SDL_GetClipboardText();
    ASSERT_NE(copied, nullptr);
    EXPECT_STREQ(copied, "caf\xC3\xA9 \xE2\x82\xAC\nok");
    SDL_free(copied);

    // Text from other programs: LF lines, a curly quote (0x92 in 8 bits), a Persian letter with
    // no 8-bit form, and a broken UTF-8 sequence.
    SDL_SetClipboardText("a\nb\xE2\x80\x99 \xD8\xA8 \xC3(");
    SetWindowTextA(edit, "");
    SdlPress(SDLK_v, SDLK_LCTRL, KMOD_LCTRL);
    EXPECT_EQ(Text(edit), "a\r\nb\x92 ? ?(");

    // Headless, the clipboard lives in the process again.
    velor::platform::DetachDisplay();
    velor::platform::UseHeadlessDisplay();
    std::string text;
    EXPECT_FALSE(GetClipboardText(&text));
    SetClipboardText("mine");
    ASSERT_TRUE(GetClipboardText(&text));
    EXPECT_EQ(text, "mine");
}

}  // namespace
