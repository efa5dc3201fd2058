// The telemetry sections of pm_config: rows with their channel records and
// row driver, the rails, the power monitor and the battery/power stream.
#pragma once
#include <stdint.h>

#include "powermgmt/config/pm_config.h"
#include "powermgmt/hist/hist.h"
#include "powermgmt/perf/perf_driver.h"

constexpr uint8_t kPmNoEhubNode = 0xFF;

// One channel of a row (24 bytes).
struct pm_channel_record {
    uint8_t kind;
    uint8_t sub_index;
    uint8_t ehub_node;      // kPmNoEhubNode: not accounted
    uint8_t ehub_instance;  // the node's instance (its channel), not the sub-index
    uint8_t reserved[4];
    const char* name;  // at most 15 characters reach the host
    int32_t slope;
    int32_t offset;
};
static_assert(sizeof(pm_channel_record) == 24, "channel record is 24 bytes");

// The PMU row driver: operation 9 programs a row from a pm_row_program,
// operation 10 with selector r reads row r into 17 words (n, 16 readings).
// The device's registers are read over SPMI long reads through `spmi`, or,
// without an SPMI master, through the device's own register window.
struct pm_pmu_driver {
    pm_perf_driver base;
    _ziv_device* spmi;
};

struct pm_row_program {
    uint32_t row;
    uint32_t period_us;    // the device's sample period; 0 stops the row
    uint32_t interrupt;    // nonzero: one interrupt per device sample
    uint8_t channels[16];  // 0xFF ends the list
};

struct pm_telemetry_row_config {
    uint32_t channel_count;  // at most 42
    const pm_channel_record* channels;
    _ziv_device* driver;  // a pm_pmu_driver
    uint32_t min_period_us;
};

// A rail's voltage: base + code x 3.125 mV from a device register, or a
// fixed value when the register is 0.
struct pm_rail_source {
    uint16_t reg;
    uint32_t base_mv;
    uint32_t fixed_mv;
};

struct pm_telemetry_config {
    uint32_t row_count;  // 1 or 2
    pm_telemetry_row_config rows[2];
    pm_rail_source rails[12];
    uint32_t nominal_mv[12];
};

struct pm_pmon_controller_config {
    uint32_t tau, target, kp, ki;  // 16.16: seconds, watts, gains
};

struct pm_pmon_config {
    uint64_t power_mask;  // row-0 channels carrying power; 0: voltage x current
    uint64_t voltage_mask;
    uint64_t current_mask;
    uint32_t period_us;
    uint32_t report_flag;  // the host may ask for HID-report samples
    const pm_hist* hist;   // optional "PMON" histogram
    pm_pmon_controller_config controllers[2];
};

struct pm_battery_config {
    uint8_t values[3];  // row-1 channels: power (16.16 W) first
    uint8_t raw[2];     // row-1 channels reported as they come
};
