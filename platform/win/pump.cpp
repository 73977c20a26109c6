// The message pump: GetMessage, PeekMessage, WaitMessage, DispatchMessage.
// Order of what a pump takes, as the program expects it: sends from other threads are answered
// first, then fd callbacks run, then posted messages (FIFO), then WM_QUIT, then the display
// backend's WM_PAINT, then timer ticks. An idle GetMessage blocks in epoll_wait, and only a
// timer it may take sets its time-out.
// WM_QUIT is handed out once, to whichever GetMessage comes first, the innermost loop when
// loops are nested; a nested loop that ends on it posts it again for the loop around it
// (CDialog's modal loop does, so CWinApp::Run ends with the same code). A message range that
// leaves WM_QUIT out leaves it queued: a loop draining its own messages never swallows it.
#include "platform/win/backend.h"
#include "platform/win/clock.h"
#include "platform/win/detail/core.h"
#include "platform/win/fdwatch.h"
#include "platform/win/winbase.h"

#include <optional>

using namespace velor::platform;
using namespace velor::platform::detail;

namespace velor::platform::detail {

// Messages for the window and its children, as with the real filter; (HWND)-1 takes only
// thread messages.
bool MatchesWindowFilter(HWND filter, HWND hwnd)
{
    if (filter == nullptr)
        return true;
    if (filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)))
        return hwnd == nullptr;
    return hwnd == filter || (hwnd != nullptr && IsChild(filter, hwnd));
}

bool MatchesRange(UINT min, UINT max, UINT message)
{
    if (min == 0 && max == 0)
        return true;
    return message >= min && message <= max;
}

}  // namespace velor::platform::detail

