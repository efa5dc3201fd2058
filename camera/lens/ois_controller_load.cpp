#include "camera/lens/ois_controller_load.h"

#include <math.h>
#include <string.h>

namespace {

constexpr double kTwoPi = 6.283185307179586;

// A parameter set of one bucket: its ranges (fr1, q1, fr2, q2 min/max),
// modal defaults (fr1, fr2, Q1, Q2), notch (centre, bandwidth, depth),
// whether the notch is on, and whether the measured fr1 and q1 are taken.
struct sSet {
    const char* name;
    float ranges[8];
    float modal[4];
    float notch[3];
    bool notchOn, takeFr1, takeQ1;
};

// The gains are placeholders (the makers' tunings are not given): a small
// integral gain, no state feedback, a unit observer-free modal input.
constexpr float kGains[17] = {0.05f, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 1, 0};

constexpr sSet kSet0 = {"OIS_Set0_twoMode", {70, 80, 4, 9, 193.1f, 226.7f, 17.5f, 32.5f}, {75, 209.9f, 6, 25},
                        {230, 150, 0.7f}, false, true, true};
constexpr sSet kSet1 = {"OIS_Set1_oneMode", {70, 80, 4, 9, 0, 0, 0, 0}, {75, 0, 6, 0}, {230, 150, 0.7f}, false,
                        true, true};
constexpr sSet kSet2 = {"OIS_Set2_oneModeNotch", {70, 80, 4, 9, 0, 0, 0, 0}, {75, 0, 6, 0}, {230, 150, 0.7f}, true,
                        true, true};

// Sets 0-2 populated; the others zero-filled (a configured controller of
// zero parameters).
const sSet* setOf(int id) {
    static const sSet kZero = {"OIS_Empty", {}, {}, {}, false, false, false};
    return id == 0 ? &kSet0 : id == 1 ? &kSet1 : id == 2 ? &kSet2 : &kZero;
}

bool inside(float v, float lo, float hi) { return v >= lo && v <= hi; }

}  // namespace

COisControllerLoad::COisControllerLoad(const char* name, CObject* parent) : CObject(name, parent) { reset(); }

void COisControllerLoad::setDefaultControlParams(int setId, const sNVMUpdateParams*) {
    if (mRunState > kConfigured) {
        mParamFlags |= kSetWhileRunning;
        return;
    }
    if (setId < 0 || setId > static_cast<int>(kSets) - 1) {
        mRunFlags |= kSetIdRange;
        return;
    }
    const sSet* s = setOf(setId);
    mSetName = s->name;
    mBucket = 0;
    memcpy(mRanges, s->ranges, sizeof mRanges);
    memcpy(mModal, s->modal, sizeof mModal);
    memcpy(mNotch, s->notch, sizeof mNotch);
    memcpy(mGains, kGains, sizeof mGains);
    mNotchOn = s->notchOn;
    computeControllerMatrices();
    reset();
    mRunState = kConfigured;
}

void COisControllerLoad::updateControlParamsWithNVM(const sNVMUpdateParams* p) {
    if (mRunState != kConfigured || !p) {
        mRunFlags |= kNvmUnconfigured;
        return;
    }
    bool applied = false;
    if (inside(p->fr1, mRanges[0], mRanges[1])) mModal[0] = p->fr1, applied = true;
    else mParamFlags |= kFr1Range;
    if (inside(p->q1, mRanges[2], mRanges[3])) mModal[2] = p->q1, applied = true;
    else mParamFlags |= kQ1Range;
    if (applied) computeControllerMatrices();
}

