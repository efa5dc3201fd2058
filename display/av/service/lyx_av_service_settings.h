// The process-wide AV service settings: defaults, each replaced by the
// boot argument of its name (a 4-byte value; booleans are non-zero).
#pragma once
#include <stdint.h>

struct LyxAVServiceSettings {
    bool av_filter_uncommon_modes = true;
    uint32_t av_restart_interfaces_display_off_ms = 2000;
    bool hdmi_scrambling_disable = false;
    bool hdmi_link_status_monitoring_disable = false;
    uint32_t hdmi_link_quality_start_delay_ms = 20000;
    bool hdmi_ced_monitor_enabled = true;
    uint32_t hdmi_ced_monitor_delay_ms = 1250;
    uint32_t hdmi_ced_monitor_period_ms = 2750;
    uint32_t hdmi_ced_monitor_min_stable_ms = 1000;
    uint32_t hdmi_ced_rate_max = 10;
    uint32_t hdmi_ced_error_injection = 0;
    bool av_no_virtual_audio = false;

    // Built on the first call, never changed afterwards.
    static const LyxAVServiceSettings& shared();
};
