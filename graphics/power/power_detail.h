// Pieces of the power part shared by its files.
#pragma once
#include <stdint.h>

#include "ziv/timer.h"

namespace vrez_power_detail {
void close_period(uint8_t* state, uint64_t t);
void rearm_alarms(uint8_t* state);
void foreground_open(uint64_t t);
void foreground_close(uint64_t t);
void energy_baseline();
void energy_fold_into_sum();
void arm(_ziv_timer_call* t, uint64_t us);
}  // namespace vrez_power_detail
