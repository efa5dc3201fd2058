/*
 * Builds the settings once: the first shared() call runs build(), which starts from the struct's
 * defaults and lets read() replace each field whose boot argument parses.
 */
#include "display/av/service/lyx_av_service_settings.h"

#include "display/runtime/startup/boot_args.h"

namespace {

void read(const char* name, uint32_t& field) {
    uint32_t value = 0;
    if (parse_boot_arg(name, &value, 4)) field = value;
}

void read(const char* name, bool& field) {
    uint32_t value = 0;
    if (parse_boot_arg(name, &value, 4)) field = value != 0;
}

LyxAVServiceSettings build() {
    LyxAVServiceSettings s;
// The member's name doubles as the boot argument's name, so renaming a field renames its argument.
// The field's type picks the read() overload; for a bool, 2 counts as true.
#define LYX_AV_SETTING(field) read(#field, s.field)
    LYX_AV_SETTING(av_filter_uncommon_modes);
    LYX_AV_SETTING(av_restart_interfaces_display_off_ms);
    LYX_AV_SETTING(hdmi_scrambling_disable);
    LYX_AV_SETTING(hdmi_link_status_monitoring_disable);
    LYX_AV_SETTING(hdmi_link_quality_start_delay_ms);
    LYX_AV_SETTING(hdmi_ced_monitor_enabled);
    LYX_AV_SETTING(hdmi_ced_monitor_delay_ms);
    LYX_AV_SETTING(hdmi_ced_monitor_period_ms);
    LYX_AV_SETTING(hdmi_ced_monitor_min_stable_ms);
    LYX_AV_SETTING(hdmi_ced_rate_max);
    LYX_AV_SETTING(hdmi_ced_error_injection);
    LYX_AV_SETTING(av_no_virtual_audio);
#undef LYX_AV_SETTING
    return s;
}

}  // namespace

const LyxAVServiceSettings& LyxAVServiceSettings::shared() {
    static const LyxAVServiceSettings settings = build();
    return settings;
}
