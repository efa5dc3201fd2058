// The EHUB block (powermgmt/config/perf_chip.h): the firmware writes the
// EHUB page's physical page number to register 0 and switches the nodes
// the host may turn on and off in register 8 (bit per node); the counters
// of counter-backed nodes are 64-bit registers from 0x100 that tests set
// or let count with virtual time.
#pragma once
#include <cstdint>

#include "sim/devices/zura/perf_counter_block.h"
#include "sim/devices/zura/perf_map.h"

namespace sim {

class EhubBlock : public PerfCounterBlock {
public:
    explicit EhubBlock(Clock& clock) : PerfCounterBlock(clock, kEhubBlockBytes) {}

    uint32_t page_number() const { return static_cast<uint32_t>(value(kEhubPageReg)); }
    bool node_enabled(unsigned node) const { return (value(kEhubEnableReg) >> node) & 1; }
    void set_counter(unsigned counter, uint64_t v) { set(kEhubCounters + 8 * counter, v, 8); }
};

}  // namespace sim
