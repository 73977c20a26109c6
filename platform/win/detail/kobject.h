// Kernel objects behind HANDLE values: threads, events and mutexes. Handle values come from the
// layer's never-reused counter; the table maps them to objects.
#pragma once

#include "platform/win/winbase.h"

#include <memory>
#include <string>
#include <thread>

namespace velor::platform::detail {

struct KernelObject {
    enum class Kind { Thread, Event, Mutex };
    explicit KernelObject(Kind k) : kind(k) {}
    ~KernelObject();
    Kind kind;
    std::string name;
    // Event.
    bool manualReset = false;
    bool signaled = false;
    // Mutex.
    DWORD owner = 0;
    int recursion = 0;
    bool abandoned = false;  // its owner ended without releasing it; the next wait learns so
    // Thread.
    DWORD threadId = 0;
    DWORD suspendCount = 0;
    bool finished = false;
    DWORD exitCode = STILL_ACTIVE;
    std::thread thread;
};
using KernelObjectPtr = std::shared_ptr<KernelObject>;

// Frees the mutexes an ending thread still owns (takes SyncLock).
void AbandonMutexesOf(DWORD threadId);

// Both hold SyncLock.
HANDLE AddHandle(KernelObjectPtr object);
KernelObjectPtr LookupHandle(HANDLE handle);

}  // namespace velor::platform::detail
