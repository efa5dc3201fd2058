// The synthesised controller's block form: the LQI feedback with its
// observer, the disturbance observer (the plant's inverse against the
// drive, low-passed, taken off the drive) and the feed-forward (the shaped
// target through the plant's inverse: position, velocity, acceleration),
// whose plant follows the lens temperature.
#include <math.h>
#include <string.h>

#include "camera/foundation/maths/control_math.h"
#include "camera/hardware/actuators/ois_controller_load.h"

namespace {

constexpr float kTsInnerLoop = 0.0002f;

// A lead needs a positive time constant: without one it gives nothing.
void leadOf(float k, float tau, float T, sLeadFilter* f) {
    *f = {};
    if (!(tau > 0)) return;
    sLeadCoeff c{};
    GetAntidampingLeadFilterCoeffs(k, tau, T, &c);
    *f = {c.k, c.p, 0, 0};
}

void innerLeadOf(const sInnerLoopParams& il, float T, sLeadFilter* f) {
    sLeadCoeff c{};
    GetInvILLeadFilterCoeffs(il.gain, -il.pole, kTsInnerLoop, T, &c);
    *f = {c.k, c.p, 0, 0};
}

float term(const sOisTemperatureTerm& t, float dT) { return t.offset + t.c[0] + t.c[1] * dT + t.c[2] * dT * dT; }

bool finite(float v) { return v == v && v - v == 0; }

// The module's alternative resonance, where it is a plant the sample rate
// can hold (below half of it, Q above 0.5).
bool altUsable(const sOisViscoElastic& ve, float fs) {
    return ve.altFr > 0 && ve.altFr < fs / 2 && ve.altQ > 0.5f && finite(ve.altQ);
}

}  // namespace

float COisControllerLoad::runBlocks(float target, float measured) {
    if (!stepState(kRunningBlocks, kRunning, kBlocksUnconfigured, &target)) return 0;
    float reference = target, ff = 0;
    if (mFf.initialised && mOverride) {
        if (mSet->ff.rateLimitOn) {
            const float limit = mSet->ff.rateLimit * 256;
            if (mFf.rateInit) {
                const float d = target - mFf.rateLast;
                if (d > limit) target = mFf.rateLast + limit;
                else if (d < -limit) target = mFf.rateLast - limit;
            }
            mFf.rateInit = true, mFf.rateLast = target;
        }
        sBiquadFilter& sel = mFf.shape[mMotionRate ? 1 : 0];
        const float y1 = sel.y1, y2 = sel.y2;
        const float o0 = CalculateBiquadFilter(target, &mFf.shape[0]),
                    o1 = CalculateBiquadFilter(target, &mFf.shape[1]);
        const float out = mMotionRate ? o1 : o0;
        const float vPrev = (y1 - y2) * mFs, vNow = mFs * (out - y1);
        const float velocity = (vPrev + vNow) / 2, acceleration = mFs * (vNow - vPrev);
        reference = mFf.delay ? mFf.refHist[mFf.delay - 1] : out;
        mFf.refHist[2] = mFf.refHist[1], mFf.refHist[1] = mFf.refHist[0], mFf.refHist[0] = out;
        ff = mFf.k[0] * y1 + mFf.k[1] * velocity + mFf.k[2] * acceleration;
        if (mFf.lead1) ff += CalculateLeadFilter(y1, &mFf.lead[1]);
        if (mFf.lead2) ff += CalculateLeadFilter(y1, &mFf.lead[2]);
        if (mFf.innerLoopLead) ff += CalculateLeadFilter(y1, &mFf.lead[0]);
        ff *= mSet->ff.gain;
    }
    float error = 0;
    float u = runBlocksLQI(reference, measured, &error);
    u = calculateDistObserver(measured, u, error);
    return u + ff;
}

