// Timed sleep inside a workloop's gate, gate queries, workloop teardown and
// the event-source flag calls of the display build.
//
// The timed sleep arms a one-shot timer whose callback releases the sleeper
// only while it still waits on the same object, so a wake that came first
// wins and a late expiry changes nothing. As in ZIV_workloop_sleep the wait
// object is named before the gate opens.
#include "ziv/workloop_wait.h"

#include "sched/sched.h"

namespace {

struct TimedWait {
    _ziv_thread* thread;
    void* object;
    uint8_t expired;
};

void sleep_expired(void* argument) {
    auto* wait = static_cast<TimedWait*>(argument);
    _ziv_thread* t = wait->thread;
    bool preempt = false;
    ziv_status_t token = ziv_sched_lock();
    if (t->rt_wait_obj == wait->object) {
        wait->expired = 1;
        if (t->rt_state == ZIV_THRSTATE_WAIT_OBJECT) {
            ziv_tq_remove(&_ziv_sched.object_waiters, t);
            t->rt_wait_obj = nullptr;
            preempt = ziv_thread_make_runnable(t);
        } else {
            t->rt_wait_obj = nullptr;
        }
    }
    ziv_sched_unlock(token);
    if (preempt) _ziv_scheduler_reschedule();
}

bool gate_held_by_caller(_ziv_workloop* workloop) {
    _ziv_thread* owner = ZIV_lock_owner(&workloop->gate);
    return owner != nullptr && owner == ziv_current();
}

void block_unless_woken(_ziv_thread* self, void* wait_object) {
    ziv_status_t token = ziv_sched_lock();
    if (self->rt_wait_obj != wait_object) {
        ziv_sched_unlock(token);
        return;
    }
    ziv_block_on_object(wait_object, token);
}

}  // namespace

extern "C" {

ziv_status_t ZIV_workloop_sleep_timeout(_ziv_workloop* workloop, void* wait_object, uint64_t microseconds) {
    if (microseconds == 0) return ZIV_workloop_sleep(workloop, wait_object);
    if (!workloop || !wait_object) return ZIV_ST_INVALID_PARAMETER;
    _ziv_thread* self = ziv_current();
    bool held = gate_held_by_caller(workloop);
    TimedWait wait{self, wait_object, 0};
    _ziv_timer_call timer{};
    timer.callback = sleep_expired;
    timer.argument = &wait;
    ziv_status_t token = ziv_sched_lock();
    self->rt_wait_obj = wait_object;
    ziv_sched_unlock(token);
    ZIV_timer_call_after(&timer, microseconds);
    uint32_t saved_count = 0;
    if (held) {
        saved_count = workloop->gate_count;
        workloop->gate_count = 0;
        ZIV_lock_unlock(&workloop->gate);
    }
    block_unless_woken(self, wait_object);
    ZIV_timer_cancel(&timer);
    if (held) {
        _ziv_workloop_gate_close(workloop);
        workloop->gate_count = saved_count;
    }
    if (wait.expired) return ZIV_ST_TIMEOUT;
    if (!self->rt_wait_aborted) return ZIV_ST_OK;
    self->rt_wait_aborted = 0;
    return ZIV_ST_WAIT_ABORTED;
}

uint32_t ZIV_workloop_in_gate(_ziv_workloop* workloop) {
    return workloop && gate_held_by_caller(workloop) && workloop->gate_count > 0;
}

uint32_t ZIV_workloop_is_current_thread(_ziv_workloop* workloop) {
    return workloop && workloop->thread && workloop->thread == ziv_current();
}

void ZIV_workloop_destroy(_ziv_workloop* workloop) {
    if (!workloop) return;
    _ziv_workloop_gate_close(workloop);
    workloop->keep_running = 0;
    while (_ziv_eventsource* source = workloop->head) ZIV_workloop_remove(workloop, source);
    _ziv_workloop_gate_open(workloop);
    ZIV_semaphore_signal(&workloop->wake);
}

void ZIV_eventsource_clear(_ziv_eventsource* source) { __atomic_store_n(&source->pending, 0, __ATOMIC_RELEASE); }

uint32_t ZIV_eventsource_is_pending(_ziv_eventsource* source) {
    return __atomic_load_n(&source->pending, __ATOMIC_ACQUIRE);
}

void ZIV_eventsource_remove(_ziv_eventsource* source) {
    _ziv_workloop* workloop = __atomic_load_n(&source->workloop, __ATOMIC_ACQUIRE);
    if (workloop) ZIV_workloop_remove(workloop, source);
}

void ZIV_eventsource_timer_arm_every(_ziv_eventsource_timer* source, uint64_t microseconds) {
    ZIV_timer_call_every(&source->timer, microseconds);
}

void ZIV_eventsource_timer_cancel(_ziv_eventsource_timer* source) { ZIV_timer_cancel(&source->timer); }

}  // extern "C"
