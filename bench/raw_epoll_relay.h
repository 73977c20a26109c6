// The yardstick of the development server's relay benchmark: a minimal epoll relay in plain C
// style on a thread of its own. It accepts connections on loopback, cuts the server's frames
// (32-bit length, 16-bit kind, payload) out of what it reads, and sends each one to the partner
// connection (accepted just before or after it: the first with the second, the third with the
// fourth, ...) with its kind changed to the relayed one. No accounts and no names: only the
// reading, cutting and writing any relay does, one read per readiness report as a careful
// level-triggered loop makes it.
#pragma once

#include <cstdint>
#include <ctime>

struct RawEpollRelay;

// Starts the relay; nullptr when a socket call failed.
RawEpollRelay* StartRawEpollRelay(uint16_t relayedKind);
uint16_t RawEpollRelayPort(const RawEpollRelay* relay);
// The CPU clock of the relay's thread.
clockid_t RawEpollRelayCpuClock(const RawEpollRelay* relay);
void StopRawEpollRelay(RawEpollRelay* relay);
