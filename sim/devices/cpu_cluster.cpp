/*
 * Serves the doorbell and release registers that start and interrupt a group of cores. Trigger and
 * clear writes both end in set_pending(), which masks the bits and then drives the IPI inputs from
 * pending_, so the lines follow that one field. A release does nothing until arm() has supplied an
 * entry.
 */
#include "sim/devices/cpu_cluster.h"

#include "sim/soc.h"

namespace sim {

uint64_t CpuCluster::read(uint64_t offset, unsigned) {
    if (offset + kTrigger == kRelease) {
        uint32_t started = 0;
        for (unsigned i = 0; i < soc_.cpu_count() && i < 32; ++i) started |= soc_.cpu(i).started ? 1u << i : 0;
        return started;
    }
    return pending_;
}

void CpuCluster::write(uint64_t offset, unsigned, uint64_t value) {
    uint32_t bits = static_cast<uint32_t>(value);
    switch (offset + kTrigger) {
        case kTrigger:
            // Counts newly raised bits only: with pending_ at 1, writing 3 adds one. This has to
            // precede set_pending(), which changes pending_.
            rung_ += static_cast<unsigned>(__builtin_popcount(bits & ~pending_));
            set_pending(pending_ | bits);
            return;
        case kClear: set_pending(pending_ & ~bits); return;
        case kRelease: release(bits); return;
        default: return;
    }
}

// Bits of cores that do not exist are dropped.
void CpuCluster::set_pending(uint32_t bits) {
    // Shifting a 32-bit one by 32 is undefined, hence the separate all-ones case.
    uint32_t cores = soc_.cpu_count() >= 32 ? ~0u : (1u << soc_.cpu_count()) - 1;
    pending_ = bits & cores;
    for (unsigned i = 0; i < soc_.cpu_count() && i < 32; ++i) soc_.cpu(i).set_ipi((pending_ >> i) & 1);
}

void CpuCluster::release(uint32_t bits) {
    if (!entry_) return;
    Cpu& first = soc_.cpu(0);
    for (unsigned i = 1; i < soc_.cpu_count() && i < 32; ++i) {
        Cpu& core = soc_.cpu(i);
        if (!((bits >> i) & 1) || core.started) continue;
        core.load_address = first.load_address;
        core.loader_argument = first.loader_argument;
        auto entry = entry_;
        uint64_t argument = first.loader_argument;
        soc_.start_cpu(i, [entry, argument] { entry(argument); });
    }
}

}  // namespace sim
