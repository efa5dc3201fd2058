// The images' own scheduler entry points: the set-up call of their `main`
// and a priority change that leaves the reschedule to the caller.
//
// Contract: `_ziv_scheduler_init` may be called any number of times; only
// the first call sets the run lists up. `_ziv_thread_set_priority` is for
// threads and interrupt handlers alike (it only takes the scheduler
// spinlock, never switches) and answers 1 when the thread's effective
// priority changed, so the caller knows to reschedule.
#include "sched/sched.h"
#include "sched/thread.h"

namespace {

constexpr uint32_t kHighestRunList = ZIV_NUM_RUN_LISTS - 1;

}  // namespace

extern "C" {

// The start-up context is the init thread already (the current-thread
// value starts as ZIV_THREAD_INIT_THREAD on every boot); only the run
// lists need setting up.
void _ziv_scheduler_init(void) { ziv_runlists_init(); }

// No 1..62 check, like the kernel's own change: run lists 0 and 63 exist.
// A priority past the last run list changes nothing.
uint32_t _ziv_thread_set_priority(_ziv_thread* thread, uint32_t priority) {
    _ziv_thread* t = thread ? thread : ziv_current();
    ZIV_THREAD_ASSERT(t != ZIV_THREAD_INIT_THREAD);
    if (priority > kHighestRunList) return 0;
    ziv_status_t token = ziv_sched_lock();
    uint8_t before = t->rt_priority;
    t->rt_base_priority = static_cast<uint8_t>(priority);
    ziv_lock_recompute_priority(t);
    bool changed = t->rt_priority != before;
    ziv_sched_unlock(token);
    return changed ? 1 : 0;
}

}  // extern "C"
