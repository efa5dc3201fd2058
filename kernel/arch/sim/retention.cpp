// The simulated core's retention wait. A core that keeps its state in
// retention comes back from the WFI as it was. One that loses it comes back
// through its reset path: the registers the kernel set are at their reset
// value (0) until the path loads the context the implementation-defined
// register names, which holds what ziv_cpu_context_save recorded.
#include <atomic>

#include "arch/cpu.h"
#include "arch/sim/retention.h"

namespace {

constexpr unsigned kCpus = 64;
std::atomic<uint64_t> s_losing_cpus;

// The registers ziv_cpu_context_save records in the context's general
// registers, in its order; the thread stack pointer and CPACR follow in
// their own fields.
constexpr uint32_t kSavedRegisters[] = {
    ZIV_SYSREG_TTBR0_EL1, ZIV_SYSREG_TTBR1_EL1, ZIV_SYSREG_TCR_EL1,     ZIV_SYSREG_MAIR_EL1,   ZIV_SYSREG_SCTLR_EL1,
    ZIV_SYSREG_VBAR_EL1,  ZIV_SYSREG_SP_EL1,    ZIV_SYSREG_TPIDRRO_EL0, ZIV_SYSREG_CNTFRQ_EL0,
};

uint32_t this_cpu() { return static_cast<uint32_t>(ziv_cpu_sysreg_read(ZIV_SYSREG_MPIDR_EL1) & 0xFF); }

void lose_and_restore(const ziv_exception_frame* context) {
    for (uint32_t reg : kSavedRegisters) ziv_cpu_sysreg_write(reg, 0);
    ziv_cpu_sysreg_write(ZIV_SYSREG_SP_EL0, 0);
    for (size_t i = 0; i < sizeof kSavedRegisters / sizeof kSavedRegisters[0]; ++i)
        ziv_cpu_sysreg_write(kSavedRegisters[i], context->x[i]);
    ziv_cpu_sysreg_write(ZIV_SYSREG_SP_EL0, context->sp);
    ziv_cpu_sysreg_write(ZIV_SYSREG_CPACR_EL1, context->cpacr);
    ziv_cpu_tlbi_vmalle1();
}

}  // namespace

extern "C" {

void ziv_sim_retention_loses_state(uint32_t cpu, uint32_t loses) {
    if (cpu >= kCpus) return;
    uint64_t bit = 1ull << cpu;
    if (loses) s_losing_cpus.fetch_or(bit);
    else s_losing_cpus.fetch_and(~bit);
}

uint32_t ziv_cpu_retention_wait(void) {
    ziv_cpu_wfi();
    uint32_t cpu = this_cpu();
    if (cpu >= kCpus || !(s_losing_cpus.load() & (1ull << cpu))) return 0;
    auto* context = reinterpret_cast<const ziv_exception_frame*>(ziv_cpu_sysreg_read(ZIV_SYSREG_RETENTION_CONTEXT));
    if (context == nullptr) return 0;
    lose_and_restore(context);
    return 1;
}

}  // extern "C"
