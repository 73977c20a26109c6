// Timers. A timer is a deadline kept on its thread; the pump makes a WM_TIMER from it only when
// nothing else that matches is queued, so a slow handler gets one tick, not a backlog.
#include "platform/win/clock.h"
#include "platform/win/detail/core.h"
#include "platform/win/winbase.h"

#include <algorithm>
#include <atomic>

using namespace velor::platform;
using namespace velor::platform::detail;

namespace {

constexpr UINT kMinimumElapse = 10;  // USER_TIMER_MINIMUM
constexpr UINT kMaximumElapse = 0x7fffffff;

std::atomic<UINT_PTR> g_nextThreadTimerId{1};

UINT ClampElapse(UINT ms)
{
    return std::clamp(ms, kMinimumElapse, kMaximumElapse);
}

}  // namespace

namespace velor::platform::detail {

bool TakeTimerTick(ThreadState& ts, HWND filter, UINT min, UINT max, bool remove, MSG* out)
{
    if (ts.timers.empty() || !MatchesRange(min, max, WM_TIMER))
        return false;
    uint64_t now = ClockNowMs();
    Timer* due = nullptr;
    for (Timer& t : ts.timers) {
        if (t.next > now || !MatchesWindowFilter(filter, t.hwnd))
            continue;
        if (!due || t.next < due->next)
            due = &t;  // the longest overdue first, so no timer starves another
    }
    if (!due)
        return false;
    *out = MSG{due->hwnd, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->proc),
               static_cast<DWORD>(now), {}};
    if (remove)
        due->next = now + due->elapse;
    return true;
}

int64_t MsUntilNextTimer(const ThreadState& ts, HWND filter, UINT min, UINT max)
{
    if (ts.timers.empty() || !MatchesRange(min, max, WM_TIMER))
        return -1;
    uint64_t now = ClockNowMs();
    uint64_t nearest = UINT64_MAX;
    // Only the timers the waiting pump may take: a due timer it filters out must not turn its
    // wait into a busy loop.
    for (const Timer& t : ts.timers) {
        if (MatchesWindowFilter(filter, t.hwnd))
            nearest = std::min(nearest, t.next);
    }
    if (nearest == UINT64_MAX)
        return -1;
    if (nearest <= now)
        return 0;
    // A virtual clock moves only by AdvanceClock, which wakes every pump.
    if (IsVirtualClock())
        return -1;
    return static_cast<int64_t>(nearest - now);
}

void KillWindowTimers(ThreadState& ts, HWND hwnd)
{
    std::erase_if(ts.timers, [hwnd](const Timer& t) { return t.hwnd == hwnd; });
}

bool TimerHasProc(HWND hwnd, UINT_PTR id, TIMERPROC proc)
{
    ThreadStatePtr ts = CurrentThreadState();
    WinGuard guard(WinLock());
    for (const Timer& t : ts->timers) {
        if (t.hwnd == hwnd && t.id == id)
            return t.proc == proc;
    }
    return false;
}

}  // namespace velor::platform::detail

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc)
{
    WinGuard guard(WinLock());
    ThreadStatePtr ts;
    if (hwnd != nullptr) {
        WindowPtr w = LookupWindow(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // A window's timer ticks on the window's own thread.
        ts = w->threadId == GetCurrentThreadId() ? CurrentThreadState()
                                                 : FindThreadState(w->threadId);
    } else {
        ts = CurrentThreadState();
    }
    if (!ts)
        return 0;
    const UINT elapse = ClampElapse(elapseMs);
    // The same window and id (or a thread timer's own id) replaces the timer and its pending
    // tick; a thread timer made afresh gets a new id.
    const bool replaces = (hwnd != nullptr || id != 0) &&
                          std::any_of(ts->timers.begin(), ts->timers.end(), [&](const Timer& t) {
                              return t.hwnd == hwnd && t.id == id;
                          });
    if (hwnd == nullptr && !replaces)
        id = g_nextThreadTimerId.fetch_add(1);
    EnqueueAndWake(*ts, Timer{hwnd, id, elapse, proc, ClockNowMs() + elapse});
    if (hwnd == nullptr)
        return id;
    return id != 0 ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id)
{
    WinGuard guard(WinLock());
    ThreadStatePtr ts;
    if (hwnd != nullptr) {
        WindowPtr w = LookupWindow(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        ts = FindThreadState(w->threadId);
    } else {
        ts = CurrentThreadState();
    }
    if (!ts)
        return FALSE;
    auto removed = std::erase_if(ts->timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    return removed ? TRUE : FALSE;
}
