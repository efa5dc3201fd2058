// The PMU registers of the neural engine's five power domains: u32 at
// 0x23B70C008 + 8 * domain (the power manager's domain block, pmu_domains.h).
#pragma once
#include "sim/devices/pmu_domains.h"

namespace sim {

class NeuralPowerDomains : public PmuDomains {
public:
    static constexpr uint64_t kBase = 0x23B70C008ull;
    static constexpr unsigned kDomains = 5;

    explicit NeuralPowerDomains(Clock& clock) : PmuDomains(clock, kBase, kDomains) {}
};

}  // namespace sim
