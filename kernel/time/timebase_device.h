// The timebase device record and the control and conversion methods of the
// generic counter part, shared by every timebase kind.
#pragma once
#include <stdint.h>

#include "time/time_devices.h"

struct ziv_timebase_device {
    _ziv_device base;
    uint32_t config[2];     // counter-block configuration words (the second defaults to 4)
    uint32_t frequency;     // Hz, from CNTFRQ_EL0 at start
    uint32_t ticks_per_us;  // 0 unless the frequency is a whole number of MHz
    uint64_t offset;        // now = count + offset, or count - offset when subtracted
    uint8_t offset_subtracted;
    uint64_t saved_ticks;  // now at hibernate
};

ziv_status_t ziv_generic_timebase_control(ziv_timebase_device* timebase, uint32_t op, uint64_t argument1, void* out);
uint64_t ziv_generic_timebase_read(_ziv_device* device);
uint32_t ziv_generic_timebase_set_time(_ziv_device* device, uint64_t ticks);
uint64_t ziv_generic_timebase_ticks_to_us(_ziv_device* device, uint64_t ticks);
uint64_t ziv_generic_timebase_us_to_ticks(_ziv_device* device, uint64_t us);

// Ticks per microsecond when the frequency is a whole number of MHz, else 0.
static inline uint32_t ziv_whole_ticks_per_us(uint32_t frequency) {
    return frequency % 1000000u == 0 ? frequency / 1000000u : 0;
}
