// The kernel's multi-CPU parts: the doorbell by which one CPU makes another
// reschedule, the release and start of the secondary CPUs, and
// `_ziv_crt_smp_main`, where a secondary waits until a thread it may run
// exists.
//
// Contract: the signalling calls run under the scheduler spinlock (the
// choice they compare is the scheduler's); the doorbell is taken by the
// interrupt entry of the CPU it rings; the secondary's start runs once per
// secondary, on that CPU, after CPU 0's start-up released it. A CPU that
// is not online is never rung (its doorbell would wait for a core that may
// not exist on the board).
#include "sched/sched.h"
#include "sched/thread.h"

#include "arch/cpu.h"
#include "ziv/device.h"
#include "ziv/interrupts.h"

#if ZIV_CONFIG_NUM_CPUS > 1
namespace {

// The wrapper's core-cluster controls (the board's wrapper window).
constexpr uint64_t kWrapperBase = 0x24A400000ull;
constexpr uint64_t kDoorbellTrigger = kWrapperBase + 0x1040;
constexpr uint64_t kDoorbellClear = kWrapperBase + 0x1044;
constexpr uint64_t kRelease = kWrapperBase + 0x1048;

// What a doorbell asks of the CPU it rings.
constexpr uint32_t kReasonReschedule = 1u << 0;
constexpr uint32_t kReasonTimer = 1u << 1;

struct smp_state {
    uint32_t online;                        // bit n: CPU n has started
    uint32_t reasons[ZIV_CONFIG_NUM_CPUS];  // pending doorbell reasons
    uint64_t ttbr0, ttbr1, tcr;             // CPU 0's translation, for the secondaries
};
smp_state s_smp;
// The frames of the secondaries' idle contexts (CPU 0's start-up context
// becomes a thread instead).
ziv_exception_frame s_idle_frames[ZIV_CONFIG_NUM_CPUS];

uint32_t cpu_bit(uint32_t cpu) { return 1u << cpu; }
bool online(uint32_t cpu) { return __atomic_load_n(&s_smp.online, __ATOMIC_ACQUIRE) & cpu_bit(cpu); }

void ring(uint32_t cpu, uint32_t reason) {
    if (!online(cpu)) return;
    __atomic_fetch_or(&s_smp.reasons[cpu], reason, __ATOMIC_RELEASE);
    ZIV_reg_write32(kDoorbellTrigger, cpu_bit(cpu));
}

_ziv_thread* current_of(uint32_t cpu) { return reinterpret_cast<_ziv_thread*>(_ziv_current_threads[cpu]); }
bool is_thread(const _ziv_thread* t) { return t != nullptr && t != ZIV_THREAD_INIT_THREAD; }

// CPU `cpu` should choose again: its thread can no longer run there (it
// was suspended or ended from here: the CPU switches away, or goes idle),
// it has no thread yet, its thread waits in place (and may just have been
// woken), or a better one waits for it.
bool choice_changed(uint32_t cpu) {
    _ziv_thread* cur = current_of(cpu);
    bool has_thread = is_thread(cur);
    bool waits_in_place = _ziv_sched.cpu[cpu].blocked_idle;
    if (has_thread && !waits_in_place && (cur->rt_state != ZIV_THRSTATE_RUNNABLE || !ziv_thread_allowed_on(cur, cpu)))
        return true;
    _ziv_thread* choice = ziv_sched_choose(cpu);
    if (!choice) return false;
    if (!has_thread || waits_in_place) return true;
    return choice->rt_priority > cur->rt_priority;
}

}  // namespace

bool ziv_thread_allowed_on(const _ziv_thread* t, uint32_t cpu) { return (t->affinity >> cpu) & 1; }

bool ziv_runs_elsewhere(const _ziv_thread* t, uint32_t cpu) {
    for (uint32_t c = 0; c < ZIV_CONFIG_NUM_CPUS; ++c)
        if (c != cpu && current_of(c) == t) return true;
    return false;
}

void ziv_smp_signal_changed_choices(void) {
    uint32_t me = ziv_this_cpu();
    for (uint32_t c = 0; c < ZIV_CONFIG_NUM_CPUS; ++c)
        if (c != me && online(c) && choice_changed(c)) ring(c, kReasonReschedule);
}

void ziv_smp_signal_timer(void) { ring(0, kReasonTimer); }
void ziv_smp_ring_reschedule(uint32_t cpu) { ring(cpu, kReasonReschedule); }

