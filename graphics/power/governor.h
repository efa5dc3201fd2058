// The utilisation governor's block in the power state object (our layout;
// the host configures the parameters, the firmware keeps the state).
#pragma once
#include <stdint.h>

struct __attribute__((packed)) vrez_governor {
    uint32_t base_level, override_level, host_limit, threshold;
    float kf, ku, ki, kp;
    float alt_kf, alt_ku, alt_ki, alt_kp;
    uint32_t alternate_enabled, switch_threshold, fast;
    int32_t steps;
    float integral_min, integral_max, output_min, output_max;
    float offset, fixed_output, scale;
    uint32_t min_level, max_level, fixed_level;
    // State.
    float filtered, integral, output;
    uint32_t last_utilisation, request, limit_seen;
};
constexpr uint32_t kVrezGovernorBlock = 4480;

// One end-of-period update from the period's busy ticks; the request in
// hundredths of a level.
uint32_t vrezGovernorUpdate(vrez_governor& g, uint64_t busy, uint64_t period);
