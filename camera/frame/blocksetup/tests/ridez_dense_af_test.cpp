// The AF tile grids and the AF ROI mapping on a real unit driver. Expected
// values are worked by hand from the grid rules: near4 rounds to the
// nearest multiple of 4 (halves up); a dense span is widened (right edge
// first, both inside the input window) to a multiple of 8 and takes
// 8-pixel tiles up to 64 columns (128 rows), span / 64 (/ 128) when that
// divides it, else up to nine more widenings and span / 64; the tile grows
// while more than 64 columns (128 rows) fit. The three AF output sections
// follow the last regular one, each 64-aligned, with 40, 56 and 36 bytes
// per tile. A ROI's tile range grows (end first, then start) to a multiple
// of the sub-windows, at least three tiles each.
#include <string.h>

#include <string>
#include <vector>

#include "camera/frame/blocksetup/ridez_dense_af.h"
#include "camera/control/algo/tests/stat_unit_rig.h"

namespace camtest {
namespace {

using Words = std::vector<uint32_t>;
constexpr uint32_t kAfTileStart = 0x20838, kAfTileEnd = 0x2083C, kAfTileInterval = 0x20840, kAfTileOut = 0x20844,
                   kAfTileIntegral = 0x20848, kAllOutputs = 0x0073FF3F;
// Header places of the grids, the sections and the ROI words.
constexpr uint32_t kPlain = 0x208, kCounts = 0x210, kCleared = 0x214, kDense = 0x22C, kLast = 0x3FD0;
constexpr uint32_t kSections[3] = {0x3FE0, 0x3FF0, 0x4000};
constexpr uint32_t kValid = 0x4054;

Words Sections(const sDirect& d) {
    Words v;
    for (uint32_t at : kSections) v.push_back(d.h->u32(at)), v.push_back(d.h->u32(at + 4));
    return v;
}

TEST(DenseAf, Near4RoundsToTheNearestFourHalvesUp) {
    const int32_t in[] = {0, 1, 2, 5, 6, 9, 10, 637};
    const int32_t out[] = {0, 0, 4, 4, 8, 8, 12, 636};
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(denseaf::Near4(in[i]), out[i]) << in[i];
}

// The dense grid: tile size, widening, the caps and the bottom limit,
// with the header copies and the driver's registers.
TEST(DenseAf, DenseGridChoosesTilesForAtMost64ColumnsAnd128Rows) {
    struct Case {
        const char* what;
        sBTRect input;  // the AF tile region (component 15): the widening's limits
        statwin::sRegion region;
        uint32_t maxRow;
        Words grid;  // x0, y0, x1, y1, tile width, tile height, columns, rows
    };
    const sBTRect full = {0, 0, 1920, 1080}, tall = {0, 0, 1920, 4000};
    const Case cases[] = {
        {"512 wide: 8-pixel tiles", full, {0, 0, 512, 256}, 1080, {0, 0, 512, 256, 8, 8, 64, 32}},
        {"1024 wide: tiles of 16", full, {0, 0, 1024, 256}, 1080, {0, 0, 1024, 256, 16, 8, 64, 32}},
        // 528: nine widenings to [91, 637), tiles of 8; near4 gives
        // [92, 636), 68 columns of 8: the tile grows 9 (still 8), 10 (12).
        {"528 wide: the 64-column search", full, {100, 0, 628, 256}, 1080, {92, 0, 636, 256, 12, 8, 45, 32}},
        // 520 is 65 tiles of 8, not below 65: the search widens nine times
        // to [91, 629), tiles of 8; near4 gives [92, 628), 67 columns: the
        // tile grows 9 (still 8), 10 (12), 44 columns.
        {"520 wide: the first width searched", full, {100, 0, 620, 256}, 1080, {92, 0, 628, 256, 12, 8, 44, 32}},
        // [8, 116) is 108: the right edge widens to 120, the left one
        // stops at the window's 8.
        {"widened to 8 against the left limit", {8, 0, 1000, 500}, {9, 0, 114, 64}, 500, {8, 0, 120, 64, 8, 8, 14, 8}},
        {"the bottom at maxRow", full, {0, 0, 512, 256}, 100, {0, 0, 512, 100, 8, 8, 64, 12}},
        // 1100 high: widened to 1104 (a multiple of 8), then nine more to
        // 1113, tiles of 8; near4 gives 1112, 139 rows: the tile grows to
        // 12 and 92 rows.
        {"1100 high: the 128-row search", tall, {0, 0, 64, 1100}, 4000, {0, 0, 64, 1112, 8, 12, 8, 92}},
        {"2048 high: tiles of 16", tall, {0, 0, 64, 2048}, 4000, {0, 0, 64, 2048, 8, 16, 8, 128}},
    };
    for (const Case& c : cases) {
        Direct(kCh, [&](sDirect& d) {
            d.u.inputWidth = 1920, d.u.inputHeight = 4000, d.u.crop = {0, 0, 1920, 4000};
            d.u.region[15] = c.input;
            denseaf::ConfigDenseAFTile(d.t, c.region, c.maxRow);
            EXPECT_EQ(d.words(kDense, 8), c.grid) << c.what;
            const Words copies = {d.u.denseGridRect.x0, d.u.denseGridRect.y0, d.u.denseGridRect.x1,
                                  d.u.denseGridRect.y1, d.u.denseTileWidth,   d.u.denseTileHeight,
                                  d.u.denseGridCols,    d.u.denseGridRows};
            EXPECT_EQ(copies, c.grid) << c.what;
            EXPECT_EQ(Words({d.h->u16(kCounts), d.h->u16(kCounts + 2)}), Words({c.grid[6], c.grid[7]})) << c.what;
            EXPECT_EQ(d.reg(kAfTileStart), Corner(c.grid[0], c.grid[1])) << c.what;
            EXPECT_EQ(d.reg(kAfTileEnd), Corner(c.grid[2], c.grid[3])) << c.what;
            EXPECT_EQ(d.reg(kAfTileInterval), Corner(c.grid[4], c.grid[5])) << c.what;
            EXPECT_EQ(d.reg(kAfTileOut), kAllOutputs) << c.what;
            EXPECT_EQ(d.reg(kAfTileIntegral), kAllOutputs) << c.what;
            EXPECT_EQ(d.u.denseGridConfigured, 1u);
            EXPECT_EQ(d.u.denseAfChanged, 1u);
        });
    }
}

// The sections follow the last regular one (1000 + 30, up to 1088), each
// 64-aligned: 14 x 3 = 42 dense tiles, 8192 for the plain grid.
TEST(DenseAf, OutputSectionsAreSizedForTheTilesAndAligned) {
    Direct(kCh, [](sDirect& d) {
        d.u.region[15] = {0, 0, 1000, 500};
        d.h->u32(kLast, 1000), d.h->u32(kLast + 4, 30);
        d.h->u32(0x218, 7);
        denseaf::ConfigDenseAFTile(d.t, {0, 0, 112, 24}, 500);
        EXPECT_EQ(d.words(kDense + 24, 2), (Words{14, 3}));
        EXPECT_EQ(Sections(d), (Words{1088, 1680, 2816, 2352, 5184, 1512}));
        EXPECT_EQ(d.h->u32(0x218), 0u);
        denseaf::ConfigAFTile(d.t, {0, 0, 600, 400}, true);
        EXPECT_EQ(Sections(d), (Words{1088, 0x50000, 1088 + 0x50000, 0x70000, 1088 + 0xC0000, 0x48000}));
    });
}

// The plain grid: corners to 4 (start down, end up), 64 columns above 511,
// 128 rows above 1023, else a tile of 8 per column or row.
TEST(DenseAf, PlainGridCountsColumnsAndRowsFromTheRectangle) {
    struct Case {
        const char* what;
        statwin::sRegion region;
        bool integral;
        Words header;  // x, y, w, h, columns, rows
        uint32_t start, end, interval, integralReg;
    };
    const Case cases[] = {
        {"512 wide: 64 columns",
         {0, 0, 512, 64},
         true,
         {0, 0, 512, 64, 64, 8},
         Corner(0, 0),
         Corner(512, 64),
         Corner(8, 8),
         kAllOutputs},
        {"1 to 511 rounds out to 512: 64 columns",
         {1, 2, 511, 66},
         false,
         {0, 0, 512, 68, 64, 8},
         Corner(0, 0),
         Corner(512, 64),
         Corner(8, 8),
         0},
        {"508 wide (below 512): 63 columns of 8",
         {4, 0, 512, 64},
         true,
         {4, 0, 508, 64, 63, 8},
         Corner(4, 0),
         Corner(508, 64),
         Corner(8, 8),
         kAllOutputs},
        {"1100 high: 128 rows of 8",
         {0, 0, 64, 1100},
         true,
         {0, 0, 64, 1100, 8, 128},
         Corner(0, 0),
         Corner(64, 1024),
         Corner(8, 8),
         kAllOutputs},
        {"900 wide: tiles of 12 (14.06 down to 4)",
         {0, 0, 900, 64},
         true,
         {0, 0, 900, 64, 64, 8},
         Corner(0, 0),
         Corner(768, 64),
         Corner(12, 8),
         kAllOutputs},
        {"below 8 wide: no columns, no tile",
         {0, 0, 4, 64},
         true,
         {0, 0, 4, 64, 0, 8},
         Corner(0, 0),
         Corner(0, 64),
         Corner(8, 8),
         kAllOutputs},
    };
    for (const Case& c : cases) {
        Direct(kCh, [&](sDirect& d) {
            memset(d.h->bytes + kCleared, 0x5A, 8);
            denseaf::ConfigAFTile(d.t, c.region, c.integral);
            Words got;
            for (uint32_t i = 0; i < 6; ++i) got.push_back(d.h->u16(kPlain + 2 * i));
            EXPECT_EQ(got, c.header) << c.what;
            EXPECT_EQ(d.words(kCleared, 2), (Words{0, 0})) << c.what;
            EXPECT_EQ(d.reg(kAfTileStart), c.start) << c.what;
            EXPECT_EQ(d.reg(kAfTileEnd), c.end) << c.what;
            EXPECT_EQ(d.reg(kAfTileInterval), c.interval) << c.what;
            EXPECT_EQ(d.reg(kAfTileOut), kAllOutputs) << c.what;
            EXPECT_EQ(d.reg(kAfTileIntegral), c.integralReg) << c.what;
        });
    }
}

// A dense grid of 64 x 48 tiles of 16 x 8 from (0, 0), its axis tables
// filled as the AF post does, and the statistics window [0, 1024) x [0, 384).
struct sGrid {
    explicit sGrid(sDirect& d) : d(d) {
        d.u.region[15] = {0, 0, 1024, 384};
        denseaf::ConfigDenseAFTile(d.t, {0, 0, 1024, 384}, 384);
        denseaf::DenseAfTablesFill(d.u, *d.h);
        for (uint32_t k = 0; k < 4; ++k) d.h->u32(kValid + 4 * k, 1);
    }
    ridez::sRoiRegion Map(uint16_t roi, ridez::sRoiRegion r, uint16_t cols, uint16_t rows, int debug = 0) {
        const denseaf::sRoiTarget t{kCh, d.u, *d.h, {0, 0, 1024, 384}, debug};
        denseaf::MapAFRoi2DenseAFTileGrid(t, roi, r, cols, rows);
        return r;
    }
    // Sub-window k of ROI `roi`: its corners' tiles (column, row) and size.
    Words Sub(uint32_t roi, uint32_t k) const {
        Words v;
        for (uint32_t at : {0x2FCu, 0xEFCu, 0x1AFCu, 0x26FCu, 0x32FCu}) {
            v.push_back(d.h->u32(at + 256 * roi + 4 * k));
            v.push_back(d.h->u32(at + 0x400 + 512 * roi + 4 * k));
        }
        return v;
    }
    Words RoiWords(uint32_t roi) const {
        Words v;
        for (uint32_t at = 0x24C; at <= 0x2EC; at += 16) v.push_back(d.h->u32(at + 4 * roi));
        return v;
    }
    sDirect& d;
};

TEST(DenseAf, GridTablesHoldEachColumnAndRowStart) {
    Direct(kCh, [](sDirect& d) {
        sGrid g(d);
        EXPECT_EQ(d.words(kDense, 8), (Words{0, 0, 1024, 384, 16, 8, 64, 48}));
        EXPECT_EQ(d.u.denseAfX[0], 0);
        EXPECT_EQ(d.u.denseAfX[63], 1008);
        EXPECT_EQ(d.u.denseAfY[47], 376);
        EXPECT_EQ(d.u.denseAfY[48], 0);  // past the rows: nothing
        // A frame whose header names 3 columns: the fourth start is gone.
        // One whose bottom (200) ends before its 48 rows: rows start up to
        // it only.
        d.h->u32(0x244, 3), d.h->u32(kDense + 12, 200);
        denseaf::DenseAfTablesFill(d.u, *d.h);
        EXPECT_EQ(std::vector<int32_t>(d.u.denseAfX, d.u.denseAfX + 5), (std::vector<int32_t>{0, 16, 32, 0, 0}));
        EXPECT_EQ(std::vector<int32_t>(d.u.denseAfY + 24, d.u.denseAfY + 27), (std::vector<int32_t>{192, 200, 0}));
    });
}

// ROI 0 over 12 columns (tiles 3-14) and 9 rows (3-11) as 5 x 3: the
// columns grow to 2-16, 15 tiles, 3 per sub-window; the rows split as
// they are.
TEST(DenseAf, RoiGrowsToEqualSubWindowsAndFillsTheTables) {
    Direct(kCh, [](sDirect& d) {
        sGrid g(d);
        memset(d.h->bytes + 0x2FC + 4 * 20, 0x77, 4);  // a stale entry past the sub-windows
        const ridez::sRoiRegion r = g.Map(0, {32, 16, 224, 88}, 5, 3);
        EXPECT_EQ(std::vector<int32_t>({r.sx, r.sy, r.ex, r.ey}), std::vector<int32_t>({32, 16, 224, 88}));
        // columns, rows, first column, first row, last column, last row,
        // spans twice, sub-windows
        EXPECT_EQ(g.RoiWords(0), (Words{5, 3, 2, 3, 16, 11, 14, 8, 14, 8, 15}));
        const sAlgoControlStatUnit::sAfRoiGrid& s = d.u.afRoi[0];
        EXPECT_EQ(s.colStep, 3);
        EXPECT_EQ(s.rowStep, 3);
        EXPECT_EQ(std::vector<uint8_t>(s.colStart, s.colStart + s.colStarts), (std::vector<uint8_t>{2, 5, 8, 11, 14}));
        EXPECT_EQ(std::vector<uint8_t>(s.colEnd, s.colEnd + s.colEnds), (std::vector<uint8_t>{4, 7, 10, 13, 16}));
        EXPECT_EQ(std::vector<uint8_t>(s.rowStart, s.rowStart + s.rowStarts), (std::vector<uint8_t>{3, 6, 9}));
        EXPECT_EQ(std::vector<uint8_t>(s.rowEnd, s.rowEnd + s.rowEnds), (std::vector<uint8_t>{5, 8, 11}));
        // top-left, top-right, bottom-left, bottom-right (column, row), then
        // width and height: 3 tiles of 16, 3 of 8.
        EXPECT_EQ(g.Sub(0, 0), (Words{2, 3, 4, 3, 2, 5, 4, 5, 48, 24}));
        EXPECT_EQ(g.Sub(0, 6), (Words{5, 6, 7, 6, 5, 8, 7, 8, 48, 24}));
        EXPECT_EQ(g.Sub(0, 14), (Words{14, 9, 16, 9, 14, 11, 16, 11, 48, 24}));
        EXPECT_EQ(d.h->u32(0x2FC + 4 * 20), 0u);
        EXPECT_EQ(d.h->u32(kValid), 1u);
        // ROI 1 elsewhere is untouched.
        EXPECT_EQ(g.RoiWords(1), (Words(11, 0)));
    });
}

// ROI 1 in the grid's top-right corner as 4 x 4: the last column stays at
// 64 and the first moves left, ten steps in all, to 56-64 (9 tiles, 2 per
// sub-window, the 64th left over); the rows grow down to 1-9 likewise.
TEST(DenseAf, RoiGrowthStopsAtTheGridsEdges) {
    Direct(kCh, [](sDirect& d) {
        sGrid g(d);
        g.Map(1, {960, 0, 1024, 32}, 4, 4);
        EXPECT_EQ(g.RoiWords(1), (Words{4, 4, 56, 1, 64, 9, 8, 8, 8, 8, 16}));
        EXPECT_EQ(g.Sub(1, 0), (Words{56, 1, 57, 1, 56, 2, 57, 2, 32, 16}));
        EXPECT_EQ(g.Sub(1, 15), (Words{62, 7, 63, 7, 62, 8, 63, 8, 32, 16}));
    });
}

// A ROI outside the statistics window: both warnings, the validation word
// cleared, the region clipped; below debug level 20 no warnings.
TEST(DenseAf, RoiOutsideTheWindowIsReportedInvalid) {
    std::vector<ridez::sRoiRegion> seen;
    Direct(kCh, [&](sDirect& d) {
        sGrid g(d);
        seen.push_back(g.Map(2, {1100, 0, 1200, 100}, 4, 4, 20));
        EXPECT_EQ(d.h->u32(kValid + 8), 0u);
        EXPECT_EQ(d.h->u32(kValid), 1u);
        EXPECT_EQ(g.RoiWords(2), (Words(11, 0)));
        seen.push_back(g.Map(1, {0, 400, 100, 500}, 4, 4, 19));
        EXPECT_EQ(d.h->u32(kValid + 4), 0u);
    });
    EXPECT_EQ(Camera::count("WRN: CH[1]invalidAFTileROI[TTF]: statIn[sx,sy,ex,ey]=[0,0,1024,384]\n"), 1u);
    EXPECT_EQ(Camera::count("WRN: CH[1]invalidAFTileROI[TTF]: afROI [sx,sy,ex,ey]=[1100,0,1024,100]\n"), 1u);
    EXPECT_EQ(Camera::count("invalidAFTileROI[FD]"), 0u);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].sy, 400);
    EXPECT_EQ(seen[1].ey, 384);
}

