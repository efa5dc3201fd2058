#include "camera/lens/gvs_math.h"

#include <math.h>

namespace {

constexpr double kNormFloor = 1e-8;

_sQuaternion Normalised(_sQuaternion q) {
    const double n = sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    if (n > kNormFloor) q = {q.w / n, q.x / n, q.y / n, q.z / n};
    return q;
}

_sQuaternion Product(const _sQuaternion& a, const _sQuaternion& b) {
    return Normalised({a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                       a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w});
}

}  // namespace

_sQuaternion GVSMultiplyQuaternions(const _sQuaternion* a, const _sQuaternion* b) { return Product(*a, *b); }

_sQuaternion GVSMultiplyByInverseOfQuaternion(const _sQuaternion* a, const _sQuaternion* b) {
    return Product({b->w, -b->x, -b->y, -b->z}, *a);
}

_sQuaternion GVSInterpolateQuaternionsByAngle(const _sQuaternion* q0, const _sQuaternion* q1, float fraction,
                                              double limit) {
    _sQuaternion b = *q1;
    double c = q0->w * b.w + q0->x * b.x + q0->y * b.y + q0->z * b.z;
    if (c < 0.0) b = {-b.w, -b.x, -b.y, -b.z}, c = -c;
    double f = fraction;
    if (limit > c) f = f < 0.0 ? 0.0 : f > 1.0 ? 1.0 : f;
    double ka = 1.0 - f, kb = f;
    // Nearly one orientation: the straight line is the arc.
    if (c < 1.0 - kNormFloor) {
        const double angle = acos(c), s = sin(angle);
        ka = sin(ka * angle) / s;
        kb = sin(kb * angle) / s;
    }
    return Normalised({ka * q0->w + kb * b.w, ka * q0->x + kb * b.x, ka * q0->y + kb * b.y, ka * q0->z + kb * b.z});
}

float* GVSRotationMatrixFromQuaternion(float m[9], const _sQuaternion* q) {
    const double w = q->w, x = q->x, y = q->y, z = q->z;
    m[0] = static_cast<float>(1 - 2 * y * y - 2 * z * z);
    m[1] = static_cast<float>(2 * x * y + 2 * w * z);
    m[2] = static_cast<float>(2 * x * z - 2 * w * y);
    m[3] = static_cast<float>(2 * x * y - 2 * w * z);
    m[4] = static_cast<float>(1 - 2 * x * x - 2 * z * z);
    m[5] = static_cast<float>(2 * y * z + 2 * w * x);
    m[6] = static_cast<float>(2 * x * z + 2 * w * y);
    m[7] = static_cast<float>(2 * y * z - 2 * w * x);
    m[8] = static_cast<float>(1 - 2 * x * x - 2 * y * y);
    return m;
}

void GVSMatrix3x3Multiply(const float* a, const float* b, float* out) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
}

namespace {

// All ten values on one side of 0 (0 counts as positive) and their mean at
// least the threshold away from it.
bool OneWay(const _sPanningRingBuffer& ring, bool yAxis, float threshold) {
    uint32_t positive = 0;
    float sum = 0.0f;
    for (const auto& e : ring.entry) {
        const float v = yAxis ? e.y : e.x;
        positive += v >= 0.0f ? 1 : 0;
        sum += v;
    }
    return (positive == 0 || positive == kPanningFrames) && fabsf(sum) / kPanningFrames >= threshold;
}

}  // namespace

bool GVSDetectPanningSimple(_sPanningRingBuffer* ring, const _sQuaternion* previous, const _sQuaternion* current,
                            float focal, float threshold) {
    const _sQuaternion d = GVSMultiplyByInverseOfQuaternion(current, previous);
    const float w = static_cast<float>(d.w), x = static_cast<float>(d.x), y = static_cast<float>(d.y),
                z = static_cast<float>(d.z);
    // R(d): row 0 column 2, row 1 column 2, row 2 column 2.
    const float r02 = 2.0f * (x * z + w * y), r12 = 2.0f * (y * z - w * x), r22 = 1.0f - 2.0f * x * x - 2.0f * y * y;
    auto& e = ring->entry[ring->writeIndex % kPanningFrames];
    e.x = focal * r12 / r22;
    e.y = focal * r02 / r22;
    if (ring->fill < static_cast<int32_t>(kPanningFrames)) ++ring->fill;
    if (ring->fill < static_cast<int32_t>(kPanningFrames)) return false;
    return OneWay(*ring, false, threshold) || OneWay(*ring, true, threshold);
}
