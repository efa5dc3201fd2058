// The thermal sections of pm_config: fast-die controllers, the
// voltage-temperature heat map and the SoC-hot sensors. Temperatures are
// signed 16.16 degrees; clock-enables 8.24 (0x1000000 = full speed).
#pragma once
#include <stdint.h>

#include "powermgmt/hist/hist.h"
#include "powermgmt/thermal/thermal_drivers.h"

// One sensor of a list: its alarm device and index, the last valid
// reading (16.16) and the offset added to every reading.
struct pm_sensor_entry {
    const char* name;
    pm_alarm_driver* device;
    uint32_t index;
    int32_t last;
    int32_t offset;
};

struct pm_fd_controller {
    const char* name;
    int32_t target;  // min(hs_target, host_limit)
    int32_t hs_target;
    int32_t host_limit;
    int32_t engage_delta;
    int32_t kp, ki, ki_ts;            // 16.16 gains; ki_ts = ki x ts
    int32_t int_max, ce_min, ce_max;  // 16.16 fractions of a full clock cut
    uint32_t lowest, highest;         // bounds of the clock-enable
    int64_t p, integrator;            // 32.32
    uint32_t out;                     // 8.24 clock cut
    uint32_t clock_enable;
    pm_sensor_entry* sensors;
    uint32_t sensor_count;
    pm_hist ce_hist;  // "Fast-Die CE"
};

struct pm_fast_die_config {
    uint32_t active;
    uint32_t notified;
    uint32_t ts;  // 16.16 microseconds; the integer part is the step period
    uint32_t controller_count;
    pm_fd_controller* controllers;
    pm_alarm_driver* alarm;  // the block the controllers' sensors are on
    const uint32_t* ids;     // the "FAST_DIE" property ids
    uint32_t id_count;
    pm_hist delay_hist;  // "Fast-Die Delay"
};

struct pm_vt_bins {
    int32_t base, step;
    uint32_t count;
};

struct pm_vt_item {
    pm_sensor_entry* sensors;
    uint32_t sensor_count;
    pm_perf_driver* voltage_device;
    uint32_t voltage_selector;
    int32_t voltage_scale;  // reading x scale / 1000 + base, in mV
    int32_t voltage_base;
    pm_vt_bins volts, temps;
    pm_hist hist;  // "Volt-Temp HM", count kind, volts x temps buckets
    uint32_t running;
};

struct pm_vt_config {
    uint32_t item_count;
    pm_vt_item* items;
};

struct pm_sochot_sensor {
    pm_alarm_driver* device;
    const char* name;
    uint32_t index;
};

struct pm_sochot_config {
    uint32_t enabled;
    uint32_t sensor_count;
    pm_sochot_sensor* sensors;
};

// The chip's sensor block (the heat map's voltage source).
pm_temp_driver* pm_chip_sensor_block();
