// The chip's thermal tables: the sensor block, the fast-die and SoC-hot
// alarm blocks, two fast-die controllers, two heat-map items and the
// sampler's hold domains. Layout in thermal_chip.h.
#include "powermgmt/config/thermal_chip.h"

#include "powermgmt/config/hist_chip.h"
#include "powermgmt/config/pm_config.h"
#include "powermgmt/sampler/sampler_config.h"
#include "powermgmt/thermal/thermal_config.h"

namespace tc = thermal_chip;

namespace {

constexpr int32_t deg(int32_t d) { return d * 65536; }
constexpr int32_t kTs = 1000 << 16;  // 1000 microseconds per step

// Histogram groups after the static table's 1-72.
constexpr uint32_t kEcpuCeGroup = 73, kPcpuCeGroup = 74, kDelayGroup = 75, kPvtGroup = 76, kEvtGroup = 77;
constexpr uint32_t ce_desc(uint32_t group) { return pm_hist_desc_make(group, 10, 10, 0, 0, 0, false, false); }
constexpr uint32_t kDelayDesc = pm_hist_desc_make(kDelayGroup, 20, 10, 1, 0, 0, false, false);  // 20 x 100 us

pm_temp_driver s_sensors = {{{pm_temp_methods, {tc::kSensorBase, tc::kBlockWindow, 0}}, 0, nullptr, 0, 0, {}, {}, 0}};
pm_alarm_driver s_fd_alarm = {
    {{pm_alarm_methods, {tc::kFastDieAlarmBase, tc::kBlockWindow, 0}}, 0, nullptr, 0, 0, {}, {}, 0},
    tc::kFastDieAlarmLine,
    tc::kFastDieSensors,
    0,
    0,
    {},
    {}};
pm_alarm_driver s_sh_alarm = {
    {{pm_alarm_methods, {tc::kSochotAlarmBase, tc::kBlockWindow, 0}}, 0, nullptr, 0, 0, {}, {}, 0},
    tc::kSochotAlarmLine,
    tc::kSochotSensors,
    0,
    0,
    {},
    {}};

pm_sensor_entry s_ecpu_sensors[] = {{"te3i", &s_fd_alarm, 0, 0, 0}, {"ta1i", &s_fd_alarm, 1, 0, 0}};
pm_sensor_entry s_pcpu_sensors[] = {{"tp2i", &s_fd_alarm, 2, 0, 0}, {"tp3i", &s_fd_alarm, 3, 0, deg(1)}};

pm_fd_controller controller(const char* name, pm_sensor_entry* sensors, uint32_t count, uint32_t group) {
    pm_fd_controller c{};
    c.name = name;
    c.hs_target = c.target = c.host_limit = deg(95);
    c.engage_delta = deg(5);
    c.kp = 0x2000;  // 1/8 of a full cut per degree
    c.ki = 1;
    c.int_max = 0x8000;  // half a cut
    c.ce_min = 0;
    c.ce_max = 0xC000;
    c.lowest = 0x400000;  // never below a quarter of the clock
    c.highest = 0x1000000;
    c.clock_enable = 0x1000000;
    c.sensors = sensors;
    c.sensor_count = count;
    c.ce_hist = {name, "%", ce_desc(group)};
    return c;
}

pm_fd_controller s_controllers[2];
pm_fast_die_config s_fast_die;

pm_sensor_entry s_pvt_sensors[] = {{"tp2i", &s_fd_alarm, 2, 0, 0}, {"tp3i", &s_fd_alarm, 3, 0, 0}};
pm_sensor_entry s_evt_sensors[] = {{"te3i", &s_fd_alarm, 0, 0, 0}};
// 6 voltage bins of 100 mV from 500 mV, 9 temperature bins of 10 degrees from 20.
constexpr pm_vt_bins kVolts = {500, 100, 6}, kTemps = {20, 10, 9};
constexpr uint32_t kVtBuckets = kVolts.count * kTemps.count;
pm_vt_item s_vt_items[] = {
    {s_pvt_sensors,
     2,
     &s_sensors.base,
     0,
     500,
     0,
     kVolts,
     kTemps,
     {"p_V_T", nullptr, pm_hist_desc_make(kPvtGroup, kVtBuckets, 1, 0, 0, 0, false, false)},
     0},
    {s_evt_sensors,
     1,
     &s_sensors.base,
     1,
     500,
     0,
     kVolts,
     kTemps,
     {"e_V_T", nullptr, pm_hist_desc_make(kEvtGroup, kVtBuckets, 1, 0, 0, 0, false, false)},
     0},
};
pm_vt_config s_vt = {2, s_vt_items};

pm_sochot_sensor s_sochot_sensors[] = {{&s_sh_alarm, "Th1i", 0}, {&s_sh_alarm, "Th2i", 1}, {&s_sh_alarm, "Ts5i", 2}};
pm_sochot_config s_sochot = {1, 3, s_sochot_sensors};

// Fabric and memory domains the sampler's hold modes pin (75 and 76 through
// the power manager's minimum-state interface).
const uint32_t kHoldDomains[] = {20, 21, 75, 76};
pm_sampler_config s_sampler = {kHoldDomains, 4, nullptr};

}  // namespace

// The sensor block, for the voltage source and the models' tests.
pm_temp_driver* pm_chip_sensor_block() { return &s_sensors; }

void pm_chip_fill_thermal(pm_config_t& config) {
    s_controllers[0] = controller("ECPU", s_ecpu_sensors, 2, kEcpuCeGroup);
    s_controllers[1] = controller("PCPU", s_pcpu_sensors, 2, kPcpuCeGroup);
    s_fast_die = {};
    s_fast_die.ts = kTs;
    s_fast_die.controller_count = 2;
    s_fast_die.controllers = s_controllers;
    s_fast_die.alarm = &s_fd_alarm;
    s_fast_die.delay_hist = {"FAST_DIE", "us", kDelayDesc};
    s_sampler.spmi = config.spmi;
    config.fast_die = &s_fast_die;
    config.vt = &s_vt;
    config.sochot = &s_sochot;
    config.sampler = &s_sampler;
}
