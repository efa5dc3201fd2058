// Time slicing of equal priorities (release builds, once
// `_ziv_scheduler_init_quantum` ran): a one-shot quantum timer per CPU. A
// switch that lands a thread of policy 1 on a CPU where the previous one
// stopped or was replaced arms a fresh quantum; a thread that keeps running
// keeps the quantum it has. At expiry the CPU's thread moves to the tail of
// its run list when another thread of its priority waits behind it, and
// the CPU reschedules; a thread alone at its priority keeps running, with
// no new quantum before the next switch.
//
// Contract: the switch and attribute 9 call in here under the scheduler
// spinlock; the expiry runs as a timer callback (in the timer interrupt of
// CPU 0, which carries the timer list) and rings the CPU whose quantum
// ended when that is another one. Debug builds have no time slicing and
// keep the policy value only.
//
// The switch only decides under the spinlock whether a fresh quantum
// starts; it arms the timer once it has released the spinlock, before the
// exception returns. Arming takes the timer spinlock and walks the timer
// list: under the scheduler spinlock, a switch on one CPU would hold every
// wake-up on the other CPU for as long as that CPU's timer interrupt keeps
// the timer list (a fast periodic timer keeps it nearly all the time).
#include "sched/sched.h"

#include "ziv/timer.h"

#if !ZIV_CONFIG_DEBUG
namespace {

struct timeslice_state {
    uint64_t quantum_us;  // 0: time slicing is off
    _ziv_timer_call timer[ZIV_CONFIG_NUM_CPUS];
    // The switch chose a fresh quantum for this CPU's thread; only the CPU
    // itself sets and takes its flag, in its switch.
    bool arm_pending[ZIV_CONFIG_NUM_CPUS];
};
timeslice_state s_slice;

constexpr uint8_t kPolicySliced = 1;

_ziv_thread* current_of(uint32_t cpu) { return reinterpret_cast<_ziv_thread*>(_ziv_current_threads[cpu]); }

void arm_quantum(uint32_t cpu) { ZIV_timer_call_after(&s_slice.timer[cpu], s_slice.quantum_us); }
void cancel_quantum(uint32_t cpu) { ZIV_timer_cancel(&s_slice.timer[cpu]); }

bool has_successor(const _ziv_thread* t) { return t->rt_state == ZIV_THRSTATE_RUNNABLE && t->rt_next != nullptr; }

void quantum_expired(void* argument) {
    uint32_t cpu = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(argument));
    ziv_status_t token = ziv_sched_lock();
    _ziv_sched.cpu[cpu].reschedule_requested = 1;
    _ziv_thread* cur = current_of(cpu);
    bool rotate = cur != ZIV_THREAD_INIT_THREAD && cur != nullptr && has_successor(cur);
    if (rotate) {
        ziv_runlist_remove(cur);
        ziv_runlist_add(cur);
    }
    ziv_sched_unlock(token);
    if (!rotate) return;
#if ZIV_CONFIG_NUM_CPUS > 1
    if (cpu != ziv_this_cpu()) {
        ziv_smp_ring_reschedule(cpu);
        return;
    }
#endif
    _ziv_scheduler_reschedule();
}

}  // namespace

void ziv_timeslice_after_switch(_ziv_thread* previous, _ziv_thread* chosen) {
    if (s_slice.quantum_us == 0) return;
    ziv_cpu_sched* cpu = ziv_cpu_state();
    bool left = previous == ZIV_THREAD_INIT_THREAD || previous->rt_state != ZIV_THRSTATE_RUNNABLE;
    if (left || chosen != previous) cpu->quantum_restart = 1;
    if (!cpu->quantum_restart || chosen->rt_state != ZIV_THRSTATE_RUNNABLE) return;
    cpu->quantum_restart = 0;
    if (chosen->rt_timeslice == kPolicySliced) s_slice.arm_pending[ziv_this_cpu()] = true;
}

void ziv_timeslice_arm_after_switch(void) {
    uint32_t cpu = ziv_this_cpu();
    if (!s_slice.arm_pending[cpu]) return;
    s_slice.arm_pending[cpu] = false;
    arm_quantum(cpu);
}

void ziv_timeslice_policy_changed(_ziv_thread* t, uint8_t policy) {
    if (s_slice.quantum_us == 0 || t != ziv_current()) return;
    if (policy == kPolicySliced) arm_quantum(ziv_this_cpu());
    else cancel_quantum(ziv_this_cpu());
}

extern "C" void _ziv_scheduler_init_quantum(uint32_t, uint64_t quantum) {
    ziv_status_t token = ziv_sched_lock();
    for (uint32_t c = 0; c < ZIV_CONFIG_NUM_CPUS; ++c) {
        s_slice.timer[c].callback = quantum_expired;
        s_slice.timer[c].argument = reinterpret_cast<void*>(static_cast<uintptr_t>(c));
        _ziv_sched.cpu[c].quantum_restart = 1;
    }
    s_slice.quantum_us = quantum;
    ziv_sched_unlock(token);
}
#else
void ziv_timeslice_after_switch(_ziv_thread*, _ziv_thread*) {}
void ziv_timeslice_arm_after_switch(void) {}
void ziv_timeslice_policy_changed(_ziv_thread*, uint8_t) {}
#endif
