// Threads, events, mutexes, critical sections, the clock and waits on the virtual clock.
#include "platform/win/clock.h"
#include "platform/win/testing.h"
#include "platform/win/windows.h"
#include "tests/support/win_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace velor::platform;

namespace {

class SyncTest : public velor::testing::WinThreadTest {};

// Thread routine that hands back its parameter as the exit code, so a value passed to CreateThread
// can be checked through GetExitCodeThread (17 in, 17 out).
DWORD WINAPI ReturnParam(LPVOID param)
{
    return static_cast<DWORD>(reinterpret_cast<uintptr_t>(param));
}

TEST_F(SyncTest, ThreadsRunSuspendedResumeAndReportTheirExitCode)
{
    DWORD id = 0;
    // Created suspended, so the thread can be seen as still active, with STILL_ACTIVE as its exit
    // code and a zero-timeout wait timing out, before it has run at all.
    HANDLE thread = CreateThread(nullptr, 0, ReturnParam, reinterpret_cast<LPVOID>(uintptr_t{17}),
                                 CREATE_SUSPENDED, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // ResumeThread answers the suspend count before the call; the one suspension from
    // CREATE_SUSPENDED gives 1.
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 17u);
    EXPECT_TRUE(CloseHandle(thread));
    // A second close of the same handle fails, and the closed handle no longer reaches the
    // thread's exit code.
    EXPECT_FALSE(CloseHandle(thread));
    EXPECT_FALSE(GetExitCodeThread(thread, &code));
}

// Drains the thread's queue until GetMessageA returns zero for WM_QUIT, storing the last other
// message seen; the quit message's wParam becomes the thread's exit code.
DWORD WINAPI PumpUntilQuit(LPVOID param)
{
    auto* received = static_cast<std::atomic<UINT>*>(param);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0))
        received->store(msg.message);
    return static_cast<DWORD>(msg.wParam);
}

TEST_F(SyncTest, AThreadMessagePostedRightAfterCreationIsNotLost)
{
    std::atomic<UINT> received{0};
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, PumpUntilQuit, &received, 0, &id);
    // Posted as soon as CreateThread returns, possibly before the new thread has first called
    // GetMessageA; both posts must still be kept for it.
    ASSERT_TRUE(PostThreadMessageA(id, 2048, 0, 0));
    ASSERT_TRUE(PostThreadMessageA(id, WM_QUIT, 5, 0));
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    // Exit code 5 is the wParam of the WM_QUIT post, and 2048 shows the earlier post arrived
    // before the quit ended the loop.
    EXPECT_EQ(code, 5u);
    EXPECT_EQ(received.load(), 2048u);
    CloseHandle(thread);
    // Once the thread has ended, posting to its id fails.
    EXPECT_FALSE(PostThreadMessageA(id, 2048, 0, 0)) << "the thread is gone";
}

TEST_F(SyncTest, ThreadIdsAreSmallStableAndDistinct)
{
    DWORD self = GetCurrentThreadId();
    EXPECT_NE(self, 0u);
    EXPECT_EQ(GetCurrentThreadId(), self);
    std::set<DWORD> ids{self};
    for (int i = 0; i < 4; ++i) {
        DWORD other = 0;
        // Each std::thread is joined before the next starts, so `other` is read only after its
        // writer finished; the ids must differ even though every earlier thread has already ended.
        std::thread([&] { other = GetCurrentThreadId(); }).join();
        EXPECT_TRUE(ids.insert(other).second);
    }
    // GetCurrentProcessId gives the same value as POSIX getpid().
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
}

// One row of the event table: an auto-reset event's first successful wait resets it, so an
// immediate second wait times out, while a manual-reset event stays signalled until ResetEvent.
struct EventCase {
    const char* name;
    BOOL manual;
    DWORD secondWait;  // after one successful wait
};

TEST_F(SyncTest, EventsAutoAndManualReset)
{
    const EventCase cases[] = {{"auto", FALSE, WAIT_TIMEOUT}, {"manual", TRUE, WAIT_OBJECT_0}};
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        HANDLE event = CreateEventA(nullptr, c.manual, FALSE, nullptr);
        // Created with initial state FALSE, so it is not signalled until SetEvent.
        EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
        SetEvent(event);
        EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0));
        EXPECT_EQ(WaitForSingleObject(event, 0), c.secondWait);
        ResetEvent(event);
        EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
        CloseHandle(event);
    }
}

