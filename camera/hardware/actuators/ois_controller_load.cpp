#include "camera/hardware/actuators/ois_controller_load.h"

#include <math.h>
#include <string.h>

#include "camera/foundation/maths/control_math.h"
#include "framework/log/logger.h"

namespace {

bool inside(float v, float lo, float hi) { return v >= lo && v <= hi; }

}  // namespace

// A block set up without the module's record: the line, nothing set up.
bool COisControllerLoad::nullParam(const void* p, const char* op) const {
    if (p) return false;
    if (DbgLevel() >= kDbgLevelError) CLogger::Print("%s: %s: Invalid NULL param\n", Name(), op);
    return true;
}

namespace {

float quadratic(const float* c, float x) { return c[0] + c[1] * x + c[2] * x * x; }

}  // namespace

COisControllerLoad::COisControllerLoad(const char* name, CObject* parent)
    : CObject(name, parent), mSet(&OisLoadSet(kSets)) {
    reset();
}

void COisControllerLoad::setDefaultControlParams(int setId, const sNVMUpdateParams* p) {
    if (mRunState > kConfigured) {
        mParamFlags |= kSetWhileRunning;
        return;
    }
    if (setId < 0 || setId > static_cast<int>(kSets) - 1) {
        mRunFlags |= kSetIdRange;
        return;
    }
    const sOisLoadSet& s = OisLoadSet(static_cast<uint32_t>(setId));
    mSet = &s;
    const uint32_t n = s.buckets < 1 ? 1 : s.buckets > 5 ? 5 : s.buckets;
    mBucket = 0;
    if (n >= 2 && p && p->fr1 > s.bucket[0].ranges[0]) {
        if (p->fr1 >= s.bucket[n - 1].ranges[1]) mBucket = n - 1;
        else
            while (mBucket < n - 1 && s.bucket[mBucket].ranges[1] < p->fr1) ++mBucket;
    }
    const sOisLoadBucket& b = s.bucket[mBucket];
    memcpy(mRanges, b.ranges, sizeof mRanges);
    memcpy(mModal, b.modal, sizeof mModal);
    memcpy(mGains, b.gains, sizeof mGains);
    memcpy(mNotch, s.notch, sizeof mNotch);
    mInfo[0] = mInfo[1] = 0;
    mNotchOn = s.modes[0] != 0;
    mDob = {};
    mFf = {};
    mNvmApplied = false;
    computeControllerMatrices();
    reset();
    mRunState = kConfigured;
}

// The measured fr1 and q1 where the set's ranges hold them and they are a
// plant at all (a Q of 0.5 or less has no resonance); the modal defaults
// otherwise.
void COisControllerLoad::plantOf(const sNVMUpdateParams* p, float* fr, float* q) const {
    *fr = inside(p->fr1, mRanges[0], mRanges[1]) && p->fr1 > 0 ? p->fr1 : mModal[0];
    *q = inside(p->q1, mRanges[2], mRanges[3]) && p->q1 > 0.5f ? p->q1 : mModal[2];
}

// The measured plant closed by the inner loop: its resonant pole as a
// frequency and Q, consistent when near the measurement.
bool COisControllerLoad::rootsConsistent(const sNVMUpdateParams* p, float* f, float* q) const {
    sBicubePoles r{};
    GetPlantRootsWithInnerLoop(p->fr1, p->q1, mSet->inner.pole, mSet->inner.gain, mTs, &r);
    int k = 0;
    for (int i = 1; i < 3; ++i)
        if (fabs(r.pole[i].im) > fabs(r.pole[k].im)) k = i;
    CComplex s;
    GetAnalogFromDiscreteComplex(r.pole[k], mTs, &s);
    GetFandQFromContinuousPole(s, f, q);
    return *f > 0.9f * p->fr1 && *f<1.3f * p->fr1&& * q> 0.3f && *q < p->q1;
}

void COisControllerLoad::updateControlParamsWithNVM(const sNVMUpdateParams* p) {
    if (mRunState != kConfigured) {
        mRunFlags |= kNvmUnconfigured;
        return;
    }
    if (mSet->ff.enable) initializeFeedForward(p), mStepBlocks = true;
    if (mSet->dob.enable) initializeDOB(p), mStepBlocks = true;
    // Without a record the controller keeps the set's plant.
    if (!p) return;
    float f = 0, q = 0;
    bool consistent = false;
    // Only an inner-loop mapping reads the closed plant.
    if (mSet->inner.enable) {
        consistent = rootsConsistent(p, &f, &q);
        if (!consistent) mParamFlags |= kRootsInconsistent;
    }
    bool applied = false;
    mapPlant(p, consistent, f, q, &applied);
    if (applied) {
        computeControllerMatrices();
        mNvmApplied = true;
    }
}