namespace {

// Whether a look asks the kernel about the thread's fds first. GetMessage skips it when its own
// wait has just asked, or is about to (nothing is queued, so it waits next): the answer would be
// the same. While a message is queued the fds are looked at first, as the order of a pump asks,
// and a stream of posts never starves them. (A pending paint does not count: it goes first at
// most once, and asking the display for it would cost as much as the look it saves.)
enum class FdLook { Poll, PollIfQueued, Skip };

bool PostedQueued(const ThreadState& ts)
{
    return !ts.ownPosts.empty() || ts.postedQueued.load(std::memory_order_acquire);
}

bool MessageQueued(ThreadState& ts, HWND filter, UINT min, UINT max)
{
    if (PostedQueued(ts))
        return true;
    WinGuard guard(WinLock());
    MSG tick;
    return ts.quit || !ts.incoming.empty() || TakeTimerTick(ts, filter, min, max, false, &tick);
}

// How long an idle pump may wait: until the nearest timer its filter lets through, or for ever
// (-1) (holding WinLock).
int WaitTimeout(const ThreadState& ts, HWND filter, UINT min, UINT max)
{
    int64_t ms = MsUntilNextTimer(ts, filter, min, max);
    if (ms > 0x7fffffff)
        ms = 0x7fffffff;
    return static_cast<int>(ms);
}

// Whether the usual taking may hand out the front message of a queue: the filter lets it
// through and its window needs no look (no window has left the table since it was last seen
// alive). A filter other than the message's own window may name a parent: asking that takes
// the lock, so it is the full look's.
inline bool FrontTakable(const PostedMessage& front, HWND filter, UINT min, UINT max)
{
    return (front.hwnd == nullptr || front.windowEpoch == WindowEpoch()) &&
           (filter == nullptr || filter == front.hwnd) && MatchesRange(min, max, front.message);
}

// Hands out a queued message, and the modifier state of a keyboard device's message. Field by
// field: the usual message was written field by field just before, and a copy in wider pieces
// would wait for those stores.
inline void HandOut(const PostedMessage& posted, MSG* out, std::optional<KeyModifiers>* key)
{
    out->hwnd = posted.hwnd;
    out->message = posted.message;
    out->wParam = posted.wParam;
    out->lParam = posted.lParam;
    out->time = posted.time;
    out->pt = posted.pt;
    if (posted.fromKeyboard)
        *key = posted.modifiers;
}

inline void TakeFront(PostedQueue& queue, bool remove, MSG* out, std::optional<KeyModifiers>* key)
{
    HandOut(queue.front(), out, key);
    if (remove)
        queue.pop_front();
}

// The usual taking: the front message, from the thread's own posts without a lock, else from
// the other posts under their lock alone. Anything else is the full look's.
bool TakeFrontPosted(ThreadState& ts, HWND filter, UINT min, UINT max, bool remove, MSG* out,
                     std::optional<KeyModifiers>* key)
{
    ts.seenOwnPosts = ts.ownPostCount;
    if (!ts.ownPosts.empty()) {
        if (!FrontTakable(ts.ownPosts.front(), filter, min, max))
            return false;
        TakeFront(ts.ownPosts, remove, out, key);
        return true;
    }
    std::lock_guard<std::mutex> guard(ts.postLock);
    ts.seenPosts = ts.postCount;
    if (ts.posted.empty() || !FrontTakable(ts.posted.front(), filter, min, max))
        return false;
    TakeFront(ts.posted, remove, out, key);
    PostedChanged(ts);
    return true;
}

// The first posted message the filter lets through (holding WinLock and postLock); those of
// windows that are gone are dropped on the way.
bool TakeFirstMatching(ThreadState& ts, HWND filter, UINT min, UINT max, bool remove, MSG* out,
                       std::optional<KeyModifiers>* key)
{
    const uint64_t epoch = WindowEpoch();
    for (size_t i = 0; i < ts.posted.size();) {
        PostedMessage& posted = ts.posted[i];
        if (posted.hwnd != nullptr && posted.windowEpoch != epoch) {
            if (!FindWindowRecord(posted.hwnd)) {
                ts.posted.erase(i);  // its window is gone: the message is dropped
                continue;
            }
            posted.windowEpoch = epoch;
        }
        if (MatchesWindowFilter(filter, posted.hwnd) && MatchesRange(min, max, posted.message)) {
            HandOut(posted, out, key);
            if (remove)
                ts.posted.erase(i);
            return true;
        }
        ++i;
    }
    return false;
}

// The full look at the posted messages (holding WinLock): those of windows that are gone are
// dropped, and the first that the filter lets through is taken.
bool TakePosted(ThreadState& ts, HWND filter, UINT min, UINT max, bool remove, MSG* out,
                std::optional<KeyModifiers>* key)
{
    std::lock_guard<std::mutex> guard(ts.postLock);
    ts.seenPosts = ts.postCount;
    ts.seenOwnPosts = ts.ownPostCount;
    // One queue to look through: the thread's own posts came first.
    for (size_t i = ts.ownPosts.size(); i > 0; --i)
        ts.posted.push_front(ts.ownPosts[i - 1]);
    ts.ownPosts.clear();
    const bool found = TakeFirstMatching(ts, filter, min, max, remove, out, key);
    PostedChanged(ts);
    return found;
}

// What a taking leaves behind: the message's time, its keyboard record, and the WH_GETMESSAGE
// hook's look at it (called without the lock).
inline void MessageTaken(ThreadState& ts, const std::optional<KeyModifiers>& key, HOOKPROC hook,
                         MSG* out)
{
    ts.lastMessageTime = out->time;
    // Only the message just taken keeps its keyboard record: TranslateMessage of an older one
    // (a nested loop ran in between) falls back to the key state. (Only the thread itself
    // reads and writes the record.)
    if (key)
        ts.lastKeyboardMessage = KeyboardRecord{true, *out, *key};
    else if (ts.lastKeyboardMessage.valid)
        ts.lastKeyboardMessage = KeyboardRecord{};
    CallGetMessageHook(hook, out, true);
}

// The look past the usual taking: every posted message, WM_QUIT, the display's paint and the
// timers, under one taking of the lock, unless the display backend is asked: its callbacks run
// without it. See LookForMessage.
bool LookThroughQueue(ThreadState& ts, HWND filter, UINT min, UINT max, bool remove, MSG* out,
                      int* waitMs)
{
    std::optional<KeyModifiers> key;  // a keyboard device's message: its modifier state
    std::unique_lock<std::recursive_mutex> lock(WinLock());
    bool found = TakePosted(ts, filter, min, max, remove, out, &key);
    if (!found && ts.quit && MatchesRange(min, max, WM_QUIT)) {
        *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(ts.quitCode), 0,
                   static_cast<DWORD>(ClockNowMs()), {}};
        if (remove)
            ts.quit = false;
        found = true;
    }
    if (!found) {
        if (WindowBackend* backend = GetWindowBackend()) {
            lock.unlock();
            found = backend->TakePaintMessage(filter, min, max, remove, out);
            lock.lock();
        }
    }
    if (!found)
        found = TakeTimerTick(ts, filter, min, max, remove, out);
    if (!found) {
        if (waitMs)
            *waitMs = WaitTimeout(ts, filter, min, max);
        return false;
    }
    if (!remove) {
        ts.lastMessageTime = out->time;
        return true;
    }
    HOOKPROC hook = FirstGetMessageHook(ts);
    lock.unlock();
    MessageTaken(ts, key, hook, out);
    return true;
}

