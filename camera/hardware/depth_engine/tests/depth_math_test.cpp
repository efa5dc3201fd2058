// The depth engine's plain functions against numpy: the small-matrix SVD
// (depth_math_vectors.py) and the matched-point line fitting, with the
// fitting's clamps, sampling and coverage rules.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "camera/hardware/depth_engine/gms_fit.h"
#include "camera/hardware/depth_engine/svd_os.h"
#include "camera/hardware/engine/tests/engine_rig.h"

namespace camtest {
namespace {

#include "depth_math_vectors.inc"

// Matrices are column-major: entry (r, c) sits at r + c·n, so the i-th left vector is U[k + i·n]
// over k and the i-th right vector is the row Vt[i + k·n]. The buffers hold 81 = 9 × 9 values, the
// largest size, and smaller cases use the first n·n.
TEST(DepthSvd, MatchesNumpyForEverySizeUpToNine) {
    for (const SvdCase& c : kSvdCases) {
        const int n = c.n;
        double A[81], U[81], S[9], Vt[81];
        // The solver gets a working copy; the rebuild check below compares with c.A, so it does
        // not depend on what the call leaves in A.
        memcpy(A, c.A, sizeof(A));
        ASSERT_EQ(svd_os(n, A, U, S, Vt), 0) << "n " << n;
        const double top = c.S[0];
        for (int i = 0; i < n; ++i) {
            // A relative error means nothing for a value that is zero up to rounding, so those are
            // held to an absolute bound scaled by the largest value.
            if (c.S[i] > 1e-10 * top) {
                EXPECT_NEAR(S[i], c.S[i], 1e-12 * c.S[i]) << "n " << n << " value " << i;
            } else {
                EXPECT_NEAR(S[i], 0, 1e-13 * top) << "n " << n << " value " << i;
            }
        }
        for (int i = 0; i < n; ++i) {
            // Vectors up to sign, where the value is simple and not zero.
            const bool simple = c.S[i] > 1e-10 * top && (i == 0 || c.S[i - 1] - c.S[i] > 1e-6 * top) &&
                                (i == n - 1 || c.S[i] - c.S[i + 1] > 1e-6 * top);
            // Equal singular values share a subspace in which any orthonormal basis is right, and
            // a zero value ties u to v by nothing, so such vectors cannot be compared one by one.
            // The rebuild and orthogonality checks still cover them.
            if (!simple) continue;
            double du = 0, dv = 0;
            for (int k = 0; k < n; ++k) {
                du += U[k + i * n] * c.U[k + i * n];
                dv += Vt[i + k * n] * c.Vt[i + k * n];
            }
            EXPECT_NEAR(fabs(du), 1, 1e-9) << "n " << n << " u " << i;
            EXPECT_NEAR(fabs(dv), 1, 1e-9) << "n " << n << " v " << i;
            // Flipping u and v together leaves u·s·vᵀ as it was, but flipping one negates the
            // term. Both dot products must therefore be near +1 or both near -1.
            EXPECT_GT(du * dv, 0) << "n " << n << ": u and v of value " << i << " disagree in sign";
        }
        // U·diag(S)·Vt gives the input back, U and Vt orthogonal.
        for (int r = 0; r < n; ++r)
            for (int col = 0; col < n; ++col) {
                double a = 0, uu = 0, vv = 0;
                for (int k = 0; k < n; ++k) {
                    a += U[r + k * n] * S[k] * Vt[k + col * n];
                    uu += U[k + r * n] * U[k + col * n];
                    vv += Vt[r + k * n] * Vt[col + k * n];
                }
                EXPECT_NEAR(a, c.A[r + col * n], 1e-12 * top) << "n " << n;
                // The comparison r == col serves as the identity matrix's entry: 1 on the
                // diagonal, 0 off it.
                EXPECT_NEAR(uu, r == col, 1e-12);
                EXPECT_NEAR(vv, r == col, 1e-12);
            }
        for (int i = 1; i < n; ++i) EXPECT_GE(S[i - 1], S[i]);
    }
}

TEST(DepthSvd, SizesOutsideOneToNineAndNonFiniteInputsAreRefused) {
    double A[100], U[100], S[10], Vt[100];
    for (long n : {0L, 10L, -1L}) {
        // The fill of 7 is a marker: a refused size must return -99 before it writes to U.
        for (double& v : U) v = 7;
        EXPECT_EQ(svd_os(n, A, U, S, Vt), -99);
        EXPECT_EQ(U[0], 7);
    }
    // For a 1 × 1 input the sign goes to U and the singular value stays non-negative: -3 =
    // (-1)·3·1.
    A[0] = -3;
    EXPECT_EQ(svd_os(1, A, U, S, Vt), 0);
    EXPECT_EQ(U[0], -1);
    EXPECT_EQ(S[0], 3);
    EXPECT_EQ(Vt[0], 1);
    A[0] = NAN;
    EXPECT_EQ(svd_os(1, A, U, S, Vt), -1);
    // An infinity in the first column stops the reduction at its first step.
    for (int i = 0; i < 9; ++i) A[i] = i + 1.0;
    A[1] = INFINITY;
    EXPECT_EQ(svd_os(3, A, U, S, Vt), -1);
    // A zero first column needs no reflector: d0 = 0 and the rest holds.
    const double B[9] = {0, 0, 0, 1, 2, 3, 4, 5, 7};
    // Read by columns, B is (0,0,0), (1,2,3), (4,5,7), which has rank 2; hence the smallest
    // singular value is zero while the product must still give B back.
    memcpy(A, B, sizeof(B));
    ASSERT_EQ(svd_os(3, A, U, S, Vt), 0);
    EXPECT_NEAR(S[2], 0, 1e-14);
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col) {
            double a = 0;
            for (int k = 0; k < 3; ++k) a += U[r + 3 * k] * S[k] * Vt[k + 3 * col];
            EXPECT_NEAR(a, B[r + 3 * col], 1e-13);
        }
}

// A matched point of the GMS list.
sCIspGMSPoint gmsPoint(double x, double y, double dx, double dy) {
    // Layout from bit 0: x/2 in 16 bits, y/2 in 12, dx in 14, dy in 13. The fields are joined by
    // OR, so x and y must be non-negative and y/2 below 4096, or one would spill into the next.
    const uint64_t xHalf = static_cast<uint64_t>(x / 2), yHalf = static_cast<uint64_t>(y / 2);
    // dx is stored in 1/32 pixel with an offset of 56.5: dx = 0 gives 1808, dx = -35 gives 688.
    const uint64_t dxCode = static_cast<uint64_t>(lround((dx + 56.5) * 32)) & 0x3FFF;
    // dy is 13-bit two's complement in 1/32 pixel, after adding half a pixel. Adding 8192 before
    // the mask wraps negatives: dy = -1 gives -16 + 8192 = 8176, and dy = 0 gives 16.
    const uint64_t dyCode = static_cast<uint64_t>(lround((dy + 0.5) * 32) + 8192) & 0x1FFF;
    return xHalf | yHalf << 16 | dxCode << 28 | dyCode << 42;
}

struct LineOut {
    // The starting values mark an output the fit has left alone; the refusal cases check for them.
    double xOffset = -1, scale = 1, yOffset = -1;
    bool xValid, scaleValid, yValid;
};

// A 40 × 30 grid over 640 × 480 (1,200 points), dy = slope·y + c, every
// tenth point's dx set to `tenthDx`.
LineOut fitGrid(double slope, double c, double tenthDx, double factor = 1, unsigned count = 1200,
                bool oneQuadrant = false) {
    std::vector<sCIspGMSPoint> pts;
    for (unsigned i = 0; i < count; ++i) {
        // Points run along rows of 40, so a smaller count drops the lower rows: 600 points end at
        // y = 224, above the centre row 232 passed to the fit, and fill only the upper two
        // quadrants.
        double x = 16.0 * (i % 40), y = 16.0 * (i / 40 % 30);
        // Dividing by 4 keeps x up to 156 and y up to 116, inside the quadrant above and left of
        // the centre (312, 232).
        if (oneQuadrant) x /= 4, y /= 4;
        pts.push_back(gmsPoint(x, y, i % 10 == 0 ? tenthDx : 0, slope * y + c));
    }
    LineOut o;
    GMSLineFittingCalcScaleOffset(count, pts.data(), factor, 312, 232, &o.xOffset, &o.scale, &o.yOffset, &o.xValid,
                                  &o.scaleValid, &o.yValid);
    return o;
}

TEST(DepthGms, LineFitMatchesNumpyLeastSquares) {
    std::vector<sUnpackedGMSPoint> pts(kLinePoints);
    for (unsigned i = 0; i < kLinePoints; ++i) pts[i] = {0, kLineY[i], 0, kLineDy[i]};
    double line[3];
    std::vector<double> dist(kLinePoints);
    // The line comes back as line[0]·y + line[1]·dy + line[2] = 0 with line[1] fixed at -1, so
    // line[0] is the slope and line[2] the intercept. The distances are perpendicular, which is
    // why the check divides by sqrt(slope² + 1).
    GMSFitLineSimple(kLinePoints, pts.data(), dist.data(), line);
    EXPECT_NEAR(line[0], kLineSlope, 1e-9 * fabs(kLineSlope));
    EXPECT_EQ(line[1], -1);
    EXPECT_NEAR(line[2], kLineIntercept, 1e-9);
    const double d5 = fabs(line[0] * kLineY[5] - kLineDy[5] + line[2]) / sqrt(line[0] * line[0] + 1);
    EXPECT_DOUBLE_EQ(dist[5], d5);
}

TEST(DepthGms, LineFittingClampsSamplesAndRefusesPoorInput) {
    Engine e;
    std::vector<LineOut> got;
    bool ready = false;
    e.run([&] {
        ready = GMSLoopInit();
        got.push_back(fitGrid(0.05, 0, 0));                 // 0: slope clamped to 0.03
        got.push_back(fitGrid(0.0004, 0, 0));               // 1: slope too small: not written
        got.push_back(fitGrid(0, 6, 0, 2));                 // 2: mean 6 clamped to 4.5, times 2
        got.push_back(fitGrid(0, 0, -35, 2));               // 3: many near -35
        got.push_back(fitGrid(0, 0, 50, 2));                // 4: many near +50
        got.push_back(fitGrid(0, -0.2, 0, 1, 539));         // 5: too few points
        got.push_back(fitGrid(0.01, 2, 0, 1, 1200, true));  // 6: one quadrant
        got.push_back(fitGrid(0.01, 2, 0, 1, 600));         // 7: 600 points, threshold 180: two quadrants cannot pass
        GMSLoopDeInit();
        // The points cover the whole grid here, so the refusal comes from the buffers released
        // just before; this call has to stay after GMSLoopDeInit.
        got.push_back(fitGrid(0.01, 2, 0));  // 8: no buffers
    });
    ASSERT_TRUE(ready);
    ASSERT_EQ(got.size(), 9u);
    EXPECT_TRUE(got[0].scaleValid);
    // The limit is the single-precision 0.03 widened to double, so the exact comparison needs
    // these digits and not 1.03.
    EXPECT_EQ(got[0].scale, 1.0299999993294477);
    EXPECT_FALSE(got[1].scaleValid);
    EXPECT_EQ(got[1].scale, 1);
    EXPECT_TRUE(got[2].yValid);
    EXPECT_DOUBLE_EQ(got[2].yOffset, 9);
    EXPECT_FALSE(got[2].scaleValid);
    EXPECT_FALSE(got[2].xValid);
    EXPECT_EQ(got[2].xOffset, -1);
    EXPECT_TRUE(got[3].xValid);
    // The x offset has the opposite sign to the outlying dx: -35 gives +9 and +50 gives -9, with
    // the factor of 2 included.
    EXPECT_EQ(got[3].xOffset, 9);
    EXPECT_TRUE(got[4].xValid);
    EXPECT_EQ(got[4].xOffset, -9);
    for (unsigned k : {5u, 6u, 7u, 8u}) {
        EXPECT_FALSE(got[k].xValid || got[k].scaleValid || got[k].yValid) << "case " << k;
        EXPECT_EQ(got[k].scale, 1) << "case " << k;
        EXPECT_EQ(got[k].yOffset, -1) << "case " << k;
    }
}

TEST(DepthGms, EpipolarSolveRecoversScaleAndShift) {
    // r + s·a + c = 0 exactly for s = 0.02, c = -0.003; the mean line
    // normal (0.6, 0.8).
    const double s0 = 0.02, c0 = -0.003;
    // The sums form the normal equations s·Saa + c·Sa = Tar and s·Sa + c·M = Tr. Tar and Tr are
    // subtracted because r = -(s·a + c).
    sEpipolarSums q{};
    const unsigned M = 50;
    for (unsigned i = 0; i < M; ++i) {
        const double a = -0.4 + 0.017 * i, r = -s0 * a - c0;
        q.Sa += a;
        q.Saa += a * a;
        q.Tar -= a * r;
        q.Tr -= r;
        q.L0 += 0.6;
        q.L1 += 0.8;
    }
    double s = 0, tx = 0, ty = 0;
    ASSERT_TRUE(GMSSolveEpipolarScaleShift(M, q, &s, &tx, &ty));
    EXPECT_NEAR(s, s0, 1e-12);
    // The shift c is laid along the mean normal (L0/M, L1/M) = (0.6, 0.8): tx = -0.0018 and ty =
    // -0.0024.
    EXPECT_NEAR(tx, c0 * 0.6, 1e-12);
    EXPECT_NEAR(ty, c0 * 0.8, 1e-12);
    sEpipolarSums flat{};
    // One sample cannot fix two unknowns: the determinant M·Saa - Sa² is 1·1 - 1² = 0, and the
    // solve must refuse.
    flat.Sa = 1;
    flat.Saa = 1;
    EXPECT_FALSE(GMSSolveEpipolarScaleShift(1, flat, &s, &tx, &ty));
}

// A camera pair 20 mm apart along x, identity rotation, identity tables:
// the matched rows are the first camera's scaled by 1 + s0 and shifted
// by ty0 (normalised), which the epipolar fit recovers.
struct EpipolarOut {
    double scale = -1, ppx = -1, ppy = -1;
    bool ppxValid, scaleValid, ppyValid;
};

EpipolarOut fitEpipolar(double s0, double ty0, unsigned count = 1200, bool fullMode = true, bool oneQuadrant = false) {
    // The calibration keeps pointers to this table, not a copy. Equal distorted and undistorted
    // radii mean no lens distortion.
    static double identity[2] = {0, 1};
    RUCalibration cal{};
    for (CamParams& c : cal.cam) {
        c.focalLength = 4.2;
        c.pixelPitch = 0.0028;
        c.principalX = 640 * 0.0028;
        c.principalY = 480 * 0.0028;
        c.lutCount = 2;
        c.undistortedRadius = c.distortedRadius = identity;
        c.rotation[0] = c.rotation[4] = c.rotation[8] = 1;
        c.procWidth = 1280;
        c.procHeight = 960;
    }
    cal.cam[0].translation[0] = -20;
    std::vector<sCIspGMSPoint> pts;
    for (unsigned i = 0; i < count; ++i) {
        // Counts below 1200 use a coarser 15 × 10 grid, so that 150 points still span the whole
        // image; 99 points stop in its seventh row.
        const unsigned cols = count >= 1200 ? 40 : 15, rows = count >= 1200 ? 30 : 10;
        uint64_t xHalf = 640 / cols * (i % cols), yHalf = 480 / rows * (i / cols % rows);
        if (oneQuadrant) xHalf /= 4, yHalf /= 4;
        // The row is modelled at y = 2·yHalf + 8, and dy is worked out from that y. With s0 = 0.01
        // and ty0 = 0.002, yHalf = 0 gives y = 8, y1 = -0.3147, y2 = -0.3158 and dy = -1.72, coded
        // as -39 + 8192 = 8153.
        const double y = 2.0 * yHalf + 8;
        const double y1 = (0.0028 * y - 480 * 0.0028) / 4.2;
        const double y2 = (1 + s0) * y1 + ty0;
        const double dy = (4.2 * y2 + 480 * 0.0028) / 0.0028 - y;
        const uint64_t dyCode = static_cast<uint64_t>(lround((dy + 0.5) * 32) + 8192) & 0x1FFF;
        // The dx code 336 stands for 336/32 - 56.5 = -46 pixels, the same for all points.
        pts.push_back(xHalf | yHalf << 16 | uint64_t{336} << 28 | dyCode << 42);
    }
    EpipolarOut o;
    GMSEpipolarConstraintFittingCalcScaleOffset(count, pts.data(), &cal, &o.scale, &o.ppx, &o.ppy, &o.ppxValid,
                                                &o.scaleValid, &o.ppyValid, 0, fullMode);
    return o;
}

TEST(DepthGms, EpipolarFittingRecoversTheDriftAndClampsIt) {
    Engine e;
    std::vector<EpipolarOut> got;
    e.run([&] {
        ASSERT_TRUE(GMSLoopInit());
        got.push_back(fitEpipolar(0.01, 0.002));
        got.push_back(fitEpipolar(0.05, 0.002));                    // scale clamped, still valid
        got.push_back(fitEpipolar(0.01, 0.02));                     // ppy clamped, not valid
        got.push_back(fitEpipolar(0.01, 0.002, 99, false));         // too few points
        got.push_back(fitEpipolar(0.01, 0.002, 1200, true, true));  // one quadrant
        got.push_back(fitEpipolar(0.01, 0.002, 150, false));        // 150 samples, threshold 20
        GMSLoopDeInit();
    });
    // A failed ASSERT inside the lambda leaves only the lambda, so this size check is what stops
    // the test before got is indexed.
    ASSERT_EQ(got.size(), 6u);
    const double f = 4.2;
    EXPECT_NEAR(got[0].scale, 1.01, 2e-4);
    // Undoing y2 = (1 + s0)·y1 + ty0 moves the row by -ty0/(1 + s0), and the focal length turns
    // that into sensor units: about -0.0083. The tolerance leaves room for dy's rounding to 1/32
    // pixel.
    EXPECT_NEAR(got[0].ppy, -f * 0.002 / 1.01, 2e-4);
    // With the baseline along x the epipolar lines are horizontal and their normals have no x
    // part, so no x shift can show.
    EXPECT_NEAR(got[0].ppx, 0, 1e-9);
    EXPECT_TRUE(got[0].scaleValid && got[0].ppyValid && got[0].ppxValid);
    EXPECT_EQ(got[1].scale, 1.0299999993294477);
    EXPECT_TRUE(got[1].scaleValid);
    // Unclamped, this would be -4.2·0.02/1.01 = -0.083. A clamped ppy loses its valid flag,
    // whereas the clamped scale of case 1 keeps it.
    EXPECT_EQ(got[2].ppy, -0.05000000074505806);
    EXPECT_FALSE(got[2].ppyValid);
    EXPECT_TRUE(got[2].scaleValid);
    for (unsigned k : {3u, 4u}) {
        EXPECT_FALSE(got[k].ppxValid || got[k].scaleValid || got[k].ppyValid) << k;
        EXPECT_EQ(got[k].scale, -1) << k;
    }
    EXPECT_NEAR(got[5].scale, 1.01, 5e-4);
}

TEST(DepthGms, DecimalRadixSortIsStableAndMovesThePointsWithTheirKeys) {
    Engine e;
    std::vector<double> keys = {0.3, 0.000001, 0.2, 0.000001, -1, 0.25};
    std::vector<double> a(12), b(12);
    e.run([&] {
        ASSERT_TRUE(GMSLoopInit());
        for (unsigned i = 0; i < 6; ++i) {
            // The values encode row and starting index (a: 0 and 10, b: 20 and 30, plus i), so
            // after the sort each entry tells which point it came from. Each matrix stores its
            // first row's six values, then its second's.
            a[i] = i;
            a[6 + i] = 10 + i;
            b[i] = 20 + i;
            b[6 + i] = 30 + i;
        }
        MatrixNxPts<2u, double> first, second;
        first.values = a.data();
        second.values = b.data();
        first.rowCount = second.rowCount = 2;
        first.pointCount = second.pointCount = 6;
        GMSRadixSort_UndistPoints(6, &first, &second, keys.data());
        // The vectors own the storage, so the matrices let go of it before they go out of scope.
        first.values = second.values = nullptr;
        GMSLoopDeInit();
    });
    // Keys 300000, 1, 200000, 1, 0, 250000: the two ones keep their order.
    const unsigned order[6] = {4, 1, 3, 2, 5, 0};
    for (unsigned i = 0; i < 6; ++i) {
        EXPECT_EQ(a[i], order[i]) << i;
        EXPECT_EQ(a[6 + i], 10 + order[i]);
        EXPECT_EQ(b[i], 20 + order[i]);
        EXPECT_EQ(b[6 + i], 30 + order[i]);
    }
    // The keys are reordered with their original values: -1 sorts as 0 but comes back as -1.
    EXPECT_EQ(keys[0], -1);
    EXPECT_EQ(keys[5], 0.3);
}

}  // namespace
}  // namespace camtest
