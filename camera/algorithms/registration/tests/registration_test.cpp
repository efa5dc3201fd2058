// The plane transforms and their solvers at their ends and against
// OpenCV's and scipy's answers (registration_vectors.py), and the RANSAC
// estimator on the cases registration meets: too few pairs, a clean
// translation, outliers, an implausible motion, more pairs than it holds.
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camera/algorithms/registration/geom_transform.h"
#include "camera/algorithms/registration/lapacklite.h"
#include "camera/algorithms/registration/ransac.h"
#include "camera/algorithms/registration/vector_dsp.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

#include "registration_vectors.inc"

// Coefficients run row by row: indices 2 and 5 are the x and y translations, and 6 and 7 the
// perspective terms, which stay 0 for rigid and affine forms.
constexpr float kEye[8] = {1, 0, 0, 0, 1, 0, 0, 0};

// Compares exactly, and the inverse as well as the forward map: after a refused estimate the
// identity has to be stored as such, not merely approached.
void expectEye(const GeomTransform* t) {
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(t->forward[i], kEye[i]) << i;
        EXPECT_EQ(t->inverse[i], kEye[i]) << i;
    }
}

// The fits read their points through an index list; this one selects points 0 to n - 1 in order.
// Indices are 16 bits wide, so n must not pass 65536.
std::vector<uint16_t> all(int n) {
    std::vector<uint16_t> v(n);
    for (int i = 0; i < n; ++i) v[i] = static_cast<uint16_t>(i);
    return v;
}

TEST(GeomTransform, TestCountsPerModelAndTheirTables) {
    Camera c;
    c.run([&] {
        GeomTransform* rigid = GeomTransform_constructor(RIGID, nullptr);
        GeomTransform* affine = GeomTransform_constructor(AFFINE, nullptr);
        GeomTransform* projective = GeomTransform_constructor(HOMOGRAPHY, nullptr);
        for (GeomTransform* t : {rigid, affine, projective}) {
            EXPECT_EQ(GeomTransform_numTestsToDo(t, 200, 200), 0);
            EXPECT_EQ(GeomTransform_numTestsToDo(t, 1, 200), 1000);
            EXPECT_EQ(GeomTransform_numTestsToDo(t, 0, 200), 1000);  // clamped to one inlier
            EXPECT_EQ(GeomTransform_numTestsToDo(t, 300, 200), 0);   // clamped to all
        }
        // Half the pairs being inliers gives 17 for two-point sampling and 286 for the other two
        // models, the same values the tables checked below hold at index 512. Affine shares the
        // homography's count although it needs three points, not four.
        EXPECT_EQ(GeomTransform_numTestsToDo(rigid, 100, 200), 17);
        EXPECT_EQ(GeomTransform_numTestsToDo(affine, 100, 200), 286);
        EXPECT_EQ(GeomTransform_numTestsToDo(projective, 100, 200), 286);
        EXPECT_EQ(GeomTransform_minSupportPoints(rigid), 2);
        EXPECT_EQ(GeomTransform_minSupportPoints(affine), 3);
        EXPECT_EQ(GeomTransform_minSupportPoints(projective), 4);
        // A model value outside the enum is counted as RIGID for this query only: the field still
        // reads 7 afterwards, and the transform must still be destroyable in that state.
        rigid->model = static_cast<GeomTransformModel>(7);
        EXPECT_EQ(GeomTransform_numTestsToDo(rigid, 100, 200), 17);
        EXPECT_EQ(GeomTransform_minSupportPoints(rigid), 2);
        EXPECT_EQ(rigid->model, 7);
        EXPECT_EQ(Camera::count("GeomTransform_numTestsToDo: unknown transform model (7) use RIGID"), 1u);
        EXPECT_EQ(GeomTransform_constructor(3, nullptr), nullptr);
        EXPECT_EQ(Camera::count("GeomTransform_constructor: unknown transform model (3)"), 1u);
        for (GeomTransform* t : {rigid, affine, projective}) GeomTransform_destructor(t);
    });
    // Index and expected entry. The tables grow with the index up to a ceiling of 1000; checking
    // 954 and 955 here, and 647 and 648 in the second table, pins the place where the ceiling
    // starts.
    const int a[][2] = {{0, 0}, {1, 1}, {256, 6}, {512, 17}, {768, 72}, {955, 1000}, {1023, 1000}};
    for (const auto& e : a) EXPECT_EQ(kGeomTestsRigid[e[0]], e[1]) << e[0];
    EXPECT_LT(kGeomTestsRigid[954], 1000);
    const int b[][2] = {{0, 0}, {1, 4}, {256, 49}, {512, 286}, {648, 1000}};
    for (const auto& e : b) EXPECT_EQ(kGeomTestsFour[e[0]], e[1]) << e[0];
    EXPECT_LT(kGeomTestsFour[647], 1000);
}

