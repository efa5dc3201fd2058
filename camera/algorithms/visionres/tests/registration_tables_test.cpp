// The registration picture's tables at their documented values and ends.
#include "camera/algorithms/visionres/registration_tables.h"

#include <gtest/gtest.h>

namespace visionres {
namespace {

TEST(RegistrationTables, SquareRootDotAndCoefficientTables) {
    uint16_t lut[kLutEntries], dot[kNoiseEntries];
    uint32_t k[kCoefficients];
    SquareRootLut(lut);
    DotDetectLut(dot);
    LumaCoefficients(k);
    EXPECT_EQ(lut[0], 0);
    EXPECT_EQ(lut[1], 511);
    EXPECT_EQ(lut[16], 2047);
    EXPECT_EQ(lut[64], 4094);  // 65535, not 65536: just below full scale
    for (uint32_t i = 1; i < kLutEntries; ++i) EXPECT_GT(lut[i], lut[i - 1]) << i;
    const uint16_t wantDot[8] = {8, 8, 9, 9, 9, 9, 10, 10};
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(dot[i], wantDot[i]) << i;
    EXPECT_EQ(dot[30], 16);
    EXPECT_EQ(dot[32], 16);
    EXPECT_EQ(k[0], 0x80000001u);
    EXPECT_EQ(k[12], 0x80000000u);  // the centre
    EXPECT_EQ(k[7], 0x80000004u);
}

TEST(RegistrationTables, InverseGainAndGainOffsetClipGainAtTheirEnds) {
    struct sGain {
        uint16_t gain, inverse;
    };
    for (sGain g : {sGain{0, 4096}, {4096, 4096}, {8192, 2048}, {1, 0xFFFF}, {256, 0xFFFF}, {257, 65280}})
        EXPECT_EQ(InverseRadialGain(g.gain), g.inverse) << g.gain;
    EXPECT_EQ(GocGain(0, 256, 1.0), kGocUnity);
    EXPECT_EQ(GocGain(0, 1280, 1.0), 2 * kGocUnity);  // 5x: a quarter of the 4 above unity
    EXPECT_EQ(GocGain(32768, 256, 1.0), 2 * kGocUnity);
    EXPECT_EQ(GocGain(0, 256, 4.0), 4 * kGocUnity);
    EXPECT_EQ(GocGain(65536, 256, 1.0), 0xFFFFu);  // no scale left: the cap, not a division by 0
    EXPECT_EQ(GocGain(0, 256, 1e9), 0xFFFFu);
    EXPECT_EQ(GocGain(0, 256, -1.0), 0u);
}

TEST(RegistrationTables, NoiseLutLooksTheWidenedDeviationsUpAtTheLutsLuminance) {
    uint16_t lut[kLutEntries], out[kNoiseEntries];
    SquareRootLut(lut);
    double flat[kNoiseEntries], ramp[kNoiseEntries];
    for (uint32_t i = 0; i < kNoiseEntries; ++i) flat[i] = 10, ramp[i] = i;
    NoiseLut(flat, 1.0, lut, out);
    for (uint32_t i = 0; i < kNoiseEntries; ++i) EXPECT_EQ(out[i], 30) << i;
    // Unity gain r = 2 with s0 = 10: sqrt(100 x 2 + 2 x 100) = 20.
    NoiseLut(flat, 2.0, lut, out);
    EXPECT_EQ(out[5], 60);
    // Entry 1: L = 16 x 511 = 8176, between the samples at 6144 and 8192.
    NoiseLut(ramp, 1.0, lut, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], static_cast<uint16_t>(3 * (3 + (8176 - 6144) / 2048.0) + 0.5));
    // Entry 32: L = 16 x 2895 = 46320, between the samples at 45056 and 47104.
    EXPECT_EQ(out[32], static_cast<uint16_t>(3 * (22 + (46320 - 45056) / 2048.0) + 0.5));
}

}  // namespace
}  // namespace visionres
