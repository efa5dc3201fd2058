// Exception handler: classify a synchronous exception or SError, record the
// state the crash log reads, offer a first-level fault to the registered
// handlers, and stop the core on a fault nobody handled (crash log, halt
// reason 3).
//
// Handlers run in exception context, with interrupts masked, on the frame of
// the faulting context; they must not block. A handler that answers handled
// resumes the faulting context at the faulting instruction (retry) or the
// one after it (skip). A fault taken while another is being handled (depth
// above 1) is never offered: it is fatal.
//
// Registration (thread or start-up context) appends under a kernel lock;
// the exception path reads the lists without it, so a record is complete
// before the release store that links it.
#include "irq/exception.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "startup/image.h"
#include "ziv/abort.h"
#include "ziv/crashlog.h"
#include "ziv/lock.h"

namespace {

constexpr uint64_t kNextInstruction = 4;
constexpr uint32_t kNoList = ~0u;

struct handler_record {
    ziv_exception_handler_t handler;
    handler_record* next;
};
static_assert(sizeof(handler_record) == 16, "handler record");

// The always-on (debug) build offers data aborts and SErrors to one list;
// release builds keep one list per kind 1, 3, 4 and 10.
#if ZIV_CONFIG_DEBUG
constexpr uint32_t kListCount = 1;
uint32_t list_of(uint32_t kind) { return kind == ZIV_FAULT_DATA || kind == ZIV_FAULT_SERROR ? 0 : kNoList; }
#else
constexpr uint32_t kListCount = 4;
uint32_t list_of(uint32_t kind) {
    switch (kind) {
        case ZIV_FAULT_UNKNOWN: return 0;
        case ZIV_FAULT_INSTRUCTION: return 1;
        case ZIV_FAULT_DATA: return 2;
        case ZIV_FAULT_SERROR: return 3;
        default: return kNoList;
    }
}
#endif

handler_record* s_lists[kListCount];
_ziv_lock s_lists_lock;

// Nesting depth per CPU: a fault on one CPU is first-level whatever the
// other one is handling.
uint32_t s_depth[ZIV_CONFIG_NUM_CPUS];
uint32_t* depth_of_this_cpu(void) {
#if ZIV_CONFIG_NUM_CPUS > 1
    return &s_depth[ziv_cpu_sysreg_read(ZIV_SYSREG_MPIDR_EL1) & 0xFF];
#else
    return &s_depth[0];
#endif
}
uint32_t s_last_kind;
ziv_exception_frame* s_last_frame;

// Kinds the interface accepts at all; the build decides which have a list.
bool is_registrable(uint32_t kind) {
    return kind == ZIV_FAULT_UNKNOWN || kind == ZIV_FAULT_INSTRUCTION || kind == ZIV_FAULT_DATA ||
           kind == ZIV_FAULT_SERROR;
}

handler_record* first_of(uint32_t list) { return __atomic_load_n(&s_lists[list], __ATOMIC_ACQUIRE); }
handler_record* next_of(handler_record* r) { return __atomic_load_n(&r->next, __ATOMIC_ACQUIRE); }

void append(uint32_t list, handler_record* record) {
    handler_record** link = &s_lists[list];
    while (handler_record* r = *link) link = &r->next;
    __atomic_store_n(link, record, __ATOMIC_RELEASE);
}

bool skips_instruction(ziv_status_t status) {
    uint32_t form = status & 0xFFFF;
    return form == (ZIV_EXC_SKIP & 0xFFFF) || form == (ZIV_EXC_SKIP_2 & 0xFFFF);
}

// Offers the fault to each handler of its kind in order; true once one
// handled it, with the resume address set.
bool offer_to_handlers(ziv_exception_frame* frame, uint32_t kind) {
    uint32_t list = list_of(kind);
    if (list == kNoList) return false;
    for (handler_record* r = first_of(list); r; r = next_of(r)) {
        ziv_status_t status = r->handler(frame, kind);
        if (!ZIV_EXC_IS_HANDLED(status)) continue;
        if (skips_instruction(status)) frame->elr += kNextInstruction;
        return true;
    }
    return false;
}

void record_fault(ziv_exception_frame* frame, uint32_t kind) {
    frame->esr = static_cast<uint32_t>(ziv_cpu_sysreg_read(ZIV_SYSREG_ESR_EL1));
    frame->far = ziv_cpu_sysreg_read(ZIV_SYSREG_FAR_EL1);
    uint64_t pa;
    frame->far_pa = _ziv_arch_virt_to_phys(frame->far, &pa) ? pa : ~0ull;
    __atomic_store_n(&s_last_kind, kind, __ATOMIC_RELAXED);
    __atomic_store_n(&s_last_frame, frame, __ATOMIC_RELEASE);
}

// The crash log's entry for an unhandled fault: its kind and frame, no
// message (the argument list is empty).
void hand_to_crash_log(ziv_exception_frame* frame, uint32_t kind, ...) {
    va_list none;
    va_start(none, kind);
    _ziv_crashlog_write(kind, frame, nullptr, none);
    va_end(none);
}

bool taken_in_exception_context(const ziv_exception_frame* frame) {
    return _ziv_arch_is_register_frame_in_thread_context(frame) == 0;
}

// Nothing may be written with a broken exception stack: stop here with
// interrupts masked. The simulated core cannot spin without stalling the
// whole SoC, so it parks the core and reports why.
[[noreturn]] void spin_forever(uint64_t sp, uint64_t base, uint64_t top) {
    ziv_cpu_daif_set(ZIV_DAIF_D | ZIV_DAIF_A | ZIV_DAIF_I | ZIV_DAIF_F);
    char report[128];
    snprintf(report, sizeof report, "exception stack pointer %#llx outside the interrupt stack [%#llx, %#llx]",
             static_cast<unsigned long long>(sp), static_cast<unsigned long long>(base),
             static_cast<unsigned long long>(top));
    ziv_cpu_note_halt(0, report);
    for (;;) ziv_cpu_wfe();
}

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

void _ziv_arch_exception_stack_check(const ziv_exception_frame* frame) {
    if (!taken_in_exception_context(frame)) return;
    uint64_t sp = ziv_cpu_sysreg_read(ZIV_SYSREG_SP_EL1);
    uint64_t cpu = ziv_cpu_sysreg_read(ZIV_SYSREG_MPIDR_EL1) & 0xFF;  // each CPU has its own slice
    uint64_t base = reinterpret_cast<uintptr_t>(_ziv_irq_stack_area) + ZIV_CONFIG_IRQ_STACK_LEN * cpu;
    uint64_t top = base + ZIV_CONFIG_IRQ_STACK_LEN;  // where start-up put SP_EL1
    if (sp >= base && sp <= top) return;
    spin_forever(sp, base, top);
}

void _ziv_arch_exception(ziv_exception_frame* frame, uint32_t ec) {
    _ziv_arch_exception_stack_check(frame);
    uint32_t* depth_counter = depth_of_this_cpu();
    uint32_t depth = __atomic_add_fetch(depth_counter, 1, __ATOMIC_ACQ_REL);
    uint32_t kind = _ziv_arch_fault_kind(ec);
    record_fault(frame, kind);
    if (depth == 1 && offer_to_handlers(frame, kind)) {
        __atomic_sub_fetch(depth_counter, 1, __ATOMIC_ACQ_REL);
        return;
    }
    if (depth == 1) ziv_cpu_daif_clear(ZIV_DAIF_A);
    hand_to_crash_log(frame, kind);
    _ziv_halt_exception(kind, frame->esr, frame->far);
}

ziv_status_t ZIV_register_exception_handler(ziv_exception_handler_t handler, uint32_t kind) {
    if (handler == nullptr || !is_registrable(kind)) return ZIV_ST_INVALID_PARAMETER;
    uint32_t list = list_of(kind);
    if (list == kNoList) return ZIV_ST_NOT_SUPPORTED;
    auto* record = static_cast<handler_record*>(malloc(sizeof(handler_record)));
    if (record == nullptr) return ZIV_ST_NO_MEMORY;
    record->handler = handler;
    record->next = nullptr;
    ZIV_lock_lock(&s_lists_lock);
    append(list, record);
    ZIV_lock_unlock(&s_lists_lock);
    return ZIV_ST_OK;
}

void ZIV_crashlog_get_exception_info(ziv_exception_info* info) {
    if (info == nullptr) return;
    info->depth = __atomic_load_n(depth_of_this_cpu(), __ATOMIC_ACQUIRE);
    info->last_kind = __atomic_load_n(&s_last_kind, __ATOMIC_RELAXED);
    info->last_frame = __atomic_load_n(&s_last_frame, __ATOMIC_ACQUIRE);
    info->frame_size = ZIV_EXCEPTION_FRAME_BYTES;
}

}  // extern "C"
