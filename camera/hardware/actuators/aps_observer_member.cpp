// The observer-based members (Y3X, Y4X): a two-state zero-order-hold model
// of the actuator's resonance, the last drive and an integrator, with the
// state-feedback and observer gains interpolated over the resonance.
#include <math.h>

#include "camera/hardware/actuators/aps_controllers.h"
#include "camera/foundation/maths/blaslite.h"

namespace {

// The model and the integrator both assume one run call per this period, in seconds.
constexpr float kT = 0.001f;

// Element (i, j) of a column-major matrix of R rows.
template <int R>
float& at(float* m, int i, int j) {
    return m[i + j * R];
}

// The gains at f: clamped inside the breakpoints, then linear between the
// first breakpoint above f and the one before it.
void interpolate(const sApsGainRow* rows, uint32_t n, float f, float K[4], float L[2]) {
    // The 0.1 Hz margin keeps f strictly between two rows: 50 becomes 55.1. For 62, hi stops at
    // the 65 Hz row and w is 0.4, so K[0] is about -1.547.
    if (f <= rows[0].f0) f = rows[0].f0 + 0.1f;
    if (f >= rows[n - 1].f0) f = rows[n - 1].f0 - 0.1f;
    uint32_t hi = 1;
    while (hi < n - 1 && rows[hi].f0 <= f) ++hi;
    const sApsGainRow &a = rows[hi - 1], &b = rows[hi];
    const float w = (f - a.f0) / (b.f0 - a.f0);
    for (int i = 0; i < 4; ++i) K[i] = a.K[i] + w * (b.K[i] - a.K[i]);
    for (int i = 0; i < 2; ++i) L[i] = a.L[i] + w * (b.L[i] - a.L[i]);
}

}  // namespace

void CApsArchMember::setControlArch(APSControlArchTypes t) {
    // Cleared first so that flags from an earlier mode do not linger; codes above 5 leave both at
    // 0.
    mDob = mFf = 0;
    mArch = t & 0xF;
    if (mArch == eApsArchFeedbackDob) mDob = 1;
    if (mArch == eApsArchFfDob) mDob = mFf = 1;
    if (mArch == eApsArchFeedbackFf || mArch == eApsArchFfOnly || mArch == eApsArchPassThrough) mFf = 1;
}

CApsObserverMember::CApsObserverMember(const sApsAdaptiveConfig& c) : mC(c), mSag(c.sag) {
    if (c.innerLoop) {
        mInner.enable = 1;
        mInner.gain = 3.7738f;
        mInner.pole = -0.5095f;
    }
    mInner.notch[0].values[0] = mInner.notch[1].values[0] = 1.0f;
    // mSag must already be set, since build reads it. With a nonzero q the gains stay zero, and so
    // does the output, until setF0 is called.
    if (c.q == 0) build(c.fixedF0, c.fixedQ);
}

void CApsObserverMember::setF0(float f0) {
    if (mC.q == 0) return;
    build(f0, mC.q);
}

void CApsObserverMember::build(float f0, float q) {
    for (float& v : mA) v = 0;
    for (float& v : mB) v = 0;
    // Holds for an underdamped resonance only: q must exceed 0.5 and f0 must be positive. Q 0.6
    // gives zeta 0.833.
    const double w = 6.28318 * f0, zeta = 0.5 / q, s = sqrt(1 - zeta * zeta), wd = w * s;
    const double e = exp(-zeta * w * kT), c = cos(wd * kT), sn = sin(wd * kT);
    const float a11 = static_cast<float>(e * (c + zeta / s * sn)), a12 = static_cast<float>(e * sn / (w * s));
    const float a21 = static_cast<float>(-w * e * sn / s), a22 = static_cast<float>(e * (c - zeta / s * sn));
    // These input terms give unit static gain, so a constant drive of 1 settles at position 1.
    const float bw1 = 1 - a11, bw2 = static_cast<float>(w * e * sn / s);
    float K[4], L[2];
    interpolate(mC.rows, mC.rowCount, f0, K, L);
    // Subtracting L here and feeding it from the measurement in mB corrects the estimate by L
    // times (measured - position).
    at<4>(mA, 0, 0) = a11 - L[0];
    at<4>(mA, 0, 1) = a12;
    at<4>(mA, 0, 2) = bw1;
    at<4>(mA, 1, 0) = a21 - L[1];
    at<4>(mA, 1, 1) = a22;
    at<4>(mA, 1, 2) = bw2;
    // The third state becomes the drive just returned, which the model applies on the next step.
    for (int j = 0; j < 4; ++j) at<4>(mA, 2, j) = K[j];
    at<4>(mA, 3, 3) = 1;
    at<4>(mB, 0, 1) = L[0];
    at<4>(mB, 1, 1) = L[1];
    at<4>(mB, 0, 2) = mSag * bw1;
    at<4>(mB, 1, 2) = mSag * bw2;
    // The integrator gains kT times (target - measured): an error of 10 adds 0.01 per sample.
    at<4>(mB, 3, 0) = kT;
    at<4>(mB, 3, 1) = -kT;
    for (int j = 0; j < 4; ++j) mCrow[j] = K[j];
}

float CApsObserverMember::run(float target, float measured) {
    const float u[3] = {target, measured, mC.gravityInput ? 256 * mGravity : 0.0f};
    // Taken before the update, so a new target or measurement first affects the following call.
    const float y = blaslite_dot<4>(mCrow, mX);
    // Starts at zero because both products accumulate into it, and stays separate because mX is
    // still being read.
    float next[4] = {};
    blaslite_matrix_vector_mul_add<4, 4>(BlasliteNoTrans, mA, mX, next);
    blaslite_matrix_vector_mul_add<4, 3>(BlasliteNoTrans, mB, u, next);
    for (int i = 0; i < 4; ++i) mX[i] = next[i];
    return y;
}

void CApsObserverMember::reset() {
    for (float& x : mX) x = 0;
}

void CApsObserverMember::setGravitySag(float s) {
    // Zero and NaN keep the old sag, and the sign is dropped. The new value enters mB at the next
    // build.
    if (fabsf(s) > 0) mSag = fabsf(s);
}

void CApsObserverMember::getInnerLoopParams(sInnerLoopParams* p) {
    if (p) *p = mInner;
}
