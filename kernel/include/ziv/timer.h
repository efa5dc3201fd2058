// Timer calls: one deadline-sorted list whose first deadline is programmed
// into the decrementer. Callbacks run in the timer interrupt: they may arm
// or cancel timers and signal semaphores, never block. All times are
// microseconds; deadlines are kept in timebase ticks.
#pragma once
#include <stdint.h>

#include "ziv/status.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _ziv_timer_call {
    struct _ziv_timer_call* next;
    struct _ziv_timer_call** prev;
    uint64_t deadline;
    uint64_t period;
    void (*callback)(void* argument);
    void* argument;
} _ziv_timer_call;

struct _ziv_device;
extern struct _ziv_device* ZIV_DEV_TIMEBASE;

uint64_t ZIV_timebase_get_time(struct _ziv_device* timebase);
void ZIV_timer_call_after(_ziv_timer_call* timer, uint64_t microseconds);
void ZIV_timer_call_every(_ziv_timer_call* timer, uint64_t microseconds);
void ZIV_timer_cancel(_ziv_timer_call* timer);
// Inserts a record whose deadline (ticks) is already stored, reprogramming
// the hardware timer when it became first; 1 makes it one-shot. The caller
// masks interrupts around it.
void _ziv_timer_enqueue(_ziv_timer_call* timer, uint32_t one_shot);
ziv_status_t ZIV_timer_next_deadline(uint64_t* out);

#ifdef __cplusplus
}
#endif
