// The platform device (ZIV_dev_platform), root of an image's devices, and
// the two devices only it drives: the wrapper configuration
// (ZIV_dev_tyxo_config) and the time sync (ZIV_dev_timesync_0).
//
// Images start the platform with control operation 1 at the top of main;
// the power path hibernates (4) and resumes (5) it around low-power states.
#pragma once
#include <stdint.h>

#include "ziv/device.h"
#include "ziv/mbi.h"

#ifdef __cplusplus
extern "C" {
#endif

// Platform device record (kind platform, 3 slots).
typedef struct _ziv_platform_device {
    _ziv_device base;                  // window: the wrapper register block
    uint64_t core_physical_address;    // the coprocessor control block; 'CpAd' replaces it
    uint64_t io_window_base;           // mapped at start when the size is not 0
    uint64_t io_window_size;           // 0: base and size come from 'IOBA' and 'IOSZ'
    uint32_t sleep_config_a;           // wrapper config, bits 8..15
    uint32_t sleep_config_b;           // wrapper config, bits 16..19
    uint32_t sleep_mode;               // other than 2: the wrapper's sleep-mode flag is set
    uint8_t deep_sleep_enable;         // wrapper config, bit 0
    uint32_t duty_cycle_windows;       // duty-cycle windows; outside 1..256 means 32
    const _ziv_mbi_config* endpoints;  // the image's endpoint table
    uint64_t wrapper_physical;         // the wrapper window as last given out (set by start)
    uint64_t wrapper_bytes;
} _ziv_platform_device;

extern _ziv_platform_device ZIV_platform;
extern _ziv_device* const ZIV_dev_platform;

// Wrapper-configuration device kind (4 slots): the wrapper's sleep and
// clock-gating controls.
typedef struct _ziv_tyxo_config_device {
    _ziv_device base;           // window: the wrapper register block
    uint32_t sleep_config_a;    // control register bits 8..15
    uint8_t deep_sleep_enable;  // control register bit 0
    uint32_t sleep_config_b;    // control register bits 16..19
    uint8_t sleep_mode;         // register 0x400 bit 10
} _ziv_tyxo_config_device;

extern _ziv_device* const ZIV_dev_tyxo_config;
void _ziv_tyxo_config_install(void);

enum : uint32_t {
    ZIV_TYXO_CONFIG_OP_DEEP_SLEEP = 20,  // argument: enable; out taken as a number: 0 control, odd second control
    ZIV_TYXO_CONFIG_OP_CONFIG_A = 21,    // argument & 0xFF
    ZIV_TYXO_CONFIG_OP_22 = 22,          // accepted, no effect
    ZIV_TYXO_CONFIG_OP_CONFIG_B = 23,    // argument & 0xF
};

// Time-sync device kind (3 slots): keeps the local timebase in step with a
// reference timebase that runs through low-power states, and re-arms the
// local timer after them.
typedef struct _ziv_timesync_device {
    _ziv_device base;
    _ziv_device* reference;       // timebase kind; null: none
    _ziv_device* wake_timer;      // timer kind; null: none
    uint32_t sync_mode;           // ZIV_TIMESYNC_KEEP_OFFSET keeps the local offset to the reference
    _ziv_device* local_timebase;  // default ZIV_DEV_TIMEBASE
    _ziv_device* local_timer;     // default the decrementer
    uint64_t saved_local_time;    // ticks, at hibernate
    uint64_t saved_deadline;      // next timer deadline in ticks at hibernate; 0 none
    uint64_t local_base;          // ticks of the pair recorded at start
    uint64_t reference_base;
} _ziv_timesync_device;
#define ZIV_TIMESYNC_KEEP_OFFSET 1u

extern _ziv_timesync_device ZIV_timesync_0;
extern _ziv_device* const ZIV_dev_timesync_0;

#ifdef __cplusplus
}
#endif
