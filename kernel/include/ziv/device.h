// Device objects: the first word points to the kind's method table; slot 0
// is the control operation. Callers reach slots through ZIV_DEVICE_METHOD,
// which stops the core on an empty slot.
#pragma once
#include <stdint.h>

#include "ziv/abort.h"
#include "ziv/status.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*ziv_method_t)(void);

typedef struct _ziv_rdi {
    uint64_t base;
    uint64_t size;
    uint8_t flags;
} _ziv_rdi;
#define ZIV_RDI_MAPPED 0x1

typedef struct _ziv_device {
    const ziv_method_t* methods;
    _ziv_rdi rdi;
} _ziv_device;

enum ziv_device_op : uint32_t {
    ZIV_DEV_START = 1,
    ZIV_DEV_STOP = 2,
    ZIV_DEV_RESTART = 3,
    ZIV_DEV_HIBERNATE = 4,
    ZIV_DEV_RESUME = 5,
    ZIV_DEV_GET_METHOD = 8,
};

typedef ziv_status_t (*ziv_device_control_t)(_ziv_device* device, uint32_t op, uint64_t argument, void* out);

ziv_method_t _ziv_device_method(const _ziv_device* device, unsigned slot, const char* file, int line);
// Control operation 8 of every kind: the method in slot `slot` of a table of
// `slots` entries, into `out`.
ziv_status_t ZIV_device_get_method(const _ziv_device* device, unsigned slots, uint64_t slot, void* out);
// The slot filler of kinds that do not implement a method.
void _ziv_dev_bad_method(_ziv_device* device);

// Register windows. configure sets a window before it is mapped (the window
// is marked unmapped); map replaces a non-zero physical base by its mapped
// virtual address in the kernel's device region (size 0 maps one page) and
// marks the window mapped: 0, or 0x80000005 when no mapping could be made. A
// mapped window is left as it is. Thread or start-up context.
void ZIV_dev_configure_mmio(_ziv_device* device, uint64_t base, uint64_t size);
ziv_status_t ZIV_dev_map_registers(_ziv_device* device);
uint32_t ZIV_dev_is_mapped(const _ziv_device* device);

// Busy-waits until more than `ticks` timebase ticks have passed; below 1
// returns at once. Any context.
void ZIV_delay_ticks(int64_t ticks);

// Register accessors by physical address (device windows are not mapped yet).
// The 8- and 16-bit forms are for data ports that move as many bytes as the
// access is wide.
uint8_t ZIV_reg_read8(uint64_t address);
uint16_t ZIV_reg_read16(uint64_t address);
uint32_t ZIV_reg_read32(uint64_t address);
uint64_t ZIV_reg_read64(uint64_t address);
void ZIV_reg_write8(uint64_t address, uint8_t value);
void ZIV_reg_write16(uint64_t address, uint16_t value);
void ZIV_reg_write32(uint64_t address, uint32_t value);
void ZIV_reg_write64(uint64_t address, uint64_t value);

#ifdef __cplusplus
}
#endif

// A method-table entry. A plain cast keeps the table constant-initialised
// (firmware has no static constructors).
#define ZIV_METHOD(fn) (reinterpret_cast<ziv_method_t>(fn))

#define ZIV_DEVICE_METHOD(device, slot, type) \
    ((type)_ziv_device_method((const _ziv_device*)(device), (slot), "ZIV_device_methods", __LINE__))
#define ZIV_DEVICE_CONTROL(device, op, arg, out) \
    (ZIV_DEVICE_METHOD(device, 0, ziv_device_control_t)((_ziv_device*)(device), (op), (arg), (out)))
