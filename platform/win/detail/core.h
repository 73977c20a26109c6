// Internal state shared by the window, queue, pump and timer parts of the layer. Nothing above
// platform/win includes this header.
#pragma once

#include "platform/win/backend.h"
#include "platform/win/detail/posted_queue.h"
#include "platform/win/input_queue.h"
#include "platform/win/winuser.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velor::platform::detail {

// One lock guards the window table, the class table and every thread's queue. It is never held
// while a window procedure, hook, timer procedure or fd callback runs.
std::recursive_mutex& WinLock();
using WinGuard = std::lock_guard<std::recursive_mutex>;

struct WindowClass {
    ATOM atom = 0;
    std::string name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int clsExtra = 0;
    int wndExtra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HICON iconSmall = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    std::string menuName;
    bool hasMenuName = false;
    const char* menuNamePtr = nullptr;  // an integer resource id, kept as given
    int windows = 0;                    // live windows of the class
};

struct Window {
    Window();
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    HWND handle = nullptr;
    std::shared_ptr<WindowClass> cls;
    WNDPROC proc = nullptr;
    DWORD threadId = 0;
    std::string text;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr;  // for WS_CHILD windows
    HWND owner = nullptr;   // for top-level windows
    bool messageOnly = false;
    std::vector<HWND> children;  // Z order, topmost first
    LONG_PTR id = 0;             // child id (hMenu of a child)
    HMENU menu = nullptr;        // menu of a top-level window
    HINSTANCE instance = nullptr;
    LONG_PTR userData = 0;
    std::vector<unsigned char> extra;
    RECT rect{};  // relative to the parent's client area; screen coordinates for top-level ones
    HWND lastActivePopup = nullptr;
    DWORD mouseTracking = 0;
    bool destroying = false;  // DestroyWindow has begun
    bool destroyed = false;   // WM_NCDESTROY delivered; no longer in the table
};
using WindowPtr = std::shared_ptr<Window>;

// Class table (holding WinLock). Pointers in lpszMenuName/lpszClassName of a GetClassInfo
// answer stay valid while the class is registered.
std::shared_ptr<WindowClass> FindClass(LPCSTR name);

// Window table (holding WinLock). Lookup returns null for destroyed or unknown handles.
WindowPtr LookupWindow(HWND hwnd);
// The same without a reference taken, for a look that ends before the lock is released.
Window* FindWindowRecord(HWND hwnd);
std::vector<HWND>& TopLevelWindows();  // Z order, topmost first
std::vector<HWND>& SiblingList(const Window& w);

// Calls a window procedure for a message, keeping the record alive for the call.
LRESULT CallProc(const WindowPtr& w, UINT msg, WPARAM wParam, LPARAM lParam);
// Calls proc, read from the window's record under the same taking of WinLock that found the
// window in the table (so it had not had its WM_NCDESTROY).
LRESULT InvokeProc(const WindowPtr& w, WNDPROC proc, UINT msg, WPARAM wParam, LPARAM lParam);

// Windows taken out of the table and procedures changed so far (moved holding WinLock, read
// without it): a look remembered at one value holds while the value has not moved. Handles
// are never reused, so a window added never changes one.
inline std::atomic<uint64_t> g_windowEpoch{0};
inline uint64_t WindowEpoch()
{
    return g_windowEpoch.load(std::memory_order_acquire);
}

// The window the thread found last (FindWindowRecord), with what its dispatch needs, read under
// the lock that found it. A message is looked up several times on its way (its post, its
// taking, its dispatch, its procedure's GetWindowLongPtr), and a pump mostly handles one
// window's messages in a row. Only a raw pointer: remembering never keeps a record alive.
struct LastFound {
    HWND hwnd = nullptr;
    Window* window = nullptr;
    WNDPROC proc = nullptr;
    bool own = false;  // a window of this thread
    uint64_t epoch = 0;
};
inline thread_local LastFound t_lastFound;

