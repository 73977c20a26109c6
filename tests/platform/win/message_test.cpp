// Messages: send (re-entrant, cross-thread), post order, filtered peeks, nested pumps, drops
// for destroyed windows, thread messages, WM_QUIT and the get-message hook.
#include "platform/win/fdwatch.h"
#include "platform/win/testing.h"
#include "platform/win/windows.h"
#include "tests/support/win_test.h"

#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

using velor::testing::CreateTestWindow;

namespace {

class MessageTest : public velor::testing::WinThreadTest {};

std::vector<UINT> DrainMessages(HWND filter = nullptr)
{
    std::vector<UINT> out;
    MSG msg;
    while (PeekMessageA(&msg, filter, 0, 0, PM_REMOVE))
        out.push_back(msg.message);
    return out;
}

TEST_F(MessageTest, SendIsReentrantToItselfAndToAnotherWindow)
{
    std::vector<std::string> trace;
    HWND other = CreateTestWindow([&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg == WM_USER) {
            trace.push_back("other " + std::to_string(w));
            return static_cast<LRESULT>(w) * 10;
        }
        return DefWindowProcA(h, msg, w, l);
    });
    HWND self = CreateTestWindow([&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg == WM_USER) {
            trace.push_back("self " + std::to_string(w));
            if (w == 0)
                return 0;
            // Depth first: the nested sends finish before this one returns.
            LRESULT inner = SendMessageA(h, WM_USER, w - 1, 0);
            LRESULT viaOther = SendMessageA(other, WM_USER, w, 0);
            return inner + viaOther;
        }
        return DefWindowProcA(h, msg, w, l);
    });
    EXPECT_EQ(SendMessageA(self, WM_USER, 2, 0), 30);
    EXPECT_EQ(trace, (std::vector<std::string>{"self 2", "self 1", "self 0", "other 1", "other 2"}));
    EXPECT_FALSE(InSendMessage());
}

