// Interrupt-controller device kind: method slots shared by every controller
// the kernel drives (18 slots; the ones not listed hold the bad-method
// filler). Identifiers: bits 16-18 kind, bits 0-9 number.
#pragma once
#include "ziv/device.h"
#include "ziv/interrupts.h"

enum ziv_intc_slot : unsigned {
    ZIV_INTC_CONTROL = 0,
    ZIV_INTC_DISPATCH = 3,     // (device, kind): 1 = fast interrupt, other = normal
    ZIV_INTC_CURRENT = 4,      // (device) -> identifier being handled, all ones when none
    ZIV_INTC_ENABLE = 5,       // (device, identifier, on) -> see the driver
    ZIV_INTC_RAISE = 6,        // (device, identifier) -> status: software trigger
    ZIV_INTC_ATTACH = 7,       // (device, identifier, handler, context) -> status
    ZIV_INTC_CONFIGURE = 9,    // (device, identifier, options) -> status
    ZIV_INTC_IS_CURRENT = 17,  // (device, identifier) -> 1 while it is being handled
    ZIV_INTC_SLOTS = 18,
};

// Kind-specific control operations.
enum : uint32_t {
    ZIV_INTC_OP_RESET = 3,          // reset pulse
    ZIV_INTC_OP_TRIGGER_SELF = 61,  // argument: number (& 0x3FF)
    ZIV_INTC_OP_SELF_ID = 62,       // out (u32): the self-interrupt identifier
};

// Configure options: bits 8-11 create the handler record when missing and
// set (0x200) or clear the clear-before-handling bit; bits 0-7 are not
// supported by the wrapper controller.
#define ZIV_INTC_OPT_RECORD_MASK 0x0F00u
#define ZIV_INTC_OPT_CLEAR_BEFORE_HANDLING 0x0200u
#define ZIV_INTC_OPT_UNSUPPORTED_MASK 0x00FFu

typedef void (*ziv_intc_dispatch_t)(_ziv_device* device, uint32_t kind);
typedef uint32_t (*ziv_intc_current_t)(_ziv_device* device);
typedef uint32_t (*ziv_intc_enable_t)(_ziv_device* device, uint32_t identifier, uint32_t on);
typedef ziv_status_t (*ziv_intc_raise_t)(_ziv_device* device, uint32_t identifier);
typedef ziv_status_t (*ziv_intc_attach_t)(_ziv_device* device, uint32_t identifier, ziv_interrupt_handler_t handler,
                                          void* context);
typedef ziv_status_t (*ziv_intc_configure_t)(_ziv_device* device, uint32_t identifier, uint32_t options);
typedef uint32_t (*ziv_intc_is_current_t)(_ziv_device* device, uint32_t identifier);

#define ZIV_INTC_DISPATCH_FIQ 1u

#define ZIV_INTC_KIND_EXTERNAL 1u
#define ZIV_INTC_KIND_INTERNAL 4u
#define ZIV_INTC_KIND_SELF 6u
#define ZIV_INTC_KIND_TIMER 7u
#define ZIV_INTC_ID(kind, number) (((kind) << 16) | (number))
#define ZIV_INTC_SELF_ID ZIV_INTC_ID(ZIV_INTC_KIND_SELF, 0u)
#define ZIV_INTC_NONE 0xFFFFFFFFu

#define ZIV_INTC_EXTERNAL_LINES 192u
#define ZIV_INTC_INTERNAL_LINES 12u
#define ZIV_INTC_TIMER_NUMBERS 16u

// Crash-log reason of a controller failure reported on the fast interrupt.
#define ZIV_INTC_CRASH_REASON 33u

extern "C" _ziv_device* const ZIV_dev_wrapper_icu;
// The platform start binds the controller's method table.
extern "C" void _ziv_kic_install(void);
