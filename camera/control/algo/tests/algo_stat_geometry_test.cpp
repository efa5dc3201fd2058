// The statistics geometry commands on a real unit driver: each command
// through its facade and algorithm control's task, checked in the unit's
// shadow registers, its header and its state. The expected values are
// worked by hand from the coordinate rules and the register formats
// (corners x bits 0-12, y 16-28 rounded down to 4; the interval register
// horizontal in bits 2-11, at least 8, vertical in 18-27).
#include <string.h>

#include <string>
#include <vector>

#include "camera/control/algo/tests/stat_unit_rig.h"

namespace camtest {
namespace {

constexpr uint32_t kAeCtl = 0x20414, kAeStart = 0x20434, kAeEnd = 0x20454;
constexpr uint32_t kTileStart = 0x20478, kTileEnd = 0x2047C, kTileInterval = 0x20480;

// The tile set-up: interval (vertical first to the driver), then the tile
// region by the region rule, its start read back into the header. The
// input size sets the crop to the full input, which then bounds the ends.
TEST(StatGeometry, TileSetUpProgramsTheGridAndTheInputSizeBoundsItsEnd) {
    struct sSeen {
        uint32_t interval, start, end, headerX, headerY, tileX, tileY, stored;
    };
    std::vector<sSeen> seen;
    WithUnits([&](GeoAlgo& a, auto reg) {
        auto look = [&] {
            const sAlgoControlStatUnit* u = a.StatUnit(kCh, 1);
            seen.push_back({reg(kTileInterval), reg(kTileStart), reg(kTileEnd), a.Header(1).u16(stathdr::kTileX),
                            a.Header(1).u16(stathdr::kTileY), u->tileX, u->tileY, u->region[7].width});
        };
        const sBTRect grid = {32, 24, 512, 384};
        // No crop yet: the end is not bounded.
        EXPECT_EQ(a.StatTileSetup(kCh, 1, 16, 12, &grid), 0);
        look();
        EXPECT_EQ(a.StatInputSizeConfig(kCh, 1, 400, 300), 0);
        EXPECT_EQ(a.StatTileSetup(kCh, 1, 16, 12, &grid), 0);
        look();
        // An odd horizontal interval is rounded down and held at 8 at least.
        EXPECT_EQ(a.StatTileIntervalSet(kCh, 1, 10, 14, true), 0);
        look();
        const sAlgoControlStatUnit* u = a.StatUnit(kCh, 1);
        EXPECT_EQ(u->inputWidth, 400u);
        EXPECT_EQ(u->crop.width, 400u);
        EXPECT_EQ(u->crop.height, 300u);
    });
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].interval, Corner(16, 12));
    EXPECT_EQ(seen[0].start, Corner(32, 24));
    EXPECT_EQ(seen[0].end, Corner(544, 408));
    EXPECT_EQ(seen[0].headerX, 32u);
    EXPECT_EQ(seen[0].headerY, 24u);
    EXPECT_EQ(seen[0].tileX, 16u);
    EXPECT_EQ(seen[0].tileY, 12u);
    EXPECT_EQ(seen[0].stored, 512u);
    EXPECT_EQ(seen[1].end, Corner(400, 300));
    EXPECT_EQ(seen[1].start, Corner(32, 24));
    EXPECT_EQ(seen[2].interval, Corner(8, 12));
    EXPECT_EQ(seen[2].tileX, 10u);
    EXPECT_EQ(seen[2].tileY, 14u);
}

