// The compass sphere fit finds a known hard-iron offset and field radius
// from samples over the whole sphere or one cap of it; the solver refuses
// a singular system.
#include <gtest/gtest.h>
#include <math.h>

#include "alwayson/motion/calibration/compass_fit.h"
#include "alwayson/motion/core/binary_log.h"

namespace {

// Samples on a sphere about `centre`, at polar angles up to `maxPolar`,
// with a small deterministic radial ripple.
MtqFieldRing sphere(MtqVec3 centre, float radius, float maxPolar, int count) {
    MtqFieldRing ring;
    for (int i = 0; i < count; ++i) {
        // The half step keeps samples off the pole: with 200 over the whole sphere the first polar
        // angle is 3.14159 * 0.5 / 200, about 0.008.
        float polar = maxPolar * (float(i) + 0.5f) / float(count);
        float azimuth = 2.399963f * float(i);  // golden angle
        // The ripple is 0.2 % of the radius, at most 0.09 for a radius of 45, well inside the
        // tolerances of 0.3 below.
        float r = radius * (1.0f + 0.002f * sinf(7.0f * float(i)));
        ring.push({centre.x + r * sinf(polar) * cosf(azimuth), centre.y + r * sinf(polar) * sinf(azimuth),
                   centre.z + r * cosf(polar)});
    }
    return ring;
}

TEST(MotionCompassFit, FindsTheOffsetAndRadius) {
    struct Case {
        MtqVec3 centre;
        float radius, maxPolar;
        int count;
    };
    // In the hemisphere case the mean of the samples lies about 31 above the centre in z, so the
    // fit cannot pass by answering the mean.
    const Case cases[] = {
        {{25, -40, 12}, 45, 3.14159f, 200},   // whole sphere
        {{-300, 150, 80}, 30, 3.14159f, 32},  // far offset, few samples
        {{10, -20, 30}, 50, 1.6f, 120},       // one hemisphere only
    };
    for (const Case& c : cases) {
        MtqSphereFit fit;
        MtqFieldRing ring = sphere(c.centre, c.radius, c.maxPolar, c.count);
        mtqFitSphere(ring, fit);
        ASSERT_TRUE(fit.ok);
        MtqVec3 got = fit.centre();
        EXPECT_NEAR(got.x, c.centre.x, 0.3f);
        EXPECT_NEAR(got.y, c.centre.y, 0.3f);
        EXPECT_NEAR(got.z, c.centre.z, 0.3f);
        EXPECT_NEAR(fit.radius, c.radius, 0.3f);
        // The cost kept in the fit has to belong to the centre and radius it returns, so it is
        // computed again from them.
        EXPECT_NEAR(fit.cost, mtqSphereCost(ring, got, fit.radius), 1e-3f * (1 + fit.cost));
        // The cost sums over the samples; dividing by the count before the root gives an rms that
        // is comparable between 32 and 200 samples.
        EXPECT_LT(sqrtf(fit.cost / float(c.count)), 0.2f);
    }
}

TEST(MotionCompassFit, RefinementLowersAPerturbedStart) {
    MtqFieldRing ring = sphere({5, 6, -7}, 40, 3.14159f, 100);
    MtqSphereFit fit;
    fit.mean = mtq::ringMean(ring);
    // The offset counts from the mean of the ring, so this start has its centre at (8, 4, -6)
    // instead of (5, 6, -7), and its radius is 36 instead of 40.
    fit.offset = mtq::sum(mtq::difference({5, 6, -7}, fit.mean), {3, -2, 1});
    fit.radius = 36;
    // The cost must match the perturbed start, since it is the baseline for the halving checked
    // below.
    fit.cost = mtqSphereCost(ring, fit.centre(), fit.radius);
    float start = fit.cost;
    mtqRefineSphere(ring, fit);
    EXPECT_LT(fit.cost, 0.5f * start);
    EXPECT_NEAR(fit.radius, 40, 1.5f);
}

TEST(MotionCompassFit, JacobiAnswersEigenpairs) {
    const float m[9] = {4, 1, -2, 1, 3, 0.5f, -2, 0.5f, 6};
    float a[9], values[3], vectors[9];
    // The solver gets a copy, so the check below multiplies by the matrix as it was given.
    for (int i = 0; i < 9; ++i) a[i] = m[i];
    mtqJacobi(a, 3, values, vectors);
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < 3; ++i) {
            float mv = 0;
            // Eigenvector k is column k of vectors, hence the index j * 3 + k; m times it must
            // equal values[k] times it.
            for (int j = 0; j < 3; ++j) mv += m[i * 3 + j] * vectors[j * 3 + k];
            EXPECT_NEAR(mv, values[k] * vectors[i * 3 + k], 1e-4f);
        }
    }
    // The eigenvalues add up to the trace, 4 + 3 + 6 = 13.
    EXPECT_NEAR(values[0] + values[1] + values[2], 13.0f, 1e-4f);
}

TEST(MotionCompassFit, SingularSystemIsRefusedAndLogged) {
    MtqBinaryLog::resetForTest();
    const float zero[16] = {}, b[4] = {1, 1, 1, 1};
    float x[4];
    EXPECT_FALSE(mtqSolveUD4(zero, b, x));
    EXPECT_GT(MtqBinaryLog::ring().write, 0u);
    // Two separate 2x2 blocks with determinants 11 and 9.75, so the system is solvable; its first
    // two unknowns are 2/11 and 3/11. Multiplying back avoids writing the solution out.
    const float p[16] = {4, 1, 0, 0, 1, 3, 0, 0, 0, 0, 2, 0.5f, 0, 0, 0.5f, 5};
    ASSERT_TRUE(mtqSolveUD4(p, b, x));
    for (int i = 0; i < 4; ++i) {
        float s = 0;
        for (int j = 0; j < 4; ++j) s += p[i * 4 + j] * x[j];
        EXPECT_NEAR(s, b[i], 1e-5f);
    }
}

}  // namespace