TEST(GeomTransform, SolversAndThreeByThreeHelpers) {
    // Eliminating the first column leaves 1 - 2 * 2 / 4 = 0 as the second pivot. The return value
    // is the one-based position of the pivot that failed, so this gives 2 and the matrix with a
    // leading 0 gives 1.
    float a2[4] = {4, 2, 2, 1}, b2[2] = {1, 1};
    EXPECT_EQ(lapacklite_positive_definite_solve(2, 1, a2, b2), 2);  // second pivot 0
    float zero[4] = {0, 0, 0, 1}, bz[2] = {1, 1};
    EXPECT_EQ(lapacklite_positive_definite_solve(2, 1, zero, bz), 1);
    // [[4,2,0],[2,5,1],[0,1,3]] x = (4, 7.5, 5.5) has x = (0.5, 1, 1.5); two right-hand sides at once.
    float a3[9] = {4, 2, 0, 2, 5, 1, 0, 1, 3};
    // The right-hand sides lie one after the other and are overwritten by their solutions. The
    // second is twice the first, so its solution must be (1, 2, 3).
    float b3[6] = {4, 7.5f, 5.5f, 8, 15, 11};
    ASSERT_EQ(lapacklite_positive_definite_solve(3, 2, a3, b3), 0);
    const float x[3] = {0.5f, 1, 1.5f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(b3[i], x[i], 1e-6) << i;
        EXPECT_NEAR(b3[3 + i], 2 * x[i], 1e-6) << i;
    }

    // The 7s are markers: a refused size must return -1 and leave both outputs untouched. The
    // matrix has room for the larger of the two sizes tried.
    float w[9] = {7}, z[9] = {7};
    float m[17 * 17] = {};
    for (int n : {7, 17}) {
        EXPECT_EQ(lapacklite_positive_definite_minimum_eigenvalue_vector(n, m, w, z, 2e-10f), -1);
        EXPECT_EQ(w[0], 7);
        EXPECT_EQ(z[0], 7);
    }
    float sym[81];
    memcpy(sym, kSymmetric, sizeof sym);
    ASSERT_EQ(lapacklite_positive_definite_minimum_eigenvalue_vector(9, sym, w, z, 2e-10f), 0);
    EXPECT_NEAR(w[0], kSmallestEigenvalue[0], 1e-5);
    // An eigenvector is only defined up to its sign, so z is flipped to make its largest component
    // positive before the comparison. Taking the largest keeps rounding near zero from deciding
    // the sign: (-0.8, 0.6) becomes (0.8, -0.6).
    int big = 0;
    for (int i = 1; i < 9; ++i) big = fabsf(z[i]) > fabsf(z[big]) ? i : big;
    const float sign = z[big] > 0 ? 1.0f : -1.0f;
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(sign * z[i], kSmallestEigenvector[i], 1e-5) << i;

    // A zero first row makes the matrix singular. The inversion works in place, so failure must
    // also leave the input as it was.
    float row0[9] = {0, 0, 0, 1, 2, 3, 4, 5, 6};
    const std::vector<float> kept(row0, row0 + 9);
    EXPECT_EQ(inv3x3Matrix(row0), -1);
    EXPECT_EQ(std::vector<float>(row0, row0 + 9), kept);
    float eye[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(inv3x3Matrix(eye), 0);
    EXPECT_EQ(std::vector<float>(eye, eye + 9), std::vector<float>({1, 0, 0, 0, 1, 0, 0, 0, 1}));
    // Not symmetric, so an operand order mixed up shows.
    const float p[9] = {1, 2, 3, 4, 5, 6, 7, 8, 10}, q[9] = {2, 0, 1, 1, 3, 0, 0, 1, 4};
    // Row by row, p times q: the first entry is 1*2 + 2*1 + 3*0 = 4, where q times p would give 9.
    // Small integers are exact in float, so both paths can be compared for equality.
    const float pq[9] = {4, 9, 13, 13, 21, 28, 22, 34, 47};
    float plain[9], blas[9];
    mul3x3Matrix(plain, p, q, false);
    mul3x3Matrix(blas, p, q, true);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(plain[i], pq[i]) << i;
        EXPECT_EQ(blas[i], pq[i]) << i;
    }
}