// AE windows are clamped into the frame (a start past it, or a negative
// one read as unsigned, begins 4 before the edge); the AWB window is the
// same hardware window, programmed unclamped, and the AE read-back
// returns it. Disabling clears the header size before the enable byte.
TEST(StatGeometry, AeClampsAwbDoesNotAndBothShareOneWindow) {
    uint32_t aeStart = 0, aeEnd = 0, aeSize = 0, awbStart = 0, awbEnd = 0, awbSize = 0, aeSize2 = 0;
    uint32_t ctlOn = 0, ctlOff = 0, sizeOff = 0, enableOff = 9, enableOn = 0;
    sBTRect back{}, clampStart{};
    uint32_t negStart = 0, negEnd = 0;
    WithUnits([&](GeoAlgo& a, auto reg) {
        EXPECT_EQ(a.StatInputSizeConfig(kCh, 1, 640, 480), 0);
        const sBTRect r = {600, 400, 100, 100};
        EXPECT_EQ(a.AEWindowSet(kCh, 1, 2, &r, true), 0);
        aeStart = reg(kAeStart + 8), aeEnd = reg(kAeEnd + 8), aeSize = a.Header(1).u32(stathdr::kAEWindowSize + 8);
        const sBTRect past = {700, 0xFFFFFFF6u, 100, 50};  // y = -10
        EXPECT_EQ(a.AEWindowSet(kCh, 1, 5, &past, true), 0);
        negStart = reg(kAeStart + 20), negEnd = reg(kAeEnd + 20);
        EXPECT_EQ(a.AEWindowGet(kCh, 1, 5, &clampStart), 0);
        EXPECT_EQ(a.AWBWindowSet(kCh, 1, 2, &r, true), 0);
        awbStart = reg(kAeStart + 8), awbEnd = reg(kAeEnd + 8), awbSize = a.Header(1).u32(stathdr::kAWBWindowSize + 8);
        aeSize2 = a.Header(1).u32(stathdr::kAEWindowSize + 8);
        EXPECT_EQ(a.AEWindowGet(kCh, 1, 2, &back), 0);
        EXPECT_EQ(a.AEWindowEnable(kCh, 1, 2, true, true), 0);
        ctlOn = reg(kAeCtl + 8);
        enableOn = a.Header(1).u8(stathdr::kAEWindowEnable + 2);
        EXPECT_EQ(a.AEWindowEnable(kCh, 1, 2, false, true), 0);
        ctlOff = reg(kAeCtl + 8), sizeOff = a.Header(1).u32(stathdr::kAEWindowSize + 8);
        enableOff = a.Header(1).u8(stathdr::kAEWindowEnable + 2);
    });
    EXPECT_EQ(aeStart, Corner(600, 400));
    EXPECT_EQ(aeEnd, Corner(640, 480));
    EXPECT_EQ(aeSize, 40u << 16 | 80u);
    EXPECT_EQ(negStart, Corner(636, 476));
    EXPECT_EQ(negEnd, Corner(640, 480));
    EXPECT_EQ(clampStart.x, 636u);
    EXPECT_EQ(clampStart.width, 4u);
    EXPECT_EQ(clampStart.height, 4u);
    EXPECT_EQ(awbStart, Corner(600, 400));
    EXPECT_EQ(awbEnd, Corner(700, 500));
    EXPECT_EQ(awbSize, 100u << 16 | 100u);
    EXPECT_EQ(aeSize2, 40u << 16 | 80u);  // each kind keeps its own header size
    EXPECT_EQ(back.x, 600u);
    EXPECT_EQ(back.y, 400u);
    EXPECT_EQ(back.width, 100u);
    EXPECT_EQ(back.height, 100u);
    EXPECT_EQ(ctlOn >> 31, 1u);
    EXPECT_EQ(enableOn, 1u);
    EXPECT_EQ(ctlOff >> 31, 0u);
    EXPECT_EQ(sizeOff, 0u);
    EXPECT_EQ(enableOff, 0u);
}

