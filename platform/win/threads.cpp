// Threads: real std::threads behind waitable handles, with small stable thread ids.
#include "platform/win/detail/core.h"
#include "platform/win/detail/kobject.h"
#include "platform/win/winbase.h"

#include <unistd.h>

#include <atomic>

using namespace velor::platform;
using namespace velor::platform::detail;

namespace {

std::atomic<DWORD> g_nextThreadId{1};

// Runs when a thread that has an id ends: its windows and queue go, and the mutexes it still
// owns are abandoned so that their waiters wake.
struct ThreadExitHook {
    DWORD id = 0;
    ~ThreadExitHook()
    {
        if (id != 0) {
            EndThreadState(id);
            AbandonMutexesOf(id);
        }
    }
};

thread_local DWORD t_threadId = 0;
thread_local ThreadExitHook t_exitHook;

}  // namespace

namespace velor::platform::detail {

DWORD NewThreadId()
{
    return g_nextThreadId.fetch_add(1);
}

void AdoptThreadId(DWORD id)
{
    t_threadId = id;
    t_exitHook.id = id;
}

KernelObject::~KernelObject()
{
    if (thread.joinable()) {
        // The last reference may go on the thread itself, which cannot join itself; it has
        // finished its work by then and only unwinds.
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
}

}  // namespace velor::platform::detail

DWORD GetCurrentThreadId()
{
    if (t_threadId == 0) {
        t_threadId = NewThreadId();
        t_exitHook.id = t_threadId;
    }
    return t_threadId;
}

DWORD GetCurrentProcessId()
{
    return static_cast<DWORD>(getpid());
}

HANDLE CreateThread(void*, size_t, LPTHREAD_START_ROUTINE start, LPVOID param, DWORD flags,
                    LPDWORD threadId)
{
    if (start == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto object = std::make_shared<KernelObject>(KernelObject::Kind::Thread);
    object->threadId = NewThreadId();
    object->suspendCount = (flags & CREATE_SUSPENDED) ? 1 : 0;
    // The queue exists before the thread runs, so a PostThreadMessage right after CreateThread
    // is never lost.
    CreateThreadState(object->threadId);
    HANDLE handle;
    {
        std::lock_guard<std::mutex> guard(SyncLock());
        handle = AddHandle(object);
        object->thread = std::thread([object, start, param]() mutable {
            AdoptThreadId(object->threadId);
            {
                std::unique_lock<std::mutex> lock(SyncLock());
                while (object->suspendCount > 0)
                    WaitSyncUntil(lock, UINT64_MAX);
            }
            DWORD code = start(param);
            EndThreadState(object->threadId);
            AbandonMutexesOf(object->threadId);
            {
                std::lock_guard<std::mutex> guard(SyncLock());
                object->exitCode = code;
                object->finished = true;
            }
            SyncCondition().notify_all();
            object.reset();
        });
    }
    if (threadId != nullptr)
        *threadId = object->threadId;
    return handle;
}

DWORD ResumeThread(HANDLE thread)
{
    DWORD previous;
    KernelObjectPtr object;  // released after the lock: a last reference joins the thread
    {
        std::lock_guard<std::mutex> guard(SyncLock());
        object = LookupHandle(thread);
        if (!object || object->kind != KernelObject::Kind::Thread) {
            SetLastError(ERROR_INVALID_HANDLE);
            return static_cast<DWORD>(-1);
        }
        previous = object->suspendCount;
        if (object->suspendCount > 0)
            --object->suspendCount;
    }
    SyncCondition().notify_all();
    return previous;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode)
{
    KernelObjectPtr object;  // released after the lock: a last reference joins the thread
    std::lock_guard<std::mutex> guard(SyncLock());
    object = LookupHandle(thread);
    if (!object || object->kind != KernelObject::Kind::Thread || exitCode == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *exitCode = object->finished ? object->exitCode : STILL_ACTIVE;
    return TRUE;
}