// A window wider than the grid (2048 against 1024): ROI 2 over columns
// 57-71 is cut at the grid's 64 and grows left to 53-64 (12 tiles, 4 x 3),
// rows 3-11 to 2-13; ROI 0 beside the grid names none of its tiles and is
// refused, its words left alone.
TEST(DenseAf, RoiIsMeasuredByTheGridsTilesOnly) {
    Direct(kCh, [](sDirect& d) {
        sGrid g(d);
        const denseaf::sRoiTarget t{kCh, d.u, *d.h, {0, 0, 2048, 384}, 0};
        ridez::sRoiRegion edge = {900, 16, 1140, 88}, beside = {1600, 16, 1840, 88};
        denseaf::MapAFRoi2DenseAFTileGrid(t, 2, edge, 4, 4);
        EXPECT_EQ(g.RoiWords(2), (Words{4, 4, 53, 2, 64, 13, 11, 11, 11, 11, 16}));
        EXPECT_EQ(g.Sub(2, 15), (Words{62, 11, 64, 11, 62, 13, 64, 13, 48, 24}));
        EXPECT_EQ(d.h->u32(kValid + 8), 1u);
        denseaf::MapAFRoi2DenseAFTileGrid(t, 0, beside, 5, 3);
        EXPECT_EQ(d.h->u32(kValid), 0u);
        EXPECT_EQ(g.RoiWords(0), (Words(11, 0)));
    });
}