TEST_F(MessageTest, SendToAnInvalidWindowAnswersZero)
{
    HWND hwnd = CreateTestWindow(nullptr);
    DestroyWindow(hwnd);
    EXPECT_EQ(SendMessageA(hwnd, WM_USER, 0, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(MessageTest, PostsArriveInOrder)
{
    HWND a = CreateTestWindow(nullptr);
    HWND b = CreateTestWindow(nullptr);
    for (UINT i = 0; i < 5; ++i) {
        PostMessageA(i % 2 ? a : b, WM_USER + i, i, 0);
        PostThreadMessageA(GetCurrentThreadId(), WM_APP + i, i, 0);
    }
    std::vector<UINT> expected;
    for (UINT i = 0; i < 5; ++i) {
        expected.push_back(WM_USER + i);
        expected.push_back(WM_APP + i);
    }
    EXPECT_EQ(DrainMessages(), expected);
}

struct FilterCase {
    const char* name;
    int window;  // 0 none, 1 a, 2 b (b is a child of a), 3 thread messages only
    UINT min, max;
    std::vector<UINT> taken;      // in order
    std::vector<UINT> remaining;  // in order
};

TEST_F(MessageTest, FilteredPeekLeavesOtherMessagesInOrder)
{
    HWND a = CreateTestWindow(nullptr);
    HWND b = CreateTestWindow(nullptr, a);
    HWND c = CreateTestWindow(nullptr);
    const FilterCase cases[] = {
        {"range", 0, WM_USER + 1, WM_USER + 2, {WM_USER + 1, WM_USER + 2},
         {WM_USER, WM_USER + 3, WM_APP}},
        {"window and its children", 1, 0, 0, {WM_USER, WM_USER + 1, WM_USER + 2},
         {WM_USER + 3, WM_APP}},
        {"child only", 2, 0, 0, {WM_USER + 1}, {WM_USER, WM_USER + 2, WM_USER + 3, WM_APP}},
        {"thread messages", 3, 0, 0, {WM_APP}, {WM_USER, WM_USER + 1, WM_USER + 2, WM_USER + 3}},
        {"window and range", 1, WM_USER + 2, WM_USER + 3, {WM_USER + 2},
         {WM_USER, WM_USER + 1, WM_USER + 3, WM_APP}},
    };
    for (const FilterCase& fc : cases) {
        SCOPED_TRACE(fc.name);
        PostMessageA(a, WM_USER, 0, 0);
        PostMessageA(b, WM_USER + 1, 0, 0);
        PostMessageA(a, WM_USER + 2, 0, 0);
        PostMessageA(c, WM_USER + 3, 0, 0);
        PostThreadMessageA(GetCurrentThreadId(), WM_APP, 0, 0);
        HWND filter = fc.window == 1   ? a
                      : fc.window == 2 ? b
                      : fc.window == 3 ? reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))
                                       : nullptr;
        MSG msg;
        // A PM_NOREMOVE peek sees the first match and leaves it.
        if (!fc.taken.empty()) {
            ASSERT_TRUE(PeekMessageA(&msg, filter, fc.min, fc.max, PM_NOREMOVE));
            EXPECT_EQ(msg.message, fc.taken.front());
        }
        std::vector<UINT> taken;
        while (PeekMessageA(&msg, filter, fc.min, fc.max, PM_REMOVE))
            taken.push_back(msg.message);
        EXPECT_EQ(taken, fc.taken);
        EXPECT_EQ(DrainMessages(), fc.remaining);
    }
}

TEST_F(MessageTest, PostsToADestroyedWindowAreDropped)
{
    HWND hwnd = CreateTestWindow(nullptr);
    HWND keep = CreateTestWindow(nullptr);
    PostMessageA(hwnd, WM_USER, 0, 0);  // already queued when the window goes
    PostMessageA(keep, WM_USER + 1, 0, 0);
    DestroyWindow(hwnd);
    EXPECT_FALSE(PostMessageA(hwnd, WM_USER + 2, 0, 0));  // refused at post time
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_EQ(DrainMessages(), (std::vector<UINT>{WM_USER + 1}));
}

TEST_F(MessageTest, NestedPumpInsideAHandler)
{
    std::vector<std::string> trace;
    HWND hwnd = CreateTestWindow([&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg == WM_USER) {
            trace.push_back("outer begins");
            PostMessageA(h, WM_USER + 1, 0, 0);
            PostMessageA(h, WM_USER + 2, 0, 0);
            PostMessageA(h, WM_USER + 4, 0, 0);  // after WM_USER + 2: left for the outer loop
            // A modal-style loop that runs until WM_USER + 2 was handled.
            MSG m;
            bool done = false;
            while (!done && GetMessageA(&m, nullptr, 0, 0)) {
                done = m.message == WM_USER + 2;
                DispatchMessageA(&m);
            }
            trace.push_back("outer ends");
            return 0;
        }
        if (msg >= WM_USER + 1 && msg <= WM_USER + 3)
            trace.push_back("inner " + std::to_string(msg - WM_USER));
        return DefWindowProcA(h, msg, w, l);
    });
    PostMessageA(hwnd, WM_USER, 0, 0);
    PostMessageA(hwnd, WM_USER + 3, 0, 0);  // queued first, so the nested loop takes it first
    MSG msg;
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    DispatchMessageA(&msg);
    EXPECT_EQ(trace, (std::vector<std::string>{"outer begins", "inner 3", "inner 1", "inner 2",
                                               "outer ends"}));
    EXPECT_EQ(DrainMessages(), (std::vector<UINT>{WM_USER + 4}));
}

TEST_F(MessageTest, QuitComesAfterThePostedMessages)
{
    HWND hwnd = CreateTestWindow(nullptr);
    PostMessageA(hwnd, WM_USER, 0, 0);
    PostQuitMessage(3);
    PostMessageA(hwnd, WM_USER + 1, 0, 0);
    MSG msg;
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_USER, WM_USER + 1, PM_REMOVE))
        << "a peek for a range without WM_QUIT leaves it (the socket layer drains its triggers so)";
    EXPECT_FALSE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "WM_QUIT is taken once";
}

