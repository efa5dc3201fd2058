// Hibernation (source "hibernation"): the register-save area of each CPU
// in `_ziv_power_block` receives the processor context just before the
// core powers down; the entry code of the restarted core finds the marker
// 0xCAFE4B0B and the resume address, marks the CPU resumed (0xBAADF1AC) and
// enters `_ziv_hibernation_resume`, which loads the context back and
// continues where the power thread saved it. Called on the power thread
// with interrupts masked; nothing here waits.
#include "power/hibernation.h"

#include "arch/cpu.h"
#include "startup/image.h"

namespace {

uint32_t this_cpu() { return static_cast<uint32_t>(ziv_cpu_sysreg_read(ZIV_SYSREG_MPIDR_EL1) & 0xFF); }

}  // namespace

uint32_t ziv_hibernation_save(void) {
    uint32_t cpu = this_cpu();
    _ziv_power_block.resume_address[cpu] = reinterpret_cast<uint64_t>(&_ziv_hibernation_resume);
    _ziv_power_block.boot_marker[cpu] = ZIV_BOOT_MARKER_COLD;
    return ziv_cpu_context_save(&_ziv_power_block.hibernation_context[cpu]);
}

void ziv_hibernation_forget(void) { _ziv_power_block.resume_address[this_cpu()] = 0; }

void ziv_hibernation_power_down(void) { ziv_cpu_power_down(); }

extern "C" void _ziv_hibernation_resume(uint32_t cpu) {
    ziv_cpu_context_restore(&_ziv_power_block.hibernation_context[cpu]);
}
