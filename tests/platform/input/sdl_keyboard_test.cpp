// The keyboard of the SDL2 backend, under SDL's dummy video driver: SDL key events pushed into
// SDL's queue reach the focused window through the program's own loop, and their WM_CHAR comes
// from TranslateMessage alone, exactly once, as for key messages that a test posts itself; a
// key down the loop does not translate types nothing.
#include "platform/input/keystate.h"
#include "tests/platform/controls/sdl_input_fixture.h"

using namespace velor::controls;
using namespace velor::input;
using velor::testing::SdlInputTest;

namespace {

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

TEST_F(SdlInputTest, APositionalWindowTypesThePersianKeyboardByPlaceOtherWindowsTheLayout)
{
    // The bytes the positional window asks for; '[' stands for che, so the '[' of the Persian
    // keyboard (Shift+P) cannot be typed there.
    const std::vector<std::pair<char16_t, char>> bytes = {
        {0x0634, '\xA7'}, {0x0627, '\x8D'}, {0x200C, '\x9D'}, {0x06F1, '\x81'}, {0x061F, '?'}, {0x0686, '['}};
    struct Case {
        const char* name;
        SDL_Keycode keycode;  // what the desktop's layout puts on the key
        SDL_Scancode place;
        bool shift;
        int persian;  // the positional window's WM_CHAR, -1 none
        int latin;    // every other window's
    } cases[] = {
        {"US layout", SDLK_a, SDL_SCANCODE_A, false, 0xA7, 'a'},
        {"Persian layout", 0x0634, SDL_SCANCODE_A, false, 0xA7, 'a'},
        {"French layout: a where US has q", SDLK_a, SDL_SCANCODE_Q, false, 'a', 'a'},
        {"French layout, shifted", SDLK_a, SDL_SCANCODE_Q, true, 'A', 'A'},
        {"shifted sign the window lacks: the unshifted letter", 0x0634, SDL_SCANCODE_A, true, 0xA7, 'A'},
        {"alef", 0x0627, SDL_SCANCODE_H, false, 0x8D, 'h'},
        {"ZWNJ on Shift+Space", SDLK_SPACE, SDL_SCANCODE_SPACE, true, 0x9D, ' '},
        {"ZWNJ on Shift+B", 0x0630, SDL_SCANCODE_B, true, 0x9D, 'B'},
        {"Persian digit", 0x06F1, SDL_SCANCODE_1, false, 0x81, '1'},
        {"Persian question mark", SDLK_SLASH, SDL_SCANCODE_SLASH, true, '?', '?'},
        {"an ASCII sign nobody took", SDLK_PERIOD, SDL_SCANCODE_PERIOD, false, '.', '.'},
        {"an ASCII sign the window took for a letter", SDLK_p, SDL_SCANCODE_P, true, 'P', 'P'},
        {"a letter the window lacks: the layout's", SDLK_q, SDL_SCANCODE_Q, false, 'q', 'q'},
        {"no character", SDLK_LEFT, SDL_SCANCODE_LEFT, false, -1, -1},
    };

    std::vector<WPARAM> chars;
    HWND recorder = velor::testing::CreateTestWindow(
        [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == WM_CHAR)
                chars.push_back(w);
            return DefWindowProcA(h, m, w, l);
        },
        nullptr, WS_POPUP | WS_VISIBLE);
    HWND edit = Make(WC_EDITA, ES_AUTOHSCROLL, 3);
    // An edit whose class types by position hands every character on to the edit's own
    // handling, as the Persian edit does in its Latin mode: it types what the layout says.
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    ASSERT_TRUE(GetClassInfoExA(nullptr, WC_EDITA, &wc));
    wc.lpszClassName = "PositionalEdit";
    RegisterClassExA(&wc);
    HWND latinMode = Make("PositionalEdit", ES_AUTOHSCROLL, 4);

    auto press = [&](const Case& c) {
        if (c.shift)
            PushSdlKey(SDLK_LSHIFT, KMOD_LSHIFT, true, SDL_SCANCODE_LSHIFT);
        const Uint16 mods = c.shift ? KMOD_LSHIFT : KMOD_NONE;
        PushSdlKey(c.keycode, mods, true, c.place);
        PushSdlKey(c.keycode, mods, false, c.place);
        if (c.shift)
            PushSdlKey(SDLK_LSHIFT, KMOD_NONE, false, SDL_SCANCODE_LSHIFT);
        RunLoop();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetPositionalKeyboard({"VelorTestWindow", bytes, {}});
        chars.clear();
        SetFocus(recorder);
        press(c);
        EXPECT_EQ(chars, c.persian < 0 ? std::vector<WPARAM>{} : std::vector<WPARAM>{WPARAM(c.persian)});

        const std::string latin = c.latin < 0 ? "" : std::string(1, char(c.latin));
        SetWindowTextA(edit, "");
        SetFocus(edit);
        press(c);
        EXPECT_EQ(Text(edit), latin);

        SetPositionalKeyboard({"PositionalEdit", bytes, {}});
        SetWindowTextA(latinMode, "");
        SetFocus(latinMode);
        press(c);
        EXPECT_EQ(Text(latinMode), latin);
    }
    // A window that cannot type the zero-width non-joiner gets a blank for it, not the
    // unshifted letter of its key.
    SetPositionalKeyboard({"VelorTestWindow", {{0x0630, '\xA0'}}, {}});
    chars.clear();
    SetFocus(recorder);
    press({"", 0x0630, SDL_SCANCODE_B, true, 0, 0});
    press({"", 0x0630, SDL_SCANCODE_B, false, 0, 0});
    EXPECT_EQ(chars, (std::vector<WPARAM>{' ', 0xA0}));
    SetPositionalKeyboard({});
    DestroyWindow(recorder);
}

}  // namespace
