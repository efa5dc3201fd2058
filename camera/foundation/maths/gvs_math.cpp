/*
 * Does the quaternion, matrix and ring-lookup arithmetic for image stabilisation, keeping no state
 * between calls beyond what the caller passes in. Products go through one normalising helper,
 * which the rate integration and the panning detector build on. The two time-stamp lookups share a
 * nearest-slot search, then blend the two ring neighbours around the requested time or fall back
 * to the nearest sample. The detector fills a slot of the caller's ring on each call and relies on
 * the caller to advance the write index in between. The transform search takes the strictest blend
 * over four corners and then rewrites the matrix in place.
 */
#include "camera/foundation/maths/gvs_math.h"

#include <math.h>

namespace {

// Serves both as the smallest norm worth dividing by and as the gap below 1 at which a cosine
// counts as a single orientation.
constexpr double kNormFloor = 1e-8;

// A quaternion with a norm at or under the floor comes back unscaled, so an all-zero one stays
// zero instead of turning into NaN.
_sQuaternion Normalised(_sQuaternion q) {
    const double n = sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    if (n > kNormFloor) q = {q.w / n, q.x / n, q.y / n, q.z / n};
    return q;
}

// Rescaling every product stops rounding errors from building up when a result is fed back in, as
// the rate integration does.
_sQuaternion Product(const _sQuaternion& a, const _sQuaternion& b) {
    return Normalised({a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                       a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w});
}

}  // namespace

_sQuaternion GVSMultiplyQuaternions(const _sQuaternion* a, const _sQuaternion* b) { return Product(*a, *b); }

// The conjugate is the inverse only up to scale when b is not of unit length; the normalisation in
// Product removes that scale. The order matters: b's conjugate stands on the left.
_sQuaternion GVSMultiplyByInverseOfQuaternion(const _sQuaternion* a, const _sQuaternion* b) {
    return Product({b->w, -b->x, -b->y, -b->z}, *a);
}

_sQuaternion GVSInterpolateQuaternionsByAngle(const _sQuaternion* q0, const _sQuaternion* q1, float fraction,
                                              double limit) {
    _sQuaternion b = *q1;
    double c = q0->w * b.w + q0->x * b.x + q0->y * b.y + q0->z * b.z;
    // q and -q are the same orientation. Flipping b makes the cosine non-negative, which selects
    // the shorter arc.
    if (c < 0.0) b = {-b.w, -b.x, -b.y, -b.z}, c = -c;
    double f = fraction;
    // The cosine limit caps the rotation applied at acos(limit) radians.
    if (limit > c && c < 1.0) {
        // acos(c) is half the rotation between the two, hence the factor 2. With limit = cos(0.1)
        // and c = cos(0.4), the whole turn is 0.8 rad and the fraction is capped at 0.125. A limit
        // of 1 or more caps it at 0 and returns q0's orientation. The c < 1 test keeps the divisor
        // from being zero.
        const double cap = acos(limit < 1.0 ? limit : 1.0) / (2.0 * acos(c));
        if (f > cap) f = cap;
    }
    double ka = 1.0 - f, kb = f;
    // Nearly one orientation: the straight line is the arc.
    if (c < 1.0 - kNormFloor) {
        const double angle = acos(c), s = sin(angle);
        ka = sin(ka * angle) / s;
        kb = sin(kb * angle) / s;
    }
    return Normalised({ka * q0->w + kb * b.w, ka * q0->x + kb * b.x, ka * q0->y + kb * b.y, ka * q0->z + kb * b.z});
}

// The diagonal terms hold only for a unit q, which the caller must supply. A quarter turn about z
// (w = z = 0.7071) gives m[1] = 1 and m[3] = -1.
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
        for (int j = 0; j < 3; ++j)
            out[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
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
    // Nine values of 5 and one of -1 fail despite a mean of 4.4: a single frame the other way
    // vetoes the axis.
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
    // The index is left as it is; without the caller's advance the next call would overwrite this
    // slot while fill still counted up.
    auto& e = ring->entry[ring->writeIndex % kPanningFrames];
    // Projects the turned optical axis back onto the image plane. With focal 1000, 0.01 rad about
    // the x axis gives e.x of about -10, so e.x follows turns about x and e.y turns about y.
    e.x = focal * r12 / r22;
    e.y = focal * r02 / r22;
    if (ring->fill < static_cast<int32_t>(kPanningFrames)) ++ring->fill;
    // Starting from a fill of 0, the first nine calls end here, which keeps slots not yet written
    // out of the test.
    if (ring->fill < static_cast<int32_t>(kPanningFrames)) return false;
    return OneWay(*ring, false, threshold) || OneWay(*ring, true, threshold);
}

