// For tests: returns the calling thread to a fresh message state.
#pragma once

namespace velor::platform {

// Destroys the calling thread's windows (with their messages), empties its queue, clears a
// pending WM_QUIT, kills its timers, removes its WH_GETMESSAGE hooks and its fd watches.
void ResetCurrentThreadState();

}  // namespace velor::platform
