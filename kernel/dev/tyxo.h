// Coprocessor control block device kind (ZIV_dev_tyxo, 14 slots): the
// core's own control registers and the host-patched register tunables.
#pragma once
#include <stdint.h>

#include "ziv/device.h"

enum ziv_tyxo_slot : unsigned {
    ZIV_TYXO_CONTROL = 0,
    ZIV_TYXO_SET_CONTROLS = 3,         // (device, value): controls A and B
    ZIV_TYXO_GET_CONTROL_A = 4,        // (device) -> u64
    ZIV_TYXO_NOP = 5,                  // (device)
    ZIV_TYXO_ZERO = 6,                 // (device) -> 0
    ZIV_TYXO_SET_WRAPPER_CONTROL = 7,  // (device, u32)
    ZIV_TYXO_GET_WRAPPER_CONTROL = 8,  // (device) -> u32
    ZIV_TYXO_SET_VARIANT_BIT = 9,      // (device, on)
    ZIV_TYXO_GET_VARIANT_BIT = 10,     // (device) -> 0 or 1
    ZIV_TYXO_GET_FAULT_RECORD = 11,    // (device, ziv_tyxo_fault_record*) -> status
    ZIV_TYXO_SET_CONTROL_B = 12,       // (device, value)
    ZIV_TYXO_GET_CONTROL_B = 13,       // (device) -> u64
    ZIV_TYXO_SLOTS = 14,
};

typedef void (*ziv_tyxo_set_t)(_ziv_device* device, uint64_t value);
typedef uint64_t (*ziv_tyxo_get_t)(_ziv_device* device);

// Fault record (slot 11 and the crash-log section 'Ctyx'): the core's error
// information, then the fault registers of the chip variant (zeros where
// the variant has none).
typedef struct ziv_tyxo_fault_record {
    uint64_t error[3];
    uint64_t fault[3];
} ziv_tyxo_fault_record;
static_assert(sizeof(ziv_tyxo_fault_record) == 48, "fault record is 48 bytes");
typedef ziv_status_t (*ziv_tyxo_fault_record_t)(_ziv_device* device, ziv_tyxo_fault_record* out);

// A region of host-patched tunables: one or more tunables blocks back to
// back (the `_ziv_tunables` section is one such region).
typedef struct ziv_tunables_region {
    const void* start;
    uint32_t bytes;
} ziv_tunables_region;

// Tunables block header as the host writes it (little-endian).
struct __attribute__((packed)) ziv_tunables_header {
    uint8_t version;  // 1
    uint8_t flags;    // bit 0: 64-bit entries
    uint8_t count;
    uint8_t reserved;
    uint32_t revision;  // the first chip revision the block applies to; 0xFFFFFFFF never
};
struct __attribute__((packed)) ziv_tunable32 {
    uint32_t offset;  // bits 0-26; all ones ends the block
    uint32_t clear_mask;
    uint32_t set_value;
};
struct __attribute__((packed)) ziv_tunable64 {
    uint32_t offset;
    uint64_t clear_mask;
    uint64_t set_value;
};
static_assert(sizeof(ziv_tunables_header) == 8, "tunables header");
static_assert(sizeof(ziv_tunable32) == 12, "32-bit tunable entry");
static_assert(sizeof(ziv_tunable64) == 20, "64-bit tunable entry");

#define ZIV_TUNABLES_VERSION 1u
#define ZIV_TUNABLES_FLAG_64BIT 0x1u
#define ZIV_TUNABLES_NEVER 0xFFFFFFFFu
#define ZIV_TUNABLES_OFFSET_MASK 0x07FFFFFFu
#define ZIV_TUNABLES_END 0xFFFFFFFFu

#ifdef __cplusplus
extern "C" {
#endif

extern _ziv_device* const ZIV_dev_tyxo;
// Binds the method table (the platform start does this first).
void _ziv_tyxo_install(void);
// The tunables regions the device applies; until this is called it applies
// the `_ziv_tunables` section as the records 'TUNS' and 'TUNZ' describe it.
// The regions must stay valid for the life of the image.
void ZIV_dev_tyxo_set_tunables(const ziv_tunables_region* regions, uint32_t count);

#ifdef __cplusplus
}
#endif
