// White-balance gains and lens shading of the raw path: the gains'
// scaling and shift, the pedestal mode, the held and manual modes, the grid
// of a lens-shading record and a frame without one.
#include "camera/frame/blocksetup/raw_setups.h"

#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/hardware/engine/tests/engine_rig.h"

namespace camtest {
namespace {

using namespace ridez;
// Base addresses of the white-balance and lens-shading stages; the tests read a register back as
// its base plus a byte offset.
constexpr uint32_t kWbg = CISPRawProcDrvRidez::kWbg, kLsc = CISPRawProcDrvRidez::kLsc;

// Each gain is multiplied by m / 8192, then one shift common to all four channels brings the
// largest product under 65536. A shift per channel would change the ratios between the colours,
// which are the white balance itself.
TEST(RawSetups, GainsAreScaledByTheLensShadingMultiplierAndShiftedUnderSixteenBits) {
    struct Case {
        uint16_t in[4];  // R, Gr, Gb, B
        uint32_t m;
        // The result is in another order than the input: the 9000 given last, as B, in the fourth
        // case is expected at index 2.
        uint16_t want[4];  // Gr, R, B, Gb
        uint16_t shift;
    };
    // In the second case 32768 is a multiplier of 4.0: R becomes 65536, Gr and Gb 16384, B 32768,
    // and the shift of 1 halves all four. In the third, 65535 x 8 = 524280 needs a shift of 3,
    // which gives 65535 again and takes the others from 32768 back to 4096.
    const Case cases[] = {
        {{4096, 4096, 4096, 4096}, 8192, {4096, 4096, 4096, 4096}, 0},
        {{16384, 4096, 4096, 8192}, 32768, {8192, 32768, 16384, 8192}, 1},  // 65536 needs one bit
        {{65535, 4096, 4096, 4096}, 8192 * 8, {4096, 65535, 4096, 4096}, 3},
        {{6000, 4096, 4200, 9000}, 0, {4096, 6000, 9000, 4200}, 0},  // no multiplier: 1.0, not black
        {{6000, 4096, 4200, 9000}, 4096, {2048, 3000, 4500, 2100}, 0},
    };
    for (const Case& c : cases) {
        const sWbgGains g = WbgGains(c.in, c.m);
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(g.gain[i], c.want[i]) << "m " << c.m << " c " << i;
        EXPECT_EQ(g.shift, c.shift) << c.m;
    }
}

// Both modes program the same stage one after the other, so the pedestal values also show that the
// second call replaces the gains and the shift left by the first.
TEST(RawSetups, TheWhiteBalanceStageAsAFrameAndThePedestalModeProgramIt) {
    Engine e;
    uint32_t normal[4][5] = {}, pedestal[4][5] = {};  // gain word, in, out, low, high per colour channel
    // The image is deleted inside the run, so the registers are copied out there and the
    // expectations look at the copies.
    e.run([&] {
        auto* img = Engine::image("W");
        CISPRawProcDrvRidez raw("Raw", nullptr, img);
        // The stage has five groups of four words, one word per colour channel. The groups start
        // 16 bytes apart from byte 20, and channel c is at 4 * c within each.
        auto read = [&](uint32_t(&out)[4][5]) {
            for (uint32_t c = 0; c < 4; ++c) {
                const uint32_t at[] = {20, 36, 52, 68, 84};
                for (uint32_t k = 0; k < 5; ++k) out[c][k] = img->ReadRawReg(kWbg + at[k] + 4 * c);
            }
        };
        const uint16_t gains[4] = {16384, 4096, 4096, 8192};
        WBGSetup(*raw.WBGGet(), false, gains, 32768);
        read(normal);
        WBGSetup(*raw.WBGGet(), true, gains, 32768);
        read(pedestal);
        delete img;
    });
    ASSERT_TRUE(e.ready);
    // These are the shifted gains; the word also carries the shift from bit 20 up. Channel 0 reads
    // 8192 with a shift of 1, which stands for 16384, the product 4096 x 4.
    const uint32_t gainWords[4] = {8192, 32768, 16384, 8192};
    for (uint32_t c = 0; c < 4; ++c) {
        EXPECT_EQ(normal[c][0], gainWords[c] | 1u << 20) << c;
        EXPECT_EQ(normal[c][1], 0u) << c;
        EXPECT_EQ(normal[c][2], 0u) << c;
        // 0x1DF00 is -8448 in seventeen-bit two's complement and 57087 is 65535 - 8448, so both
        // clips lie 8448 below the ends of a 0 to 65535 range.
        EXPECT_EQ(normal[c][3], 0x1DF00u) << c;
        EXPECT_EQ(normal[c][4], 57087u) << c;
        // The pedestal mode takes no notice of the gains passed in: every channel gets 4096, which
        // is 1.0, with no shift bits. The output offset has the size of the low clip, and the high
        // clip opens from 57087 to 65535.
        EXPECT_EQ(pedestal[c][0], 4096u) << c;
        EXPECT_EQ(pedestal[c][2], 8448u) << c;
        EXPECT_EQ(pedestal[c][3], 0x1DF00u) << c;
        EXPECT_EQ(pedestal[c][4], 65535u) << c;
    }
}

// The state remembers the gains last given out, in one store for flash and ordinary frames, so the
// results depend on the order of the three calls.
TEST(RawSetups, ManualAutomaticAndHeldWhiteBalance) {
    sWbState s{};
    // The flash argument picks the index: mode[0] serves ordinary frames and mode[1] flash frames.
    // Mode 0 takes the frame's gains, 2 the manual set of the same index, and 1 repeats the last
    // ones.
    s.mode[0] = 0, s.mode[1] = 2;
    const uint16_t frame[4] = {5000, 4096, 4096, 7000}, manual[4] = {1, 2, 3, 4};
    for (uint32_t i = 0; i < 4; ++i) s.manual[1][i] = manual[i];
    uint16_t out[4];
    WbgChoose(s, false, frame, out);
    EXPECT_EQ(out[0], 5000u);
    WbgChoose(s, true, frame, out);  // the flash frame's manual gains
    EXPECT_EQ(out[3], 4u);
    s.mode[0] = 1;  // held: the last gains applied, whatever the frame says
    const uint16_t other[4] = {9, 9, 9, 9};
    WbgChoose(s, false, other, out);
    // 1 and 4 are the manual gains of the flash call just before, not the 5000 and 7000 of the
    // first call, nor the 9s of this frame.
    EXPECT_EQ(out[0], 1u);
    EXPECT_EQ(out[3], 4u);
}

// A gain of 0 counts as absent, and each channel is decided by itself: it falls back to its last
// gain, or to 4096 (1.0) when there has been none.
TEST(RawSetups, AFrameWithoutWhiteBalanceKeepsTheLastGainsOrUnity) {
    sWbState s{};
    const uint16_t none[4] = {}, frame[4] = {5000, 4096, 0, 7000};
    uint16_t out[4];
    WbgChoose(s, false, none, out);
    for (uint16_t g : out) EXPECT_EQ(g, 4096u);
    WbgChoose(s, false, frame, out);
    EXPECT_EQ(out[0], 5000u);
    EXPECT_EQ(out[2], 4096u);
    // Only the third channel brings a gain, so 4200 replaces the 4096 held there while 5000 and
    // 7000 carry over from the call before.
    const uint16_t later[4] = {0, 0, 4200, 0};
    WbgChoose(s, false, later, out);
    EXPECT_EQ(out[0], 5000u);
    EXPECT_EQ(out[2], 4200u);
    EXPECT_EQ(out[3], 7000u);
}

TEST(RawSetups, GridOffsetsAreRoundedFractionsOfAStep) {
    // ((v << 17) / step >> 1) + 1 >> 1: 1/32768 of a step, rounded.
    EXPECT_EQ(GridOffset(0, 64), 0u);
    // (32 << 17) / 64 = 65536, halved 32768, plus 1 and halved again 16384: half of 32768, as 32
    // is half of 64.
    EXPECT_EQ(GridOffset(32, 64), 16384u);
    // 131072 / 3 = 43690, halved 21845, plus 1 and halved again 10923; the exact value is
    // 10922.67, so the added 1 rounds it up.
    EXPECT_EQ(GridOffset(1, 3), 10923u);
    // A step of 0 gives an offset of 0 instead of a division by zero.
    EXPECT_EQ(GridOffset(5, 0), 0u);
}

TEST(RawSetups, ALensShadingRecordProgramsTheGridAndNoRecordDisablesTheBlock) {
    Engine e;
    sLscResult with{}, without{};
    uint32_t regs[6] = {}, binned[4] = {}, ctlOff = 0;
    int buffer = 0;
    e.run([&] {
        auto* img = Engine::image("W");
        CISPRawProcDrvRidez raw("Raw", nullptr, img);
        sLensShadingOutput rec{};
        // The step fields hold the step less one: 63 is a step of 64 pixels and 0 a step of one,
        // whose increment of 2^32 no longer fits the register.
        rec.firstPixel = 3, rec.stepXm1 = 63, rec.stepYm1 = 0;
        rec.offsetX = 16, rec.offsetY = 2, rec.spacingX = 2, rec.spacingY = 1;
        rec.table = 0x80001000, rec.tableSize = 0x4000, rec.strength = 128;
        // The last two arguments are added to the record's offsets: 16 + 16 = 32 across and 2 + 1
        // = 3 down, which the grid offsets below are worked out from. The strength counts in
        // 256ths.
        with = LSCSetup(*raw.LSCGet(), &rec, &buffer, true, 16, 1);
        // In reading order: the increments across and down, the offsets across and down, the
        // spacings in one word, and the first pixel.
        const uint32_t at[] = {24, 28, 36, 40, 32, 20};
        for (uint32_t k = 0; k < 6; ++k) regs[k] = img->ReadRawReg(kLsc + at[k]);
        // The frame binned side by side: the grid crossed twice as fast
        // across from the same start.
        LSCSetup(*raw.LSCGet(), &rec, &buffer, true, 16, 1, 1);
        for (uint32_t k = 0; k < 4; ++k) binned[k] = img->ReadRawReg(kLsc + at[k]);
        without = LSCSetup(*raw.LSCGet(), nullptr, &buffer, true, 0, 0);
        ctlOff = img->ReadRawReg(kLsc);
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_TRUE(with.applied);
    EXPECT_FLOAT_EQ(with.strength, 0.5f);
    EXPECT_EQ(regs[0], 1u << 26);     // 2^32 / 64
    EXPECT_EQ(regs[1], 0xFFFFFFFFu);  // a one-pixel step saturates
    EXPECT_EQ(regs[2], 16384u);       // 32 of 64
    EXPECT_EQ(regs[3], 98304u);       // 3 whole steps
    EXPECT_EQ(binned[0], 1u << 27);
    EXPECT_EQ(binned[1], 0xFFFFFFFFu);
    EXPECT_EQ(binned[2], 16384u);
    EXPECT_EQ(binned[3], 98304u);
    EXPECT_EQ(regs[4], 2u | 1u << 16);
    EXPECT_EQ(regs[5], 3u);
    EXPECT_EQ(with.dma.address, 0x80001000u);
    EXPECT_EQ(with.dma.size, 0x4000u);
    EXPECT_EQ(with.dma.fetch, 0x9000u);
    EXPECT_EQ(with.dma.buffer, &buffer);
    EXPECT_FALSE(without.applied);
    // The buffer was passed in here too, but without a record it is not handed on.
    EXPECT_EQ(without.dma.buffer, nullptr);
    EXPECT_EQ(without.dma.address, 0u);
    EXPECT_EQ(ctlOff & 1, 1u);
}

TEST(RawSetups, WithoutAnLtmResultTheToneCurvesAndMatrixAreOffAndTheStatisticsFollowTheHost) {
    Engine e;
    uint32_t ctl = 0, bypassed = 0, thumbs[6] = {}, local = 0, global = 0;
    // Both flags start true, so finding them false shows that the call returned them so.
    sLtmResult r{true, true};
    e.run([&] {
        auto* img = Engine::image("W");
        {
            CISPCLRProcDrvRidez clr("CLR", nullptr, img);
            // The preset has bits 1, 2, 3 and 11 set, so the call itself must have cleared them.
            // Bit 0 starts clear; the last argument of the second call sets it.
            img->WriteRawReg(0, CISPCLRProcDrvRidez::kLtmControl, 0x2CAA02 | 0x846 | 0xC);
            // The 7 checks that any non-zero value counts as on: its register shows 1 in bit 0.
            const uint16_t thumbnails[6] = {1, 0, 1, 0, 0, 7};
            r = LTMSetupWithoutResult(clr, thumbnails, true, false, false);
            ctl = img->ReadRawReg(CISPCLRProcDrvRidez::kLtmControl);
            for (uint32_t i = 0; i < 6; ++i) thumbs[i] = img->ReadRawReg(0x2402E4 + 4 * i);
            local = img->ReadRawReg(0x240310), global = img->ReadRawReg(0x24032C);
            LTMSetupWithoutResult(clr, thumbnails, true, false, true);
            bypassed = img->ReadRawReg(CISPCLRProcDrvRidez::kLtmControl);
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_FALSE(r.ltcDma || r.ccmDma);
    EXPECT_EQ(ctl & (1u << 1 | 3u << 2 | 1u << 11), 0u);  // LTC, LTM-CCM, GTC off
    EXPECT_EQ(ctl >> 9 & 1, 1u);                          // weight mix on
    EXPECT_EQ(ctl & 1, 0u);
    EXPECT_EQ(ctl & 0xF000, 0x2CAA02u & 0xF000);  // the luma shift kept
    const uint32_t want[6] = {1, 0, 1, 0, 0, 1};
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(thumbs[i] & 1, want[i]) << i;
    EXPECT_EQ(local & 1, 1u);
    EXPECT_EQ(global & 1, 0u);
    EXPECT_EQ(bypassed & 1, 1u);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

using namespace ridez;
// The black-level stage sits at the same offset in each scaler's block.
constexpr uint32_t kBlc0 = CISPRawProcDrvRidez::kRscl0 + 0x220, kBlc1 = CISPRawProcDrvRidez::kRscl1 + 0x220;

// Each colour's gain word, input and output offset of a black-level stage.
struct sBlcRegs {
    uint32_t bypass, gain[4], in[4], out[4], low[4], high[4];
};

// The registers lie as in the white-balance stage. Only the bypass is masked to its bit; the other
// words are kept whole, so an unexpected shift above a gain would fail the comparison.
sBlcRegs ReadBlc(CIspHWRegConfig* img, uint32_t at) {
    sBlcRegs r{};
    r.bypass = img->ReadRawReg(at) & 1;
    for (uint32_t c = 0; c < 4; ++c) {
        r.gain[c] = img->ReadRawReg(at + 20 + 4 * c), r.in[c] = img->ReadRawReg(at + 36 + 4 * c);
        r.out[c] = img->ReadRawReg(at + 52 + 4 * c), r.low[c] = img->ReadRawReg(at + 68 + 4 * c);
        r.high[c] = img->ReadRawReg(at + 84 + 4 * c);
    }
    return r;
}

// D = frame black + state offset + adjustment per channel; the gain
// 233828352 / (top - D), the top 65535 below 16 bits and 0xFE00 from
// them; every channel's input offset is channel 3's -D; a level at the
// top saturates the gain.
TEST(RawSetups, TheBlackLevelStretchesTheRangeAboveItsLevelOverTheWhitePoint) {
    struct Case {
        const char* what;
        uint32_t bits;
        int32_t black[4];
        uint16_t state[4];
        int16_t adjust;
        uint32_t gain[4], in;
    };
    // 233828352 is 57087 x 4096, so the range above the black level is stretched to end at the
    // high clip, 4096 being 1.0. Black 4096 gives 233828352 / 61439 = 3805, the fraction dropped.
    // In the per-channel case channel 3 has 400 + 4000 - 16 = 4384, hence 233828352 / 61151 = 3823
    // and an input offset of -4384 for all four.
    const Case cases[] = {
        {"12-bit black 4096", 12, {4096, 4096, 4096, 4096}, {}, 0, {3805, 3805, 3805, 3805}, 0x1F000},
        {"clamped: the state's pedestal", 10, {}, {4096, 4096, 4096, 4096}, 0, {3805, 3805, 3805, 3805}, 0x1F000},
        {"16 bits: top 0xFE00", 16, {}, {}, 0, {3596, 3596, 3596, 3596}, 0},
        {"per channel, offsets of channel 3",
         10,
         {100, 200, 300, 400},
         {4000, 4000, 4000, 4000},
         -16,
         {3805, 3811, 3817, 3823},
         static_cast<uint32_t>(-4384) & 0x1FFFF},
        {"at the top", 10, {}, {65535, 0, 0, 0}, 0, {0xFFFF, 3567, 3567, 3567}, 0},
    };
    for (const Case& k : cases) {
        // A new engine and image for each case, so no register left by an earlier one can satisfy
        // a later one.
        Engine e;
        sBlcRegs r0{}, r1{};
        int16_t adjust = 0;
        e.run([&] {
            auto* img = Engine::image("W");
            CISPRawProcDrvRidez raw("Raw", nullptr, img);
            CISPGOCDrvRidez* const blc[2] = {raw.BLCGet(0), raw.BLCGet(1)};
            CISPRawScaleDrvRidez* const rscl[2] = {raw.RawScaleGet(0), raw.RawScaleGet(1)};
            sBlcState s{};
            // The output offsets differ per channel so that a mix-up would show. The register
            // takes them negated in seventeen bits: channel 2's 20 becomes 0x1FFEC.
            for (uint32_t c = 0; c < 4; ++c) s.black[c] = k.state[c], s.out[c] = static_cast<uint16_t>(10 * c);
            s.enable = 1;
            sBlcFrame f{k.bits, {k.black[0], k.black[1], k.black[2], k.black[3]}, k.adjust};
            uint32_t table[kSlinEntries];
            adjust = BLCSetup(blc, rscl, false, s, f, table).adjust;
            r0 = ReadBlc(img, kBlc0), r1 = ReadBlc(img, kBlc1);
            delete img;
        });
        ASSERT_TRUE(e.ready) << k.what;
        EXPECT_EQ(adjust, k.adjust) << k.what;
        EXPECT_EQ(r0.bypass, 0u) << k.what;
        for (uint32_t c = 0; c < 4; ++c) {
            EXPECT_EQ(r0.gain[c], k.gain[c]) << k.what << " c " << c;
            EXPECT_EQ(r0.in[c], k.in) << k.what << " c " << c;
            EXPECT_EQ(r0.out[c], (0u - 10 * c) & 0x1FFFF) << k.what << " c " << c;
            // The clips are the reset's; one scaler leaves the second alone.
            EXPECT_EQ(r0.low[c], 0x1DF00u) << c;
            EXPECT_EQ(r0.high[c], 57087u) << c;
            EXPECT_EQ(r1.gain[c], 0u) << k.what;
        }
    }
}

// Off means bypassed, not unwritten: the gains and offsets are still programmed, and the dual
// argument carries them to the second scaler. Only channel 3 has a black level, so the 0x1F000 in
// channel 0's offset shows that channel 3's level serves all.
TEST(RawSetups, TheBlackLevelStateOffTurnsBothScalersStagesOff) {
    Engine e;
    sBlcRegs r0{}, r1{};
    e.run([&] {
        auto* img = Engine::image("W");
        CISPRawProcDrvRidez raw("Raw", nullptr, img);
        CISPGOCDrvRidez* const blc[2] = {raw.BLCGet(0), raw.BLCGet(1)};
        CISPRawScaleDrvRidez* const rscl[2] = {raw.RawScaleGet(0), raw.RawScaleGet(1)};
        sBlcState s{};
        s.black[3] = 4096;
        uint32_t table[kSlinEntries];
        BLCSetup(blc, rscl, true, s, sBlcFrame{10, {}, 0}, table);
        r0 = ReadBlc(img, kBlc0), r1 = ReadBlc(img, kBlc1);
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(r0.bypass, 1u);
    EXPECT_EQ(r1.bypass, 1u);
    EXPECT_EQ(r1.gain[3], 3805u);
    EXPECT_EQ(r1.in[0], 0x1F000u);
}

// The linearisation by raw depth and the companded, normalised and
// pass-through frames: what each leaves in both scalers' stages.
TEST(RawSetups, TheBlackLevelLinearisationFollowsTheDepthAndTheCompanding) {
    struct Case {
        const char* what;
        sBlcFrame f;
        bool dual;
        // Every case runs with one scaler, so a 0 for the second scaler's bypass means that the
        // set-up did not bypass it; the pass-through frame alone expects 1.
        uint32_t gain3, in0, slinBypass[2];
        eSlin slin;
        uint32_t entry256;  // of the linearisation table scaler 0 holds
        uint32_t blc1Bypass;
    };
    const uint32_t m8192 = static_cast<uint32_t>(-8192) & 0x1FFFF;
    // The companding ratio counts in 256ths: 3805 x 512 / 256 = 7610, while a ratio of 20 gives
    // 76100, too large for the gain word. The normalised frame's 4096 replaces the 100s, hence
    // 3805 again. A black of 65535 leaves no range to divide by, and its negative in seventeen
    // bits is 65537.
    const Case cases[] = {
        {"12 bits: off", {12, {4096, 4096, 4096, 4096}, 0}, false, 3805, 0x1F000, {1, 0}, eSlin::Off, 0, 0},
        {"16 bits: the decompanding curve, offsets 0",
         {16, {}, 0},
         false,
         3596,
         0,
         {0, 0},
         eSlin::Decompanding,
         65535,
         0},
        {"companded: the gain scaled, the offsets the frame's black",
         {12, {4096, 4096, 4096, 4096}, 0, true, 512, false, 8192},
         false,
         7610,
         m8192,
         {1, 0},
         eSlin::Off,
         0,
         0},
        // 3805 x 20 outgrows 16 bits: the black goes to the linear curve.
        {"companded past 16 bits: the linear curve",
         {12, {4096, 4096, 4096, 4096}, 0, true, 20 * 256, false, 8192},
         false,
         0xFFFF,
         0,
         {0, 0},
         eSlin::Linear,
         76101,
         0},
        {"a host black at the top: the gain saturates",
         {12, {65535, 65535, 65535, 65535}, 0},
         false,
         0xFFFF,
         65537,
         {1, 0},
         eSlin::Off,
         0,
         0},
        {"normalised: the frame's black",
         {12, {100, 100, 100, 100}, 0, false, 256, true, 4096},
         false,
         3805,
         static_cast<uint32_t>(-4096) & 0x1FFFF,
         {1, 0},
         eSlin::Off,
         0,
         0},
        {"second scaler passing through, one scaler",
         {12, {}, 0, false, 256, false, 0, 1},
         false,
         3567,
         0,
         {1, 1},
         eSlin::Off,
         0,
         1},
    };
    for (const Case& k : cases) {
        Engine e;
        sBlcRegs r0{};
        uint32_t slin[2] = {}, blc1 = 0, offsets[4] = {}, entry = 0, fpnr[2] = {};
        sBlcResult got{};
        e.run([&] {
            auto* img = Engine::image("W");
            CISPRawProcDrvRidez raw("Raw", nullptr, img);
            CISPGOCDrvRidez* const blc[2] = {raw.BLCGet(0), raw.BLCGet(1)};
            CISPRawScaleDrvRidez* const rscl[2] = {raw.RawScaleGet(0), raw.RawScaleGet(1)};
            // A marker in channel 2's linearisation offset: it must survive where the
            // linearisation is off and be overwritten where a curve is loaded.
            for (CISPRawScaleDrvRidez* r : rscl) r->SLinOffsetInSet(2, 77);
            sBlcState s{};
            s.enable = 1;
            uint32_t table[kSlinEntries] = {};
            // Both scalers' FPNR bits are set before the black level is programmed, and the checks
            // below expect them still set afterwards.
            FPNRSetup(rscl, true);
            got = BLCSetup(blc, rscl, k.dual, s, k.f, table);
            r0 = ReadBlc(img, kBlc0);
            blc1 = img->ReadRawReg(kBlc1) & 1;
            for (uint32_t i = 0; i < 2; ++i) {
                const uint32_t base = i ? CISPRawProcDrvRidez::kRscl1 : CISPRawProcDrvRidez::kRscl0;
                slin[i] = img->ReadRawReg(base + 0x05C) & 1;
                fpnr[i] = img->ReadRawReg(base + 0x09C) & 1;
            }
            for (uint32_t c = 0; c < 4; ++c) offsets[c] = img->ReadRawReg(CISPRawProcDrvRidez::kRscl0 + 0x068 + 4 * c);
            uint32_t read[kSlinEntries] = {};
            img->AccessTable(32, read, kSlinEntries, 0, 0, false);
            entry = read[256];
            delete img;
        });
        ASSERT_TRUE(e.ready) << k.what;
        EXPECT_EQ(got.slin, k.slin) << k.what;
        EXPECT_EQ(r0.gain[3], k.gain3) << k.what;
        EXPECT_EQ(r0.in[0], k.in0) << k.what;
        EXPECT_EQ(slin[0], k.slinBypass[0]) << k.what;
        EXPECT_EQ(slin[1], k.slinBypass[1]) << k.what;
        EXPECT_EQ(blc1, k.blc1Bypass) << k.what;
        EXPECT_EQ(fpnr[0], 1u) << k.what;
        EXPECT_EQ(fpnr[1], 1u) << k.what;
        // The linear curve takes over the black level, so its offset is -8192 and the stage's own
        // input offset is 0. The decompanding curve writes 0 over the marker.
        const uint32_t slinOffset = k.slin == eSlin::Linear ? m8192 : k.slin == eSlin::Decompanding ? 0 : 77;
        EXPECT_EQ(offsets[2], slinOffset) << k.what;
        // With the linearisation off no table is loaded, so the entry still reads 0.
        EXPECT_EQ(entry, k.slin == eSlin::Off ? 0 : k.entry256) << k.what;
    }
}

}  // namespace
}  // namespace camtest