// The usual taking, whole and without a lock: the front of the thread's own posts (which hold
// no keyboard input), when nothing goes before it (no send from another thread queued, no fd
// to look at first) and the filter lets it through. False leaves it all to LookForMessage.
inline bool TakeOwnPost(ThreadState& ts, HWND filter, UINT min, UINT max, bool remove, MSG* out)
{
    if (ts.ownPosts.empty() || !ts.watches.empty() ||
        ts.hasIncoming.load(std::memory_order_acquire))
        return false;
    if (!FrontTakable(ts.ownPosts.front(), filter, min, max))
        return false;
    ts.seenOwnPosts = ts.ownPostCount;
    std::optional<KeyModifiers> key;
    TakeFront(ts.ownPosts, remove, out, &key);
    ts.lastMessageTime = out->time;
    if (remove)
        MessageTaken(ts, key, FirstGetMessageHookUnlocked(ts), out);
    return true;
}

// Finds the next message the filter lets through. When there is none and waitMs is given, it
// says how long the pump may then wait, from the same look at the queue.
bool LookForMessage(ThreadState& ts, HWND filter, UINT min, UINT max, bool remove, MSG* out,
                    FdLook look, int* waitMs)
{
    ProcessIncomingSends(ts);
    // The fds' callbacks run without the lock.
    if (look != FdLook::Skip && !ts.watches.empty() &&
        (look == FdLook::Poll || MessageQueued(ts, filter, min, max))) {
        PollThread(ts, 0);
        // That look also read the wake-up fd, perhaps for a send queued since the answers
        // above; answered now, or the pump would block with its sender waiting.
        ProcessIncomingSends(ts);
    }
    std::optional<KeyModifiers> key;
    if (!TakeFrontPosted(ts, filter, min, max, remove, out, &key))
        return LookThroughQueue(ts, filter, min, max, remove, out, waitMs);
    if (!remove) {
        ts.lastMessageTime = out->time;
        return true;
    }
    MessageTaken(ts, key, FirstGetMessageHookUnlocked(ts), out);
    return true;
}

// Runs the thread's idle check (SetPumpIdleCheck); true when there is one.
bool RunIdleCheck(ThreadState& ts)
{
    // Only the thread itself sets its check (SetPumpIdleCheck, the test reset), so its own pump
    // reads it without the lock.
    std::shared_ptr<std::function<void()>> check = ts.idleCheck;
    if (!check)
        return false;
    (*check)();
    return true;
}

// Takes (or, without remove, shows) the next message; see LookForMessage for waitMs.
bool TakeMessage(ThreadState& ts, HWND filter, UINT min, UINT max, bool remove, MSG* out,
                 FdLook look = FdLook::Poll, int* waitMs = nullptr)
{
    if (LookForMessage(ts, filter, min, max, remove, out, look, waitMs))
        return true;
    // Nothing here: a source that buffers its events may hold some that no fd shows.
    return RunIdleCheck(ts) && LookForMessage(ts, filter, min, max, remove, out, look, waitMs);
}

int BlockTimeout(ThreadState& ts, HWND filter, UINT min, UINT max)
{
    WinGuard guard(WinLock());
    return WaitTimeout(ts, filter, min, max);
}

