/*
 * Tracks the device's attitude as a quaternion with a 3x3 error covariance kept in U-D factors.
 * Gyro steps turn the attitude and widen the covariance through timeUpdate, while accelerometer
 * samples correct the tilt through measurementUpdate, at once when the device is quiet and
 * otherwise more rarely from averaged gravity. The first attitude comes from two vectors, gravity
 * and a direction chosen to fix the heading. Samples are read from the shared
 * MtqRotationIntegrator, so the order in which it and this filter are fed matters.
 */
#include "alwayson/motion/fusion/attitude_filter.h"

#include <math.h>

#include "alwayson/motion/core/binary_log.h"

// quietTest uses entries 0 to 2 and slowUpdate entries 4 and 5 by index, so the order and the
// unused row must stay.
const MtqClampedLine kMtqQuiescenceGates[6] = {
    {0.00893f, 0.10373f, 1.0533f, -0.0016f},  // accelerometer deviation (g)
    {0.07f, 0.12f, 1.0f, 0.06f},              // gravity magnitude error (g)
    {0.01049f, 0.0225f, 0.1375f, -0.0135f},   // mean rotation rate (rad/s)
    {0, 0, 0, 0},                             // unused
    {0.098995f, 0.1697f, 1.4142f, 0.08485f},  // smoothed gravity magnitude error (g)
    {0, 5, 1, -2.8303f},                      // mean rotation rate (rad/s)
};

namespace {

constexpr float kDefaultVariance[3] = {0.0109f, 0.0109f, 0.0005f};
constexpr float kDownTau = 1.5915494f, kStillTau = 4.774648f, kStep = 0.01f;
constexpr float kGyroRandomWalk = 8e-9f, kQuiescentNoise = 5e-9f;
constexpr float kRestartVariance = 0.1f;
constexpr float kMinimumStepShare = 0.01f;
constexpr float kEpsilon = 1.1920929e-7f;
constexpr uint32_t kCadence = 4;
constexpr float kNorthVariance = 0.04f, kGravityVarianceFloor = 0.0109f;
// The cross product of two unit vectors is the sine of their angle, so this refuses pairs within
// ten degrees of parallel or opposite.
constexpr float kSinTenDegrees = 0.17364818f;
constexpr float kCosQuarterPi = 0.70710678f;
constexpr MtqVec3 kDown = {0, 0, -1};

// Two-vector attitude (reference to body) and its covariance.
struct Solution {
    MtqQuat q;
    MtqMat3 p;
};

// Each branch takes its square root from the largest component available, so the division by s
// never nears zero. A half turn about x has diagonal 1, -1, -1 and trace -1; the second branch
// then gets s = 2 and x = 1.
MtqQuat quaternion_of_transpose(const MtqMat3& a) {
    auto A = [&](int i, int j) { return a.at(i, j); };
    float t = A(0, 0) + A(1, 1) + A(2, 2);
    MtqQuat q;
    if (t > 0) {
        float s = sqrtf(t + 1), k = 0.5f / s;
        q = {k * (A(1, 2) - A(2, 1)), k * (A(2, 0) - A(0, 2)), k * (A(0, 1) - A(1, 0)), s / 2};
    } else if (A(0, 0) > A(1, 1) && A(0, 0) > A(2, 2)) {
        float s = sqrtf(1 + A(0, 0) - A(1, 1) - A(2, 2)), k = 0.5f / s;
        q = {s / 2, k * (A(0, 1) + A(1, 0)), k * (A(0, 2) + A(2, 0)), k * (A(1, 2) - A(2, 1))};
    } else if (A(1, 1) > A(2, 2)) {
        float s = sqrtf(1 + A(1, 1) - A(0, 0) - A(2, 2)), k = 0.5f / s;
        q = {k * (A(0, 1) + A(1, 0)), s / 2, k * (A(1, 2) + A(2, 1)), k * (A(2, 0) - A(0, 2))};
    } else {
        float s = sqrtf(1 + A(2, 2) - A(0, 0) - A(1, 1)), k = 0.5f / s;
        q = {k * (A(0, 2) + A(2, 0)), k * (A(1, 2) + A(2, 1)), s / 2, k * (A(0, 1) - A(1, 0))};
    }
    mtq::normalize(q);
    return q;
}

MtqMat3 transpose(const MtqMat3& m) {
    MtqMat3 t;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) t.at(i, j) = m.at(j, i);
    return t;
}

