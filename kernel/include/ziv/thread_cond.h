// Condition variables of the C-library-style thread layer, mutex
// initialisation by type, and the one-waiter wake they rest on.
// A condition is only an address the waiters block on.
#pragma once
#include <stdint.h>

#include "ziv/thread_mutex.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZIV_MTX_PLAIN 1
#define ZIV_MTX_TIMED 2
#define ZIV_MTX_RECURSIVE 4

typedef struct cnd {
    uint8_t unused;
} cnd_t;

// Type 1 plain, 5 plain and recursive; any other type (timed ones
// included) and a null mutex stop the core.
int mtx_init(mtx_t* mtx, int type);

void cnd_init(cnd_t* cond);
void cnd_destroy(cnd_t* cond);
// 0 once woken and holding the mutex again (at its former recursion
// depth); 3 when the caller does not own the mutex.
int cnd_wait(cnd_t* cond, mtx_t* mtx);
int cnd_signal(cnd_t* cond);
int cnd_broadcast(cnd_t* cond);

// Wakes the highest-priority thread waiting on the address (the first to
// wait among equals): 0, or 0x20001 when nobody waited.
ziv_status_t _ziv_thread_wake_one(void* wait_object);
// Every waiter: _ziv_thread_wake_waiters under the name the callers use.
ziv_status_t _ziv_thread_wake_all(void* wait_object);

#ifdef __cplusplus
}
#endif