// The integrator row, the observer's modal rows of each mode (a rotation
// of its discrete poles) and, with the notch, two more states.
void COisControllerLoad::computeControllerMatrices() {
    memset(mM, 0, sizeof mM), memset(mN, 0, sizeof mN), memset(mCc, 0, sizeof mCc);
    mModes = mModal[1] > 0 ? 2 : 1;
    mModal2 = 2 * mModes;
    mStates = mModal2 + 1;
    mTotal = mStates + (mNotchOn ? 2 : 0);
    const float T = mTs, ki = mGains[0];
    mM[0][0] = 1;
    mN[0][0] = T, mN[0][1] = -T;
    for (uint32_t i = 0; i < mModal2; ++i) mN[1 + i][1] = mGains[5 + i];
    for (uint32_t j = 0; j < mStates; ++j) mCc[j] = -mGains[j];
    for (uint32_t i = 0; i < mModes; ++i) {
        const uint32_t c = 2 * i;
        const double fr = mModal[i], Q = mModal[2 + i] > 0 ? mModal[2 + i] : 1;
        const double w0 = kTwoPi * fr, zeta = 0.5 / Q, g = sqrt((1 + zeta) * (1 - zeta));
        const double rho = exp(-zeta * w0 * T), s = sin(w0 * g * T), co = cos(w0 * g * T);
        const double a = rho * co, b = rho * s;
        mM[1 + c][1 + c] = static_cast<float>(a), mM[1 + c][2 + c] = static_cast<float>(b);
        mM[2 + c][1 + c] = static_cast<float>(-b), mM[2 + c][2 + c] = static_cast<float>(a);
        mM[1 + c][0] = -ki * mGains[9 + i];
    }
    if (mNotchOn) {
        const uint32_t n = mStates;
        const double c = cos(kTwoPi * mNotch[0] * T), t = tan(3.141592653589793 * mNotch[1] * T);
        const double h = (1 - t) / (1 + t), d = mNotch[2], m = 1 - d / 2 + (d / 2) * h;
        mM[n][n] = static_cast<float>((1 + h) * c), mM[n][n + 1] = static_cast<float>(-h), mM[n + 1][n] = 1;
        for (uint32_t i = 0; i < n; ++i) mM[n][i] = mCc[i];
        for (uint32_t i = 0; i < n; ++i) mCc[i] = static_cast<float>(m * mM[n][i]);
        mCc[n] = static_cast<float>(-(1 + h) * c * (1 - m));
        mCc[n + 1] = static_cast<float>((d / 2 + (1 - d / 2) * h) - m * h);
    }
}

float COisControllerLoad::step(float target, float measured) {
    float out = 0, x[kMaxTotal];
    for (uint32_t j = 0; j < mTotal; ++j) out += mCc[j] * mX[j];
    for (uint32_t i = 0; i < mTotal; ++i) {
        float v = mN[i][0] * target + mN[i][1] * measured;
        for (uint32_t j = 0; j < mTotal; ++j) v += mM[i][j] * mX[j];
        x[i] = v;
    }
    memcpy(mX, x, sizeof x);
    return out;
}

// The ramp of a recovery: 2 % of what is left to the end each step.
float COisControllerLoad::run(float target, float measured) {
    if (mRunState == kRecovery) {
        mRecovery[0] = static_cast<int32_t>(0.02f * static_cast<float>(mRecovery[1] - mRecovery[0]) + mRecovery[0]);
        target = static_cast<float>(mRecovery[0]);
    } else if (mRunState == kRunningBlocks) {
        mRunFlags |= kStepMixed;
        return 0;
    } else if (mRunState == kUnconfigured) {
        mRunFlags |= kRunUnconfigured;
        return 0;
    } else {
        mRunState = kRunning;
    }
    return step(target, measured);
}

float COisControllerLoad::runBlocks(float target, float measured) {
    if (mRunState == kRecovery) {
        mRecovery[0] = static_cast<int32_t>(0.02f * static_cast<float>(mRecovery[1] - mRecovery[0]) + mRecovery[0]);
        target = static_cast<float>(mRecovery[0]);
    } else if (mRunState == kRunning) {
        mRunFlags |= kStepMixed;
        return 0;
    } else if (mRunState == kUnconfigured) {
        mRunFlags |= kBlocksUnconfigured;
        return 0;
    } else {
        mRunState = kRunningBlocks;
    }
    return step(target, measured);
}

void COisControllerLoad::reset() {
    memset(mX, 0, sizeof mX);
    mParamFlags = mRunFlags = 0;
    if (mRunState != kUnconfigured) mRunState = kConfigured;
}

void COisControllerLoad::setEsdRecoveryModeParmas(int32_t start, int32_t end) {
    mRecovery[0] = start, mRecovery[1] = end;
    mRunState = kRecovery;
}
