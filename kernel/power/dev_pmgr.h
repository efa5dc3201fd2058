// Power-manager device (dev_pmgr): the chip's power-domain registers, by
// domain id. Every method takes (device, domain id, value or out pointer)
// and answers a status: 0x8000000C for an id not in the table (or 0),
// 0x8000000B for a register the domain does not have, 0x80000001 for a bad
// value, 0x8000000A when the current state code is not 0, 4 or 15.
#pragma once
#include <stdint.h>

#include "ziv/device.h"

#define ZIV_PMGR_SLOTS 33u
#define ZIV_PMGR_ABSENT (~0ull)

enum ziv_pmgr_slot : uint32_t {
    ZIV_PMGR_SET_POWER_STATE = 3,
    ZIV_PMGR_GET_POWER_STATE = 4,
    ZIV_PMGR_SET_MINIMUM_STATE = 5,
    ZIV_PMGR_GET_MINIMUM_STATE = 6,
    ZIV_PMGR_SET_BIT28 = 7,
    ZIV_PMGR_GET_BIT28 = 8,
    ZIV_PMGR_SET_CONTROL = 9,
    ZIV_PMGR_GET_CONTROL = 10,
    ZIV_PMGR_SET_BIT13 = 11,
    ZIV_PMGR_GET_BIT13 = 12,
    ZIV_PMGR_TEST_STATUS0 = 13,
    ZIV_PMGR_TEST_STATUS1 = 14,
    ZIV_PMGR_SET_RESET = 15,
    ZIV_PMGR_RESET_PULSE = 16,
    ZIV_PMGR_SET_CLOCK_ENABLE = 17,
    ZIV_PMGR_GET_CLOCK_ENABLE = 18,
    ZIV_PMGR_SET_CLOCK_BIT12 = 19,
    ZIV_PMGR_GET_CLOCK_BIT12 = 20,
    ZIV_PMGR_SET_CLOCK_DIVIDER = 21,
    ZIV_PMGR_GET_CLOCK_DIVIDER = 22,
    ZIV_PMGR_SET_CLOCK_SOURCE = 23,
    ZIV_PMGR_GET_CLOCK_SOURCE = 24,
    ZIV_PMGR_SET_AUX_BIT31 = 25,
    ZIV_PMGR_GET_AUX_BIT31 = 26,
    ZIV_PMGR_SET_AUX_FIELD = 27,
    ZIV_PMGR_GET_AUX_FIELD = 28,
    ZIV_PMGR_SET_BIT29 = 29,
    ZIV_PMGR_GET_BIT29 = 30,
    ZIV_PMGR_SET_CLOCK_BIT29 = 31,
    ZIV_PMGR_GET_CLOCK_BIT29 = 32,
};

typedef struct ziv_pmgr_domain {
    uint32_t id;  // 0 ends the table
    uint64_t clock_offset;
    uint64_t power_offset;
    uint64_t aux_offset;
} ziv_pmgr_domain;

typedef struct _ziv_pmgr {
    _ziv_device base;
    const ziv_pmgr_domain* domains;
} _ziv_pmgr;

// Method forms: setters take a value, getters an out pointer (u32, or u8
// for the status tests, whose value asks for the clear when non-zero).
typedef ziv_status_t (*ziv_pmgr_set_t)(_ziv_device* device, uint32_t domain, uint64_t value);
typedef ziv_status_t (*ziv_pmgr_get_t)(_ziv_device* device, uint32_t domain, uint32_t* out);
typedef ziv_status_t (*ziv_pmgr_test_t)(_ziv_device* device, uint32_t domain, uint8_t* out, uint32_t clear);

extern "C" {
extern _ziv_pmgr ZIV_pmgr;  // the always-on image's power manager
extern _ziv_device* const ZIV_dev_pmgr;
ziv_status_t _ziv_pmgr_reset(_ziv_device* device, uint32_t domain);
}
