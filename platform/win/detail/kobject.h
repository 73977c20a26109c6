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
    // Thread.
    DWORD threadId = 0;
    DWORD suspendCount = 0;
    bool finished = false;
    DWORD exitCode = STILL_ACTIVE;
    std::thread thread;
};
using KernelObjectPtr = std::shared_ptr<KernelObject>;

// Both hold SyncLock.
HANDLE AddHandle(KernelObjectPtr object);
KernelObjectPtr LookupHandle(HANDLE handle);

}  // namespace velor::platform::detail
