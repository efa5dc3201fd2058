// Exception vectors. The port saves the interrupted context into the frame
// (the current thread's frame from thread context, a stack frame otherwise),
// calls these entries, and on exit resumes whatever frame TPIDRRO_EL0 then
// names: the supervisor call and interrupt exit are the only switch points.
#include "arch/cpu.h"
#include "dev/intc.h"
#include "irq/exception.h"
#include "sched/sched.h"
#include "trace/tracekit.h"

namespace {

constexpr uint32_t kEcSvc = 0x15;

void vector_sync(ziv_exception_frame* frame, uint32_t esr) {
    uint32_t ec = esr >> 26;
    if (ec == kEcSvc) {
        _ziv_scheduler_switch();
        return;
    }
    _ziv_arch_exception(frame, ec);
}

void dispatch(uint32_t fiq) {
    ZIV_DEVICE_METHOD(ZIV_dev_wrapper_icu, ZIV_INTC_DISPATCH, ziv_intc_dispatch_t)(ZIV_dev_wrapper_icu, fiq);
}

void vector_irq(ziv_exception_frame*, uint32_t) {
    ziv_trace_enter_interrupt();
#if ZIV_CONFIG_NUM_CPUS > 1
    // The other CPU's doorbell is not a controller source.
    ziv_smp_doorbell_interrupt();
#endif
    dispatch(0);
    ziv_trace_leave_interrupt();
    _ziv_scheduler_switch();
}

void vector_fiq(ziv_exception_frame*, uint32_t) {
    ziv_trace_enter_interrupt();
    dispatch(1);
    ziv_trace_leave_interrupt();
    _ziv_scheduler_switch();
}

void vector_serror(ziv_exception_frame* frame, uint32_t esr) { _ziv_arch_exception(frame, esr >> 26); }

}  // namespace

extern "C" {
alignas(2048) extern const ziv_vector_table _ziv_vectors = {{
    vector_sync, vector_irq, vector_fiq, vector_serror,  // current EL, SP_EL0
    vector_sync, vector_irq, vector_fiq, vector_serror,  // current EL, SP_ELx
    vector_sync, vector_irq, vector_fiq, vector_serror,  // lower EL, AArch64
    vector_sync, vector_irq, vector_fiq, vector_serror,  // lower EL, AArch32
}};
}
