// SDL key events to window messages, and the characters TranslateMessage makes of them (see
// keymap.h).
#include "platform/controls/keymap.h"

#include "platform/controls/internal.h"
#include "platform/win/backend.h"

#include <SDL_keycode.h>

namespace velor::controls {

WPARAM VirtualKeyForSdlKeycode(int32_t k)
{
    // Letters, digits and F1 to F12 are mapped by their distance from the first key of the run,
    // since each run is consecutive in both code sets. For example, SDLK_c is SDLK_a + 2, so it
    // gives 'A' + 2, which is 'C'. A key that is not listed gives 0, and KeyMessagesForSdlEvent
    // then sends nothing for it.
    if (k >= SDLK_a && k <= SDLK_z)
        return WPARAM('A' + (k - SDLK_a));
    if (k >= SDLK_0 && k <= SDLK_9)
        return WPARAM('0' + (k - SDLK_0));
    if (k >= SDLK_F1 && k <= SDLK_F12)
        return WPARAM(VK_F1 + (k - SDLK_F1));
    switch (k) {
    case SDLK_RETURN:
    // Keypad Enter shares VK_RETURN, so a control cannot tell it from the main Enter key.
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
    // Left and right modifier keys fold into one generic virtual key, so nothing in the messages
    // tells which side was pressed.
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
    // With Ctrl, a letter gives its control code: 'C' - 'A' + 1 = 3. Without Ctrl, a letter is
    // upper case when exactly one of Shift and Caps Lock is on, so Shift together with Caps Lock
    // types 'a'.
    if (vk >= 'A' && vk <= 'Z') {
        if (ctrl)
            return static_cast<int>(vk - 'A' + 1);
        return (shift != capsLock) ? static_cast<int>(vk) : static_cast<int>(vk - 'A' + 'a');
    }
    switch (vk) {
    // These keys type a fixed character. Ctrl turns Enter into 10 and Backspace into 127, and
    // makes Tab type nothing, while Escape and Space ignore Ctrl.
    case VK_RETURN: return ctrl ? 10 : 13;
    case VK_BACK: return ctrl ? 127 : 8;
    case VK_TAB: return ctrl ? -1 : 9;
    case VK_ESCAPE: return 27;
    case VK_SPACE: return ' ';
    default: break;
    }
    // Past the letters and the fixed keys, Ctrl types nothing, so Ctrl+digit and Ctrl+punctuation
    // give -1. From here on only Shift matters, not Caps Lock.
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
    // The lookup is a linear search; a key missing from the table (arrows, Delete, F keys) falls
    // through to -1.
    for (const Pair& p : kPairs)
        if (p.vk == vk)
            return shift ? p.shifted : p.plain;
    return -1;
}

std::vector<KeyMessage> KeyMessagesForSdlEvent(const SdlKeyEvent& event)
{
    std::vector<KeyMessage> out;
    const WPARAM vk = VirtualKeyForSdlKeycode(event.keycode);
    if (vk == 0)
        return out;
    const bool shift = (event.modifiers & KMOD_SHIFT) != 0;
    const bool ctrl = (event.modifiers & KMOD_CTRL) != 0;
    // Alt's own press counts as Alt held from that press on, whatever the modifier mask reports,
    // so even the first Alt down sets bit 29 and becomes WM_SYSKEYDOWN.
    const bool alt = (event.modifiers & KMOD_ALT) != 0 || (vk == VK_MENU && event.down);
    // The low bits hold a repeat count of 1; the bits above it are added case by case below.
    LPARAM bits = 1;
    if (alt)
        bits |= LPARAM(1) << 29;
    // A release sends exactly one message, with bits 30 and 31 set. It is a system key-up only
    // when Alt is held without Ctrl.
    if (!event.down) {
        bits |= LPARAM(1) << 30;
        bits |= LPARAM(1) << 31;
        out.push_back({alt && !ctrl ? UINT(WM_SYSKEYUP) : UINT(WM_KEYUP), vk, bits});
        return out;
    }
    if (event.repeat)
        bits |= LPARAM(1) << 30;
    // Ctrl+Alt sends a plain WM_KEYDOWN, so CharacterForKeyMessage still looks at it, and the Ctrl
    // rules in CharacterForKey decide what it types.
    const bool sys = alt && !ctrl;
    out.push_back({sys ? UINT(WM_SYSKEYDOWN) : UINT(WM_KEYDOWN), vk, bits});
    // A layout switch happens only on the first press, not on a repeat, of Shift while Alt is held
    // or of Alt while Shift is held. The next layout wraps around: with three layouts and the
    // current one at index 2, (2 + 1) % 3 picks index 0. If the current layout is not among the
    // eight read, the first one is used. If the list is empty, lParam is null.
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

// Unlike KeyMessagesForSdlEvent, this reads the mask alone: Alt's own press is not counted unless
// the mask shows it, and Caps Lock is included.
velor::platform::KeyModifiers ModifiersForSdlEvent(const SdlKeyEvent& event)
{
    velor::platform::KeyModifiers m;
    m.shift = (event.modifiers & KMOD_SHIFT) != 0;
    m.ctrl = (event.modifiers & KMOD_CTRL) != 0;
    m.alt = (event.modifiers & KMOD_ALT) != 0;
    m.capsLock = (event.modifiers & KMOD_CAPS) != 0;
    return m;
}

int CharacterForKeyMessage(const MSG& key, const velor::platform::KeyModifiers* recorded)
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
    // Every message updates the key state before the filter below, so releases and system keys
    // keep GetKeyState current even though they type nothing.
    NoteKeyMessage(key.message, key.wParam);
    if (key.message != WM_KEYDOWN)
        return -1;  // ups type nothing; Alt combinations (WM_SYSKEYDOWN) type nothing
    if (recorded)
        return CharacterForKey(key.wParam, recorded->shift, recorded->ctrl, recorded->capsLock);
    // Without a record, Caps Lock is passed as off, so a letter is upper case only while Shift is
    // reported down.
    return CharacterForKey(key.wParam, GetKeyState(VK_SHIFT) < 0, GetKeyState(VK_CONTROL) < 0, false);
}

namespace {

velor::platform::DeviceKeyTranslation TranslateDeviceKey(const velor::platform::DeviceKeyEvent& e)
{
    // The backend's device event is adapted to an SdlKeyEvent, each resulting message is copied,
    // and the modifiers are attached so that TranslateMessage can later use the recorded state.
    const SdlKeyEvent event{e.keycode, e.modifiers, e.down, e.repeat};
    velor::platform::DeviceKeyTranslation out;
    for (const KeyMessage& m : KeyMessagesForSdlEvent(event))
        out.messages.push_back({m.message, m.wParam, m.lParam});
    out.modifiers = ModifiersForSdlEvent(event);
    return out;
}

void DisplayChanged(bool sdl)
{
    // Off the SDL display, an empty backend is set. On it, the clipboard text is read and written
    // through the display's clipboard functions.
    if (!sdl) {
        SetClipboardBackend({});
        return;
    }
    SetClipboardBackend({[](const std::string& text) { velor::platform::SetDisplayClipboardText(text); },
                         [](std::string* text) { return velor::platform::GetDisplayClipboardText(text); }});
}

}  // namespace

void detail::InstallDisplayHooks()
{
    velor::platform::SetKeyTranslator(&TranslateDeviceKey);
    velor::platform::SetKeyCharacterFunction(&CharacterForKeyMessage);
    velor::platform::SetDisplayChangedHook(&DisplayChanged);
    // The hook alone answers later display changes, so the SDL clipboard is put in place here when
    // the SDL display is already in use.
    if (velor::platform::UsingSdlDisplay())
        DisplayChanged(true);
}

}  // namespace velor::controls
