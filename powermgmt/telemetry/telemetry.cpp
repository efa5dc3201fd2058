// Placeholder until the telemetry part lands.
#include "powermgmt/telemetry/telemetry.h"

uint32_t pm_telemetry_row_count() { return 0; }
uint32_t pm_pmon_controller_present(unsigned) { return 0; }
uint32_t pm_pmon_report_flag() { return 0; }
void pm_telemetry_block_init() {}
void pm_telemetry_init() {}
void pm_pmon_init() {}
void pm_battery_init() {}
void pm_telemetry_device_event(uint32_t) {}
bool pm_telemetry_host_message(uint64_t, uint64_t*) { return false; }
bool pm_battery_host_message(uint64_t, uint64_t*) { return false; }
