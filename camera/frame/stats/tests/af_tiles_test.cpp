// The dense AF grid's arithmetic: tile sizes for 512 and 1024 pixels, the
// grid's 64 columns kept, ROIs balanced into whole-tile windows (14 columns
// into 5 grow to 15; too narrow a ROI stops after its rounds), the
// single-grid mode without a division by 0, the filters' gain ranges, and
// the ROIs' windows in the header (corners, sizes, failing ROIs' enables).
#include "camera/frame/stats/af_tiles.h"

#include <string.h>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "framework/object/dbg_base.h"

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

// The ROIs mapped into a header after an AF collection.
struct RoiHeader {
    std::unique_ptr<_FE_3A_Stats_Ridez> h = std::make_unique<_FE_3A_Stats_Ridez>();
    RoiHeader(const sDenseGrid& g, std::vector<std::vector<uint32_t>> rois) {
        memset(h->bytes, 0, sizeof h->bytes);
        DenseGridStore(*h, g);
        for (uint32_t k = 0; k < rois.size(); ++k) {
            h->u32(kRoiEnables + 4 * k, 1);
            for (uint32_t i = 0; i < 4; ++i) h->u32(kRoiRegions + 16 * k + 4 * i, rois[k][i]);
        }
    }
    uint32_t Word(uint32_t table, uint32_t roi) const { return h->u32(kRoiTables + kRoiTableStride * table + 4 * roi); }
    // Window k of ROI d: its four corners' tile columns and rows, then width
    // and height.
    std::vector<uint32_t> Window(uint32_t d, uint32_t k) const {
        std::vector<uint32_t> v;
        for (uint32_t j = 0; j < 4; ++j) v.push_back(h->u32(kCornerColumns[j] + 256 * d + 4 * k));
        for (uint32_t j = 0; j < 4; ++j) v.push_back(h->u32(kCornerRows[j] + 512 * d + 4 * k));
        v.push_back(h->u32(kWindowWidths + 256 * d + 4 * k));
        v.push_back(h->u32(kWindowHeights + 512 * d + 4 * k));
        return v;
    }
};

TEST(AFTiles, DefaultRoiWindowsAtFullSize) {
    // A 4224 x 3176 frame's grid down to the central half's bottom, the
    // DEFAULT ROI over that half: columns 16-46 grow to 14-48 (7 a window),
    // rows 34-99 split as they are (22 a window).
    const sDenseGrid g{0, 0, 4224, 2384, 68, 24, 62, 99};
    RoiHeader r(g, {{1056, 794, 3168, 2382}});
    AfRoisMap({0, 0, 4224, 3176}, *r.h, 0, 0);
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < 11; ++i) words.push_back(r.Word(i, 0));
    EXPECT_EQ(words, (std::vector<uint32_t>{5, 3, 14, 34, 48, 99, 34, 65, 34, 65, 15}));
    EXPECT_EQ(r.Window(0, 0), (std::vector<uint32_t>{14, 20, 14, 20, 34, 34, 55, 55, 476, 528}));
    EXPECT_EQ(r.Window(0, 6), (std::vector<uint32_t>{21, 27, 21, 27, 56, 56, 77, 77, 476, 528}));
    EXPECT_EQ(r.Window(0, 14), (std::vector<uint32_t>{42, 48, 42, 48, 78, 78, 99, 99, 476, 528}));
    EXPECT_EQ(r.Window(0, 15), (std::vector<uint32_t>(10, 0)));
    EXPECT_EQ(r.h->u32(kRoiValid), 1u);
    EXPECT_EQ(r.h->u32(kRoiEnables), 1u);
}

TEST(AFTiles, RoiWindowsAtTheGridsEdge) {
    // 18 columns never split into 5 equal runs: 3 a window, the last one
    // reaching the sixth run's end; 12 rows into 3 of 4.
    const sDenseGrid g{0, 0, 144, 96, 8, 8, 18, 12};
    RoiHeader r(g, {{0, 0, 144, 96}});
    AfRoisMap({0, 0, 144, 96}, *r.h, 0, 0);
    EXPECT_EQ(r.Window(0, 3), (std::vector<uint32_t>{10, 12, 10, 12, 1, 1, 4, 4, 24, 32}));
    EXPECT_EQ(r.Window(0, 4), (std::vector<uint32_t>{13, 18, 13, 18, 1, 1, 4, 4, 48, 32}));
    EXPECT_EQ(r.Window(0, 14), (std::vector<uint32_t>{13, 18, 13, 18, 9, 9, 12, 12, 48, 32}));
}

TEST(AFTiles, FailingRoisClearTheirEnables) {
    struct Case {
        const char* what;
        sDenseGrid g;
        std::vector<std::vector<uint32_t>> rois;
        std::vector<uint32_t> enables, valid;
    };
    const sDenseGrid wide{0, 0, 512, 256, 8, 8, 64, 32};
    const Case cases[] = {
        {"DEFAULT outside the region", wide, {{600, 0, 700, 100}}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"FD outside: DEFAULT and FD off", wide, {{0, 0, 256, 128}, {600, 0, 700, 100}}, {0, 0, 0, 0}, {1, 0, 0, 0}},
        {"TTF outside: all four off",
         wide,
         {{0, 0, 256, 128}, {0, 0, 256, 128}, {0, 300, 100, 400}},
         {0, 0, 0, 0},
         {1, 1, 0, 0}},
        {"FD and TTF inside", wide, {{0, 0, 256, 128}, {0, 0, 256, 128}, {0, 0, 256, 128}}, {1, 1, 1, 0}, {1, 1, 1, 0}},
        // Four columns cannot make five windows of a tile each.
        {"too few tiles to split", {0, 0, 32, 256, 8, 8, 4, 32}, {{0, 0, 32, 128}}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& k : cases) {
        RoiHeader r(k.g, k.rois);
        AfRoisMap({0, 0, 512, 256}, *r.h, 1, kDbgLevelWarning);
        std::vector<uint32_t> enables, valid;
        for (uint32_t i = 0; i < 4; ++i)
            enables.push_back(r.h->u32(kRoiEnables + 4 * i)), valid.push_back(r.h->u32(kRoiValid + 4 * i));
        EXPECT_EQ(enables, k.enables) << k.what;
        EXPECT_EQ(valid, k.valid) << k.what;
    }
}

}  // namespace
