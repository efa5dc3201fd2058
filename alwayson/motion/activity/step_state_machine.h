// The step detector's step state (plain code): whether an activity session
// is on (states 1-3) and, within it, whether steps are being confirmed
// (3), were (2), or none (1). Each run's update gives the confirmation,
// the steps added, the 100 Hz band energy and whether the device lies
// still; the output is the number of the row taken.
#pragma once
#include <stdint.h>

#include "alwayson/motion/activity/sample_preprocessor.h"
#include "alwayson/motion/core/state_machine.h"

inline constexpr uint64_t kMtqStepStateRows = 13;

struct MtqStepRunUpdate {
    int32_t confirmCount;
    int32_t stepsAdded;
    float energy;
    uint8_t still;
};

struct MtqStepStateMachine {
    MtqStateMachine machine;  // first: guards and actions reach the owner through it
    uint8_t output = 0;
    int32_t noStepRuns = 0;  // consecutive updates without a confirmed step
    MtqStepRunUpdate update = {};

    MtqStepStateMachine();
    void sessionStart() { post(0); }
    void sessionEnd() { post(1); }
    void runUpdate(const MtqStepRunUpdate& u);
    void post(uint8_t event) { MtqStateMachine::dispatch(&machine, event, nullptr); }
};

// Whether the 50 Hz axes lie still: the least, over the newest 32
// positions, of the three axes' summed variance over the 25 samples ending
// there, under 0.00722 (never with fewer than 25 samples held).
bool mtq_axes_still(const MtqAxesRing& ring50);
