// The statistics set-up's arithmetic against numpy (fe_stat_vectors.py) and
// its edge cases, and a unit's black level and input gain on its drivers.
#include "camera/frame/blocksetup/fe_stat_setup.h"

#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/hardware/engine/tests/engine_rig.h"

namespace camtest {
namespace {

#include "fe_stat_vectors.inc"

using namespace ridez;

// The gain is split in two: iblc takes what fits 16 bits and v, with 256 as one, carries the rest.
// For 4096, g is 58053, which fits, so v stays 256. For 5000, g is 70865, about 1.08 times 0xFFFF,
// so iblc is held at 0xFFFF and v becomes 276. 4624 is the turning point, where g is 65536 and v
// still rounds down to 256.
TEST(FeStatSetup, TheInputGainSplitsAsNumpyComputesIt) {
    constexpr size_t n = sizeof kThird / sizeof *kThird;
    for (size_t i = 0; i < n; ++i) {
        const sStatsInputGain s = StatsInputGain(kThird[i]);
        EXPECT_EQ(s.g, kGainWant[i]) << kThird[i];
        EXPECT_EQ(s.v, kVWant[i]) << kThird[i];
        EXPECT_EQ(s.iblc, kIblcWant[i]) << kThird[i];
    }
    const sStatsInputGain a = StatsInputGain(4096), b = StatsInputGain(4624), c = StatsInputGain(5000);
    EXPECT_EQ(a.iblc, 58053u);
    EXPECT_EQ(a.v, 256u);
    EXPECT_EQ(b.g, 65536u);
    EXPECT_EQ(b.iblc, 0xFFFFu);
    EXPECT_EQ(b.v, 256u);
    EXPECT_EQ(c.iblc, 0xFFFFu);
    EXPECT_EQ(c.v, 276u);
}

// The matrices lie one after another, nine values each, with three expected weights for each
// matrix. For the identity, with 4096 as one, the weight is a sixth of 4096, cut to 682.
TEST(FeStatSetup, LumaWeightsFromTheColourMatrixColumns) {
    constexpr size_t n = sizeof kCcm / sizeof *kCcm / 9;
    for (size_t m = 0; m < n; ++m) {
        uint16_t w[3];
        LtmAverageWeights(&kCcm[9 * m], w);
        for (uint32_t j = 0; j < 3; ++j) EXPECT_EQ(w[j], kWeightWant[3 * m + j]) << m << " " << j;
    }
    const int16_t identity[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    uint16_t w[3];
    LtmAverageWeights(identity, w);
    EXPECT_EQ(w[0], 682u);
}

// The limit is 0x1FFFC, and a gain equal to it passes unchanged. Past it, one factor out of 256 is
// applied to the green column too, though green is well below the limit, so the ratio between the
// columns survives the scaling.
TEST(FeStatSetup, ColumnGainsAreScaledOnlyPastTheirLimit) {
    // base = 8192 * 256 >> 8 = 8192; k_G = v * base >> 7.
    const sColumnGains at = StatsColumnGains(8192, 256, 256, 32767, 16384);
    EXPECT_EQ(at.k[1], 16384u);
    EXPECT_EQ(at.k[0], 32767u);
    // With base 8192 and v 256, k_R is the statistics R gain itself.
    const sColumnGains edge = StatsColumnGains(8192, 256, 256, 0x1FFFC, 0);
    EXPECT_EQ(edge.k[0], 0x1FFFCu);
    EXPECT_EQ(edge.k[1], 16384u);
    const sColumnGains past = StatsColumnGains(8192, 256, 256, 0x1FFFD, 0);
    EXPECT_EQ(past.k[0], 0x1FFFDu * 255 >> 8);  // 0x1FFFC * 256 / 0x1FFFD = 255
    EXPECT_EQ(past.k[1], 16384u * 255 >> 8);
    // The factor is 131068 x 256 / 131072, cut to 255, so red goes from 131072 to 130560 and green
    // from 65536 to 65280.
    const sColumnGains over = StatsColumnGains(8192, 256, 1024, 32768, 0);  // k_G 65536, k_R 131072
    EXPECT_EQ(over.k[0], 131072u * ((0x1FFFCull * 256 / 131072)) >> 8);
    EXPECT_LE(over.k[0], 0x1FFFCu);
    EXPECT_EQ(over.k[1], 65536u * ((0x1FFFCull * 256 / 131072)) >> 8);
}

TEST(FeStatSetup, FloatingRectangleLensPositionAndBands) {
    // Entries 0 and 2 are taken of the width and entries 1 and 3 of the height: 500 per mille of
    // 4000 is 2000, and 100 per mille of 3000 is 300.
    const uint32_t permille[4] = {500, 500, 100, 100};
    uint32_t px[4];
    PerMilleRect(permille, 4000, 3000, px);
    EXPECT_EQ(px[0], 2000u);
    EXPECT_EQ(px[1], 1500u);
    EXPECT_EQ(px[2], 400u);
    EXPECT_EQ(px[3], 300u);
    // The position is multiplied by 128, so 1.5 gives 192. 300 would give 38400, past a signed
    // 16-bit value, and is held at the end of the range.
    EXPECT_EQ(LensPositionQ7(300.0f), 32767);
    EXPECT_EQ(LensPositionQ7(-300.0f), -32768);
    EXPECT_EQ(LensPositionQ7(1.5f), 192);
    const uint32_t low[8] = {0, 100, 200, 300, 400, 500, 600, 700}, high[8] = {99, 199, 299, 399, 499, 599, 699, 799};
    struct Case {
        uint32_t gain;
        uint8_t want[4];
    };
    // The first result is the band whose range holds the gain, both ends included, and the next
    // three follow it, held at the last band: 650 lies in 600 to 699 and gives 6, 7, 7, 7. A gain
    // in no band, such as 5000, starts from band 0.
    for (const Case& c : {Case{100, {1, 2, 3, 4}}, Case{199, {1, 2, 3, 4}}, Case{650, {6, 7, 7, 7}},
                          Case{5000, {0, 1, 2, 3}}, Case{799, {7, 7, 7, 7}}}) {
        uint8_t f[4];
        AfBands(low, high, c.gain, f);
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(f[i], c.want[i]) << c.gain << " " << i;
    }
}

TEST(FeStatSetup, AUnitsBlackLevelAndInputGain) {
    Engine e;
    uint32_t in[4] = {}, out[4] = {}, high[4] = {}, low0 = 0, gain[4] = {};
    e.run([&] {
        auto* img = Engine::image("W");
        {
            CISPFEStatsDrvRidez unit("St", nullptr, img, CISPFEStatsDrvRidez::kUnit0);
            // A known low clip is set beforehand, so that the read at the end can show that
            // StatsUnitLevels leaves it alone while it rewrites the high clips.
            unit.GetBLCDrv()->ClipsSet(0, 0x1F000, 1);
            const int32_t offIn[4] = {10, 20, 30, 40}, offOut[4] = {1, 2, 3, -4};
            const int16_t black[4] = {8448, 8448, 8448, 8448};
            StatsUnitLevels(*unit.GetBLCDrv(), *unit.GetIBLCDrv(), offIn, offOut, black, 58053);
            const uint32_t b = unit.GetBLCDrv()->Base(), i = unit.GetIBLCDrv()->Base();
            for (uint32_t c = 0; c < 4; ++c) {
                in[c] = img->ReadRawReg(b + 36 + 4 * c), out[c] = img->ReadRawReg(b + 52 + 4 * c);
                high[c] = img->ReadRawReg(b + 84 + 4 * c), gain[c] = img->ReadRawReg(i + 20 + 4 * c);
            }
            low0 = img->ReadRawReg(b + 68);
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    // Offsets are written negated, in 17-bit two's complement. The input offset is added to the
    // black level first: 8448 + 10 = 8458 is stored as 131072 - 8458 = 122614. An output offset of
    // -4 therefore reads back as 4.
    EXPECT_EQ(in[0], (0u - 8458u) & 0x1FFFF);
    EXPECT_EQ(in[3], (0u - 8488u) & 0x1FFFF);
    EXPECT_EQ(out[1], (0u - 2u) & 0x1FFFF);
    EXPECT_EQ(out[3], 4u);
    EXPECT_EQ(low0, 0x1F000u);  // the low clip kept
    for (uint32_t c = 0; c < 4; ++c) {
        EXPECT_EQ(high[c], 64030u) << c;
        EXPECT_EQ(gain[c], 58053u) << c;
    }
}

// One unit's frame: registers read back after FEStatUnitSetup.
struct UnitRegs {
    // For slin, lsc and blc the value kept is bit 0 of the block's control word, where 1 means
    // off. gain4 is what FEStatUnitSetup returns, and the lscApplied and lscDma fields come from
    // the unit's state, not from registers.
    uint32_t size, statSize, firstPix, iblc, local[9], offIn, offOut, avgY[3], slin, ccm[9], csc2[3], lsc, blc;
    uint32_t gain4;
    bool lscApplied;
    sStatsLscDma lscDma;
};

UnitRegs RunUnit(sStatUnitFrame f, bool slinOff = false) {
    Engine e;
    UnitRegs r{};
    e.run([&] {
        auto* img = Engine::image("W");
        {
            constexpr uint32_t u = CISPFEStatsDrvRidez::kUnit1;
            CISPFEStatsDrvRidez unit("St", nullptr, img, u);
            // Shading is switched on beforehand, so that finding it off after a frame without a
            // grid is the work of the set-up.
            unit.GetLSCDrv()->Enable(true);
            sStatUnit s{};
            // The unit's matrix is the identity, as is the one in Frame(), so the values read back
            // show the gains alone.
            s.statsCcm[0] = s.statsCcm[4] = s.statsCcm[8] = 4096;
            s.slinOff = slinOff;
            r.gain4 = FEStatUnitSetup(unit, s, f);
            auto at = [&](uint32_t off) { return img->ReadRawReg(u + off); };
            r.size = at(0), r.statSize = at(0x20000), r.firstPix = at(0x20004) & 3;
            r.iblc = img->ReadRawReg(unit.GetIBLCDrv()->Base() + 20);
            for (uint32_t i = 0; i < 9; ++i) r.local[i] = at(0x20854 + 4 * i), r.ccm[i] = at(0x20058 + 4 * i) & 0xFFFF;
            r.offIn = at(0x20878), r.offOut = at(0x20884);
            for (uint32_t i = 0; i < 3; ++i) r.avgY[i] = at(0x208A8 + 4 * i), r.csc2[i] = at(0x20130 + 4 * i) & 0xFFFF;
            r.slin = at(0x54) & 1;
            r.lsc = img->ReadRawReg(unit.GetLSCDrv()->Base()) & 1;
            r.blc = img->ReadRawReg(unit.GetBLCDrv()->Base()) & 1;
            r.lscApplied = s.lscApplied, r.lscDma = s.lscDma;
        }
        delete img;
    });
    // This has to be EXPECT: a gtest ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_TRUE(e.ready);
    return r;
}

// The base frame that the tests vary. Fields not set here stay zero, so there is no lens-shading
// grid and the input is not host raw. The three white-balance gains differ, so a swapped channel
// shows in the local matrix.
sStatUnitFrame Frame() {
    sStatUnitFrame f{};
    f.requestWidth = 640, f.requestHeight = 480, f.firstPixel = 2, f.width = 4000, f.height = 3000;
    f.gain3 = 5000, f.gain4 = 512;  // g 70865: the statistics path takes 0xFFFF, V 276
    f.wbR = 8192, f.wbGr = 4096, f.wbB = 2048;
    f.statsR = f.statsB = 16384, f.statsGainWord = 8192, f.statsGreen = 256;
    f.ccm[0] = f.ccm[4] = f.ccm[8] = 4096;
    f.rawBits = 16;
    return f;
}

TEST(FeStatSetup, AnActiveUnitsFrameGainsAndMatrices) {
    const UnitRegs r = RunUnit(Frame());
    EXPECT_EQ(r.size, 4000u | 3000u << 16);
    EXPECT_EQ(r.statSize, 4000u | 3000u << 16);  // decimation off
    EXPECT_EQ(r.firstPix, 2u);
    EXPECT_EQ(r.iblc, 0xFFFFu);
    // The part of the gain that did not fit the statistics path is multiplied in here: 512 x 276 /
    // 256 = 552.
    EXPECT_EQ(r.gain4, 512u * 276 >> 8);
    // The frame's white balance x 289/256 on the diagonal.
    const uint32_t local[9] = {9248, 0, 0, 0, 4624, 0, 0, 0, 2312};
    for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(r.local[i], local[i]) << i;
    EXPECT_EQ(r.offIn, (0u - 7483u) & 0x1FFFF);
    EXPECT_EQ(r.offOut, 0u);
    for (uint32_t w : r.avgY) EXPECT_EQ(w, 682u);
    EXPECT_EQ(r.slin, 0u);  // 16 bits: SLin on
    // Column gains 8192 x (276 x 16384 >> 8) >> 13 = 17664 each.
    for (uint32_t i : {0u, 4u, 8u}) EXPECT_EQ(r.ccm[i], 4096u * 17664 >> 14) << i;
    EXPECT_EQ(r.ccm[1], 0u);
    // b = 276 x 9248 >> 13 = 311 on the luma row 0.25, 0.625, 0.125.
    EXPECT_EQ(r.csc2[0], 311u * 1024 >> 8);
    EXPECT_EQ(r.csc2[1], 311u * 2560 >> 8);
    EXPECT_EQ(r.csc2[2], 311u * 512 >> 8);
    EXPECT_EQ(r.lsc, 1u);  // no lens-shading record: off
    EXPECT_EQ(r.blc, 0u);
}

TEST(FeStatSetup, HostRawInputTakesFixedGainsAndSLinFollowsTheDepth) {
    sStatUnitFrame f = Frame();
    f.hostRawInput = true;
    // statsR and the uneven white balance would show in the matrices if they were used. With gain3
    // at 4096, v is 256 and gain4 comes back unchanged.
    f.statsR = 30000, f.rawBits = 15, f.gain3 = 4096;  // g 58053: all of it on the statistics path
    const UnitRegs r = RunUnit(f);
    EXPECT_EQ(r.blc, 1u);
    EXPECT_EQ(r.iblc, 58053u);
    EXPECT_EQ(r.gain4, 512u);
    for (uint32_t i : {0u, 4u, 8u}) EXPECT_EQ(r.local[i], 4624u) << i;
    for (uint32_t i : {0u, 4u, 8u}) EXPECT_EQ(r.ccm[i], 4096u) << i;  // unit gains, whatever the frame's
    EXPECT_EQ(r.slin, 1u);
    // At 16 bits SLin would be on, so only the switch can account for the 1.
    EXPECT_EQ(RunUnit(Frame(), true).slin, 1u);  // the unit's SLin-off switch wins
}

// A grid on a unit whose lens-shading region was never set shades but
// fetches no window (the region's width would otherwise wrap below 0).
TEST(FeStatSetup, AGridWithoutARegionFetchesNoWindow) {
    sStatUnitFrame f = Frame();
    const sStatsLscGrid grid = {1, 249, 249, 0, 0, 0, 0, 0x10000000, 3328};
    // The frame holds just a pointer, so the grid has to outlive the RunUnit call.
    f.lsc = &grid;
    const UnitRegs r = RunUnit(f);
    EXPECT_EQ(r.lsc, 0u);
    EXPECT_TRUE(r.lscApplied);
    EXPECT_EQ(r.lscDma.address, 0x10000000u);
    for (uint16_t w : r.lscDma.fetch) EXPECT_EQ(w, 0u);
}

}  // namespace
}  // namespace camtest
