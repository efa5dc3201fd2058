// Processor wait hooks. The scheduler's idle wait and the halt loop call
// through _ziv_arch_wait_for_interrupt, a plain WFI unless the image
// installs another hook.
#include "arch/cpu.h"
#include "platform/duty_cycle.h"
#include "ziv/config.h"
#include "ziv/platform.h"

namespace {

constexpr uint64_t kMidrWaitQuirk = 0x610F00E0;
constexpr uint32_t kWaitQuirkRegister = ZIV_SYSREG(3, 0, 15, 10, 0);
constexpr uint64_t kWaitQuirkBit = 1ull << 37;

}  // namespace

extern "C" {

void _ziv_arch_wait_for_interrupt_plain(void) { ziv_cpu_wfi(); }

void (*_ziv_arch_wait_for_interrupt)(void) = _ziv_arch_wait_for_interrupt_plain;

}  // extern "C"

namespace {

// The context the core's reset path loads after a retention wait that lost
// the core's state, one per CPU; the implementation-defined register names
// it during the wait.
ziv_exception_frame s_retention_context[ZIV_CONFIG_NUM_CPUS];

uint32_t this_cpu() { return static_cast<uint32_t>(ziv_cpu_sysreg_read(ZIV_SYSREG_MPIDR_EL1) & 0xFF); }

// On this core kind the translation base is written again, and an
// implementation-defined control bit held, around the wait.
bool needs_wait_quirk() { return ziv_cpu_sysreg_read(ZIV_SYSREG_MIDR_EL1) == kMidrWaitQuirk; }

uint32_t retention_wait(void) {
    ziv_exception_frame* context = &s_retention_context[this_cpu()];
    ziv_cpu_sysreg_write(ZIV_SYSREG_RETENTION_CONTEXT, reinterpret_cast<uint64_t>(context));
    // A hardware port comes back out of the save with 1 once its reset path
    // restored the context; the simulated core answers through the wait.
    if (ziv_cpu_context_save(context) != 0) return 1;
    if (!needs_wait_quirk()) return ziv_cpu_retention_wait();
    ziv_cpu_sysreg_write(ZIV_SYSREG_TTBR0_EL1, ziv_cpu_sysreg_read(ZIV_SYSREG_TTBR0_EL1));
    uint64_t control = ziv_cpu_sysreg_read(kWaitQuirkRegister);
    ziv_cpu_sysreg_write(kWaitQuirkRegister, control | kWaitQuirkBit);
    uint32_t restored = ziv_cpu_retention_wait();
    ziv_cpu_sysreg_write(kWaitQuirkRegister, control & ~kWaitQuirkBit);
    return restored;
}

}  // namespace

extern "C" {

// Saves the context, waits in retention and answers 1 when the core lost
// its state and the context was restored, 0 when it kept it.
uint32_t _ziv_arch_wait_for_interrupt_retention(void) { return retention_wait(); }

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
