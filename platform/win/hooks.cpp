// The hook chains, WH_GETMESSAGE and WH_MSGFILTER: per thread, newest first; each hook passes
// the message on with CallNextHookEx and may change it in place.
#include "platform/win/detail/core.h"
#include "platform/win/winbase.h"

#include <unordered_map>

using namespace velor::platform;
using namespace velor::platform::detail;

namespace {

// Maps a hook handle to the thread state holding it and to its chain. This lets
// UnhookWindowsHookEx and CallNextHookEx work from the handle alone.
struct HookOwner {
    DWORD threadId;
    int idHook;
};

// Which thread and chain each hook belongs to (holding WinLock).
std::unordered_map<HHOOK, HookOwner>& HookThreads()
{
    // Allocated once and never deleted, so the map outlives static destruction.
    static auto* map = new std::unordered_map<HHOOK, HookOwner>;
    return *map;
}

std::vector<HookRecord>& Chain(ThreadState& ts, int idHook)
{
    // Any id other than WH_MSGFILTER selects the GetMessage chain; SetWindowsHookExA admits only
    // these two ids.
    return idHook == WH_MSGFILTER ? ts.msgFilterHooks : ts.getMessageHooks;
}

}  // namespace

namespace velor::platform::detail {

HOOKPROC FirstGetMessageHook(const ThreadState& ts)
{
    return ts.getMessageHooks.empty() ? nullptr : ts.getMessageHooks.front().proc;
}

void GetMessageHooksChanged(ThreadState& ts)
{
    // Mirrors into an atomic flag whether the GetMessage chain has any hook. It is called after
    // every change to either chain.
    ts.hasGetMessageHooks.store(!ts.getMessageHooks.empty(), std::memory_order_release);
}


}  // namespace velor::platform::detail

HHOOK SetWindowsHookExA(int idHook, HOOKPROC proc, HINSTANCE, DWORD threadId)
{
    if (idHook != WH_GETMESSAGE && idHook != WH_MSGFILTER) {
        SetLastError(ERROR_INVALID_HOOK_FILTER);
        return nullptr;
    }
    if (proc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // threadId 0 means the calling thread; any other id must name a living thread state.
    ThreadStatePtr ts = (threadId == 0 || threadId == GetCurrentThreadId())
                            ? CurrentThreadState()
                            : FindThreadState(threadId);
    if (!ts) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return nullptr;
    }
    WinGuard guard(WinLock());
    HHOOK hook = reinterpret_cast<HHOOK>(NextHandleValue());
    auto& chain = Chain(*ts, idHook);
    // Inserting at the front keeps the newest hook first, which is the one FirstGetMessageHook and
    // CallMsgFilterA call.
    chain.insert(chain.begin(), HookRecord{hook, proc});
    GetMessageHooksChanged(*ts);
    HookThreads()[hook] = HookOwner{ts->threadId, idHook};
    return hook;
}

BOOL UnhookWindowsHookEx(HHOOK hook)
{
    WinGuard guard(WinLock());
    auto owner = HookThreads().find(hook);
    if (owner == HookThreads().end()) {
        SetLastError(ERROR_INVALID_HOOK_HANDLE);
        return FALSE;
    }
    // When the owning thread has ended, its chains are already gone. The handle is still dropped
    // from the map and the call reports TRUE.
    if (ThreadStatePtr ts = FindThreadState(owner->second.threadId)) {
        std::erase_if(Chain(*ts, owner->second.idHook), [hook](const HookRecord& r) { return r.handle == hook; });
        GetMessageHooksChanged(*ts);
    }
    HookThreads().erase(owner);
    return TRUE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam)
{
    ThreadStatePtr ts = CurrentThreadState();
    HOOKPROC next = nullptr;
    {
        WinGuard guard(WinLock());
        auto owner = HookThreads().find(hook);
        // An unknown handle gives 0 without setting an error.
        if (owner == HookThreads().end())
            return 0;
        // The chain is taken from the calling thread's state, by the chain kind recorded for the
        // handle.
        auto& chain = Chain(*ts, owner->second.idHook);
        for (size_t i = 0; i < chain.size(); ++i) {
            if (chain[i].handle == hook) {
                if (i + 1 < chain.size())
                    next = chain[i + 1].proc;
                break;
            }
        }
    }
    // The next hook runs after the lock is released, so it may call back in. The last hook of the
    // chain gives 0.
    return next ? next(code, wParam, lParam) : 0;
}

BOOL CallMsgFilterA(LPMSG msg, int code)
{
    if (msg == nullptr)
        return FALSE;
    ThreadStatePtr ts = CurrentThreadState();
    HOOKPROC first = nullptr;
    {
        WinGuard guard(WinLock());
        if (ts->msgFilterHooks.empty())
            return FALSE;
        first = ts->msgFilterHooks.front().proc;
    }
    // Only the newest filter hook is called, with wParam 0 and the message pointer in lParam; it
    // passes the message on through CallNextHookEx. A nonzero result becomes TRUE.
    return first(code, 0, reinterpret_cast<LPARAM>(msg)) != 0 ? TRUE : FALSE;
}
