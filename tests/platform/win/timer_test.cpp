// Timers on the virtual clock: ticks, coalescing, replacement, kill, timer procedures, and an
// idle GetMessage that a timer ends.
#include "platform/win/backend.h"
#include "platform/win/clock.h"
#include "platform/win/testing.h"
#include "platform/win/windows.h"
#include "tests/support/win_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>
#include <vector>

using velor::platform::AdvanceClock;
using velor::testing::CreateTestWindow;

namespace {

class TimerTest : public velor::testing::WinThreadTest {};

// The WM_TIMER ids a peek loop takes now.
std::vector<UINT_PTR> Ticks()
{
    // Drains the whole queue with PM_REMOVE and drops every message but WM_TIMER, so a call also
    // clears posts left behind.
    std::vector<UINT_PTR> ids;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_TIMER)
            ids.push_back(msg.wParam);
    }
    return ids;
}

TEST_F(TimerTest, TicksFollowTheVirtualClockAndCoalesce)
{
    HWND hwnd = CreateTestWindow(nullptr);
    // With a window, SetTimer answers the id it was given.
    EXPECT_EQ(SetTimer(hwnd, 5, 100, nullptr), 5u);
    EXPECT_TRUE(Ticks().empty());
    AdvanceClock(99);
    EXPECT_TRUE(Ticks().empty());
    // The 100 ms period is reached exactly at 99 + 1.
    AdvanceClock(1);
    EXPECT_EQ(Ticks(), (std::vector<UINT_PTR>{5}));
    AdvanceClock(1000);  // ten periods pass: one pending tick, not ten
    EXPECT_EQ(Ticks(), (std::vector<UINT_PTR>{5}));
    // After the coalesced tick the next one needs a further full period: 100 ms more gives exactly
    // one.
    AdvanceClock(100);
    EXPECT_EQ(Ticks(), (std::vector<UINT_PTR>{5}));
}

TEST_F(TimerTest, TimerMessagesComeOnlyWhenNothingElseMatches)
{
    HWND hwnd = CreateTestWindow(nullptr);
    SetTimer(hwnd, 1, 10, nullptr);
    AdvanceClock(10);
    // The tick is already due when this post arrives, yet the unfiltered peek below returns the
    // posted WM_USER first.
    PostMessageA(hwnd, WM_USER, 0, 0);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
    // A filter that excludes the posted message lets the tick through first.
    PostMessageA(hwnd, WM_USER, 0, 0);
    // PM_NOREMOVE only looks: the tick stays pending, and Ticks below also removes the second
    // WM_USER.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_TIMER, WM_TIMER, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(Ticks(), (std::vector<UINT_PTR>{1}));  // the NOREMOVE peek left it pending
}

TEST_F(TimerTest, SettingTheSameIdReplacesTheTimerAndItsPendingTick)
{
    HWND hwnd = CreateTestWindow(nullptr);
    SetTimer(hwnd, 7, 50, nullptr);
    // 60 ms passes the 50 ms period.
    AdvanceClock(60);  // a tick is pending
    // Replacing timer 7 drops its pending tick and restarts timing with the new period, so 199 ms
    // give nothing and the 200th gives one tick.
    SetTimer(hwnd, 7, 200, nullptr);
    EXPECT_TRUE(Ticks().empty());
    AdvanceClock(199);
    EXPECT_TRUE(Ticks().empty());
    AdvanceClock(1);
    EXPECT_EQ(Ticks(), (std::vector<UINT_PTR>{7}));
}

TEST_F(TimerTest, KillTimerRemovesAPendingTick)
{
    HWND hwnd = CreateTestWindow(nullptr);
    SetTimer(hwnd, 1, 10, nullptr);
    SetTimer(hwnd, 2, 10, nullptr);
    AdvanceClock(10);
    // Killing a timer removes its due tick as well; a second kill of the same id fails, and timer
    // 2, due at the same moment, still ticks.
    EXPECT_TRUE(KillTimer(hwnd, 1));
    EXPECT_FALSE(KillTimer(hwnd, 1));
    EXPECT_EQ(Ticks(), (std::vector<UINT_PTR>{2}));
}

TEST_F(TimerTest, DestroyingTheWindowEndsItsTimers)
{
    HWND hwnd = CreateTestWindow(nullptr);
    SetTimer(hwnd, 1, 10, nullptr);
    AdvanceClock(10);
    // The due tick goes with the window: nothing of it reaches the queue.
    DestroyWindow(hwnd);
    EXPECT_TRUE(Ticks().empty());
}

// What a WM_TIMER handler does to its own timer (id 1) at its first tick; timer 2 of the same
// window ticks beside it as a witness.
struct OwnTimerCase {
    const char* name;
    std::function<void(HWND)> onFirstTick;
    // Multisets, so the order within a round does not matter but a repeated id counts twice.
    std::vector<std::multiset<UINT_PTR>> rounds;  // ids ticked in each 100 ms round
};

