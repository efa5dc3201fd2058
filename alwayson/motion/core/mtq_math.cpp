/*
 * Implements the vector, quaternion, covariance and smoothing arithmetic. Quaternions made by
 * composing, conjugating or converting a rotation vector pass through normalize(), because
 * rotate() and the axis helpers use formulas that hold only at unit length. The covariance is kept
 * as P = U D Uᵀ: factorize() splits a matrix into that form, update() refines the factors one
 * measurement at a time, and element() and trace() read values back. The smoothers take their
 * weight from configure(), which also restarts their start-up average.
 */
#include "alwayson/motion/core/mtq_math.h"

#include <math.h>

#include "alwayson/motion/core/binary_log.h"

namespace mtq {

float norm(MtqVec3 v) { return sqrtf(v.x * v.x + v.y * v.y + v.z * v.z); }

// The vector must be non-zero: at zero length the scale is infinite and the components become NaN.
MtqVec3 normalized(MtqVec3 v) { return scaled(v, 1.0f / norm(v)); }

float maxAbs(MtqVec3 v) { return fmaxf(fabsf(v.x), fmaxf(fabsf(v.y), fabsf(v.z))); }

MtqVec3 cross(MtqVec3 a, MtqVec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

MtqVec3 difference(MtqVec3 a, MtqVec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
MtqVec3 negated(MtqVec3 v) { return {-v.x, -v.y, -v.z}; }
MtqVec3 scaled(MtqVec3 v, float s) { return {s * v.x, s * v.y, s * v.z}; }

// The initialiser runs down the columns, so v.z lands at row 1, column 0. mulVec(skew(v), b)
// equals cross(v, b).
MtqMat3 skew(MtqVec3 v) { return {{0, v.z, -v.y, -v.z, 0, v.x, v.y, -v.x, 0}}; }

MtqMat3 outer(MtqVec3 a, MtqVec3 b) {
    MtqMat3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.at(i, j) = component(a, i) * component(b, j);
    return r;
}

MtqMat3 mul(const MtqMat3& a, const MtqMat3& b) {
    MtqMat3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.at(i, j) = a.at(i, 0) * b.at(0, j) + a.at(i, 1) * b.at(1, j) + a.at(i, 2) * b.at(2, j);
    return r;
}

MtqVec3 mulVec(const MtqMat3& m, MtqVec3 v) {
    return {m.at(0, 0) * v.x + m.at(0, 1) * v.y + m.at(0, 2) * v.z,
            m.at(1, 0) * v.x + m.at(1, 1) * v.y + m.at(1, 2) * v.z,
            m.at(2, 0) * v.x + m.at(2, 1) * v.y + m.at(2, 2) * v.z};
}

void add(MtqMat3& a, const MtqMat3& b) {
    for (int i = 0; i < 9; ++i) a.m[i] += b.m[i];
}
void sub(MtqMat3& a, const MtqMat3& b) {
    for (int i = 0; i < 9; ++i) a.m[i] -= b.m[i];
}
void scale(MtqMat3& a, float s) {
    for (float& e : a.m) e *= s;
}
MtqMat3 identityMatrix() { return {{1, 0, 0, 0, 1, 0, 0, 0, 1}}; }

void identity(MtqQuat& q) { q = {0, 0, 0, 1}; }

MtqQuat compose(MtqQuat a, MtqQuat b) {
    MtqQuat r;
    r.x = a.w * b.x + a.z * b.y - a.y * b.z + a.x * b.w;
    r.y = a.w * b.y - b.x * a.z + b.z * a.x + a.y * b.w;
    r.z = a.z * b.w + a.w * b.z + b.x * a.y - b.y * a.x;
    r.w = a.w * b.w - b.x * a.x - b.y * a.y - a.z * b.z;
    normalize(r);
    return r;
}

MtqQuat conjugate(MtqQuat q) {
    MtqQuat r = {-q.x, -q.y, -q.z, q.w};
    normalize(r);
    return r;
}

void normalize(MtqQuat& q) {
    float n = sqrtf(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // A length within one float epsilon of 1 is left alone. A zero quaternion has no direction to
    // keep and becomes the identity.
    if (fabsf(n - 1.0f) < 1.1920929e-7f) return;
    if (n == 0) {
        identity(q);
        return;
    }
    q = {q.x / n, q.y / n, q.z / n, q.w / n};
}

MtqQuat fromRotationVector(MtqVec3 theta) {
    float h = norm(theta) * 0.5f;
    // Scales theta to length sin(h); 0.5 is the limit at zero, where the division would give NaN.
    // For theta = (0, 0, π), h is π/2 and k is 1/π, giving (0, 0, 1, 0).
    float k = h == 0 ? 0.5f : sinf(h) / h * 0.5f;
    MtqQuat q = {k * theta.x, k * theta.y, k * theta.z, cosf(h)};
    normalize(q);
    return q;
}

MtqVec3 rotate(MtqQuat q, MtqVec3 v) {
    float x = q.x, y = q.y, z = q.z, w = q.w;
    MtqMat3 r;
    r.at(0, 0) = 2 * (w * w + x * x) - 1;
    r.at(0, 1) = 2 * (x * y - w * z);
    r.at(0, 2) = 2 * (x * z + w * y);
    r.at(1, 0) = 2 * (x * y + w * z);
    r.at(1, 1) = 2 * (w * w + y * y) - 1;
    r.at(1, 2) = 2 * (y * z - w * x);
    r.at(2, 0) = 2 * (x * z - w * y);
    r.at(2, 1) = 2 * (y * z + w * x);
    r.at(2, 2) = 2 * (w * w + z * z) - 1;
    return mulVec(r, v);
}

MtqVec3 downInDevice(MtqQuat q) {
    // The negated third row of the matrix in rotate(), whose rows are the reference axes seen from
    // the device. Unit length turns 1 - 2(w² + z²) into the last term. The identity gives (0, 0,
    // -1).
    return normalized({2 * (q.w * q.y - q.x * q.z), -2 * (q.y * q.z + q.w * q.x), 2 * (q.x * q.x + q.y * q.y) - 1});
}

MtqVec3 referenceXInDevice(MtqQuat q) {
    // The first row of the same matrix; the identity gives (1, 0, 0).
    return normalized({2 * (q.w * q.w + q.x * q.x) - 1, 2 * (q.x * q.y - q.w * q.z), 2 * (q.w * q.y + q.x * q.z)});
}

namespace {
// Valid for i < j only, as the unit diagonal is not stored: (1, 1) would land on U02. The const
// overload supplies that diagonal as 1.
float& u(MtqUD3& ud, int i, int j) { return ud.v[udIndex(i, j)]; }
float u(const MtqUD3& ud, int i, int j) { return i == j ? 1.0f : ud.v[udIndex(i, j)]; }
constexpr float kSymmetryTolerance = 1e-16f;
}  // namespace

bool factorize(MtqUD3& ud, const MtqMat3& p) {
    // The tolerance is absolute and tiny, so mirrored entries above about 1e-8 must be equal to
    // the last bit.
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j)
            if (fabsf(p.at(j, i) - p.at(i, j)) > kSymmetryTolerance) return false;
    // Runs from the last column back because each pivot needs the columns to its right. With p22 =
    // 4, p12 = 2 and p11 = 4, D2 is 4, U12 is 0.5 and D1 is 4 - 0.25 * 4 = 3. A failure part-way
    // leaves ud partly overwritten.
    for (int j = 2; j >= 0; --j) {
        float d = p.at(j, j);
        for (int k = j + 1; k < 3; ++k) d -= u(ud, j, k) * u(ud, j, k) * ud.v[k];
        if (d <= 0) {
            MtqBinaryLog::logU32(1, MTQ_FORMAT("D(%zu) <= 0 non-positive definite matrix!"), uint32_t(j));
            return false;
        }
        ud.v[j] = d;
        for (int i = 0; i < j; ++i) {
            float s = p.at(i, j);
            for (int k = j + 1; k < 3; ++k) s -= u(ud, i, k) * u(ud, j, k) * ud.v[k];
            u(ud, i, j) = s / d;
        }
    }
    return true;
}

float element(const MtqUD3& ud, int i, int j) {
    float s = 0;
    // U is upper triangular, so terms below the larger index are zero and are skipped.
    for (int k = i > j ? i : j; k < 3; ++k) s += u(ud, i, k) * u(ud, j, k) * ud.v[k];
    return s;
}

float trace(const MtqUD3& ud) { return element(ud, 0, 0) + element(ud, 1, 1) + element(ud, 2, 2); }

MtqVec3 update(MtqUD3& ud, const MtqMat3& h, MtqVec3 r, MtqVec3 z) {
    MtqVec3 x = {0, 0, 0};
    const char* failed = MTQ_FORMAT("%zu: alpha <= 0, matrix ! positive definite");
    for (int i = 0; i < 3; ++i) {
        float f[3], v[3], gain[3];
        for (int k = 0; k < 3; ++k) {
            // Builds f = Uᵀh for this row and v = D f; the gain starts as v and is completed
            // column by column below.
            f[k] = h.at(i, k);
            for (int m = 0; m < k; ++m) f[k] += u(ud, m, k) * h.at(i, m);
            v[k] = ud.v[k] * f[k];
            gain[k] = v[k];
        }
        float alpha = component(r, i) + f[0] * v[0];
        // A failure after the first row returns zero although ud already holds the earlier rows'
        // changes.
        if (alpha <= 0) {
            MtqBinaryLog::logU32(1, failed, uint32_t(i));
            return {0, 0, 0};
        }
        // Alpha grows from the measurement variance to the full innovation variance. With U the
        // identity, D0 = 4, r = 1 and h = (1, 0, 0), alpha is 5, D0 falls to 0.8 and the state-0
        // gain is 4/5.
        ud.v[0] = ud.v[0] * component(r, i) / alpha;
        for (int j = 1; j < 3; ++j) {
            float previous = alpha;
            alpha = previous + f[j] * v[j];
            if (alpha <= 0) {
                MtqBinaryLog::logU32(1, failed, uint32_t(i));
                return {0, 0, 0};
            }
            ud.v[j] = ud.v[j] * previous / alpha;
            float lambda = -f[j] / previous;
            for (int k = 0; k < j; ++k) {
                // The gain needs the factor from before this update, so it is saved ahead of the
                // overwrite.
                float old = u(ud, k, j);
                u(ud, k, j) = old + lambda * gain[k];
                gain[k] += v[j] * old;
            }
        }
        float s = component(z, i) / alpha;
        x = sum(x, {s * gain[0], s * gain[1], s * gain[2]});
    }
    return x;
}

}  // namespace mtq

void MtqSmoother::configure(float tau, float dt) {
    count = 0;
    value = 0;
    // A zero time constant means no smoothing, and the test also avoids dividing by it. With tau =
    // 1 and dt = 0.02 the weight is about 0.0198.
    alpha = tau == 0 ? 1.0f : 1.0f - expf(-dt / tau);
}

void MtqSmoother::update(float x) {
    int32_t c = count;
    count = c + 1;
    // The first three inputs are plainly averaged so that the initial zero has no influence: 3, 6,
    // 9 give 3, 4.5, 6. Exponential weighting starts with the fourth.
    if (c > 2) value = value - alpha * (value - x);
    else value = (value * static_cast<float>(c) + x) / static_cast<float>(c + 1);
}

void MtqDecimatingSmoother::configure(float inputPeriod, float outputPeriod, float tau) {
    smoother.configure(tau, inputPeriod);
    // Rounds to the nearest whole ratio, as the quotient may fall just under it: periods of 0.005
    // and 0.02 give 4. The minimum of 1 outputs every input.
    every = uint32_t(outputPeriod / inputPeriod + 0.5f);
    if (every == 0) every = 1;
    n = 0;
}

bool MtqDecimatingSmoother::update(MtqVec3 v, MtqVec3* out) {
    smoother.update(v);
    // Skipped inputs have already entered the smoother, so they still shape the next output; out
    // is written only when the result is true.
    if (++n < every) return false;
    n = 0;
    ++outputs;
    *out = smoother.value;
    return true;
}

void MtqVecSmoother::configure(float tau, float dt) {
    count = 0;
    value = {0, 0, 0};
    alpha = tau == 0 ? 1.0f : 1.0f - expf(-dt / tau);
}

void MtqVecSmoother::update(MtqVec3 x) {
    uint32_t c = count;
    count = c + 1;
    // The same start-up average as the scalar smoother, with one count shared by the three
    // components.
    if (c > 2) {
        value = mtq::difference(value, mtq::scaled(mtq::difference(value, x), alpha));
        return;
    }
    const float n = static_cast<float>(c + 1);
    const MtqVec3 total = mtq::sum(mtq::scaled(value, static_cast<float>(c)), x);
    value = {total.x / n, total.y / n, total.z / n};
}

// The upper bound is applied last and wins if the two cross. With slope 2, offset 1 and bounds 0
// and 5, x = 3 gives 5 and x = -1 gives 0.
float MtqClampedLine::eval(float x) const { return fminf(fmaxf(slope * x + offset, lo), hi); }
