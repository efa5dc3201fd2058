// One fit of the collected compass samples and what becomes of it (plain
// code): a poor fit empties the rings, a plausible one is offered to the
// acceptance machine as a scored candidate.
#pragma once
#include "alwayson/motion/calibration/compass_coverage.h"
#include "alwayson/motion/calibration/compass_sampler.h"

struct MtqCompassEvaluation {
    enum Result : uint8_t { kEmptied, kImplausible, kCandidate };
    Result result;
    MtqCompassRecord scored;
};

// `fit` carries the previous cost into a failed fit. `rmsLimit` is 4.0
// (2.0 once tightened); `reference` the expected field strength.
MtqCompassEvaluation mtqEvaluateCompassFit(MtqCompassSampler& sampler, MtqSphereFit& fit, float rmsLimit,
                                           float reference);
