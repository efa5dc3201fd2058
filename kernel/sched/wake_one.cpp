// Waking one waiter of an address: the highest effective priority, the
// earliest waiter among equals. With nobody blocked yet, a runnable thread
// that already names the address (between naming it and blocking) takes the
// wake instead: its wait object is cleared and it does not block.
#include "sched/sched.h"
#include "ziv/abort.h"
#include "ziv/thread_cond.h"

namespace {

_ziv_thread* best_waiter(void* wait_object) {
    _ziv_thread* best = nullptr;
    for (_ziv_thread* t = _ziv_sched.object_waiters.first; t; t = t->rt_next)
        if (t->rt_wait_obj == wait_object && (!best || t->rt_priority > best->rt_priority)) best = t;
    return best;
}

// The best runnable thread that names the address, if any.
_ziv_thread* best_namer(void* wait_object) {
    for (int p = ZIV_NUM_RUN_LISTS - 1; p >= 0; --p)
        for (_ziv_thread* t = _ziv_sched.run[p].first; t; t = t->rt_next)
            if (t->rt_wait_obj == wait_object) return t;
    return nullptr;
}

}  // namespace

extern "C" {

ziv_status_t _ziv_thread_wake_one(void* wait_object) {
    void* wait_obj = wait_object;
    ZIV_ASSERT(wait_obj != 0);
    ziv_status_t token = ziv_sched_lock();
    _ziv_thread* t = best_waiter(wait_object);
    bool preempt = false;
    if (t) {
        ziv_tq_remove(&_ziv_sched.object_waiters, t);
        t->rt_wait_obj = nullptr;
        preempt = ziv_thread_make_runnable(t);
    } else if ((t = best_namer(wait_object)) != nullptr) {
        t->rt_wait_obj = nullptr;
    }
    ziv_sched_unlock(token);
    if (preempt) _ziv_scheduler_reschedule();
    return t ? ZIV_ST_OK : ZIV_ST_NOTHING_TO_DO;
}

ziv_status_t _ziv_thread_wake_all(void* wait_object) { return _ziv_thread_wake_waiters(wait_object); }

}  // extern "C"
