// A keyboard device's messages in the thread's queue (see input_queue.h).
#include "platform/win/input_queue.h"

#include "platform/win/clock.h"
#include "platform/win/detail/core.h"
#include "platform/win/winbase.h"

using namespace velor::platform;
using namespace velor::platform::detail;

// The message time is ClockNowMs cut to DWORD. Marking it fromKeyboard keeps it out of the
// thread's own posts, so a character queued later with QueueAheadOfKeyboardInput lands in front of
// it.
BOOL velor::platform::QueueKeyboardInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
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

bool velor::platform::TakenKeyboardRecord(const MSG& msg, KeyModifiers* modifiers)
{
    KeyboardRecord record;
    {
        WinGuard guard(WinLock());
        // The record is copied under the lock and compared after the lock is released.
        record = CurrentThreadState()->lastKeyboardMessage;
    }
    // Matches on hwnd, message, lParam and time but not wParam. A key changed by a pre-translation
    // still matches, while a message posted with equal fields but a different time does not.
    const bool taken = record.valid && record.msg.hwnd == msg.hwnd && record.msg.message == msg.message &&
                       record.msg.lParam == msg.lParam && record.msg.time == msg.time;
    if (taken && modifiers)
        *modifiers = record.modifiers;
    return taken;
}

// Unlike QueueKeyboardInput, it sets no last error when the window or its thread is gone.
void velor::platform::QueueAheadOfKeyboardInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    WinGuard guard(WinLock());
    WindowPtr w = LookupWindow(hwnd);
    ThreadStatePtr ts = w ? FindThreadState(w->threadId) : nullptr;
    if (!ts)
        return;
    // The message carries no fromKeyboard mark, and kAheadOfKeyboardInput places it before the
    // first waiting keyboard message.
    EnqueueAndWake(*ts, MSG{hwnd, message, wParam, lParam, static_cast<DWORD>(ClockNowMs()), {}},
                   QueuePlace::kAheadOfKeyboardInput);
}
