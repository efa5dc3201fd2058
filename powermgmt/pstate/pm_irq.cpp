#include "powermgmt/pstate/pm_irq.h"

#include "kernel/dev/intc.h"
#include "powermgmt/config/pm_config.h"

namespace {
uint32_t identifier(uint32_t line) { return ZIV_INTC_ID(ZIV_INTC_KIND_EXTERNAL, line & 0x3FF); }
}  // namespace

void pm_line_attach(uint32_t line, ziv_interrupt_handler_t handler, void* context) {
    _ziv_device* intc = pm_config.intc;
    if (!intc) {
        ZIV_interrupt_attach(identifier(line), handler, context);
        return;
    }
    ZIV_DEVICE_METHOD(intc, ZIV_INTC_ATTACH, ziv_intc_attach_t)(intc, identifier(line), handler, context);
}

void pm_line_enable(uint32_t line, bool on) {
    _ziv_device* intc = pm_config.intc;
    if (!intc) {
        if (on) ZIV_interrupt_enable(identifier(line));
        else ZIV_interrupt_disable(identifier(line));
        return;
    }
    ZIV_DEVICE_METHOD(intc, ZIV_INTC_ENABLE, ziv_intc_enable_t)(intc, identifier(line), on ? 1 : 0);
}
