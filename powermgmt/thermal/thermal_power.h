// The power callbacks of the thermal part: leaving 33 stops fast-die
// control (the host's on/off is kept), the heat map and the SoC-hot
// alarms; the return to 33 starts them again.
#pragma once
#include <stdint.h>

void pm_fast_die_power(void* context, uint32_t old_state, uint32_t new_state);
void pm_vt_power(void* context, uint32_t old_state, uint32_t new_state);
void pm_sochot_power(void* context, uint32_t old_state, uint32_t new_state);
