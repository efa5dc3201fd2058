// Agent sampling: each sampled agent's counters become metrics, histogram
// samples and, through the threshold sets, steps of its votes.
#pragma once
#include <stdint.h>

#include "powermgmt/pstate/pm_core.h"

// -1 step down, 0 hold, +1 step up: a value above the up level (below the
// down level) for `debounce` consecutive samples (at least one) steps.
int pm_threshold_step(pm_threshold* set, uint32_t value);

struct pm_agent_sample {
    uint32_t read, write, dcs, stall, fill, power;  // MB/s, per mille, mW
};

// Feeds one agent's sample into its threshold sets and votes; answers the
// domains whose vote changed.
uint32_t pm_agent_apply(uint32_t agent, const pm_agent_sample& sample);
// One sampling pass over the agents of the sampling mask.
void pm_sample_agents(uint64_t interval_us, uint64_t now_us);
