// Agent sampling: each sampled agent's counters become metrics, histogram
// samples and, through the threshold sets, steps of its votes.
#pragma once
#include <stdint.h>

#include "powermgmt/pstate/pm_core.h"
#include "ziv/workloop.h"

// -1 step down, 0 hold, +1 step up: a value above the up level (below the
// down level) for `debounce` consecutive samples (at least one) steps.
int pm_threshold_step(pm_threshold* set, uint32_t value);

// One agent's metrics over an interval. The first six feed the threshold
// sets: bandwidths in MB/s, stall frequency and memory fill rate in MHz
// (stall cycles, 64-byte lines from the memory controller per us), power
// in mW.
struct pm_agent_sample {
    uint32_t read, write, dcs, stall, fill, power;
    uint32_t clock;        // MHz: active cycles per us
    uint32_t stall_ratio;  // % of active cycles stalled
    uint32_t miss;         // % of read and write traffic that reached the memory controller
    uint32_t miss_read;    // % of reads that did
    uint32_t fill_read;    // MHz: 64-byte lines read per us
    uint64_t energy_nj;
};

// The metrics of counter deltas over `interval_us` (counters in selector
// order: read, write and DCS KB, stall cycles, active cycles, energy nJ).
// An interval of 0 gives no metrics; ratios over no traffic or cycles are 0.
pm_agent_sample pm_agent_metrics(const uint32_t delta[kPmAgentCounters], uint64_t interval_us);
// Reads agent `a`'s counters and turns the change since its last reading
// into metrics; false (and no metrics) for the reading that starts the
// interval, when a counter cannot be read, or for an agent without
// counter-based sampling (flag bit 2 and its bit of the counter mask).
bool pm_agent_read(uint32_t a, uint64_t now_us, pm_agent_sample* sample);
// The next reading of every agent starts a new interval (counters that
// restarted while their blocks were off).
void pm_agent_counts_restart();
// Samples the agent's metrics into its histograms.
void pm_agent_histograms(const pm_agent& agent, const pm_agent_sample& sample);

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
