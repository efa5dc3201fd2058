// The two device kinds that carry time: the timebase (a free-running count
// that defines now) and the decrementer timer (one down-counter interval and
// its interrupt). Slot numbers and method shapes for the kernel code that
// drives them: the timer list, time sync, the platform start.
#pragma once
#include <stdint.h>

#include "ziv/device.h"

// Timebase kind, 7 slots (1 and 2 unused).
enum ziv_timebase_slot : unsigned {
    ZIV_TIMEBASE_CONTROL = 0,
    ZIV_TIMEBASE_READ = 3,         // (device) -> ticks
    ZIV_TIMEBASE_SET_TIME = 4,     // (device, ticks) -> 1: now becomes `ticks`
    ZIV_TIMEBASE_TICKS_TO_US = 5,  // (device, ticks) -> microseconds, truncating
    ZIV_TIMEBASE_US_TO_TICKS = 6,  // (device, microseconds) -> ticks, truncating
    ZIV_TIMEBASE_SLOTS = 7,
};
typedef uint64_t (*ziv_timebase_read_t)(_ziv_device* device);
typedef uint32_t (*ziv_timebase_set_time_t)(_ziv_device* device, uint64_t ticks);
typedef uint64_t (*ziv_time_convert_t)(_ziv_device* device, uint64_t value);

// Timer kind, 9 slots (1, 2 and 5 unused).
enum ziv_timer_slot : unsigned {
    ZIV_TIMER_CONTROL = 0,
    ZIV_TIMER_SET_EXPIRY = 3,   // (device, callback, argument)
    ZIV_TIMER_ARM = 4,          // (device, ticks)
    ZIV_TIMER_REMAINING = 6,    // (device, out ticks) -> 0, or 0x80000007 when not running
    ZIV_TIMER_TICKS_TO_US = 7,  // rounding up
    ZIV_TIMER_US_TO_TICKS = 8,  // rounding up
    ZIV_TIMER_SLOTS = 9,
};
typedef void (*ziv_timer_expiry_t)(void* argument);
typedef void (*ziv_timer_set_expiry_t)(_ziv_device* device, ziv_timer_expiry_t callback, void* argument);
typedef void (*ziv_timer_arm_t)(_ziv_device* device, uint64_t ticks);
typedef ziv_status_t (*ziv_timer_remaining_t)(_ziv_device* device, uint64_t* out);

// Kind-specific control operations shared by the two kinds.
enum : uint32_t {
    ZIV_TIME_OP_SET_FREQUENCY = 61,  // argument: Hz, not 0
    ZIV_TIMER_OP_WAKE = 62,          // argument 0 stops the timer; 1 arms a wake (nothing here)
};

#ifdef __cplusplus
extern "C" {
#endif

extern _ziv_device* const ZIV_dev_armv8_decrementer;

// Devices in the zero-fill area receive their method tables here, before
// they are started.
void _ziv_timebase_install(void);
void _ziv_decrementer_install(void);

// Interrupt lines of the decrementer, applied at its next start: the
// hardware timer's line and an optional software-raised line (0: none).
void ziv_decrementer_set_lines(uint32_t line, uint32_t second_line);

// Crash-log time section: writes the timebase count (8 bytes) and answers 8,
// or answers 0 without writing when fewer than 8 bytes are free (the caller
// then marks the log as cut short).
uint32_t ziv_timebase_crashlog_write(void* buffer, uint32_t space);

#ifdef __cplusplus
}
#endif

// Saturating arithmetic of the time code: a result beyond 64 bits means "as
// late as can be", never a wrapped, earlier time.
static inline uint64_t ziv_time_saturate(unsigned __int128 value) {
    return value > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(value);
}
static inline uint64_t ziv_time_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
