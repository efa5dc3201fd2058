// Forced-wakeup device kind (3 slots; everything goes through control):
// keeps a power domain forced on while the firmware needs it, with a
// reference count, on/off time accounting and a watchdog.
#pragma once
#include <stdint.h>

#include "ziv/device.h"
#include "ziv/lock.h"
#include "ziv/timer.h"

enum : uint32_t {
    ZIV_FWAKE_OP_ASSERT = 20,           // argument 1: without the lock
    ZIV_FWAKE_OP_RELEASE = 21,          // argument != 0: release regardless of the count
    ZIV_FWAKE_OP_WATCHDOG_ENABLE = 22,  // argument != 0
    ZIV_FWAKE_OP_STATUS = 24,           // 0 when the domain is on, else 0x80000007
    ZIV_FWAKE_OP_ASSERT_AND_CALL = 25,  // out: ziv_force_wakeup_callout, called once the domain is on
    ZIV_FWAKE_OP_CRASH_ASSERT = 27,     // assert without the lock and wait until on
    ZIV_FWAKE_OP_IS_ASSERTED = 30,      // 0, or 0x80000007
    ZIV_FWAKE_OP_READ_STATUS = 31,      // out (u32): the status field
};
#define ZIV_FWAKE_SLOTS 3u
#define ZIV_FWAKE_ASSERT_UNLOCKED 1u

typedef struct ziv_force_wakeup_callout {
    void (*function)(void* argument);
    void* argument;
} ziv_force_wakeup_callout;

// An instance's constants (the image's table of domains).
typedef struct ziv_force_wakeup_config {
    uint32_t force_offset;  // in the force register's window
    uint32_t force_mask;
    uint32_t status_offset;    // in the status window
    uint32_t status_mask;      // 0: no status
    uint32_t status_expected;  // in field units (after the mask's shift)
    uint64_t status_retry_ticks;
    uint64_t settle_ticks;
    uint8_t assume_on_while_host_runs;
    uint8_t transient_while_on;       // enable transient mappings while on
    uint64_t watchdog_timeout_ticks;  // 0: none
    uint32_t duty_limit_percent;      // 0: none
    uint64_t report_id;               // an 8-character code, 0: none
    const char* name;                 // display name; null reads "dev"
} ziv_force_wakeup_config;

typedef struct ziv_force_wakeup_state {
    _ziv_lock own_lock;
    _ziv_lock* lock;  // own_lock, or the lock of the instance given at start
    uint32_t status_shift;
    uint32_t assert_count;
    uint8_t started;
    uint8_t settled;
    uint8_t watchdog_enabled;
    uint8_t transient_held;
    uint64_t on_ticks;
    uint64_t off_ticks;
    uint64_t last_change;
    uint64_t asserted_at;
    _ziv_timer_call watchdog;
    _ziv_timer_call settle;
    _ziv_timer_call status_poll;
    ziv_force_wakeup_callout callout;  // waiting for the domain to come on
    uint8_t report_hooked;             // the report group follows the power-state machine
} ziv_force_wakeup_state;

typedef struct _ziv_force_wakeup {
    _ziv_device base;  // its window holds the force register
    const ziv_force_wakeup_config* config;
    _ziv_device status_window;  // only its window is used; base 0: no status
    ziv_force_wakeup_state state;
} _ziv_force_wakeup;

// Accumulated times in timebase ticks, the running interval included.
typedef struct ziv_force_wakeup_times {
    uint64_t off_ticks;
    uint64_t on_ticks;
    uint32_t assert_count;
} ziv_force_wakeup_times;

// The instance's report group (when its configuration names one), a state
// table "Power"/<display name> with channels "OFF" and "ON": registered at
// start and again each time the running state is entered from a deep state
// (the report buffer is reset then). Start only.
ziv_status_t ziv_force_wakeup_report_start(struct _ziv_force_wakeup* instance);

#ifdef __cplusplus
extern "C" {
#endif

extern _ziv_force_wakeup ZIV_dev_force_wakeup_cpu;
extern _ziv_force_wakeup ZIV_dev_force_wakeup_ap;
extern _ziv_force_wakeup ZIV_dev_force_wakeup_dram;
// The three in order: CPU, host link, DRAM (the crash log asserts the third).
extern _ziv_device* const ZIV_dev_force_wakeups[3];

// The numbers the reporting group shows.
void ZIV_force_wakeup_times(_ziv_force_wakeup* instance, ziv_force_wakeup_times* out);

#ifdef __cplusplus
}
#endif
