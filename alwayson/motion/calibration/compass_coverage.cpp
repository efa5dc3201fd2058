/*
 * Turns a sphere fit into a candidate record and measures how widely its samples point.
 * candidate() builds the transform first, because the mean error and both coverages run the raw
 * ring through calibrate() with it, which brings well-fitted samples near unit length. Ring order
 * matters, since both coverages follow the path from one sample to the next. plausible() needs the
 * scored record alone: it reads radius and offset back out of the transform.
 */
#include "alwayson/motion/calibration/compass_coverage.h"

#include <math.h>

namespace mtqcompass {

namespace {

constexpr float kTwoPi = 6.2831853f;

// Eigenvectors of S = Σ c cᵀ, columns in order of falling eigenvalue.
void principalAxes(const MtqFieldRing& ring, const float transform[12], MtqVec3 axes[3]) {
    float s[9] = {};
    for (uint32_t i = 0; i < ring.count; ++i) {
        MtqVec3 c = calibrate(transform, ring[i]);
        const float v[3] = {c.x, c.y, c.z};
        for (int p = 0; p < 3; ++p)
            for (int q = 0; q < 3; ++q) s[p * 3 + q] += v[p] * v[q];
    }
    float values[3], vectors[9];
    mtqJacobi(s, 3, values, vectors);
    // mtqJacobi leaves the eigenvalues unsorted, so column numbers are sorted here. The sign of an
    // axis stays arbitrary; the spans and the variance taken along the axes don't depend on it.
    int order[3] = {0, 1, 2};
    for (int a = 0; a < 3; ++a)
        for (int b = a + 1; b < 3; ++b)
            if (values[order[b]] > values[order[a]]) {
                int t = order[a];
                order[a] = order[b];
                order[b] = t;
            }
    for (int k = 0; k < 3; ++k) {
        int col = order[k];
        axes[k] = {vectors[col], vectors[3 + col], vectors[6 + col]};
    }
}

}  // namespace

MtqVec3 calibrate(const float t[12], MtqVec3 x) {
    return {t[0] * x.x + t[3] * x.y + t[6] * x.z + t[9], t[1] * x.x + t[4] * x.y + t[7] * x.z + t[10],
            t[2] * x.x + t[5] * x.y + t[8] * x.z + t[11]};
}

void fitTransform(const MtqSphereFit& fit, float transform[12]) {
    for (int i = 0; i < 12; ++i) transform[i] = 0;
    // A zero transform makes radius() return 0, so plausible() turns a failed fit down.
    if (!(fit.radius > 0)) return;
    MtqVec3 c = fit.centre();
    float k = 1.0f / fit.radius;
    transform[0] = transform[4] = transform[8] = k;
    transform[9] = -c.x * k;
    transform[10] = -c.y * k;
    transform[11] = -c.z * k;
}

float horizontalCoverage(const MtqFieldRing& ring, const float transform[12], MtqVec3 g) {
    float arc = 0;
    bool first = true;
    MtqVec3 previous = {0, 0, 0};
    for (uint32_t i = 0; i < ring.count; ++i) {
        MtqVec3 c = calibrate(transform, ring[i]);
        // A skipped sample doesn't break the walk: the next kept one is compared with the last
        // kept one.
        if (fabsf(mtq::norm(c) - 1.0f) > 0.3f) continue;
        MtqVec3 h = mtq::difference(c, mtq::scaled(g, mtq::dot(c, g)));
        float length = mtq::norm(h);
        if (length <= 0.342f) continue;
        MtqVec3 u = mtq::scaled(h, 1.0f / length);
        // The chord is summed in place of the arc: a quarter turn adds 1.414, not 1.571, which is
        // 0.225 of coverage. Going back over the same arc adds again.
        if (!first) arc += mtq::norm(mtq::difference(u, previous));
        first = false;
        previous = u;
    }
    return fminf(arc / kTwoPi, 1.0f);
}

float directionCoverage(const MtqFieldRing& ring, const float transform[12], float& variance) {
    variance = 0;
    if (ring.count == 0) return 0;
    MtqVec3 axes[3];
    principalAxes(ring, transform, axes);
    float angle = 0, lowAngle = 0, highAngle = 0, previous = 0;
    float lowP = 1e30f, highP = -1e30f, sumP = 0, sumP2 = 0;
    for (uint32_t i = 0; i < ring.count; ++i) {
        MtqVec3 c = calibrate(transform, ring[i]);
        float a = atan2f(mtq::dot(c, axes[1]), mtq::dot(c, axes[0]));
        if (i == 0) {
            angle = lowAngle = highAngle = a;
        } else {
            // atan2f jumps at ±π: from 3.0 to -3.0 the raw step is -6.0, which becomes +0.283, so
            // the running angle stays continuous.
            float step = a - previous;
            if (step > kTwoPi / 2) step -= kTwoPi;
            if (step < -kTwoPi / 2) step += kTwoPi;
            angle += step;
            lowAngle = fminf(lowAngle, angle);
            highAngle = fmaxf(highAngle, angle);
        }
        previous = a;
        float p = mtq::dot(c, axes[2]);
        lowP = fminf(lowP, p);
        highP = fmaxf(highP, p);
        sumP += p;
        sumP2 += p * p;
    }
    float n = float(ring.count);
    variance = fmaxf(sumP2 / n - (sumP / n) * (sumP / n), 0.0f);
    // Only the spread inside the unit sphere counts, so a full turn with spread 2 gives 2π · 2 /
    // 4π = 1.
    float spread = fmaxf(fminf(highP, 1.0f) - fmaxf(lowP, -1.0f), 0.0f);
    return fminf(highAngle - lowAngle, kTwoPi) * spread / (2.0f * kTwoPi);
}

MtqCompassRecord candidate(const MtqFieldRing& ring, const MtqSphereFit& fit, MtqVec3 gravity) {
    MtqCompassRecord r = {};
    r.kind = kMtqCompassCandidate;
    r.gravity = gravity;
    fitTransform(fit, r.transform);
    // In raw field units, whereas meanError below is a fraction of the radius.
    r.rms = ring.count ? sqrtf(fit.cost / float(ring.count)) : kMtqNoValue;
    float error = 0;
    for (uint32_t i = 0; i < ring.count; ++i) error += fabsf(mtq::norm(calibrate(r.transform, ring[i])) - 1.0f);
    r.meanError = ring.count ? error / float(ring.count) : kMtqNoValue;
    r.horizontalCoverage = horizontalCoverage(ring, r.transform, gravity);
    r.directionCoverage = directionCoverage(ring, r.transform, r.thirdAxisVariance);
    return r;
}

bool plausible(const MtqCompassRecord& scored, float offsetLimit) {
    float r = radius(scored);
    return r >= 8.0f && r <= 90.0f && mtq::maxAbs(offset(scored)) <= offsetLimit;
}

}  // namespace mtqcompass
