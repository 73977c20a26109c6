// The posted-message queue's own shapes: the thread's own posts, which wait apart from other
// threads' posts; the ring of slots, which wraps around and grows; and a dispatch that trusts
// the window its thread found last only while no window has gone or changed its procedure.
#include "platform/win/windows.h"
#include "tests/support/win_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

using velor::testing::CreateTestWindow;

namespace {

class PostQueueTest : public velor::testing::WinThreadTest {};

// Posts from another thread, which has ended when this returns.
void PostFromAnotherThread(HWND hwnd, UINT first, UINT count)
{
    std::thread([=] {
        for (UINT i = first; i < first + count; ++i)
            PostMessageA(hwnd, WM_USER + i, i, 0);
    }).join();
}

void PostFromThisThread(HWND hwnd, UINT first, UINT count)
{
    for (UINT i = first; i < first + count; ++i)
        ASSERT_TRUE(PostMessageA(hwnd, WM_USER + i, i, 0));
}

// The numbers (message - WM_USER) of what the filter lets through, taken in order.
std::vector<UINT> Take(UINT min = 0, UINT max = 0, size_t most = SIZE_MAX)
{
    std::vector<UINT> taken;
    MSG msg;
    while (taken.size() < most && PeekMessageA(&msg, nullptr, min, max, PM_REMOVE))
        taken.push_back(msg.message - WM_USER);
    return taken;
}

std::vector<UINT> Numbers(UINT first, UINT end, std::vector<UINT> without = {})
{
    std::vector<UINT> out;
    for (UINT i = first; i < end; ++i) {
        if (std::find(without.begin(), without.end(), i) == without.end())
            out.push_back(i);
    }
    return out;
}

// The thread's own posts wait apart from the others' (taken without a lock); a post of the
// thread made while another thread's waits must still come behind it.
TEST_F(PostQueueTest, OwnPostsAndAnotherThreadsPostsComeInTheOrderTheyWerePosted)
{
    struct Case {
        const char* name;
        UINT filtered;  // taken first with a range filter that lets only it through, or none
    };
    constexpr UINT kNone = ~0u;
    const Case cases[] = {{"taken straight", kNone},
                          {"one of the thread's own taken first by a filter", 2},
                          {"one of the other thread's taken first by a filter", 3}};
    HWND hwnd = CreateTestWindow(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PostFromThisThread(hwnd, 0, 1);
        PostFromAnotherThread(hwnd, 1, 1);
        PostFromThisThread(hwnd, 2, 1);
        PostFromAnotherThread(hwnd, 3, 1);
        PostFromThisThread(hwnd, 4, 1);
        if (c.filtered != kNone) {
            const UINT only = WM_USER + c.filtered;
            EXPECT_EQ(Take(only, only), std::vector<UINT>{c.filtered});
            EXPECT_EQ(Take(), Numbers(0, 5, {c.filtered}));
        } else {
            EXPECT_EQ(Take(), Numbers(0, 5));
        }
    }
}

// Taking from the front and posting at the back walks the ring round; growing it then must keep
// the order of what wrapped, and so must a message taken out of the middle by a filter.
TEST_F(PostQueueTest, AQueueThatWrapsAroundKeepsItsOrderAsItGrows)
{
    struct Case {
        const char* name;
        void (*post)(HWND, UINT, UINT);
    };
    const Case cases[] = {{"the thread's own posts", PostFromThisThread},
                          {"another thread's posts", PostFromAnotherThread}};
    HWND hwnd = CreateTestWindow(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.post(hwnd, 0, 10);
        EXPECT_EQ(Take(0, 0, 6), Numbers(0, 6));
        c.post(hwnd, 10, 90);  // past the first sizes of the ring, with its front in the middle
        EXPECT_EQ(Take(WM_USER + 50, WM_USER + 50), std::vector<UINT>{50});
        EXPECT_EQ(Take(0, 0, 10), Numbers(6, 16));
        c.post(hwnd, 100, 20);
        EXPECT_EQ(Take(), Numbers(16, 120, {50}));
    }
}

std::vector<std::string>* g_calls = nullptr;

LRESULT CALLBACK ReplacementProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_USER)
        g_calls->push_back("replacement");
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// A message taken, then its window changed or destroyed before the dispatch: the dispatch calls
// the procedure the window has now, and nothing for a window that is gone (whose procedure's
// object went with it).
TEST_F(PostQueueTest, ADispatchSeesTheProcedureAndTheWindowAsTheyAreWhenItRuns)
{
    std::vector<std::string> calls;
    g_calls = &calls;
    HWND hwnd = CreateTestWindow([&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg == WM_USER)
            calls.push_back("original");
        return DefWindowProcA(h, msg, w, l);
    });
    MSG msg;
    PostMessageA(hwnd, WM_USER, 0, 0);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    DispatchMessageA(&msg);
    EXPECT_EQ(calls, (std::vector<std::string>{"original"}));

    PostMessageA(hwnd, WM_USER, 1, 0);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    const LONG_PTR original =
        SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ReplacementProc));
    DispatchMessageA(&msg);
    EXPECT_EQ(calls, (std::vector<std::string>{"original", "replacement"}));
    SetWindowLongPtrA(hwnd, GWLP_WNDPROC, original);

    PostMessageA(hwnd, WM_USER, 2, 0);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    DestroyWindow(hwnd);
    EXPECT_EQ(DispatchMessageA(&msg), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"original", "replacement"}));
    g_calls = nullptr;
}

}  // namespace
