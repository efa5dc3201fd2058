// Interrupt masking (PSTATE.I of this CPU) and the interrupt-line calls,
// which go through the interrupt controller's method table.
#include "arch/cpu.h"
#include "trace/tracekit.h"
#include "ziv/interrupts.h"

extern "C" {

uint32_t ZIV_disable_interrupts(void) {
    uint32_t was_enabled = (ziv_cpu_daif() & ZIV_DAIF_I) == 0;
    ziv_cpu_daif_set(ZIV_DAIF_I);
    ziv_trace_interrupts_masked(was_enabled);
    return was_enabled;
}

void ZIV_restore_interrupts(uint32_t state) {
    ziv_trace_interrupts_restoring(state);
    if (state) ziv_cpu_daif_clear(ZIV_DAIF_I);
}

#if ZIV_CONFIG_NUM_CPUS > 1
// Multi-CPU builds mask the fast interrupt too; the state keeps bit 0 for
// IRQ and bit 1 for FIQ enabled before.
uint32_t ZIV_disable_all_interrupts(void) {
    uint32_t daif = ziv_cpu_daif();
    uint32_t was_enabled = ((daif & ZIV_DAIF_I) == 0 ? 1u : 0u) | ((daif & ZIV_DAIF_F) == 0 ? 2u : 0u);
    ziv_cpu_daif_set(ZIV_DAIF_I | ZIV_DAIF_F);
    ziv_trace_interrupts_masked(was_enabled & 1);
    return was_enabled;
}
void ZIV_restore_all_interrupts(uint32_t state) {
    ziv_trace_interrupts_restoring(state & 1);
    uint32_t bits = ((state & 1) ? ZIV_DAIF_I : 0) | ((state & 2) ? ZIV_DAIF_F : 0);
    if (bits) ziv_cpu_daif_clear(bits);
}
#else
uint32_t ZIV_disable_all_interrupts(void) { return ZIV_disable_interrupts(); }
void ZIV_restore_all_interrupts(uint32_t state) { ZIV_restore_interrupts(state); }
#endif
void ZIV_enable_all_interrupts(void) { ziv_cpu_daif_clear(ZIV_DAIF_I | ZIV_DAIF_F); }
uint32_t ZIV_are_interrupts_enabled(void) { return (ziv_cpu_daif() & ZIV_DAIF_I) == 0; }
// Unmasks the fast interrupt only (PSTATE.F); IRQs keep their state.
void ZIV_enable_fiq(void) { ziv_cpu_daif_clear(ZIV_DAIF_F); }

uint32_t ZIV_arch_in_thread_context(void) {
    if (ziv_cpu_current_el() == 0) return 1;
    return ziv_cpu_spsel() == 0;
}

}  // extern "C"