void COisControllerLoad::mapPlant(const sNVMUpdateParams* p, bool consistent, float f, float q, bool* applied) {
    const uint32_t* m = mSet->modes;
    const float* c = mSet->coef;
    // Applies v to *dst inside [lo, hi] (of the value checked), else the bit.
    const auto put = [&](float v, float checked, uint32_t range, uint32_t bit, float* dst) {
        if (!inside(checked, mRanges[range], mRanges[range + 1])) {
            mParamFlags |= bit;
            return false;
        }
        *dst = v, *applied = true;
        return true;
    };
    if (m[6] && mSet->inner.enable) {
        if (m[6] > 2) mParamFlags |= kFr1Mode;
        else put(m[6] == 2 && consistent ? f : quadratic(c + 14, p->fr1), p->fr1, 0, kFr1Range, &mModal[0]);
    } else if (m[1] > 2) {
        mParamFlags |= kFr1Mode;
    } else if (m[1]) {
        const float v = m[1] == 1 ? p->fr1 : c[1] * p->fr1 + c[0];
        if (put(v, v, 0, kFr1Range, &mModal[0])) mInfo[0] = v;
    }
    if (m[7]) {
        if (m[7] > 2) mParamFlags |= kQ1Mode;
        else put(m[7] == 2 && consistent ? q : quadratic(c + 17, p->q1), p->q1, 2, kQ1Range, &mModal[2]);
    } else if (m[2] == 1 || m[2] == 3) {
        const float v = m[2] == 1 ? p->q1 : c[3] * p->q1 + c[2];
        put(v, v, 2, kQ1Range, &mModal[2]);
    } else if (m[2]) {
        mParamFlags |= kQ1Mode;
    }
    if (m[3] == 1 || m[3] == 2 || m[3] == 4) {
        const float v = m[3] == 1 ? p->fr2 : m[3] == 2 ? c[5] * p->fr2 + c[4] : c[9] * p->fr2Other + c[8];
        put(v, v, 4, kFr2Range, &mModal[1]);
    } else if (m[3]) {
        mParamFlags |= kFr2Mode;
    }
    if (m[4] == 1 || m[4] == 3 || m[4] == 5 || m[4] == 6) {
        const float v = m[4] == 1   ? p->q2
                        : m[4] == 3 ? c[7] * p->q2 + c[6]
                        : m[4] == 5 ? c[11] * p->q2Other + c[10]
                                    : static_cast<float>(pow(10.0, c[12]) * pow(mModal[1], c[13]));
        put(v, v, 6, kQ2Range, &mModal[3]);
    } else if (m[4]) {
        mParamFlags |= kQ2Mode;
    }
    const bool q1Known = m[7] ? m[7] <= 2 : m[2] == 0 || m[2] == 1 || m[2] == 3;
    if ((m[5] == 1 || m[5] == 3) && q1Known) {
        const float v = m[5] == 1 ? p->q1 : c[3] * p->q1 + c[2];
        put(v, v, 2, kQ1Range, &mInfo[1]);
    }
}

// The integrator row, the observer's modal rows of each mode and, with the
// notch, two more states.
void COisControllerLoad::computeControllerMatrices() {
    memset(mM, 0, sizeof mM), memset(mN, 0, sizeof mN), memset(mCc, 0, sizeof mCc);
    memset(mAm, 0, sizeof mAm), memset(mBm, 0, sizeof mBm), memset(mCm, 0, sizeof mCm);
    mModes = mModal[1] > 0 ? 2 : 1;
    mModal2 = 2 * mModes;
    mStates = mModal2 + 1;
    mTotal = mStates + (mNotchOn ? 2 : 0);
    const float T = mTs;
    mM[0][0] = 1;
    mN[0][0] = T, mN[0][1] = -T;
    for (uint32_t i = 0; i < mModal2; ++i) mN[1 + i][1] = mGains[5 + i];
    for (uint32_t j = 0; j < mStates; ++j) mCc[j] = -mGains[j];
    for (uint32_t i = 0; i < mModes; ++i) modalBlock(i);
    const float ki = mGains[0];
    for (uint32_t j = 0; j < mModal2; ++j) {
        mM[1 + j][0] = -mBm[j] * ki;
        for (uint32_t k = 0; k < mModal2; ++k)
            mM[1 + j][1 + k] = mAm[j][k] - mGains[5 + j] * mCm[k] - mBm[j] * mGains[1 + k];
    }
    if (!mNotchOn) return;
    const uint32_t n = mStates;
    const double c = cos(kTwoPi * mNotch[0] * T), t = tan(3.141592653589793 * mNotch[1] * T);
    const double h = (1 - t) / (1 + t), d = mNotch[2], m = 1 - d / 2 + (d / 2) * h;
    mM[n][n] = static_cast<float>((1 + h) * c), mM[n][n + 1] = static_cast<float>(-h), mM[n + 1][n] = 1;
    for (uint32_t i = 0; i < n; ++i) mM[n][i] = mCc[i];
    for (uint32_t i = 0; i < n; ++i) mCc[i] = static_cast<float>(m * mM[n][i]);
    mCc[n] = static_cast<float>(-(1 + h) * c * (1 - m));
    mCc[n + 1] = static_cast<float>((d / 2 + (1 - d / 2) * h) - m * h);
    mNotchBq = {static_cast<float>(m),
                static_cast<float>(-(1 + h) * c),
                static_cast<float>(d / 2 + (1 - d / 2) * h),
                static_cast<float>((1 + h) * c),
                static_cast<float>(-h),
                0,
                0,
                0,
                0};
}