// The crop-scale window programs nothing and writes the header's sizes,
// shifts and unity pre-scale; commands of a unit or window that does not
// exist are refused and change nothing.
TEST(StatGeometry, CropScaleWritesTheHeaderAndBadUnitsOrWindowsChangeNothing) {
    uint32_t w = 0, hgt = 0, fx = 0, fy = 0, flag = 0, tileBefore = 0, tileAfter = 1, aeBefore = 0, aeAfter = 1;
    size_t refusals = 0;
    WithUnits([&](GeoAlgo& a, auto reg) {
        const sBTRect r = {10, 20, 300, 200};
        EXPECT_EQ(a.StatCropScaleWindowSet(kCh, 1, 7, 9, &r, true), 0);
        w = a.Header(1).u16(stathdr::kCropScaleW), hgt = a.Header(1).u16(stathdr::kCropScaleH);
        fx = a.Header(1).u32(stathdr::kPreScaleX), fy = a.Header(1).u32(stathdr::kPreScaleY);
        flag = a.StatUnit(kCh, 1)->cropScaleUpdated;
        tileBefore = reg(kTileStart), aeBefore = reg(kAeStart);
        fwtest::gPrinted.clear();
        EXPECT_EQ(a.StatTileSetup(kCh, 2, 16, 12, &r), 0);  // unit 2
        EXPECT_EQ(a.AEWindowSet(kCh, 1, 8, &r, true), 0);   // window 8
        EXPECT_EQ(a.AEWindowSet(kCh, 1, -1, &r, true), 0);
        EXPECT_EQ(a.AWBWindowEnable(kCh, 1, 8, true, true), 0);
        EXPECT_EQ(a.StatTileSetup(7, 1, 16, 12, &r), 0);  // no channel 7
        tileAfter = reg(kTileStart), aeAfter = reg(kAeStart);
        const std::string text = "ALGO ERR: statistics command";
        for (size_t at = fwtest::gPrinted.find(text); at != std::string::npos; at = fwtest::gPrinted.find(text, at + 1))
            ++refusals;
    });
    EXPECT_EQ(w, 300u);
    EXPECT_EQ(hgt, 200u);
    EXPECT_EQ(fx, 0x10000u);
    EXPECT_EQ(fy, 0x10000u);
    EXPECT_EQ(flag, 1u);
    EXPECT_EQ(tileAfter, tileBefore);
    EXPECT_EQ(aeAfter, aeBefore);
    EXPECT_EQ(refusals, 5u);
}

