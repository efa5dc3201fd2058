// Transient memory on or off: memory-attribute slot 5 (the transient type)
// becomes normal write-back (on) or device memory (off), then every
// translation is invalidated so no cached one keeps the old type.
//
// Contract: any context; interrupts are masked around the change so nothing
// on this core translates with a half-changed attribute register. Answers 0.
// It sets the register directly: the memory cookies' begin/end count
// (_ziv_mc_transients_begin/end) is not consulted or changed.
#include "arch/cpu.h"
#include "ziv/interrupts.h"
#include "ziv/vm.h"

extern "C" ziv_status_t ZIV_mmu_transients_enable(uint32_t on) {
    uint32_t state = ZIV_disable_interrupts();
    _ziv_mmu_set_transient_cacheable(on);
    ziv_cpu_dsb_sy();
    ziv_cpu_tlbi_vmalle1();
    ziv_cpu_dsb_sy();
    ziv_cpu_isb();
    ZIV_restore_interrupts(state);
    return ZIV_ST_OK;
}
