// Chroma coordinates, tuning curves, projection, trimming, colour
// temperature and the colour matrix.
#include <math.h>

#include "camera/algorithms/awb/tests/awb_fixture.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

TEST(AWBChroma, LogLevelsAndCurves) {
    EXPECT_FLOAT_EQ(CAWBAFE::Log2Level(1), 16);
    EXPECT_FLOAT_EQ(CAWBAFE::Log2Level(0), 0);
    EXPECT_FLOAT_EQ(CAWBAFE::Log2Level(255), 255);
    EXPECT_FLOAT_EQ(CAWBAFE::Log2Level(2), 32);
    // Halfway between the levels of 1 and 2, 16 and 32: fractions are interpolated linearly, where
    // a true logarithm would give another value.
    EXPECT_FLOAT_EQ(CAWBAFE::Log2Level(1.5f), 24);
    // Input above 255 is held at the top level.
    EXPECT_FLOAT_EQ(CAWBAFE::Log2Level(300), 255);
    // A curve of one point is constant on both sides of it: 128 / 256 = 0.5.
    const sTuningCurvePoint one = {1, {50}, {128}};
    EXPECT_FLOAT_EQ(CAWBAFE::calculateWeightFromTuningTable(&one, 0), 0.5f);
    EXPECT_FLOAT_EQ(CAWBAFE::calculateWeightFromTuningTable(&one, 1000), 0.5f);
    // Weights are in 1/256. At 15, halfway from 10 to 20, the value is (256 + 128) / 2 = 192, or
    // 0.75; outside the nodes the end values hold.
    const sTuningCurvePoint c = {3, {10, 20, 30}, {256, 128, 0}};
    const struct {
        uint32_t in;
        float out;
    } cases[] = {{0, 1}, {10, 1}, {15, 0.75f}, {20, 0.5f}, {30, 0}, {40, 0}};
    for (const auto& t : cases) EXPECT_FLOAT_EQ(CAWBAFE::calculateWeightFromTuningTable(&c, t.in), t.out) << t.in;
}

TEST(AWBChroma, BinIndicesAndGainsAreInverse) {
    Camera c;
    c.run([&] {
        CAWBAFERidez awb("AWBDev", nullptr);
        Configure(awb);
        float x0, y0, x1, y1;
        // Equal gains and equal levels both describe a neutral colour, so the two input states
        // must land on the same bin whatever the magnitude.
        float gains[3] = {1, 1, 1}, levels[3] = {200, 200, 200};
        awb.GetBinIndices(&x0, &y0, gains, kAWBGains);
        awb.GetBinIndices(&x1, &y1, levels, kAWBLevels);
        EXPECT_FLOAT_EQ(x0, x1);
        EXPECT_FLOAT_EQ(y0, y1);
        // Neutral sits in the middle of the 32 bins, numbered 0 to 31.
        EXPECT_FLOAT_EQ(x0, 15.5f);
        // Red at half the green: an octave down, 8 bins.
        float warm[3] = {50, 100, 100};
        awb.GetBinIndices(&x0, &y0, warm, kAWBLevels);
        EXPECT_NEAR(x0, 7.5f, 0.01f);
        float gR, gB;
        // The way back: x is 15.5 - 7.5 = 8 bins below neutral, one octave, so red needs a gain of
        // 2; blue equals green and stays at 1.
        awb.ComputeChannelGainsfromHistWP(x0, y0, &gR, &gB);
        EXPECT_NEAR(gR, 2.0f, 0.01f);
        EXPECT_NEAR(gB, 1.0f, 0.01f);
    });
}

TEST(AWBChroma, ProjectionIntoTheRegion) {
    // Expected values are written in the tables' 1/256 bin units: the top edge 5828 / 256 is about
    // 22.8, so y 25 is pulled down to it while y 15 is left alone.
    const struct {
        const char* what;
        float x, y, px, py;
    } cases[] = {
        {"above the top keeps x", 10, 25, 10, 5828 / 256.f},
        {"above the top right is clamped", 30, 25, 5481 / 256.f, 5828 / 256.f},
        {"below and left of P4 becomes P4", 5, 5, 1977 / 256.f, 2535 / 256.f},
        {"inside stays", 12, 15, 12, 15},
    };
    Camera c;
    std::vector<std::pair<float, float>> got;
    c.run([&] {
        CAWBAFERidez awb("AWBDev", nullptr);
        for (const auto& t : cases) {
            float l, r, x = t.x, y = t.y;
            // The projected x is the return value while y is rewritten in place, so the pair is
            // made of px and the changed y.
            const float px = awb.ComputeProjection(1, &l, &r, &x, &y, awb.projectionPoints);
            got.push_back({px, y});
        }
    });
    // Without this check a run that gathered too few results would pass, since the loop below only
    // goes as far as got.
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_FLOAT_EQ(got[i].first, cases[i].px) << cases[i].what;
        EXPECT_FLOAT_EQ(got[i].second, cases[i].py) << cases[i].what;
    }
}