TEST(GeomTransform, ModelFormsAndTheEstimatesAtTheirEnds) {
    Camera c;
    c.run([&] {
        GeomTransformShared* shared = GeomTransformShared_constructor();
        // An ASSERT inside the lambda returns from the lambda only; whatever follows c.run in the
        // test body would still execute.
        ASSERT_NE(shared, nullptr);
        EXPECT_EQ(shared->size, kGeomTransformScratchBytes);
        GeomTransform* t = GeomTransform_constructor(AFFINE, shared);
        const float affine[8] = {1.1f, 0.2f, 5, 0.3f, 0.9f, 7, 0, 0};
        memcpy(t->forward, affine, sizeof affine);
        // Reducing to RIGID keeps coefficients 0, 1, 2 and 5 and derives the others from them:
        // index 3 becomes the negative of index 1 (0.3 to -0.2) and index 4 a copy of index 0 (0.9
        // to 1.1).
        GeomTransform_setModel(t, RIGID);
        const float rigid[8] = {1.1f, 0.2f, 5, -0.2f, 1.1f, 7, 0, 0};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(t->forward[i], rigid[i]) << i;
        EXPECT_EQ(t->model, RIGID);
        // The inverse undoes the forward map.
        float x = 10, y = 20, X, Y, bx, by;
        // Outputs come before inputs. The point (10, 20) goes to (1.1*10 + 0.2*20 + 5, -0.2*10 +
        // 1.1*20 + 7) = (20, 27), and the inverse must match the reduced form, not the affine one
        // written above, to bring it back.
        CelvexVE_GeomTransform_dirs(t->forward, &X, &Y, &x, &y, 1);
        CelvexVE_GeomTransform_dirs(t->inverse, &bx, &by, &X, &Y, 1);
        EXPECT_NEAR(bx, 10, 1e-4);
        EXPECT_NEAR(by, 20, 1e-4);
        GeomTransform_setModel(t, 5);
        EXPECT_EQ(t->model, RIGID);
        EXPECT_EQ(Camera::count("GeomTransform_setModel: unknown new model (5) use the old model (0)"), 1u);

        // Every source point at the origin: no rigid fit, the identity kept.
        const float zeros[4] = {}, ones[4] = {1, 2, 3, 4};
        const std::vector<uint16_t> four = all(4);
        // Targets come before sources in the argument list. The transform still held the 1.1 and
        // 0.2 coefficients, so the check that follows shows that a failed fit overwrites the old
        // values with the identity.
        EXPECT_EQ(RigidTransform_estimate(t, ones, ones, zeros, zeros, four.data(), 4), -1);
        expectEye(t);
        EXPECT_EQ(Camera::count("RigidTransform_estimate: not symmetric positive definite matrix"), 1u);

        // A fit that shrinks by 0.9 is taken for a translation (none here).
        const float u[4] = {10, -20, 30, 5}, v[4] = {4, 8, -12, 40};
        float su[4], sv[4];
        for (int i = 0; i < 4; ++i) {
            su[i] = 0.9f * u[i];
            sv[i] = 0.9f * v[i];
        }
        // The expected offset is the scaled fit's own, which is 0. An offset recomputed from the
        // means would not be: u averages 6.25 and su 5.625, a difference of -0.625.
        EXPECT_EQ(RigidTransform_estimate(t, su, sv, u, v, four.data(), 4), 0);
        const float translation[8] = {1, 0, 0, 0, 1, 0, 0, 0};
        for (int i = 0; i < 8; ++i) EXPECT_NEAR(t->forward[i], translation[i], 1e-5) << i;

        // A homography of a pure translation.
        const float px[5] = {0, 100, 0, 100, 50}, py[5] = {0, 0, 80, 80, 40};
        float tx[5], ty[5];
        for (int i = 0; i < 5; ++i) {
            tx[i] = px[i] + 12;
            ty[i] = py[i] - 7;
        }
        const std::vector<uint16_t> five = all(5);
        // Assigned directly, so the coefficients are not converted as setModel would do; the
        // estimate replaces them anyway.
        t->model = HOMOGRAPHY;
        EXPECT_EQ(GeomTransform_estimate(t, tx, ty, px, py, five.data(), 5), 0);
        const float moved[8] = {1, 0, 12, 0, 1, -7, 0, 0};
        // The translations are an order of magnitude larger than the other coefficients and get a
        // wider tolerance.
        for (int i = 0; i < 8; ++i) EXPECT_NEAR(t->forward[i], moved[i], i == 2 || i == 5 ? 1e-3 : 1e-5) << i;
        GeomTransform_destructor(t);
        GeomTransformShared_destructor(shared);
    });
}

