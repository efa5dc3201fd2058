/*
 * Refits the sphere to the sampler's field ring, then either empties both rings, so that
 * collection starts again, or scores the fit and tests whether it is plausible.
 */
#include "alwayson/motion/calibration/compass_evaluation.h"

#include <math.h>

#include "alwayson/motion/core/binary_log.h"

MtqCompassEvaluation mtqEvaluateCompassFit(MtqCompassSampler& sampler, MtqSphereFit& fit, float rmsLimit,
                                           float reference) {
    MtqCompassEvaluation out = {MtqCompassEvaluation::kImplausible, {}};
    mtqFitSphere(sampler.fields, fit);
    if (!(fit.radius > 0)) MTQ_LOG0(1, "invalid radius, bailing!");
    float rms = sqrtf(fit.cost / float(sampler.fields.count));
    // Negated so that a NaN rms also counts as a poor fit.
    if (!(rms < rmsLimit)) {
        sampler.clearRings();
        out.result = MtqCompassEvaluation::kEmptied;
        return out;
    }
    MtqVec3 gravity = sampler.hasGravity ? sampler.gravity : MtqVec3{0, 0, 0};
    MtqCompassRecord candidate = mtqcompass::candidate(sampler.fields, fit, gravity);
    out.scored = mtqcompass::score(candidate, kMtqCompassCandidate, reference);
    // The offset limit is the same range - 60 that the sampler puts on a sample's length.
    if (mtqcompass::plausible(out.scored, sampler.range - 60.0f)) out.result = MtqCompassEvaluation::kCandidate;
    return out;
}