// A ROI relative to the window's origin and smaller than a tile: columns
// 3..2 (none) grow for ten steps to 1-7, rows 2..1 to 1-6; a part is at
// least one tile (7 / 5 gives 1, the end list's last entry taking the
// place before it), rows 6 / 3 = 2.
TEST(DenseAf, TinyRoiRelativeToTheWindowStillSplits) {
    Direct(kCh, [](sDirect& d) {
        sGrid g(d);
        const denseaf::sRoiTarget t{kCh, d.u, *d.h, {64, 16, 1024, 384}, 0};
        ridez::sRoiRegion r = {96, 24, 100, 28};
        denseaf::MapAFRoi2DenseAFTileGrid(t, 0, r, 5, 3);
        EXPECT_EQ(std::vector<int32_t>({r.sx, r.sy, r.ex, r.ey}), std::vector<int32_t>({32, 8, 36, 12}));
        EXPECT_EQ(g.RoiWords(0), (Words{5, 3, 1, 1, 7, 6, 6, 5, 6, 5, 15}));
        const sAlgoControlStatUnit::sAfRoiGrid& s = d.u.afRoi[0];
        EXPECT_EQ(std::vector<uint8_t>(s.colEnd, s.colEnd + s.colEnds), (std::vector<uint8_t>{1, 2, 3, 4, 5, 7, 7}));
        EXPECT_EQ(g.Sub(0, 0), (Words{1, 1, 1, 1, 1, 2, 1, 2, 16, 16}));
        EXPECT_EQ(g.Sub(0, 14), (Words{5, 5, 5, 5, 5, 6, 5, 6, 16, 16}));
    });
}