TEST(GeomTransform, FitsOfTwoHundredNoisyPairsAgreeWithOpenCv) {
    Camera c;
    c.run([&] {
        const std::vector<uint16_t> points = all(200);
        // The second pass has no shared scratch memory: the fits must meet the same tolerances
        // without it, and the shared destructor must accept null.
        for (GeomTransformShared* shared :
             {GeomTransformShared_constructor(), static_cast<GeomTransformShared*>(nullptr)}) {
            GeomTransform* t = GeomTransform_constructor(AFFINE, shared);
            ASSERT_EQ(GeomTransform_estimate(t, kAffineX, kAffineY, kSourceX, kSourceY, points.data(), 200), 0);
            // The tolerance is relative for references above 1 and absolute below: a coefficient
            // of 50 may differ by 0.05, one of 0.002 by 0.001.
            for (int i = 0; i < 6; ++i)
                EXPECT_NEAR(t->forward[i], kOpenCvAffine[i], 1e-3 * fmax(1, fabs(kOpenCvAffine[i]))) << i;
            t->model = HOMOGRAPHY;
            ASSERT_EQ(GeomTransform_estimate(t, kProjectiveX, kProjectiveY, kSourceX, kSourceY, points.data(), 200), 0);
            for (int i = 0; i < 8; ++i)
                EXPECT_NEAR(t->forward[i], kOpenCvHomography[i], 1e-3 * fmax(1, fabs(kOpenCvHomography[i]))) << i;
            GeomTransform_destructor(t);
            GeomTransformShared_destructor(shared);
        }
    });
}

TEST(VectorDsp, HeapSortOrdersBothWaysAndDistancesAreEuclidean) {
    const float keys[6] = {0.5f, 0.9f, 0.1f, 0.9f, 0.3f, 0.7f};
    uint64_t down[6] = {0, 1, 2, 3, 4, 5}, up[6] = {0, 1, 2, 3, 4, 5};
    // Only the index array is reordered; the keys stay in place. A negative direction sorts
    // descending, a positive one ascending. The key 0.9 occurs twice and heap sort is not stable,
    // so the checks compare keys and not index order.
    zDSP_vsorti(keys, down, nullptr, 6, -1);
    zDSP_vsorti(keys, up, nullptr, 6, 1);
    for (int i = 1; i < 6; ++i) {
        EXPECT_GE(keys[down[i - 1]], keys[down[i]]) << i;
        EXPECT_LE(keys[up[i - 1]], keys[up[i]]) << i;
    }
    const float a[2] = {3, 0}, b[2] = {4, 0}, zero[2] = {}, minusOne[2] = {-1, -1};
    float e[2];
    zDSP_vpythg(a, 1, b, 1, zero, 1, zero, 1, e, 1, 2);
    EXPECT_EQ(e[0], 5);
    EXPECT_EQ(e[1], 0);
    // Distance from (3, 4) to (-1, -1): the differences are 4 and 5. Adding the coordinates
    // instead of subtracting would pass the zero case above but not this one.
    zDSP_vpythg(a, 1, b, 1, minusOne, 1, minusOne, 1, e, 1, 2);
    EXPECT_FLOAT_EQ(e[0], sqrtf(16 + 25));
}

