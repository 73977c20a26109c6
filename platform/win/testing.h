// For tests: a fresh message state for the calling thread, and views of the layer's inner state
// that let a test wait for other threads without sleeping.
#pragma once

#include "platform/win/wintypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace velor::platform {

// Destroys the calling thread's windows (with their messages), empties its queue, clears a
// pending WM_QUIT, kills its timers, removes its WH_GETMESSAGE hooks and its fd watches.
void ResetCurrentThreadState();

// Window records still in memory, destroyed or not: a record outlives its window only while a
// call into its procedure is on the stack.
size_t LiveWindowRecords();

// Waits until exactly `count` threads are in a timed wait on the virtual clock (Sleep, a timed
// WaitFor*) and every one of them has looked at the time since the last AdvanceClock. Gives up
// after ten real seconds and returns false, so that a sleeper woken too early or too late fails
// its test instead of hanging it.
bool WaitForClockWaiters(size_t count);

// Waits until `condition` holds, looking again after yielding to other threads. Gives up after
// a minute of real time (generous for sanitizer builds on a loaded machine) and returns false, so a condition that never comes fails its test instead of
// hanging it.
bool WaitUntil(const std::function<bool()>& condition);

// How many blocking waits the thread has begun: its pump waiting in the kernel (GetMessage,
// WaitMessage, a send waiting for its answer) or a wait on a kernel object or the clock.
uint64_t BlockingWaitsBegun(DWORD threadId);
// Waits until the thread is blocked in a wait that it began after `since` of them
// (BlockingWaitsBegun), so that what a test does next finds it asleep. Gives up after a minute
// of real time and returns false.
bool WaitUntilBlocked(DWORD threadId, uint64_t since = 0);

}  // namespace velor::platform
