// The IDOL feed-forward controller and the drive saturation.
#include <math.h>

#include "camera/hardware/actuators/aps_controller.h"

// Recomputes coefficients for the current mT, so call it again after setSampleTime. A null model
// keeps the previous filters.
void CApsControllerIDOL::updatePlantModel(idolModel_t* m) {
    if (!m) return;
    mModel = *m;
    sStateSpace2nd r, p;
    C2dReso2ndOrderModel(m->refF0, m->refZeta, mT, &r);
    sBiquadFilter& ref = mFilters.reference;
    ref.b0 = 0;
    ref.b1 = r.b1;
    // Comes from reducing the two-state model to its position output; a1 and a2 carry the sign of
    // terms added in the recursion.
    ref.b2 = r.a12 * r.b2 - r.a22 * r.b1;
    ref.a1 = r.a11 + r.a22;
    ref.a2 = -(r.a11 * r.a22 - r.a12 * r.a21);
    C2dReso2ndOrderModel(m->f0, m->zeta, mT, &p);
    sBiquadFilter& inv = mFilters.inverse;
    // The exact inverse would need the next sample, so this is the inverse delayed by one step.
    // Its pole is the plant's discrete zero, and p.b1 must not be zero.
    inv.b0 = 1 / p.b1;
    inv.b1 = -(p.a11 + p.a22) / p.b1;
    inv.b2 = (p.a11 * p.a22 - p.a12 * p.a21) / p.b1;
    inv.a1 = p.a22 - p.a12 * p.b2 / p.b1;
    inv.a2 = 0;
    mFilters.lead1.k = m->lead1Gain;
    mFilters.lead1.p = m->lead1Pole;
    mFilters.lead2.k = m->lead2Gain;
    mFilters.lead2.p = m->lead2Pole;
}

float CApsControllerIDOL::run(float target, float) {
    const float r = CalculateBiquadFilter(target, &mFilters.reference);
    return CalculateBiquadFilter(r, &mFilters.inverse) + CalculateLeadFilter(r, &mFilters.lead1) +
           CalculateLeadFilter(r, &mFilters.lead2);
}

void CApsControllerIDOL::reset() {
    ResetBiquadFilter(&mFilters.reference);
    ResetBiquadFilter(&mFilters.inverse);
    ResetLeadFilter(&mFilters.lead1);
    ResetLeadFilter(&mFilters.lead2);
}

void CApsControllerIDOL::getIDOLController(idolController_t* out) {
    if (out) *out = mFilters;
}

int32_t ApsDriveFromFloat(float v, int32_t limit, uint32_t* clipped) {
    const float l = static_cast<float>(limit);
    // NaN fails both comparisons, hence its own test before the cast. With limit 511, 600 gives
    // 511 and counts, while -3.7 gives -3.
    if (isnan(v) || v > l || v < -l) {
        if (clipped) ++*clipped;
        return isnan(v) ? 0 : v > 0 ? limit : -limit;
    }
    return static_cast<int32_t>(v);
}
