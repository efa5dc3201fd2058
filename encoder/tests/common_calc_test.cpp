// The controllers' shared computations: threshold tables, zero-coded-block
// counts, chroma stride, global motion and weighted prediction.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "encoder/codec/common_calc.h"

namespace enctest {
namespace {

TEST(CommonCalc, QpTablesScaleAndEndInMarkers) {
    int32_t a[16], b[8];
    OrvoGenerateQpLut(1024, a, b, 0, 16, 8);
    EXPECT_EQ(std::vector<int32_t>(a, a + 8), (std::vector<int32_t>{882, 651, 471, 328, 216, 115, 35, -1}));
    EXPECT_EQ(b[7], 7606);
    OrvoGenerateQpLut(1024, a, b, 3, 4, 6);
    EXPECT_EQ(std::vector<int32_t>(a, a + 5), (std::vector<int32_t>{802, 592, 428, 298, -1}));
    EXPECT_EQ(b[5], 2798);
    EXPECT_EQ(b[6], 0xFFFF);
    OrvoGenerateQpLut(512, a, b, 12, 16, 8);  // level 8, half scale
    EXPECT_EQ(a[0], 164);
    EXPECT_EQ(a[4], -1);
}

TEST(CommonCalc, ZeroBlockCountsAndChromaStride) {
    const uint64_t flags[2] = {0xFFull | 0x2ull << 20, 0x3ull << 62}, mask[1] = {~0ull};
    EXPECT_EQ(OrvoCalcAccumCpb0(1, flags, mask, 1, 2), 6u);  // four fields of 0xFF, one of 2, one of 3
    EXPECT_EQ(OrvoCalcAccumCpb0(2, flags, mask, 1, 2), 6u);
    EXPECT_EQ(OrvoCalcAccumCpb0(3, flags, mask, 1, 2), 5u);
    EXPECT_EQ(OrvoCalcAccumCpb0(4, flags, mask, 1, 2), 0u);
    EXPECT_EQ(OrvoMbChromaStride(1, 0), 64u);
    EXPECT_EQ(OrvoMbChromaStride(2, 0), 128u);
    EXPECT_EQ(OrvoMbChromaStride(3, 1), 0u);
}

sGlobalMotion motion(uint32_t support, int32_t sumX, int32_t sumY = 0) {
    sGlobalMotion g{};
    g.width = 640;
    g.height = 320;  // 10 x 20 blocks of 32
    g.searchRangeCode = 0;
    const uint32_t cand[8] = {(support << 16) | (2u << 8) | 12u, 0, 0, 0, 0, 0, 0, 0};  // (12, 2)
    OrvoLoadGlobalMotion(g, static_cast<uint32_t>(sumX) & 0x1FFFFF, static_cast<uint32_t>(sumY) & 0xFFFFF, 200, cand);
    OrvoGlobalMv(g);
    return g;
}

TEST(CommonCalc, GlobalMotionNeedsItsSupport) {
    const sGlobalMotion weak = motion(50, 0);  // a quarter of the blocks, away from the mean
    EXPECT_EQ(weak.gmvX, 0);
    EXPECT_EQ(weak.gmvY, 0);
    const sGlobalMotion strong = motion(120, 0);  // more than half
    EXPECT_EQ(strong.gmvX, 3);                    // (12 + 2) >> 2
    EXPECT_EQ(strong.gmvY, 1);
    EXPECT_EQ(strong.refineX, 96);
    EXPECT_EQ(strong.refineY, 16);
    const sGlobalMotion near = motion(80, 12 * 200, 2 * 200);  // at the mean: 35 percent suffice
    EXPECT_EQ(near.gmvX, 3);
    // At the mean the area is 200 - 3 * 10 = 170 blocks: a support of
    // 59 (35 percent, truncated) is enough, 58 is not.
    EXPECT_EQ(motion(59, 12 * 200, 2 * 200).gmvX, 3);
    EXPECT_EQ(motion(58, 12 * 200, 2 * 200).gmvX, 0);
    // A mean motion of 84 leaves an area of 200 - 21 * 10 = -10 blocks: any
    // support reaches half of it, so the candidate stands.
    const sGlobalMotion fast = motion(10, 84 * 200);
    EXPECT_EQ(fast.gmvX, 3);
    EXPECT_EQ(fast.gmvY, 1);
    uint32_t a, b;
    OrvoGlobalMvWords(strong, 1, &a, &b);
    EXPECT_EQ(a, 0xC0000001u | 1u << 25 | 3u << 20);
    EXPECT_EQ(b, 96u | 16u << 11);
}

constexpr uint32_t kLumaDenom = 428, kLumaWeight = 495, kLumaOffset = 527, kLumaFlag = 431;

TEST(CommonCalc, WeightsFromTheHistograms) {
    std::vector<uint32_t> flat(256, 0), dark(256, 0), bright(256, 0);
    flat[100] = 1000;                                    // no deviation
    for (uint32_t i = 40; i < 60; ++i) dark[i] = 50;     // mean 49.5
    for (uint32_t i = 80; i < 120; ++i) bright[i] = 25;  // twice the spread, mean 99.5
    sLumaStats f, d, br;
    OrvoDeriveWpParams(flat.data(), 8, f);
    OrvoDeriveWpParams(dark.data(), 8, d);
    OrvoDeriveWpParams(bright.data(), 8, br);
    EXPECT_DOUBLE_EQ(f.mean, 100.0);
    EXPECT_DOUBLE_EQ(f.meanAbsDev, 0.0);
    EXPECT_DOUBLE_EQ(d.mean, 49.5);
    std::vector<uint8_t> sh(20836, 0);
    sh[kLumaDenom] = 6;
    OrvoInitWeights(sh.data(), 0, 0);
    EXPECT_EQ(sh[kLumaWeight], 64);
    // A reference without deviation: the unit weight and only an offset.
    const sLumaStats* refs[4] = {&f, nullptr, nullptr, nullptr};
    OrvoComputeWeights(8, false, refs, d, sh.data(), 0, 0, 0);
    EXPECT_EQ(sh[kLumaWeight], 64);
    EXPECT_EQ(static_cast<int8_t>(sh[kLumaOffset]), -50);
    EXPECT_EQ(sh[kLumaFlag], 1);
    // The dark picture from the bright one: half the weight.
    refs[0] = &br;
    OrvoComputeWeights(8, false, refs, d, sh.data(), 0, 0, 0);
    EXPECT_EQ(sh[kLumaWeight], 32);
    // At denominator 7 a small computed weight is raised to 8.
    std::vector<uint32_t> wide(256, 0);
    for (uint32_t i = 0; i < 256; ++i) wide[i] = 10;
    sLumaStats w;
    OrvoDeriveWpParams(wide.data(), 8, w);
    std::vector<uint32_t> narrow(256, 0);
    narrow[128] = 100;
    narrow[129] = 100;
    sLumaStats n;
    OrvoDeriveWpParams(narrow.data(), 8, n);  // deviation 0.5 against 64
    sh[kLumaDenom] = 7;
    refs[0] = &w;
    OrvoComputeWeights(8, false, refs, n, sh.data(), 0, 0, 0);
    EXPECT_TRUE(sh[kLumaWeight] == 8 || sh[kLumaWeight] == 128) << int(sh[kLumaWeight]);
}

TEST(CommonCalc, TheHeaderTakesTheDeltas) {
    std::vector<uint8_t> sh(20836, 0);
    sh[kLumaDenom] = 6;
    sh[429] = 6;  // chroma
    sh[kLumaWeight] = 32;
    sh[kLumaFlag] = 1;
    sh[463] = 1;   // chroma flag
    sh[559] = 32;  // chroma weight
    int16_t off = -5;
    memcpy(sh.data() + 623, &off, 2);
    OrvoFinalizeWeights(sh.data());
    EXPECT_EQ(static_cast<int8_t>(sh[752]), -32);
    EXPECT_EQ(static_cast<int8_t>(sh[784]), -32);
    int16_t delta, kept;
    memcpy(&delta, sh.data() + 848, 2);
    memcpy(&kept, sh.data() + 623, 2);
    EXPECT_EQ(delta, -5 + 64 - 128);
    EXPECT_EQ(kept, -5);
}

}  // namespace
}  // namespace enctest
