// Events, mutexes (named ones shared by name within the process), waits, handles, critical
// sections and interlocked operations.
#include "platform/win/clock.h"
#include "platform/win/detail/core.h"
#include "platform/win/detail/kobject.h"
#include "platform/win/winbase.h"

#include <map>
#include <unordered_map>

using namespace velor::platform;
using namespace velor::platform::detail;

namespace {

// Events, mutexes and thread objects live in one process-wide table keyed by handle value. Each
// call takes SyncLock, looks up the handle and changes the object's state; after a change that may
// free a waiter, it notifies SyncCondition once the lock is let go. Waits check the objects under
// the lock, take them with Acquire, and otherwise sleep on that shared condition until a deadline
// on the layer's clock. Named objects are found through a second map of weak references, so a name
// stays shared while any reference to its object remains. Critical sections and interlocked
// operations stand apart, wrapping a recursive mutex and compiler atomic builtins.
std::unordered_map<uintptr_t, KernelObjectPtr>& HandleTable()
{
    // Allocated and never deleted, so the table is never destroyed and stays usable from
    // thread-exit code that runs late.
    static auto* table = new std::unordered_map<uintptr_t, KernelObjectPtr>;
    return *table;
}

// Named objects, by name; an entry lives while a handle to it is open.
std::map<std::string, std::weak_ptr<KernelObject>>& NamedObjects()
{
    static auto* names = new std::map<std::string, std::weak_ptr<KernelObject>>;
    return *names;
}

// The caller holds SyncLock. A mutex counts as signaled when it is free or already held by the
// waiting thread, so a recursive wait succeeds at once.
bool IsSignaled(const KernelObject& o, DWORD thread)
{
    switch (o.kind) {
    case KernelObject::Kind::Event:
        return o.signaled;
    case KernelObject::Kind::Mutex:
        return o.owner == 0 || o.owner == thread;
    case KernelObject::Kind::Thread:
        return o.finished;
    }
    return false;
}

// Takes the object; returns true when it was a mutex abandoned by its last owner.
bool Acquire(KernelObject& o, DWORD thread)
{
    // An auto-reset event is used up by the one waiter that takes it; a manual-reset event stays
    // signaled for every waiter.
    if (o.kind == KernelObject::Kind::Event && !o.manualReset)
        o.signaled = false;
    if (o.kind == KernelObject::Kind::Mutex) {
        o.owner = thread;
        ++o.recursion;
        // The abandoned flag is reported once: only the first taker after the owner's death sees
        // it.
        bool abandoned = o.abandoned;
        o.abandoned = false;
        return abandoned;
    }
    return false;
}

// Opens the named object of that kind, or makes it (holding SyncLock).
HANDLE OpenOrCreateNamed(LPCSTR name, KernelObject::Kind kind, KernelObjectPtr fresh, bool* existed)
{
    *existed = false;
    // Unnamed objects never enter the name map.
    if (name == nullptr)
        return AddHandle(std::move(fresh));
    auto& names = NamedObjects();
    auto found = names.find(name);
    if (found != names.end()) {
        // An expired weak reference falls through, and the fresh object takes over the name.
        if (KernelObjectPtr existing = found->second.lock()) {
            // The same name with another kind fails, and the fresh object is dropped.
            if (existing->kind != kind) {
                SetLastError(ERROR_INVALID_HANDLE);
                return nullptr;
            }
            *existed = true;
            return AddHandle(existing);
        }
    }
    fresh->name = name;
    names[name] = fresh;
    return AddHandle(std::move(fresh));
}

}  // namespace

namespace velor::platform::detail {

HANDLE AddHandle(KernelObjectPtr object)
{
    uintptr_t value = NextHandleValue();
    HandleTable()[value] = std::move(object);
    return reinterpret_cast<HANDLE>(value);
}

void AbandonMutexesOf(DWORD threadId)
{
    {
        std::lock_guard<std::mutex> guard(SyncLock());
        for (auto& [value, object] : HandleTable()) {
            // Each mutex the ended thread still owns is freed with its recursion reset and marked
            // abandoned, so the next Acquire reports WAIT_ABANDONED.
            if (object->kind == KernelObject::Kind::Mutex && object->owner == threadId) {
                object->owner = 0;
                object->recursion = 0;
                object->abandoned = true;
            }
        }
    }
    SyncCondition().notify_all();
}

KernelObjectPtr LookupHandle(HANDLE handle)
{
    auto found = HandleTable().find(reinterpret_cast<uintptr_t>(handle));
    // Returns a shared reference, so the object outlives a CloseHandle of the same handle made
    // while the caller uses it.
    return found == HandleTable().end() ? nullptr : found->second;
}

}  // namespace velor::platform::detail

