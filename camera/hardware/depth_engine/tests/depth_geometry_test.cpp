// The depth camera model against OpenCV's pinhole projection and numpy's
// interpolation (depth_geometry_vectors.py): plane transfers and the
// homography, the epipolar constraint of the fundamental matrix, the
// radial correction tables and a transfer through distorted cameras.
#include <math.h>

#include "camera/hardware/depth_engine/cam_params.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

#include "depth_geometry_vectors.inc"

// Owns the radius tables inside c: the constructor allocates them and the destructor frees them.
// The tests build it in place and pass c by reference, so the tables have one owner.
struct Cam {
    CamParams c{};
    Cam() { AllocCamParams(c); }
    // Delegating to the default constructor allocates the tables before either branch below fills
    // them.
    explicit Cam(const sGeoCam& g, bool distorted = false) : Cam() {
        c.focalLength = g.f;
        c.principalX = g.cx;
        c.principalY = g.cy;
        c.pixelPitch = g.p;
        for (int i = 0; i < 3; ++i) c.translation[i] = g.t[i];
        for (int i = 0; i < 9; ++i) c.rotation[i] = g.R[i];
        if (distorted) {
            for (int i = 0; i < 256; ++i) {
                c.undistortedRadius[i] = kUndistorted[i];
                c.distortedRadius[i] = kDistorted[i];
            }
            c.lutCount = 256;
            // The last distorted sample is the largest radius the table covers, so this has to
            // follow the table in use.
            c.maxRadius = kDistorted[255];
        } else {
            // The identity pair removes the radial correction, which leaves the plain pinhole
            // projection to compare.
            SetIdentityLut(c);
        }
    }
    ~Cam() { FreeCamParams(c); }
};

// Maps a pixel through H with the homogeneous divide. Scaling all of H leaves the result
// unchanged, because w scales with it; w must not be zero.
void applyH(const Mat3& H, double x, double y, double& ox, double& oy) {
    const double w = H.m[2][0] * x + H.m[2][1] * y + H.m[2][2];
    ox = (H.m[0][0] * x + H.m[0][1] * y + H.m[0][2]) / w;
    oy = (H.m[1][0] * x + H.m[1][1] * y + H.m[1][2]) / w;
}

TEST(DepthGeometry, PlaneTransfersAndTheHomographyMatchOpenCvProjections) {
    Camera rig;
    rig.run([&] {
        for (const sPlaneCase& k : kPlaneCases) {
            Cam src(k.src), dst(k.dst);
            const Vec3 n{{{k.n[0], k.n[1], k.n[2]}}};
            Mat3 H;
            RegsUpdate_calcHomographyCoefficients(src.c, dst.c, n, k.D, H);
            // A homography is only defined up to a factor. The function fixes it by making the
            // last element exactly 1, so the comparison is exact.
            EXPECT_EQ(H.m[2][2], 1.0);
            for (int i = 0; i < 8; ++i) {
                // The same point takes two routes, through the matrix and through the direct
                // transfer by way of the plane. Both must reach the reference pixel, so an error
                // in only one of them can be told apart.
                double hx, hy, tx, ty;
                applyH(H, k.srcPx[i][0], k.srcPx[i][1], hx, hy);
                RegsUpdate_ApplyHomographyBetweenCams(k.D, n, src.c, dst.c, k.srcPx[i][0], k.srcPx[i][1], tx, ty);
                EXPECT_NEAR(hx, k.dstPx[i][0], 1e-9);
                EXPECT_NEAR(hy, k.dstPx[i][1], 1e-9);
                EXPECT_NEAR(tx, k.dstPx[i][0], 1e-9);
                EXPECT_NEAR(ty, k.dstPx[i][1], 1e-9);
            }
            // Identical cameras: the identity, at any plane.
            RegsUpdate_calcHomographyCoefficients(src.c, src.c, 750.0, H);
            // H is reused, so the call above must have overwritten every element of the earlier
            // matrix.
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) EXPECT_NEAR(H.m[r][c], r == c ? 1.0 : 0.0, 1e-12);
        }
    });
}

