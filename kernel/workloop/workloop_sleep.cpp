// Sleeping inside a workloop's gate.
//
// Contract: for threads only. The caller waits on a wait object until
// `_ziv_thread_wake_waiters(wait_object)`; a caller holding the gate gives it
// up entirely for the wait and takes it back with the same nesting count.
// The caller is on the object-wait list before the gate opens, so a waker
// that needs the gate to decide on the wake cannot miss it. Answers 0, the
// wait-aborted status, or 0x80000001 for a null workloop or wait object.
#include "sched/sched.h"
#include "ziv/workloop.h"

namespace {

bool gate_held_by_caller(_ziv_workloop* workloop) {
    _ziv_thread* owner = ZIV_lock_owner(&workloop->gate);
    return owner != nullptr && owner == ziv_current();
}

void enter_wait_list(void* wait_object) {
    ziv_status_t token = ziv_sched_lock();
    _ziv_thread* self = ziv_current();
    ziv_runlist_remove(self);
    self->rt_state = ZIV_THRSTATE_WAIT_OBJECT;
    self->rt_wait_obj = wait_object;
    ziv_tq_append(&_ziv_sched.object_waiters, self);
    ziv_sched_unlock(token);
}

uint32_t open_gate_fully(_ziv_workloop* workloop) {
    uint32_t saved_count = workloop->gate_count;
    workloop->gate_count = 0;
    ZIV_lock_unlock(&workloop->gate);
    return saved_count;
}

ziv_status_t take_wait_result(_ziv_thread* self) {
    if (!self->rt_wait_aborted) return ZIV_ST_OK;
    self->rt_wait_aborted = 0;
    return ZIV_ST_WAIT_ABORTED;
}

}  // namespace

extern "C" ziv_status_t ZIV_workloop_sleep(_ziv_workloop* workloop, void* wait_object) {
    if (!workloop || !wait_object) return ZIV_ST_INVALID_PARAMETER;
    bool held = gate_held_by_caller(workloop);
    enter_wait_list(wait_object);
    uint32_t saved_count = held ? open_gate_fully(workloop) : 0;
    // Blocks unless the wake came while the gate opened.
    _ziv_scheduler_reschedule();
    if (held) {
        _ziv_workloop_gate_close(workloop);
        workloop->gate_count = saved_count;
    }
    return take_wait_result(ziv_current());
}
