// Resetting a thread's message state between tests.
#include "platform/win/detail/core.h"
#include "platform/win/fdwatch.h"
#include "platform/win/testing.h"
#include "platform/win/winbase.h"

#include <sys/epoll.h>
#include <unistd.h>

using namespace velor::platform;
using namespace velor::platform::detail;

void velor::platform::ResetCurrentThreadState()
{
    ThreadStatePtr ts = CurrentThreadState();
    DWORD self = ts->threadId;
    // Top-level windows first (their children go with them), then any the first pass missed.
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<HWND> mine;
        {
            WinGuard guard(WinLock());
            for (HWND top : TopLevelWindows()) {
                WindowPtr w = LookupWindow(top);
                if (w && w->threadId == self)
                    mine.push_back(top);
            }
        }
        for (HWND hwnd : mine)
            DestroyWindow(hwnd);
    }
    ProcessIncomingSends();
    WinGuard guard(WinLock());
    {
        std::lock_guard<std::mutex> posts(ts->postLock);
        ts->posted.clear();
        ts->seenPosts = ts->postCount;
        PostedChanged(*ts);
    }
    ts->ownPosts.clear();
    ts->seenOwnPosts = ts->ownPostCount;
    ts->lastKeyboardMessage = {};
    ts->quit = false;
    ts->quitCode = 0;
    ts->timers.clear();
    // Unhooking takes each hook out of the chain, so the chain is walked from a copy.
    const std::vector<HookRecord> hooks = ts->getMessageHooks;
    for (const HookRecord& hook : hooks)
        UnhookWindowsHookEx(hook.handle);
    ts->getMessageHooks.clear();
    GetMessageHooksChanged(*ts);
    for (auto& [fd, watch] : ts->watches)
        epoll_ctl(ts->epollFd, EPOLL_CTL_DEL, fd, nullptr);
    ts->watches.clear();
    ts->watchBySerial.clear();
    ts->idleCheck.reset();
    // A wake-up left by another thread's post that was taken without a wait (PeekMessage never
    // reads the fd) would end the next test's first wait for nothing.
    uint64_t wakes;
    [[maybe_unused]] ssize_t n = read(ts->eventFd, &wakes, sizeof wakes);
}
