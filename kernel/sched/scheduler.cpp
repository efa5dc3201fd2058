// Scheduler: 64 run lists indexed by effective priority and a bitmap of the
// non-empty ones, so the next thread is the head of the highest set bit. The
// running thread stays at its list's head; a woken thread joins the tail.
// Switches happen only on the supervisor call and on interrupt exit.
#include "sched/sched.h"
#include "sched/thread.h"

#include "arch/cpu.h"
#include "trace/tracekit.h"
#include "ziv/abort.h"
#include "ziv/interrupts.h"
#include "ziv/platform.h"

// Before the first thread every CPU runs its start-up context.
#define ZIV_INIT_CURRENT reinterpret_cast<uintptr_t>(ZIV_THREAD_INIT_THREAD)
static_assert(ZIV_CONFIG_NUM_CPUS <= 4, "start-up values for up to four CPUs");
uintptr_t _ziv_current_threads[ZIV_CONFIG_NUM_CPUS] = {
    ZIV_INIT_CURRENT,
#if ZIV_CONFIG_NUM_CPUS > 1
    ZIV_INIT_CURRENT,
#endif
#if ZIV_CONFIG_NUM_CPUS > 2
    ZIV_INIT_CURRENT,
#endif
#if ZIV_CONFIG_NUM_CPUS > 3
    ZIV_INIT_CURRENT,
#endif
};
ziv_scheduler _ziv_sched;
_ziv_spinlock _ziv_scheduler_spinlock = ZIV_SPINLOCK_INITIALIZER;

uint32_t ziv_this_cpu(void) {
#if ZIV_CONFIG_NUM_CPUS > 1
    return static_cast<uint32_t>(ziv_cpu_sysreg_read(ZIV_SYSREG_MPIDR_EL1) & 0xFF);
#else
    return 0;
#endif
}

void ziv_set_current(_ziv_thread* t) {
    _ziv_current_threads[ziv_this_cpu()] = reinterpret_cast<uintptr_t>(t);
    ziv_cpu_sysreg_write(ZIV_SYSREG_TPIDRRO_EL0, reinterpret_cast<uint64_t>(t->context));
}

// A secondary looks at the lists once `lists_ready` says they are set up
// (smp.cpp): the flag is published after them.
void ziv_runlists_init(void) {
    if (__atomic_load_n(&_ziv_sched.lists_ready, __ATOMIC_ACQUIRE)) return;
    for (auto& list : _ziv_sched.run) ziv_tq_init(&list);
    ziv_tq_init(&_ziv_sched.lock_waiters);
    ziv_tq_init(&_ziv_sched.object_waiters);
    __atomic_store_n(&_ziv_sched.lists_ready, 1, __ATOMIC_RELEASE);
}

// With several CPUs a change of the run lists may change another CPU's
// choice: a new thread may be better than what it runs, a removed one may be
// what it runs.
void ziv_runlist_add(_ziv_thread* t) {
    ziv_tq_append(&_ziv_sched.run[t->rt_priority], t);
    _ziv_sched.runnable_bitmap |= 1ull << t->rt_priority;
    _ziv_sched.runnable_count++;
#if ZIV_CONFIG_NUM_CPUS > 1
    ziv_smp_signal_changed_choices();
#endif
}

void ziv_runlist_remove(_ziv_thread* t) {
    ziv_thread_list* list = &_ziv_sched.run[t->rt_priority];
    ziv_tq_remove(list, t);
    if (ziv_tq_empty(list)) _ziv_sched.runnable_bitmap &= ~(1ull << t->rt_priority);
    _ziv_sched.runnable_count--;
#if ZIV_CONFIG_NUM_CPUS > 1
    ziv_smp_signal_changed_choices();
#endif
}

#if ZIV_CONFIG_NUM_CPUS > 1
_ziv_thread* ziv_sched_choose(uint32_t cpu) {
    for (uint64_t bits = _ziv_sched.runnable_bitmap; bits; bits &= ~(1ull << (63 - __builtin_clzll(bits)))) {
        for (_ziv_thread* t = _ziv_sched.run[63 - __builtin_clzll(bits)].first; t; t = t->rt_next)
            if (ziv_thread_allowed_on(t, cpu) && !ziv_runs_elsewhere(t, cpu)) return t;
    }
    return nullptr;
}
#else
// One CPU: the head of the highest non-empty list (the running thread stays
// at its list's head).
_ziv_thread* ziv_sched_choose(uint32_t) {
    uint64_t bits = _ziv_sched.runnable_bitmap;
    return bits ? _ziv_sched.run[63 - __builtin_clzll(bits)].first : nullptr;
}
#endif

