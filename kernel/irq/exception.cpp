// Exception handler: classify, record the state the crash log reads, and
// stop the core on a fault nobody handles.
#include "irq/exception.h"

#include "ziv/abort.h"

namespace {
uint32_t s_depth;
uint32_t s_last_kind;
ziv_exception_frame* s_last_frame;
}  // namespace

extern "C" {

uint32_t _ziv_arch_fault_kind(uint32_t ec) {
    switch (ec) {
        case 0x00:
        case 0x2C: return ZIV_FAULT_UNKNOWN;
        case 0x15: return ZIV_FAULT_SVC;
        case 0x20:
        case 0x21:
        case 0x22: return ZIV_FAULT_INSTRUCTION;
        case 0x24:
        case 0x25:
        case 0x26: return ZIV_FAULT_DATA;
        case 0x2F: return ZIV_FAULT_SERROR;
        default: return ZIV_FAULT_OTHER;
    }
}

void _ziv_arch_exception(ziv_exception_frame* frame, uint32_t ec) {
    s_depth++;
    s_last_kind = _ziv_arch_fault_kind(ec);
    s_last_frame = frame;
    frame->esr = static_cast<uint32_t>(ziv_cpu_sysreg_read(ZIV_SYSREG_ESR_EL1));
    frame->far = ziv_cpu_sysreg_read(ZIV_SYSREG_FAR_EL1);
    frame->far_pa = ~0ull;
    _ziv_halt_exception(s_last_kind, frame->esr, frame->far);
}

}  // extern "C"