// Whether hwnd is a window of this thread that it found last, while that look still holds,
// read without the lock. `epoch` gets the epoch at which the window was alive.
inline bool RememberedOwnWindow(HWND hwnd, uint64_t* epoch)
{
    const LastFound& last = t_lastFound;
    *epoch = WindowEpoch();
    return hwnd != nullptr && hwnd == last.hwnd && last.epoch == *epoch && last.own;
}

inline LRESULT CallProcOrDefault(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return proc ? proc(hwnd, msg, wParam, lParam) : DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Calls the procedure of a window of the calling thread (DispatchMessage): 0 when the window is
// gone or another thread's. One look at the table, under one taking of the lock.
LRESULT LookUpAndCallOwnWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The same, first through the thread's remembered look (mostly the taking's or the post's of
// this very message), without the lock while the epoch has not moved: then the window is still
// in the table, so it never had WM_NCDESTROY, and its procedure is the one read when it was
// found. No hold on the record: the call needs only the procedure.
inline LRESULT CallOwnWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    const LastFound& last = t_lastFound;
    if (hwnd != nullptr && hwnd == last.hwnd && last.epoch == WindowEpoch())
        return last.own ? CallProcOrDefault(last.proc, hwnd, msg, wParam, lParam) : 0;
    return LookUpAndCallOwnWindowProc(hwnd, msg, wParam, lParam);
}

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT elapse = 0;
    TIMERPROC proc = nullptr;
    uint64_t next = 0;  // clock time of the next tick
};

struct SentMessage;

// The device's modifier state of the message the thread took last, while that message is a
// keyboard device's key message (see input_queue.h).
struct KeyboardRecord {
    bool valid = false;
    MSG msg{};
    KeyModifiers modifiers;
};

struct HookRecord {
    HHOOK handle;
    HOOKPROC proc;
};

struct FdWatch {
    int fd;
    uint64_t serial;
    uint32_t interest;
    std::shared_ptr<std::function<void(uint32_t)>> callback;
    uint64_t lastRound = 0;  // the thread's poll round that last ran the callback
};

// Per-thread message state. Created on first use by the thread, or by CreateThread before the
// thread starts, so that PostThreadMessage never races the new thread.
struct ThreadState {
    DWORD threadId = 0;
    bool alive = true;
    // The posted messages and their count have a lock of their own, taken last (holding WinLock
    // or not, and nothing is taken or called while it is held): the pump's usual taking from
    // them needs no other.
    std::mutex postLock;
    PostedQueue posted;
    std::atomic<bool> postedQueued{false};  // posted is not empty (no lock to look; PostedChanged)
    // Posts of the thread itself (never the keyboard's input), made while `posted` was empty:
    // only the thread touches them, so its usual post and taking take no lock at all. They all
    // come before every message in `posted` (another thread's post goes behind them), and
    // every look but the usual taking first moves them to the front of `posted`.
    PostedQueue ownPosts;
    uint64_t ownPostCount = 0;  // as postCount, for ownPosts
    uint64_t seenOwnPosts = 0;
    std::deque<std::shared_ptr<SentMessage>> incoming;  // sends from other threads
    std::atomic<bool> hasIncoming{false};  // incoming is not empty (the pump looks without the lock)
    bool quit = false;
    int quitCode = 0;
    std::vector<Timer> timers;
    std::vector<HookRecord> getMessageHooks;  // newest first
    std::atomic<bool> hasGetMessageHooks{false};  // getMessageHooks is not empty (no lock to look)
    std::vector<HookRecord> msgFilterHooks;   // WH_MSGFILTER, newest first
    int epollFd = -1;
    int eventFd = -1;
    // The fd watches: only the thread itself changes them (others hand it a task, RunOnThread),
    // so its own pump reads them without the lock.
    std::map<int, FdWatch> watches;            // by fd
    std::map<uint64_t, int> watchBySerial;     // epoll tag -> fd
    uint64_t nextWatchSerial = 1;
    uint64_t pollRound = 0;  // epoll_wait results handled so far, nested ones included
    DWORD lastMessageTime = 0;
    KeyboardRecord lastKeyboardMessage;
    // Posts ever queued in `posted` (under postLock); WaitMessage waits for one it has not seen.
    uint64_t postCount = 0;
    uint64_t seenPosts = 0;
    int inSendFromOtherThread = 0;
    std::shared_ptr<std::function<void()>> idleCheck;  // SetPumpIdleCheck
    std::vector<std::function<void()>> pumpTasks;      // RunOnThread, run by the next poll
    std::atomic<bool> hasPumpTasks{false};              // pumpTasks is not empty (no lock to look)
    ~ThreadState();
};
using ThreadStatePtr = std::shared_ptr<ThreadState>;

