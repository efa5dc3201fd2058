// The secondary interrupt controller's driver: 64 level inputs behind line
// 0x10000 of the wrapper's controller. As with the wrapper's lines, an input
// is masked while its handler runs and stays masked until enabled again.
#include "kernel/dev/intc.h"
#include "powermgmt/config/core_chip.h"
#include "powermgmt/config/pm_config.h"
#include "powermgmt/core/core_internal.h"
#include "powermgmt/core/zura.h"
#include "ziv/interrupts.h"

namespace cc = core_chip;

namespace {

struct Slot {
    ziv_interrupt_handler_t handler;
    void* context;
};

// base must stay the first member: as_sintc turns the device pointer straight back into the whole
// object.
struct Sintc {
    _ziv_device base;
    Slot slots[cc::kSintcLines];
};

Sintc* as_sintc(_ziv_device* d) { return reinterpret_cast<Sintc*>(d); }

// The upper 16 bits must name the external kind and the low ten bits give the input. Input 63 is
// accepted, 64 refused; *line is meaningful only when this returns true.
bool line_of(uint32_t identifier, uint32_t* line) {
    if ((identifier >> 16) != ZIV_INTC_KIND_EXTERNAL) return false;
    *line = identifier & 0x3FF;
    return *line < cc::kSintcLines;
}

// Each 32-bit register covers 32 inputs: input 37 is bit 5 of the word at reg + 4. Nothing is read
// back first, because set and clear are separate registers and only the written one bit acts.
void write_bit(_ziv_device* d, uint32_t reg, uint32_t line) {
    ZIV_reg_write32(d->rdi.base + reg + 4 * (line / 32), 1u << (line % 32));
}

ziv_status_t control(_ziv_device* d, uint32_t op, uint64_t argument, void* out) {
    if (op == ZIV_DEV_GET_METHOD) return ZIV_device_get_method(d, ZIV_INTC_SLOTS, argument, out);
    // Operations other than start and method lookup succeed without doing anything.
    if (op != ZIV_DEV_START) return ZIV_ST_OK;
    if (!ZIV_dev_is_mapped(d)) {
        ziv_status_t st = ZIV_dev_map_registers(d);
        if (st != ZIV_ST_OK) return st;
    }
    // Start masks all inputs, so one enabled earlier must be enabled again afterwards.
    for (uint32_t w = 0; w < cc::kSintcLines / 32; ++w)
        ZIV_reg_write32(d->rdi.base + cc::kSintcEnableClear + 4 * w, ~0u);
    return ZIV_ST_OK;
}

uint32_t enable(_ziv_device* d, uint32_t identifier, uint32_t on) {
    uint32_t line;
    // A bad identifier and an unmapped controller give the same status, and neither touches a
    // register.
    if (!line_of(identifier, &line) || !ZIV_dev_is_mapped(d)) return ZIV_ST_NOT_FOUND;
    write_bit(d, on ? cc::kSintcEnableSet : cc::kSintcEnableClear, line);
    return ZIV_ST_OK;
}

// Only records the handler: it needs no mapped registers and does not unmask the input, which
// takes a separate enable.
ziv_status_t attach(_ziv_device* d, uint32_t identifier, ziv_interrupt_handler_t handler, void* context) {
    uint32_t line;
    if (!line_of(identifier, &line)) return ZIV_ST_NOT_FOUND;
    // Handler and context are two words; with interrupts off, dispatch cannot run between the
    // writes and pair a new handler with an old context.
    uint32_t s = ZIV_disable_interrupts();
    as_sintc(d)->slots[line] = {handler, context};
    ZIV_restore_interrupts(s);
    return ZIV_ST_OK;
}

// Every input that is high and enabled, lowest first; each is masked
// before its handler runs, so one that never clears cannot hold the core.
void dispatch(_ziv_device* d, uint32_t) {
    if (!ZIV_dev_is_mapped(d)) return;
    // One call takes at most kSintcLines inputs, even if handlers keep enabling theirs again.
    for (uint32_t n = 0; n < cc::kSintcLines; ++n) {
        uint32_t line = ZIV_reg_read32(d->rdi.base + cc::kSintcNext);
        // A value outside the input range means nothing is left to take.
        if (line >= cc::kSintcLines) return;
        write_bit(d, cc::kSintcEnableClear, line);
        Slot slot = as_sintc(d)->slots[line];
        // An input without a handler has already been masked above, so it stays quiet instead of
        // being reported again.
        if (slot.handler) slot.handler(slot.context);
    }
}

}  // namespace

// The position in the table is the method's slot number, so entries must not be reordered; slots
// without an implementation hold the bad-method entry.
extern const ziv_method_t zura_sintc_methods[ZIV_INTC_SLOTS] = {
    ZIV_METHOD(control),
    ZIV_METHOD(_ziv_dev_bad_method),
    ZIV_METHOD(_ziv_dev_bad_method),
    ZIV_METHOD(dispatch),
    ZIV_METHOD(_ziv_dev_bad_method),
    ZIV_METHOD(enable),
    ZIV_METHOD(_ziv_dev_bad_method),
    ZIV_METHOD(attach),
    ZIV_METHOD(_ziv_dev_bad_method),
    ZIV_METHOD(_ziv_dev_bad_method),
    ZIV_METHOD(_ziv_dev_bad_method),
    ZIV_METHOD(_ziv_dev_bad_method),
    ZIV_METHOD(_ziv_dev_bad_method),
    ZIV_METHOD(_ziv_dev_bad_method),
    ZIV_METHOD(_ziv_dev_bad_method),
    ZIV_METHOD(_ziv_dev_bad_method),
    ZIV_METHOD(_ziv_dev_bad_method),
    ZIV_METHOD(_ziv_dev_bad_method),
};

namespace {
Sintc g_sintc = {{zura_sintc_methods, {cc::kSintcBase, cc::kSintcBytes, 0}}, {}};
}  // namespace

_ziv_device* const zura_sintc_device = &g_sintc.base;

void zura_irq_dispatch(void*) {
    if (_ziv_device* d = pm_config.intc) ZIV_DEVICE_METHOD(d, ZIV_INTC_DISPATCH, ziv_intc_dispatch_t)(d, 0);
    // The wrapper's line was masked when this handler was entered. It is enabled last, after the
    // secondary inputs are handled, and even when no controller is configured; without this no
    // further secondary interrupt would arrive.
    ZIV_interrupt_enable(ZIV_INTC_ID(ZIV_INTC_KIND_EXTERNAL, cc::kWrapperLine));
}
