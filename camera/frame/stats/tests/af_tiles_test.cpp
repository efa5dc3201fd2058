// The dense AF grid's arithmetic: tile sizes for 512 and 1024 pixels, the
// grid's 64 columns kept, ROIs balanced into whole-tile windows (14 columns
// into 5 grow to 15; too narrow a ROI stops after its rounds), the
// single-grid mode without a division by 0, and the filters' gain ranges.
#include "camera/frame/stats/af_tiles.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace festat;

std::vector<uint32_t> Of(const sDenseGrid& g) { return {g.x0, g.y0, g.x1, g.y1, g.tileW, g.tileH, g.columns, g.rows}; }

TEST(AFTiles, DenseGridTilesKeepSixtyFourColumns) {
    struct Case {
        const char* what;
        sStatRegion region, bounds;
        uint32_t yLimit;
        std::vector<uint32_t> want;
    };
    const Case cases[] = {
        {"512 wide: 8-pixel tiles", {0, 0, 512, 256}, {0, 0, 2048, 2048}, 4096, {0, 0, 512, 256, 8, 8, 64, 32}},
        {"1024 wide: 16-pixel tiles", {0, 0, 1024, 256}, {0, 0, 2048, 2048}, 4096, {0, 0, 1024, 256, 16, 8, 64, 32}},
        {"the bottom held to its limit", {0, 0, 512, 256}, {0, 0, 2048, 2048}, 128, {0, 0, 512, 128, 8, 8, 64, 16}},
        {"edges to multiples of 8 wide", {2, 2, 510, 254}, {0, 0, 2048, 2048}, 4096, {4, 4, 516, 260, 8, 8, 64, 32}},
    };
    for (const Case& k : cases) EXPECT_EQ(Of(DenseAFGridAlign(k.region, k.bounds, k.yLimit)), k.want) << k.what;
    // Not a multiple of 64 after its rounds: still at most 64 columns.
    const sDenseGrid odd = DenseAFGridAlign({0, 0, 1000, 256}, {0, 0, 2048, 2048}, 4096);
    EXPECT_LE(odd.columns, kGridColumns);
    EXPECT_GE(odd.tileW, 8u);
    EXPECT_EQ(odd.tileW % 4, 0u);
}

TEST(AFTiles, RoisBecomeWindowsOfWholeTiles) {
    const sDenseGrid g = DenseAFGridAlign({0, 0, 512, 256}, {0, 0, 2048, 2048}, 4096);
    const sRoiGrid five = MapRoiToGrid(g, {0, 0, 112, 96}, 5, 3);
    EXPECT_TRUE(five.valid);
    EXPECT_EQ(std::vector<uint32_t>({five.firstC, five.lastC, five.stepC, five.firstR, five.lastR, five.stepR}),
              std::vector<uint32_t>({1, 15, 3, 1, 12, 4}));  // 14 columns grow to 15
    const sRoiGrid narrow = MapRoiToGrid(g, {0, 0, 16, 96}, 5, 3);
    EXPECT_EQ(std::vector<uint32_t>({narrow.firstC, narrow.lastC, narrow.stepC}), std::vector<uint32_t>({1, 7, 1}));
    EXPECT_FALSE(MapRoiToGrid(g, {600, 0, 700, 96}, 4, 4).valid);  // outside the grid
    EXPECT_FALSE(MapRoiToGrid(g, {0, 0, 112, 96}, 0, 4).valid);    // no windows asked
}

TEST(AFTiles, SingleGridTilesAndGainRanges) {
    EXPECT_EQ(Of(SingleAFTile({3, 5, 600, 1100})), (std::vector<uint32_t>{0, 4, 600, 1100, 8, 8, 64, 128}));
    EXPECT_EQ(Of(SingleAFTile({0, 0, 4, 4})), (std::vector<uint32_t>{0, 0, 4, 4, 0, 0, 0, 0}));
    const sGainRange ranges[kGainRanges] = {{0, 100},   {101, 200}, {201, 300}, {301, 400},
                                            {401, 500}, {501, 600}, {601, 700}, {701, 800}};
    struct Case {
        uint32_t gain;
        std::vector<uint32_t> want;
    };
    for (const Case& k :
         {Case{50, {0, 1, 2, 3}}, Case{550, {5, 6, 7, 7}}, Case{650, {6, 7, 7, 7}}, Case{9999, {0, 1, 2, 3}}}) {
        uint32_t got[kBandPassFilters];
        AFGainRanges(k.gain, ranges, got);
        EXPECT_EQ(std::vector<uint32_t>(got, got + kBandPassFilters), k.want) << k.gain;
    }
}

}  // namespace
