// The simulated core's retention state: the host side chooses, per CPU,
// whether a retention wait loses the core's state (a core whose retention
// is not state-preserving).
#pragma once
#include <stdint.h>

extern "C" void ziv_sim_retention_loses_state(uint32_t cpu, uint32_t loses);
