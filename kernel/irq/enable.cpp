// Interrupt lines: enable, disable, attach and detach go through the
// interrupt controller device's method table.
#include "dev/intc.h"
#include "ziv/abort.h"
#include "ziv/config.h"
#include "ziv/interrupts.h"

extern "C" {

void ZIV_interrupt_enable(uint32_t line) {
    ZIV_DEVICE_METHOD(ZIV_dev_wrapper_icu, ZIV_INTC_ENABLE, ziv_intc_enable_t)(ZIV_dev_wrapper_icu, line, 1);
}

void ZIV_interrupt_disable(uint32_t line) {
    ZIV_DEVICE_METHOD(ZIV_dev_wrapper_icu, ZIV_INTC_ENABLE, ziv_intc_enable_t)(ZIV_dev_wrapper_icu, line, 0);
}

// A failure is a wiring fault of the image: debug builds stop on it, release
// builds hand the status to the caller's error path.
ziv_status_t ZIV_interrupt_attach(uint32_t line, ziv_interrupt_handler_t handler, void* context) {
    ziv_status_t status = ZIV_DEVICE_METHOD(ZIV_dev_wrapper_icu, ZIV_INTC_ATTACH, ziv_intc_attach_t)(
        ZIV_dev_wrapper_icu, line, handler, context);
#if ZIV_CONFIG_DEBUG
    ZIV_ASSERT(status == ZIV_ST_OK);
#endif
    return status;
}

// Masks the line first, so it cannot fire between the two steps; a line
// without a handler stays masked after a dispatch. Answers the controller's
// attach status (0x80000001 for a line it does not have).
ziv_status_t ZIV_interrupt_detach(uint32_t line) {
    ZIV_interrupt_disable(line);
    return ZIV_DEVICE_METHOD(ZIV_dev_wrapper_icu, ZIV_INTC_ATTACH, ziv_intc_attach_t)(ZIV_dev_wrapper_icu, line,
                                                                                      nullptr, nullptr);
}

}  // extern "C"
