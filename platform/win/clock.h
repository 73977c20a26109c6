// The layer's one clock. Real by default; a test makes it virtual and moves it forward by hand.
// Under the virtual clock, GetTickCount, GetLocalTime, GetSystemTime, timers, Sleep and timed
// waits all follow the virtual time: a Sleep or a timed wait on any thread blocks until
// AdvanceClock has moved the time past its deadline (or the wait is satisfied); an idle
// GetMessage wakes when an advance makes one of its timers due.
#pragma once

#include "platform/win/wintypes.h"

#include <cstdint>

namespace velor::platform {

// Milliseconds since an arbitrary start (monotonic), and the UTC wall time in ms since 1970.
uint64_t ClockNowMs();
// The same clock read as the kernel's last tick saw it (a few ms behind at most, never ahead):
// for a message's time stamp, which costs a post nothing to read.
uint64_t ClockStampMs();
int64_t ClockUtcMs();

// Switches to a virtual clock whose tick count starts at tickStartMs and whose UTC time starts
// at utcStartMs (ms since 1970). Local time is UTC + the offset given (minutes).
void UseVirtualClock(uint64_t tickStartMs = 1000, int64_t utcStartMs = 1767225600000,
                     int localOffsetMinutes = 0);
void UseRealClock();
bool IsVirtualClock();
// Moves the virtual time forward and wakes every thread whose deadline has passed.
void AdvanceClock(uint64_t ms);

}  // namespace velor::platform
