// SDL key events to window messages, and the characters TranslateMessage makes of them (see
// keymap.h).
#include "platform/input/keymap.h"

#include "platform/input/inputlang.h"
#include "platform/input/keystate.h"
#include "platform/input/vkeys.h"

#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include <array>
#include <mutex>

namespace velor::input {

namespace {

// The keys' places: SDL scan code to the US layout's virtual key there.
struct ScancodeKey {
    int32_t scancode;
    WPARAM vk;
};
constexpr ScancodeKey kScancodeKeys[] = {
    {SDL_SCANCODE_1, '1'}, {SDL_SCANCODE_2, '2'}, {SDL_SCANCODE_3, '3'}, {SDL_SCANCODE_4, '4'},
    {SDL_SCANCODE_5, '5'}, {SDL_SCANCODE_6, '6'}, {SDL_SCANCODE_7, '7'}, {SDL_SCANCODE_8, '8'},
    {SDL_SCANCODE_9, '9'}, {SDL_SCANCODE_0, '0'},
    {SDL_SCANCODE_MINUS, VK_OEM_MINUS}, {SDL_SCANCODE_EQUALS, VK_OEM_PLUS},
    {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4}, {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6},
    {SDL_SCANCODE_BACKSLASH, VK_OEM_5}, {SDL_SCANCODE_NONUSHASH, VK_OEM_5},
    {SDL_SCANCODE_SEMICOLON, VK_OEM_1}, {SDL_SCANCODE_APOSTROPHE, VK_OEM_7},
    {SDL_SCANCODE_GRAVE, VK_OEM_3}, {SDL_SCANCODE_COMMA, VK_OEM_COMMA},
    {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD}, {SDL_SCANCODE_SLASH, VK_OEM_2},
    {SDL_SCANCODE_SPACE, VK_SPACE}, {SDL_SCANCODE_RETURN, VK_RETURN},
    {SDL_SCANCODE_KP_ENTER, VK_RETURN}, {SDL_SCANCODE_ESCAPE, VK_ESCAPE},
    {SDL_SCANCODE_BACKSPACE, VK_BACK}, {SDL_SCANCODE_TAB, VK_TAB},
};

// The standard Persian keyboard (ISIRI 9147, as the desktop's "ir" layout has it), by the US
// layout's virtual key at the same place: the plain and the shifted character.
struct PersianKey {
    WPARAM vk;
    char16_t plain;
    char16_t shifted;
};
constexpr PersianKey kPersianKeys[] = {
    {VK_OEM_3, 0x200D, 0x00F7},  // ZWJ, division sign
    {'1', 0x06F1, '!'}, {'2', 0x06F2, 0x066C}, {'3', 0x06F3, 0x066B}, {'4', 0x06F4, 0xFDFC},
    {'5', 0x06F5, 0x066A}, {'6', 0x06F6, 0x00D7}, {'7', 0x06F7, 0x060C}, {'8', 0x06F8, '*'},
    {'9', 0x06F9, ')'}, {'0', 0x06F0, '('},
    {VK_OEM_MINUS, '-', 0x0640}, {VK_OEM_PLUS, '=', '+'},
    {'Q', 0x0636, 0x0652}, {'W', 0x0635, 0x064C}, {'E', 0x062B, 0x064D}, {'R', 0x0642, 0x064B},
    {'T', 0x0641, 0x064F}, {'Y', 0x063A, 0x0650}, {'U', 0x0639, 0x064E}, {'I', 0x0647, 0x0651},
    {'O', 0x062E, ']'}, {'P', 0x062D, '['}, {VK_OEM_4, 0x062C, '}'}, {VK_OEM_6, 0x0686, '{'},
    {'A', 0x0634, 0x0624}, {'S', 0x0633, 0x0626}, {'D', 0x06CC, 0x064A}, {'F', 0x0628, 0x0625},
    {'G', 0x0644, 0x0623}, {'H', 0x0627, 0x0622}, {'J', 0x062A, 0x0629}, {'K', 0x0646, 0x00BB},
    {'L', 0x0645, 0x00AB}, {VK_OEM_1, 0x06A9, ':'}, {VK_OEM_7, 0x06AF, 0x061B},
    {'Z', 0x0638, 0x0643}, {'X', 0x0637, 0x0653}, {'C', 0x0632, 0x0698}, {'V', 0x0631, 0x0670},
    {'B', 0x0630, 0x200C}, {'N', 0x062F, 0x0654}, {'M', 0x067E, 0x0621},
    {VK_OEM_COMMA, 0x0648, '>'}, {VK_OEM_PERIOD, '.', '<'}, {VK_OEM_2, '/', 0x061F},
    {VK_OEM_5, '\\', '|'},
    {VK_SPACE, ' ', 0x200C},  // ZWNJ on Shift+Space as well
};

std::mutex g_positionalMutex;
PositionalKeyboard g_positional;

// What the desktop's layout put on each place, from the key events seen (GUI thread).
thread_local std::array<int32_t, 256> t_layoutKeycodes{};

// The last character given by position, and what the layout would have typed with its key.
struct PositionalRecord {
    HWND hwnd = nullptr;
    WPARAM given = 0;
    int layout = -1;
};
thread_local PositionalRecord t_positional;

// The last character a key gave any window, with the desktop layout's own character for the
// key when that has no 8-bit form.
struct LayoutRecord {
    HWND hwnd = nullptr;
    WPARAM given = 0;
    char32_t unicode = 0;
};
thread_local LayoutRecord t_layoutUnicode;

int ScancodeOf(LPARAM lParam) { return static_cast<int>((lParam >> 16) & 0xFF); }

bool IsPositionalWindow(HWND hwnd)
{
    char name[64] = {};
    if (!hwnd || GetClassNameA(hwnd, name, sizeof name) <= 0)
        return false;
    std::lock_guard lock(g_positionalMutex);
    return !g_positional.windowClass.empty() && g_positional.windowClass == name;
}

// The byte a positional window gets for the Persian keyboard's character (0: nothing).
int PositionalByte(char16_t c)
{
    if (c == 0)
        return 0;
    std::lock_guard lock(g_positionalMutex);
    for (const char16_t itself : g_positional.asThemselves)
        if (itself == c)
            return c;
    bool taken = false;
    for (const auto& [character, byte] : g_positional.characters) {
        if (character == c)
            return static_cast<unsigned char>(byte);
        taken = taken || static_cast<unsigned char>(byte) == c;
    }
    return c < 0x80 && !taken ? c : 0;
}

// The character the desktop's layout types with the key at `scancode` (whose US key is
// `position`). SDL tells the unshifted character of a key; the shifted one of a symbol is the US
// layout's for that symbol. What has no 8-bit Latin form (the keys of a Persian or Cyrillic
// layout) types the US character at the key's place.
int LayoutCharacter(int scancode, WPARAM position, bool shift, bool capsLock)
{
    const int32_t keycode = scancode > 0 ? t_layoutKeycodes[size_t(scancode)] : 0;
    if (keycode >= 'a' && keycode <= 'z')
        return CharacterForKey(WPARAM(keycode - 'a' + 'A'), shift, false, capsLock);
    if (keycode >= 0x20 && keycode < 0x7F) {
        const WPARAM vk = VirtualKeyForSdlKeycode(keycode);
        if (!shift)
            return keycode;
        if (vk && CharacterForKey(vk, false, false, false) == keycode)
            return CharacterForKey(vk, true, false, false);
    } else if (keycode >= 0xA0 && keycode <= 0xFF && !shift) {
        return keycode;  // Latin-1, which is the 8-bit text's from 0xA0 up
    }
    return CharacterForKey(position, shift, false, capsLock);
}

// The character the desktop's layout has on a key when it is no 8-bit Latin character (0 for
// none, or unknown): see LayoutUnicodeFor.
char32_t LayoutUnicode(int scancode, WPARAM position, bool shift)
{
    const int32_t keycode = scancode > 0 ? t_layoutKeycodes[size_t(scancode)] : 0;
    if (keycode < 0x100 || keycode > 0x10FFFF)
        return 0;
    if (!shift)
        return char32_t(keycode);
    if (PersianKeyboardCharacter(position, false) == char32_t(keycode)) {
        const char16_t shifted = PersianKeyboardCharacter(position, true);
        return shifted >= 0x100 ? shifted : 0;
    }
    return 0;
}

bool IsControlKey(WPARAM vk)
{
    return vk == VK_RETURN || vk == VK_BACK || vk == VK_TAB || vk == VK_ESCAPE;
}

}  // namespace

WPARAM VirtualKeyForSdlScancode(int32_t scancode)
{
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return WPARAM('A' + (scancode - SDL_SCANCODE_A));
    for (const ScancodeKey& k : kScancodeKeys)
        if (k.scancode == scancode)
            return k.vk;
    return 0;
}

WPARAM VirtualKeyForSdlKey(int32_t keycode, int32_t scancode)
{
    if (const WPARAM vk = VirtualKeyForSdlKeycode(keycode))
        return vk;
    return VirtualKeyForSdlScancode(scancode);
}

char16_t PersianKeyboardCharacter(WPARAM vk, bool shift)
{
    for (const PersianKey& k : kPersianKeys)
        if (k.vk == vk)
            return shift ? k.shifted : k.plain;
    return 0;
}

void SetPositionalKeyboard(PositionalKeyboard keyboard)
{
    std::lock_guard lock(g_positionalMutex);
    g_positional = std::move(keyboard);
}

int LayoutCharacterFor(HWND hwnd, WPARAM character)
{
    if (hwnd && t_layoutUnicode.hwnd == hwnd && t_layoutUnicode.given == character)
        t_layoutUnicode = {};  // the key is used up
    const PositionalRecord record = t_positional;
    if (!hwnd || record.hwnd != hwnd || record.given != character)
        return static_cast<int>(character);
    t_positional = {};
    return record.layout;
}

char32_t LayoutUnicodeFor(HWND hwnd, WPARAM character)
{
    const LayoutRecord& record = t_layoutUnicode;
    return hwnd && record.hwnd == hwnd && record.given == character ? record.unicode : 0;
}

WPARAM VirtualKeyForSdlKeycode(int32_t k)
{
    if (k >= SDLK_a && k <= SDLK_z)
        return WPARAM('A' + (k - SDLK_a));
    if (k >= SDLK_0 && k <= SDLK_9)
        return WPARAM('0' + (k - SDLK_0));
    if (k >= SDLK_F1 && k <= SDLK_F12)
        return WPARAM(VK_F1 + (k - SDLK_F1));
    switch (k) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_TAB: return VK_TAB;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_HOME: return VK_HOME;
    case SDLK_END: return VK_END;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    case SDLK_CAPSLOCK: return VK_CAPITAL;
    case SDLK_SEMICOLON: return VK_OEM_1;
    case SDLK_EQUALS: return VK_OEM_PLUS;
    case SDLK_COMMA: return VK_OEM_COMMA;
    case SDLK_MINUS: return VK_OEM_MINUS;
    case SDLK_PERIOD: return VK_OEM_PERIOD;
    case SDLK_SLASH: return VK_OEM_2;
    case SDLK_BACKQUOTE: return VK_OEM_3;
    case SDLK_LEFTBRACKET: return VK_OEM_4;
    case SDLK_BACKSLASH: return VK_OEM_5;
    case SDLK_RIGHTBRACKET: return VK_OEM_6;
    case SDLK_QUOTE: return VK_OEM_7;
    default: return 0;
    }
}

