// Fast-die control, the voltage-temperature heat map and the SoC-hot stop.
#pragma once
#include <stdint.h>

void pm_fast_die_init();  // PM initialisation step 9: control, "fast_die_work", "FAST_DIE"
void pm_sochot_init();    // step 10
void pm_vt_init();        // step 11: "vt_telemetry_work" and the heat-map histograms
// Host message type 7; false: no answer.
bool pm_fast_die_host_message(uint64_t word, uint64_t* answer);