TEST(DepthGeometry, ProjectedPairsSatisfyTheFundamentalMatrix) {
    Camera rig;
    rig.run([&] {
        for (const sPlaneCase& k : kPlaneCases) {
            Cam c1(k.src), c2(k.dst);
            Mat3 F;
            RegsUpdate_CalcFundamentalMatrix(c1.c, c2.c, F);
            // The matrix has no fixed scale, so it is divided by the root of its summed squares. A
            // zero matrix would satisfy the constraint for any pair and is ruled out first.
            double norm = 0;
            for (auto& row : F.m)
                for (double v : row) norm += v * v;
            norm = sqrt(norm);
            ASSERT_GT(norm, 0);
            for (int i = 0; i < 8; ++i) {
                const double a[3] = {k.x1[i][0], k.x1[i][1], 1}, b[3] = {k.x2[i][0], k.x2[i][1], 1};
                // The residual is b transposed * F * a, with the first camera's point on the
                // right. Swapping the two points would test the transposed matrix.
                double r = 0;
                for (int p = 0; p < 3; ++p)
                    for (int q = 0; q < 3; ++q) r += b[p] * F.m[p][q] / norm * a[q];
                // Dividing by the lengths of both vectors makes the bound independent of how large
                // the coordinates are.
                const double scale = sqrt(a[0] * a[0] + a[1] * a[1] + 1) * sqrt(b[0] * b[0] + b[1] * b[1] + 1);
                EXPECT_NEAR(r / scale, 0.0, 1e-9) << i;
                // A point off its epipolar line does not satisfy it.
                double off = 0;
                // Moving the second point by 5 must raise the residual above 1e-8, ten times the
                // bound for a match. This shows that the small residuals above do not come from a
                // test that accepts everything.
                const double b2[3] = {b[0], b[1] + 5, 1};
                for (int p = 0; p < 3; ++p)
                    for (int q = 0; q < 3; ++q) off += b2[p] * F.m[p][q] / norm * a[q];
                EXPECT_GT(fabs(off / scale), 1e-8);
            }
        }
    });
}

TEST(DepthGeometry, RadialCorrectionTablesMatchNumpy) {
    Camera rig;
    rig.run([&] {
        for (const sLutCase& k : kLutCases) {
            double scale = 0;
            // The returned table belongs to the caller and goes back through FreeLut; the scale
            // comes back through the pointer. The scale is compared exactly, the entries within
            // 1e-9.
            double* t =
                RegsUpdate_buildLUTForDUC1100(256, kUndistorted, kDistorted, k.N, k.fracBits, k.pitch, 19, -1.0, 0.7, 0,
                                              0, k.scaleBits, k.useB, &scale, k.fineBits, k.coarseBits, k.top);
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(scale, k.scale) << k.N;
            for (unsigned i = 0; i < k.N; ++i) EXPECT_NEAR(t[i], k.entries[i], 1e-9) << k.N << " entry " << i;
            FreeLut(t);
        }
        // The identity tables give 1 + bias everywhere and the scale 1024.
        const double id[2] = {0, 1};
        double scale = 0;
        double* t =
            RegsUpdate_buildLUTForDUC1100(2, id, id, 76, 14, 0.003, 19, -1.0, 0.7, 0, 0, 10, true, &scale, 2, 2, 0);
        ASSERT_NE(t, nullptr);
        // 1024 is 2 to the power of 10, the scale bits passed in. With a bias of -1.0 each entry
        // is 1 - 1, exactly 0.
        EXPECT_EQ(scale, 1024);
        for (unsigned i = 0; i < 76; ++i) EXPECT_EQ(t[i], 0.0);
        FreeLut(t);
    });
}

TEST(DepthGeometry, ATransferThroughDistortedCamerasMatchesNumpyAndOpenCv) {
    Camera rig;
    rig.run([&] {
        const sPlaneCase& k = kPlaneCases[0];
        Cam src(k.src, true), dst(k.dst, true);
        const Vec3 n{{{k.n[0], k.n[1], k.n[2]}}};
        // Each row holds the source pixel followed by the expected destination pixel. Both cameras
        // are distorted, so the tables are used on both sides of the transfer.
        for (const auto& p : kDistortedTransfer) {
            double x, y;
            RegsUpdate_ApplyHomographyBetweenCams(k.D, n, src.c, dst.c, p[0], p[1], x, y);
            EXPECT_NEAR(x, p[2], 1e-9);
            EXPECT_NEAR(y, p[3], 1e-9);
        }
        // OpenCV's polynomial model of the same distortion: the tables'
        // linear interpolation keeps the transfer within 0.001 pixel.
        for (const auto& p : kDistortedTransferCv) {
            double x, y;
            RegsUpdate_ApplyHomographyBetweenCams(k.D, n, src.c, dst.c, p[0], p[1], x, y);
            EXPECT_NEAR(x, p[2], 1e-3) << p[0] << ", " << p[1];
            EXPECT_NEAR(y, p[3], 1e-3) << p[0] << ", " << p[1];
        }
    });
}