// The pump's blocking look: fd callbacks, posts from other threads and the timeout end it.
bool WaitInPump(ThreadState& ts, int timeoutMs)
{
    if (timeoutMs == 0)
        return PollThread(ts, 0);
    BlockedWait blocked;
    return PollThread(ts, timeoutMs);
}

bool InvalidFilter(HWND filter)
{
    if (filter == nullptr || filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)))
        return false;
    return !IsWindow(filter);
}

// GetMessage past the usual taking: looks, and waits in the kernel while nothing is there.
BOOL WaitForMessage(ThreadState& ts, LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    // The wait below asks the kernel about every fd: a look just before it with nothing else to
    // hand out, or just after it, would ask the same again (a system call per message).
    FdLook look = FdLook::PollIfQueued;
    for (;;) {
        // A timer set after this look (by another thread) wakes the wait, which then looks again.
        int waitMs = -1;
        if (TakeMessage(ts, hwnd, filterMin, filterMax, true, msg, look, &waitMs))
            return msg->message == WM_QUIT ? FALSE : TRUE;
        // A filter naming a window that a handler destroyed would wait forever.
        if (InvalidFilter(hwnd)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return -1;
        }
        WaitInPump(ts, waitMs);
        look = FdLook::Skip;
    }
}

}  // namespace

BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    if (InvalidFilter(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    ThreadState& ts = ThisThreadState();
    if (TakeOwnPost(ts, hwnd, filterMin, filterMax, true, msg))
        return msg->message == WM_QUIT ? FALSE : TRUE;
    return WaitForMessage(ts, msg, hwnd, filterMin, filterMax);
}

BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    ThreadState& ts = ThisThreadState();
    const bool remove = (removeFlags & PM_REMOVE) != 0;
    if (TakeOwnPost(ts, hwnd, filterMin, filterMax, remove, msg))
        return TRUE;
    return TakeMessage(ts, hwnd, filterMin, filterMax, remove, msg) ? TRUE : FALSE;
}

BOOL WaitMessage()
{
    ThreadStatePtr ts = CurrentThreadState();
    for (;;) {
        bool sendsRan = false;
        for (int look = 0; look < 2; ++look) {
            // The second look follows the idle check, which may have posted.
            if (look == 1 && !RunIdleCheck(*ts))
                break;
            sendsRan = ProcessIncomingSends(*ts) || sendsRan;
            WinGuard guard(WinLock());
            bool newPosts;
            {
                std::lock_guard<std::mutex> posts(ts->postLock);
                newPosts = ts->postCount != ts->seenPosts || ts->ownPostCount != ts->seenOwnPosts;
                ts->seenPosts = ts->postCount;
                ts->seenOwnPosts = ts->ownPostCount;
            }
            MSG tick;
            if (sendsRan || newPosts || ts->quit || TakeTimerTick(*ts, nullptr, 0, 0, false, &tick))
                return TRUE;
        }
        if (WaitInPump(*ts, BlockTimeout(*ts, nullptr, 0, 0)))
            return TRUE;  // an fd callback ran; it may have posted
    }
}

DWORD GetQueueStatus(UINT flags)
{
    ThreadStatePtr ts = CurrentThreadState();
    WinGuard guard(WinLock());
    UINT status = 0;
    if (PostedQueued(*ts))
        status |= QS_POSTMESSAGE;
    if (!ts->incoming.empty())
        status |= QS_SENDMESSAGE;
    MSG tick;
    if (TakeTimerTick(*ts, nullptr, 0, 0, false, &tick))
        status |= QS_TIMER;
    status &= flags;
    return MAKELONG(status, status);
}

DWORD GetMessageTime()
{
    return CurrentThreadState()->lastMessageTime;
}

LRESULT DispatchMessageA(const MSG* msg)
{
    if (msg == nullptr)
        return 0;
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        // Only a live timer's own procedure is called: a forged or stale lParam is never a jump
        // target.
        TIMERPROC proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        if (!TimerHasProc(msg->hwnd, msg->wParam, proc))
            return 0;
        proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    if (msg->hwnd == nullptr)
        return 0;
    return CallOwnWindowProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}
