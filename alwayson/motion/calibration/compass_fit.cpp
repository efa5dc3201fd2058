/*
 * Fits a sphere to the field ring in two stages. mtqFitSphere takes the eigenvector of the
 * smallest eigenvalue from mtqJacobi, turns it into a centre and radius, and leaves offset, radius
 * and cost in the fit. mtqRefineSphere starts from those three values and improves them with steps
 * solved by mtqSolveUD4, so it must not run before the cost belongs to the same ring. The sample
 * mean stays fixed during refinement, and the centre moves through the offset alone.
 */
#include "alwayson/motion/calibration/compass_fit.h"

#include <math.h>

#include "alwayson/motion/core/binary_log.h"

namespace {

float offDiagonal(const float* a, int n) {
    float s = 0;
    for (int p = 0; p < n; ++p)
        for (int q = p + 1; q < n; ++q) s += fabsf(a[p * n + q]);
    return s;
}

// Applies one plane rotation to two elements; tau = s / (1 + c) lets each be written as its old
// value plus a small correction, which loses less to rounding.
void rotate(float* m, int n, int i, int j, int k, int l, float s, float tau) {
    float g = m[i * n + j], h = m[k * n + l];
    m[i * n + j] = g - s * (h + g * tau);
    m[k * n + l] = h + s * (g - h * tau);
}

// Zeroes a[p][q] by a rotation, updates the two diagonal values and gathers the same changes in z.
// apq must not be zero, which the caller's threshold test ensures: with equal diagonals it would
// give 0 / 0.
void rotatePair(float* a, float* v, float* d, int n, int p, int q, float* z) {
    float apq = a[p * n + q];
    float h = d[q] - d[p];
    float g = 100.0f * fabsf(apq);
    float t;
    // True when apq is too small to matter beside h in float; the short form then avoids squaring
    // a huge theta.
    if (fabsf(h) + g == fabsf(h)) {
        t = apq / h;
    } else {
        // The smaller root t keeps the rotation within 45 degrees. With diagonals 1 and 3 and apq
        // = 1, theta is 1 and t is 0.414, so the diagonals become 0.586 and 3.414.
        float theta = 0.5f * h / apq;
        t = 1.0f / (fabsf(theta) + sqrtf(theta * theta + 1.0f));
        if (theta < 0) t = -t;
    }
    float c = 1.0f / sqrtf(t * t + 1.0f), s = t * c, tau = s / (1.0f + c);
    h = t * apq;
    z[p] -= h;
    z[q] += h;
    d[p] -= h;
    d[q] += h;
    a[p * n + q] = 0;
    // Three ranges, because only the upper triangle is kept up to date: each index pair must have
    // its row below its column. The eigenvector matrix is full and takes one loop.
    for (int j = 0; j < p; ++j) rotate(a, n, j, p, j, q, s, tau);
    for (int j = p + 1; j < q; ++j) rotate(a, n, p, j, j, q, s, tau);
    for (int j = q + 1; j < n; ++j) rotate(a, n, p, j, q, j, s, tau);
    for (int j = 0; j < n; ++j) rotate(v, n, j, p, j, q, s, tau);
}

}  // namespace

void mtqJacobi(float* a, int n, float* d, float* v) {
    float b[5], z[5];
    for (int p = 0; p < n; ++p) {
        for (int q = 0; q < n; ++q) v[p * n + q] = p == q ? 1.0f : 0.0f;
        b[p] = d[p] = a[p * n + p];
        z[p] = 0;
    }
    for (int sweep = 0; sweep < 10; ++sweep) {
        float s = offDiagonal(a, n);
        if (s == 0.0f) return;
        // The first three sweeps rotate only the larger elements; later ones take each nonzero
        // element not already negligible.
        float threshold = sweep < 3 ? 0.2f * s / float(n * n) : 0.0f;
        for (int p = 0; p < n - 1; ++p) {
            for (int q = p + 1; q < n; ++q) {
                float g = 100.0f * fabsf(a[p * n + q]);
                if (sweep > 3 && fabsf(d[p]) + g == fabsf(d[p]) && fabsf(d[q]) + g == fabsf(d[q])) a[p * n + q] = 0;
                else if (fabsf(a[p * n + q]) > threshold) rotatePair(a, v, d, n, p, q, z);
            }
        }
        // The diagonal is rebuilt from b plus the sweep's summed changes, which collects less
        // rounding error than the running updates in d.
        for (int p = 0; p < n; ++p) {
            b[p] += z[p];
            d[p] = b[p];
            z[p] = 0;
        }
    }
}

float mtqSphereCost(const MtqFieldRing& ring, MtqVec3 centre, float radius) {
    float cost = 0;
    for (uint32_t i = 0; i < ring.count; ++i) {
        float e = mtq::norm(mtq::difference(ring[i], centre)) - radius;
        cost += e * e;
    }
    return cost;
}

