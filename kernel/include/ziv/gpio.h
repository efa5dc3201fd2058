// GPIO controller device kind ("gpio", 7 slots): pin configuration, pin
// data, and pin interrupts through seven shared interrupt groups with an
// optional debounce.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "ziv/device.h"
#include "ziv/semaphore.h"
#include "ziv/timer.h"

enum ziv_gpio_slot : unsigned {
    ZIV_GPIO_CONTROL = 0,
    ZIV_GPIO_CONFIGURE = 3,       // (device, pin, configuration word, interrupt arguments or null)
    ZIV_GPIO_WRITE = 4,           // (device, pin, value): bit 0
    ZIV_GPIO_READ = 5,            // (device, pin, out u8): bit 0
    ZIV_GPIO_INTERRUPT_MODE = 6,  // (device, pin, on)
    ZIV_GPIO_SLOTS = 7,
};

// Configuration word: bits 0..7 mode code, bit 8 initial data, bits 9..11
// pull selection, bits 12..13 output style, bits 16..19 drive, bits 20..21
// the input-style selection (bit 21 is the value).
enum ziv_gpio_mode_code : uint32_t {
    ZIV_GPIO_MODE_INPUT = 0,
    ZIV_GPIO_MODE_OUTPUT = 1,
    ZIV_GPIO_MODE_RISING = 2,  // interrupt modes 2..6
    ZIV_GPIO_MODE_FALLING = 3,
    ZIV_GPIO_MODE_HIGH = 4,  // level modes: masked at each interrupt
    ZIV_GPIO_MODE_LOW = 5,
    ZIV_GPIO_MODE_ANY_EDGE = 6,   // compares levels at dispatch
    ZIV_GPIO_MODE_FUNCTION1 = 7,  // alternate functions 1..3
    ZIV_GPIO_MODE_FUNCTION2 = 8,
    ZIV_GPIO_MODE_FUNCTION3 = 9,
    ZIV_GPIO_MODE_UNSUPPORTED = 10,  // 0x8000000B
    ZIV_GPIO_MODE_OFF = 11,
    ZIV_GPIO_MODE_OUTPUT_INPUT = 12,  // output with input enable
};
#define ZIV_GPIO_CFG_MODE_MASK 0xFFu
#define ZIV_GPIO_CFG_DATA (1u << 8)
#define ZIV_GPIO_CFG_PULL_SHIFT 9u
#define ZIV_GPIO_CFG_STYLE_SHIFT 12u
#define ZIV_GPIO_CFG_DRIVE_SHIFT 16u
#define ZIV_GPIO_CFG_INPUT_STYLE_SHIFT 20u

#define ZIV_GPIO_GROUPS 7u
#define ZIV_GPIO_RECORDS 10u

typedef void (*ziv_gpio_callback_t)(void* argument);

// Interrupt arguments of modes 2..6: at least a semaphore or a callback.
typedef struct ziv_gpio_intr_args {
    _ziv_semaphore* sema;
    ziv_gpio_callback_t callback;
    void* argument;
    uint64_t debounce_ticks;  // 0: no debounce
} ziv_gpio_intr_args;

struct _ziv_gpio;

// One pin's interrupt record (96 bytes).
typedef struct ziv_gpio_interrupt {
    uint8_t in_use;
    uint8_t level_compare;  // mode 6
    uint8_t debounce_pending;
    uint8_t last_level;
    uint8_t edge_level;  // the level seen at the edge that armed the debounce
    uint8_t mode;
    uint16_t pin;
    _ziv_semaphore* sema;
    ziv_gpio_callback_t callback;
    void* argument;
    uint64_t debounce_ticks;
    struct _ziv_gpio* controller;  // for the debounce timer's expiry
    _ziv_timer_call debounce_timer;
} ziv_gpio_interrupt;

typedef struct ziv_gpio_group {
    uint32_t index;
    uint32_t bank_mask;  // banks (32 pins each) this group serves
    struct _ziv_gpio* controller;
} ziv_gpio_group;

typedef struct _ziv_gpio {
    _ziv_device base;
    _ziv_device* parent;       // interrupt controller; null: the wrapper's
    uint32_t reserved_groups;  // the first n groups are never used
    uint32_t group_lines[ZIV_GPIO_GROUPS];
    ziv_gpio_group groups[ZIV_GPIO_GROUPS];
    ziv_gpio_interrupt interrupts[ZIV_GPIO_RECORDS];
} _ziv_gpio;

typedef ziv_status_t (*ziv_gpio_configure_t)(_ziv_device* device, uint32_t pin, uint32_t config,
                                             const ziv_gpio_intr_args* intr_args);
typedef ziv_status_t (*ziv_gpio_write_t)(_ziv_device* device, uint32_t pin, uint32_t value);
typedef ziv_status_t (*ziv_gpio_read_t)(_ziv_device* device, uint32_t pin, uint8_t* out);
typedef ziv_status_t (*ziv_gpio_interrupt_mode_t)(_ziv_device* device, uint32_t pin, uint32_t on);

#ifdef __cplusplus
extern "C" {
#endif

// The always-on image's two controllers.
extern _ziv_gpio ZIV_dev_gpio_0;  // 0x24A820000
extern _ziv_gpio ZIV_dev_gpio_1;  // 0x23D1F0000

#ifdef __cplusplus
}
#endif