TEST_F(SyncTest, AnEventSetByAnotherThreadEndsAWait)
{
    UseRealClock();
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    const DWORD waiter = GetCurrentThreadId();
    // Blocking-wait count of this thread, taken before the setter starts, so WaitUntilBlocked can
    // tell that a new blocking wait began after this point.
    const uint64_t before = velor::platform::BlockingWaitsBegun(waiter);
    std::thread setter([&] {
        // Setting the event only once the main thread is blocked makes this cover a wake from a
        // blocked wait, not a wait on an event that was already set.
        EXPECT_TRUE(velor::platform::WaitUntilBlocked(waiter, before)) << "the wait never blocked";
        SetEvent(event);
    });
    EXPECT_EQ(WaitForSingleObject(event, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    setter.join();
    CloseHandle(event);
}

TEST_F(SyncTest, WaitForMultipleObjectsAnyAndAll)
{
    // Manual-reset events, so a satisfied wait does not reset them and each later check sees the
    // same states.
    HANDLE a = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE b = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    HANDLE both[] = {a, b};
    // Wait-any with a unset and b set answers WAIT_OBJECT_0 plus the index of the signalled
    // handle, here 1.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), static_cast<DWORD>(WAIT_OBJECT_0 + 1));
    // Wait-all needs both handles, so it times out while a is unset.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    SetEvent(a);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    // A handle value no object was created for: the whole call fails with WAIT_FAILED even though
    // a is now signalled.
    HANDLE bogus[] = {a, reinterpret_cast<HANDLE>(uintptr_t{0x12345})};
    EXPECT_EQ(WaitForMultipleObjects(2, bogus, FALSE, 0), WAIT_FAILED);
    CloseHandle(a);
    CloseHandle(b);
}

TEST_F(SyncTest, NamedMutexIsSharedAndRecursive)
{
    HANDLE first = CreateMutexA(nullptr, FALSE, "Quillbourne/Velor/Global");
    ASSERT_NE(first, nullptr);
    // ERROR_SUCCESS after the first create and ERROR_ALREADY_EXISTS after the second tell a new
    // named mutex from an existing one; the two calls give distinct handles to the same mutex.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE second = CreateMutexA(nullptr, FALSE, "Quillbourne/Velor/Global");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_NE(first, second);

    EXPECT_EQ(WaitForSingleObject(first, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    // Ownership is counted: this thread now holds the mutex twice, once through each handle.
    EXPECT_EQ(WaitForSingleObject(second, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0))
        << "the owner may take it again";
    DWORD otherResult = 0;
    // Another thread cannot take it while this one owns it; the zero timeout gives WAIT_TIMEOUT
    // instead of blocking.
    std::thread other([&] { otherResult = WaitForSingleObject(second, 0); });
    other.join();
    EXPECT_EQ(otherResult, static_cast<DWORD>(WAIT_TIMEOUT));

    EXPECT_TRUE(ReleaseMutex(first));
    EXPECT_TRUE(ReleaseMutex(second));
    // Two waits need two releases; a third fails with ERROR_NOT_OWNER because the count is already
    // zero.
    EXPECT_FALSE(ReleaseMutex(second));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    // Once fully released, another thread takes it at once and releases it before ending, so it is
    // not left abandoned.
    std::thread taker([&] {
        otherResult = WaitForSingleObject(second, 0);
        ReleaseMutex(second);
    });
    taker.join();
    EXPECT_EQ(otherResult, static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(first);
    CloseHandle(second);
    // With every handle closed, the name makes a new mutex.
    HANDLE again = CreateMutexA(nullptr, TRUE, "Quillbourne/Velor/Global");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    // Succeeds only because the initial-owner argument TRUE made this thread the owner at
    // creation.
    EXPECT_TRUE(ReleaseMutex(again));
    CloseHandle(again);
}

// Thread routine that takes the mutex with a zero timeout and ends without releasing it; the wait
// result becomes the exit code, so WAIT_OBJECT_0 shows the thread held it when it ended.
DWORD WINAPI TakeMutexAndEnd(LPVOID mutex)
{
    return WaitForSingleObject(static_cast<HANDLE>(mutex), 0);
}

TEST_F(SyncTest, AMutexItsOwnerLeftBehindIsAbandonedNotLost)
{
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, TakeMutexAndEnd, mutex, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    DWORD code = 1;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, static_cast<DWORD>(WAIT_OBJECT_0));
    // A wait on a mutex whose owner ended while holding it answers WAIT_ABANDONED and still gives
    // the caller ownership, which is why the release below succeeds.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_ABANDONED));
    EXPECT_TRUE(ReleaseMutex(mutex));
    // After that release it is an ordinary free mutex again.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    ReleaseMutex(mutex);
    // The same for a plain thread of the standard library.
    std::thread([mutex] { WaitForSingleObject(mutex, 0); }).join();
    EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_ABANDONED));
    ReleaseMutex(mutex);
    CloseHandle(thread);
    CloseHandle(mutex);
}

TEST_F(SyncTest, CriticalSectionIsRecursiveAndExcludesOthers)
{
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    // TryEnter by the owner succeeds and raises the recursion count to two, so two leaves are
    // needed before another thread can enter.
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    BOOL otherGot = TRUE;
    // otherGot is written only by the joined thread, so reading it after join needs no further
    // synchronisation.
    std::thread other([&] { otherGot = TryEnterCriticalSection(&cs); });
    other.join();
    EXPECT_FALSE(otherGot);
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    std::thread again([&] {
        // The second thread leaves only if it entered, so the section is free again before
        // DeleteCriticalSection.
        otherGot = TryEnterCriticalSection(&cs);
        if (otherGot)
            LeaveCriticalSection(&cs);
    });
    again.join();
    EXPECT_TRUE(otherGot);
    DeleteCriticalSection(&cs);

    LONG volatile counter = 0;
    // Increment and decrement return the new value; InterlockedExchange returns the old value, 0,
    // and stores 9.
    EXPECT_EQ(InterlockedIncrement(&counter), 1);
    EXPECT_EQ(InterlockedDecrement(&counter), 0);
    EXPECT_EQ(InterlockedExchange(&counter, 9), 0);
    EXPECT_EQ(counter, 9);
}

TEST_F(SyncTest, SleepAndTimedWaitsFollowTheVirtualClock)
{
    // Virtual clock with the tick count starting at 5000 and a wall time of 0 ms; only
    // AdvanceClock moves it.
    UseVirtualClock(5000, 0);
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::atomic<int> stage{0};
    DWORD waitResult = 0;
    std::thread sleeper([&] {
        Sleep(1000);
        stage = 1;
        waitResult = WaitForSingleObject(event, 300);
        stage = 2;
    });
    // Nothing moves until the test moves the clock.
    ASSERT_TRUE(WaitForClockWaiters(1));
    // WaitForClockWaiters(1) shows one thread is parked on the clock; stage 0 shows its Sleep has
    // not ended.
    EXPECT_EQ(stage.load(), 0);
    // 999 of the 1000 ms: the Sleep must still be waiting.
    AdvanceClock(999);
    ASSERT_TRUE(WaitForClockWaiters(1));
    EXPECT_EQ(stage.load(), 0);
    // The last millisecond reaches the Sleep deadline; WaitUntil then polls until the thread
    // reports stage 1.
    AdvanceClock(1);
    ASSERT_TRUE(velor::platform::WaitUntil([&] { return stage.load() == 1; }));
    ASSERT_TRUE(WaitForClockWaiters(1));  // now in the timed wait for the event
    EXPECT_EQ(stage.load(), 1);
    // The timed wait's 300 ms pass with the event never set, so it times out.
    AdvanceClock(300);
    sleeper.join();
    EXPECT_EQ(waitResult, static_cast<DWORD>(WAIT_TIMEOUT));
    // 5000 + 999 + 1 + 300 = 6300: the tick count is the start value plus every advance.
    EXPECT_EQ(GetTickCount(), 6300u);
    CloseHandle(event);
}

TEST_F(SyncTest, SeveralThreadsOnTheVirtualClockEachWakeAtTheirOwnDeadline)
{
    // Tick count starts at 1000 and wokeAt subtracts it, so each thread records its wake time from
    // the start, and 0 stays free to mean not woken since every deadline is above 0.
    UseVirtualClock(1000, 0);
    // A manual-reset event that is never set, so the timed wait can only end by timeout.
    HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    struct Sleeper {
        const char* name;
        uint64_t deadline;  // ms from the start
        std::function<void()> wait;
        std::atomic<uint64_t> wokeAt{0};
        std::thread thread;
    };
    Sleeper sleepers[] = {
        {"Sleep 100", 100, [] { Sleep(100); }, {}, {}},
        {"Sleep 250", 250, [] { Sleep(250); }, {}, {}},
        {"Sleep 250 too", 250, [] { Sleep(250); }, {}, {}},
        {"timed wait 400", 400,
         [never] { EXPECT_EQ(WaitForSingleObject(never, 400), static_cast<DWORD>(WAIT_TIMEOUT)); },
         {}, {}},
    };
    for (Sleeper& s : sleepers) {
        s.thread = std::thread([&s] {
            s.wait();
            s.wokeAt = ClockNowMs() - 1000;
        });
    }
    // Whatever happens, no sleeper is left behind: the real clock ends every virtual wait.
    struct JoinAll {
        Sleeper* begin;
        Sleeper* end;
        // Runs on every exit from the test, including a failed ASSERT that returns early;
        // destroying a joinable std::thread would call std::terminate. joinAll is declared after
        // sleepers, so it is destroyed first.
        ~JoinAll()
        {
            UseRealClock();
            for (Sleeper* s = begin; s != end; ++s) {
                if (s->thread.joinable())
                    s->thread.join();
            }
        }
    } joinAll{std::begin(sleepers), std::end(sleepers)};

    // All four threads must be parked on the clock before any advance, or an advance could pass a
    // deadline before its wait began.
    ASSERT_TRUE(WaitForClockWaiters(4));
    const struct {
        uint64_t advance;
        size_t stillWaiting;
    } steps[] = {{99, 4}, {1, 3}, {149, 3}, {1, 1}, {100, 1}, {1000, 0}};
    uint64_t now = 0;
    for (const auto& step : steps) {
        AdvanceClock(step.advance);
        now += step.advance;
        SCOPED_TRACE("at " + std::to_string(now));
        ASSERT_TRUE(WaitForClockWaiters(step.stillWaiting));
        for (Sleeper& s : sleepers) {
            SCOPED_TRACE(s.name);
            // Not yet due: the thread must not have recorded a wake time.
            if (s.deadline > now) {
                EXPECT_EQ(s.wokeAt.load(), 0u) << "woke early";
            } else if (s.thread.joinable()) {
                s.thread.join();  // it left its wait: it ends now
                EXPECT_EQ(s.wokeAt.load(), now) << "woke by the advance that passed its deadline";
            }
        }
    }
    CloseHandle(never);
}

// The UTC instant in ms, the local offset in minutes, and the expected SYSTEMTIME fields in their
// struct order: year, month, day of week counted from Sunday as 0, day, hour, minute, second, ms.
struct TimeCase {
    int64_t utcMs;
    int offsetMinutes;
    SYSTEMTIME utc;
    SYSTEMTIME local;
};

TEST_F(SyncTest, VirtualWallTimeUtcAndLocal)
{
    const TimeCase cases[] = {
        // 2026-01-01 00:00:00.000 UTC, Tehran +03:30: Thursday.
        {1767225600000, 210, {2026, 1, 4, 1, 0, 0, 0, 0}, {2026, 1, 4, 1, 3, 30, 0, 0}},
        // 1999-12-31 23:59:59.999 UTC, one hour west: Friday.
        {946684799999, -60, {1999, 12, 5, 31, 23, 59, 59, 999}, {1999, 12, 5, 31, 22, 59, 59, 999}},
    };
    for (const TimeCase& c : cases) {
        // Tick start 1000, wall time c.utcMs, local offset c.offsetMinutes: +210 minutes turns
        // 00:00 UTC into 03:30 local, and -60 turns 23:59:59.999 into 22:59:59.999 on the same
        // day.
        UseVirtualClock(1000, c.utcMs, c.offsetMinutes);
        SYSTEMTIME utc, local;
        GetSystemTime(&utc);
        GetLocalTime(&local);
        // memcmp compares whole structs, so every field, day of week included, must match.
        EXPECT_EQ(memcmp(&utc, &c.utc, sizeof utc), 0) << c.utcMs;
        EXPECT_EQ(memcmp(&local, &c.local, sizeof local), 0) << c.utcMs;
    }
    // The clock still holds the last case, 946684799999 ms; one ms more crosses into the year
    // 2000.
    AdvanceClock(1);
    SYSTEMTIME later;
    GetSystemTime(&later);
    EXPECT_EQ(later.wYear, 2000) << "the wall time moves with the tick count";
}

TEST_F(SyncTest, RealClockReadsTheSystemTime)
{
    UseRealClock();
    EXPECT_FALSE(IsVirtualClock());
    SYSTEMTIME now;
    GetSystemTime(&now);
    // Only a lower bound, as the real date is not fixed; the unsigned tick difference below stays
    // correct across a wrap.
    EXPECT_GE(now.wYear, 2024);
    DWORD before = GetTickCount();
    Sleep(5);
    EXPECT_GE(GetTickCount() - before, 5u);
}

}  // namespace
