// Y3X's feed-forward and disturbance-observer paths around the observer
// member: the target's low-pass and the plant's inverse combined with it,
// and the observer's inverse plant over its first-order low-pass.
#include "camera/hardware/actuators/aps_controllers.h"

namespace {

// The filter gain·(z − zero0)(z − zero1)/((z − pole0)(z − pole1)) itself.
void forwardQuad(const sBiquadPoles& r, sBiquadFilter* f) {
    // The roots are taken as real or conjugate pairs, so sum and product are real and .re drops
    // nothing. Feedback terms carry the sign that adds them: poles 0.9 ± 0.1i have sum 1.8 and
    // product 0.82, giving a1 = 1.8 and a2 = −0.82.
    const double sz = (r.zero[0] + r.zero[1]).re, pz = (r.zero[0] * r.zero[1]).re;
    const double sp = (r.pole[0] + r.pole[1]).re, pp = (r.pole[0] * r.pole[1]).re;
    f->b0 = static_cast<float>(r.gain);
    f->b1 = static_cast<float>(-r.gain * sz);
    f->b2 = static_cast<float>(r.gain * pz);
    f->a1 = static_cast<float>(sp);
    f->a2 = static_cast<float>(-pp);
}

void setBicube(const sBicubePoles& r, sBicubeFilter* f) {
    sBicubeCoeff c;
    GetInvCubicFilterCoeffs(r, &c);
    f->b0 = c.b0, f->b1 = c.b1, f->b2 = c.b2, f->b3 = c.b3;
    f->a1 = c.a1, f->a2 = c.a2, f->a3 = c.a3;
}

}  // namespace

CApsControllerPositionStabilizationY3X::CApsControllerPositionStabilizationY3X(const sApsAdaptiveConfig& c)
    : CApsObserverMember(c) {
    setOVKDLPF(80, 0.9f);
    setDOBLPF(0.19812636f, 0.8018736f);
}

// The roots are kept beside the filter because setNVMParameters builds the feed-forward inverse
// from them; a new corner reaches that inverse at the next such call.
void CApsControllerPositionStabilizationY3X::setOVKDLPF(float f, float zeta) {
    GetPlantRootsZOH(f, 0.5f / zeta, 0.001f, &mFfLpfRoots);
    forwardQuad(mFfLpfRoots, &mFfLpf);
}

void CApsControllerPositionStabilizationY3X::setDOBLPF(float k, float p) {
    // Stored ahead of the plant test, so that setNVMParameters can pass them back in once there is
    // a plant. k is a divisor below and must not be 0.
    mDobLpf.k = k;
    mDobLpf.p = p;
    if (mF0 <= 0) return;  // no plant yet
    sBiquadPoles plant;
    // The inverse plant times the low-pass has three zeros over two poles and would need the next
    // sample; the root at z = 0 adds the one-sample delay that makes it computable.
    GetPlantRootsZOH(mF0, mQ, mT, &plant);
    // (1/plant)·k(z + 1)/(z − p): the inverse of gain/k·(z)(z − zero)(z − p)
    // over (z − pole0)(z − pole1)(z + 1).
    sBicubePoles dob{plant.gain / k,
                     {CComplex(0, 0), plant.zero[0], CComplex(p, 0)},
                     {plant.pole[0], plant.pole[1], CComplex(-1, 0)}};
    setBicube(dob, &mDobInverse);
}

void CApsControllerPositionStabilizationY3X::setNVMParameters(CNVMAPSControllerParam* p) {
    if (!p) return;
    mF0 = p->f0;
    mQ = p->q;
    sBiquadPoles plant;
    GetPlantRootsZOH(mF0, mQ, mT, &plant);
    // low-pass / plant, as the inverse of plant / low-pass.
    const sBiquadPoles& l = mFfLpfRoots;
    sBicubePoles ff{
        plant.gain / l.gain, {plant.zero[0], l.pole[0], l.pole[1]}, {l.zero[0], plant.pole[0], plant.pole[1]}};
    setBicube(ff, &mFfInverse);
    // Comes after mF0 and mQ are set, to rebuild the observer's inverse for the new plant.
    setDOBLPF(mDobLpf.k, mDobLpf.p);
}

float CApsControllerPositionStabilizationY3X::run(float target, float measured, float* ff) {
    float fb = 0, drive = 0;
    if (FeedsFilteredTarget()) {
        // Shifts from the oldest end so no entry is overwritten before it is copied; the core then
        // gets the filtered target one sample late.
        for (int i = 4; i > 0; --i) mHistory[i] = mHistory[i - 1];
        mHistory[0] = CalculateBiquadFilter(target, &mFfLpf);
        fb = run(mHistory[1], measured);
    } else if (FeedsRawTarget()) {
        fb = run(target, measured);
    }
    // Takes the raw target, since mFfInverse already contains the low-pass.
    if (FfFiltered()) drive = CalculateBicubeFilter(target, &mFfInverse);
    else if (mArch == eApsArchPassThrough) drive = target;
    if (mDob) {
        // The drive the measured motion implies, less the drive sent two samples ago, is the
        // disturbance: 5 against 3 lowers fb by 2.
        fb -= CalculateBicubeFilter(measured, &mDobInverse) - mZ[1];
        mZ[1] = mZ[0];
        // Filtered after the correction, so the observer remembers the whole drive, feed-forward
        // included.
        mZ[0] = CalculateLpf1Tustin(fb + drive, &mDobLpf);
    }
    if (ff) *ff = drive;
    return fb;
}

void CApsControllerPositionStabilizationY3X::reset() {
    CApsObserverMember::reset();
    ResetBiquadFilter(&mFfLpf);
    ResetBicubeFilter(&mFfInverse);
    ResetBicubeFilter(&mDobInverse);
    ResetDOBLPFFilter(&mDobLpf);
    for (float& h : mHistory) h = 0;
    mZ[0] = mZ[1] = 0;
}
