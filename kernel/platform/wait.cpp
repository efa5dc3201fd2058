// Processor wait hooks. The scheduler's idle wait and the halt loop call
// through _ziv_arch_wait_for_interrupt, a plain WFI unless the image
// installs another hook.
#include "arch/cpu.h"
#include "platform/duty_cycle.h"
#include "ziv/platform.h"

extern "C" {

void _ziv_arch_wait_for_interrupt_plain(void) { ziv_cpu_wfi(); }

void (*_ziv_arch_wait_for_interrupt)(void) = _ziv_arch_wait_for_interrupt_plain;

// The simulated core keeps its state in retention, so the context never has
// to be restored: the answer is always 0.
uint32_t _ziv_arch_wait_for_interrupt_retention(void) {
    ziv_cpu_wfi();
    return 0;
}

void _ziv_arch_wait_for_interrupt_deep(void) {
    uint64_t aidr = ziv_cpu_sysreg_read(ZIV_SYSREG_AIDR_EL1);
    if (((aidr >> 2) & 3) == 0) {
        _ziv_arch_wait_for_interrupt_plain();
        return;
    }
    ziv_duty_count_sleep();
    if (_ziv_arch_wait_for_interrupt_retention()) ziv_duty_count_wake();
}

}  // extern "C"
