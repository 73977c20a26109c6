/* The yardstick of the room voice benchmark: a small C relay on epoll that forwards every whole
 * voice packet (uint16 type, uint16 length, body) of each connection to every other
 * connection, with no hello, no names and no permissions. It queues what a round relays and
 * sends it at the round's end, as the development server does. */
#ifndef RAW_VOICE_RELAY_H
#define RAW_VOICE_RELAY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the relay on its own thread on a free loopback port; returns the port, 0 on failure. */
uint16_t raw_voice_relay_start(void);
/* Connections taken in since the start. */
int raw_voice_relay_accepted(void);
/* Stops the thread and closes every connection. */
void raw_voice_relay_stop(void);

#ifdef __cplusplus
}
#endif

#endif
