// Kernel-internal view of the timebase: now in ticks and the conversions.
#pragma once
#include <stdint.h>

uint64_t ziv_timebase_ticks(void);
uint64_t ziv_timebase_us_to_ticks(uint64_t us);
uint64_t ziv_timebase_ticks_to_us(uint64_t ticks);
