// Scheduler internals shared by the kernel's synchronisation objects. All of
// it is changed under the scheduler spinlock with interrupts masked.
#pragma once
#include "sched/tailq.h"
#include "ziv/lock.h"
#include "ziv/thread.h"

#define ZIV_NUM_RUN_LISTS 64

struct ziv_cpu_sched {
    uint8_t preemption_disabled;
    uint8_t reschedule_deferred;
    uint8_t reschedule_requested;
    uint8_t blocked_idle;     // current thread blocked with nothing runnable
    uint8_t adopting;         // a secondary's start-up context asks for its first thread
    uint8_t quantum_restart;  // time slicing: arm a fresh quantum at the next switch
};

struct ziv_scheduler {
    ziv_thread_list run[ZIV_NUM_RUN_LISTS];
    uint64_t runnable_bitmap;
    uint32_t runnable_count;
    uint8_t lists_ready;
    ziv_thread_list lock_waiters;
    ziv_thread_list object_waiters;
    ziv_cpu_sched cpu[ZIV_CONFIG_NUM_CPUS];
};

extern ziv_scheduler _ziv_sched;
// Per CPU: the running thread, ZIV_THREAD_INIT_THREAD before the first one.
extern uintptr_t _ziv_current_threads[ZIV_CONFIG_NUM_CPUS];
extern _ziv_spinlock _ziv_scheduler_spinlock;

// Scheduler spinlock helpers: the token is the spinlock's answer; a nested
// take (0x20002) must not release.
static inline ziv_status_t ziv_sched_lock(void) { return ZIV_spinlock_lock(&_ziv_scheduler_spinlock); }
static inline void ziv_sched_unlock(ziv_status_t token) {
    if (token == ZIV_ST_OK) ZIV_spinlock_unlock(&_ziv_scheduler_spinlock);
}

uint32_t ziv_this_cpu(void);
static inline ziv_cpu_sched* ziv_cpu_state(void) { return &_ziv_sched.cpu[ziv_this_cpu()]; }
static inline _ziv_thread* ziv_current(void) {
    return reinterpret_cast<_ziv_thread*>(_ziv_current_threads[ziv_this_cpu()]);
}
// Makes `t` this CPU's running thread; the next exception return resumes it.
void ziv_set_current(_ziv_thread* t);
static inline bool ziv_in_startup_context(void) { return ziv_current() == ZIV_THREAD_INIT_THREAD; }

void ziv_runlists_init(void);
// Append to the tail of the run list of the thread's effective priority.
void ziv_runlist_add(_ziv_thread* t);
void ziv_runlist_remove(_ziv_thread* t);
// Woken thread: state runnable, on its run list; true when it should preempt.
bool ziv_thread_make_runnable(_ziv_thread* t);
bool ziv_should_preempt(const _ziv_thread* t);
// Moves a thread to the run list of a new effective priority (runnable only).
void ziv_thread_set_effective_priority(_ziv_thread* t, uint8_t priority);
// Blocks the current thread (already off its run list, state set) and runs
// the scheduler; returns once the thread runs again. Called with the
// scheduler spinlock held by `token`; returns with it released.
void ziv_block_current(ziv_status_t token);

// Blocks the current thread on `record` as its wait object until a
// _ziv_thread_wake_waiters(record). Called with the scheduler spinlock held
// by `token`; returns with it released.
inline void ziv_block_on_object(void* record, ziv_status_t token) {
    _ziv_thread* self = ziv_current();
    ziv_runlist_remove(self);
    self->rt_state = ZIV_THRSTATE_WAIT_OBJECT;
    self->rt_wait_obj = record;
    ziv_tq_append(&_ziv_sched.object_waiters, self);
    ziv_block_current(token);
}

// Blocks the calling thread on `record` until `done()`; the condition is
// tested under the scheduler spinlock that every waker takes, so a wake
// between the test and the block is not lost.
template <typename Done>
void ziv_wait_on_object(void* record, Done done) {
    for (;;) {
        ziv_status_t token = ziv_sched_lock();
        if (done()) {
            ziv_sched_unlock(token);
            return;
        }
        ziv_block_on_object(record, token);
    }
}

// The best runnable thread for `cpu`: the highest priority first, in run
// list order, that its affinity allows there and that no other CPU runs.
_ziv_thread* ziv_sched_choose(uint32_t cpu);

#if ZIV_CONFIG_NUM_CPUS > 1
bool ziv_thread_allowed_on(const _ziv_thread* t, uint32_t cpu);
bool ziv_runs_elsewhere(const _ziv_thread* t, uint32_t cpu);
// Rings every other online CPU whose choice of thread is now better than
// what it runs (or that waits for a first thread). Under the spinlock.
void ziv_smp_signal_changed_choices(void);
// Asks CPU 0, whose timer carries the timer list, to program it again.
void ziv_smp_signal_timer(void);
// Makes CPU `cpu` reschedule (its quantum ended).
void ziv_smp_ring_reschedule(uint32_t cpu);
// The interrupt entry's part: clear this CPU's doorbell and act on it.
void ziv_smp_doorbell_interrupt(void);
uint32_t ziv_smp_take_doorbell(void);
// A secondary whose thread blocked with nothing else to run goes back to
// its idle context (`_ziv_crt_smp_main`); false on CPU 0, whose thread
// waits in place. Under the spinlock, in the switch.
bool ziv_smp_go_idle(void);
// CPU 0's start-up, before main: release the secondaries.
void ziv_smp_release_secondaries(void);
// Decrementer: a programming asked for by another CPU (time/decrementer.cpp).
extern "C" void ziv_decrementer_take_remote(void);
extern "C" void _ziv_crt_smp_start(uint32_t cpu);
extern "C" void _ziv_crt_smp_main(void);
#endif

// Time slicing (timeslice.cpp): the switch's quantum step for this CPU, and
// attribute 9 set on a thread (both under the spinlock); the switch arms the
// quantum the step chose once it has released the spinlock.
void ziv_timeslice_after_switch(_ziv_thread* previous, _ziv_thread* chosen);
void ziv_timeslice_arm_after_switch(void);
void ziv_timeslice_policy_changed(_ziv_thread* t, uint8_t policy);

// Priority inheritance (lock.cpp) and semaphore queue position (semaphore.cpp).
void ziv_lock_recompute_priority(_ziv_thread* owner);
void ziv_semaphore_priority_changed(_ziv_thread* t);

extern "C" void _ziv_scheduler_reschedule(void);
extern "C" void _ziv_scheduler_switch(void);