// How a nested loop and the loop around it share one WM_QUIT: the queue hands WM_QUIT out once,
// to the innermost GetMessage; a nested loop that ends on it posts it again, so the loop around
// it ends too (CDialog's modal loop does so, and CWinApp::Run then ends with the same code).
TEST_F(MessageTest, QuitInsideANestedLoopEndsItAndReachesTheOuterLoopWhenPostedAgain)
{
    std::vector<std::string> trace;
    HWND hwnd = CreateTestWindow([&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg == WM_USER) {
            PostMessageA(h, WM_USER + 1, 0, 0);
            MSG m;
            BOOL got;
            while ((got = GetMessageA(&m, nullptr, 0, 0)) > 0)
                DispatchMessageA(&m);
            trace.push_back("nested loop ends, code " + std::to_string(m.wParam));
            EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE))
                << "taken once, by the nested loop";
            PostQuitMessage(static_cast<int>(m.wParam));  // as the modal loop does
            return 0;
        }
        if (msg == WM_USER + 1) {
            trace.push_back("quit asked");
            PostQuitMessage(9);
            PostMessageA(h, WM_USER + 2, 0, 0);  // still handled by the nested loop, first
            return 0;
        }
        if (msg == WM_USER + 2)
            trace.push_back("late post");
        return DefWindowProcA(h, msg, w, l);
    });
    PostMessageA(hwnd, WM_USER, 0, 0);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0)
        DispatchMessageA(&msg);
    trace.push_back("outer loop ends, code " + std::to_string(msg.wParam));
    EXPECT_EQ(trace, (std::vector<std::string>{"quit asked", "late post",
                                               "nested loop ends, code 9",
                                               "outer loop ends, code 9"}));
}

TEST_F(MessageTest, AWindowDestroyedInsideANestedSendHearsNothingMore)
{
    std::vector<std::string> trace;
    bool gone = false;
    HWND hwnd = CreateTestWindow([&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (gone) {
            trace.push_back("after WM_NCDESTROY: " + std::to_string(msg));
            return 0;
        }
        switch (msg) {
        case WM_USER:
            trace.push_back("outer");
            SendMessageA(h, WM_USER + 1, 0, 0);
            // The window went inside the nested send; everything on it now fails plainly.
            EXPECT_FALSE(IsWindow(h));
            EXPECT_EQ(SendMessageA(h, WM_USER + 2, 0, 0), 0);
            EXPECT_FALSE(PostMessageA(h, WM_USER + 2, 0, 0));
            EXPECT_EQ(SetTimer(h, 1, 100, nullptr), 0u);
            EXPECT_FALSE(SetWindowTextA(h, "x"));
            EXPECT_FALSE(DestroyWindow(h));
            EXPECT_EQ(CreateTestWindow(nullptr, h), nullptr) << "no child of a dead parent";
            trace.push_back("outer continues");
            return 5;
        case WM_USER + 1:
            trace.push_back("inner destroys");
            DestroyWindow(h);
            return 0;
        case WM_DESTROY:
            trace.push_back("WM_DESTROY");
            return 0;
        case WM_NCDESTROY:
            trace.push_back("WM_NCDESTROY");
            gone = true;
            return 0;
        default:
            return DefWindowProcA(h, msg, w, l);
        }
    });
    PostMessageA(hwnd, WM_USER, 0, 0);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(DispatchMessageA(&msg), 5);
    EXPECT_EQ(trace, (std::vector<std::string>{"outer", "inner destroys", "WM_DESTROY",
                                               "WM_NCDESTROY", "outer continues"}));
}

// --- the get-message hook ---------------------------------------------------------------------

std::vector<std::string> g_hookTrace;
HHOOK g_outer = nullptr;
HHOOK g_inner = nullptr;

LRESULT CALLBACK InnerHook(int code, WPARAM wParam, LPARAM lParam)
{
    auto* msg = reinterpret_cast<MSG*>(lParam);
    g_hookTrace.push_back("inner " + std::to_string(msg->message - WM_USER));
    return CallNextHookEx(g_inner, code, wParam, lParam);
}