void mtqFitSphere(const MtqFieldRing& ring, MtqSphereFit& fit) {
    fit.mean = mtq::ringMean(ring);
    float n[25] = {};
    for (uint32_t i = 0; i < ring.count; ++i) {
        // Centring on the mean keeps the squared terms small, so the columns of the normal matrix
        // differ less in size.
        MtqVec3 d = mtq::difference(ring[i], fit.mean);
        float r[5] = {mtq::dot(d, d), d.x, d.y, d.z, 1.0f};
        for (int p = 0; p < 5; ++p)
            for (int q = 0; q < 5; ++q) n[p * 5 + q] += r[p] * r[q];
    }
    float values[5], vectors[25];
    mtqJacobi(n, 5, values, vectors);
    int k = 0;
    for (int i = 1; i < 5; ++i)
        if (values[i] < values[k]) k = i;
    float a = vectors[k], c = vectors[20 + k];
    MtqVec3 b = {vectors[5 + k], vectors[10 + k], vectors[15 + k]};
    // The eigenvector holds A, B, C of A|d|² + B·d + C = 0. For A = 1, B = (-6, 0, 0), C = -16,
    // disc is 36 + 64 = 100, the radius 5 and the offset (3, 0, 0). A zero A would describe a
    // plane.
    float disc = mtq::dot(b, b) - 4.0f * a * c;
    fit.ok = disc > 0 && a != 0;
    if (!fit.ok) {
        mtq::zero(fit.offset);
        fit.radius = 0;
        return;
    }
    fit.radius = sqrtf(disc) / (2.0f * fabsf(a));
    // |A| loses the sign of the centre: keep the cheaper of the two.
    MtqVec3 o = mtq::scaled(b, -1.0f / (2.0f * fabsf(a)));
    float plus = mtqSphereCost(ring, mtq::sum(fit.mean, o), fit.radius);
    float minus = mtqSphereCost(ring, mtq::difference(fit.mean, o), fit.radius);
    fit.offset = plus <= minus ? o : mtq::negated(o);
    fit.cost = plus <= minus ? plus : minus;
    mtqRefineSphere(ring, fit);
}

// Factors P as U D Uᵀ with U unit upper triangular, from the last column to the first, then solves
// for w by back substitution and for x going forward.
bool mtqSolveUD4(const float p[16], const float b[4], float x[4]) {
    float u[16] = {}, d[4];
    for (int j = 3; j >= 0; --j) {
        float dj = p[j * 4 + j];
        for (int k = j + 1; k < 4; ++k) dj -= u[j * 4 + k] * u[j * 4 + k] * d[k];
        if (dj <= 0) {
            MTQ_LOG_U32(1, "D(%zu) <= 0 non-positive definite matrix!", uint32_t(j));
            return false;
        }
        d[j] = dj;
        for (int i = 0; i < j; ++i) {
            float s = p[i * 4 + j];
            for (int k = j + 1; k < 4; ++k) s -= u[i * 4 + k] * u[j * 4 + k] * d[k];
            u[i * 4 + j] = s / dj;
        }
    }
    float w[4];
    for (int i = 3; i >= 0; --i) {
        w[i] = b[i];
        for (int k = i + 1; k < 4; ++k) w[i] -= u[i * 4 + k] * w[k];
    }
    for (int i = 0; i < 4; ++i) {
        if (d[i] == 0) {
            MTQ_LOG_U32(1, "D[%zu] == 0, semidefinite matrix!", uint32_t(i));
            return false;
        }
        x[i] = w[i] / d[i];
        for (int k = 0; k < i; ++k) x[i] -= u[k * 4 + i] * x[k];
    }
    return true;
}

void mtqRefineSphere(const MtqFieldRing& ring, MtqSphereFit& fit) {
    for (int step = 0; step < 99; ++step) {
        float jtj[16] = {}, jtr[4] = {};
        for (uint32_t i = 0; i < ring.count; ++i) {
            MtqVec3 d = mtq::difference(ring[i], fit.centre());
            float len = mtq::norm(d);
            // A sample exactly at the centre has no direction and would divide by zero.
            if (len == 0) continue;
            float j[4] = {d.x / len, d.y / len, d.z / len, 1.0f};
            for (int p = 0; p < 4; ++p) {
                jtr[p] += j[p] * (len - fit.radius);
                for (int q = 0; q < 4; ++q) jtj[p * 4 + q] += j[p] * j[q];
            }
        }
        float x[4];
        if (!mtqSolveUD4(jtj, jtr, x)) return;
        MtqVec3 offset = mtq::sum(fit.offset, MtqVec3{x[0], x[1], x[2]});
        float radius = fit.radius + x[3];
        float cost = mtqSphereCost(ring, mtq::sum(fit.mean, offset), radius);
        // A step that doesn't lower the cost is dropped, so refinement can't worsen the fit; a NaN
        // cost ends here too.
        if (!(cost < fit.cost)) return;
        bool large = fit.cost - cost >= 0.01f * cost;
        fit.offset = offset;
        fit.radius = radius;
        fit.cost = cost;
        if (large) return;
    }
}
