// The layer's one clock: real (CLOCK_MONOTONIC, the system's wall time and time zone) or
// virtual (moved by AdvanceClock from a test).
#include "platform/win/clock.h"
#include "platform/win/detail/core.h"
#include "platform/win/testing.h"
#include "platform/win/winbase.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

using namespace velor::platform;
using namespace velor::platform::detail;

namespace {

// Read without a lock by every clock query; changed only under SyncLock.
std::atomic<bool> g_virtual{false};
// The virtual tick in ms, atomic so ClockNowMs and ClockStampMs read it without SyncLock; only
// AdvanceClock moves it forward and UseVirtualClock resets it.
std::atomic<uint64_t> g_virtualTick{0};
uint64_t g_virtualTickStart = 0;   // guarded by SyncLock
int64_t g_virtualUtcStart = 0;     // guarded by SyncLock
int g_virtualOffsetMinutes = 0;    // guarded by SyncLock

// Threads in a timed wait on the virtual clock, and of them those that have not looked at the
// time since the last advance (guarded by SyncLock); tests wait on these to know where every
// sleeper stands.
size_t g_clockWaiters = 0;
size_t g_staleClockWaiters = 0;
// Advances so far; a waiter compares it before and after its wait to tell whether an advance
// happened meanwhile.
uint64_t g_advances = 0;

// Notified whenever the waiter counts change, so WaitForClockWaiters can look at them again.
std::condition_variable& ClockWaitersChanged()
{
    static auto* condition = new std::condition_variable;
    return *condition;
}

uint64_t RealMonotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

int64_t RealUtcMs()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Rounds toward negative infinity: FloorDiv(-1500, 1000) is -2, where plain division gives -1.
int64_t FloorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

void FillSystemTime(const std::tm& tm, int milliseconds, LPSYSTEMTIME out)
{
    // struct tm counts years from 1900 and months from 0.
    out->wYear = static_cast<WORD>(tm.tm_year + 1900);
    out->wMonth = static_cast<WORD>(tm.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    out->wDay = static_cast<WORD>(tm.tm_mday);
    out->wHour = static_cast<WORD>(tm.tm_hour);
    out->wMinute = static_cast<WORD>(tm.tm_min);
    out->wSecond = static_cast<WORD>(tm.tm_sec);
    out->wMilliseconds = static_cast<WORD>(milliseconds);
}

// Fills a SYSTEMTIME from ms since 1970, read as UTC (gmtime) or in the local zone.
void SystemTimeFromMs(int64_t ms, bool local, LPSYSTEMTIME out)
{
    if (out == nullptr)
        return;
    time_t seconds = static_cast<time_t>(FloorDiv(ms, 1000));
    // The remainder is always 0..999: for ms -1500, seconds is -2 and milliseconds 500, that is
    // 1969-12-31 23:59:58.500 UTC.
    int milliseconds = static_cast<int>(ms - FloorDiv(ms, 1000) * 1000);
    std::tm tm{};
    if (local)
        localtime_r(&seconds, &tm);
    else
        gmtime_r(&seconds, &tm);
    FillSystemTime(tm, milliseconds, out);
}

}  // namespace

namespace velor::platform::detail {

std::mutex& SyncLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}

std::condition_variable& SyncCondition()
{
    static auto* condition = new std::condition_variable;
    return *condition;
}

// Returns false at once when the deadline has passed; otherwise waits once and returns true on any
// notify, so callers loop until false or until their own condition holds.
bool WaitSyncUntil(std::unique_lock<std::mutex>& lock, uint64_t deadline)
{
    uint64_t now = ClockNowMs();
    if (deadline != UINT64_MAX && now >= deadline)
        return false;
    BlockedWait blocked;
    if (deadline == UINT64_MAX) {
        SyncCondition().wait(lock);
    } else if (IsVirtualClock()) {
        // Virtual time only moves by AdvanceClock, which notifies.
        ++g_clockWaiters;
        // No timed wait exists under the virtual clock: the thread counts itself a waiter, waits
        // untimed, and after waking takes itself off the stale count if an advance came meanwhile,
        // so a test can tell that every sleeper has looked at the new time.
        const uint64_t seen = g_advances;
        ClockWaitersChanged().notify_all();
        SyncCondition().wait(lock);
        --g_clockWaiters;
        if (seen != g_advances && g_staleClockWaiters > 0)
            --g_staleClockWaiters;
        ClockWaitersChanged().notify_all();
    } else {
        // Waits at most the time left; an early wake just returns true for the caller to look
        // again.
        SyncCondition().wait_for(lock, std::chrono::milliseconds(deadline - now));
    }
    return true;
}

}  // namespace velor::platform::detail