int CharacterForKey(WPARAM vk, bool shift, bool ctrl, bool capsLock)
{
    if (vk >= 'A' && vk <= 'Z') {
        if (ctrl)
            return static_cast<int>(vk - 'A' + 1);
        return (shift != capsLock) ? static_cast<int>(vk) : static_cast<int>(vk - 'A' + 'a');
    }
    switch (vk) {
    case VK_RETURN: return ctrl ? 10 : 13;
    case VK_BACK: return ctrl ? 127 : 8;
    case VK_TAB: return ctrl ? -1 : 9;
    case VK_ESCAPE: return 27;
    case VK_SPACE: return ' ';
    default: break;
    }
    if (ctrl)
        return -1;
    // The unshifted and shifted characters of the US layout.
    struct Pair {
        WPARAM vk;
        char plain;
        char shifted;
    };
    static constexpr Pair kPairs[] = {
        {'0', '0', ')'}, {'1', '1', '!'}, {'2', '2', '@'}, {'3', '3', '#'}, {'4', '4', '$'},
        {'5', '5', '%'}, {'6', '6', '^'}, {'7', '7', '&'}, {'8', '8', '*'}, {'9', '9', '('},
        {VK_OEM_1, ';', ':'}, {VK_OEM_PLUS, '=', '+'}, {VK_OEM_COMMA, ',', '<'},
        {VK_OEM_MINUS, '-', '_'}, {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'},
        {VK_OEM_3, '`', '~'}, {VK_OEM_4, '[', '{'}, {VK_OEM_5, '\\', '|'}, {VK_OEM_6, ']', '}'},
        {VK_OEM_7, '\'', '"'},
    };
    for (const Pair& p : kPairs)
        if (p.vk == vk)
            return shift ? p.shifted : p.plain;
    return -1;
}

std::vector<KeyMessage> KeyMessagesForSdlEvent(const SdlKeyEvent& event)
{
    std::vector<KeyMessage> out;
    const WPARAM vk = VirtualKeyForSdlKey(event.keycode, event.scancode);
    if (vk == 0)
        return out;
    const bool placed = event.scancode > 0 && event.scancode < 256;
    if (placed)
        t_layoutKeycodes[size_t(event.scancode)] = event.keycode;
    const bool shift = (event.modifiers & KMOD_SHIFT) != 0;
    const bool ctrl = (event.modifiers & KMOD_CTRL) != 0;
    const bool alt = (event.modifiers & KMOD_ALT) != 0 || (vk == VK_MENU && event.down);
    LPARAM bits = 1;
    if (placed)
        bits |= LPARAM(event.scancode) << 16;
    if (alt)
        bits |= LPARAM(1) << 29;
    if (!event.down) {
        bits |= LPARAM(1) << 30;
        bits |= LPARAM(1) << 31;
        out.push_back({alt && !ctrl ? UINT(WM_SYSKEYUP) : UINT(WM_KEYUP), vk, bits});
        return out;
    }
    if (event.repeat)
        bits |= LPARAM(1) << 30;
    const bool sys = alt && !ctrl;
    out.push_back({sys ? UINT(WM_SYSKEYDOWN) : UINT(WM_KEYDOWN), vk, bits});
    if (!event.repeat && ((vk == VK_SHIFT && (event.modifiers & KMOD_ALT)) || (vk == VK_MENU && shift))) {
        HKL next = nullptr;
        HKL layouts[8];
        const int n = GetKeyboardLayoutList(8, layouts);
        const HKL current = GetKeyboardLayout(0);
        for (int i = 0; i < n; ++i)
            if (layouts[i] == current)
                next = layouts[(i + 1) % n];
        if (!next && n > 0)
            next = layouts[0];
        out.push_back({UINT(WM_INPUTLANGCHANGEREQUEST), INPUTLANGCHANGE_FORWARD, reinterpret_cast<LPARAM>(next)});
        return out;
    }
    return out;
}

KeyModifiers ModifiersForSdlEvent(const SdlKeyEvent& event)
{
    KeyModifiers m;
    m.shift = (event.modifiers & KMOD_SHIFT) != 0;
    m.ctrl = (event.modifiers & KMOD_CTRL) != 0;
    m.alt = (event.modifiers & KMOD_ALT) != 0;
    m.capsLock = (event.modifiers & KMOD_CAPS) != 0;
    return m;
}

int CharacterForKeyMessage(const MSG& key, const KeyModifiers* recorded)
{
    if (recorded) {
        // The device's state wins over what the key messages showed: a modifier pressed while
        // another program had the keyboard, or whose message went elsewhere, still counts, for
        // this character and for GetKeyState behind it (Ctrl+C reaches the edit as a copy).
        // The key's own message then moves its key.
        NoteKeyMessage(recorded->shift ? WM_KEYDOWN : WM_KEYUP, VK_SHIFT);
        NoteKeyMessage(recorded->ctrl ? WM_KEYDOWN : WM_KEYUP, VK_CONTROL);
        NoteKeyMessage(recorded->alt ? WM_KEYDOWN : WM_KEYUP, VK_MENU);
    }
    NoteKeyMessage(key.message, key.wParam);
    if (key.message != WM_KEYDOWN)
        return -1;  // ups type nothing; Alt combinations (WM_SYSKEYDOWN) type nothing
    const bool shift = recorded ? recorded->shift : GetKeyState(VK_SHIFT) < 0;
    const bool ctrl = recorded ? recorded->ctrl : GetKeyState(VK_CONTROL) < 0;
    const bool capsLock = recorded && recorded->capsLock;
    const int scancode = ScancodeOf(key.lParam);
    if (ctrl || IsControlKey(key.wParam))
        return CharacterForKey(key.wParam, shift, ctrl, capsLock);
    // A key posted without its place is taken to be where the US layout has it.
    WPARAM position = scancode ? VirtualKeyForSdlScancode(scancode) : 0;
    if (!position)
        position = key.wParam;
    const int layout = scancode ? LayoutCharacter(scancode, position, shift, capsLock)
                                : CharacterForKey(key.wParam, shift, false, capsLock);
    const char32_t layoutUnicode = scancode ? LayoutUnicode(scancode, position, shift) : 0;
    t_layoutUnicode = {};
    if (PersianKeyboardCharacter(position, false) == 0 || !IsPositionalWindow(key.hwnd)) {
        if (layout > 0 && layoutUnicode)
            t_layoutUnicode = {key.hwnd, WPARAM(layout), layoutUnicode};
        return layout;
    }
    // What the window cannot type with Shift it types without, as a Persian keyboard without
    // that sign would; and what it cannot type at all, it gets as the layout's character.
    const char16_t character = PersianKeyboardCharacter(position, shift);
    int byte = PositionalByte(character);
    // A window without the zero-width non-joiner gets the blank that stands in for it.
    if (byte == 0 && character == 0x200C)
        byte = PositionalByte(u' ');
    if (byte == 0 && shift)
        byte = PositionalByte(PersianKeyboardCharacter(position, false));
    if (byte == 0)
        byte = layout;
    if (byte <= 0)
        return -1;
    t_positional = {key.hwnd, WPARAM(byte), layout};
    if (layoutUnicode)
        t_layoutUnicode = {key.hwnd, WPARAM(byte), layoutUnicode};
    return byte;
}

}  // namespace velor::input
