// Thread attributes: the get/set interface over the control block, with the
// state changes (run, suspend, block on the wait object) and priority changes
// that go through the scheduler.
#include <string.h>

#include "sched/sched.h"
#include "sched/thread.h"
#include "ziv/abort.h"

namespace {

ziv_status_t set_timeslice(_ziv_thread* t, uintptr_t value) {
    if (value != 1 && value != 2) return ZIV_ST_INVALID_PARAMETER;
    ziv_status_t token = ziv_sched_lock();
    bool changed = t->rt_timeslice != value;
    t->rt_timeslice = static_cast<uint8_t>(value);
    if (changed) ziv_timeslice_policy_changed(t, t->rt_timeslice);
    ziv_sched_unlock(token);
    return ZIV_ST_OK;
}

_ziv_thread* resolve(_ziv_thread* thread) {
    _ziv_thread* t = thread ? thread : ziv_current();
    ZIV_THREAD_ASSERT(t != ZIV_THREAD_INIT_THREAD);
    return t;
}

}  // namespace

uint64_t ziv_thread_unused_stack(const _ziv_thread* t) {
    static const char kMark[8] = {'N', 'V', 'X', 'S', 'T', 'A', 'C', 'K'};
    size_t n = 0;
    if (t->stack_base == nullptr) return 0;
    while (n + 8 <= t->stack_size && memcmp(t->stack_base + n, kMark, 8) == 0) n += 8;
    uint64_t used = t->context ? ziv_cpu_stack_used(t->context) : 0;
    if (used == 0) return n;
    uint64_t left = used < t->stack_size ? t->stack_size - used : 0;
    return left < n ? left : n;
}

ziv_status_t ziv_thread_set_state(_ziv_thread* t, uint32_t state) {
    _ziv_thread* thread = t;
    _ziv_thread* self_thread = ziv_current();
    _ziv_thread* self = self_thread;
    ziv_status_t token = ziv_sched_lock();
    if (t->rt_state == state) {
        ziv_sched_unlock(token);
        return ZIV_ST_OK;
    }
    bool reschedule = false;
    switch (state) {
        case ZIV_THRSTATE_RUNNABLE:
            if (t->rt_state == ZIV_THRSTATE_WAIT_OBJECT) ziv_tq_remove(&_ziv_sched.object_waiters, t);
            else if (t->rt_state != ZIV_THRSTATE_SUSPENDED && t->rt_state != ZIV_THRSTATE_ENDED) break;
            t->rt_wait_obj = nullptr;
            reschedule = ziv_thread_make_runnable(t);
            break;
        case ZIV_THRSTATE_SUSPENDED: {
            ZIV_THREAD_ASSERT(ZIV_THRSTATE_RUNNABLE == thread->rt_state);
            ziv_runlist_remove(t);
            t->rt_state = ZIV_THRSTATE_SUSPENDED;
            reschedule = t == self;
            break;
        }
        case ZIV_THRSTATE_WAIT_OBJECT: {
            ZIV_THREAD_ASSERT(thread == self_thread);
            // A wake of the object that came before the block (a timer on
            // another CPU, an interrupt) cleared the wait object: the
            // thread does not block, or it would never be woken.
            if (t->rt_wait_obj == nullptr) break;
            ziv_runlist_remove(t);
            t->rt_state = ZIV_THRSTATE_WAIT_OBJECT;
            ziv_tq_append(&_ziv_sched.object_waiters, t);
            ziv_block_current(token);
            return t->rt_wait_aborted ? (t->rt_wait_aborted = 0, ZIV_ST_WAIT_ABORTED) : ZIV_ST_OK;
        }
        case ZIV_THRSTATE_ENDED:
            // Stored only; an ended thread must not stay on a run list.
            if (t->rt_state == ZIV_THRSTATE_RUNNABLE) ziv_runlist_remove(t);
            else if (t->rt_state == ZIV_THRSTATE_WAIT_OBJECT) ziv_tq_remove(&_ziv_sched.object_waiters, t);
            t->rt_state = ZIV_THRSTATE_ENDED;
            reschedule = t == self;
            break;
        default: ziv_sched_unlock(token); return ZIV_ST_INVALID_PARAMETER;
    }
    ziv_sched_unlock(token);
    if (reschedule) _ziv_scheduler_reschedule();
    return ZIV_ST_OK;
}

void ziv_thread_change_base_priority(_ziv_thread* t, uint8_t priority) {
    ziv_status_t token = ziv_sched_lock();
    if (t->rt_base_priority == priority) {
        ziv_sched_unlock(token);
        return;
    }
    t->rt_base_priority = priority;
    ziv_lock_recompute_priority(t);
    ziv_sched_unlock(token);
    _ziv_scheduler_reschedule();
}

