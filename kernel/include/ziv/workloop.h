// Workloop: one thread that runs the actions of signalled event sources, all
// inside its gate (a recursive kernel lock). Signals may come from any
// context; actions and gated calls of one workloop never run concurrently.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "ziv/lock.h"
#include "ziv/queue.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"
#include "ziv/timer.h"

#ifdef __cplusplus
extern "C" {
#endif

struct _ziv_workloop;
typedef uint32_t (*ziv_eventsource_action_t)(void* context);

typedef struct ziv_eventsource_stats {
    uint64_t total_time;
    uint32_t run_count;
    uint64_t run_start;
    uint64_t last_end;
} ziv_eventsource_stats;

typedef struct _ziv_eventsource {
    uint8_t enabled;
    uint8_t pending;
    uint8_t priority;
    void* context;
    ziv_eventsource_action_t action;
    struct _ziv_workloop* workloop;
    ziv_eventsource_stats* stats;
    struct _ziv_eventsource* next;
    struct _ziv_eventsource** prev;
} _ziv_eventsource;

typedef void (*ziv_eventsource_queue_callback_t)(void* element, void* context);

typedef struct _ziv_eventsource_queue {
    _ziv_eventsource source;
    _ziv_queue queue;
    void* element;
    ziv_eventsource_queue_callback_t callback;
    void* client_context;
} _ziv_eventsource_queue;

// A timer event source: its timer call signals the source when it falls due.
typedef struct _ziv_eventsource_timer {
    _ziv_eventsource source;
    _ziv_timer_call timer;
} _ziv_eventsource_timer;

typedef struct _ziv_workloop {
    _ziv_thread* thread;
    _ziv_lock gate;
    uint32_t gate_count;
    _ziv_semaphore wake;
    uint8_t ordered;
    uint8_t keep_running;
    uint8_t in_actions;
    _ziv_eventsource* current;
    _ziv_eventsource* head;
    _ziv_eventsource** tail;
} _ziv_workloop;

#define ZIV_EVENTSOURCE_DEFAULT_PRIORITY 15

ziv_status_t ZIV_workloop_init(_ziv_workloop* workloop, const char* name, void* stack, size_t stack_size,
                               uint32_t priority);
ziv_status_t ZIV_workloop_add(_ziv_workloop* workloop, _ziv_eventsource* source);
uint32_t ZIV_workloop_run_gated(_ziv_workloop* workloop, uint32_t (*function)(void*), void* argument);
_ziv_workloop* ZIV_workloop_get_current(void);
// Detaches a source: 0, or 0x8000000C when it is not attached to `workloop`.
ziv_status_t ZIV_workloop_remove(_ziv_workloop* workloop, _ziv_eventsource* source);
// One pass of the workloop's thread (wait, then run pending actions until
// none asks again); a thread that must keep serving its workloop while it
// waits for something calls it in a loop, also from inside an action.
void _ziv_workloop_thread(_ziv_workloop* workloop);
void _ziv_workloop_gate_close(_ziv_workloop* workloop);
void _ziv_workloop_gate_open(_ziv_workloop* workloop);
// Waits on `wait_object` until _ziv_thread_wake_waiters(wait_object), giving
// the gate up for the wait when the caller holds it: 0, the wait-aborted
// status, or 0x80000001 for a null argument. Threads only.
ziv_status_t ZIV_workloop_sleep(_ziv_workloop* workloop, void* wait_object);

void ZIV_eventsource_init(_ziv_eventsource* source, ziv_eventsource_action_t action, void* context);
ziv_status_t ZIV_eventsource_signal(_ziv_eventsource* source);
void ZIV_eventsource_set_enabled(_ziv_eventsource* source, uint32_t on);
void _ziv_eventsource_alloc_stats(_ziv_eventsource* source);
ziv_status_t ZIV_eventsource_queue_init(_ziv_eventsource_queue* source, uint32_t capacity, uint64_t element_size,
                                        ziv_eventsource_queue_callback_t callback, void* context);
ziv_status_t ZIV_eventsource_queue_try_add(_ziv_eventsource_queue* source, const void* element);
ziv_status_t ZIV_eventsource_queue_add(_ziv_eventsource_queue* source, const void* element);
// Timer event sources; arm (re)starts the one-shot timer, in microseconds.
void ZIV_eventsource_timer_init(_ziv_eventsource_timer* source, ziv_eventsource_action_t action, void* context);
void ZIV_eventsource_timer_arm(_ziv_eventsource_timer* source, uint64_t microseconds);

// Release builds: the thread terminator's own workloop "Terminator", serving
// ZIV_terminator_eventsource(). The always-on image attaches that source to a
// workloop of its own instead.
ziv_status_t ZIV_terminator_thread_init(void* stack, size_t stack_size, uint32_t priority);

#ifdef __cplusplus
}
#endif