std::array<double, 3> QuaternionToEulerAngle(_sQuaternion q) {
    static constexpr double kHalfPi = 1.5707963267948966;
    const double t = q.x * q.y + q.z * q.w;
    // t is half the sine of the first angle, so ±0.5 is the pole and 0.499 is about 86.4 degrees.
    // There the other two angles turn about the same axis; the second is set to 0 and the third
    // takes the whole turn.
    if (t > 0.499) return {kHalfPi, 0.0, 2.0 * atan2(q.x, q.w)};
    if (t < -0.499) return {-kHalfPi, 0.0, -2.0 * atan2(q.x, q.w)};
    return {asin(2.0 * t), atan2(2.0 * (q.w * q.x - q.y * q.z), 1.0 - 2.0 * q.x * q.x - 2.0 * q.z * q.z),
            atan2(2.0 * (q.w * q.y - q.x * q.z), 1.0 - 2.0 * q.y * q.y - 2.0 * q.z * q.z)};
}

_sQuaternion* GVSInitializeQuaternion(_sQuaternion* q) {
    if (q) *q = {1.0, 0.0, 0.0, 0.0};
    return q;
}

void GVSRotationMatrixFromQuaternionReduced(float v[3], const _sQuaternion* q) {
    float m[9];
    GVSRotationMatrixFromQuaternion(m, q);
    v[0] = m[2], v[1] = m[5], v[2] = m[8];
}

// Builds the small turn d from rate times dt and multiplies it on the right of q, so the rate is
// taken about q's own axes.
void GVSUpdateQuaternionFromRotationRate(const float rate[3], _sQuaternion* q, double dt) {
    const float a = static_cast<float>(rate[0] * dt), b = static_cast<float>(rate[1] * dt),
                c = static_cast<float>(rate[2] * dt);
    const double theta = sqrt(static_cast<double>(a) * a + static_cast<double>(b) * b + static_cast<double>(c) * c);
    _sQuaternion d;
    if (theta > 1e-10) {
        const double s = sin(theta / 2) / theta;
        d = {cos(theta / 2), s * a, s * b, s * c};
    } else {
        // For tiny angles sin(theta/2)/theta tends to 1/2; using that limit avoids 0/0 at rest,
        // and the square root keeps d at unit length.
        const double h = (a * a + b * b + c * c) / 4.0;
        d = {sqrt(1.0 - h), a / 2.0, b / 2.0, c / 2.0};
    }
    *q = Product(*q, d);
}

// Splits q into its angle and axis, turns the axis by m and puts them together again with w
// unchanged, so the angle of rotation is kept. The result stays of unit length only if m is a pure
// rotation.
_sQuaternion GVSAlignQuaternion(const _sQuaternion* q, const double m[9]) {
    const double s = sqrt(1.0 - q->w * q->w);
    // Written as a negated comparison so that a NaN, which sqrt gives when rounding has pushed w
    // past 1, also returns q unchanged, as does a q with no usable axis.
    if (!(s > 1e-10)) return *q;
    const float nx = static_cast<float>(q->x / s), ny = static_cast<float>(q->y / s), nz = static_cast<float>(q->z / s);
    const float r0 = static_cast<float>(m[0] * nx + m[1] * ny + m[2] * nz);
    const float r1 = static_cast<float>(m[3] * nx + m[4] * ny + m[5] * nz);
    const float r2 = static_cast<float>(m[6] * nx + m[7] * ny + m[8] * nz);
    return {q->w, s * r0, s * r1, s * r2};
}

