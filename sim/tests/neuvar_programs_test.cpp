// The neural-engine model's synthetic attention programs by their rules:
// the landmark cells follow the face, the occlusion plane its cells no
// brighter than the input's mean, the object map the dark blocks; nothing
// is written past a map's columns.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/host/neuvar_attention_programs.h"

namespace {

uint32_t mean_of(const std::vector<uint8_t>& in) {
    uint64_t s = 0;
    for (uint8_t v : in) s += v;
    return static_cast<uint32_t>(s / in.size());
}

TEST(AttentionPrograms, LandmarksAndOcclusionFollowTheFace) {
    // A bright face over [32, 95] on 100, and in it cell (6, 6) at the
    // input's mean, cell (9, 6) one above it.
    std::vector<uint8_t> in(128 * 128, 100);
    for (uint32_t y = 32; y < 96; ++y)
        for (uint32_t x = 32; x < 96; ++x) in[y * 128 + x] = 200;
    auto fill = [&](uint32_t cx, uint32_t cy, uint32_t v) {
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) in[(8 * cy + y) * 128 + 8 * cx + x] = static_cast<uint8_t>(v);
    };
    uint32_t m = 0;
    for (int i = 0; i < 8; ++i) fill(6, 6, m = mean_of(in)), fill(9, 6, m + 1);
    ASSERT_EQ(mean_of(in), m);
    const std::vector<uint8_t> out = sim::landmark_program(in.data());
    ASSERT_EQ(out.size(), sim::kLandmarkOutputBytes);
    for (uint32_t k = 0; k < 7; ++k) {
        double fx, fy;
        sim::landmark_at(k, &fx, &fy);
        const uint32_t cx = static_cast<uint32_t>((32 + 64 * fx) / 8), cy = static_cast<uint32_t>((32 + 64 * fy) / 8);
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x)
                EXPECT_EQ(out[(16 * k + y) * 64 + x], (x == cx && y == cy) ? 127 : 0x80) << k << " " << x << " " << y;
    }
    const auto occluded = [&](uint32_t x, uint32_t y) { return out[(16 * 7 + y) * 64 + x] == 127; };
    EXPECT_TRUE(occluded(6, 6));
    EXPECT_FALSE(occluded(9, 6));
    EXPECT_FALSE(occluded(5, 5));  // bright face
    EXPECT_FALSE(occluded(2, 2));  // outside the face
    for (uint32_t row = 0; row < 128; ++row)
        for (uint32_t x = 16; x < 64; ++x) ASSERT_EQ(out[row * 64 + x], 0) << row << " " << x;
}

TEST(AttentionPrograms, TheObjectMapMarksTheDarkBlocks) {
    std::vector<uint8_t> in(128 * 128, 16);  // a mean of 16 is not dark
    for (uint32_t y = 20; y < 24; ++y)
        for (uint32_t x = 124; x < 128; ++x) in[y * 128 + x] = 15;  // block (31, 5)
    const std::vector<uint8_t> out = sim::object_program(in.data());
    ASSERT_EQ(out.size(), sim::kObjectOutputBytes);
    for (uint32_t by = 0; by < 32; ++by) {
        for (uint32_t bx = 0; bx < 32; ++bx)
            EXPECT_EQ(out[by * 64 + bx], (bx == 31 && by == 5) ? 127 : 0x80) << bx << " " << by;
        for (uint32_t x = 32; x < 64; ++x) ASSERT_EQ(out[by * 64 + x], 0) << by << " " << x;
    }
    const std::vector<uint8_t> logits = sim::attention_program(in.data());
    ASSERT_EQ(logits.size(), sim::kAttentionOutputBytes);
    EXPECT_EQ(static_cast<int8_t>(logits[0]), 100);
    EXPECT_EQ(static_cast<int8_t>(logits[64]), -100);
}

}  // namespace