// Pairs on a 1080p-sized grid moved by (dx, dy).
struct Pairs {
    std::vector<int32_t> sx, sy, tx, ty;
    // Sources stay within x 100 to 1799 and y 80 to 979. Neither step shares a factor with its
    // modulus, so no position repeats in lists of the sizes used here.
    Pairs(int n, int dx, int dy) {
        for (int i = 0; i < n; ++i) {
            sx.push_back(100 + (i * 137) % 1700);
            sy.push_back(80 + (i * 71) % 900);
            tx.push_back(sx.back() + dx);
            ty.push_back(sy.back() + dy);
        }
    }
    int run(CRANSAC& r) { return r.Estimation(sx.data(), sy.data(), tx.data(), ty.data(), sx.size(), 960, 540, false); }
};

TEST(Ransac, StatusesFromTooFewPairsToImplausibleMotion) {
    Camera c;
    c.run([&] {
        CRANSAC r("RANSAC", nullptr, 400, AFFINE);
        // 29 and 30 pairs sit on either side of the smallest count the estimator takes.
        Pairs few(29, 5, -3);
        EXPECT_EQ(few.run(r), eRansacTooFewPairs);
        expectEye(r.getTransform());
        EXPECT_EQ(r.getNumInliersFound(), 0);

        Pairs clean(30, 17, -11);
        EXPECT_EQ(clean.run(r), eRansacSuccess);
        EXPECT_EQ(r.getNumInliersFound(), 30);
        EXPECT_EQ(r.Hypotheses(), 1u);  // every pair fits the first: nothing left to test
        EXPECT_NEAR(r.getTransform()->forward[2], 17, 1e-3);
        EXPECT_NEAR(r.getTransform()->forward[5], -11, 1e-3);

        // A shift of 200 breaks the bound of 150 on translations, so no hypothesis is accepted and
        // the run gives up on consecutive rejections. The answer is therefore too few inliers, not
        // eRansacImplausible.
        Pairs far(60, 200, 0);
        EXPECT_EQ(far.run(r), eRansacTooFewInliers);
        expectEye(r.getTransform());

        // More pairs than the workspace holds: refused, none read.
        Pairs many(201, 5, 5);
        // The copy ends after 200 elements while the call claims 201, so a read of the last pair
        // would leave the vector.
        std::vector<int32_t> sx(many.sx.begin(), many.sx.begin() + 200);
        EXPECT_EQ(r.Estimation(sx.data(), many.sy.data(), many.tx.data(), many.ty.data(), 201, false),
                  eRansacTooFewInliers);
        expectEye(r.getTransform());
    });
}

TEST(Ransac, WrongPairsStayOutsideTheInliersAndRunsRepeatBitForBit) {
    Camera c;
    c.run([&] {
        CRANSAC r("RANSAC", nullptr, 400, AFFINE);
        Pairs p(40, -23, 14);
        // The errors run from 40 to 76 pixels and are all different, so the wrong pairs do not
        // support a common motion. The 30 left are exactly the number needed.
        for (int i = 0; i < 40; i += 4) p.tx[i] += 40 + i;  // ten wrong
        ASSERT_EQ(p.run(r), eRansacSuccess);
        EXPECT_EQ(r.getNumInliersFound(), 30);
        for (int i = 0; i < r.getNumInliersFound(); ++i) EXPECT_NE(r.Inliers()[i] % 4, 0) << r.Inliers()[i];
        EXPECT_NEAR(r.getTransform()->forward[2], -23, 1e-2);
        EXPECT_NEAR(r.getTransform()->forward[5], 14, 1e-2);
        // Copied by value because getTransform points at the estimator's own output, which the
        // next run writes again.
        GeomTransform first = *r.getTransform();
        ASSERT_EQ(p.run(r), eRansacSuccess);
        EXPECT_EQ(memcmp(first.forward, r.getTransform()->forward, sizeof first.forward), 0);

        // Fifteen wrong of forty leave 25 inliers, below the 30 needed.
        for (int i = 1; i < 40; i += 8) p.ty[i] += 60;
        EXPECT_EQ(p.run(r), eRansacTooFewInliers);
    });
}

