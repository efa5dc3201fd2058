// Workloop additions of the display build: timed sleep in the gate, gate
// and thread queries, tearing a workloop down, and the remaining event-source
// flag calls. Time arguments are microseconds.
#pragma once
#include <stdint.h>

#include "ziv/workloop.h"

#ifdef __cplusplus
extern "C" {
#endif

// As ZIV_workloop_sleep, with a limit: 0x8000000F when `microseconds` pass
// before the wake (0 waits without limit). Threads only.
ziv_status_t ZIV_workloop_sleep_timeout(_ziv_workloop* workloop, void* wait_object, uint64_t microseconds);
// True when the calling thread holds the workloop's gate.
uint32_t ZIV_workloop_in_gate(_ziv_workloop* workloop);
// True when the caller is the workloop's own thread.
uint32_t ZIV_workloop_is_current_thread(_ziv_workloop* workloop);
// Stops the loop, detaches every source still attached and wakes the loop,
// whose thread then ends. Not from the workloop's own thread.
void ZIV_workloop_destroy(_ziv_workloop* workloop);

void ZIV_eventsource_clear(_ziv_eventsource* source);
uint32_t ZIV_eventsource_is_pending(_ziv_eventsource* source);
// Detaches the source from its workloop, when attached.
void ZIV_eventsource_remove(_ziv_eventsource* source);
// Arms a timer source that fires every `microseconds` until cancelled.
void ZIV_eventsource_timer_arm_every(_ziv_eventsource_timer* source, uint64_t microseconds);
void ZIV_eventsource_timer_cancel(_ziv_eventsource_timer* source);

#ifdef __cplusplus
}
#endif
