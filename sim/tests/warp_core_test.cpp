// The warp block's core: the grid points of a command and the faults that
// give none; its resampling against OpenCV's remap is warp_core_truth.py.
#include "sim/devices/warp_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace sim {
namespace {

// Word 0 (kind, tiles) and 1 (tiles a segment across, rows a strip).
std::vector<uint32_t> table_head(uint32_t kind, uint32_t nx, uint32_t ny, uint32_t across, uint32_t per_strip) {
    return {kind | nx << 16 | ny << 24, across | per_strip << 8};
}

void add_corner(std::vector<uint32_t>& w, int32_t x, int32_t y, bool weighted, int32_t weight = 0) {
    w.push_back(static_cast<uint32_t>(x)), w.push_back(static_cast<uint32_t>(y));
    if (weighted) w.push_back(static_cast<uint32_t>(weight));
}

// The identity over nx x ny tiles in one strip: (512 i, 512 j).
TEST(WarpCore, TheIdentityOfOneStripPutsEachPointOnItsTileCorner) {
    constexpr uint32_t kNx = 5, kNy = 3;
    std::vector<uint32_t> w = table_head(1, kNx, kNy, kNx, kNy);
    for (uint32_t j : {0u, kNy})
        for (uint32_t i : {0u, kNx}) add_corner(w, int32_t(512 * i), int32_t(512 * j), true);
    const WarpCore::Grid g = WarpCore::points(w);
    ASSERT_EQ(g.fault, "");
    ASSERT_EQ(g.points.size(), (kNx + 1u) * (kNy + 1u));
    for (uint32_t j = 0; j <= kNy; ++j)
        for (uint32_t i = 0; i <= kNx; ++i) {
            EXPECT_EQ(g.points[j * (kNx + 1) + i].x, int32_t(512 * i)) << i << "," << j;
            EXPECT_EQ(g.points[j * (kNx + 1) + i].y, int32_t(512 * j)) << i << "," << j;
        }
}

// Strips of one tile row read a new corner row per strip; a weight of 2
// halves the positions; a distortion table of zeros and scales of 8 leave
// every point, and a point at the centre stays under any table.
TEST(WarpCore, StripsWeightsAndTheRadialTable) {
    {
        std::vector<uint32_t> w = table_head(0, 1, 2, 1, 1);
        for (uint32_t j = 0; j <= 2; ++j)
            for (uint32_t i = 0; i <= 1; ++i) add_corner(w, int32_t(512 * i + 100 * j), int32_t(512 * j), false);
        const WarpCore::Grid g = WarpCore::points(w);
        ASSERT_EQ(g.points.size(), 6u) << g.fault;
        EXPECT_EQ(g.points[4].x, 200);  // the third corner row's
        EXPECT_EQ(g.points[5].y, 1024);
    }
    {
        std::vector<uint32_t> w = table_head(1, 1, 1, 1, 1);
        for (uint32_t j = 0; j <= 1; ++j)
            for (uint32_t i = 0; i <= 1; ++i) add_corner(w, int32_t(512 * i), int32_t(512 * j), true, 65536);
        const WarpCore::Grid g = WarpCore::points(w);
        ASSERT_EQ(g.points.size(), 4u) << g.fault;
        EXPECT_EQ(g.points[3].x, 256);
        EXPECT_EQ(g.points[3].y, 256);
    }
    for (int16_t entry : {int16_t{0}, int16_t{2000}}) {
        // Kind 6: header and table; centre (512, 512), radius shift 16 (a
        // 13-bit radius: step 1 pixel), 12 fraction bits.
        std::vector<uint32_t> w = table_head(6, 2, 2, 2, 2);
        w.push_back(512), w.push_back(512), w.push_back(8 | 8u << 8 | 16u << 16 | 12u << 24);
        for (uint32_t i = 0; i < 128; ++i) w.push_back(uint16_t(entry) | uint32_t(uint16_t(entry)) << 16);
        for (uint32_t j : {0u, 2u})
            for (uint32_t i : {0u, 2u}) add_corner(w, int32_t(512 * i), int32_t(512 * j), false);
        const WarpCore::Grid g = WarpCore::points(w);
        ASSERT_EQ(g.points.size(), 9u) << g.fault;
        EXPECT_EQ(g.points[4].x, 512) << "the centre stays";
        EXPECT_EQ(g.points[4].y, 512);
        // A zero table leaves the corner; 2000 in 2^-8 pixel (7.8 px) moves it
        // out along its diagonal.
        const int32_t moved = entry ? int32_t(std::lround(7.8125 * 16 / std::sqrt(2.0))) : 0;
        EXPECT_EQ(g.points[0].x, -moved) << entry;
        EXPECT_EQ(g.points[0].y, -moved) << entry;
    }
}

TEST(WarpCore, CommandsItCannotRunGiveNoPoints) {
    struct Case {
        const char* what;
        std::vector<uint32_t> words;
        const char* fault;
    };
    std::vector<uint32_t> cut = table_head(0, 1, 1, 1, 1);
    add_corner(cut, 0, 0, false);  // the second row missing
    const Case cases[] = {
        {"empty", {}, "command shorter than its two words"},
        {"no tiles", table_head(0, 0, 1, 1, 1), "command names no tiles"},
        {"no segment", table_head(0, 1, 1, 0, 1), "command names no tiles"},
        {"too many records", table_head(0, 200, 1, 1, 1), "a corner row past the core's records"},
        {"ends early", cut, "command ended early"},
    };
    for (const Case& c : cases) {
        const WarpCore::Grid g = WarpCore::points(c.words);
        EXPECT_TRUE(g.points.empty()) << c.what;
        EXPECT_EQ(g.fault, c.fault) << c.what;
    }
    // A grid smaller than the output is no picture.
    const WarpCore::Grid g = WarpCore::points([] {
        std::vector<uint32_t> w = table_head(0, 1, 1, 1, 1);
        for (int i = 0; i < 4; ++i) add_corner(w, 0, 0, false);
        return w;
    }());
    EXPECT_TRUE(WarpCore::resample(std::vector<uint16_t>(64 * 64), 64, 64, 1, g, 33, 32).empty());
    EXPECT_EQ(WarpCore::resample(std::vector<uint16_t>(64 * 64), 64, 64, 1, g, 32, 32).size(), 32u * 32u);
}

}  // namespace
}  // namespace sim
