// Agents' counters to metrics: deltas of running counts over the agent's
// own interval, so an agent sampled on its interrupt keeps exact rates.
#include "powermgmt/perf/perf_driver.h"
#include "powermgmt/pstate/sampling.h"

namespace {

enum : uint32_t { kRead, kWrite, kDcs, kStalls, kCycles, kEnergy };
constexpr uint32_t kFirstSelector = 0x20001;
constexpr uint32_t kLineBytes = 64;

uint32_t clamp32(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v); }
uint32_t ratio(uint64_t num, uint64_t den) { return den ? clamp32(num / den) : 0; }
uint32_t percent(uint64_t part, uint64_t whole) {
    uint32_t p = ratio(part * 100, whole);
    return p > 100 ? 100 : p;
}

// Residency times are timebase ticks: the histograms read the timebase (now 0).
void put(const pm_hist* hist, uint64_t value) {
    if (hist) pm_hist_residency(hist, value, 0);
}

}  // namespace

const char* const pm_agent_hist_group[PM_AGENT_HISTS] = {
    "Bandwidth",   "Bandwidth",   "Bandwidth",  "Miss Ratio", "Device Power", "Stall Freq.",
    "Stall Freq.", "Stall Ratio", "Miss Ratio", "Fill Rate",  "Fill Rate",
};

pm_agent_sample pm_agent_metrics(const uint32_t d[kPmAgentCounters], uint64_t dt) {
    pm_agent_sample s{};
    if (dt == 0) return s;
    // KB per us is GB/s: x 1000 for MB/s. nJ per us is mW.
    s.read = ratio(uint64_t(d[kRead]) * 1000, dt);
    s.write = ratio(uint64_t(d[kWrite]) * 1000, dt);
    s.dcs = ratio(uint64_t(d[kDcs]) * 1000, dt);
    s.stall = ratio(d[kStalls], dt);
    s.clock = ratio(d[kCycles], dt);
    s.power = ratio(d[kEnergy], dt);
    s.energy_nj = d[kEnergy];
    s.fill = ratio(uint64_t(d[kDcs]) * 1000, kLineBytes * dt);
    s.fill_read = ratio(uint64_t(d[kRead]) * 1000, kLineBytes * dt);
    s.stall_ratio = percent(d[kStalls], d[kCycles]);
    s.miss = percent(d[kDcs], uint64_t(d[kRead]) + d[kWrite]);
    s.miss_read = percent(d[kDcs], d[kRead]);
    return s;
}

bool pm_agent_read(uint32_t a, uint64_t now_us, pm_agent_sample* sample) {
    const pm_agent& agent = pm_core_cfg()->agents[a];
    pm_agent_counts& counts = pm_core.counts[a];
    bool counted = (agent.flags & PM_AGENT_COUNTERS) && (pm_core.counter_mask & (1u << a));
    if (!agent.device || !counted) return false;
    uint32_t raw[kPmAgentCounters];
    for (uint32_t i = 0; i < kPmAgentCounters; ++i) {
        uint64_t value = 0;
        if (pm_perf_op(agent.device, PM_OP_DERIVED, kFirstSelector + i, &value) != 0) return false;
        raw[i] = uint32_t(value);
    }
    // Running counts wrap: the difference in 32 bits still counts forward.
    uint32_t delta[kPmAgentCounters];
    for (uint32_t i = 0; i < kPmAgentCounters; ++i) {
        delta[i] = raw[i] - counts.raw[i];
        counts.raw[i] = raw[i];
    }
    bool started = counts.valid && now_us > counts.at_us;
    uint64_t interval = started ? now_us - counts.at_us : 0;
    counts.at_us = now_us;
    counts.valid = 1;
    if (!started) return false;
    *sample = pm_agent_metrics(delta, interval);
    return true;
}

void pm_agent_counts_restart() {
    for (pm_agent_counts& counts : pm_core.counts) counts.valid = 0;
}

void pm_agent_histograms(const pm_agent& agent, const pm_agent_sample& s) {
    // The bandwidth histograms count GB/s.
    const uint64_t values[PM_AGENT_HISTS] = {
        s.read / 1000, s.write / 1000, s.dcs / 1000, s.miss,      s.power, s.stall,
        s.clock,       s.stall_ratio,  s.miss_read,  s.fill_read, s.fill,
    };
    for (uint32_t h = 0; h < PM_AGENT_HISTS; ++h) put(agent.hists[h], values[h]);
}