HANDLE CreateEventA(void*, BOOL manualReset, BOOL initialState, LPCSTR name)
{
    auto object = std::make_shared<KernelObject>(KernelObject::Kind::Event);
    object->manualReset = manualReset != FALSE;
    object->signaled = initialState != FALSE;
    std::lock_guard<std::mutex> guard(SyncLock());
    bool existed;
    HANDLE handle = OpenOrCreateNamed(name, KernelObject::Kind::Event, object, &existed);
    if (handle)
        SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL SetEvent(HANDLE event)
{
    {
        std::lock_guard<std::mutex> guard(SyncLock());
        KernelObjectPtr o = LookupHandle(event);
        if (!o || o->kind != KernelObject::Kind::Event) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // Every waiter is woken; for an auto-reset event only the first to retake SyncLock finds
        // it signaled.
        o->signaled = true;
    }
    SyncCondition().notify_all();
    return TRUE;
}

BOOL ResetEvent(HANDLE event)
{
    std::lock_guard<std::mutex> guard(SyncLock());
    KernelObjectPtr o = LookupHandle(event);
    if (!o || o->kind != KernelObject::Kind::Event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    o->signaled = false;
    return TRUE;
}

HANDLE CreateMutexA(void*, BOOL initialOwner, LPCSTR name)
{
    auto object = std::make_shared<KernelObject>(KernelObject::Kind::Mutex);
    DWORD self = GetCurrentThreadId();
    std::lock_guard<std::mutex> guard(SyncLock());
    bool existed;
    HANDLE handle = OpenOrCreateNamed(name, KernelObject::Kind::Mutex, object, &existed);
    if (!handle)
        return nullptr;
    // Only the creator of a new mutex takes the initial ownership.
    if (initialOwner && !existed) {
        // `object` is the fresh one, so this holds only when no existing mutex was opened instead.
        object->owner = self;
        object->recursion = 1;
    }
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL ReleaseMutex(HANDLE mutex)
{
    {
        std::lock_guard<std::mutex> guard(SyncLock());
        KernelObjectPtr o = LookupHandle(mutex);
        if (!o || o->kind != KernelObject::Kind::Mutex) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // A mutex freed by AbandonMutexesOf has owner 0 and recursion 0, so releasing it fails
        // here.
        if (o->owner != GetCurrentThreadId() || o->recursion == 0) {
            SetLastError(ERROR_NOT_OWNER);
            return FALSE;
        }
        // Each wait by the owner adds one; a mutex created owned and then waited on twice has
        // recursion 3 and needs three releases.
        if (--o->recursion == 0)
            o->owner = 0;
    }
    SyncCondition().notify_all();
    return TRUE;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs)
{
    // More than 64 handles is refused, as on the platform the layer follows.
    if (count == 0 || handles == nullptr || count > 64) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    DWORD self = GetCurrentThreadId();
    // Declared before the lock, so that a thread object whose handle was closed meanwhile is
    // released (and joined) after the lock is let go.
    std::vector<KernelObjectPtr> objects;
    std::unique_lock<std::mutex> lock(SyncLock());
    for (DWORD i = 0; i < count; ++i) {
        KernelObjectPtr o = LookupHandle(handles[i]);
        if (!o) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objects.push_back(std::move(o));
    }
    // INFINITE never expires; other timeouts become an absolute time on the layer's clock.
    uint64_t deadline = timeoutMs == INFINITE ? UINT64_MAX : ClockNowMs() + timeoutMs;
    for (;;) {
        if (waitAll) {
            bool all = true;
            for (auto& o : objects)
                all = all && IsSignaled(*o, self);
            if (all) {
                bool abandoned = false;
                for (auto& o : objects)
                    abandoned = Acquire(*o, self) || abandoned;
                return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
            }
        } else {
            for (DWORD i = 0; i < count; ++i) {
                // The lowest signaled index wins: with handles 0 and 2 both ready the result is
                // WAIT_OBJECT_0 + 0; an abandoned mutex at index 2 alone gives WAIT_ABANDONED + 2.
                if (IsSignaled(*objects[i], self))
                    return (Acquire(*objects[i], self) ? WAIT_ABANDONED : WAIT_OBJECT_0) + i;
            }
        }
        // A wake-up may concern other objects, so every object is checked again; a false return
        // ends the wait with WAIT_TIMEOUT.
        if (!WaitSyncUntil(lock, deadline))
            return WAIT_TIMEOUT;
    }
}

DWORD WaitForSingleObject(HANDLE handle, DWORD timeoutMs)
{
    return WaitForMultipleObjects(1, &handle, FALSE, timeoutMs);
}

BOOL CloseHandle(HANDLE handle)
{
    KernelObjectPtr released;  // dropped outside the lock: a thread's last reference joins it
    {
        std::lock_guard<std::mutex> guard(SyncLock());
        auto found = HandleTable().find(reinterpret_cast<uintptr_t>(handle));
        if (found == HandleTable().end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        released = std::move(found->second);
        HandleTable().erase(found);
        // A use count of 1 means only `released` still refers to the object; otherwise the name
        // entry stays and expires later through its weak reference.
        if (!released->name.empty() && released.use_count() == 1)
            NamedObjects().erase(released->name);
    }
    return TRUE;
}

void InitializeCriticalSection(LPCRITICAL_SECTION cs)
{
    // Each call allocates; DeleteCriticalSection must pair with it. Being recursive, one thread
    // may enter repeatedly but must leave as often.
    cs->impl = new std::recursive_mutex;
}

void DeleteCriticalSection(LPCRITICAL_SECTION cs)
{
    delete static_cast<std::recursive_mutex*>(cs->impl);
    cs->impl = nullptr;
}

void EnterCriticalSection(LPCRITICAL_SECTION cs)
{
    static_cast<std::recursive_mutex*>(cs->impl)->lock();
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs)
{
    return static_cast<std::recursive_mutex*>(cs->impl)->try_lock() ? TRUE : FALSE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION cs)
{
    static_cast<std::recursive_mutex*>(cs->impl)->unlock();
}

LONG InterlockedIncrement(LONG volatile* value)
{
    // Returns the value after the change; InterlockedExchange returns the value before it.
    return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedDecrement(LONG volatile* value)
{
    return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedExchange(LONG volatile* target, LONG value)
{
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