TEST_F(TimerTest, ATimerChangedInsideItsOwnHandler)
{
    const OwnTimerCase cases[] = {
        {"killed", [](HWND h) { EXPECT_TRUE(KillTimer(h, 1)); EXPECT_FALSE(KillTimer(h, 1)); },
         {{1, 2}, {2}, {2}, {2}}},
        {"killed and set again, slower", [](HWND h) {
             KillTimer(h, 1);
             // Set again at 100 ms with a 300 ms period, timer 1 is next due at 400 ms, the fourth
             // round.
             EXPECT_EQ(SetTimer(h, 1, 300, nullptr), 1u);
         },
         {{1, 2}, {2}, {2}, {1, 2}}},
        {"killed, then a nested loop runs while time passes", [](HWND h) {
             KillTimer(h, 1);
             // By the end of round one 200 ms have passed, yet that round shows timer 2 only once:
             // the nested loop and the outer one together dispatch a single tick of it.
             AdvanceClock(100);
             MSG m;
             while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
                 DispatchMessageA(&m);  // timer 2's one pending tick runs here; 1 stays dead
         },
         {{1, 2}, {2}, {2}, {2}}},
        {"its window destroyed", [](HWND h) { DestroyWindow(h); }, {{1}, {}, {}, {}}},
    };
    for (const OwnTimerCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<UINT_PTR> ticks;
        // Makes onFirstTick run only at timer 1's first tick in each case.
        bool first = true;
        HWND hwnd = CreateTestWindow([&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg == WM_TIMER) {
                ticks.push_back(w);
                if (w == 1 && first) {
                    first = false;
                    c.onFirstTick(h);
                }
                return 0;
            }
            return DefWindowProcA(h, msg, w, l);
        });
        // Both timers share a 100 ms period, so each 100 ms advance below makes both due once.
        SetTimer(hwnd, 1, 100, nullptr);
        SetTimer(hwnd, 2, 100, nullptr);
        std::vector<std::multiset<UINT_PTR>> rounds;
        for (size_t round = 0; round < c.rounds.size(); ++round) {
            ticks.clear();
            AdvanceClock(100);
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&msg);
            rounds.emplace_back(ticks.begin(), ticks.end());
        }
        EXPECT_EQ(rounds, c.rounds);
        // In the case whose handler destroyed the window, this call finds no window; its result is
        // not checked.
        DestroyWindow(hwnd);
    }
}

// The id SetTimer gave the windowless timer; the procedure receives the same value as `id`.
UINT_PTR g_selfKillingTimer = 0;
int g_selfKillingTicks = 0;
void CALLBACK SelfKillingTimerProc(HWND, UINT, UINT_PTR id, DWORD)
{
    ++g_selfKillingTicks;
    // A windowless timer is named by a null window and its id; killing it from its own procedure
    // must succeed.
    EXPECT_TRUE(KillTimer(nullptr, id));
}

TEST_F(TimerTest, AThreadTimerProcedureMayKillItsOwnTimer)
{
    g_selfKillingTicks = 0;
    g_selfKillingTimer = SetTimer(nullptr, 0, 10, SelfKillingTimerProc);
    ASSERT_NE(g_selfKillingTimer, 0u);
    for (int i = 0; i < 3; ++i) {
        AdvanceClock(10);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    }
    // Three 10 ms rounds, but one call: the kill in the first call stopped the timer.
    EXPECT_EQ(g_selfKillingTicks, 1);
}

// Counts the pump's looks at its queue (the backend is asked once per look) and those made
// while nothing new had arrived.
class LookCounter : public velor::platform::WindowBackend {
public:
    bool TakePaintMessage(HWND, UINT, UINT, bool, MSG*) override
    {
        // The first look is the pump's scan before it blocks; any later look before `posted` is
        // set means the pump woke for nothing, here for the filtered-out tick.
        if (++looks > 1 && !posted)
            ++idleLooks;
        // Returning false supplies no paint message, so the pump goes on to its queue.
        return false;
    }
    std::atomic<int> looks{0};
    std::atomic<int> idleLooks{0};
    // Set before PostMessageA, so the look that the post causes is not counted as idle.
    std::atomic<bool> posted{false};
};

