// The thermal part's entry points: set-up at the PM initialisation, host
// message type 7 and the power callbacks of its three functions.
#include "powermgmt/thermal/thermal.h"

#include "powermgmt/config/pm_config.h"
#include "powermgmt/core/zura.h"
#include "powermgmt/thermal/fast_die.h"
#include "powermgmt/thermal/heat_map.h"
#include "powermgmt/thermal/sochot.h"
#include "powermgmt/thermal/thermal_power.h"
#include "ziv/power.h"
#include "ziv/workloop.h"

namespace {

constexpr uint32_t kFastDieStack = 2048, kVtStack = 1024, kThermalPriority = 16;
constexpr uint64_t kStartAnswer = 0x71000000000000ull, kLimitAnswer = 0x75000000000000ull;

_ziv_workloop s_fast_die_loop, s_vt_loop;
bool s_fast_die_wanted;  // the host's last start/stop, kept over low-power states

}  // namespace

void pm_fast_die_power(void*, uint32_t old_state, uint32_t new_state) {
    if (zura_going_down(old_state, new_state)) pm_fast_die_stop();
    if (zura_coming_up(old_state, new_state) && s_fast_die_wanted) pm_fast_die_start();
}

void pm_vt_power(void*, uint32_t old_state, uint32_t new_state) {
    if (zura_going_down(old_state, new_state)) pm_vt_stop();
    if (zura_coming_up(old_state, new_state)) pm_vt_start();
}

void pm_sochot_power(void*, uint32_t old_state, uint32_t new_state) {
    if (zura_going_down(old_state, new_state)) pm_sochot_arm(false);
    if (zura_coming_up(old_state, new_state)) pm_sochot_arm(true);
}

void pm_thermal_device_init(pm_perf_driver* device) {
    if (device && !device->initialised) pm_perf_op(&device->dev, PM_OP_INIT, 0, nullptr);
}

void pm_fast_die_init() {
    if (!pm_config.fast_die) return;
    ZIV_workloop_init(&s_fast_die_loop, "fast_die_work", nullptr, kFastDieStack, kThermalPriority);
    pm_fast_die_setup(&s_fast_die_loop);
    pm_fast_die_register_provider();
    ZIV_power_register_callback(pm_fast_die_power, nullptr);
    s_fast_die_wanted = true;
    pm_fast_die_start();
}

void pm_sochot_init() {
    if (!pm_config.sochot) return;
    pm_sochot_setup();
    ZIV_power_register_callback(pm_sochot_power, nullptr);
}

void pm_vt_init() {
    if (!pm_config.vt) return;
    ZIV_workloop_init(&s_vt_loop, "vt_telemetry_work", nullptr, kVtStack, kThermalPriority);
    pm_vt_setup(&s_vt_loop);
    ZIV_power_register_callback(pm_vt_power, nullptr);
}

bool pm_fast_die_host_message(uint64_t word, uint64_t* answer) {
    switch (zura_subtype(word)) {
        case 0:
            s_fast_die_wanted = word & 1;
            if (s_fast_die_wanted) pm_fast_die_start();
            else pm_fast_die_stop();
            *answer = kStartAnswer | (word & 1);
            return true;
        case 3: pm_fast_die_clear_notified(); return false;
        case 4:
            pm_fast_die_set_limit(int32_t(uint32_t(word)));
            *answer = kLimitAnswer;
            return true;
        default: return false;
    }
}
