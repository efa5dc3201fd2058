// Agent sampling: each sampled agent's counters become metrics, histogram
// samples and, through the threshold sets, steps of its votes.
#pragma once
#include <stdint.h>

#include "powermgmt/pstate/pm_core.h"
#include "ziv/workloop.h"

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

// The agents' stall and fill interrupts (flag bit 3): each samples its agent
// at once on "pm_work". Attach hooks the lines; the source joins the loop.
void pm_agent_irqs_attach();
void pm_agent_source_add(_ziv_workloop* workloop);
// Unmasks or masks an agent's line (participation, modes).
void pm_agent_irq_enable(uint32_t agent, bool on);
