// Type-2 host commands (performance requests) and the PM modes.
#pragma once
#include <stdint.h>

// Runs one queued performance-request word (bits 0-51) on "pm_work".
void pm_command(uint64_t request);
// Mode 0-3: which of the agents (1, 2) and request registers (1-3) are active.
void pm_set_mode(uint32_t mode);
// The PM core's power callback: low-power states keep the mode aside.
void pm_core_power(void* context, uint32_t old_state, uint32_t new_state);
