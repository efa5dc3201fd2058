// SoC performance states, agent sampling, bandwidth and clock requests.
#pragma once
#include <stdint.h>

// PM initialisation step 3 when pm_config.core is set (it calls
// pm_energy_groups_init at its place in the order).
void pm_core_init();
// From the endpoint's receive hook, interrupt context: queues bits 0-51 of
// a type-2 word for "pm_work". 0, 0x8000000e full, 0x80000007 not ready.
uint32_t pm_perf_request_post(uint64_t request);
