// Fast-die control inside the thermal part: the controller state machine
// (idle with alarms armed, engaged with the step timer running) and the
// maths of one step.
#pragma once
#include <stdint.h>

#include "powermgmt/thermal/thermal_config.h"

constexpr uint32_t kFullSpeed = 0x1000000;  // clock-enable 1.0 in 8.24
constexpr uint32_t kClockEnableOffset = 0xC000;
constexpr int32_t kNoTemperature = INT32_MIN;  // 0x80000000: no valid reading

// The highest valid reading of a list (16.16, offsets added), or
// kNoTemperature; with ktr_slot >= 0 each valid reading goes to ktr
// 0x86900000 + ((ktr_slot x 8 + sensor) << 16).
int32_t pm_sensor_max(pm_sensor_entry* sensors, uint32_t count, int32_t ktr_slot);

// One PI step of controller i: output, clock-enable, ktr and histogram;
// true while the controller is engaged.
bool pm_fast_die_step_controller(pm_fd_controller& c, uint32_t i);
// The alarm threshold of a sensor in whole degrees (never negative).
uint32_t pm_fast_die_threshold(const pm_fd_controller& c, const pm_sensor_entry& s);
// target = min(hs-target, host limit), then every sensor's threshold.
void pm_fast_die_retarget(pm_fd_controller& c);
// ki x ts in the gains' units.
int32_t pm_fast_die_ki_ts(int32_t ki, uint32_t ts);

void pm_fast_die_start();
void pm_fast_die_stop();
void pm_fast_die_set_limit(int32_t limit);
void pm_fast_die_step();  // the step timer's work
void pm_fast_die_alarm(pm_alarm_driver* alarm, uint32_t pending, void* context);
void pm_fast_die_clear_notified();
void pm_fast_die_lock();
void pm_fast_die_unlock();
void pm_fast_die_register_provider();
struct _ziv_workloop;
void pm_fast_die_setup(_ziv_workloop* loop);  // lock, step timer, outputs, targets, histograms
// Operation 1 of a thermal device that has not run it yet.
void pm_thermal_device_init(pm_perf_driver* device);

// The "FAST_DIE" provider's operations, for the property directory and tests.
uint32_t pm_fast_die_property_id(uint32_t controller, uint32_t sensor, uint32_t parameter);
uint32_t pm_fast_die_property_get(uint32_t id);
uint32_t pm_fast_die_property_set(uint32_t id, uint32_t value);
