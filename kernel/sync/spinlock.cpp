// Spinlock, single-CPU form: taking it masks interrupts on this CPU. The
// word is 0xB0BED0FF when free; when held it keeps the interrupt state to
// restore on release, or 0xDEADC0DE when the taker had interrupts masked
// already (release then leaves them masked).
//
// A take while interrupts are masked answers 0 for a free lock (the caller
// releases it) and 0x20002 only when the lock is already held on this CPU:
// a nested use whose caller must not release.
//
// Two-CPU builds use spinlock_smp.cpp instead.
#include "arch/cpu.h"
#include "ziv/abort.h"
#include "ziv/lock.h"

#if ZIV_CONFIG_NUM_CPUS == 1
extern "C" {

void ZIV_spinlock_init(_ziv_spinlock* lock) { lock->word = ZIV_SPINLOCK_FREE; }

ziv_status_t ZIV_spinlock_lock(_ziv_spinlock* lock) {
    bool enabled = (ziv_cpu_daif() & ZIV_DAIF_I) == 0;
    if (!enabled) {
        if (lock->word != ZIV_SPINLOCK_FREE) return ZIV_ST_ALREADY_OWNED;
        lock->word = ZIV_SPINLOCK_HELD_MASKED;
        return ZIV_ST_OK;
    }
    ziv_cpu_daif_set(ZIV_DAIF_I);
    lock->word = 1;
    return ZIV_ST_OK;
}

ziv_status_t ZIV_spinlock_unlock(_ziv_spinlock* lock) {
    uint32_t held = lock->word;
    if (held == ZIV_SPINLOCK_FREE) ZIV_abort("SpUlck!Own");
    lock->word = ZIV_SPINLOCK_FREE;
    if (held != ZIV_SPINLOCK_HELD_MASKED && held != 0) ziv_cpu_daif_clear(ZIV_DAIF_I);
    return ZIV_ST_OK;
}

}  // extern "C"
#endif