extern "C" {

ziv_status_t ZIV_thread_set_attribute(_ziv_thread* thread, uint32_t index, uintptr_t value) {
    _ziv_thread* t = resolve(thread);
    switch (index) {
        case ZIV_THREAD_ATTR_BASE_PRIORITY:
            if (value < ZIV_THREAD_PRIORITY_MIN || value > ZIV_THREAD_PRIORITY_MAX) return ZIV_ST_INVALID_PARAMETER;
            ziv_thread_change_base_priority(t, static_cast<uint8_t>(value));
            return ZIV_ST_OK;
        case ZIV_THREAD_ATTR_STATE:
            if (value == t->rt_state) return ZIV_ST_OK;
            if (value == ZIV_THRSTATE_WAIT_SEMAPHORE || value == ZIV_THRSTATE_WAIT_LOCK || value > ZIV_THRSTATE_ENDED)
                return ZIV_ST_INVALID_PARAMETER;
            return ziv_thread_set_state(t, static_cast<uint32_t>(value));
        case ZIV_THREAD_ATTR_WAIT_OBJECT: {
#if ZIV_CONFIG_NUM_CPUS > 1
            // A wake-up on another CPU scans the wait objects under the spinlock.
            ziv_status_t token = ziv_sched_lock();
            t->rt_wait_obj = reinterpret_cast<void*>(value);
            ziv_sched_unlock(token);
#else
            t->rt_wait_obj = reinterpret_cast<void*>(value);
#endif
            return ZIV_ST_OK;
        }
        case ZIV_THREAD_ATTR_TIMESLICE: return set_timeslice(t, value);
        case ZIV_THREAD_ATTR_EXIT_NOTIFY:
            if (!value) return ZIV_ST_INVALID_PARAMETER;
            memcpy(&t->exit_notify, reinterpret_cast<const void*>(value), sizeof t->exit_notify);
            return ZIV_ST_OK;
        case ZIV_THREAD_ATTR_FPU:
            if (t != ziv_current() || value > 1) return ZIV_ST_INVALID_PARAMETER;
            t->flags = value ? (t->flags | ZIV_THREAD_FLAG_FPU) : (t->flags & ~ZIV_THREAD_FLAG_FPU);
            return ZIV_ST_OK;
        default: return ZIV_ST_INVALID_PARAMETER;
    }
}

ziv_status_t ZIV_thread_get_attribute(_ziv_thread* thread, uint32_t index, void* out) {
    _ziv_thread* t = resolve(thread);
    auto put = [out](uint64_t v) { memcpy(out, &v, sizeof v); };
    switch (index) {
        case ZIV_THREAD_ATTR_HANDLE: put(reinterpret_cast<uintptr_t>(t)); break;
        case ZIV_THREAD_ATTR_STACK_SIZE: put(t->stack_size); break;
        case ZIV_THREAD_ATTR_STACK_UNUSED: put(ziv_thread_unused_stack(t)); break;
        case ZIV_THREAD_ATTR_BASE_PRIORITY: put(t->rt_base_priority); break;
        case ZIV_THREAD_ATTR_EFFECTIVE_PRIORITY: put(t->rt_priority); break;
        case ZIV_THREAD_ATTR_STATE: put(t->rt_state); break;
        case ZIV_THREAD_ATTR_WAIT_OBJECT: put(reinterpret_cast<uintptr_t>(t->rt_wait_obj)); break;
        case ZIV_THREAD_ATTR_NAME: put(reinterpret_cast<uintptr_t>(t->name)); break;
        case ZIV_THREAD_ATTR_TIMESLICE: put(t->rt_timeslice); break;
        case ZIV_THREAD_ATTR_EXIT_NOTIFY: memcpy(out, &t->exit_notify, sizeof t->exit_notify); break;
        case ZIV_THREAD_ATTR_FPU: put((t->flags & ZIV_THREAD_FLAG_FPU) ? 1 : 0); break;
        case ZIV_THREAD_ATTR_IN_SEMAPHORE: put(t->rt_state == ZIV_THRSTATE_WAIT_SEMAPHORE); break;
        default: break;
    }
    return ZIV_ST_OK;
}

// Run lists 0 and 63 exist for the kernel's own changes; nothing past them.
ziv_status_t _ziv_thread_set_priority_and_yield(_ziv_thread* thread, uint32_t priority) {
    if (priority >= ZIV_NUM_RUN_LISTS) return ZIV_ST_INVALID_PARAMETER;
    _ziv_thread* t = resolve(thread);
    ziv_thread_change_base_priority(t, static_cast<uint8_t>(priority));
    return ZIV_ST_OK;
}

}  // extern "C"
