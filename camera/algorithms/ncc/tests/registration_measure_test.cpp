// The registration estimate's image half against OpenCV: the keypoints of
// a scene moved by a known homography, their NCC displacements (a tenth
// wrong), the transform within 0.5 px of findHomography's at the frame's
// corners (registration_measure_vectors.py); and the statuses of the
// paths that fall back to the prediction.
#include <math.h>

#include <vector>

#include "camera/algorithms/ncc/registration_measure.h"
#include "camera/algorithms/registration/ransac.h"
#include "camera/tests/camera_rig.h"

#include "registration_measure_vectors.inc"

namespace camtest {
namespace {

using namespace ncc;

constexpr uint32_t kW = 480, kH = 270, kPoints = sizeof kKeyX / sizeof kKeyX[0];
constexpr uint32_t kStrong = 60001u << 15;

struct Frame {
    std::vector<int32_t> kx, ky;
    std::vector<uint32_t> ncc;
    Frame() : kx(kKeyX, kKeyX + kPoints), ky(kKeyY, kKeyY + kPoints) {
        for (uint32_t i = 0; i < kPoints; ++i) {
            ncc.push_back(static_cast<uint32_t>(kDispX[i]) << 16 | static_cast<uint32_t>(kDispY[i]));
            ncc.push_back(kStrong);
        }
    }
    sMeasureInput Input(bool prediction = false, sMat3 gyro = kIdentity) const {
        return {kx.data(), ky.data(), kx.data(), ky.data(), ncc.data(), kPoints, kW, kH, gyro, prediction};
    }
};

void Corner(const double* h, double x, double y, double* out) {
    const double w = h[6] * x + h[7] * y + h[8];
    out[0] = (h[0] * x + h[1] * y + h[2]) / w;
    out[1] = (h[3] * x + h[4] * y + h[5]) / w;
}

TEST(RegistrationMeasure, AKnownHomographyIsFoundAsOpenCvFindsIt) {
    Camera c;
    c.run([] {
        CRANSAC ransac("RANSAC", nullptr, kMaxKeys, HOMOGRAPHY);
        const Frame f;
        sMat3 accepted = kIdentity;
        const sMeasureResult r = MeasureAndEstimate(f.Input(), ransac, accepted);
        ASSERT_EQ(r.status, 1u);
        EXPECT_EQ(r.matches, kPoints);
        EXPECT_GE(r.inliers, 175u);
        EXPECT_FLOAT_EQ(r.confidence, static_cast<float>(r.inliers) / kPoints);
        double got[9];
        for (int i = 0; i < 9; ++i) got[i] = r.transform.h[i];
        for (double x : {0.0, 1920.0})
            for (double y : {0.0, 1080.0}) {
                double a[2], b[2];
                Corner(got, x, y, a);
                Corner(kOpenCv, x, y, b);
                EXPECT_NEAR(a[0], b[0], 0.5) << x << "," << y;
                EXPECT_NEAR(a[1], b[1], 0.5) << x << "," << y;
            }
        for (int i = 0; i < 9; ++i) EXPECT_EQ(accepted.h[i], r.transform.h[i]);
    });
}

// A fit below 0.8 of inliers meets the prediction on the corner error
// weighed by the registration image (480 x 270): the known fit's
// (6.3, -4.1 px with its small scale) is 3, the prediction's 4.5 px shift 4,
// so the fit stands. At the full resolution's weights the fit's would be
// 6 and the prediction would win.
TEST(RegistrationMeasure, AWeakFitStandsWhenItsCornerErrorIsTheSmaller) {
    Camera c;
    c.run([] {
        CRANSAC ransac("RANSAC", nullptr, kMaxKeys, HOMOGRAPHY);
        Frame f;
        for (uint32_t i = 0; i < kPoints; i += 3)  // a third more matches wrong
            f.ncc[2 * i] = (2 + i * 7 % 37) << 16 | (2 + i * 11 % 37);
        sMat3 accepted = kIdentity;
        sMat3 gyro = kIdentity;
        gyro.h[2] = 4.5f;
        const sMeasureResult r = MeasureAndEstimate(f.Input(true, gyro), ransac, accepted);
        ASSERT_EQ(r.status, 1u);
        EXPECT_LT(r.confidence, 0.8f);
        EXPECT_GT(r.confidence, 0.5f);
        EXPECT_NEAR(r.transform.tx(), kOpenCv[2], 0.5) << "the prediction replaced the fit";
        EXPECT_NEAR(r.transform.ty(), kOpenCv[5], 0.5);
        EXPECT_FLOAT_EQ(r.confidence, static_cast<float>(r.inliers) / kPoints);
        // A prediction closer than the fit still wins.
        gyro.h[2] = 2.5f;
        const sMeasureResult near = MeasureAndEstimate(f.Input(true, gyro), ransac, accepted);
        ASSERT_EQ(near.status, 1u);
        EXPECT_FLOAT_EQ(near.transform.tx(), 2.5f);
        EXPECT_FLOAT_EQ(near.confidence, 0.25f);
    });
}

TEST(RegistrationMeasure, WithoutUsableMatchesThePredictionStands) {
    Camera c;
    c.run([] {
        CRANSAC ransac("RANSAC", nullptr, kMaxKeys, HOMOGRAPHY);
        Frame weak;
        for (uint32_t i = 0; i < kPoints; ++i) weak.ncc[2 * i + 1] = 100;  // no score strong enough
        sMat3 accepted = kIdentity;
        sMat3 gyro = kIdentity;
        gyro.h[2] = 3;
        sMeasureResult r = MeasureAndEstimate(weak.Input(true, gyro), ransac, accepted);
        EXPECT_EQ(r.status, 5u);
        EXPECT_FLOAT_EQ(r.confidence, 0.25f);
        EXPECT_FLOAT_EQ(r.transform.tx(), 3);
        r = MeasureAndEstimate(weak.Input(false, gyro), ransac, accepted);
        EXPECT_FLOAT_EQ(r.confidence, 0.0f);
        // Matches crowded into one corner do not cover the image.
        Frame corner;
        for (uint32_t i = 0; i < kPoints; ++i) corner.kx[i] = 30 + i % 3, corner.ky[i] = 30 + i % 2;
        EXPECT_EQ(MeasureAndEstimate(corner.Input(), ransac, accepted).status, 5u);
        // A displacement past the window's reach is no match.
        EXPECT_FALSE(MatchKept(40u << 16 | 20u, kStrong));
        EXPECT_TRUE(MatchKept(1u << 16 | 39u, 251));
        EXPECT_FALSE(MatchKept(20u << 16 | 20u, 250));
    });
}

}  // namespace
}  // namespace camtest