// The coordinate rules on their own, with shifts and a crop.
TEST(StatGeometry, RegionAndBackConversionRules) {
    sAlgoControlStatUnit u;
    StatUnitDefaults(u);
    EXPECT_EQ(u.faceAfIndex, 0xFFFF);
    EXPECT_EQ(u.faceAfValue, 4096);
    EXPECT_EQ(u.floatingIndex, 0xFFFF);
    EXPECT_EQ(u.headerSize, 16512u);
    EXPECT_EQ(u.afLayout, 105u);
    struct sCase {
        sBTRect crop;
        uint8_t sx, sy;
        sBTRect r;
        statgeo::sCorners want;
    };
    const sCase cases[] = {
        {{0, 0, 0, 0}, 0, 0, {32, 24, 512, 384}, {32, 24, 544, 408}},        // no crop: unbounded
        {{0, 0, 1920, 1080}, 0, 0, {100, 0, 1900, 50}, {100, 0, 1920, 50}},  // an end of 2000 becomes 1920
        {{100, 50, 800, 600}, 1, 1, {20, 10, 80, 44}, {0, 0, 4, 4}},         // ends before crop + 8: 8 >> 1
        {{100, 50, 800, 600}, 1, 2, {300, 250, 200, 100}, {100, 50, 200, 75}},
    };
    for (const sCase& c : cases) {
        u.crop = c.crop, u.shiftX = c.sx, u.shiftY = c.sy;
        const statgeo::sCorners k = statgeo::Region(u, c.r);
        EXPECT_EQ(k.x0, c.want.x0);
        EXPECT_EQ(k.y0, c.want.y0);
        EXPECT_EQ(k.x1, c.want.x1);
        EXPECT_EQ(k.y1, c.want.y1);
    }
    u.crop = {100, 50, 800, 600}, u.shiftX = 1, u.shiftY = 2;
    const sBTRect b = statgeo::BackConvert(u, {10, 10, 20, 30});
    EXPECT_EQ(b.x, 120u);
    EXPECT_EQ(b.y, 90u);
    EXPECT_EQ(b.width, 40u);
    EXPECT_EQ(b.height, 120u);
    const sBTRect plain = statgeo::BackConvert(u, {10, 10, 20, 30}, false);
    EXPECT_EQ(plain.x, 110u);
    EXPECT_EQ(plain.width, 20u);
    // An active crop makes a rectangle left of it start at 0, 8 wide.
    u.inputWidth = 1920, u.inputHeight = 1080;
    const sBTRect left = statgeo::PreIspCropAdjusted(u, {10, 60, 20, 100});
    EXPECT_EQ(left.x, 0u);
    EXPECT_EQ(left.width, 8u);
    EXPECT_EQ(left.y, 10u);
    EXPECT_EQ(left.height, 100u);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// Each component's switch: its register bit (a bypass bit for defect-pixel
// removal, SLin and the black-level and lens-shading stages), and the
// header's enable where the header reports one. The tiles, thumbnails,
// FPNS and anything past 12 have no switch.
TEST(StatGeometry, ComponentEnablesReachTheirBitsAndTheHeader) {
    struct sCase {
        uint32_t component, reg;  // reg 0: a sub-driver's control word
        bool bypass;
        uint32_t headerAt;
    };
    const sCase cases[] = {
        {0, 0x188, true, 0},
        {3, 0x20188, false, stathdr::kColorHistEnable},
        {4, 0x20484, false, stathdr::kRowSumEnable},
        {5, 0x20774, false, stathdr::kHistEnable},
        {6, 0, false, stathdr::kHist1Enable},  // no histogram 1 here: the header only
        {10, 0x20954, false, stathdr::kLocalHistEnable},
        {12, 0x54, true, 0},
    };
    WithUnits([&](GeoAlgo& a, auto reg) {
        for (const sCase& c : cases) {
            for (bool on : {true, false}) {
                EXPECT_EQ(a.StatComponentEnable(kCh, 1, c.component, on, true), 0);
                if (c.reg) {
                    EXPECT_EQ(reg(c.reg) & 1, (on != c.bypass) ? 1u : 0u) << c.component << " " << on;
                }
                if (c.headerAt) {
                    EXPECT_EQ(a.Header(1).u16(c.headerAt), on ? 1u : 0u) << c.component;
                }
            }
        }
        // The stages with sub-drivers: their control word's bypass bit.
        CISPGOCDrvRidez* subs[3] = {a.u1.GetBLCDrv(), a.u1.GetIBLCDrv(), a.u1.GetAFIBLCDrv()};
        auto bypassed = [&](uint32_t base) { return (reg(base - kUnit1) & 1) != 0; };
        EXPECT_EQ(a.StatComponentEnable(kCh, 1, 1, true, true), 0);
        EXPECT_FALSE(bypassed(subs[0]->Base()));
        EXPECT_EQ(a.StatComponentEnable(kCh, 1, 2, false, true), 0);
        EXPECT_TRUE(bypassed(subs[1]->Base()));
        EXPECT_TRUE(bypassed(subs[2]->Base()));
        EXPECT_EQ(a.StatComponentEnable(kCh, 1, 2, true, true), 0);
        EXPECT_FALSE(bypassed(subs[1]->Base()));
        EXPECT_FALSE(bypassed(subs[2]->Base()));
        EXPECT_EQ(a.StatComponentEnable(kCh, 1, 8, true, true), 0);
        EXPECT_FALSE(bypassed(a.u1.GetLSCDrv()->Base()));
        // No switch: nothing in the header moves.
        std::vector<uint8_t> before(a.Header(1).bytes, a.Header(1).bytes + 512);
        const uint32_t tiles = reg(kTileStart);
        for (uint32_t none : {7u, 9u, 11u, 13u, 15u, 99u})
            EXPECT_EQ(a.StatComponentEnable(kCh, 1, none, true, true), 0);
        EXPECT_EQ(std::vector<uint8_t>(a.Header(1).bytes, a.Header(1).bytes + 512), before);
        EXPECT_EQ(reg(kTileStart), tiles);
    });
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

constexpr uint32_t kAfCtl = 0x20490, kAfStart = 0x204D0, kAfEnd = 0x20510;

// The AF windows' switch (bit 31, the count bits 26-27 cleared), their
// read-back in input coordinates, the floating window (the mask's lowest
// bit; none: 0xFFFF and nothing read), the face window (0xFFFF only
// stores), the bracket slots (stored, 0-16) and the FPNS size.
TEST(StatGeometry, AfWindowStateFloatingFaceAndBracket) {
    uint32_t ctlOn = 0, ctlOff = 0, sizeOff = 1, enableOn = 0, enableOff = 1, fpnsSize = 0;
    sBTRect got{};
    sAlgoControlStatUnit u{};
    WithUnits([&](GeoAlgo& a, auto reg) {
        // Window 1 at (40, 20)-(140, 120) in the block; unit crop offset 0.
        CIspHWRegConfig* img = a.u1.CISPBlockDrvRidez::Config();
        img->WriteRawReg(0, kUnit1 + kAfStart + 4, 40u | 20u << 16);
        img->WriteRawReg(0, kUnit1 + kAfEnd + 4, 140u | 120u << 16);
        img->WriteRawReg(0, kUnit1 + kAfCtl + 4, 3u << 26);
        EXPECT_EQ(a.AFWindowEnable(kCh, 1, 1, true, true), 0);
        ctlOn = reg(kAfCtl + 4), enableOn = a.Header(1).u8(stathdr::kAFWindowEnable + 1);
        EXPECT_EQ(a.AFWindowEnable(kCh, 1, 1, false, true), 0);
        ctlOff = reg(kAfCtl + 4), enableOff = a.Header(1).u8(stathdr::kAFWindowEnable + 1);
        sizeOff = a.Header(1).u32(stathdr::kAFWindowSize + 4);
        EXPECT_EQ(a.AFWindowGet(kCh, 1, 1, &got), 0);
        EXPECT_EQ(a.AFFloatingWindowSet(kCh, 1, 0x0006, true), 0);
        const sAlgoControlStatUnit floating = *a.StatUnit(kCh, 1);
        EXPECT_EQ(floating.floatingIndex, 1u);
        EXPECT_EQ(floating.floatingReadBack.x, 40u);
        EXPECT_EQ(floating.floatingReadBack.height, 100u);
        EXPECT_EQ(a.AFFloatingWindowSet(kCh, 1, 0, true), 0);
        EXPECT_EQ(a.AF4FDWindowSet(kCh, 1, 0xFFFF, 2048, true), 0);
        const sAlgoControlStatUnit face = *a.StatUnit(kCh, 1);
        EXPECT_EQ(face.faceAfValue, 2048u);
        EXPECT_EQ(face.faceAfReadBack.width, 0u);  // 0xFFFF reads nothing
        EXPECT_EQ(a.AF4FDWindowSet(kCh, 1, 1, 4096, true), 0);
        const sBTRect slot = {1, 2, 3, 4};
        EXPECT_EQ(a.AFWindow4BracketCaptureSet(kCh, 1, 16, &slot, true), 0);
        EXPECT_EQ(a.AFWindow4BracketCaptureSet(kCh, 1, 17, &slot, true), 0);  // refused
        EXPECT_EQ(a.AFWindow4BracketCaptureConfigured(kCh, 1, false), 0);     // set whatever the argument
        // FPNS: no such statistics on this generation, but the header's
        // size and the stored region follow the command.
        const sBTRect fpns = {100, 50, 320, 240};
        const sCFEStatFPNSSize size{};
        EXPECT_EQ(a.FPNSSizeSet(kCh, 1, &fpns, &size, true), 0);
        fpnsSize = a.Header(1).u32(stathdr::kFPNSSize);
        u = *a.StatUnit(kCh, 1);
    });
    EXPECT_EQ(ctlOn >> 31, 1u);
    EXPECT_EQ(ctlOn >> 26 & 3, 0u);
    EXPECT_EQ(enableOn, 1u);
    EXPECT_EQ(ctlOff >> 31, 0u);
    EXPECT_EQ(enableOff, 0u);
    EXPECT_EQ(sizeOff, 0u);
    EXPECT_EQ(got.x, 40u);
    EXPECT_EQ(got.y, 20u);
    EXPECT_EQ(got.width, 100u);
    EXPECT_EQ(got.height, 100u);
    EXPECT_EQ(u.floatingIndex, 0xFFFFu);
    EXPECT_EQ(u.faceAfIndex, 1u);
    EXPECT_EQ(u.faceAfReadBack.x, 40u);
    EXPECT_EQ(u.faceAfApplied.x, 40u);
    EXPECT_EQ(u.bracket[16].height, 4u);
    EXPECT_EQ(u.bracketConfigured, 1u);
    EXPECT_EQ(fpnsSize, 320u << 16 | 240u);
    EXPECT_EQ(u.region[11].x, 100u);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// A component's region read back: the driver's corners as (x, y, width,
// height), shifted back and moved by the crop; the decimation window (13)
// takes the crop offset only. Without a crop or shifts the tiles come back
// as commanded.
TEST(StatGeometry, ComponentRegionsReadBackInInputCoordinates) {
    sBTRect tiles{}, hist{}, blc{}, sdec{}, none{9, 9, 9, 9};
    WithUnits([&](GeoAlgo& a, auto) {
        const sBTRect grid = {32, 24, 512, 384};
        EXPECT_EQ(a.StatTileSetup(kCh, 1, 16, 12, &grid), 0);
        EXPECT_EQ(a.StatComponentRegionGet(kCh, 1, 7, &tiles), 0);
        CIspHWRegConfig* img = a.u1.CISPBlockDrvRidez::Config();
        img->WriteRawReg(0, kUnit1 + 0x207C0, 8u | 4u << 16);
        img->WriteRawReg(0, kUnit1 + 0x207C4, 108u | 54u << 16);
        a.u1.GetBLCDrv()->RegionSet(16, 8, 48, 40);
        EXPECT_EQ(a.StatInputSizeConfig(kCh, 1, 640, 480), 0);  // crop (0, 0)
        EXPECT_EQ(a.StatComponentRegionGet(kCh, 1, 5, &hist), 0);
        EXPECT_EQ(a.StatComponentRegionGet(kCh, 1, 1, &blc), 0);
        EXPECT_EQ(a.StatComponentRegionGet(kCh, 1, 13, &sdec), 0);
        EXPECT_EQ(a.StatComponentRegionGet(kCh, 1, 99, &none), 0);
    });
    EXPECT_EQ(tiles.x, 32u);
    EXPECT_EQ(tiles.y, 24u);
    EXPECT_EQ(tiles.width, 512u);
    EXPECT_EQ(tiles.height, 384u);
    EXPECT_EQ(hist.x, 8u);
    EXPECT_EQ(hist.width, 100u);
    EXPECT_EQ(hist.height, 50u);
    EXPECT_EQ(blc.x, 16u);
    EXPECT_EQ(blc.height, 32u);
    EXPECT_EQ(sdec.x, 0u);  // no region kept: the crop offset alone
    EXPECT_EQ(none.x, 0u);  // nothing read: zeros back
}

// The configuration query lays the unit's buffer out with 64 bins a
// local-histogram block: 1024 x 768 in 128 x 128 blocks takes 8 x 6 x 128
// bytes, right after the thumbnails (none here).
TEST(StatGeometry, TheConfigurationQueryGivesAnEnabledLocalHistogramItsArea) {
    uint32_t bins = 0, bytes = 0, offset = 0, thumbnails = 0, fpns = 0;
    uint64_t size = 0;
    WithUnits([&](GeoAlgo& a, auto) {
        EXPECT_EQ(a.StatInputSizeConfig(kCh, 1, 1024, 768), 0);
        const uint8_t lh[8] = {5, 0, 0, 0, 128, 0, 128, 0};
        EXPECT_EQ(a.StatLocalhistConfigSet(kCh, 1, reinterpret_cast<const sCFEStatLocalhistConfig*>(lh), true), 0);
        const sBTRect region = {0, 0, 1024, 768};
        EXPECT_EQ(a.StatComponentRegionSet(kCh, 1, 10, &region, true), 0);
        EXPECT_EQ(a.StatComponentEnable(kCh, 1, 10, true, true), 0);
        sCFEStatConfig config{};
        EXPECT_EQ(a.StatConfigGet(kCh, 1, &config), 0);
        const _FE_3A_Stats_Ridez& h = a.Header(1);
        bins = h.u16(stathdr::kLocalHistBins), bytes = h.u32(stathdr::kLocalHistBytes);
        offset = h.u32(stathdr::kLocalHistOffset), thumbnails = h.u32(stathdr::kThumbnailOffset);
        fpns = h.u32(stathdr::kFPNSOffset), size = config.size;
    });
    EXPECT_EQ(bins, 64u);
    EXPECT_EQ(bytes, 6144u);
    EXPECT_EQ(offset, thumbnails);
    EXPECT_EQ(fpns, offset + 6144u);
    EXPECT_GT(size, fpns);  // the dense AF areas of channels 0 and 1 follow
}

}  // namespace
}  // namespace camtest
