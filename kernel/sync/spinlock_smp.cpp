// Spinlock, multi-CPU form: taking it masks interrupts on this CPU and
// spins against the other CPUs. The 64-bit word is 0 when free and
// 0xFFFF0000 | (interrupt state to restore << 8) | CPU number when held.
//
// Contract: callable from threads and interrupt handlers; a section under
// it must not block. A take by the CPU that already holds the lock answers
// 0x20002 (nested use, the caller must not release) when interrupts were
// masked, and stops with "SpLckInt" when they were enabled (a thread took
// it twice). A waiter waits for an event between attempts and, when it had
// interrupts enabled, opens them for a moment before each new attempt, so
// it neither blocks interrupts for long nor misses a wake-up; the thread
// may move to another CPU meanwhile, so the CPU number is read again.
// Releasing a lock this CPU does not hold stops with "SpUlck!Own (...)",
// releasing it with interrupts enabled with "SpUlckInt".
#include "arch/cpu.h"
#include "ziv/abort.h"
#include "ziv/lock.h"

#if ZIV_CONFIG_NUM_CPUS > 1
namespace {

constexpr uint64_t kHeldTag = 0xFFFF0000ull;
constexpr uint64_t kSavedEnabled = 1ull << 8;
constexpr uint64_t kHolderMask = 0xFFFF00FFull;

uint64_t this_cpu_number(void) { return ziv_cpu_sysreg_read(ZIV_SYSREG_MPIDR_EL1) & 0xFF; }
bool irq_enabled(void) { return (ziv_cpu_daif() & ZIV_DAIF_I) == 0; }

uint64_t held_value(uint64_t cpu, bool enabled) { return kHeldTag | (enabled ? kSavedEnabled : 0) | cpu; }

bool try_take(_ziv_spinlock* lock, uint64_t held) {
    uint64_t expected = 0;
    return __atomic_compare_exchange_n(&lock->word, &expected, held, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
}

}  // namespace

extern "C" {

void ZIV_spinlock_init(_ziv_spinlock* lock) { __atomic_store_n(&lock->word, 0, __ATOMIC_RELEASE); }

ziv_status_t ZIV_spinlock_lock(_ziv_spinlock* lock) {
    bool enabled = irq_enabled();
    ziv_cpu_daif_set(ZIV_DAIF_I);
    uint64_t cpu = this_cpu_number();
    if ((__atomic_load_n(&lock->word, __ATOMIC_RELAXED) & kHolderMask) == (kHeldTag | cpu)) {
        if (enabled) ZIV_abort("SpLckInt");
        return ZIV_ST_ALREADY_OWNED;
    }
    while (!try_take(lock, held_value(cpu, enabled))) {
        ziv_cpu_wfe();
        if (!enabled) continue;
        ziv_cpu_daif_clear(ZIV_DAIF_I);
        ziv_cpu_daif_set(ZIV_DAIF_I);
        cpu = this_cpu_number();
    }
    return ZIV_ST_OK;
}

ziv_status_t ZIV_spinlock_unlock(_ziv_spinlock* lock) {
    uint64_t before = __atomic_load_n(&lock->word, __ATOMIC_RELAXED);
    uint64_t cpu = this_cpu_number();
    uint64_t expected = held_value(cpu, before & kSavedEnabled);
    uint64_t found = expected;
    if (!__atomic_compare_exchange_n(&lock->word, &found, 0, false, __ATOMIC_RELEASE, __ATOMIC_RELAXED))
        ZIV_abort("SpUlck!Own (%p, %p, %p, %p)", static_cast<void*>(lock), reinterpret_cast<void*>(found),
                  reinterpret_cast<void*>(before), reinterpret_cast<void*>(cpu));
    if (irq_enabled()) ZIV_abort("SpUlckInt");
    if (before & kSavedEnabled) ziv_cpu_daif_clear(ZIV_DAIF_I);
    ziv_cpu_sev();
    return ZIV_ST_OK;
}

}  // extern "C"
#endif