// n and g are measured in the body, r and d are the same directions in the reference, and wn and
// wg are inverse variances. On a false return out may already hold a quaternion and must be
// ignored.
bool two_vector(float wn, float wg, MtqVec3 n, MtqVec3 g, MtqVec3 r, MtqVec3 d, Solution* out) {
    using namespace mtq;
    if (norm(n) == 0 || norm(g) == 0) return false;
    MtqVec3 nh = normalized(n), gh = normalized(g);
    MtqVec3 c = cross(nh, gh);
    float cn = norm(c);
    if (cn < kSinTenDegrees) {
        MtqBinaryLog::logU32(1, MTQ_FORMAT("n and g are too close %f"), MtqBinaryLog::floatWord(cn));
        return false;
    }
    MtqVec3 ch = scaled(c, 1.0f / cn);
    MtqVec3 rh = normalized(r);
    MtqVec3 eh = normalized(cross(rh, d));
    // This is n with its part along g removed, so an error of n towards gravity does not tilt the
    // result.
    MtqVec3 bh = normalized(cross(gh, ch));
    float w = sqrtf((wn + wg) * (wn + wg));
    MtqMat3 a = outer(ch, eh);
    // One attitude trusts north and the other gravity, and they are blended by weight. When r and
    // d are at right angles the two are equal.
    MtqMat3 north = outer(bh, rh);
    add(north, outer(cross(ch, bh), cross(eh, rh)));
    scale(north, wn / w);
    MtqMat3 gravity = outer(gh, d);
    add(gravity, outer(cross(ch, gh), cross(eh, d)));
    scale(gravity, wg / w);
    add(a, north);
    add(a, gravity);
    out->q = quaternion_of_transpose(a);

    MtqMat3 b = outer(bh, rh);
    scale(b, wn);
    MtqMat3 bg = outer(gh, d);
    scale(bg, wg);
    add(b, bg);
    float frobenius = 0;
    for (float e : b.m) frobenius += e * e;
    float kappa = 0.5f * (w * w - frobenius);
    if (kappa == 0) {
        MtqBinaryLog::log0(1, MTQ_FORMAT("kappa zero!"));
        return false;
    }
    // The covariance is I/w + B B'/(w kappa). For vectors at right angles with wn = 25 and wg =
    // 91.7, kappa is wn * wg and the variance about gravity comes to 0.04 = 1/wn, because only
    // north fixes that turn.
    MtqMat3 p = mul(b, transpose(b));
    scale(p, 1.0f / (w * kappa));
    MtqMat3 diagonal = identityMatrix();
    scale(diagonal, 1.0f / w);
    add(p, diagonal);
    out->p = p;
    return true;
}

}  // namespace

// The pointer is kept and read on later calls, so the integrator must outlive the filter.
MtqAttitudeFilter::MtqAttitudeFilter(MtqRotationIntegrator* inputs) : inputs_(inputs), gates_(kMtqQuiescenceGates) {
    installDefaultCovariance();
    configureSmoothers();
}

void MtqAttitudeFilter::installDefaultCovariance() {
    MtqMat3 p = {{kDefaultVariance[0], 0, 0, 0, kDefaultVariance[1], 0, 0, 0, kDefaultVariance[2]}};
    covariance_ = {};
    mtq::factorize(covariance_, p);
}

// Both smoothers are set for a fixed step of 10 ms; the samples' timestamps play no part in them.
void MtqAttitudeFilter::configureSmoothers() {
    predictedDown_.configure(kDownTau, kStep);
    stillness_.configure(kStillTau, kStep);
}

void MtqAttitudeFilter::reset() {
    initialized_ = false;
    mtq::identity(q_);
    installDefaultCovariance();
    disagreement_.clear();
    tiltChange_.clear();
    configureSmoothers();
    cadence_ = 0;
}

bool MtqAttitudeFilter::isReady() { return inputs_->contextReady && inputs_->lastGyroTime != 0 && initialized_; }

MtqVec3 MtqAttitudeFilter::userAcceleration() {
    if (inputs_->accel.count == 0) return {0, 0, 0};
    return mtq::difference(mtq::ringNewest(inputs_->accel), mtq::downInDevice(q_));
}

// Returns 0, which callers take as nothing to do, until the filter is ready and when time does not
// advance; the test also keeps the unsigned difference from wrapping. lastGyroTime must still be
// the previous sample's, so feed this filter before the integrator stores the new time.
float MtqAttitudeFilter::timeStep(uint64_t timestamp) {
    uint64_t previous = inputs_->lastGyroTime;
    if (!isReady() || previous >= timestamp) return 0;
    return static_cast<float>(timestamp - previous) * 1e-6f;
}

