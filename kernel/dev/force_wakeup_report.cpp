// The forced-wakeup report group: one state table per instance whose
// configuration names a report identifier. Channel 0 "OFF" and 1 "ON" give
// the accumulated off and on ticks (the running interval included) with the
// assert count as second word. A reset of the report buffer (each entry
// into the running state from a deep state) drops every group, so the
// instance registers again from a power callback, after the reporting
// endpoint's own.
#include "dev/force_wakeup.h"
#include "ziv/ioreport.h"
#include "ziv/power.h"

namespace {

constexpr uint32_t kChannels = 2;
const char* const kChannelNames[kChannels] = {"OFF", "ON"};

bool is_deep(uint32_t state) { return state <= 4 || state == ZIV_POWER_QUIESCED; }

uint64_t channel_value(void* context, uint32_t channel, uint64_t* second) {
    ziv_force_wakeup_times times{};
    ZIV_force_wakeup_times(static_cast<_ziv_force_wakeup*>(context), &times);
    *second = times.assert_count;
    return channel == 0 ? times.off_ticks : channel == 1 ? times.on_ticks : 0;
}

// Without a report buffer (reporting not up yet) the group waits for the
// next entry into running.
void register_group(_ziv_force_wakeup* fw) {
    const ziv_force_wakeup_config* c = fw->config;
    _ziv_ioreport_group group{c->report_id, "Power", c->name ? c->name : "dev", 0, 0, kChannels, 0};
    if (ZIV_ioreport_add_state(&group, channel_value, fw) == ZIV_ST_OK)
        ZIV_ioreport_set_channel_names(c->report_id, kChannels, kChannelNames);
}

void on_power_change(void* context, uint32_t old_state, uint32_t new_state) {
    if (new_state == ZIV_POWER_ON && is_deep(old_state)) register_group(static_cast<_ziv_force_wakeup*>(context));
}

}  // namespace

ziv_status_t ziv_force_wakeup_report_start(_ziv_force_wakeup* fw) {
    if (fw->config->report_id == 0 || fw->state.report_hooked) return ZIV_ST_OK;
    ziv_status_t status = ZIV_power_register_callback(on_power_change, fw);
    if (status != ZIV_ST_OK) return status;
    fw->state.report_hooked = 1;
    if (_ziv_power_state.local_state == ZIV_POWER_ON) register_group(fw);
    return ZIV_ST_OK;
}