uint32_t ziv_smp_take_doorbell(void) {
    uint32_t me = ziv_this_cpu();
    ZIV_reg_write32(kDoorbellClear, cpu_bit(me));
    return __atomic_exchange_n(&s_smp.reasons[me], 0, __ATOMIC_ACQ_REL);
}

void ziv_smp_doorbell_interrupt(void) {
    uint32_t reasons = ziv_smp_take_doorbell();
    if (reasons & kReasonTimer) ziv_decrementer_take_remote();
    if (reasons & kReasonReschedule) _ziv_scheduler_reschedule();
}

bool ziv_smp_go_idle(void) {
    uint32_t me = ziv_this_cpu();
    if (me == 0) return false;
    _ziv_current_threads[me] = reinterpret_cast<uintptr_t>(ZIV_THREAD_INIT_THREAD);
    ziv_cpu_sysreg_write(ZIV_SYSREG_TPIDRRO_EL0, reinterpret_cast<uint64_t>(&s_idle_frames[me]));
    ziv_smp_signal_changed_choices();
    return true;
}

void ziv_smp_release_secondaries(void) {
    s_smp.ttbr0 = ziv_cpu_sysreg_read(ZIV_SYSREG_TTBR0_EL1);
    s_smp.ttbr1 = ziv_cpu_sysreg_read(ZIV_SYSREG_TTBR1_EL1);
    s_smp.tcr = ziv_cpu_sysreg_read(ZIV_SYSREG_TCR_EL1);
    __atomic_fetch_or(&s_smp.online, cpu_bit(0), __ATOMIC_RELEASE);
    uint32_t secondaries = ((1u << ZIV_CONFIG_NUM_CPUS) - 1) & ~cpu_bit(0);
    ZIV_reg_write32(kRelease, secondaries);
}

extern "C" {

// Where the secondaries go once their start-up is done (the `_ziv_smp_main`
// section of the image).
__attribute__((section("_ziv_smp_main"), used)) void (*_ziv_smp_main_entry)(void) = &_ziv_crt_smp_main;

void _ziv_crt_smp_start(uint32_t cpu) {
    // The regions are CPU 0's: the same tables through the same registers.
    ziv_cpu_sysreg_write(ZIV_SYSREG_TCR_EL1, s_smp.tcr);
    ziv_cpu_sysreg_write(ZIV_SYSREG_TTBR0_EL1, s_smp.ttbr0);
    ziv_cpu_sysreg_write(ZIV_SYSREG_TTBR1_EL1, s_smp.ttbr1);
    ziv_cpu_tlbi_vmalle1();
    ziv_status_t token = ziv_sched_lock();
    _ziv_current_threads[cpu] = reinterpret_cast<uintptr_t>(ZIV_THREAD_INIT_THREAD);
    __atomic_fetch_or(&s_smp.online, cpu_bit(cpu), __ATOMIC_RELEASE);
    ziv_sched_unlock(token);
    _ziv_smp_main_entry();
}

// The secondary's start-up context is its idle context: interrupts masked,
// it waits until a thread it may run exists, then asks the switch to adopt
// it. It carries a frame of its own, so the switch comes back here when the
// CPU's thread blocks with nothing else to run there (the blocked thread
// then waits off the CPU and another CPU may take it once it is woken).
// The doorbell is cleared before each look, so a ring after the look ends
// the wait.
void _ziv_crt_smp_main(void) {
    ZIV_disable_all_interrupts();
    ziv_cpu_sysreg_write(ZIV_SYSREG_TPIDRRO_EL0, reinterpret_cast<uint64_t>(&s_idle_frames[ziv_this_cpu()]));
    for (;;) {
        ziv_smp_take_doorbell();
        ziv_status_t token = ziv_sched_lock();
        bool found =
            __atomic_load_n(&_ziv_sched.lists_ready, __ATOMIC_ACQUIRE) && ziv_sched_choose(ziv_this_cpu()) != nullptr;
        if (found) {
            ziv_cpu_sched* cpu = ziv_cpu_state();
            cpu->adopting = 1;
            cpu->reschedule_requested = 1;
        }
        ziv_sched_unlock(token);
        if (found) ziv_cpu_svc(0);
        ziv_cpu_wfi();
    }
}

}  // extern "C"
#endif