void MtqAttitudeFilter::feedGyro(MtqVec3 rate, uint64_t timestamp) {
    float dt = timeStep(timestamp);
    if (dt <= 0) return;
    const MtqVec3& s = inputs_->gyroNoiseVariance;
    MtqVec3 noise = {dt * s.x + dt * kGyroRandomWalk, dt * s.y + dt * kGyroRandomWalk, dt * s.z + dt * kGyroRandomWalk};
    // The mean of the previous and new rates stands for the whole step. The bias is removed after
    // averaging, as both are raw.
    MtqVec3 mean = mtq::scaled(mtq::sum(inputs_->previousRawRate, rate), 0.5f);
    timeUpdate(mtq::scaled(mtq::difference(mean, inputs_->gyroBias), dt), noise);
}

void MtqAttitudeFilter::feedQuiescent(uint32_t state, uint64_t timestamp) {
    float dt = timeStep(timestamp);
    if (dt <= 0) return;
    if (state == kInMotion) {
        MtqBinaryLog::log0(1, MTQ_FORMAT("invalid quiescentState kInMotion, ignoring quiescent"));
        return;
    }
    // A quiet device is taken as not turning: the attitude stays and the covariance grows by a
    // tiny amount.
    timeUpdate({0, 0, 0}, {kQuiescentNoise, kQuiescentNoise, kQuiescentNoise});
}

// Propagates the covariance without forming it. The rows of w hold the rotated U beside an
// identity, weighted by the old D and the noise, and a weighted Gram-Schmidt pass reduces them to
// new U-D factors, which keeps the covariance symmetric and positive.
void MtqAttitudeFilter::timeUpdate(MtqVec3 theta, MtqVec3 noise) {
    using namespace mtq;
    MtqVec3 u = negated(theta);
    float angle = norm(u);
    MtqMat3 phi = identityMatrix();
    // At angle 0 both factors below would be 0/0, and phi is simply the identity.
    if (angle != 0) {
        MtqMat3 k = skew(u);
        MtqMat3 k2 = mul(k, k);
        scale(k, sinf(angle) / angle);
        scale(k2, (1 - cosf(angle)) / (angle * angle));
        add(phi, k);
        add(phi, k2);
    }
    MtqMat3 unit = identityMatrix();
    unit.at(0, 1) = covariance_.v[udIndex(0, 1)];
    unit.at(0, 2) = covariance_.v[udIndex(0, 2)];
    unit.at(1, 2) = covariance_.v[udIndex(1, 2)];
    MtqMat3 pu = mul(phi, unit);
    float w[3][6], dw[6];
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 6; ++k) w[i][k] = k < 3 ? pu.at(i, k) : (k - 3 == i ? 1.0f : 0.0f);
    for (int k = 0; k < 3; ++k) dw[k] = covariance_.v[k];
    dw[3] = noise.x;
    dw[4] = noise.y;
    dw[5] = noise.z;
    MtqUD3 next = covariance_;
    bool ok = true;
    // Columns go from last to first because each one's projection must be removed from the rows
    // above before they are reduced.
    for (int j = 2; j >= 0 && ok; --j) {
        float d = 0;
        for (int k = 0; k < 6; ++k) d += w[j][k] * w[j][k] * dw[k];
        if (d <= 0) {
            MtqBinaryLog::logU32(1, MTQ_FORMAT("D[%zu] <= 0, matrix ! positive definite"), uint32_t(j));
            ok = false;
            break;
        }
        next.v[j] = d;
        for (int i = 0; i < j; ++i) {
            float s = 0;
            for (int k = 0; k < 6; ++k) s += w[i][k] * dw[k] * w[j][k];
            float uij = s / d;
            next.v[udIndex(i, j)] = uij;
            for (int k = 0; k < 6; ++k) w[i][k] -= uij * w[j][k];
        }
    }
    // The factors are built in a copy, so a failed reduction keeps the old covariance; the
    // rotation is applied either way.
    if (ok) covariance_ = next;
    q_ = compose(fromRotationVector(theta), q_);
}

void MtqAttitudeFilter::measurementUpdate(MtqVec3 m, MtqVec3 p, float r, bool minimumStep) {
    using namespace mtq;
    MtqVec3 delta = update(covariance_, skew(p), {r, r, r}, difference(m, p));
    MtqVec3 g = downInDevice(q_);
    // Gravity says nothing about heading, so the part of the correction that turns about the
    // vertical is removed.
    delta = difference(delta, scaled(g, dot(delta, g)));
    float size = norm(delta);
    // A small covariance could make corrections too weak to close an error, so the step is at
    // least 1% of the angle: 0.002 rad for 0.2 rad. The epsilon keeps least / size finite, and the
    // clamp keeps acosf from giving NaN on rounding.
    if (minimumStep && size > kEpsilon) {
        float cosine = fminf(fmaxf(dot(m, g), -1.0f), 1.0f);
        float least = kMinimumStepShare * acosf(cosine);
        if (size < least) delta = scaled(delta, least / size);
    }
    q_ = compose(fromRotationVector(delta), q_);
}