TEST_F(TimerTest, ADueTimerThatAWaitFiltersOutDoesNotKeepThePumpBusy)
{
    HWND a = CreateTestWindow(nullptr);
    HWND b = CreateTestWindow(nullptr);
    const struct {
        const char* name;
        HWND filter;
        UINT min, max;
    } cases[] = {
        {"another window's timer", a, 0, 0},
        {"a range without WM_TIMER", nullptr, WM_USER, WM_USER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again in each case, replacing the same timer so it is due once more after 10 ms.
        SetTimer(b, 1, 10, nullptr);
        AdvanceClock(10);  // due, but not for this wait
        LookCounter counter;
        // counter is local to this iteration; the backend is set back to null below before counter
        // goes out of scope.
        velor::platform::SetWindowBackend(&counter);
        std::thread poster([&] {
            // The poster waits for the first look so the post lands after GetMessageA has started.
            EXPECT_TRUE(velor::platform::WaitUntil([&] { return counter.looks.load() >= 1; }));
            counter.posted = true;
            PostMessageA(a, WM_USER, 0, 0);
        });
        MSG msg;
        // The first case filters on window a while the tick belongs to b; the second admits only
        // WM_USER.
        EXPECT_TRUE(GetMessageA(&msg, c.filter, c.min, c.max));
        EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
        poster.join();
        velor::platform::SetWindowBackend(nullptr);
        EXPECT_EQ(counter.idleLooks.load(), 0) << "the wait blocked until the post";
        EXPECT_EQ(Ticks(), (std::vector<UINT_PTR>{1})) << "the tick waits for a wider look";
    }
}

std::vector<std::pair<HWND, UINT_PTR>> g_procCalls;
void CALLBACK RecordingTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD)
{
    EXPECT_EQ(msg, static_cast<UINT>(WM_TIMER));
    g_procCalls.emplace_back(hwnd, id);
}

TEST_F(TimerTest, TimerProceduresRunFromDispatch)
{
    g_procCalls.clear();
    int windowTicks = 0;
    HWND hwnd = CreateTestWindow([&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg == WM_TIMER)
            ++windowTicks;
        return DefWindowProcA(h, msg, w, l);
    });
    // A window timer with a procedure; the two windowless timers pass id 0 and get their ids from
    // SetTimer.
    SetTimer(hwnd, 3, 10, RecordingTimerProc);
    UINT_PTR threadTimer = SetTimer(nullptr, 0, 10, RecordingTimerProc);
    UINT_PTR second = SetTimer(nullptr, 0, 10, RecordingTimerProc);
    EXPECT_NE(threadTimer, 0u);
    EXPECT_NE(second, threadTimer) << "each windowless timer gets a new id";
    // The killed windowless timer must not reach the procedure.
    KillTimer(nullptr, second);
    AdvanceClock(10);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
    EXPECT_EQ(windowTicks, 0) << "a timer with a procedure does not reach the window";
    ASSERT_EQ(g_procCalls.size(), 2u);
    // The window timer's call comes first, with the window handle and id 3, then the windowless
    // one with a null window.
    EXPECT_EQ(g_procCalls[0], std::make_pair(hwnd, UINT_PTR{3}));
    EXPECT_EQ(g_procCalls[1], std::make_pair(HWND{nullptr}, threadTimer));

    // A WM_TIMER whose lParam names no live timer's procedure is not called.
    MSG forged{nullptr, WM_TIMER, 999, reinterpret_cast<LPARAM>(&RecordingTimerProc), 0, {}};
    DispatchMessageA(&forged);
    // Still two calls: the forged message, though it carries a real procedure address, did not
    // reach it.
    EXPECT_EQ(g_procCalls.size(), 2u);
}

TEST_F(TimerTest, AnIdleGetMessageWakesWhenTheClockMakesATimerDue)
{
    HWND hwnd = CreateTestWindow(nullptr);
    SetTimer(hwnd, 9, 1000, nullptr);
    const DWORD pumpThread = GetCurrentThreadId();
    // Blocking-wait count taken before the advancer starts, so WaitUntilBlocked waits for
    // GetMessageA's own block.
    const uint64_t before = velor::platform::BlockingWaitsBegun(pumpThread);
    std::thread advancer([&] {
        EXPECT_TRUE(velor::platform::WaitUntilBlocked(pumpThread, before)) << "GetMessage never blocked";
        // Taken before the first advance, so the next WaitUntilBlocked counts only a block begun
        // after it.
        const uint64_t firstSleep = velor::platform::BlockingWaitsBegun(pumpThread);
        AdvanceClock(500);  // not yet due: the pump goes back to sleep
        EXPECT_TRUE(velor::platform::WaitUntilBlocked(pumpThread, firstSleep)) << "the pump did not sleep again";
        // 500 + 500 = 1000 ms, the timer's period: now it is due and GetMessageA returns its tick.
        AdvanceClock(500);
    });
    MSG msg;
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(msg.wParam, 9u);
    advancer.join();
}

TEST_F(TimerTest, RealClockTimerEndsAnIdleWait)
{
    velor::platform::UseRealClock();
    HWND hwnd = CreateTestWindow(nullptr);
    // 20 ms of real time end the wait; nothing is posted to the window.
    SetTimer(hwnd, 1, 20, nullptr);
    MSG msg;
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
}

}  // namespace
