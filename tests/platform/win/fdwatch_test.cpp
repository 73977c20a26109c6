// Watched file descriptors: callbacks run on the owning thread inside the pump, before the pump
// looks at its queue again, and wake an idle GetMessage.
#include "platform/win/clock.h"
#include "platform/win/fdwatch.h"
#include "platform/win/testing.h"
#include "platform/win/windows.h"
#include "tests/support/win_test.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

using namespace velor::platform;
using velor::testing::CreateTestWindow;

namespace {

class FdWatchTest : public velor::testing::WinThreadTest {
protected:
    void SetUp() override
    {
        WinThreadTest::SetUp();
        ASSERT_EQ(pipe2(fds_, O_NONBLOCK | O_CLOEXEC), 0);
    }
    void TearDown() override
    {
        UnwatchFd(fds_[0]);
        UnwatchFd(fds_[1]);
        close(fds_[0]);
        close(fds_[1]);
        WinThreadTest::TearDown();
    }
    int fds_[2] = {-1, -1};
};

TEST_F(FdWatchTest, ReadinessWakesAnIdleGetMessageThroughItsCallback)
{
    HWND hwnd = CreateTestWindow(nullptr);
    DWORD callbackThread = 0;
    ASSERT_TRUE(WatchFd(fds_[0], kFdRead, [&](uint32_t ready) {
        callbackThread = GetCurrentThreadId();
        EXPECT_TRUE(ready & kFdRead);
        char byte;
        while (read(fds_[0], &byte, 1) == 1) {
        }
        PostMessageA(hwnd, WM_USER + 50, 0, 0);
    }));
    EXPECT_FALSE(WatchFd(fds_[0], kFdRead, [](uint32_t) {})) << "one watch per fd";
    const DWORD pumpThread = GetCurrentThreadId();
    const uint64_t before = velor::platform::BlockingWaitsBegun(pumpThread);
    std::thread writer([&] {
        EXPECT_TRUE(velor::platform::WaitUntilBlocked(pumpThread, before)) << "GetMessage never blocked";
        [[maybe_unused]] ssize_t n = write(fds_[1], "x", 1);
    });
    MSG msg;
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 50));
    EXPECT_EQ(callbackThread, GetCurrentThreadId());
    writer.join();
}

TEST_F(FdWatchTest, CallbacksRunBeforeThePumpLooksAtItsQueue)
{
    HWND hwnd = CreateTestWindow(nullptr);
    std::vector<UINT> order;
    ASSERT_TRUE(WatchFd(fds_[0], kFdRead, [&](uint32_t) {
        char byte;
        while (read(fds_[0], &byte, 1) == 1) {
        }
        order.push_back(1);
    }));
    [[maybe_unused]] ssize_t n = write(fds_[1], "x", 1);
    PostMessageA(hwnd, WM_USER, 0, 0);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    order.push_back(2);
    EXPECT_EQ(order, (std::vector<UINT>{1, 2}));
}

TEST_F(FdWatchTest, InterestChangesAndUnwatchStopTheCallbacks)
{
    int calls = 0;
    uint32_t last = 0;
    ASSERT_TRUE(WatchFd(fds_[1], kFdWrite, [&](uint32_t ready) {
        ++calls;
        last = ready;
        SetFdInterest(fds_[1], 0);  // one-shot, as sockets re-arm write readiness
    }));
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
    PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(last, static_cast<uint32_t>(kFdWrite));
    EXPECT_TRUE(SetFdInterest(fds_[1], kFdWrite));
    PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
    EXPECT_EQ(calls, 2);
    UnwatchFd(fds_[1]);
    EXPECT_FALSE(SetFdInterest(fds_[1], kFdWrite));
    PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
    EXPECT_EQ(calls, 2);
}

TEST_F(FdWatchTest, APeerCloseReadsAsHangup)
{
    uint32_t seen = 0;
    ASSERT_TRUE(WatchFd(fds_[0], kFdRead, [&](uint32_t ready) {
        seen = ready;
        UnwatchFd(fds_[0]);
    }));
    close(fds_[1]);
    fds_[1] = -1;
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
    EXPECT_TRUE(seen & kFdHangup);
    EXPECT_TRUE(seen & kFdRead);
}

TEST_F(FdWatchTest, ACallbackMayUnwatchAnotherFdOfTheSameBatch)
{
    int otherCalls = 0;
    ASSERT_TRUE(WatchFd(fds_[1], kFdWrite, [&](uint32_t) {
        ++otherCalls;
        UnwatchFd(fds_[0]);
        UnwatchFd(fds_[1]);
    }));
    ASSERT_TRUE(WatchFd(fds_[0], kFdRead, [&](uint32_t) {
        ++otherCalls;
        UnwatchFd(fds_[0]);
        UnwatchFd(fds_[1]);
    }));
    [[maybe_unused]] ssize_t n = write(fds_[1], "x", 1);
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
    EXPECT_EQ(otherCalls, 1) << "the second fd's event of the batch is discarded";
}

TEST_F(FdWatchTest, ANestedLoopInACallbackLeavesTheOuterBatchNoStaleReadiness)
{
    // Two readable pipes in one batch. The first one's callback runs a nested loop (a modal
    // dialog opened by a click, say), whose own look runs the second one's callback, which
    // reads its data. Back in the outer batch, the second fd's event is stale: it must not be
    // handed out again.
    int second[2];
    ASSERT_EQ(pipe2(second, O_NONBLOCK | O_CLOEXEC), 0);
    [[maybe_unused]] ssize_t n = write(fds_[1], "a", 1);
    n = write(second[1], "b", 1);
    int secondCalls = 0;
    int emptyReads = 0;
    ASSERT_TRUE(WatchFd(fds_[0], kFdRead, [&](uint32_t) {
        char c;
        while (read(fds_[0], &c, 1) > 0) {
        }
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
    }));
    ASSERT_TRUE(WatchFd(second[0], kFdRead, [&](uint32_t) {
        ++secondCalls;
        char c;
        if (read(second[0], &c, 1) != 1)
            ++emptyReads;
    }));
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
    PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
    EXPECT_EQ(secondCalls, 1);
    EXPECT_EQ(emptyReads, 0) << "a callback ran for readiness that was already used";
    UnwatchFd(second[0]);
    close(second[0]);
    close(second[1]);
}