// One mode's discrete resonance as a rotation block, its input and output
// columns. A Q of 0.5 or less would have no rotation: held just above.
void COisControllerLoad::modalBlock(uint32_t i) {
    const uint32_t c = 2 * i;
    const double T = mTs, omega = kTwoPi * mModal[i];
    double zeta = mModal[2 + i] > 0 ? 0.5 / mModal[2 + i] : 0.5;
    if (zeta > 0.999) zeta = 0.999;
    const double g = sqrt((1 + zeta) * (1 - zeta)), rho = exp(-zeta * omega * T);
    const double s = sin(omega * g * T), co = cos(omega * g * T);
    const double w = rho * (g * co + zeta * s) / g, tm = rho * (g * co - zeta * s) / g, dd = rho * s / (omega * g);
    const double A = (w + tm) / 2, B2 = w * tm + dd * (omega * s * rho / g) - A * A, B = B2 > 0 ? sqrt(B2) : 0;
    mAm[c][c] = static_cast<float>(A), mAm[c][c + 1] = static_cast<float>(B);
    mAm[c + 1][c] = static_cast<float>(-B), mAm[c + 1][c + 1] = static_cast<float>(A);
    const double k = mGains[9 + i], sc = mGains[11 + i], pd = mGains[13 + 2 * i], qd = mGains[14 + 2 * i];
    const double b1 = k * omega * omega, v = k * (1 - w);
    const double I = (pd * B - qd * (w - A)) / dd, b2 = b1 * s * rho / (omega * g);
    const double F = -(qd * B + pd * (w - A)) / dd, Dn = pd * I - qd * F;
    if (!(fabs(Dn) > 0) || !(dd > 0)) return;  // no resonance to place: the mode stays at rest
    mBm[c] = static_cast<float>((v * I - b2 * qd) / Dn);
    mBm[c + 1] = static_cast<float>((b2 * pd - v * F) / Dn);
    mCm[c] = static_cast<float>(pd * sc), mCm[c + 1] = static_cast<float>(qd * sc);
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

// The ramp of a recovery (2 % of what is left to the end each step) or
// the refusals of a step: false when the step is refused.
bool COisControllerLoad::stepState(uint32_t method, uint32_t other, uint32_t unconfiguredFlag, float* target) {
    if (mRunState == kRecovery) {
        mRecovery[0] = static_cast<int32_t>(0.02f * static_cast<float>(mRecovery[1] - mRecovery[0]) + mRecovery[0]);
        *target = static_cast<float>(mRecovery[0]);
        return true;
    }
    if (mRunState == other) {
        mRunFlags |= kStepMixed;
        return false;
    }
    if (mRunState == kUnconfigured) {
        mRunFlags |= unconfiguredFlag;
        return false;
    }
    mRunState = method;
    return true;
}

float COisControllerLoad::run(float target, float measured) {
    if (!stepState(kRunning, kRunningBlocks, kRunUnconfigured, &target)) return 0;
    return step(target, measured);
}

void COisControllerLoad::reset() {
    memset(mX, 0, sizeof mX);
    resetBlocks();
    mOverride = true;
    mParamFlags = mRunFlags = 0;
    if (mRunState != kUnconfigured) mRunState = kConfigured;
}

void COisControllerLoad::setEsdRecoveryModeParmas(int32_t start, int32_t end) {
    mRecovery[0] = start, mRecovery[1] = end;
    mRunState = kRecovery;
}

void COisOnChipControllerLoad::setDefaultControlParams(uint32_t kind) {
    const uint16_t* regs = OisOnChipRegisters(kind, &mSetName);
    if (regs) memcpy(mRegs, regs, sizeof mRegs);
}

void COisOnChipControllerLoad::getOnChipControllerRegisters(uint16_t* out) const {
    if (out) memcpy(out, mRegs, sizeof mRegs);
}