// Installed last, so called first: rewrites one message, as the program's keyboard-layout
// hook rewrites layout requests.
LRESULT CALLBACK OuterHook(int code, WPARAM wParam, LPARAM lParam)
{
    auto* msg = reinterpret_cast<MSG*>(lParam);
    g_hookTrace.push_back("outer " + std::to_string(msg->message - WM_USER));
    EXPECT_EQ(wParam, static_cast<WPARAM>(PM_REMOVE));
    if (msg->message == WM_USER + 1)
        msg->wParam = 1234;
    return CallNextHookEx(g_outer, code, wParam, lParam);
}

TEST_F(MessageTest, GetMessageHooksChainAndMayChangeTheMessage)
{
    g_hookTrace.clear();
    g_inner = SetWindowsHookExA(WH_GETMESSAGE, InnerHook, nullptr, GetCurrentThreadId());
    g_outer = SetWindowsHookExA(WH_GETMESSAGE, OuterHook, nullptr, 0);
    ASSERT_TRUE(g_inner && g_outer);
    EXPECT_EQ(SetWindowsHookExA(WH_CALLWNDPROC, InnerHook, nullptr, 0), nullptr);
    HWND hwnd = CreateTestWindow(nullptr);
    PostMessageA(hwnd, WM_USER + 1, 1, 0);
    PostMessageA(hwnd, WM_USER + 2, 2, 0);

    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_TRUE(g_hookTrace.empty()) << "a peek that leaves the message calls no hook";
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.wParam, 1234u);
    ASSERT_TRUE(UnhookWindowsHookEx(g_outer));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 2u);
    EXPECT_EQ(g_hookTrace, (std::vector<std::string>{"outer 1", "inner 1", "inner 2"}));
    EXPECT_TRUE(UnhookWindowsHookEx(g_inner));
    EXPECT_FALSE(UnhookWindowsHookEx(g_inner));
}

LRESULT CALLBACK PassingHook(int code, WPARAM wParam, LPARAM lParam)
{
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST_F(MessageTest, AThreadResetRemovesEveryHookItLeft)
{
    HHOOK hooks[3];
    for (HHOOK& hook : hooks) {
        hook = SetWindowsHookExA(WH_GETMESSAGE, PassingHook, nullptr, 0);
        ASSERT_NE(hook, nullptr);
    }
    velor::platform::ResetCurrentThreadState();
    for (HHOOK hook : hooks)
        EXPECT_FALSE(UnhookWindowsHookEx(hook)) << "already gone";
}

// --- other threads ----------------------------------------------------------------------------

TEST_F(MessageTest, CrossThreadSendWaitsForTheTargetPump)
{
    std::atomic<DWORD> handlerThread{0};
    HWND hwnd = CreateTestWindow([&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg == WM_USER) {
            handlerThread = GetCurrentThreadId();
            EXPECT_TRUE(InSendMessage());
            return static_cast<LRESULT>(w) + 1;
        }
        if (msg == WM_USER + 1) {
            PostQuitMessage(0);
            return 0;
        }
        return DefWindowProcA(h, msg, w, l);
    });
    LRESULT answer = 0;
    std::thread sender([&] {
        answer = SendMessageA(hwnd, WM_USER, 41, 0);
        PostMessageA(hwnd, WM_USER + 1, 0, 0);
    });
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0))
        DispatchMessageA(&msg);
    sender.join();
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(handlerThread.load(), GetCurrentThreadId());
}

TEST_F(MessageTest, ThreadsSendingToEachOtherDoNotDeadlock)
{
    // Thread B's window, answered by B's pump; B's handler sends back to the main thread's
    // window while the main thread is itself waiting in SendMessage to B.
    HWND mainWindow = CreateTestWindow([](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg == WM_USER + 7)
            return 700;
        return DefWindowProcA(h, msg, w, l);
    });
    std::atomic<HWND> bWindow{nullptr};
    std::thread b([&] {
        HWND own = CreateTestWindow([mainWindow](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg == WM_USER)
                return SendMessageA(mainWindow, WM_USER + 7, 0, 0) + 1;
            if (msg == WM_USER + 1)
                PostQuitMessage(0);
            return DefWindowProcA(h, msg, w, l);
        });
        bWindow = own;
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0))
            DispatchMessageA(&msg);
        DestroyWindow(own);
    });
    ASSERT_TRUE(velor::platform::WaitUntil([&] { return bWindow.load() != nullptr; }));
    SetLastError(1234);
    EXPECT_EQ(SendMessageA(bWindow.load(), WM_USER, 0, 0), 701);
    EXPECT_EQ(GetLastError(), 1234u) << "an answered send leaves the last error alone";
    PostMessageA(bWindow.load(), WM_USER + 1, 0, 0);
    b.join();
}