// Decides whether the device is still enough to trust the accelerometer as gravity. variance is
// the square of the worst gate value, and it is left untouched when there are too few samples, so
// callers must set it first.
bool MtqAttitudeFilter::quietTest(float* variance, float* meanRate) {
    const MtqRotationIntegrator& in = *inputs_;
    *meanRate = 0;
    // After a gyro restart the rate tests are skipped, leaving a mean rate and variance of 0.
    bool restarted = in.gyroRestart != 0;
    if (!in.accel.full() || (!restarted && !in.gyroMagnitudes.ring.full())) return false;
    MtqVec3 v = mtq::ringVariance(in.accel);
    float sa = sqrtf(fmaxf(v.x, fmaxf(v.y, v.z)));
    float e = fabsf(mtq::norm(mtq::ringMean(in.accel)) - 1.0f);
    float rateVariance = 0;
    if (!restarted) {
        const auto& ring = in.gyroMagnitudes.ring;
        // Only the newest partialSamples rates are used, at least one and no more than the ring
        // holds.
        uint32_t n = in.partialSamples < ring.count ? in.partialSamples : ring.count;
        if (n == 0) n = 1;
        float sum = 0;
        for (uint32_t i = ring.count - n; i < ring.count; ++i) sum += ring[i];
        *meanRate = sum / static_cast<float>(n);
        for (uint32_t i = ring.count - n; i < ring.count; ++i) {
            float d = ring[i] - *meanRate;
            rateVariance += d * d;
        }
        rateVariance /= static_cast<float>(n);
    }
    float a0 = gates_[0].eval(sa), a1 = gates_[1].eval(e), a2 = gates_[2].eval(*meanRate);
    bool quiet = a0 < gates_[0].hi && a1 < gates_[1].hi && rateVariance < 0.09f && a2 < gates_[2].hi;
    float largest = fmaxf(a0, fmaxf(a1, a2));
    *variance = largest * largest;
    return quiet;
}

// The arguments are ignored: the sample is read from the integrator's ring, so it must be pushed
// there before this call. Returns true when a correction was applied.
bool MtqAttitudeFilter::feedAccel(MtqVec3, uint64_t) {
    using namespace mtq;
    MtqRotationIntegrator& in = *inputs_;
    if (!initialized_) {
        initialize();
        predictedDown_.value = downInDevice(q_);
        predictedDown_.count = 3;
        return false;
    }
    predictedDown_.update(downInDevice(q_));
    bool moved = false;
    // The comparison with averaged gravity runs on every fourth sample, and only once a gyro time
    // exists.
    if (in.lastGyroTime != 0 && ++cadence_ == kCadence) {
        cadence_ = 0;
        MtqVec3 a = in.averageGravity.value, b = predictedDown_.value;
        if (norm(a) != 0 && norm(b) != 0) {
            MtqVec3 ah = normalized(a);
            disagreement_.push(norm(difference(normalized(b), ah)));
            // After a reset previousGravity_ is from before it, so the first change is recorded as
            // 0.
            tiltChange_.push(tiltChange_.ring.count == 0 ? 0.0f : norm(difference(ah, previousGravity_)));
            previousGravity_ = ah;
            moved = true;
        }
    }
    float r = 0, meanRate = 0;
    bool quiet = quietTest(&r, &meanRate);
    stillness_.update(quiet ? 1.0f : 0.0f);
    bool restarted = in.gyroRestart != 0;
    // A restart corrects the tilt even when not quiet, with a large variance. The count of 8 is
    // what makes in.accel[7] readable in that case.
    if (quiet || (restarted && in.accel.count >= 8)) {
        if (restarted) r = kRestartVariance;
        measurementUpdate(normalized(in.accel[7]), downInDevice(q_), r, true);
        return true;
    }
    // moved limits this to samples that added a new comparison, so the same averages are not
    // applied twice.
    if (moved && in.gyroMagnitudes.ring.full() && disagreement_.ring.full()) return slowUpdate(meanRate);
    return false;
}

