// A statistics unit's per-frame decimation and window on a real unit
// driver. Expected values are worked by hand from the rules: corners
// measured from the window's origin, ends at least 8 and held to the
// window's size, both shifted and aligned down to 4; the tile and local
// histogram grids from the component's full-resolution cell counts; the
// thumbnail moved left by what passes the frame's edge.
#include <string.h>

#include <string>

#include "camera/frame/blocksetup/ridez_dense_af.h"
#include "camera/frame/blocksetup/ridez_stat_decimation.h"
#include "camera/control/algo/tests/stat_unit_rig.h"
#include "camera/frame/blocksetup/af_roi.h"

namespace camtest {
namespace {

constexpr uint32_t kDecimationReg = 0x240, kSdecStart = 0x244, kSdecEnd = 0x248;
constexpr uint32_t kHistStart = 0x207C0, kHistEnd = 0x207C4, kHist0BStart = 0x20814, kHist0BEnd = 0x20818;
constexpr uint32_t kBlcStart = 0x260, kBlcEnd = 0x264;
constexpr uint32_t kTileStart = 0x20478, kTileEnd = 0x2047C;
constexpr uint32_t kAwbCtl = 0x20414, kAwbStart = 0x20434, kAwbEnd = 0x20454;
constexpr uint32_t kAfCtl = 0x20490, kAfStart = 0x204D0, kAfEnd = 0x20510;
constexpr uint32_t kLsc = 0xA30;
constexpr uint32_t kOn = 1u << 31;

statdec::sDecimationFrame Frame(uint8_t dx, uint8_t dy, int32_t x, int32_t y, uint32_t w, uint32_t h) {
    statdec::sDecimationFrame f{};
    f.tuned = true, f.dx = dx, f.dy = dy, f.originX = x, f.originY = y, f.width = w, f.height = h;
    return f;
}

// When the update runs: only on a changed decision or window, or when it
// is forced; the shifts and the decimation switch it leaves.
TEST(StatDecimation, TheUpdateRunsOnlyWhenTheDecisionOrTheWindowChanged) {
    struct Case {
        const char* what;
        statdec::sDecimationFrame f;
        uint8_t forced;
        bool ran;
        uint8_t shiftX, shiftY, decimOn;
        uint32_t reg;  // decimation word bits 0-2
    };
    statdec::sDecimationFrame binned = Frame(0, 1, 0, 0, 1920, 1080);
    binned.binningMode = 1, binned.binShiftX = 1, binned.binShiftY = 1;
    statdec::sDecimationFrame untuned = Frame(1, 1, 0, 0, 1920, 1080);
    untuned.tuned = false;
    const Case cases[] = {
        {"same window, no decimation", Frame(0, 0, 0, 0, 1920, 1080), 0, false, 0, 0, 0, 0},
        {"window moved", Frame(0, 0, 8, 4, 1920, 1080), 0, true, 0, 0, 0, 1},
        {"tuning decimates x", Frame(1, 0, 0, 0, 1920, 1080), 0, true, 1, 0, 1, 2},
        {"tuning decimates both", Frame(1, 1, 0, 0, 1920, 1080), 0, true, 1, 1, 1, 6},
        {"binning 1: shift 1 XOR 1 is off, zero x takes the binning", binned, 0, true, 1, 1, 0, 1},
        {"no tuning, forced by a command", untuned, 1, true, 0, 0, 0, 1},
        {"no tuning, nothing due", untuned, 0, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Direct(0, [&](sDirect& d) {
            d.u.decimationChanged = c.forced;
            const bool ran = statdec::StatDecimationProcess(d.t, c.f);
            EXPECT_EQ(ran, c.ran) << c.what;
            EXPECT_EQ(d.u.shiftX, c.shiftX) << c.what;
            EXPECT_EQ(d.u.shiftY, c.shiftY) << c.what;
            EXPECT_EQ(d.u.decimOn, c.decimOn) << c.what;
            EXPECT_EQ(d.reg(kDecimationReg) & 7, c.reg) << c.what;
            EXPECT_EQ(d.u.decimationChanged, 0) << c.what;
            if (!c.ran) return;
            EXPECT_EQ(d.u.crop.x, static_cast<uint32_t>(c.f.originX)) << c.what;
            EXPECT_EQ(d.u.crop.width, c.f.width) << c.what;
            EXPECT_EQ(d.h->u8(stathdr::kDecimationX), c.shiftX) << c.what;
            EXPECT_EQ(d.h->u16(stathdr::kCropScaleW), 1920u >> c.shiftX) << c.what;
            EXPECT_EQ(d.h->u32(stathdr::kPreScaleX), 65536u) << c.what;
            const uint32_t b = c.f.binningMode == 1 ? 1 : 0;  // both binning shifts are 1
            EXPECT_EQ(d.reg(kSdecEnd), Corner(c.f.width >> b, c.f.height >> b)) << c.what;
            EXPECT_EQ(d.reg(kSdecStart), 0u) << c.what;
        });
    }
}

// A second frame with the same decision and window changes nothing; the
// driver reporting decimation off while the unit has it on forces one.
TEST(StatDecimation, ARepeatedFrameIsQuietUntilTheDriverDisagrees) {
    Direct(0, [](sDirect& d) {
        const statdec::sDecimationFrame f = Frame(1, 1, 0, 0, 1920, 1080);
        EXPECT_TRUE(statdec::StatDecimationProcess(d.t, f));
        EXPECT_FALSE(statdec::StatDecimationProcess(d.t, f));
        d.drv.DecimationConfig(0, 0);
        EXPECT_TRUE(statdec::StatDecimationProcess(d.t, f));
        EXPECT_EQ(d.reg(kDecimationReg) & 7, 6u);
    });
}

// A decided shift past 15 (the host's decimation command stores any byte)
// is refused, in either axis: the shifts in force stay, and so does the
// decision. 15 itself is taken.
TEST(StatDecimation, AShiftPastTheCoordinatesIsRefused) {
    struct Case {
        uint8_t dx, dy;
        bool refused;
    };
    const Case cases[] = {{40, 1, true}, {1, 16, true}, {15, 15, false}};
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.dx) + ", " + std::to_string(c.dy);
        const uint8_t sx = c.refused ? 0 : c.dx, sy = c.refused ? 0 : c.dy;
        Direct(0, [&](sDirect& d) {
            d.u.decimation[0] = c.dx, d.u.decimation[1] = c.dy, d.u.decimationChanged = 1;
            statdec::sDecimationFrame f = Frame(0, 0, 0, 0, 1920, 1080);
            f.tuned = false;
            EXPECT_TRUE(statdec::StatDecimationProcess(d.t, f));
            EXPECT_EQ(d.u.shiftX, sx) << what;
            EXPECT_EQ(d.u.shiftY, sy) << what;
            EXPECT_EQ(d.u.decimation[0], sx) << what;
            EXPECT_EQ(d.u.decimation[1], sy) << what;
        });
        const std::string line = "ALGO ERR: statistics decimation " + what + " refused (ch 0); 0, 0 kept\n";
        EXPECT_EQ(Camera::count(line.c_str()), c.refused ? 1u : 0u) << line;
    }
}

// Component corners: the worked example (shifts 1, 0), a narrow region
// grown to 8, a region held to the window's width, and one left of the
// window's origin starting at 0.
TEST(StatDecimation, ComponentRegionsAreProgrammedInDecimatedWindowCoordinates) {
    struct Case {
        const char* what;
        uint8_t sx, sy;
        sBTRect window, region;
        uint32_t start, end;
    };
    const Case cases[] = {
        {"worked example", 1, 0, {0, 0, 0, 0}, {100, 50, 400, 300}, Corner(48, 48), Corner(248, 348)},
        {"narrow: end at least 8", 0, 0, {0, 0, 0, 0}, {0, 0, 4, 4}, Corner(0, 0), Corner(8, 8)},
        {"held to the window", 0, 0, {0, 0, 200, 100}, {100, 20, 400, 300}, Corner(100, 20), Corner(200, 100)},
        {"left of the origin", 0, 0, {64, 32, 0, 0}, {40, 40, 100, 100}, Corner(0, 8), Corner(76, 108)},
    };
    for (const Case& c : cases) {
        Direct(0, [&](sDirect& d) {
            d.u.decimation[0] = c.sx, d.u.decimation[1] = c.sy;
            d.u.region[1] = d.u.region[5] = d.u.region[14] = d.u.region[4] = d.u.region[11] = c.region;
            statdec::sDecimationFrame f{};
            f.originX = static_cast<int32_t>(c.window.x), f.originY = static_cast<int32_t>(c.window.y);
            f.width = c.window.width, f.height = c.window.height;
            d.u.crop = {f.width ? 0u : 1u, 0, 0, 0};  // unlike the frame's window
            statdec::StatDecimationProcess(d.t, f);
            EXPECT_EQ(d.reg(kBlcStart), c.start) << c.what;  // component 1, the first
            EXPECT_EQ(d.reg(kBlcEnd), c.end) << c.what;
            EXPECT_EQ(d.reg(kHistStart), c.start) << c.what;
            EXPECT_EQ(d.reg(kHistEnd), c.end) << c.what;
            EXPECT_EQ(d.reg(kHist0BStart), c.start) << c.what;
            EXPECT_EQ(d.reg(kHist0BEnd), c.end) << c.what;
            // The row sums' height and column sums' width, the FPNS extent.
            const uint32_t w = (c.end & 0xFFFF) - (c.start & 0xFFFF), h = (c.end >> 16) - (c.start >> 16);
            EXPECT_EQ(d.h->u16(stathdr::kRowSumHeight), h) << c.what;
            EXPECT_EQ(d.h->u16(stathdr::kColSumWidth), w) << c.what;
            EXPECT_EQ(d.h->u32(stathdr::kFPNSSize), w << 16 | h) << c.what;
        });
    }
}

// The stored windows come back except AE/AWB windows 2 and 3, which
// follow the face.
TEST(StatDecimation, StoredWindowsAreReappliedButNotTheFaceAwbWindows) {
    Direct(0, [](sDirect& d) {
        for (uint32_t i : {1u, 2u, 3u}) d.u.aeAwbWindow[i] = {100, 100, 200, 200};
        d.u.afTable[5] = {400, 300, 80, 60};
        statdec::StatDecimationProcess(d.t, Frame(1, 1, 0, 0, 1920, 1080));
        EXPECT_EQ(d.reg(kAwbCtl + 4) & kOn, kOn);
        EXPECT_EQ(d.reg(kAwbStart + 4), Corner(48, 48));
        EXPECT_EQ(d.reg(kAwbEnd + 4), Corner(148, 148));
        for (uint32_t i : {2u, 3u}) EXPECT_EQ(d.reg(kAwbCtl + 4 * i) & kOn, 0u) << i;
        // 400 >> 1 and 300 >> 1 aligned, sizes 40 and 30 rounded up to 4.
        EXPECT_EQ(d.reg(kAfStart + 20), Corner(200, 148));
        EXPECT_EQ(d.reg(kAfEnd + 20), Corner(240, 180));
    });
}

// The tile grid from cells of 16 x 12 over (32, 24, 512, 384) halved: 32
// cells across of 8, 32 down of 6 rounded to 4. The thumbnail past the
// frame's right edge moves left; the local histogram takes whole blocks;
// a zero count leaves its grid alone.
TEST(StatDecimation, GridsFollowTheirCellCountsAndTheFrameEdge) {
    Direct(0, [](sDirect& d) {
        sAlgoControlStatUnit& u = d.u;
        u.region[7] = {32, 24, 512, 384}, u.tileX = 16, u.tileY = 12;
        statdec::StatDecimationProcess(d.t, Frame(1, 1, 0, 0, 0, 0));
        EXPECT_EQ(d.reg(kTileStart), Corner(16, 12));
        EXPECT_EQ(d.reg(kTileEnd), Corner(16 + 32 * 8, 12 + 32 * 4));
        EXPECT_EQ(d.h->u16(stathdr::kTileX), 16u);
        EXPECT_EQ(d.h->u16(stathdr::kTileY), 12u);
    });
    Direct(0, [](sDirect& d) {
        sAlgoControlStatUnit& u = d.u;
        u.statFrameWidth = 640, u.statFrameHeight = 480;
        u.region[9] = {500, 0, 256, 64}, u.thumbnailDownX = 16, u.thumbnailDownY = 8;
        u.region[10] = {0, 0, 640, 480}, u.localHistBlockX = 8, u.localHistBlockY = 6;
        u.region[7] = {32, 24, 512, 384};  // no tile counts: skipped
        statdec::StatDecimationProcess(d.t, Frame(0, 0, 0, 0, 0, 0));
        // 16 cells of 16, 8 of 8; 500 + 256 passes 640 by 116.
        EXPECT_EQ(d.h->u32(stathdr::kThumbnailSize), 256u << 16 | 64u);
        EXPECT_EQ(d.h->u16(stathdr::kThumbnailX), 384u);
        EXPECT_EQ(d.h->u16(stathdr::kThumbnailY), 0u);
        EXPECT_EQ(d.h->u16(stathdr::kThumbnailDownX), 16u);
        EXPECT_EQ(d.h->u16(stathdr::kThumbnailDownY), 8u);
        sBTRect thumb{};
        d.drv.RegionGet(9, &thumb);
        EXPECT_EQ(thumb.x, 384u);
        EXPECT_EQ(thumb.width, 256u);
        // Blocks of 80 x 80: 8 across, 6 down.
        EXPECT_EQ(d.h->u32(stathdr::kLocalHistSize), 640u << 16 | 480u);
        EXPECT_EQ(d.h->u16(stathdr::kLocalHistBlockW), 8u);
        EXPECT_EQ(d.h->u16(stathdr::kLocalHistBlockH), 6u);
        EXPECT_EQ(d.reg(kTileStart), 0u);
    });
}

// The autofocus component on channels 0-1 places ROI 0 over the centre
// half and enables only it; on channel 2 every ROI enable is cleared.
TEST(StatDecimation, AutofocusComponentSetsRoiZeroOnlyOnTheFirstTwoChannels) {
    for (uint64_t ch : {0u, 2u}) {
        Direct(ch, [ch](sDirect& d) {
            for (uint32_t i = 0; i < 4; ++i) d.h->u32(ridez::kRoiEnableAt + 4 * i, 1);
            d.h->u32(stathdr::kDenseAFTiles, 0x00080008);
            d.h->u32(denseaf::kDenseRect, 0x5A5A);  // the word after the enables
            d.u.region[15] = {64, 32, 400, 200};
            statdec::StatDecimationProcess(d.t, Frame(0, 0, 0, 0, 0, 0));
            const uint32_t want[4] = {ch < 2 ? 1u : 0u, 0, 0, 0};
            for (uint32_t i = 0; i < 4; ++i)
                EXPECT_EQ(d.h->u32(ridez::kRoiEnableAt + 4 * i), want[i]) << ch << " " << i;
            if (ch >= 2) {
                EXPECT_EQ(d.h->u32(stathdr::kDenseAFTiles), 0u);
                EXPECT_EQ(d.h->u32(denseaf::kDenseRect), 0x5A5Au);
                return;
            }
            // The grid over (64, 32)-(464, 232), its bottom at ROI 0's 182
            // rounded to 184.
            EXPECT_EQ(d.words(denseaf::kDenseRect, 4), (std::vector<uint32_t>{64, 32, 464, 184}));
            const uint32_t roi[4] = {164, 82, 364, 182};
            for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(d.h->u32(ridez::kRoiRegionAt + 4 * i), roi[i]) << i;
        });
    }
}

// The lens-shading grid: steps 64 and 32 halved, offsets from the
// window's origin (100, 50) plus (8, 4), halved, in 1/32768 of a cell.
TEST(StatDecimation, LensShadingGridFollowsTheShiftsAndTheOrigin) {
    Direct(0, [](sDirect& d) {
        const uint16_t grid[6] = {63, 31, 8, 4, 5, 6};
        memcpy(d.u.lscGrid, grid, sizeof grid);
        statdec::StatDecimationProcess(d.t, Frame(1, 1, 100, 50, 0, 0));
        EXPECT_EQ(d.reg(kLsc + 24), (uint64_t{1} << 32) / 32);
        EXPECT_EQ(d.reg(kLsc + 28), (uint64_t{1} << 32) / 16);
        // ((54 << 17) / 32 = 221184) halved, plus 1, halved; 27 << 17 / 16 likewise.
        EXPECT_EQ(d.reg(kLsc + 36), 55296u);
        EXPECT_EQ(d.reg(kLsc + 40), 55296u);
        EXPECT_EQ(d.reg(kLsc + 32), 2u | 3u << 16);
    });
}

// The lens-shading grid needs both steps (step - 1 in x and y) and
// nothing else; a step of 1 halved is a one-pixel cell, whose 2^32 the
// interval word cannot hold: it saturates.
TEST(StatDecimation, LensShadingGridIsProgrammedWhenBothStepsAreSet) {
    struct Case {
        const char* what;
        uint16_t grid[6];
        uint32_t intervalX, intervalY;
    };
    const Case cases[] = {
        {"no x or y offset", {63, 31, 0, 0, 5, 6}, 1u << 27, 1u << 28},
        {"no x step", {0, 31, 8, 4, 5, 6}, 0, 0},
        {"no y step", {63, 0, 8, 4, 5, 6}, 0, 0},
        {"one-pixel cells", {1, 1, 8, 4, 5, 6}, 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        Direct(0, [&](sDirect& d) {
            memcpy(d.u.lscGrid, c.grid, sizeof c.grid);
            statdec::StatDecimationProcess(d.t, Frame(1, 1, 0, 0, 0, 0));
            EXPECT_EQ(d.reg(kLsc + 24), c.intervalX) << c.what;
            EXPECT_EQ(d.reg(kLsc + 28), c.intervalY) << c.what;
        });
    }
}

// The FPNS record goes to the driver with its four x values shifted by
// the x decimation and its four y values by the y one; the rest as it is.
TEST(StatDecimation, FpnsRecordIsDecimatedInItsEightCoordinates) {
    Direct(0, [](sDirect& d) {
        for (uint32_t i = 0; i < sAlgoControlStatUnit::kFpnsBytes; ++i) d.u.fpns[i] = static_cast<uint8_t>(0x80 + i);
        const uint32_t x[4] = {100, 200, 300, 4000}, y[4] = {80, 160, 240, 3000};
        memcpy(d.u.fpns + 16, x, sizeof x), memcpy(d.u.fpns + 32, y, sizeof y);
        d.u.shiftX = 1, d.u.shiftY = 2;
        uint8_t out[sAlgoControlStatUnit::kFpnsBytes];
        statdec::FpnsDecimated(d.u, out);
        uint32_t ox[4], oy[4];
        memcpy(ox, out + 16, sizeof ox), memcpy(oy, out + 32, sizeof oy);
        EXPECT_EQ(std::vector<uint32_t>(ox, ox + 4), (std::vector<uint32_t>{50, 100, 150, 2000}));
        EXPECT_EQ(std::vector<uint32_t>(oy, oy + 4), (std::vector<uint32_t>{20, 40, 60, 750}));
        EXPECT_EQ(memcmp(out, d.u.fpns, 16), 0);
        EXPECT_EQ(memcmp(out + 48, d.u.fpns + 48, 12), 0);
    });
}

// Enabled windows past the decimated frame (640 x 480 halved) end at its
// edge and start at most 4 before it; disabled or inside ones stay.
TEST(StatDecimation, FloatingWindowsAreKeptInsideTheDecimatedFrame) {
    Direct(0, [](sDirect& d) {
        d.u.crop = {0, 0, 640, 480}, d.u.shiftX = d.u.shiftY = 1;
        d.drv.AFWindowCongfig(3, 300, 200, 400, 260), d.drv.AFCongfig(3, true);
        d.drv.AFWindowCongfig(4, 10, 10, 50, 50), d.drv.AFCongfig(4, true);
        d.drv.AFWindowCongfig(5, 300, 200, 400, 260);  // disabled
        d.drv.AWBAEWindowCongfig(0, 400, 8, 420, 32), d.drv.AWBAECongfig(0, true);
        statdec::ValidateFloatingWindow(d.t);
        EXPECT_EQ(d.reg(kAfStart + 12), Corner(300, 200));
        EXPECT_EQ(d.reg(kAfEnd + 12), Corner(320, 240));
        EXPECT_EQ(d.reg(kAfEnd + 16), Corner(50, 50));
        EXPECT_EQ(d.reg(kAfEnd + 20), Corner(400, 260));
        EXPECT_EQ(d.reg(kAwbStart), Corner(316, 8));
        EXPECT_EQ(d.reg(kAwbEnd), Corner(320, 32));
        EXPECT_EQ(d.reg(kAfCtl + 12) & kOn, kOn);
    });
}

}  // namespace
}  // namespace camtest