TEST_F(MessageTest, PostFromAnotherThreadWakesABlockedGetMessage)
{
    HWND hwnd = CreateTestWindow(nullptr);
    const DWORD pumpThread = GetCurrentThreadId();
    const uint64_t before = velor::platform::BlockingWaitsBegun(pumpThread);
    std::thread poster([&] {
        EXPECT_TRUE(velor::platform::WaitUntilBlocked(pumpThread, before)) << "GetMessage never blocked";
        PostMessageA(hwnd, WM_USER + 3, 0, 0);
        PostThreadMessageA(0xFFFFFF, WM_USER, 0, 0);  // no such thread: refused, not lost
    });
    MSG msg;
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 3));
    poster.join();
    EXPECT_FALSE(PostThreadMessageA(0xFFFFFF, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
}

TEST_F(MessageTest, ASendWaitingForAWindowThatIsDestroyedIsAnsweredAtOnce)
{
    // The window's thread destroys the window and then waits for the sender (as a thread is
    // stopped: asked, then joined), without pumping. The send must not wait for that pump.
    std::atomic<int> heard{0};
    HWND hwnd = CreateTestWindow([&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg == WM_USER)
            ++heard;
        return DefWindowProcA(h, msg, w, l);
    });
    LRESULT answer = -1;
    std::thread sender([&] { answer = SendMessageA(hwnd, WM_USER, 0, 0); });
    // The send is queued here, not yet answered.
    EXPECT_TRUE(velor::platform::WaitUntil([] { return (HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) != 0; }));
    DestroyWindow(hwnd);
    EXPECT_EQ(HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE, 0u)
        << "the pending send was answered with the window";
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);  // releases the sender if it was not
    sender.join();
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(heard.load(), 0) << "a destroyed window hears no queued send";
}

struct LoadCase {
    const char* name;
    int senders;  // threads that send, then post, in turns
    int posters;  // threads that only post
    int each;     // messages per thread
};

TEST_F(MessageTest, APumpWithWatchedFdsAnswersEverySendAndPostUnderLoad)
{
    // Sends and posts from other threads while the pump also watches an fd, so that each of
    // its looks also reads its wake-up fd. A lone sender queues its next send right while the
    // pump looks again after answering the last one; a wake-up lost there leaves GetMessage
    // blocked with the sender waiting on it, and the test never ends.
    int quiet = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ASSERT_GE(quiet, 0);
    ASSERT_TRUE(velor::platform::WatchFd(quiet, velor::platform::kFdRead, [](uint32_t) {}));
    const LoadCase cases[] = {
        {"one sender", 1, 0, 20000},
        {"senders and posters", 3, 2, 3000},
    };
    for (const LoadCase& lc : cases) {
        SCOPED_TRACE(lc.name);
        const int threadCount = lc.senders + lc.posters;
        std::vector<int> lastPost(static_cast<size_t>(threadCount), -1);
        bool inOrder = true;
        int sends = 0;
        int posts = 0;
        HWND hwnd = CreateTestWindow([&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg == WM_USER) {
                ++sends;
                return static_cast<LRESULT>(w) + 1;
            }
            if (msg == WM_USER + 1) {
                size_t thread = static_cast<size_t>(w);
                inOrder = inOrder && static_cast<int>(l) == lastPost[thread] + 1;
                lastPost[thread] = static_cast<int>(l);
                ++posts;
                return 0;
            }
            return DefWindowProcA(h, msg, w, l);
        });
        std::atomic<int> wrongAnswers{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < threadCount; ++t) {
            threads.emplace_back([&, t] {
                const bool sends = t < lc.senders;
                for (int i = 0; i < lc.each; ++i) {
                    if (sends && SendMessageA(hwnd, WM_USER, static_cast<WPARAM>(i), 0) != i + 1)
                        ++wrongAnswers;
                    PostMessageA(hwnd, WM_USER + 1, static_cast<WPARAM>(t), i);
                }
            });
        }
        const int expectedPosts = threadCount * lc.each;
        MSG msg;
        while (posts < expectedPosts && GetMessageA(&msg, nullptr, 0, 0) > 0)
            DispatchMessageA(&msg);
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(sends, lc.senders * lc.each);
        EXPECT_EQ(posts, expectedPosts);
        EXPECT_EQ(wrongAnswers.load(), 0);
        EXPECT_TRUE(inOrder) << "each thread's posts arrive in the order it made them";
        DestroyWindow(hwnd);
    }
    velor::platform::UnwatchFd(quiet);
    close(quiet);
}

