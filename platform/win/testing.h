// For tests: a fresh message state for the calling thread, and views of the layer's inner state
// that let a test wait for other threads without sleeping.
#pragma once

#include <cstddef>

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

}  // namespace velor::platform
