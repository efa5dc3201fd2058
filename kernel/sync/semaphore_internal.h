// Semaphore internals shared by semaphore.cpp, nub_manager.cpp and the
// scheduler: the value-word encoding, the waiter records (nubs), the wait
// record a blocked thread keeps on its stack, and the nub pool.
#pragma once
#include <stdint.h>

#include "ziv/semaphore.h"
#include "ziv/thread.h"

// Value word: bit 0 state, bit 1 waiter type, bits 2-63 the top waiter.
#define ZIV_SEMAPHORE_STATE_MASK 0x1ull
#define ZIV_SEMAPHORE_WAITER_TYPE_SHIFT 1
#define ZIV_SEMAPHORE_WAITER_MASK (~0x3ull)
// Transient marker of a semaphore claimed while a multi-wait is set up.
#define ZIV_SEMAPHORE_CLAIMED 4ull

// Waiter record: one per (thread, semaphore) pair once a semaphore has more
// than one waiter or a thread waits on several semaphores. A semaphore's
// nubs are ordered by effective priority, highest first, first come first
// among equals.
struct _ziv_semaphore_nub {
    _ziv_thread* thread;
    _ziv_semaphore_nub* next_nub;     // the same thread's next nub; free-list link
    _ziv_semaphore_nub* next_waiter;  // lower priority on the same semaphore
    _ziv_semaphore_nub* prev_waiter;  // higher priority; NULL for the top nub
};
static_assert(sizeof(_ziv_semaphore_nub) == 32, "nubs come in 256-byte chunks of 8");

// The sem_list value of an aborted wait.
#define ZIV_SEMAPHORE_WAIT_ABORTED_MARK ((_ziv_semaphore**)3)

// Lives on the waiting thread's stack and is its rt_wait_obj while it waits.
// nub_list[k] is the nub on sem_list[k]; nub_list is NULL when the thread is
// the single THREAD waiter of sem_list[0]. When the wait ends, sem_list holds
// the semaphore that woke the thread (cast), or the aborted mark.
struct _ziv_semaphore_wait {
    _ziv_semaphore** sem_list;
    _ziv_semaphore_nub* nub_list;
};

static inline uint64_t _ziv_semaphore_value_get_state(uint64_t value) { return value & ZIV_SEMAPHORE_STATE_MASK; }
static inline uint64_t _ziv_semaphore_value_get_waiter_type(uint64_t value) {
    return (value >> ZIV_SEMAPHORE_WAITER_TYPE_SHIFT) & 1;
}
static inline uint64_t _ziv_semaphore_value_get_waiter_type(const _ziv_semaphore& sem) {
    return _ziv_semaphore_value_get_waiter_type(__atomic_load_n(&sem.value, __ATOMIC_ACQUIRE));
}
static inline uint64_t _ziv_semaphore_value_get_waiter(uint64_t value) { return value & ZIV_SEMAPHORE_WAITER_MASK; }

// Nub pool (nub_manager.cpp). Get and put run under the scheduler spinlock.
struct ziv_semaphore_nub_pool {
    _ziv_semaphore_nub* free_list;
    uint32_t num_free_nubs;
    uint32_t num_nubs;
};
extern ziv_semaphore_nub_pool _ziv_semaphore_free_nubs;

_ziv_semaphore_nub* ziv_nub_get(void);
void ziv_nub_put(_ziv_semaphore_nub* nub);
// Called with the scheduler spinlock held by *token: grows the pool until it
// holds `count` free nubs, releasing the spinlock around each allocation
// (*token is the new take). 0, or 0x80000005 with the spinlock held again.
ziv_status_t ziv_nub_reserve(uint32_t count, ziv_status_t* token);

// Ends the semaphore wait of `t` (state 3) without a signal: detaches it from
// every semaphore, sets its wait-aborted flag and makes it runnable; its wait
// returns 0x80020011. Scheduler spinlock held; true when `t` should preempt.
bool ziv_semaphore_abort_wait(_ziv_thread* t);