// Where a posted message goes in its thread's queue.
enum class QueuePlace {
    kBack,
    // Behind what was posted so far, in front of the keyboard device's messages still waiting
    // (the character TranslateMessage makes goes ahead of its key's release).
    kAheadOfKeyboardInput,
};

// Notes whether ts.posted is empty, after a change to it (holding its postLock).
inline void PostedChanged(ThreadState& ts)
{
    ts.postedQueued.store(!ts.posted.empty(), std::memory_order_release);
}

// The one way anything is put on a thread's queue (holding WinLock): a posted message (counted,
// so that WaitMessage sees a post it has not looked at), a send from another thread, or a timer
// (added, or replacing the one of the same window and id, with its pending tick). The thread's
// pump is then woken, unless it is the caller's own, which looks at its queue before it blocks.
// A thread's own post may wait among its own posts; the usual post to its own window takes that
// branch alone, without the lock (message_queue.cpp).
void EnqueueAndWake(ThreadState& ts, PostedMessage msg, QueuePlace place = QueuePlace::kBack);
void EnqueueAndWake(ThreadState& ts, std::shared_ptr<SentMessage> sent);
void EnqueueAndWake(ThreadState& ts, const Timer& timer);

// Marks the calling thread as blocked in a wait for as long as it lives (the pump in the kernel,
// a send waiting for its answer, a wait on a kernel object or the clock), so that a test can
// wait for another thread to block instead of sleeping (testing.h, WaitUntilBlocked).
class BlockedWait {
public:
    BlockedWait();
    ~BlockedWait();
    BlockedWait(const BlockedWait&) = delete;
    BlockedWait& operator=(const BlockedWait&) = delete;
};

// The calling thread's state (created when missing).
ThreadStatePtr CurrentThreadState();
// The same without a reference taken, for the pump's own calls: the state lives until the thread
// ends, and no pump call is on the thread's stack by then. (A plain pointer beside the
// thread's reference, read inline without the thread-local wrapper call.)
inline thread_local ThreadState* t_currentState = nullptr;
inline ThreadState& ThisThreadState()
{
    if (t_currentState && t_currentState->alive)
        return *t_currentState;
    CurrentThreadState();
    return *t_currentState;
}
// Another thread's state, or null when that thread has no queue or has ended (holding WinLock).
ThreadStatePtr FindThreadState(DWORD threadId);
// The same without a reference taken, for a look that ends before the lock is released (holding
// WinLock).
ThreadState* FindThreadStateLocked(DWORD threadId);
// Makes a state for a thread that is about to start.
ThreadStatePtr CreateThreadState(DWORD threadId);
// Called when a thread ends: completes pending sends, drops its windows and its queue.
void EndThreadState(DWORD threadId);
// Wakes the thread's pump if it is blocked: the one per-thread wake (its eventfd) that every
// enqueue and every answer to a waiting sender goes through.
void WakeState(const ThreadState& ts);
// Answers 0 to the sends other threads queued for a window that is going away (holding WinLock).
void AnswerSendsTo(ThreadState& ts, HWND hwnd);
// Removes the windows of an ended thread from the table, without messages (holding WinLock).
void DropThreadWindows(DWORD threadId);
// Clears focus, capture and activation that name a window going away (holding WinLock).
void ForgetWindowState(HWND hwnd);
// The window's rectangle in its parent's client coordinates (screen for top-level ones).
bool GetWindowRectRelative(HWND hwnd, RECT* out);
void WakeAllThreads();

