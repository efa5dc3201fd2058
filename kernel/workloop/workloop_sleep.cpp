// Sleeping inside a workloop's gate.
//
// Contract: for threads only. The caller waits on a wait object until
// `_ziv_thread_wake_waiters(wait_object)`; a caller holding the gate gives it
// up entirely for the wait and takes it back with the same nesting count.
// The wait object is named before the gate opens: a wake given while the
// caller is still runnable clears it (as wake-waiters does for runnable
// threads that still name the object), and the caller then does not block,
// so a waker that takes the gate cannot be missed. Answers 0, the
// wait-aborted status, or 0x80000001 for a null workloop or wait object.
#include "sched/sched.h"
#include "ziv/workloop.h"

namespace {

bool gate_held_by_caller(_ziv_workloop* workloop) {
    _ziv_thread* owner = ZIV_lock_owner(&workloop->gate);
    return owner != nullptr && owner == ziv_current();
}

void name_wait_object(_ziv_thread* self, void* wait_object) {
    ziv_status_t token = ziv_sched_lock();
    self->rt_wait_obj = wait_object;
    ziv_sched_unlock(token);
}

// Blocks unless a wake already cleared the wait object.
void block_unless_woken(_ziv_thread* self, void* wait_object) {
    ziv_status_t token = ziv_sched_lock();
    if (self->rt_wait_obj != wait_object) {
        ziv_sched_unlock(token);
        return;
    }
    ziv_block_on_object(wait_object, token);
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
    _ziv_thread* self = ziv_current();
    bool held = gate_held_by_caller(workloop);
    name_wait_object(self, wait_object);
    uint32_t saved_count = held ? open_gate_fully(workloop) : 0;
    block_unless_woken(self, wait_object);
    if (held) {
        _ziv_workloop_gate_close(workloop);
        workloop->gate_count = saved_count;
    }
    return take_wait_result(self);
}