bool ziv_should_preempt(const _ziv_thread* t) {
    _ziv_thread* cur = ziv_current();
    if (cur == ZIV_THREAD_INIT_THREAD || t == cur) return false;
    return cur->rt_state != ZIV_THRSTATE_RUNNABLE || cur->rt_priority < t->rt_priority;
}

bool ziv_thread_make_runnable(_ziv_thread* t) {
    t->rt_state = ZIV_THRSTATE_RUNNABLE;
    ziv_runlist_add(t);
    return ziv_should_preempt(t);
}

void ziv_thread_set_effective_priority(_ziv_thread* t, uint8_t priority) {
    if (t->rt_priority == priority) return;
    bool queued = t->rt_state == ZIV_THRSTATE_RUNNABLE && ziv_tq_linked(t);
    if (queued) ziv_runlist_remove(t);
    t->rt_priority = priority;
    if (queued) ziv_runlist_add(t);
    if (t->rt_state == ZIV_THRSTATE_WAIT_SEMAPHORE) ziv_semaphore_priority_changed(t);
}

void ziv_block_current(ziv_status_t token) {
    ziv_sched_unlock(token);
    _ziv_scheduler_reschedule();
}

namespace {

// The current thread blocked with nothing else runnable: wait here until an
// interrupt makes it runnable again. The wait itself runs with interrupts
// masked (WFI still wakes on a pending one) so no wake-up is lost between the
// check and the wait; an interrupt that readies another thread switches away
// from this loop and back later.
void wait_in_place(ziv_status_t token) {
    ziv_sched_unlock(token);
    uint32_t previous = ZIV_disable_interrupts();
    for (;;) {
        ziv_status_t t = ziv_sched_lock();
        bool runnable = ziv_current()->rt_state == ZIV_THRSTATE_RUNNABLE;
        ziv_cpu_state()->blocked_idle = !runnable;
        ziv_sched_unlock(t);
        if (runnable) break;
        ziv_trace_enter_idle();
        _ziv_arch_wait_for_interrupt();
        ziv_trace_leave_idle();
        ZIV_restore_interrupts(1);
        ZIV_disable_interrupts();
    }
    ZIV_restore_interrupts(previous);
}

}  // namespace

