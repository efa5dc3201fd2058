// PMU telemetry rows, the power monitor and the battery/power stream.
#pragma once
#include <stdint.h>

uint32_t pm_telemetry_row_count();                         // hello bits 0-1
uint32_t pm_pmon_controller_present(unsigned controller);  // hello bits 8, 9
uint32_t pm_pmon_report_flag();                            // hello bits 11 and up
void pm_telemetry_block_init();                            // PM initialisation step 2, TGPH 3 or 4
void pm_telemetry_init();                                  // step 5: rows, "pmu_telemetry_work", channel names
void pm_pmon_init();                                       // step 6: monitor and provider "PMON"
void pm_battery_init();                                    // step 8
// The telemetry device's interrupt (dispatched from the SPMI controller's
// action with its acknowledged status): marks device-driven rows pending,
// bit r for row r. It never touches the bus; the rows acknowledge the
// device's status when they run.
void pm_telemetry_device_event(uint32_t status);
// Host messages: type 4 (subscription) and type 6; false: no answer.
bool pm_telemetry_host_message(uint64_t word, uint64_t* answer);
bool pm_battery_host_message(uint64_t word, uint64_t* answer);