TEST_F(FdWatchTest, AnEdgeTriggeredWatchReportsArrivalsNotLastingReadiness)
{
    int calls = 0;
    ASSERT_TRUE(WatchFd(fds_[0], kFdRead | kFdEdge, [&](uint32_t ready) {
        ++calls;
        EXPECT_TRUE(ready & kFdRead);
    }));
    MSG msg;
    [[maybe_unused]] ssize_t n = write(fds_[1], "a", 1);
    PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
    PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
    EXPECT_EQ(calls, 1) << "the unread byte is not reported again";
    n = write(fds_[1], "b", 1);
    PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
    EXPECT_EQ(calls, 2) << "new data is";
    // The same interest again changes nothing and reports nothing.
    EXPECT_TRUE(SetFdInterest(fds_[0], kFdRead | kFdEdge));
    PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
    EXPECT_EQ(calls, 2);
}

TEST_F(FdWatchTest, ARecheckReportsAnEdgeTriggeredFdOnceIfItIsStillReady)
{
    struct Case {
        const char* what;
        uint32_t asked;
        uint32_t withdrawn;
        bool leaveData;
        int reports;
    } cases[] = {
        {"data left", 1, 0, true, 1},
        {"drained meanwhile", 1, 0, false, 0},
        {"withdrawn", 1, 1, true, 0},
        {"withdrawn for one reason, kept for another", 3, 1, true, 1},
    };
    int calls = 0;
    ASSERT_TRUE(WatchFd(fds_[0], kFdRead | kFdEdge, [&](uint32_t) { ++calls; }));
    MSG msg;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        [[maybe_unused]] ssize_t n = write(fds_[1], "xy", 2);
        PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
        char buf[4];
        if (!c.leaveData)
            n = read(fds_[0], buf, sizeof buf);
        calls = 0;
        RecheckFd(fds_[0], c.asked);
        CancelRecheck(fds_[0], c.withdrawn);
        PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
        PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
        EXPECT_EQ(calls, c.reports) << "once, not for as long as it is ready";
        while (read(fds_[0], buf, sizeof buf) > 0) {
        }
    }
}

}  // namespace

// A source that buffers events its fd no longer shows (as a display library does): the pump's
// idle check hands them out before the pump would block or report an empty queue.
TEST_F(FdWatchTest, TheIdleCheckRunsWhenNothingElseIsThereAndItsPostsComeAtOnce)
{
    HWND hwnd = CreateTestWindow(nullptr);
    int buffered = 0;
    int checks = 0;
    SetPumpIdleCheck([&] {
        ++checks;
        for (; buffered > 0; --buffered)
            PostMessageA(hwnd, WM_USER + 7, 0, 0);
    });
    // A timer on the real clock ends a wait that the check failed to end, so a fault fails
    // instead of hanging.
    UseRealClock();
    SetTimer(hwnd, 1, 500, nullptr);
    MSG msg;
    struct Case {
        const char* how;
        std::function<bool()> take;
    } cases[] = {
        {"PeekMessage", [&] { return PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE; }},
        {"GetMessage", [&] { return GetMessageA(&msg, nullptr, 0, 0) > 0; }},
        {"WaitMessage", [&] { return WaitMessage() && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        buffered = 1;
        ASSERT_TRUE(c.take());
        EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 7));
    }
    // A queued message comes without asking the check.
    checks = 0;
    PostMessageA(hwnd, WM_USER + 8, 0, 0);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 8));
    EXPECT_EQ(checks, 0);
    SetPumpIdleCheck({});
    buffered = 1;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(checks, 0);
    KillTimer(hwnd, 1);
}

namespace {

TEST(RunOnThreadTest, TasksRunInOrderInsideTheOtherThreadsWaitingPump)
{
    std::atomic<DWORD> workerId{0};
    std::thread worker([&] {
        MSG msg;
        // The thread's queue exists from its first look at it: only then can it be given tasks.
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
        workerId = GetCurrentThreadId();
        while (GetMessageA(&msg, nullptr, 0, 0) > 0)
            DispatchMessageA(&msg);
    });
    for (int spins = 0; !workerId && spins < 10000000; ++spins)
        std::this_thread::yield();
    ASSERT_NE(workerId.load(), 0u);
    std::vector<DWORD> ranOn;  // written by the worker, read after the join
    std::atomic<bool> done{false};
    EXPECT_TRUE(RunOnThread(workerId, [&] { ranOn.push_back(GetCurrentThreadId()); }));
    EXPECT_TRUE(RunOnThread(workerId, [&] {
        ranOn.push_back(GetCurrentThreadId() + 1000000);
        done = true;
        PostQuitMessage(0);
    }));
    // The tasks wake the worker's GetMessage; if they never ran, end it another way.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    if (!done)
        PostThreadMessageA(workerId, WM_QUIT, 0, 0);
    worker.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(ranOn, (std::vector<DWORD>{workerId.load(), workerId.load() + 1000000}));
    // A thread that has ended has no pump to run anything.
    EXPECT_FALSE(RunOnThread(workerId, [] { ADD_FAILURE() << "ran on an ended thread"; }));
}

}  // namespace
