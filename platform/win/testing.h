// For tests: returns the calling thread to a fresh message state.
#pragma once

#include <cstddef>

namespace velor::platform {

// Destroys the calling thread's windows (with their messages), empties its queue, clears a
// pending WM_QUIT, kills its timers, removes its WH_GETMESSAGE hooks and its fd watches.
void ResetCurrentThreadState();

// Window records still in memory, destroyed or not: a record outlives its window only while a
// call into its procedure is on the stack.
size_t LiveWindowRecords();

}  // namespace velor::platform
