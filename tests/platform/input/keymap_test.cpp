// SDL key events to key messages: the virtual key, the lParam bits and the request for the next
// input language.
#include "platform/input/keymap.h"
#include "platform/input/vkeys.h"
#include "platform/input/inputlang.h"

#include <gtest/gtest.h>

#include <SDL_keycode.h>

#include <ostream>
#include <vector>

using namespace velor::input;

namespace velor::input {
// Equality over message, wParam and lParam lets EXPECT_EQ compare whole vectors of KeyMessage; it
// sits in velor::input so that argument-dependent lookup finds it next to the type.
bool operator==(const KeyMessage& a, const KeyMessage& b)
{
    return a.message == b.message && a.wParam == b.wParam && a.lParam == b.lParam;
}
// Gtest calls PrintTo to show a KeyMessage in a failed expectation; std::hex stays set on the
// stream, so all three fields print in hexadecimal.
void PrintTo(const KeyMessage& k, std::ostream* os)
{
    *os << "{" << std::hex << k.message << ", " << k.wParam << ", " << k.lParam << "}";
}
}  // namespace velor::input

namespace {

// One SDL key event and the messages expected for it; an empty want means the key makes no message
// at all.
struct KeymapCase {
    const char* name;
    int32_t keycode;
    uint16_t mods;
    bool down;
    std::vector<KeyMessage> want;
};


// The lParam of a key release: bit 31 and bit 30 set, with a repeat count of 1 in the low bits.
constexpr LPARAM kUp = (LPARAM(1) << 31) | (LPARAM(1) << 30) | 1;
// Bit 29 is set on the messages of a key pressed with Alt held, which come as WM_SYSKEYDOWN.
constexpr LPARAM kAlt = LPARAM(1) << 29;

// The key messages alone: the characters come from TranslateMessage (sdl_keyboard_test.cpp
// types them through the loop).
TEST(KeymapTest, SdlEventsBecomeKeyMessages)
{
    // Shift, Ctrl and Caps Lock leave the virtual key unchanged (shift+h still gives 'H'); Alt and
    // Shift together, in either order, add a WM_INPUTLANGCHANGEREQUEST after the key down.
    const KeymapCase cases[] = {
        {"a", SDLK_a, KMOD_NONE, true, {{WM_KEYDOWN, 'A', 1}}},
        {"shift+h", SDLK_h, KMOD_LSHIFT, true, {{WM_KEYDOWN, 'H', 1}}},
        {"caps lock a", SDLK_a, KMOD_CAPS, true, {{WM_KEYDOWN, 'A', 1}}},
        {"caps lock shift a", SDLK_a, KMOD_CAPS | KMOD_LSHIFT, true, {{WM_KEYDOWN, 'A', 1}}},
        {"shift+7", SDLK_7, KMOD_RSHIFT, true, {{WM_KEYDOWN, '7', 1}}},
        {"shift+slash", SDLK_SLASH, KMOD_LSHIFT, true, {{WM_KEYDOWN, VK_OEM_2, 1}}},
        {"ctrl+c", SDLK_c, KMOD_LCTRL, true, {{WM_KEYDOWN, 'C', 1}}},
        {"ctrl+v", SDLK_v, KMOD_RCTRL, true, {{WM_KEYDOWN, 'V', 1}}},
        {"ctrl+x", SDLK_x, KMOD_LCTRL, true, {{WM_KEYDOWN, 'X', 1}}},
        {"ctrl+z", SDLK_z, KMOD_LCTRL, true, {{WM_KEYDOWN, 'Z', 1}}},
        {"enter", SDLK_RETURN, KMOD_NONE, true, {{WM_KEYDOWN, VK_RETURN, 1}}},
        {"ctrl+enter", SDLK_RETURN, KMOD_LCTRL, true, {{WM_KEYDOWN, VK_RETURN, 1}}},
        {"backspace", SDLK_BACKSPACE, KMOD_NONE, true, {{WM_KEYDOWN, VK_BACK, 1}}},
        {"home types nothing", SDLK_HOME, KMOD_NONE, true, {{WM_KEYDOWN, VK_HOME, 1}}},
        {"release", SDLK_a, KMOD_NONE, false, {{WM_KEYUP, 'A', kUp}}},
        {"alt+f", SDLK_f, KMOD_LALT, true, {{WM_SYSKEYDOWN, 'F', 1 | kAlt}}},
        {"alt then shift", SDLK_LSHIFT, KMOD_LALT, true,
         {{WM_SYSKEYDOWN, VK_SHIFT, 1 | kAlt},
          {WM_INPUTLANGCHANGEREQUEST, INPUTLANGCHANGE_FORWARD, 0x04090409}}},
        {"shift then alt", SDLK_LALT, KMOD_LSHIFT, true,
         {{WM_SYSKEYDOWN, VK_MENU, 1 | kAlt},
          {WM_INPUTLANGCHANGEREQUEST, INPUTLANGCHANGE_FORWARD, 0x04090409}}},
        {"a key of no use", SDLK_PRINTSCREEN, KMOD_NONE, true, {}},
    };
    for (const KeymapCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The last field of the event is false here; the held-key check below passes true.
        EXPECT_EQ(KeyMessagesForSdlEvent({c.keycode, c.mods, c.down, false}), c.want);
    }
    // A held key repeats with bit 30 set and does not switch the layout again.
    const auto repeat = KeyMessagesForSdlEvent({SDLK_LSHIFT, KMOD_LALT, true, true});
    // The repeat of Shift under Alt yields only the key message, with no second layout request.
    ASSERT_EQ(repeat.size(), 1u);
    EXPECT_EQ(repeat[0].lParam & (LPARAM(1) << 30), LPARAM(1) << 30);
}

}  // namespace
