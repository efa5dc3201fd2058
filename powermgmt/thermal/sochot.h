// The SoC-hot stop inside the thermal part.
#pragma once
#include <stdint.h>

#include "powermgmt/thermal/thermal_config.h"

constexpr uint32_t kSochotTextBytes = 512;

// The two texts of the stop message; false while no sensor has its
// critical alarm pending.
bool pm_sochot_summary(char* sensors, char* perf);
void pm_sochot_alarm(pm_alarm_driver* alarm, uint32_t pending, void* context);
void pm_sochot_arm(bool on);
void pm_sochot_setup();