TEST(Ransac, PlausibilityBoundsAndTheHypothesisLimit) {
    GeomTransform t{};
    struct Case {
        int at;
        float value;
        bool plausible;
    };
    // The bounds are exclusive: 0 to 2 on the diagonal, -1 to 1 beside it, -150 to 150 for
    // translations. NaN compares false with everything, so the check has to demand being in range;
    // rejecting only what is out of range would let it through.
    const Case cases[] = {{0, 1.99f, true},   {0, 2.0f, false},   {0, 0.01f, true},  {0, 0.0f, false},
                          {1, 0.99f, true},   {1, -1.0f, false},  {3, -0.99f, true}, {3, 1.5f, false},
                          {4, 1.99f, true},   {4, 2.0f, false},   {2, 149.9f, true}, {2, -150.0f, false},
                          {5, -149.9f, true}, {5, 150.0f, false}, {3, NAN, false}};
    for (const Case& k : cases) {
        const float eye[8] = {1, 0, 0, 0, 1, 0, 0, 0};
        memcpy(t.forward, eye, sizeof eye);
        t.forward[k.at] = k.value;
        EXPECT_EQ(CRANSAC::Plausible(&t), k.plausible) << "h[" << k.at << "] = " << k.value;
    }
    Camera c;
    c.run([&] {
        CRANSAC r("RANSAC", nullptr, 400, AFFINE);
        Pairs p(40, 7, 9);
        // With forceAll set, a perfect first hypothesis does not end the run; the same kind of
        // clean input stopped after one hypothesis without it.
        ASSERT_EQ(r.Estimation(p.sx.data(), p.sy.data(), p.tx.data(), p.ty.data(), 40, 960, 540, true), eRansacSuccess);
        EXPECT_EQ(r.Hypotheses(), 296u);  // every test asked for: the limit
    });
}

TEST(Ransac, CoverageScores) {
    Camera c;
    c.run([&] {
        CRANSAC r("RANSAC", nullptr, 400, AFFINE);
        std::vector<int32_t> xs, ys, cx, cy;
        // Two sets of 400 points for a 400 x 300 image: one spread evenly over it, the other
        // packed into the 20 x 20 pixels at the origin, which must score close to 0.
        for (int j = 0; j < 20; ++j)
            for (int i = 0; i < 20; ++i) {
                xs.push_back(10 + 20 * i);
                ys.push_back(7 + 15 * j);
                cx.push_back(i);
                cy.push_back(j);
            }
        EXPECT_NEAR(r.compuateBias(xs.data(), ys.data(), 400, 400, 300, 400, true), 0.25f, 0.01f);
        EXPECT_NEAR(r.compuateBias(cx.data(), cy.data(), 400, 400, 300, 400, true), 0.0f, 0.01f);
        EXPECT_EQ(r.compuateBias(xs.data(), ys.data(), 0, 400, 300, 400, false), 0.0f);
        // An empty list scores 0 without the spread term but NaN with it, so a caller asking for
        // the spread cannot rely on a plain threshold comparison.
        EXPECT_TRUE(isnan(r.compuateBias(xs.data(), ys.data(), 0, 400, 300, 400, true)));
        // No estimation has run on this object yet, so there are no inliers to score.
        EXPECT_EQ(r.getInlierBias(400, 300, 200), 0.0f);
        // 200 pairs is the most the workspace holds, and it is still accepted.
        Pairs p(200, 3, 3);
        ASSERT_EQ(p.run(r), eRansacSuccess);
        EXPECT_GT(r.getInlierBias(1920, 1080, 200), 0.5f);
    });
}

}  // namespace
}  // namespace camtest
