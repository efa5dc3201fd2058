// The temperature and thermal-alarm perf-driver kinds.
//
// Temperature: operation 10 with index 1-7 reads the signed 15-bit reading
// of that sensor (status 3 while it has none); kind 4 (0x40000 | source)
// reads the block's voltage register of that source.
//
// Thermal alarm: operation 10 with (sensor << 16) | selector 0-5 reads a
// per-sensor register (selector 1 as the signed 15-bit temperature);
// operation 9 writes one: the selector in bits 0-31 of the argument, the
// value in bits 32-63. Operation 1 also attaches the alarm interrupt.
#pragma once
#include <stdint.h>

#include "powermgmt/perf/perf_driver.h"

struct pm_temp_driver {
    pm_perf_driver base;
};

struct pm_alarm_driver;
// Called from the alarm interrupt with the pending bits of its level.
typedef void (*pm_alarm_callback_t)(pm_alarm_driver* alarm, uint32_t pending, void* context);

struct pm_alarm_driver {
    pm_perf_driver base;
    uint32_t line;          // secondary-controller line
    uint32_t sensor_count;  // at most 16
    uint32_t enabled;       // alarm bits on: 2s level 0, 2s + 1 level 1
    uint32_t attached;
    pm_alarm_callback_t callbacks[2];
    void* contexts[2];
};

extern const ziv_method_t pm_temp_methods[];
extern const ziv_method_t pm_alarm_methods[];

// Operation 9's argument of the alarm kind.
constexpr uint64_t pm_alarm_write_arg(uint32_t sensor, uint32_t selector, uint32_t value) {
    return (uint64_t(value) << 32) | pm_selector(sensor, selector);
}

uint32_t pm_alarm_status(pm_alarm_driver* alarm);  // pending bits
void pm_alarm_enable(pm_alarm_driver* alarm, uint32_t mask, bool on);
void pm_alarm_set_callback(pm_alarm_driver* alarm, uint32_t level, pm_alarm_callback_t callback, void* context);
void pm_alarm_dispatch(pm_alarm_driver* alarm);  // the interrupt handler
void pm_alarm_ack(pm_alarm_driver* alarm, uint32_t mask);

// Sign extension of a sensor's 15-bit reading.
constexpr int32_t pm_reading_value(uint32_t raw) { return int32_t(raw << 17) >> 17; }