uint64_t velor::platform::ClockNowMs()
{
    if (g_virtual.load())
        return g_virtualTick.load();
    return RealMonotonicMs();
}

// The coarse clock is cheaper to read than CLOCK_MONOTONIC; under the virtual clock both reads
// give the same tick.
uint64_t velor::platform::ClockStampMs()
{
    if (g_virtual.load())
        return g_virtualTick.load();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

int64_t velor::platform::ClockUtcMs()
{
    if (g_virtual.load()) {
        std::lock_guard<std::mutex> guard(SyncLock());
        // Virtual UTC moves with the tick: after UseVirtualClock(1000, U) and AdvanceClock(250),
        // this is U + 250.
        return g_virtualUtcStart + static_cast<int64_t>(g_virtualTick.load() - g_virtualTickStart);
    }
    return RealUtcMs();
}

void velor::platform::UseVirtualClock(uint64_t tickStartMs, int64_t utcStartMs,
                                      int localOffsetMinutes)
{
    {
        std::lock_guard<std::mutex> guard(SyncLock());
        // The tick and its start are set together, so ClockUtcMs begins at exactly utcStartMs.
        g_virtualTick = tickStartMs;
        g_virtualTickStart = tickStartMs;
        g_virtualUtcStart = utcStartMs;
        g_virtualOffsetMinutes = localOffsetMinutes;
        g_virtual = true;
    }
    // Sleepers and blocked pumps are woken so they measure their deadlines against the new clock.
    SyncCondition().notify_all();
    WakeAllThreads();
}

void velor::platform::UseRealClock()
{
    {
        std::lock_guard<std::mutex> guard(SyncLock());
        g_virtual = false;
    }
    SyncCondition().notify_all();
    WakeAllThreads();
}

bool velor::platform::IsVirtualClock()
{
    return g_virtual.load();
}

void velor::platform::AdvanceClock(uint64_t ms)
{
    {
        std::lock_guard<std::mutex> guard(SyncLock());
        // Does nothing under the real clock.
        if (!g_virtual)
            return;
        g_virtualTick += ms;
        ++g_advances;
        // Every thread waiting now has not yet seen this advance; each one lowers the count as it
        // wakes.
        g_staleClockWaiters = g_clockWaiters;
    }
    SyncCondition().notify_all();
    WakeAllThreads();
}

bool velor::platform::WaitForClockWaiters(size_t count)
{
    std::unique_lock<std::mutex> lock(SyncLock());
    // True once exactly count threads are in a virtual timed wait and each has woken since the
    // last advance; false after 10 seconds.
    return ClockWaitersChanged().wait_for(lock, std::chrono::seconds(10), [count] {
        return g_clockWaiters == count && g_staleClockWaiters == 0;
    });
}

DWORD GetTickCount()
{
    // Truncated to 32 bits, so it wraps after 2^32 ms, about 49.7 days.
    return static_cast<DWORD>(ClockNowMs());
}

void GetSystemTime(LPSYSTEMTIME time)
{
    SystemTimeFromMs(ClockUtcMs(), false, time);
}

void GetLocalTime(LPSYSTEMTIME time)
{
    // Virtual local time is UTC shifted by the fixed offset and converted with gmtime, so the
    // system time zone plays no part; an offset of 60 adds 3,600,000 ms.
    if (g_virtual.load()) {
        int offset;
        {
            std::lock_guard<std::mutex> guard(SyncLock());
            offset = g_virtualOffsetMinutes;
        }
        SystemTimeFromMs(ClockUtcMs() + static_cast<int64_t>(offset) * 60000, false, time);
        return;
    }
    SystemTimeFromMs(RealUtcMs(), true, time);
}

void Sleep(DWORD ms)
{
    if (!IsVirtualClock()) {
        // On the real clock Sleep(0) yields; on the virtual clock it returns at once.
        if (ms == 0)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    if (ms == 0)
        return;
    std::unique_lock<std::mutex> lock(SyncLock());
    // INFINITE waits with no deadline; otherwise the wait repeats, once per notify, until the
    // virtual time reaches now + ms.
    uint64_t deadline = ms == INFINITE ? UINT64_MAX : ClockNowMs() + ms;
    while (WaitSyncUntil(lock, deadline)) {
    }
}
