// Per-thread message queues: thread states, posting and sending between windows and threads.
#include "platform/win/detail/core.h"
#include "platform/win/clock.h"
#include "platform/win/fdwatch.h"
#include "platform/win/winbase.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace velor::platform::detail {

// A send from another thread waiting for its answer. The target's pump runs it and wakes the
// sender; while it waits, the sender keeps answering sends to itself, so two threads that send
// to each other never deadlock.
struct SentMessage {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    bool done = false;
    bool delivered = false;  // the window procedure ran; otherwise 0 came from nobody
    ThreadStatePtr sender;
};

std::recursive_mutex& WinLock()
{
    // Never destroyed: thread-exit hooks of the main thread may run after static destructors.
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

namespace {

std::unordered_map<DWORD, ThreadStatePtr>& Threads()
{
    static auto* threads = new std::unordered_map<DWORD, ThreadStatePtr>;
    return *threads;
}

// A queue without its wake-up fd or its epoll set could never block: every GetMessage would
// spin. Nothing can run without them, so the process stops and says why.
[[noreturn]] void QueueFdsFailed(const char* what, int error)
{
    std::fprintf(stderr, "velor: cannot make a thread's message queue (%s: %s)\n", what,
                 std::strerror(error));
    std::abort();
}

void OpenFds(ThreadState& ts)
{
    ts.eventFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (ts.eventFd < 0)
        QueueFdsFailed("eventfd", errno);
    ts.epollFd = epoll_create1(EPOLL_CLOEXEC);
    if (ts.epollFd < 0)
        QueueFdsFailed("epoll_create1", errno);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = 0;  // tag 0 is the wake-up eventfd; fd watches use serials from 1
    if (epoll_ctl(ts.epollFd, EPOLL_CTL_ADD, ts.eventFd, &ev) != 0)
        QueueFdsFailed("epoll_ctl", errno);
}

thread_local ThreadStatePtr t_state;

}  // namespace

ThreadState::~ThreadState()
{
    if (epollFd >= 0)
        close(epollFd);
    if (eventFd >= 0)
        close(eventFd);
}

ThreadStatePtr CreateThreadState(DWORD threadId)
{
    WinGuard guard(WinLock());
    auto& threads = Threads();
    auto found = threads.find(threadId);
    if (found != threads.end())
        return found->second;
    auto ts = std::make_shared<ThreadState>();
    ts->threadId = threadId;
    OpenFds(*ts);
    threads[threadId] = ts;
    return ts;
}

ThreadStatePtr CurrentThreadState()
{
    if (t_state && t_state->alive)
        return t_state;
    // GetCurrentThreadId also arms the thread's exit hook, which ends this state.
    t_state = CreateThreadState(GetCurrentThreadId());
    t_currentState = t_state.get();
    return t_state;
}

ThreadStatePtr FindThreadState(DWORD threadId)
{
    WinGuard guard(WinLock());
    auto found = Threads().find(threadId);
    if (found == Threads().end() || !found->second->alive)
        return nullptr;
    return found->second;
}

ThreadState* FindThreadStateLocked(DWORD threadId)
{
    auto found = Threads().find(threadId);
    if (found == Threads().end() || !found->second->alive)
        return nullptr;
    return found->second.get();
}

void EndThreadState(DWORD threadId)
{
    WinGuard guard(WinLock());
    auto found = Threads().find(threadId);
    if (found == Threads().end())
        return;
    ThreadStatePtr ts = found->second;
    Threads().erase(found);
    ts->alive = false;
    // Senders waiting on this thread get 0, as from a window that went away.
    for (auto& sent : ts->incoming) {
        sent->done = true;
        if (sent->sender)
            WakeState(*sent->sender);
    }
    ts->incoming.clear();
    ts->hasIncoming.store(false, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> posts(ts->postLock);
        ts->posted.clear();
        PostedChanged(*ts);
    }
    ts->ownPosts.clear();  // (the thread's own posts: this is the thread ending)
    ts->timers.clear();
    ts->getMessageHooks.clear();
    GetMessageHooksChanged(*ts);
    DropThreadWindows(threadId);
}

void AnswerSendsTo(ThreadState& ts, HWND hwnd)
{
    // The sender may be the very thread its target's thread is about to wait for (a worker
    // being joined): it must not wait for a pump that may never come.
    std::erase_if(ts.incoming, [hwnd](const std::shared_ptr<SentMessage>& sent) {
        if (sent->hwnd != hwnd)
            return false;
        sent->result = 0;
        sent->done = true;
        if (sent->sender)
            WakeState(*sent->sender);
        return true;
    });
    ts.hasIncoming.store(!ts.incoming.empty(), std::memory_order_relaxed);
}

void WakeState(const ThreadState& ts)
{
    if (ts.eventFd < 0)
        return;
    uint64_t one = 1;
    // A full counter (never in practice) still leaves the fd readable, which is all we need.
    [[maybe_unused]] ssize_t n = write(ts.eventFd, &one, sizeof one);
}

namespace {

// A thread's own pump looks at its queue before it blocks; only another thread's needs waking.
void WakeUnlessCaller(const ThreadState& ts)
{
    if (ts.threadId != GetCurrentThreadId())
        WakeState(ts);
}

// What is posted: a message, or the keyboard device's input (QueueKeyboardInput).
enum class PostKind { kMessage, kKeyboardInput };

// Whether a post waits among the thread's own posts: the thread's own, at the back, while no
// other thread's post waits, and not the keyboard device's (a character made from a key goes in
// front of the keyboard's messages still waiting, and looks for them among the other posts
// only).
bool GoesToOwnPosts(const ThreadState& ts, QueuePlace place, PostKind kind)
{
    return &ts == t_currentState && place == QueuePlace::kBack && kind == PostKind::kMessage &&
           !ts.postedQueued.load(std::memory_order_acquire);
}

// Puts a posted message in the queue, counted so that WaitMessage sees a post it has not
// looked at, and wakes the thread when another posts. `make(slot)` fills in the message, with
// the window epoch at which its window was last seen alive.
template <class Make>
void AppendOwnPost(ThreadState& ts, const Make& make)
{
    make(ts.ownPosts.emplace_back());
    ++ts.ownPostCount;
}

template <class Make>
void QueuePosted(ThreadState& ts, QueuePlace place, PostKind kind, const Make& make)
{
    if (GoesToOwnPosts(ts, place, kind)) {
        AppendOwnPost(ts, make);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(ts.postLock);
        if (place == QueuePlace::kAheadOfKeyboardInput) {
            // The thread's own posts hold no keyboard message and come first anyway.
            size_t at = 0;
            while (at < ts.posted.size() && !ts.posted[at].fromKeyboard)
                ++at;
            PostedMessage msg;
            make(msg);
            ts.posted.insert(at, msg);
        } else {
            make(ts.posted.emplace_back());
        }
        ++ts.postCount;
        PostedChanged(ts);
    }
    WakeUnlessCaller(ts);
}

}  // namespace

void EnqueueAndWake(ThreadState& ts, PostedMessage msg, QueuePlace place)
{
    // The poster found the window under this taking of the lock.
    msg.windowEpoch = WindowEpoch();
    const PostKind kind = msg.fromKeyboard ? PostKind::kKeyboardInput : PostKind::kMessage;
    QueuePosted(ts, place, kind, [&msg](PostedMessage& slot) { slot = msg; });
}

void EnqueueAndWake(ThreadState& ts, std::shared_ptr<SentMessage> sent)
{
    ts.incoming.push_back(std::move(sent));
    ts.hasIncoming.store(true, std::memory_order_release);
    WakeUnlessCaller(ts);
}

void EnqueueAndWake(ThreadState& ts, const Timer& timer)
{
    auto same = std::find_if(ts.timers.begin(), ts.timers.end(), [&](const Timer& t) {
        return t.hwnd == timer.hwnd && t.id == timer.id;
    });
    if (same != ts.timers.end())
        *same = timer;
    else
        ts.timers.push_back(timer);
    WakeUnlessCaller(ts);
}

void WakeAllThreads()
{
    // Not the caller: it is not waiting, and a wake-up left in its fd would only cost its next
    // wait a needless look.
    const DWORD self = GetCurrentThreadId();
    WinGuard guard(WinLock());
    for (auto& [id, ts] : Threads()) {
        if (id != self)
            WakeState(*ts);
    }
}

bool ProcessIncomingSends()
{
    return ProcessIncomingSends(*CurrentThreadState());
}

bool AnswerQueuedSends(ThreadState& ts)
{
    bool ran = false;
    for (;;) {
        std::shared_ptr<SentMessage> sent;
        WindowPtr w;
        {
            WinGuard guard(WinLock());
            if (ts.incoming.empty()) {
                ts.hasIncoming.store(false, std::memory_order_relaxed);
                break;
            }
            sent = ts.incoming.front();
            ts.incoming.pop_front();
            w = LookupWindow(sent->hwnd);
        }
        ran = true;
        LRESULT result = 0;
        if (w) {
            ++ts.inSendFromOtherThread;
            result = CallProc(w, sent->message, sent->wParam, sent->lParam);
            --ts.inSendFromOtherThread;
        }
        WinGuard guard(WinLock());
        sent->result = result;
        sent->delivered = w != nullptr;
        sent->done = true;
        if (sent->sender)
            WakeState(*sent->sender);
    }
    return ran;
}

namespace {

// Waits until this thread's wake-up fd is signalled, without running fd callbacks (a thread
// blocked in SendMessage only answers sends).
void WaitForWake(ThreadState& ts)
{
    BlockedWait blocked;
    pollfd p{ts.eventFd, POLLIN, 0};
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    uint64_t value;
    [[maybe_unused]] ssize_t n = read(ts.eventFd, &value, sizeof value);
}

BOOL LookUpAndPostToWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    WinGuard guard(WinLock());
    Window* w = FindWindowRecord(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // A window of this thread needs no look in the thread table.
    ThreadState* ts = t_state && t_state->alive && t_state->threadId == w->threadId
                          ? t_state.get()
                          : FindThreadStateLocked(w->threadId);
    if (!ts) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    EnqueueAndWake(*ts, MSG{hwnd, msg, wParam, lParam, static_cast<DWORD>(ClockStampMs()), {}});
    return TRUE;
}

// The usual post, to a window of this thread that it found last (whose message it is handling),
// while no other thread's post waits: it takes neither a lock nor a look in the table while no
// window has left it since (only this thread destroys the window), and wakes nobody: the
// thread looks at its queue before it blocks. False when it is not that post.
inline bool PostToRememberedWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    uint64_t epoch;
    ThreadState* self = t_currentState;
    if (!self || !self->alive || !RememberedOwnWindow(hwnd, &epoch) ||
        !GoesToOwnPosts(*self, QueuePlace::kBack, PostKind::kMessage))
        return false;
    const DWORD time = static_cast<DWORD>(ClockStampMs());
    AppendOwnPost(*self, [&](PostedMessage& slot) {
        slot.hwnd = hwnd;
        slot.message = msg;
        slot.wParam = wParam;
        slot.lParam = lParam;
        slot.time = time;
        slot.windowEpoch = epoch;
    });
    return true;
}

BOOL PostToWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (PostToRememberedWindow(hwnd, msg, wParam, lParam))
        return TRUE;
    return LookUpAndPostToWindow(hwnd, msg, wParam, lParam);
}

}  // namespace

}  // namespace velor::platform::detail

