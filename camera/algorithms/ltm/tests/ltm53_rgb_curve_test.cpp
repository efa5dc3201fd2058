// The LTM53 RGB tone curve against its numpy reference (the shaping
// primitive, the shoulder and flare curves, the HLG re-encoding), the
// bypass curves and the shaping's ends.
#include <math.h>

#include <vector>

#include <gtest/gtest.h>

#include "camera/algorithms/ltm/ltm53_rgb_curve.h"

namespace camtest {
namespace {

#include "ltm_vectors.inc"

using namespace ltm;

// Any positive power keeps the ends at exactly 0 and 1, which the shaping tests rely on. At power
// 1, entry 128 is 0.5.
std::vector<float> Levels(float power = 1.0f) {
    std::vector<float> x(kCurvePoints);
    for (uint32_t i = 0; i < kCurvePoints; ++i) x[i] = powf(static_cast<float>(i) / 256.0f, power);
    return x;
}

void Near(const float* got, const float* want, const char* what, int c, double tol = 1e-4) {
    for (uint32_t i = 0; i < kCurvePoints; ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " " << i << " case " << c;
}

TEST(Ltm53RgbCurve, ShapingMatchesTheReferenceAndItsQuadraticEndsAtTheKnee) {
    const std::vector<float> src = Levels(0.7f);
    const float* want[] = {kGtc0, kGtc1, kGtc2, kGtc3};
    // Each pair is a knee and the share taken off at it: 0.4 with 0.28 puts the knee at 0.4 x 0.72
    // = 0.288. The third knee lies below the curve's range, yet the ends must still come out as 0
    // and 1.
    const float knee[][2] = {{0.4f, 0.28f}, {0.9f, 0.5f}, {-0.2f, 0.3f}, {0.05f, 0.9f}};
    std::vector<float> dst(kCurvePoints);
    for (int c = 0; c < 4; ++c) {
        makeScaleGTC(dst.data(), src.data(), knee[c][0], knee[c][1]);
        Near(dst.data(), want[c], "gtc", c, 2e-6);
        EXPECT_FLOAT_EQ(dst[256], 1.0f) << c;
        EXPECT_EQ(dst[0], 0.0f) << c;
    }
    // On the levels at knee 0.4: h = 0.288, l = (1 - h) / 0.6, the parabola
    // over entries 1 to 102 and the line from 103.
    const std::vector<float> x = Levels();
    makeScaleGTC(dst.data(), x.data(), 0.4f, 0.28f);
    // The parabola meets the line in both value and slope: m is about 0.253 and q about 1.167, so
    // at 0.4 it gives 0.288 with slope 1.187, which is l. The knee falls at 0.4 x 256 = 102.4,
    // hence the split after entry 102.
    const float l = 0.712f / 0.6f, m = 2 * 0.288f / 0.4f - l, q = (0.4f * l - 0.288f) / 0.16f;
    for (uint32_t i = 1; i <= 102; ++i) EXPECT_NEAR(dst[i], x[i] * (m + q * x[i]), 1e-6) << i;
    for (uint32_t i = 103; i < kCurvePoints; ++i) EXPECT_NEAR(dst[i], l * x[i] - (l - 1), 1e-6) << i;
    EXPECT_NEAR(dst[102], 102 / 256.0f * (m + q * 102 / 256.0f), 1e-7);
    // Near the knee the two pieces almost coincide, so this makes sure that they differ at entry
    // 50, by about 0.05, and that the parabola was really used.
    EXPECT_GT(fabsf(dst[50] - (l * x[50] - (l - 1))), 1e-3f);
}

TEST(Ltm53RgbCurve, ShapingThatWouldDivideByZeroCopiesItsSource) {
    std::vector<float> src = Levels();
    // Shaping sets entry 0 to 0, so a non-zero start tells a true copy from a shaped curve.
    src[0] = 0.25f;
    std::vector<float> dst(kCurvePoints, -1.0f);
    makeScaleGTC(dst.data(), src.data(), 0.0f, 0.5f);  // knee 0
    EXPECT_EQ(dst, src);
    // Here the knee is harmless and the source's value at it causes the trouble: 1 leaves no span
    // above to divide by, and 0 in the next case leaves none below.
    std::vector<float> top(kCurvePoints, 1.0f);  // knee value 1
    makeScaleGTC(dst.data(), top.data(), 0.5f, 0.5f);
    EXPECT_EQ(dst, top);
    std::vector<float> low(kCurvePoints, 0.0f);  // knee value 0 above knee 0
    low[256] = 1.0f;
    makeScaleGTC(dst.data(), low.data(), 0.5f, 0.5f);
    EXPECT_EQ(dst, low);
    for (float v : dst) EXPECT_TRUE(isfinite(v));
}

TEST(Ltm53RgbCurve, ToneCurveAndHlgMatchTheReference) {
    int c = 0;
    for (const sCurveCase& k : kCurveCases) {
        // The curve is rewritten in place, so each case starts from its own copy of the reference
        // input.
        std::vector<float> lut(kCurveLut, kCurveLut + kCurvePoints), rgb(kCurvePoints);
        const auto* zones = reinterpret_cast<const float(*)[kZonePoints]>(kCurveZones);
        generateRGBToneCurve(zones, lut.data(), rgb.data(), k.phi, k.fl, k.rho, k.gamma, k.t13);
        Near(lut.data(), k.lut, "lut", c);
        Near(rgb.data(), k.rgb, "rgb", c);
        EXPECT_EQ(rgb[0], 0.0f) << c;
        EXPECT_NEAR(rgb[256], 1.0f, 1e-5) << c;
        // This changes both curves in place, so it has to come after the comparisons of the plain
        // ones.
        modifyGlobalCurvesForHLGEncoding(lut.data(), rgb.data());
        Near(lut.data(), k.hlgLut, "hlg lut", c);
        Near(rgb.data(), k.hlgRgb, "hlg rgb", c);
        ++c;
    }
}

TEST(Ltm53RgbCurve, BypassCurvesInEachEncoding) {
    float rgb[kCurvePoints];
    BypassRGBCurve(kEncodingLinear, rgb);
    for (uint32_t i = 0; i < kCurvePoints; ++i) EXPECT_EQ(rgb[i], static_cast<float>(i) / 256.0f) << i;
    BypassRGBCurve(kEncodingSdr, rgb);
    EXPECT_EQ(rgb[0], 0.0f);
    // 4 / 256 is 0.0156, still on the linear part with its slope of 4.5, while entry 5 at 0.0195
    // is on the power part.
    EXPECT_FLOAT_EQ(rgb[4], 4.5f / 64);
    EXPECT_FLOAT_EQ(rgb[5], 1.099f * powf(5 / 256.0f, 0.45f) - 0.099f);  // past 0.018
    EXPECT_FLOAT_EQ(rgb[256], 1.0f);
    BypassRGBCurve(kEncodingHlg, rgb);
    EXPECT_FLOAT_EQ(rgb[256], 0.17883277f * logf(11.7153f) + 0.5599f);
    EXPECT_FLOAT_EQ(rgb[21], sqrtf(3 * 21 / 256.0f));  // below 0.0833
    EXPECT_FLOAT_EQ(rgb[22], 0.17883277f * logf(12 * 22 / 256.0f - 0.2847f) + 0.5599f);
    EXPECT_EQ(kGpre[0], 0);
    EXPECT_EQ(kGpre[1], 241);
    EXPECT_EQ(kGpre[255], 65165);
    EXPECT_EQ(kGpre[256], 65535);
    for (uint32_t i = 1; i < kCurvePoints; ++i) EXPECT_GE(kGpre[i], kGpre[i - 1]) << i;
}

}  // namespace
}  // namespace camtest