double RotationMatrixFromAngles(double m[9], float a1, float a2, float a3) {
    const float r1 = static_cast<float>(a1 * 0.017453292519943295), r2 = static_cast<float>(a2 * 0.017453292519943295),
                r3 = static_cast<float>(a3 * 0.017453292519943295);
    // All three matrices below carry the minus sine under the diagonal. Acting on column vectors,
    // rx and rz therefore turn the opposite way to ry for a positive angle.
    const double c1 = cosf(r1), s1 = sinf(r1), c2 = cosf(r2), s2 = sinf(r2), c3 = cosf(r3), s3 = sinf(r3);
    const double rx[9] = {1, 0, 0, 0, c1, s1, 0, -s1, c1};
    const double ry[9] = {c2, 0, s2, 0, 1, 0, -s2, 0, c2};
    const double rz[9] = {c3, s3, 0, -s3, c3, 0, 0, 0, 1};
    double zy[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            zy[3 * i + j] = rz[3 * i] * ry[j] + rz[3 * i + 1] * ry[3 + j] + rz[3 * i + 2] * ry[6 + j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[3 * i + j] = zy[3 * i] * rx[j] + zy[3 * i + 1] * rx[3 + j] + zy[3 * i + 2] * rx[6 + j];
    // This element reduces to c1 · c2, the cosine of the combined tilt: 60 and 0 degrees give 0.5,
    // whatever a3 is.
    return m[8];
}

namespace {

// The slot closest to t (strictly closer than 1 s; the lowest index wins
// ties), or -1.
int Closest(const double* times, double t) {
    float best = 1.0f;
    int at = -1;
    for (int i = 0; i < static_cast<int>(kGvsRingSlots); ++i) {
        // Subtracts in double before narrowing, so large clock values do not lose the small
        // difference.
        const float d = static_cast<float>(fabs(times[i] - t));
        if (d < best) best = d, at = i;
    }
    return at;
}

}  // namespace

_sQuaternion GVSComputeQuaternionForTimeStamp(_sMotionDataContext* ctx, double t, _sQuaternion* out) {
    _sQuaternion r = {1.0, 0.0, 0.0, 0.0};
    const int d = Closest(ctx->time, t);
    // The identity is also a valid orientation, so this flag is how a caller tells a miss from a
    // real sample.
    ctx->found = d >= 0 ? 1 : 0;
    if (d >= 0) {
        // Takes the ring neighbour on the side of d where t lies. Slots wrap: before 0 comes 255,
        // and after 255 comes 0.
        const uint32_t earlier = t > ctx->time[d] ? d : (d + kGvsRingSlots - 1) % kGvsRingSlots;
        const uint32_t later = t > ctx->time[d] ? (d + 1) % kGvsRingSlots : d;
        const double te = ctx->time[earlier], tl = ctx->time[later];
        // At the seam between newest and oldest samples the neighbour does not bracket t, so the
        // closest sample is used as it is. Otherwise times 1.000 and 1.010 with t = 1.004 give a
        // fraction of 0.4. Neighbours with nearly equal times skip the division.
        if (t > tl || t < te || fabs(tl - t) > 0.011 || fabs(te - t) > 0.011) r = ctx->quat[d];
        else if (fabs(tl - te) > 1e-6)
            r = GVSInterpolateQuaternionsByAngle(&ctx->quat[earlier], &ctx->quat[later],
                                                 static_cast<float>((t - te) / (tl - te)), 0.0);
        else r = ctx->quat[earlier];
    }
    if (out) *out = r;
    return r;
}

// A miss leaves a zero shift in out and sets no flag, so it looks the same as a centred lens.
void GVSComputeLensMovementForTimeStamp(const _sHallDataContext* ctx, double t, _sPosition* out) {
    *out = {0.0f, 0.0f};
    const int d = Closest(ctx->time, t);
    if (d < 0) return;
    const uint32_t earlier = t > ctx->time[d] ? d : (d + kGvsRingSlots - 1) % kGvsRingSlots;
    const uint32_t later = t > ctx->time[d] ? (d + 1) % kGvsRingSlots : d;
    const double te = ctx->time[earlier], tl = ctx->time[later];
    if (t > tl || t < te || fabs(tl - t) > 0.002 || fabs(te - t) > 0.002) {
        *out = ctx->shift[d];
    } else if (fabs(tl - te) > 1e-6) {
        const float k = static_cast<float>((t - te) / (tl - te));
        out->x = ctx->shift[earlier].x * (1 - k) + ctx->shift[later].x * k;
        out->y = ctx->shift[earlier].y * (1 - k) + ctx->shift[later].y * k;
    } else {
        *out = ctx->shift[earlier];
    }
}

namespace {

// The largest blend of m towards pure zoom that keeps one output corner
// (u, v) inside the valid input rectangle; -1 or -2 when the bound cannot
// be reached on x or y.
float cornerLambda(const float* m, float u, float v, const _sGvsRect& valid, float s, float ox, float oy) {
    const float d = m[6] * u + m[7] * v + m[8];
    float nx = m[0] * u + m[1] * v + m[2], ny = m[3] * u + m[4] * v + m[5];
    float x, y;
    if (fabsf(d) > 1e-8f) x = nx / d, y = ny / d;
    else x = nx * d, y = ny * d;
    // Half a pixel inside the outermost pixel centres: x = 0 and width = 100 allow 0.5 to 98.5.
    const float xLo = static_cast<float>(valid.x) + 0.5f, xHi = static_cast<float>(valid.x + valid.width) - 1.5f;
    const float yLo = static_cast<float>(valid.y) + 0.5f, yHi = static_cast<float>(valid.y + valid.height) - 1.5f;
    const float dm = m[6] * u + m[7] * v + m[8] - 1;
    float lx = 1, ly = 1;
    if (x < xLo || x > xHi) {
        // Solves for the blend that puts the corner exactly on the edge it crossed. With s = 1, ox
        // = 0, u = 5 and a pure shift of -10, x is -5 and e is 0.5; then b = -10 and lx = 0.45,
        // and the blended position is 5 - 4.5 = 0.5.
        const float e = x < xLo ? xLo : xHi;
        const float b = m[2] + (m[0] - s) * u + m[1] * v - ox - e * dm;
        lx = fabsf(b) < 1e-8f ? -1.0f : (e - s * u - ox) / b;
    }
    if (y < yLo || y > yHi) {
        const float e = y < yLo ? yLo : yHi;
        const float b = m[5] + m[3] * u + (m[4] - s) * v - oy - e * dm;
        ly = fabsf(b) < 1e-8f ? -2.0f : (e - s * v - oy) / b;
    }
    return lx < ly ? lx : ly;
}

}  // namespace

int32_t GVSFindBestPerspectiveTransform(float* m, int32_t width, int32_t height, int32_t mx, int32_t my,
                                        const _sGvsRect* valid, bool forceAffine, float zoom, float* lambdaOut) {
    // Happens before the search, so this change to m remains even when the call returns -1.
    if (forceAffine) m[6] = m[7] = 0, m[8] = 1;
    const float s = zoom > 0 ? 1.0f / zoom : 1.0f;
    // Centres the zoom: width 101 at zoom 2 has s = 0.5 and ox = 25, so the middle column 50 maps
    // to 50.
    const float ox = static_cast<float>(width - 1) * (1 - s) / 2, oy = static_cast<float>(height - 1) * (1 - s) / 2;
    const float l = static_cast<float>(mx), r = static_cast<float>(width - 1 - mx);
    const float t = static_cast<float>(my), b = static_cast<float>(height - 1 - my);
    const float corners[4][2] = {{l, t}, {r, t}, {l, b}, {r, b}};
    float lambda = 1;
    for (const auto& c : corners) {
        const float k = cornerLambda(m, c[0], c[1], *valid, s, ox, oy);
        if (k < lambda) lambda = k;
    }
    // Negative values cover the marks from cornerLambda and corners that pure zoom itself leaves
    // outside. lambdaOut is not written then.
    if (lambda < 0 || lambda > 1) return -1;
    if (lambdaOut) *lambdaOut = lambda;
    if (lambda >= 1) return 0;
    const float k = 1 - lambda;
    // Blends element by element with the zoom matrix {s, 0, ox, 0, s, oy, 0, 0, 1}; entries that
    // are zero there are only scaled.
    m[0] = lambda * m[0] + k * s, m[1] *= lambda, m[2] = lambda * m[2] + k * ox;
    m[3] *= lambda, m[4] = lambda * m[4] + k * s, m[5] = lambda * m[5] + k * oy;
    m[6] *= lambda, m[7] *= lambda, m[8] = lambda * m[8] + k;
    return 0;
}