// A grid of 3 columns cannot hold 5 sub-windows of a tile: the two past
// the columns keep empty corners and a one-tile size, and nothing is read
// before the tables.
TEST(DenseAf, SubWindowsPastANarrowGridStayEmpty) {
    Direct(kCh, [](sDirect& d) {
        sGrid g(d);
        d.h->u32(0x244, 3);
        g.Map(0, {0, 0, 48, 24}, 5, 3);
        EXPECT_EQ(g.RoiWords(0)[4], 3u);
        EXPECT_EQ(g.Sub(0, 2), (Words{3, 1, 3, 1, 3, 2, 3, 2, 16, 16}));
        EXPECT_EQ(g.Sub(0, 4), (Words{0, 1, 0, 1, 0, 2, 0, 2, 16, 16}));
    });
}

// A grid missing from the frame's header maps nothing: a dense region of
// no width (tiles of 8, no columns), or a header with a tile of no height
// or width, or rows past 128. The ROI's words stay empty and its
// validation word as it was.
TEST(DenseAf, MissingGridMapsNothing) {
    struct Case {
        const char* what;
        statwin::sRegion region;
        uint32_t at, value;  // a header word put in after the set-up (0: none)
    };
    const Case cases[] = {
        {"no columns", {100, 0, 100, 256}, 0, 0},
        {"tile height 0", {0, 0, 1024, 384}, 0x240, 0},
        {"tile width 0", {0, 0, 1024, 384}, 0x23C, 0},
        {"rows past 128", {0, 0, 1024, 384}, 0x248, 129},
    };
    for (const Case& c : cases) {
        Direct(kCh, [&](sDirect& d) {
            sGrid g(d);
            denseaf::ConfigDenseAFTile(d.t, c.region, 384);
            if (c.at) d.h->u32(c.at, c.value);
            denseaf::DenseAfTablesFill(d.u, *d.h);
            g.Map(0, {32, 16, 224, 88}, 5, 3);
            EXPECT_EQ(d.h->u32(kValid), 1u) << c.what;
            EXPECT_EQ(g.RoiWords(0), (Words(11, 0))) << c.what;
            EXPECT_EQ(g.Sub(0, 0), (Words(10, 0))) << c.what;
        });
    }
}

}  // namespace
}  // namespace camtest