// Handles the sends other threads queued for this thread (ts is the calling thread's state).
// Returns true when any ran. Every look of the pump starts here: with no send queued it costs no
// call and no taking of the lock. A send queued just after this look wakes the thread's eventfd,
// so the pump never blocks on it.
bool AnswerQueuedSends(ThreadState& ts);
inline bool ProcessIncomingSends(ThreadState& ts)
{
    return ts.hasIncoming.load(std::memory_order_acquire) && AnswerQueuedSends(ts);
}
bool ProcessIncomingSends();
// Runs the thread's fd callbacks that are ready, waiting up to timeoutMs (-1 = forever, 0 =
// just look). Returns true when a callback ran.
bool PollThread(ThreadState& ts, int timeoutMs);

// Timers (holding WinLock): takes a due timer's tick that matches the filter.
bool TakeTimerTick(ThreadState& ts, HWND filter, UINT min, UINT max, bool remove, MSG* out);
// Milliseconds until the nearest timer of the thread that matches the filter is due; -1 when
// none (holding WinLock).
int64_t MsUntilNextTimer(const ThreadState& ts, HWND filter, UINT min, UINT max);
void KillWindowTimers(ThreadState& ts, HWND hwnd);
// Whether the calling thread has a timer (hwnd, id) with that procedure.
bool TimerHasProc(HWND hwnd, UINT_PTR id, TIMERPROC proc);

bool MatchesWindowFilter(HWND filter, HWND hwnd);
bool MatchesRange(UINT min, UINT max, UINT message);

// The first procedure of the thread's WH_GETMESSAGE chain, or null (holding WinLock); the pump
// reads it in the look that took the message and calls it with CallGetMessageHook.
HOOKPROC FirstGetMessageHook(const ThreadState& ts);
// The same, taking WinLock only when the thread has a hook.
inline HOOKPROC FirstGetMessageHookUnlocked(const ThreadState& ts)
{
    if (!ts.hasGetMessageHooks.load(std::memory_order_acquire))
        return nullptr;
    WinGuard guard(WinLock());
    return FirstGetMessageHook(ts);
}
// Notes whether the chain is empty, after a change to it (holding WinLock).
void GetMessageHooksChanged(ThreadState& ts);
inline void CallGetMessageHook(HOOKPROC first, MSG* msg, bool removed)
{
    if (first)
        first(HC_ACTION, removed ? PM_REMOVE : PM_NOREMOVE, reinterpret_cast<LPARAM>(msg));
}

// Thread ids: small, stable, never 0. CreateThread draws the new thread's id before it starts
// and the thread adopts it.
DWORD NewThreadId();
void AdoptThreadId(DWORD id);

// Every blocking wait outside the pump (Sleep, WaitFor*) waits on this one condition; the
// clock, events, mutexes and thread ends notify it.
std::mutex& SyncLock();
std::condition_variable& SyncCondition();
// Waits on SyncCondition until the clock reaches deadline (ClockNowMs time) or notify; returns
// false when the deadline has passed. UINT64_MAX waits without a deadline.
bool WaitSyncUntil(std::unique_lock<std::mutex>& lock, uint64_t deadline);

// Makes a unique, never reused value for a handle of any kind.
uintptr_t NextHandleValue();

// ASCII-only case folding compare, as the program compares names.
bool EqualsNoCase(const std::string& a, const char* b);

}  // namespace velor::platform::detail
