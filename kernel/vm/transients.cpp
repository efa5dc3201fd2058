// Transient memory on or off: memory-attribute slot 5 (the transient type)
// becomes normal write-back (on) or device memory (off), then every
// translation is invalidated so no cached one keeps the old type.
//
// Contract: any context; the change is made under the MMU spinlock, which
// masks interrupts, so no table edit runs with a half-changed attribute
// register. Answers 0. It sets the register directly: the memory cookies'
// begin/end count (_ziv_mc_transients_begin/end) is neither consulted nor
// changed.
#include "arch/cpu.h"
#include "ziv/vm.h"

extern "C" ziv_status_t ZIV_mmu_transients_enable(uint32_t on) {
    ziv_status_t state = _ziv_mmu_lock();
    _ziv_mmu_set_transient_cacheable(on);
    ziv_cpu_dsb_sy();
    ziv_cpu_tlbi_vmalle1is();  // every core of the cluster translates with the register
    ziv_cpu_dsb_sy();
    ziv_cpu_isb();
    _ziv_mmu_unlock(state);
    return ZIV_ST_OK;
}
