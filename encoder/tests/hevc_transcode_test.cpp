// The HEVC completion's pure parts: a run's slices by the row map and
// rows per slice, the entry points of a slice, the weighted-prediction
// inverse weight, the PPS index of a slice, the controller's scaling
// lists and the visible picture from the conformance window.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "encoder/bitstream/hevc_headers.h"
#include "encoder/flow/orvo_commands.h"
#include "encoder/hevc/hevc_program.h"
#include "encoder/hevc/hevc_scaling.h"

namespace enctest {
namespace {

std::vector<std::pair<uint32_t, uint32_t>> slices(const uint8_t* map, uint32_t inUse, uint32_t n, uint32_t rows,
                                                  uint32_t first = 0) {
    sHevcRunSlice out[256];
    const uint32_t k = HevcRunSlices(map, inUse, n, first, rows, out, 256);
    std::vector<std::pair<uint32_t, uint32_t>> v;
    for (uint32_t i = 0; i < k; ++i) v.push_back({out[i].row, out[i].rows});
    return v;
}

TEST(HevcSlices, ARunsSlicesByRowsPerSliceOrTheMap) {
    using V = std::vector<std::pair<uint32_t, uint32_t>>;
    uint8_t none[256] = {}, map[256] = {};
    for (uint32_t r = 3; r < 256; ++r) map[r] = 1;  // slice 1 from row 3
    EXPECT_EQ(slices(none, 0, 2, 6), (V{{0, 2}, {2, 2}, {4, 2}}));
    EXPECT_EQ(slices(none, 0, 1, 3), (V{{0, 1}, {1, 1}, {2, 1}}));
    EXPECT_EQ(slices(none, 0, 255, 9), (V{{0, 9}}));
    EXPECT_EQ(slices(map, 1, 255, 9), (V{{0, 3}, {3, 6}}));
    EXPECT_EQ(slices(map, 1, 2, 6), (V{{0, 2}, {2, 1}, {3, 1}, {4, 2}}));
    EXPECT_EQ(slices(map, 0, 255, 9), (V{{0, 9}}));  // a map not in use
    // A run from row 4 of slices of 3 rows: the next starts at row 6.
    EXPECT_EQ(slices(none, 0, 3, 5, 4), (V{{0, 2}, {2, 3}}));
    // No rows per slice (refused at the pipe start) still ends.
    EXPECT_EQ(slices(none, 0, 0, 4), (V{{0, 4}}));
}

TEST(HevcSlices, EntryPointsAreTheRowSizesButTheLast) {
    const uint32_t sizes[] = {100, 200, 300, 400};
    uint32_t ep[4] = {};
    int32_t len = 0;
    EXPECT_EQ(HevcEntryPoints(sizes, 4, ep, &len), 3u);
    EXPECT_EQ(std::vector<uint32_t>(ep, ep + 3), (std::vector<uint32_t>{100, 200, 300}));
    EXPECT_EQ(len, 8);  // 299 takes 9 bits
    EXPECT_EQ(HevcEntryPoints(sizes, 1, ep, &len), 0u);
    EXPECT_EQ(len, -1);
    const uint32_t powers[] = {256, 257, 5};
    HevcEntryPoints(powers, 3, ep, &len);
    EXPECT_EQ(len, 8);  // 256 - 1 fits 8 bits, 257 - 1 takes 9
}

TEST(HevcWeights, TheInverseWeightOfAZeroWeightIsOne) {
    const sHevcInverseWeight zero = HevcInverseWeight(0, 0, 6);
    EXPECT_EQ(zero.m & 0x3FFF, 0x400u);
    EXPECT_EQ(zero.k, 0x100u);
    const sHevcInverseWeight w = HevcInverseWeight(64, -3, 6);  // weight 1.0 at denominator 6
    EXPECT_EQ(w.m, (3u << 16) | 0x400u);
    EXPECT_EQ(w.k, 0x100u);
    EXPECT_EQ(HevcInverseWeight(32, 0, 6).m, 0x800u);
}

TEST(HevcPps, TheSlicesPpsIndexAndOneOfNone) {
    const uint32_t ids[9] = {0, 5, 9};
    EXPECT_EQ(HevcPpsIndex(ids, 3, 5), 1u);
    EXPECT_EQ(HevcPpsIndex(ids, 3, 9), 2u);
    EXPECT_EQ(HevcPpsIndex(ids, 3, 7), 3u);  // none: past the sets, offsets 0
    EXPECT_EQ(HevcPpsIndex(ids, 0, 7), 0u);  // the stream's one set
}

TEST(HevcScaling, TheListsAreZigzagDifferences) {
    std::vector<uint8_t> data(6400, 0);
    HevcFillScalingListData(data.data());
    auto delta = [&](int size, int m, int i) { return orvoGet16(data.data(), 168 + 2 * ((size * 6 + m) * 64 + i)); };
    EXPECT_EQ(delta(0, 0, 0), 8);                          // 16 - 8
    EXPECT_EQ(delta(0, 0, 15), 41);                        // 84 - 43
    EXPECT_EQ(delta(2, 0, 0), 0);                          // 16 - 16
    EXPECT_EQ(static_cast<int16_t>(delta(0, 3, 15)), 29);  // 60 - 31
    EXPECT_EQ(orvoGet32(data.data(), 0), 8u);              // DC 16
}

TEST(HevcCrop, TheVisiblePictureFromTheConformanceWindow) {
    std::vector<uint8_t> sps(hevc_sps::kBytes, 0);
    orvoPut32(sps.data(), hevc_sps::kWidth, 1920);
    orvoPut32(sps.data(), hevc_sps::kHeight, 1088);
    orvoPut32(sps.data(), hevc_sps::kChromaFormat, 1);
    sHevcCrop c = HevcPicCropInfo(sps.data());
    EXPECT_EQ(c.mapHeightMbs, 68u);
    EXPECT_EQ(c.enabled, 0u);
    sps[hevc_sps::kConformanceWindow] = 1;
    orvoPut32(sps.data(), hevc_sps::kConfLeft + 12, 4);  // bottom
    c = HevcPicCropInfo(sps.data());
    EXPECT_EQ(c.mapWidthMbs, 120u);
    EXPECT_EQ(c.mapHeightMbs, 67u);
    EXPECT_EQ(c.height8, 135u);
    EXPECT_EQ(c.flags, 2u);
    EXPECT_EQ(c.blocks, 120u * 67u);
    orvoPut32(sps.data(), hevc_sps::kChromaFormat, 3);
    orvoPut32(sps.data(), hevc_sps::kConfLeft + 4, 8);  // right
    c = HevcPicCropInfo(sps.data());
    EXPECT_EQ(c.mapWidthMbs, 119u);  // 1912 / 16
    EXPECT_EQ(c.flags, 3u);
}

TEST(HevcMcpu, TheQpStrengthRisesToFifteenAndFallsToNothing) {
    for (auto [qp, want] : {std::pair{0u, 0u},
                            {10u, 10u},
                            {15u, 15u},
                            {16u, 15u},
                            {20u, 15u},
                            {21u, 14u},
                            {34u, 1u},
                            {35u, 0u},
                            {51u, 0u}})
        EXPECT_EQ(HevcQpStrength(qp, 0), want) << qp;
    EXPECT_EQ(HevcQpStrength(12, 12), 0u);  // 10-bit: the offset is the floor
    EXPECT_EQ(HevcQpStrength(46, 12), 1u);
}

}  // namespace
}  // namespace enctest