bool MtqAttitudeFilter::slowUpdate(float meanRate) {
    using namespace mtq;
    MtqVec3 smoothed = inputs_->averageGravity.value;
    float a4 = gates_[4].eval(fabsf(norm(smoothed) - 1.0f)), a5 = gates_[5].eval(meanRate);
    float rs = fmaxf(a4, a5);
    rs *= rs;
    // Runs only when the device has seldom been quiet lately, since the quiet path has otherwise
    // been correcting the tilt.
    if (stillness_.value >= 0.1f) return false;
    // The entries are distances between unit vectors, close to angles in radians, so averaged
    // gravity must turn by less than about one degree per comparison.
    if (fabsf(tiltChange_.mean()) >= 0.017453292f || tiltChange_.variance() >= 0.00010966227f) return false;
    if (disagreement_.variance() >= 0.0012184697f) return false;
    // Both sides are smoothed, and no minimum step is forced because this evidence is weaker than
    // a quiet sample.
    measurementUpdate(normalized(smoothed), normalized(predictedDown_.value), rs, false);
    return true;
}

bool MtqAttitudeFilter::twoVectorAttitude(float w1, float w2, MtqVec3 b1, MtqVec3 b2, MtqVec3 r1, MtqVec3 r2,
                                          MtqQuat* q) {
    Solution s;
    if (!two_vector(w1, w2, b1, b2, r1, r2, &s)) return false;
    *q = s.q;
    return true;
}

MtqVec3 MtqAttitudeFilter::initialGravity(bool* smoothed) {
    const MtqRotationIntegrator& in = *inputs_;
    MtqVec3 mean = mtq::ringMean(in.accel);
    // A mean within 0.05 g of 1 g and with little scatter is gravity itself; otherwise the longer
    // average is preferred when it is valid.
    bool stationary = fabsf(mtq::norm(mean) - 1.0f) < 0.05f && mtq::norm(mtq::ringVariance(in.accel)) < 0.01f;
    *smoothed = in.averageGravityValid && !stationary;
    return *smoothed ? in.averageGravity.value : mean;
}

void MtqAttitudeFilter::initialize() {
    if (!inputs_->accel.full()) return;
    bool smoothed = false;
    MtqVec3 d = mtq::normalized(initialGravity(&smoothed));
    MtqVec3 hint = {1, 0, 0};
    // If gravity lies within 45 degrees of x, the x hint could fail the ten-degree test. The cross
    // product is horizontal instead: d = (1, 0, 0) gives (0, 1, 0).
    if (fabsf(d.x) > kCosQuarterPi) hint = mtq::cross(d, kDown);
    // No real north is known here. Passing the hint as both measurement and reference gives an
    // arbitrary but definite heading.
    initialized_ = initializeState(hint, kNorthVariance, hint);
    uint32_t* w = MtqBinaryLog::reserve(6);
    w[0] = initialized_;
    w[1] = MtqBinaryLog::floatWord(q_.x);
    w[2] = MtqBinaryLog::floatWord(q_.y);
    w[3] = MtqBinaryLog::floatWord(q_.z);
    w[4] = MtqBinaryLog::floatWord(q_.w);
    w[5] = smoothed;
    MtqBinaryLog::commit(MTQ_FORMAT("initialized down,%u,q.x,%f,q.y,%f,q.z,%f,q.w,%f, withAvgGrav, %d"));
}

bool MtqAttitudeFilter::initializeState(MtqVec3 north, float northVariance, MtqVec3 northReference) {
    bool smoothed = false;
    // Once initialized, the tilt already held is kept and the call only brings in a new north;
    // before that, gravity comes from the accelerometer.
    MtqVec3 a = initialized_ ? mtq::downInDevice(q_) : initialGravity(&smoothed);
    float size = mtq::norm(a);
    // Rejects sizes above 2 g. A size of 0 passes, but it makes wg 0 and two_vector then refuses
    // the zero vector.
    if (fabsf(size - 1.0f) > 1.0f) return false;
    float wn = 1.0f / fmaxf(northVariance, kNorthVariance);
    float relative = (size - 1.0f) / size;
    // The further the size is from 1 g, the less gravity weighs: 1.2 g gives a variance of 0.028
    // and a weight of 36, against about 92 at exactly 1 g.
    float wg = 1.0f / fmaxf(relative * relative, kGravityVarianceFloor);
    Solution s;
    if (!two_vector(wn, wg, north, a, northReference, kDown, &s)) {
        MtqBinaryLog::log0(1, MTQ_FORMAT("initializeState failed"));
        return false;
    }
    q_ = s.q;
    // An unusable covariance does not discard the attitude; it is paired with the default one.
    if (!mtq::factorize(covariance_, s.p)) {
        MtqBinaryLog::log0(1, MTQ_FORMAT("invalid initial covariance !(P > 0), using default"));
        installDefaultCovariance();
    }
    // This is the very limit at which slowUpdate refuses to run.
    stillness_.value = 0.1f;
    stillness_.count = 3;
    return true;
}