float COisControllerLoad::runBlocksLQI(float r, float y, float* e) {
    float u = -mGains[0] * mXi;
    for (uint32_t k = 0; k < mModal2; ++k) u -= mGains[1 + k] * mXhat[k];
    if (mNotchOn) u = CalculateBiquadFilter(u, &mNotchBq);
    *e = r - y;
    mXi += *e * mTs;
    float yhat = 0;
    for (uint32_t k = 0; k < mModal2; ++k) yhat += mCm[k] * mXhat[k];
    const float meas = mFf.initialised && mOverride ? -*e : y;
    float x[4];
    for (uint32_t i = 0; i < mModal2; ++i) {
        float v = (meas - yhat) * mGains[5 + i] + u * mBm[i];
        for (uint32_t j = 0; j < mModal2; ++j) v += mAm[i][j] * mXhat[j];
        x[i] = v;
    }
    memcpy(mXhat, x, sizeof(float) * mModal2);
    return u;
}

float COisControllerLoad::calculateDistObserver(float y, float u, float e) {
    if (!mDob.initialised) return u;
    const float a = mFf.initialised && mOverride ? -e : y;
    float sum = 0;
    if (mDob.innerLoopLead) sum += CalculateLeadFilter(a, &mDob.lead[0]);
    if (mDob.lead1) sum += CalculateLeadFilter(a, &mDob.lead[1]);
    if (mDob.lead2) sum += CalculateLeadFilter(a, &mDob.lead[2]);
    sum += CalculateBiquadFilter(a, &mDob.invQuad);
    sum -= mDob.delay ? mDob.uHist[mDob.delay - 1] : u;
    const float dist = CalculateLpf1Tustin(sum, &mDob.lpf);
    mDob.uHist[2] = mDob.uHist[1], mDob.uHist[1] = mDob.uHist[0], mDob.uHist[0] = u;
    return u - dist;
}

// The plant's inverse is its zero-order-hold model with, on an inner-loop
// module, the inner loop's lead. Without an inner loop the observer stays
// off: the inverse of the plant it would need is only designed with one.
void COisControllerLoad::initializeDOB(const sNVMUpdateParams* p) {
    const sOisDobParams& d = mSet->dob;
    if (!d.enable || nullParam(p, "initializeDOB") || !mSet->inner.enable || !d.innerLoopLead) return;
    float fr = 0, q = 0;
    plantOf(p, &fr, &q);
    const sOisViscoElastic& ve = p->ve;
    if (ve.dobMode && ve.useAltResonance && altUsable(ve, mFs)) fr = ve.altFr, q = ve.altQ;
    mDob.delay = d.delay > 2 ? 2 : d.delay;
    mDob.innerLoopLead = true;
    mDob.lead1 = d.lead1 && ve.dobMode != 0;
    mDob.lead2 = d.lead2 && ve.dobMode != 0 && ve.dobMode != 1;
    sBiquadPoles roots{};
    GetPlantRootsZOH(fr, q, mTs, &roots);
    sBiquadCoeff inv{};
    GetInvQuadFilterCoeffs(roots, &inv);
    mDob.invQuad = {inv.b0, inv.b1, inv.b2, inv.a1, inv.a2, 0, 0, 0, 0};
    innerLeadOf(mSet->inner, mTs, &mDob.lead[0]);
    leadOf(ve.lead1Param0, ve.lead1Param1, mTs, &mDob.lead[1]);
    leadOf(ve.lead2Param0, ve.lead2Param1, mTs, &mDob.lead[2]);
    sLpf1TustinCoeff lpf{};
    GetFirstOrderLPFTustinFilterCoeffs(d.lpfCutoffHz, d.lpfGain, mTs, &lpf);
    mDob.lpf = {lpf.k, lpf.p, 0, 0};
    mDob.initialised = true;
}

