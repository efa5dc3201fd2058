// The forwarding interrupt controller ("irqForwardDevice"), an
// interrupt-controller kind of this image: it raises lines towards another
// processor. Start (control request 1) enables the controller; attach keeps
// a handler per line (the firmware never receives on these lines, it only
// keeps the record), configure writes the line's options, raise writes the
// line number to the raise register. Raise may be called from interrupts.
// Every call refuses a line beyond the controller's 256 lines with
// 0x80000001 and an unmapped controller with 0x80000008.
#include "kernel/dev/intc.h"
#include "peripheral_io/core/devices.h"

namespace vorio {

namespace {

constexpr ziv_status_t kNotMapped = 0x80000008u;

struct ForwardLine {
    ziv_interrupt_handler_t handler;
    void* context;
};

struct IrqForwardDevice {
    _ziv_device base;
    ForwardLine lines[kForwardLines];
};

IrqForwardDevice* asForward(_ziv_device* device) { return reinterpret_cast<IrqForwardDevice*>(device); }

ziv_status_t checkLine(const _ziv_device* device, uint32_t line) {
    if (!ZIV_dev_is_mapped(device)) return kNotMapped;
    return line < kForwardLines ? ZIV_ST_OK : ZIV_ST_INVALID_PARAMETER;
}

ziv_status_t forwardControl(_ziv_device* device, uint32_t op, uint64_t, void*) {
    if (op != ZIV_DEV_START) return ZIV_ST_NOT_IMPLEMENTED;
    if (!ZIV_dev_is_mapped(device)) return kNotMapped;
    ZIV_reg_write32(device->rdi.base + kForwardControl, 1);
    return ZIV_ST_OK;
}

ziv_status_t forwardRaise(_ziv_device* device, uint32_t line) {
    ziv_status_t status = checkLine(device, line);
    if (status != ZIV_ST_OK) return status;
    ZIV_reg_write32(device->rdi.base + kForwardRaise, line);
    return ZIV_ST_OK;
}

ziv_status_t forwardAttach(_ziv_device* device, uint32_t line, ziv_interrupt_handler_t handler, void* context) {
    ziv_status_t status = checkLine(device, line);
    if (status != ZIV_ST_OK) return status;
    asForward(device)->lines[line] = {handler, context};
    return ZIV_ST_OK;
}

ziv_status_t forwardConfigure(_ziv_device* device, uint32_t line, uint32_t options) {
    ziv_status_t status = checkLine(device, line);
    if (status != ZIV_ST_OK) return status;
    ZIV_reg_write32(device->rdi.base + kForwardConfigBase + 4ull * line, options);
    return ZIV_ST_OK;
}

#define BAD ZIV_METHOD(_ziv_dev_bad_method)
const ziv_method_t kForwardMethods[ZIV_INTC_SLOTS] = {
    ZIV_METHOD(forwardControl),
    BAD,
    BAD,
    BAD,
    BAD,
    BAD,
    ZIV_METHOD(forwardRaise),   // ZIV_INTC_RAISE
    ZIV_METHOD(forwardAttach),  // ZIV_INTC_ATTACH
    BAD,
    ZIV_METHOD(forwardConfigure),  // ZIV_INTC_CONFIGURE
    BAD,
    BAD,
    BAD,
    BAD,
    BAD,
    BAD,
    BAD,
    BAD,
};
#undef BAD

IrqForwardDevice gIrqForward = {{kForwardMethods, {}}, {}};

}  // namespace

_ziv_device* const irqForwardDevice = &gIrqForward.base;

}  // namespace vorio