TEST_F(MessageTest, WindowsOfAnEndedThreadAreGone)
{
    HWND left = nullptr;
    std::thread([&] { left = CreateTestWindow(nullptr); }).join();
    ASSERT_NE(left, nullptr);
    EXPECT_FALSE(IsWindow(left));
    SetLastError(0);
    EXPECT_EQ(SendMessageA(left, WM_USER, 0, 0), 0) << "answered at once, never a hang";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(PostMessageA(left, WM_USER, 0, 0));
}

TEST_F(MessageTest, ASendWaitingForAThreadThatEndsIsAnsweredWithAnError)
{
    // The window's thread ends without pumping while the send waits in its queue: the sender
    // gets 0, and must be able to tell that 0 from a window procedure's answer.
    std::atomic<HWND> window{nullptr};
    std::atomic<bool> sendQueued{false};
    std::atomic<int> heard{0};
    std::thread owner([&] {
        window = CreateTestWindow([&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg == WM_USER)
                ++heard;
            return DefWindowProcA(h, msg, w, l);
        });
        sendQueued = velor::platform::WaitUntil(
            [] { return (HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) != 0; });
    });
    ASSERT_TRUE(velor::platform::WaitUntil([&] { return window.load() != nullptr; }));
    SetLastError(0);
    EXPECT_EQ(SendMessageA(window.load(), WM_USER, 0, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    owner.join();
    EXPECT_TRUE(sendQueued.load()) << "the send never reached the thread's queue";
    EXPECT_EQ(heard.load(), 0);
}

using MessageDeathTest = MessageTest;

// A thread looks at its queue for the first time after the process ran out of file
// descriptors. The thread is started before: starting one needs nothing of the kind, but the
// sanitizers' checks around it do.
void FirstLookWithoutFds()
{
    std::promise<void> limited;
    std::thread late([ready = limited.get_future()]() mutable {
        ready.wait();
        MSG msg;
        PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
    });
    rlimit none{};
    setrlimit(RLIMIT_NOFILE, &none);
    limited.set_value();
    late.join();
}

TEST_F(MessageDeathTest, AThreadWhoseQueueCannotBeMadeStopsTheProcessWithAMessage)
{
    // Without its wake-up fd a pump could never block and would spin; the process says why and
    // stops instead. No fd can be made once the limit is zero.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(FirstLookWithoutFds(), "cannot make a thread's message queue \\(eventfd: ");
}

TEST_F(MessageTest, WaitMessageReturnsForANewPostOnly)
{
    HWND hwnd = CreateTestWindow(nullptr);
    PostMessageA(hwnd, WM_USER, 0, 0);
    EXPECT_TRUE(WaitMessage());  // a post not yet looked at
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_APP, WM_APP, PM_NOREMOVE));
    const DWORD pumpThread = GetCurrentThreadId();
    const uint64_t before = velor::platform::BlockingWaitsBegun(pumpThread);
    std::thread poster([&] {
        EXPECT_TRUE(velor::platform::WaitUntilBlocked(pumpThread, before)) << "WaitMessage never blocked";
        PostMessageA(hwnd, WM_APP, 0, 0);
    });
    EXPECT_TRUE(WaitMessage());  // the old WM_USER alone does not end the wait
    poster.join();
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_APP, WM_APP, PM_REMOVE));
}

}  // namespace