extern "C" {

uint32_t _ziv_scheduler_lock(void) {
    ziv_cpu_sched* cpu = ziv_cpu_state();
    uint32_t previous = cpu->preemption_disabled;
    cpu->preemption_disabled = 1;
    return previous;
}

void _ziv_scheduler_unlock(uint32_t previous) {
    if (previous) return;
    ziv_cpu_sched* cpu = ziv_cpu_state();
    cpu->preemption_disabled = 0;
    if (cpu->reschedule_deferred) _ziv_scheduler_reschedule();
}

uint32_t _ziv_thread_may_block(void) {
    return !ziv_in_startup_context() && ZIV_arch_in_thread_context() && ZIV_are_interrupts_enabled() &&
           !ziv_cpu_state()->preemption_disabled;
}

void _ziv_scheduler_reschedule(void) {
    bool thread_context = ZIV_arch_in_thread_context();
    bool masked = !ZIV_are_interrupts_enabled();
    ziv_status_t token = ziv_sched_lock();
    if (ziv_in_startup_context()) {
        ziv_sched_unlock(token);
        return;
    }
    ziv_cpu_sched* cpu = ziv_cpu_state();
    _ziv_thread* cur = ziv_current();
    bool blocked = cur->rt_state != ZIV_THRSTATE_RUNNABLE;
    if (thread_context &&
        ((masked && !cpu->preemption_disabled) || (blocked && (cpu->preemption_disabled || masked)))) {
        ZIV_abort("ThIntr:%u,%u,%u,%u", cur->id, masked, cpu->preemption_disabled, blocked);
    }
    if (cpu->preemption_disabled) {
        cpu->reschedule_deferred = 1;
        if (blocked) {
            wait_in_place(token);
            return;
        }
        ziv_sched_unlock(token);
        return;
    }
    cpu->reschedule_deferred = 0;
    cpu->reschedule_requested = 1;
    if (!thread_context) {
        ziv_sched_unlock(token);
        return;
    }
    ziv_sched_unlock(token);
    ziv_cpu_svc(0);
#if ZIV_CONFIG_NUM_CPUS > 1
    // Another CPU's wake-up writes the state under the spinlock; looking
    // under it too orders what the waker wrote before what this thread reads.
    token = ziv_sched_lock();
    if (ziv_current()->rt_state != ZIV_THRSTATE_RUNNABLE) {
        wait_in_place(token);
        return;
    }
    ziv_sched_unlock(token);
#else
    if (ziv_current()->rt_state != ZIV_THRSTATE_RUNNABLE) wait_in_place(ziv_sched_lock());
#endif
}

namespace {

#if ZIV_CONFIG_NUM_CPUS > 1
// A secondary's start-up context asked for its first thread; it is never
// resumed. Nothing to adopt (another CPU took the thread meanwhile) sends
// it back to its wait.
void adopt_first_thread(ziv_cpu_sched* cpu) {
    cpu->adopting = 0;
    cpu->reschedule_requested = 0;
    _ziv_thread* best = ziv_sched_choose(ziv_this_cpu());
    if (!best) return;
    ziv_set_current(best);
    cpu->quantum_restart = 1;
    ziv_timeslice_after_switch(ZIV_THREAD_INIT_THREAD, best);
}
#endif

}  // namespace

void _ziv_scheduler_switch(void) {
    ziv_status_t token = ziv_sched_lock();
    ziv_cpu_sched* cpu = ziv_cpu_state();
    if (!cpu->reschedule_requested) {
        ziv_sched_unlock(token);
        return;
    }
    ziv_trace_enter_scheduler();
    _ziv_thread* cur = ziv_current();
#if ZIV_CONFIG_NUM_CPUS > 1
    if (cur == ZIV_THREAD_INIT_THREAD && cpu->adopting) {
        adopt_first_thread(cpu);
        ziv_trace_scheduler_outcome();
        ziv_sched_unlock(token);
        ziv_timeslice_arm_after_switch();
        return;
    }
#endif
    ZIV_THREAD_ASSERT(cur != ZIV_THREAD_INIT_THREAD);
    uint64_t runnable_bitmap = _ziv_sched.runnable_bitmap;
    if (cur->rt_state == ZIV_THRSTATE_RUNNABLE) ZIV_THREAD_ASSERT(runnable_bitmap);
    _ziv_thread* best = runnable_bitmap ? ziv_sched_choose(ziv_this_cpu()) : nullptr;
    bool nothing_runnable = runnable_bitmap == 0;
#if ZIV_CONFIG_NUM_CPUS > 1
    nothing_runnable = best == nullptr;  // the lists may hold only threads other CPUs run
#endif
    if (nothing_runnable) {
#if ZIV_CONFIG_NUM_CPUS > 1
        if (cur->rt_state != ZIV_THRSTATE_RUNNABLE && ziv_smp_go_idle()) cpu->quantum_restart = 1;
#endif
        cpu->reschedule_requested = 0;  // nothing runnable: the blocked thread waits in place
        ziv_trace_scheduler_outcome();
        ziv_sched_unlock(token);
        return;
    }
    ZIV_THREAD_ASSERT(best);
    ZIV_THREAD_ASSERT(ZIV_THRSTATE_RUNNABLE == best->rt_state);
    if (best != cur) ziv_set_current(best);
    cpu->reschedule_requested = 0;
    ziv_timeslice_after_switch(cur, best);
#if ZIV_CONFIG_NUM_CPUS > 1
    // The thread this CPU left may be what another one should run now.
    if (best != cur) ziv_smp_signal_changed_choices();
#endif
    ziv_trace_scheduler_outcome();
    ziv_sched_unlock(token);
    ziv_timeslice_arm_after_switch();
}

}  // extern "C"
