/*
 * Turns an agent's traffic rates into six counting registers per instance through
 * PerfCounterBlock::count; the block then works out the values as time passes.
 */
#include "sim/devices/zura/perf_agents.h"

#include "sim/devices/zura/perf_map.h"

namespace sim {

void drive_agent(PerfCounterBlock& block, const Clock& clock, uint32_t agent, const AgentTraffic& t) {
    if (agent >= kPerfAgentCount) return;
    const perf_agent_block& b = kPerfAgentBlocks[agent];
    // This fallback to 1 and the next keep the denominator passed to count above 0.
    const uint64_t ticks_per_us = clock.us_to_ticks(1) ? clock.us_to_ticks(1) : 1;
    const uint64_t n = b.instances ? b.instances : 1;
    // Per instance and tick: KB are MB/s / 1000 per us; the rest are per us.
    const struct {
        uint32_t offset;
        uint64_t per_us, den;
    } rates[kPerfAgentCounterCount] = {
        {kAgentReadKb, t.read_mbs, 1000}, {kAgentWriteKb, t.write_mbs, 1000}, {kAgentDcsKb, t.dcs_mbs, 1000},
        {kAgentStalls, t.stall_mhz, 1},   {kAgentCycles, t.clock_mhz, 1},     {kAgentEnergyNj, t.power_mw, 1},
    };
    // At 24 ticks per us, 8000 MB/s over 4 instances is 8000 / 96000 KB per tick each: 2 KB per
    // us, 8 KB for the agent.
    for (uint32_t i = 0; i < n; ++i)
        for (const auto& r : rates)
            block.count(b.offset + kPerfAgentInstanceBytes * i + r.offset, r.per_us, r.den * ticks_per_us * n, 4);
}

}  // namespace sim