void COisControllerLoad::initializeFeedForward(const sNVMUpdateParams* p) {
    const sOisFeedForwardParams& f = mSet->ff;
    if (!f.enable || nullParam(p, "initializeFeedForward")) return;
    float fr = 0, q = 0;
    plantOf(p, &fr, &q);
    const sOisViscoElastic& ve = p->ve;
    mFf.innerLoopLead = f.innerLoopLead && mSet->inner.enable;
    if (mFf.innerLoopLead) innerLeadOf(mSet->inner, mTs, &mFf.lead[0]);
    mFf.lead1 = f.lead1 && ve.dobMode != 0;
    mFf.lead2 = f.lead2 && ve.dobMode != 0 && ve.dobMode != 1;
    leadOf(ve.lead1Param0, ve.lead1Param1, mTs, &mFf.lead[1]);
    leadOf(ve.lead2Param0, ve.lead2Param1, mTs, &mFf.lead[2]);
    const bool alt = ve.useAltResonance && altUsable(ve, mFs);
    if (alt) fr = ve.altFr, q = ve.altQ;
    if (f.temperatureModel) {
        const float ref = f.referenceC;
        const float cal = ve.dobMode && ve.calTemperature > 0 ? ve.calTemperature : ref, h = cal - ref;
        mFf.omega = f.omega, mFf.halfInvQ = f.halfInvQ;
        memcpy(mFf.leadTerm, f.lead, sizeof mFf.leadTerm);
        // Each term passes through the module's plant at its temperature.
        const auto anchor = [h](sOisTemperatureTerm& t, float value) { t.c[0] += value - term(t, h); };
        anchor(mFf.omega, static_cast<float>(kTwoPi * fr));
        anchor(mFf.halfInvQ, 0.5f / q);
        for (int l = 0; l < 2; ++l) {
            if (!(l == 0 ? mFf.lead1 : mFf.lead2)) continue;
            anchor(mFf.leadTerm[l][0], mFf.lead[1 + l].k);
            anchor(mFf.leadTerm[l][1], mFf.lead[1 + l].p);
        }
        mFf.temperatureOn = true;
        mFf.k[1] = mFf.k[2] = 0;
        updateFeedForwardFiltersWithTemperatureModel(cal);
        mFf.lastTemperature = cal;
    } else {
        const float x = static_cast<float>(1 / (kTwoPi * fr));
        mFf.k[2] = x * x;
        mFf.k[1] = x / q;
    }
    mFf.k[0] = 1;
    for (int b = 0; b < 2; ++b) {
        sBiquadCoeff c{};
        CopyBiquadCoeffsFromTFNumDen(f.num[b], f.den[b], &c);
        mFf.shape[b] = {c.b0, c.b1, c.b2, c.a1, c.a2, 0, 0, 0, 0};
    }
    mFf.delay = f.delay > 3 ? 3 : f.delay;
    mFf.initialised = true;
}

// The plant at the temperature (held to 0-70 °C); a model that gives no
// plant there keeps the gains it had.
void COisControllerLoad::updateFeedForwardFiltersWithTemperatureModel(float degC) {
    const float t = degC < 0 ? 0 : degC > 70 ? 70 : degC, dT = t - mSet->ff.referenceC;
    const float omega = term(mFf.omega, dT), half = term(mFf.halfInvQ, dT);
    if (!(omega > 0) || !finite(omega) || !finite(half)) return;
    const float inv = 1 / omega;
    mFf.k[2] = inv * inv;
    mFf.k[1] = 2 * half * inv;
    for (int l = 0; l < 2; ++l) {
        if (!(l == 0 ? mFf.lead1 : mFf.lead2)) continue;
        mFf.lead[1 + l].k = term(mFf.leadTerm[l][0], dT);
        mFf.lead[1 + l].p = term(mFf.leadTerm[l][1], dT);
    }
}

void COisControllerLoad::updateTemperatureModel(float degC) {
    if (!mFf.temperatureOn || !finite(degC) || fabsf(degC - mFf.lastTemperature) < mSet->ff.stepC) return;
    updateFeedForwardFiltersWithTemperatureModel(degC);
    mFf.lastTemperature = degC;
}

void COisControllerLoad::resetBlocks() {
    memset(mXhat, 0, sizeof mXhat);
    mXi = 0;
    ResetBiquadFilter(&mNotchBq);
    ResetBiquadFilter(&mDob.invQuad);
    for (sLeadFilter& l : mDob.lead) ResetLeadFilter(&l);
    ResetDOBLPFFilter(&mDob.lpf);
    memset(mDob.uHist, 0, sizeof mDob.uHist);
    for (sBiquadFilter& b : mFf.shape) ResetBiquadFilter(&b);
    for (sLeadFilter& l : mFf.lead) ResetLeadFilter(&l);
    memset(mFf.refHist, 0, sizeof mFf.refHist);
    mFf.rateInit = false;
}
