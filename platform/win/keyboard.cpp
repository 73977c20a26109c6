// Keys to characters: a keyboard device's key messages (PostKeyboardMessage) and
// TranslateMessage, which turns a key down the loop took into WM_CHAR or WM_SYSCHAR.
#include "platform/win/backend.h"
#include "platform/win/clock.h"
#include "platform/win/detail/core.h"
#include "platform/win/winbase.h"

#include <atomic>

using namespace velor::platform;
using namespace velor::platform::detail;

namespace {

std::atomic<KeyCharacterFunction> g_keyCharacter{nullptr};

// The characters of the keys that have one without shift state, for a program with no
// keyboard state (see SetKeyCharacterFunction).
int CharForKey(WPARAM key)
{
    if (key >= 'A' && key <= 'Z')
        return static_cast<int>(key - 'A' + 'a');
    if (key >= '0' && key <= '9')
        return static_cast<int>(key);
    switch (key) {
    case 0x08:  // VK_BACK
    case 0x09:  // VK_TAB
    case 0x0D:  // VK_RETURN
    case 0x1B:  // VK_ESCAPE
    case 0x20:  // VK_SPACE
        return static_cast<int>(key);
    default:
        return -1;
    }
}

// Queues the character TranslateMessage made. As on the original system, where a posted
// message is taken before the keyboard's input, it goes behind what was posted so far but in
// front of the keyboard device's messages still queued: the key's release (and the release of
// Ctrl around it) comes after its character, so the window that reads the character still sees
// the key state of the key down.
void PostCharacter(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    WinGuard guard(WinLock());
    WindowPtr w = LookupWindow(hwnd);
    ThreadStatePtr ts = w ? FindThreadState(w->threadId) : nullptr;
    if (!ts)
        return;
    EnqueueAndWake(*ts, MSG{hwnd, message, wParam, lParam, static_cast<DWORD>(ClockNowMs()), {}},
                   QueuePlace::kAheadOfKeyboardInput);
}

}  // namespace

void velor::platform::SetKeyCharacterFunction(KeyCharacterFunction function)
{
    g_keyCharacter.store(function);
}

BOOL velor::platform::PostKeyboardMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                          const KeyModifiers& modifiers)
{
    WinGuard guard(WinLock());
    WindowPtr w = LookupWindow(hwnd);
    ThreadStatePtr ts = w ? FindThreadState(w->threadId) : nullptr;
    if (!ts) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    PostedMessage posted(MSG{hwnd, message, wParam, lParam, static_cast<DWORD>(ClockNowMs()), {}});
    posted.fromKeyboard = true;
    posted.modifiers = modifiers;
    EnqueueAndWake(*ts, std::move(posted));
    return TRUE;
}

BOOL TranslateMessage(const MSG* msg)
{
    if (msg == nullptr)
        return FALSE;
    const UINT m = msg->message;
    if (m != WM_KEYDOWN && m != WM_SYSKEYDOWN && m != WM_KEYUP && m != WM_SYSKEYUP)
        return FALSE;
    // The device's record belongs to the message the loop took last; a pre-translation may have
    // changed the key (wParam), not which message it is.
    KeyboardRecord record;
    {
        WinGuard guard(WinLock());
        record = CurrentThreadState()->lastKeyboardMessage;
    }
    const bool recorded = record.valid && record.msg.hwnd == msg->hwnd && record.msg.message == m &&
                          record.msg.lParam == msg->lParam && record.msg.time == msg->time;
    const KeyCharacterFunction function = g_keyCharacter.load();
    int ch = function ? function(*msg, recorded ? &record.modifiers : nullptr) : -1;
    if (m == WM_KEYUP || m == WM_SYSKEYUP)
        return TRUE;
    if (!function)
        ch = CharForKey(msg->wParam);
    if (ch < 0)
        return TRUE;
    PostCharacter(msg->hwnd, m == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, static_cast<WPARAM>(ch), msg->lParam);
    return TRUE;
}
