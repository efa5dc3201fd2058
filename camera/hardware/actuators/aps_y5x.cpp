// Y5X: a fixed core around the chip's inner position loop; its feed-
// forward is the inverse of the closed inner-loop plant on the low-passed
// target with the plant model's viscoelastic leads, its disturbance
// observer the same inverse on the measured position.
#include <math.h>

#include "camera/hardware/actuators/aps_controllers.h"
#include "camera/foundation/maths/blaslite.h"

namespace {

constexpr float kT = 0.001f;

// Writes coefficients and leaves the filter's running state alone, so the corner can change
// between samples. As a2 is added in the recursion, it holds the negated pole product.
void setLowPass(float hz, sBiquadFilter* f) {
    sBiquadPoles r;
    GetPlantRoots(hz, 0.5f / 0.9f, kT, &r);
    const double sz = (r.zero[0] + r.zero[1]).re, pz = (r.zero[0] * r.zero[1]).re;
    f->b0 = static_cast<float>(r.gain);
    f->b1 = static_cast<float>(-r.gain * sz);
    f->b2 = static_cast<float>(r.gain * pz);
    f->a1 = static_cast<float>((r.pole[0] + r.pole[1]).re);
    f->a2 = static_cast<float>(-(r.pole[0] * r.pole[1]).re);
}

float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

CApsControllerPositionStabilizationY5X::CApsControllerPositionStabilizationY5X(const sApsY5xConfig& c) : mC(c) {
    mInner.enable = 1;
    mInner.gain = 6.0f;
    mInner.pole = -0.5095f;
    mInner.notch[0].values[0] = mInner.notch[1].values[0] = 1.0f;
    // Both filters start from the same coefficients but run on different signals: mL1 smooths the
    // observer's viscoelastic leads, mDobLpf the drive that was sent.
    mL1 = {0.09906318f, 0.8018736f, 0, 0};
    mDobLpf = mL1;
    setCorner(70);
}

void CApsControllerPositionStabilizationY5X::setCorner(float hz) {
    // An unchanged corner costs no root calculation, which matters because setZTarget comes here
    // on each call.
    if (hz == mCorner) return;
    mCorner = hz;
    setLowPass(hz, &mFfLpf);
}

void CApsControllerPositionStabilizationY5X::setControlArch(APSControlArchTypes t) {
    CApsArchMember::setControlArch(t);
    // Tests mArch, so the base class has to store the new type first. The next setZTarget may
    // choose another corner.
    if (mArch == eApsArchFfDob) setCorner(150);
}

void CApsControllerPositionStabilizationY5X::setZTarget(float z) {
    // A step of more than 70 gets the slower 70 Hz low-pass, a smaller one 150 Hz: going from 100
    // to 180 selects 70 Hz, from 100 to 170 exactly still 150 Hz.
    setCorner(fabsf(z - mLastZ) > 70 ? 70.0f : 150.0f);
    mLastZ = z;
}

void CApsControllerPositionStabilizationY5X::setNVMParameters(CNVMAPSControllerParam* p) {
    if (!p) return;
    const float x = p->q;
    // Maps q linearly onto the gain range: with limits 10 and 20 and gains 4 to 8, q = 15 gives 6.
    // An empty q range is caught first, which also keeps the division below from a zero divisor.
    // The inverse filters take up the new gain at the next plantRoots.
    if (mC.qHigh <= mC.qLow) mG0 = 6.0f;
    else if (x <= mC.qLow) mG0 = mC.gainMin;
    else if (x >= mC.qHigh) mG0 = mC.gainMax;
    else mG0 = mC.gainMin + (x - mC.qLow) / (mC.qHigh - mC.qLow) * (mC.gainMax - mC.gainMin);
    mG0 = clampf(mG0, mC.gainMin, mC.gainMax);
}

float CApsControllerPositionStabilizationY5X::getILGain(float) { return clampf(mG0, mC.gainMin, mC.gainMax); }

void CApsControllerPositionStabilizationY5X::getInnerLoopParams(sInnerLoopParams* p) {
    if (p) *p = mInner;
}

void CApsControllerPositionStabilizationY5X::plantRoots(const idolModel_t& m) {
    // Written as negated comparisons so that NaN is refused too; both inverses then keep their
    // earlier coefficients.
    if (!(m.f0 > 0) || !(m.zeta > 0)) return;
    sBicubePoles r;
    // The plant is taken with the inner loop closed around it, so the roots depend on mInner.pole
    // and on the gain from setNVMParameters. Damping becomes a quality factor: zeta 0.25 gives 2.
    GetPlantRootsWithInnerLoop(m.f0, 0.5f / m.zeta, mInner.pole, getILGain(0), kT, &r);
    sBicubeCoeff c;
    GetInvCubicFilterCoeffs(r, &c);
    // Same coefficients, separate states: one inverse runs on the low-passed target, the other on
    // the measured position.
    sBicubeFilter* const both[] = {&mFfInverse, &mDobInverse};
    for (sBicubeFilter* f : both) {
        f->b0 = c.b0, f->b1 = c.b1, f->b2 = c.b2, f->b3 = c.b3;
        f->a1 = c.a1, f->a2 = c.a2, f->a3 = c.a3;
    }
}

void CApsControllerPositionStabilizationY5X::setPlantModel(idolModel_t* m) {
    if (!m) return;
    // The update loads both inverses and the feed-forward leads; the observer's leads change here
    // alone, so a plain updatePlantModel leaves them as they were.
    updatePlantModel(m);
    mDobLead[0].k = m->lead1Gain, mDobLead[0].p = m->lead1Pole;
    mDobLead[1].k = m->lead2Gain, mDobLead[1].p = m->lead2Pole;
}

void CApsControllerPositionStabilizationY5X::updatePlantModel(idolModel_t* m) {
    if (!m) return;
    mModel = *m;
    plantRoots(mModel);
    mFfLead[0].k = m->lead1Gain, mFfLead[0].p = m->lead1Pole;
    mFfLead[1].k = m->lead2Gain, mFfLead[1].p = m->lead2Pole;
}

float CApsControllerPositionStabilizationY5X::run(float target, float measured) {
    const sApsStateSpace4& m = aps_tables::kY5x;
    const float u[2] = {target, measured};
    const float y = blaslite_dot<4>(m.C, mX) + blaslite_dot<2>(m.D, u);
    // The new state is built apart from mX because each row of A needs the whole old state.
    float next[4] = {};
    blaslite_matrix_vector_mul_add<4, 4>(BlasliteNoTrans, m.A, mX, next);
    blaslite_matrix_vector_mul_add<4, 2>(BlasliteNoTrans, m.B, u, next);
    for (int i = 0; i < 4; ++i) mX[i] = next[i];
    return y;
}

float CApsControllerPositionStabilizationY5X::run(float target, float measured, float* ff) {
    float fb = 0, drive = 0;
    // Runs for every architecture, so the filter and its history are current when the architecture
    // changes.
    const float lp = CalculateBiquadFilter(target, &mFfLpf);
    // Read before the shift, this is the low-passed target from two samples ago.
    const float late = mHistory[1];
    mHistory[1] = mHistory[0];
    mHistory[0] = lp;
    if (FeedsFilteredTarget()) fb = run(late, measured);
    else if (FeedsRawTarget()) fb = run(target, measured);
    if (FfFiltered())
        drive = CalculateBicubeFilter(lp, &mFfInverse) + CalculateLeadFilter(lp, &mFfLead[0]) +
                CalculateLeadFilter(lp, &mFfLead[1]);
    else if (mArch == eApsArchPassThrough) drive = target;
    if (mDob) {
        const float leads = CalculateLeadFilter(measured, &mDobLead[0]) + CalculateLeadFilter(measured, &mDobLead[1]);
        // Implied drive plus smoothed leads, less the drive of two samples back, is taken off as
        // the disturbance. mZ[1] must be read before the shift below.
        fb -= CalculateBicubeFilter(measured, &mDobInverse) + CalculateLpf1Tustin(leads, &mL1) - mZ[1];
        mZ[1] = mZ[0];
        mZ[0] = CalculateLpf1Tustin(fb + drive, &mDobLpf);
    }
    if (ff) *ff = drive;
    return fb;
}

void CApsControllerPositionStabilizationY5X::reset() {
    for (float& x : mX) x = 0;
    mHistory[0] = mHistory[1] = mZ[0] = mZ[1] = 0;
    ResetBiquadFilter(&mFfLpf);
    ResetBicubeFilter(&mFfInverse);
    ResetBicubeFilter(&mDobInverse);
    for (int i = 0; i < 2; ++i) {
        ResetLeadFilter(&mFfLead[i]);
        ResetLeadFilter(&mDobLead[i]);
    }
    ResetDOBLPFFilter(&mL1);
    ResetDOBLPFFilter(&mDobLpf);
    // A start of −200 makes a first target above −130 count as a large step, so it gets the 70 Hz
    // corner.
    mLastZ = -200;
    setCorner(70);
}
