// Internals of the coprocessor control block shared by its two sources:
// "dev_tyxo" (control, controls A and B, tunables) and "dev_tyxo_v4" (what
// differs between chip variants: the variant control bit and the fault
// registers).
#pragma once
#include <stdint.h>

#include "dev/tyxo.h"
#include "ziv/lock.h"

struct tyxo_device {
    _ziv_device base;
    const ziv_tunables_region* tunables;  // null: the `_ziv_tunables` section
    uint32_t tunables_count;
    _ziv_spinlock lock;  // controls A and B with their saved copies
    uint64_t saved_a;
    uint64_t saved_b;
    uint32_t saved_wrapper_control;
    uint32_t saved_variant_bit;
    uint8_t a_set;  // a value was ever written to control A
    uint8_t b_set;
    uint8_t registered;  // resume hook and crash-log section are in place
};

// Register accessors of the core window (mapped check in "dev_tyxo_v4").
uint64_t ziv_tyxo_v4_read64(tyxo_device* tyxo, uint64_t offset);
void ziv_tyxo_v4_write64(tyxo_device* tyxo, uint64_t offset, uint64_t value);

// Chip variant from the platform's chip identity ('SOC_'):
// 1-5 and 7 the first register set, 8-12 the second, others none.
uint32_t ziv_tyxo_variant_bit_get(tyxo_device* tyxo);
void ziv_tyxo_variant_bit_set(tyxo_device* tyxo, uint32_t on);
void ziv_tyxo_fault_record_fill(tyxo_device* tyxo, ziv_tyxo_fault_record* out);
// Crash-log section 'Ctyx': the fault record, or nothing when it does not fit.
extern "C" uint32_t ziv_tyxo_crashlog_write(void* context, void* data, uint32_t room);
