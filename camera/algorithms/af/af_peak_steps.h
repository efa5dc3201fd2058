// Peak tracking's step sizes: the speed table, the steps a tracking starts
// with and the bounded move towards its target.
#pragma once
#include <stdint.h>

namespace af {

// Per speed index {first-phase step, second-phase step}; entry 10 also
// bounds every other entry's steps.
struct sFocusPeakTrackingSpeedTable {
    static constexpr unsigned kEntries = 11;
    uint32_t entry[kEntries][2];
};

const sFocusPeakTrackingSpeedTable& DefaultPeakTrackingSpeedTable();

struct PeakTrackingSteps {
    uint32_t coarse, fine, step;  // first phase, second phase, the step a group uses
    uint32_t speedOverride;       // kept from one start to the next
};

// The steps of a tracking's start. `table` null is the built-in one; a lens
// step of 0 or not finite leaves the table's steps unscaled.
PeakTrackingSteps PeakTrackingStartSteps(const sFocusPeakTrackingSpeedTable* table, unsigned speedIndex,
                                         uint32_t speedOverride, bool newStats, float lensStepMicrons);

// A later group's step: the coarse step capped at entry 10's.
uint32_t PeakTrackingCoarseStepCap(const sFocusPeakTrackingSpeedTable* table, uint32_t coarse, bool newStats,
                                   float lensStepMicrons);

// The second-phase step: the fine step capped at entry 10's.
uint32_t PeakTrackingFineStepCap(const sFocusPeakTrackingSpeedTable* table, uint32_t fine, bool newStats,
                                 float lensStepMicrons);

// One frame's move from `from` towards `to`: 64 steps while far, fewer as
// the distance shrinks, the target itself once within a step.
uint16_t PeakTrackingBoundedMove(uint16_t from, uint16_t to);

// The change from b to a in percent of b, truncated; 0 when b is 0.
inline uint64_t PeakTrackingPercent(uint64_t a, uint64_t b) {
    if (!b) return 0;
    const uint64_t d = a > b ? a - b : b - a;
    return static_cast<uint64_t>(static_cast<long double>(d) * 100 / b);
}
inline double PeakTrackingPercent(double a, double b) {
    const double p = b != 0 ? (a > b ? a - b : b - a) * 100 / b : 0;
    return p == p && p < 1e300 && p > -1e300 ? p : 0;  // not finite: no change
}

}  // namespace af
