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

// The second-phase step: the fine step capped at entry 10's.
uint32_t PeakTrackingFineStepCap(const sFocusPeakTrackingSpeedTable* table, uint32_t fine, bool newStats,
                                 float lensStepMicrons);

// One frame's move from `from` towards `to`: 64 steps while far, fewer as
// the distance shrinks, the target itself once within a step.
uint16_t PeakTrackingBoundedMove(uint16_t from, uint16_t to);

}  // namespace af