using namespace velor::platform;
using namespace velor::platform::detail;

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (hwnd == HWND_BROADCAST) {
        std::vector<HWND> targets;
        {
            WinGuard guard(WinLock());
            targets = TopLevelWindows();
        }
        for (HWND target : targets)
            SendMessageA(target, msg, wParam, lParam);
        return 0;
    }
    WindowPtr w;
    WNDPROC proc = nullptr;
    {
        WinGuard guard(WinLock());
        w = LookupWindow(hwnd);
        if (w)
            proc = w->proc;
    }
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (w->threadId == GetCurrentThreadId())
        return InvokeProc(w, proc, msg, wParam, lParam);  // direct and re-entrant

    ThreadStatePtr self = CurrentThreadState();
    auto sent = std::make_shared<SentMessage>();
    sent->hwnd = hwnd;
    sent->message = msg;
    sent->wParam = wParam;
    sent->lParam = lParam;
    sent->sender = self;
    {
        WinGuard guard(WinLock());
        ThreadStatePtr target = FindThreadState(w->threadId);
        if (!target) {
            // The window's thread ended since the window was looked up: its windows went with it.
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        EnqueueAndWake(*target, sent);
    }
    auto answered = [&sent] {
        WinGuard guard(WinLock());
        return sent->done;
    };
    for (;;) {
        if (answered())
            break;
        if (ProcessIncomingSends())
            continue;
        if (answered())
            break;
        WaitForWake(*self);
    }
    // 0 from nobody: the window, or its whole thread, went away before the message reached its
    // procedure.
    if (!sent->delivered)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return sent->result;
}

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (PostToRememberedWindow(hwnd, msg, wParam, lParam))
        return TRUE;
    if (hwnd == nullptr)
        return PostThreadMessageA(GetCurrentThreadId(), msg, wParam, lParam);
    if (hwnd == HWND_BROADCAST) {
        std::vector<HWND> targets;
        {
            WinGuard guard(WinLock());
            targets = TopLevelWindows();
        }
        for (HWND target : targets)
            PostToWindow(target, msg, wParam, lParam);
        return TRUE;
    }
    return PostToWindow(hwnd, msg, wParam, lParam);
}

BOOL PostThreadMessageA(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam)
{
    ThreadStatePtr ts =
        threadId == GetCurrentThreadId() ? CurrentThreadState() : FindThreadState(threadId);
    if (!ts) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    WinGuard guard(WinLock());
    EnqueueAndWake(*ts, MSG{nullptr, msg, wParam, lParam, static_cast<DWORD>(ClockStampMs()), {}});
    return TRUE;
}

void PostQuitMessage(int exitCode)
{
    ThreadStatePtr ts = CurrentThreadState();
    WinGuard guard(WinLock());
    ts->quit = true;
    ts->quitCode = exitCode;
}

BOOL InSendMessage()
{
    return CurrentThreadState()->inSendFromOtherThread > 0 ? TRUE : FALSE;
}

void velor::platform::WakeThread(uint32_t threadId)
{
    if (ThreadStatePtr ts = FindThreadState(threadId))
        WakeState(*ts);
}