TEST(AWBChroma, TrimmingNeverAddsAndLeavesTheRegionAlone) {
    Camera c;
    c.run([&] {
        CAWBAFERidez awb("AWBDev", nullptr);
        // No frame runs in this test to fill framePoints, so the normal points are put there by
        // hand.
        memcpy(awb.framePoints, awb.projectionPoints, sizeof awb.framePoints);
        static uint32_t hist[32 * 32];
        // An uneven pattern of values from 0 to 499, so neighbouring bins differ and a misplaced
        // bin shows.
        for (uint32_t k = 0; k < 32 * 32; ++k) hist[k] = (k * 37) % 500;
        // Every byte becomes 1, so each weight is nonzero and all bins count as inside the region;
        // the trim must then return the histogram unchanged.
        memset(awb.curWeight, 1, sizeof awb.curWeight);
        awb.TrimHistogram(hist, 100);
        for (uint32_t k = 0; k < 32 * 32; ++k) ASSERT_EQ(awb.currentHist[k / 32][k % 32], hist[k]) << k;
        // Rows 0 to 15 outside: their mass spills into the rows below.
        for (uint32_t k = 0; k < 16 * 32; ++k) awb.curWeight[k] = 0;
        awb.TrimHistogram(hist, 100);
        bool trimmed = false;
        for (uint32_t k = 0; k < 32 * 32; ++k) {
            // The counts are unsigned, so a subtraction that went below zero would wrap to a huge
            // value and fail here too.
            ASSERT_LE(awb.currentHist[k / 32][k % 32], hist[k]) << k;
            trimmed = trimmed || awb.currentHist[k / 32][k % 32] < hist[k];
        }
        // The bound above would also hold for a trim that did nothing; at least one bin has to
        // shrink.
        EXPECT_TRUE(trimmed);
    });
}

TEST(AWBChroma, ColourTemperatureInMired) {
    Camera c;
    c.run([&] {
        CAWBAFERidez awb("AWBDev", nullptr);
        // Temperatures outside the table take its end nodes, 2500 K and 6500 K, and the reverse
        // lookups below clamp in the same way.
        EXPECT_FLOAT_EQ(awb.GetColorRatioXFromCCT(2000), 5809 / 256.f);
        EXPECT_FLOAT_EQ(awb.GetColorRatioXFromCCT(9000), 2757 / 256.f);
        EXPECT_FLOAT_EQ(awb.GetColorRatioYFromCCT(2500), 4795 / 256.f);
        // Bin 15.5 is x 3968, between the nodes 4255 (3721 K) and 3768 (4327 K). The blend, 287 /
        // 487 of the way, is done in mired and gives about 246.6, or 4056 K; blending in kelvin
        // would give about 4078.
        const double m = 1e6 / 3721 + (1e6 / 4327 - 1e6 / 3721) * (3968.0 - 4255) / (3768 - 4255);
        EXPECT_EQ(awb.GetCCTFromColorRatio(15.5f, awb.x2CctLut), static_cast<uint32_t>(floor(1e6 / m + 0.5)));
        EXPECT_EQ(awb.GetCCTFromColorRatio(30, awb.x2CctLut), 2500u);
        EXPECT_EQ(awb.GetCCTFromColorRatio(5, awb.x2CctLut), 6500u);
        // Round trip at a table node.
        EXPECT_EQ(awb.GetCCTFromColorRatio(awb.GetColorRatioXFromCCT(4327), awb.x2CctLut), 4327u);
        uint16_t r, b;
        // Red and blue at 2500 K, then red and blue at 5000 K.
        const uint16_t cal[4] = {100, 200, 300, 400};
        CAWBAFE::GetNewCSensorCalGains(&r, &b, 2000, cal);
        EXPECT_EQ(r, 100);
        EXPECT_EQ(b, 200);
        CAWBAFE::GetNewCSensorCalGains(&r, &b, 7000, cal);
        EXPECT_EQ(r, 300);
        // Halfway between the two temperatures in kelvin, unlike the mired blend above: red (100 +
        // 300) / 2 = 200, blue (200 + 400) / 2 = 300.
        CAWBAFE::GetNewCSensorCalGains(&r, &b, 3750, cal);
        EXPECT_EQ(r, 200);
        EXPECT_EQ(b, 300);
    });
}

TEST(AWBChroma, ColourMatrixRowsAndColourSpace) {
    Camera c;
    c.run([&] {
        CAWBAFERidez awb("AWBDev", nullptr);
        int32_t m[3][3];
        awb.InterpCCMfromBases(15.5f, 15.5f, 50, m, &awb.ccmStrength, awb.ccmBases, 1.0f);
        // Each row sums to 1.0 in Q12, so grey stays grey; the tolerance of 2 is for rounding the
        // three terms.
        for (auto& row : m) EXPECT_NEAR(row[0] + row[1] + row[2], 4096, 2);
        int16_t bases[6][9] = {};
        // The other five bases are zero, so this one alone sets the matrix. Row 0 sums to 4 and is
        // normalised by it: 20 / 4 * 4096 = 20480, which exceeds the limit, -15 / 4 * 4096 =
        // -15360 and -1 / 4 * 4096 = -1024.
        const int16_t row0[9] = {20, -15, -1, 0, 4, 0, 0, 0, 4};
        memcpy(bases[0], row0, sizeof row0);
        awb.InterpCCMfromBases(0, 0, 50, m, &awb.ccmStrength, bases, 1.0f);
        EXPECT_EQ(m[0][0], 16383);  // capped, the others not renormalised
        EXPECT_EQ(m[0][1], -15360);
        EXPECT_EQ(m[0][2], -1024);
        int32_t id[3][3] = {{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}};
        int32_t same[3][3];
        memcpy(same, id, sizeof id);
        // Spaces 0 and 3 are applied one after the other to the same matrix, and neither may
        // change it.
        CAWBAFE::RGBColorSpaceConversion(0, same);
        CAWBAFE::RGBColorSpaceConversion(3, same);
        EXPECT_EQ(memcmp(same, id, sizeof id), 0);
        // Converting the identity leaves the conversion's own coefficients in the result, in Q12:
        // 3369 is about 0.82 and 136 about 0.03.
        CAWBAFE::RGBColorSpaceConversion(1, same);
        EXPECT_EQ(same[0][0], 3369);
        EXPECT_EQ(same[1][0], 136);
    });
}

}  // namespace
}  // namespace camtest
