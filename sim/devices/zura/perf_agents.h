// Traffic of the PM core's agents on the counter block: an agent's six
// running counts (powermgmt/config/perf_chip.h) made to grow with virtual
// time at the given rates, shared evenly by its instances.
#pragma once
#include <cstdint>

#include "sim/core/clock.h"
#include "sim/devices/zura/perf_counter_block.h"

namespace sim {

struct AgentTraffic {
    uint64_t read_mbs, write_mbs, dcs_mbs;  // MB/s
    uint64_t stall_mhz, clock_mhz;          // stall and active cycles per us
    uint64_t power_mw;                      // nJ per us
};

// Sets agent `agent`'s counters counting at `traffic` (all zero: idle).
void drive_agent(PerfCounterBlock& block, const Clock& clock, uint32_t agent, const AgentTraffic& traffic);

}  // namespace sim
