// Interrupt-controller device kind: method slots shared by every controller
// the kernel drives. Identifiers: bits 16-18 kind, bits 0-9 number.
#pragma once
#include "ziv/device.h"
#include "ziv/interrupts.h"

enum ziv_intc_slot : unsigned {
    ZIV_INTC_CONTROL = 0,
    ZIV_INTC_DISPATCH = 3,   // (device, fiq)
    ZIV_INTC_ENABLE = 5,     // (device, identifier, on)
    ZIV_INTC_RAISE = 6,      // (device, identifier): software trigger
    ZIV_INTC_ATTACH = 7,     // (device, identifier, handler, context)
    ZIV_INTC_CONFIGURE = 9,  // (device, identifier, flags)
};

typedef void (*ziv_intc_dispatch_t)(_ziv_device* device, uint32_t fiq);
typedef void (*ziv_intc_enable_t)(_ziv_device* device, uint32_t identifier, uint32_t on);
typedef ziv_status_t (*ziv_intc_raise_t)(_ziv_device* device, uint32_t identifier);
typedef ziv_status_t (*ziv_intc_attach_t)(_ziv_device* device, uint32_t identifier,
                                          ziv_interrupt_handler_t handler, void* context);
typedef ziv_status_t (*ziv_intc_configure_t)(_ziv_device* device, uint32_t identifier, uint32_t flags);

#define ZIV_INTC_KIND_EXTERNAL 1u
#define ZIV_INTC_KIND_TIMER 7u
#define ZIV_INTC_ID(kind, number) (((kind) << 16) | (number))

extern "C" _ziv_device* const ZIV_dev_wrapper_icu;