TEST(DepthGeometry, KernelInterpolationAndAspectTestsAtTheirEnds) {
    EXPECT_EQ(JustCubic(0), 1.0);
    EXPECT_EQ(JustCubic(1), 0.0);
    // The kernel is even, passes through zero at 1 and vanishes beyond 2. At 0.5 it is 1.5 * 0.125
    // - 2.5 * 0.25 + 1 = 0.5625.
    EXPECT_EQ(JustCubic(-0.5), 0.5625);
    EXPECT_EQ(JustCubic(1.5), -0.0625);
    EXPECT_EQ(JustCubic(2.5), 0.0);
    const double offsets[2] = {0.5, 1.5};
    double out[2];
    // The factor 0.5 stretches the kernel and scales its height: offset 0.5 is evaluated at 0.25,
    // offset 1.5 at 0.75, and both results are halved.
    cubicCoeff(offsets, 0.5, 2, out);
    EXPECT_DOUBLE_EQ(out[0], 0.5 * JustCubic(0.25));
    EXPECT_DOUBLE_EQ(out[1], 0.5 * JustCubic(0.75));
    EXPECT_TRUE(is16_9(1920, 1080));
    EXPECT_TRUE(is4_3(640, 480));
    // 1600 / 1000 = 1.6 lies between 4:3 and 16:9, and neither test may accept it.
    EXPECT_FALSE(is16_9(1600, 1000));
    EXPECT_FALSE(is4_3(1600, 1000));
    const double xs[3] = {0, 1, 3}, ys[3] = {0, 10, 20};
    // The samples are unevenly spaced: 2 is halfway from 1 to 3, which gives 15. The last slope is
    // 5 per unit, so 5 extrapolates to 10 + 4 * 5 = 30.
    EXPECT_EQ(InterpTable(xs, ys, 3, 2), 15.0);
    EXPECT_EQ(InterpTable(xs, ys, 3, 5), 30.0);    // past the end: the last interval
    EXPECT_EQ(InterpTable(xs, ys, 3, -1), -10.0);  // before the start: the first
    // With false the lookup must not rely on even spacing, which this table lacks.
    EXPECT_EQ(InterpTableUniform(xs, ys, 3, 2, false), 15.0);
}

TEST(DepthGeometry, UniformLookupAndModelCopiesKeepTheirTables) {
    Camera rig;
    rig.run([&] {
        double xs[120], ys[120];
        for (int i = 0; i < 120; ++i) {
            xs[i] = 0.5 * i;
            ys[i] = sin(0.1 * i);
        }
        // The queries cover both sides of the table, exact samples, points between samples and the
        // last sample, 59.5.
        for (double q : {-3.0, 0.0, 0.25, 7.5, 7.7, 31.0, 59.4, 59.5, 70.0}) {
            EXPECT_DOUBLE_EQ(InterpTableUniform(xs, ys, 120, q, true), InterpTable(xs, ys, 120, q)) << q;
            // The binary search (120 entries) and the scan (100) find one interval.
            if (q < 49) {
                EXPECT_DOUBLE_EQ(InterpTable(xs, ys, 120, q), InterpTable(xs, ys, 100, q)) << q;
            }
        }
        Cam a(kPlaneCases[1].src, true);
        // Starts with null table pointers, so the copy with true has to allocate tables of its
        // own.
        CamParams b{};
        CopyCamParams(a.c, b, true);
        ASSERT_NE(b.undistortedRadius, a.c.undistortedRadius);
        EXPECT_EQ(b.lutCount, 256u);
        EXPECT_EQ(b.distortedRadius[200], kDistorted[200]);
        EXPECT_EQ(b.translation[0], a.c.translation[0]);
        double* keep = b.distortedRadius;
        Cam c(kPlaneCases[0].dst);
        // With false the values go into the tables b already has, which therefore must exist. The
        // count drops from 256 to 2 while the pointer stays the same.
        CopyCamParams(c.c, b, false);
        EXPECT_EQ(b.distortedRadius, keep);
        EXPECT_EQ(b.lutCount, 2u);
        EXPECT_EQ(b.distortedRadius[1], 1.0);
        EXPECT_EQ(b.focalLength, kPlaneCases[0].dst.f);
        // b is a bare CamParams without a destructor to release its tables, so they are freed by
        // hand. Freeing also clears the pointers, which makes the second call harmless.
        FreeCamParams(b);
        EXPECT_EQ(b.undistortedRadius, nullptr);
        FreeCamParams(b);  // absent tables are skipped
    });
}

}  // namespace
}  // namespace camtest
