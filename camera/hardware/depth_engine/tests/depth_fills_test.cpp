// The paths' and blocks' fills at their edges: disabled scalers and
// channels, the Rgs wiring of the two structured-light path types, the
// shortened path, the poly-phase tables, the DR settings' guarded fields,
// and the stage's DMA rules.
#include <math.h>

#include <memory>

#include "camera/hardware/depth_engine/pce_stage.h"
#include "camera/hardware/depth_engine/reg_field.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using namespace zuriri;

// Shared starting point for the fills. The blocks and paths are given the addresses of row and
// user and of the register file, so a Fixture must outlive them. row is a copy of the preset,
// which lets a test edit it without changing gStageParams for the tests that follow.
struct Fixture {
    std::unique_ptr<zuririRegs_t> regs = std::make_unique<zuririRegs_t>();
    RUUserParams user{};
    PceStageParams row = gStageParams[1];
    std::unique_ptr<CalcParams> calc = std::make_unique<CalcParams>();
    Fixture() {
        // The reset values come first, so a field that a fill leaves alone reads back its reset
        // value.
        zuririResetValues(regs.get());
        // All six cameras get the same intrinsics. The principal point is the image centre in the
        // units of pixelPitch: 0.96 / 0.003 = 320 and 0.72 / 0.003 = 240, half of 640 x 480.
        for (CamParams* c : {&calc->refCam, &calc->picCam, &calc->rgs[0].srcCam, &calc->rgs[0].dstCam,
                             &calc->rgs[1].srcCam, &calc->rgs[1].dstCam}) {
            SetIdentityLut(*c);
            c->focalLength = 2;
            c->pixelPitch = 0.003;
            c->principalX = 0.96;
            c->principalY = 0.72;
            c->sourceWidth = c->procWidth = 640;
            c->sourceHeight = c->procHeight = 480;
        }
        for (RgsPerBlockParams& b : calc->rgs) {
            b.coeffScale = b.homographyNorm = 1;
            b.outWidth = 640;
            b.outHeight = 480;
        }
        // The step registers count in units of 1/131072, so a step of 1 reads back as 0x20000.
        calc->isclStep = 1;
    }
    uint32_t w(uint32_t offset) const { return regs->at(offset); }
    // Bits lo to hi, both included, moved down to bit 0. The result is unsigned: a negative field
    // comes back as its two's complement code, so -1 in nine bits compares equal to 0x1FF.
    uint32_t f(uint32_t offset, unsigned lo, unsigned hi) const { return GetField(w(offset), lo, hi); }
};

TEST(DepthFills, PathTypesSwitchTheRgsWiringAndDisableUnusedScalers) {
    Camera rig;
    rig.run([&] {
        for (PathType t : {0x1F05u, 0x0F05u, 0x0F00u}) {
            // A fresh register file for each type, so a bit set by one path cannot satisfy the
            // checks of the next.
            Fixture x;
            PcePath_Scaler_DR_RG_Post3 path(t, &x.row, &x.user, *x.calc, x.regs.get());
            EXPECT_EQ(path.RunPath(), 0u);
            // Bit 12 of the type selects the second Rgs block. 0x1F05 enables it and leaves bit 20
            // of kRgs0 clear; the two types without the bit do the reverse.
            const bool rgs1 = t & 0x1000;
            EXPECT_EQ(x.f(kRgs1, 0, 0), rgs1 ? 1u : 0u) << std::hex << t;
            EXPECT_EQ(x.f(kRgs0, 20, 20), rgs1 ? 0u : 1u) << std::hex << t;
            EXPECT_EQ(x.f(kRgs1, 12, 17), rgs1 ? 7u : 0u);
            // Scaler 0 configured by the path (mode 1 at scale 0.8) but left
            // disabled without bits 0, 1.
            EXPECT_EQ(x.f(kIscl0, 29, 31), t & 3 ? 1u : 2u);
            EXPECT_EQ(x.f(kIscl0, 0, 0), t & 3 ? 0u : 1u);
            EXPECT_EQ(x.w(kIscl0 + 0x24), t & 3 ? 0x01010000u : 0x01010000u);
            EXPECT_EQ(x.f(kIscl1, 29, 31), 2u);
            // Step 1: step words 0x20000, phases -1 in 30 bits.
            EXPECT_EQ(x.f(kIscl0 + 0x14, 0, 17), 0x20000u);
            EXPECT_EQ(x.f(kIscl0 + 0x0C, 0, 29), 0x3FFE0000u);
            // Write channels 2, 3 and 7 keep their own address; the others get the fixed ones.
            EXPECT_EQ(x.w(0x1F170 + 20), 0x80000000u);
            // The address field starts at bit 6 and therefore counts 64-byte units: 0x02800000 /
            // 64 = 0xA0000.
            EXPECT_EQ(x.f(0x1F074 + 20, 6, 31), 0x02800000u / 64);
            // The path's enable of the tiled output at 0x1F040 gives way to the
            // channel's own (disabled) record, filled after it.
            EXPECT_EQ(x.f(0x1F040, 0, 0), 0u);
        }
    });
}

TEST(DepthFills, DisabledChannelsKeepTheirFieldsAndStillTakeTheFixedAddress) {
    Camera rig;
    rig.run([&] {
        Fixture x;
        // A pattern that no fill here would produce, so finding it again shows that the size word
        // was not written at all, not even with zero.
        x.regs->at(kRmaChannel0 + 28) = 0x12345678;
        x.calc->rma[0].enable = 0;
        // An enabled record whose values all differ where it matters, so a swapped pair would
        // show: 100 and 50 share the size word, 7 lands at +20 and 0x1234 at +16.
        x.calc->rma[3] = {1, 1, 1, 100, 50, 7, 0x1234};
        FillContext ctx{&x.row, &x.user, x.calc.get()};
        RmaBlock r0(ctx, x.regs.get(), kRmaChannel0, &x.calc->rma[0]);
        RmaBlock r3(ctx, x.regs.get(), kRmaChannel0 + 3 * kRmaStride, &x.calc->rma[3]);
        // The argument replaces the record's own address, in 64-byte units, and is written even
        // though the channel is disabled. The call without an argument takes 0x1234 from the
        // record.
        r0.FillBlock(0x28000);
        r3.FillBlock();
        EXPECT_EQ(x.w(kRmaChannel0 + 28), 0x12345678u);
        // Comparing the whole word, not just the enable in bit 0, also catches any other control
        // bit that a disabled channel might set.
        EXPECT_EQ(x.w(kRmaChannel0), 0x08000000u);
        EXPECT_EQ(x.f(kRmaChannel0 + 16, 6, 31), 0x28000u);
        const uint32_t c3 = kRmaChannel0 + 3 * kRmaStride;
        // The field starts at bit 8, so 1 | 1 << 8 means bits 8 and 16 of the word are set and the
        // seven bits between them are clear.
        EXPECT_EQ(x.f(c3 + 12, 8, 16), 1u | 1u << 8);
        EXPECT_EQ(x.f(c3 + 16, 6, 31), 0x1234u);
        EXPECT_EQ(x.f(c3 + 20, 6, 29), 7u);
        EXPECT_EQ(x.w(c3 + 28), 50u << 16 | 100);
        x.calc->wma[12] = {1, 640, 480, 20, 0x99, 1};
        WmaBlock tiled(ctx, x.regs.get(), 0x1F074, &x.calc->wma[12], true);
        tiled.FillBlock();
        EXPECT_EQ(x.f(0x1F074 + 40, 0, 0), 1u);
        // Write channels keep their size word at +32, where the read channels use +28. Height is
        // in the upper half: 480 << 16 | 640 = 0x01E00280.
        EXPECT_EQ(x.w(0x1F074 + 32), 480u << 16 | 640);
    });
}

TEST(DepthFills, DrSettingsOutsideTheirRangeLeaveTheirBitsAndKernelsAre9BitCodes) {
    Camera rig;
    rig.run([&] {
        Fixture x;
        x.row.drSettings[0] = 5;
        // 2 does not fit the single bit this setting controls. Masking it would clear bit 0 and
        // turn the 0x51 stored below into 0x50, so the unchanged word shows that the write was
        // skipped.
        x.row.drSettings[8] = 2;
        x.row.drSettings[9] = 8;
        x.calc->drLog[0][0] = -1;
        x.calc->drLog[0][1] = -8;
        x.calc->drLog[4][24] = 96;
        x.regs->at(kDr0) |= 0x5;
        x.regs->at(kDr0 + 0x30) = 0x51;
        DrBlock dr(FillContext{&x.row, &x.user, x.calc.get()}, x.regs.get(), kDr0);
        dr.FillBlock();
        EXPECT_EQ(x.f(kDr0, 0, 2), 5u);
        EXPECT_EQ(x.w(kDr0 + 0x30), 0x51u);
        EXPECT_EQ(x.f(kDr0 + 0x1A0, 0, 8), 0x1FFu);
        // Codes are nine-bit two's complement, and the second one starts at bit 10: -8 becomes 512
        // - 8 = 504.
        EXPECT_EQ(x.f(kDr0 + 0x1A0, 10, 18), 504u);
        // Each kernel takes 36 bytes, which is nine words. Entry 24 sits in word 24 / 3 = 8, at
        // byte 32, in the lowest position, because three codes share a word.
        EXPECT_EQ(x.f(kDr0 + 0x1A0 + 36 * 4 + 32, 0, 8), 96u);
        x.row.drSettings[0] = 3;
        x.row.drSettings[8] = 0;
        // The block reads the row at fill time, so the same object picks up the edited settings.
        // Both are now in range and are written: 3 replaces the 5, and 0 clears the bit that was
        // held at 1.
        dr.FillBlock();
        EXPECT_EQ(x.f(kDr0, 0, 2), 3u);
        EXPECT_EQ(x.f(kDr0 + 0x30, 0, 0), 0u);
    });
}

TEST(DepthFills, ScalerWeightsRgsConstantsAndTheShortenedPath) {
    Camera rig;
    rig.run([&] {
        Fixture x;
        // One coefficient of 1 becomes 0x20000 in units of 1/131072. The word at +0x30, whose
        // coefficient stays zero, must read 0.
        x.calc->isclCoeff[0][0] = 1;
        x.calc->rgs[0].weight = 0.5;
        x.calc->rfvMode = 2;
        PcePath_Scaler_DR_RG_Post3 path(0x0F05, &x.row, &x.user, *x.calc, x.regs.get());
        // The blocks are filled one by one here, so these values do not depend on the order in
        // which a path runs them.
        EXPECT_EQ(path.iscl0.FillBlock(), 0u);
        EXPECT_EQ(x.f(kIscl0 + 0x2C, 0, 18), 0x20000u);
        EXPECT_EQ(x.f(kIscl0 + 0x3C, 0, 19), 0x40000u);
        EXPECT_EQ(x.f(kIscl0 + 0x30, 0, 18), 0u);
        EXPECT_EQ(path.rgs0.FillBlock(), 0u);
        // The weight is stored in 32nds, and the same value goes into four adjacent five-bit
        // fields: 0.5 * 32 = 16.
        EXPECT_EQ(x.f(kRgs0 + 0x24, 0, 19), 16u | 16u << 5 | 16u << 10 | 16u << 15);
        EXPECT_EQ(x.f(kRgs0 + 0x90, 0, 10), 0x7F6u);
        // 0x7F6 is -10 in eleven-bit two's complement and 649 is 639 + 10, so the two limits lie
        // ten beyond each end of the 640 columns.
        EXPECT_EQ(x.f(kRgs0 + 0x90, 16, 26), 649u);
        EXPECT_EQ(x.f(kRgs0 + 0x84, 0, 25), 62914496u);
        // Set by hand because this path type has no second Rgs block. The shortened path has to
        // clear the bit actively; merely skipping the block would leave it at 1.
        x.regs->at(kRgs1) |= 1;
        EXPECT_EQ(path.RunShortenedPath(), 0u);
        EXPECT_EQ(x.f(kRgs1, 0, 0), 0u);
        EXPECT_EQ(x.f(kPpcommon + 0x50, 12, 13), 2u);
    });
}

// Each table has 32 rows of four taps, where 4096 stands for 1.0. The sums catch a damaged row,
// and the rows listed below catch a table that is balanced but wrong, shifted or mirrored.
TEST(DepthFills, PolyPhaseRowsSumTo4096AndHitTheTellingRows) {
    Camera rig;
    rig.run([&] {
        Fixture x;
        PcePath_Scaler_DR_RG_Post3 path(0x1F05, &x.row, &x.user, *x.calc, x.regs.get());
        // Sign extension: the field's top bit is moved to bit 31 and shifted back arithmetically,
        // hence 32 - 11 = 21 and 32 - 14 = 18. For example 0x6FA becomes 1786 - 2048 = -262.
        auto s11 = [](uint32_t v) { return static_cast<int32_t>(v << 21) >> 21; };
        auto s14 = [](uint32_t v) { return static_cast<int32_t>(v << 18) >> 18; };
        // The taps lie in four arrays of 32 words, each 0x80 bytes after the previous one. The
        // outer taps are 11 bits wide and the inner ones 14, since a tap of 4096 needs the wider
        // field.
        auto row = [&](uint32_t block, uint32_t i, int32_t t[4]) {
            t[0] = s11(x.f(block + 0x60 + 4 * i, 0, 10));
            t[1] = s14(x.f(block + 0xE0 + 4 * i, 0, 13));
            t[2] = s14(x.f(block + 0x160 + 4 * i, 0, 13));
            t[3] = s11(x.f(block + 0x1E0 + 4 * i, 0, 10));
        };
        struct Telling {
            int table;  // 0 run-time, 1 default, 2 rear-stereo
            uint32_t row;
            int32_t taps[4];
        };
        // The run-time rows follow the cubic kernel at phase row / 32. Row 16 is phase 0.5, with
        // distances 1.5, 0.5, 0.5 and 1.5: -0.0625 * 4096 = -256 and 0.5625 * 4096 = 2304.
        const Telling telling[] = {{0, 0, {0, 4096, 0, 0}},           {0, 16, {-256, 2304, 2304, -256}},
                                   {0, 4, {-196, 3948, 372, -28}},    {1, 0, {0, 4096, 0, 0}},
                                   {1, 1, {-87, 4074, 113, -4}},      {1, 16, {-248, 2216, 2392, -264}},
                                   {1, 31, {0, 34, 4094, -31}},       {2, 4, {-262, 3736, 688, -66}},
                                   {2, 12, {-295, 2851, 1737, -197}}, {2, 30, {-5, 122, 4071, -92}}};
        // Tables 1 and 2 are written to the same scaler, so each must be checked before the next
        // iteration overwrites it.
        for (int table = 0; table < 3; ++table) {
            if (table == 0) path.FillPolyPhaseFilterTable_Iscl0_Stereo();
            if (table == 1) path.FillPolyPhaseFilterTable_Default(kIscl1);
            if (table == 2) path.FillPolyPhaseTable_RearStereo_FirstPass(kIscl1);
            const uint32_t block = table == 0 ? kIscl0 : kIscl1;
            for (uint32_t i = 0; i < 32; ++i) {
                int32_t t[4];
                row(block, i, t);
                // Rounding each tap separately can move the sum by one: row 31 of the default
                // table gives 0 + 34 + 4094 - 31 = 4097.
                EXPECT_NEAR(t[0] + t[1] + t[2] + t[3], 4096, 1) << table << " row " << i;
            }
            for (const Telling& k : telling)
                if (k.table == table) {
                    int32_t t[4];
                    row(block, k.row, t);
                    for (int j = 0; j < 4; ++j) EXPECT_EQ(t[j], k.taps[j]) << table << " row " << k.row << " tap " << j;
                }
        }
        // The whole word is compared to show that the sign does not spill above bit 10. Row 4 lies
        // at 4 * 4 = 16 bytes.
        EXPECT_EQ(x.w(kIscl1 + 0x60 + 16), 0x6FAu);  // -262 as a whole word
    });
}

TEST(DepthFills, StageDmaRulesUpscaleLimitAndPackModes) {
    Camera rig;
    rig.run([&] {
        RUUserParams user{};
        RUCamCalibFull calib;
        auto regs = std::make_unique<zuririRegs_t>();
        struct Case {
            uint16_t width, height;
            uint32_t stride, outWidth, outHeight;
        };
        const Case cases[] = {{2, 640, 1, 0, 10},
                              {3, 640, 1, 0, 10},
                              {0, 640, 0, 0, 0},
                              {1, 640, 0, 0, 0},
                              {1280, 480, 10, 320 * 1, 480}};
        // Widths 0 and 1 produce an all-zero record, and widths 2 and 3 give a width of 0 with a
        // stride of 1. The 1280 case is the ordinary one: 1280 / 4 = 320 with the height kept.
        for (const Case& k : cases) {
            PceStage_ZuririOnlySparse stage(1, &user, calib, regs.get());
            // The sizes are put straight into calc and only this one step is called, so the result
            // depends on nothing else the stage computes.
            stage.calc.rmaSize[1][0] = k.width;
            stage.calc.rmaSize[1][1] = k.height;
            stage.CalculateDmaParams_NonStereo();
            EXPECT_EQ(stage.calc.rma[1].stride, k.stride) << k.width;
            EXPECT_EQ(stage.calc.rma[1].width, k.outWidth) << k.width;
            EXPECT_EQ(stage.calc.rma[1].height, k.outHeight) << k.width;
        }
        user.scaledOutput = user.cropEnable = 1;
        user.cropXStart = 0;
        // The last column and row are inclusive, so the crop is 319 - 0 + 1 = 320 wide and 480
        // high. An output width of 320 is then accepted and 321 refused.
        user.cropXLast = 319;
        user.cropYStart = 0;
        user.cropYLast = 479;
        PceStage_ZuririOnlySparse stage(0, &user, calib, regs.get());
        stage.calc.outHeight = 100;
        stage.calc.outWidth = 320;
        EXPECT_TRUE(stage.IsUpscaleRatioWithinLimits());
        stage.calc.outWidth = 321;
        EXPECT_FALSE(stage.IsUpscaleRatioWithinLimits());
        user.inputBitDepth = 12;
        user.altPacking = 1;
        // A marker that is not an expected mode, so the 4 below must have been written by the
        // call.
        stage.calc.pre0PackMode = 77;
        stage.CalculateRmaPre0PackMode();
        EXPECT_EQ(stage.calc.pre0PackMode, 4u);
        user.inputBitDepth = 11;
        stage.CalculateRmaPre0PackMode();
        EXPECT_EQ(stage.calc.pre0PackMode, 4u);
    });
}

TEST(DepthFills, EveryPresetGetsItsPathAndEachPathItsWiring) {
    Camera rig;
    rig.run([&] {
        // One register field that tells a preset's path from the others: the preset, the path type
        // it must get, and the value bits lo to hi must hold after RunPath.
        struct Want {
            RUStage stage;
            PathType type;
            uint32_t offset;
            unsigned lo, hi;
            uint32_t value;
        };
        const Want wants[] = {
            {19, 0x0099, kTop + 0x74, 0, 3, 5},
            {29, 0x0099, kPpcommon + 0x30, 0, 4, 0x10},
            {19, 0x0099, kDr0, 12, 12, 1},
            {19, 0x0099, kDr1, 12, 12, 0},
            {19, 0x0099, kIscl1, 29, 31, 1},
            {11, 0x0090, kIscl0, 29, 31, 2},
            {11, 0x0090, kIscl1, 29, 31, 1},
            {11, 0x0090, kIscl1 + 0x14, 0, 17, 0x20000},
            {11, 0x0090, kTop + 0xC4, 0, 31, 552u << 16 | 656},
            {11, 0x0090, kDr1, 12, 12, 1},
            {23, 0x1755, kPpcommon + 0x48, 4, 19, 0x1FFF},
            {28, 0x1755, kWmaCommon + 0x28, 0, 1, 2},
            {25, 0x1755, kRgs1, 12, 17, 5},
            {12, 0x1725, kIscl1, 29, 31, 5},
            {13, 0x1725, kRgs1 + 0xBC, 0, 24, 0x800},
            {12, 0x1725, kTop + 0x78, 7, 7, 1},
            {20, 0x3722, kIscl0, 29, 31, 5},
            {21, 0x3722, kTop + 0x74, 0, 3, 0xD},
            {30, 0x3722, kPpcommon + 0x48, 0, 2, 3},
            {9, 0x0F05, kRgs0, 20, 20, 1},
            {7, 0x1F05, kRgs1, 12, 17, 7},
        };
        for (const Want& k : wants) {
            Fixture x;
            // Width and height differ so that their order shows. Preset 11 expects 552 << 16 |
            // 656, with the width in the upper half, the opposite of the write channels' size
            // word.
            x.user.outputWidth = 552;
            x.user.outputHeight = 656;
            x.user.depthScale = 3.15;
            x.calc->scaleRatio = 1;
            // CreatePath hands over ownership of the path. The null check that follows must stop
            // the test, because the next lines dereference the pointer.
            std::unique_ptr<PcePath> path(CreatePath(k.stage, &gStageParams[k.stage], &x.user, *x.calc, x.regs.get()));
            ASSERT_TRUE(path) << k.stage;
            EXPECT_EQ(path->pathType, k.type) << k.stage;
            EXPECT_EQ(path->RunPath(), 0u);
            EXPECT_EQ(x.f(k.offset, k.lo, k.hi), k.value) << "preset " << k.stage << std::hex << " word 0x" << k.offset;
        }
        Fixture x;
        // These presets have no path and yield null. The parameter row passed along is merely a
        // valid pointer.
        for (RUStage none : {18u, 22u, 31u})
            EXPECT_EQ(CreatePath(none, &gStageParams[0], &x.user, *x.calc, x.regs.get()), nullptr);
        // The transposed scaler's phase for depth scale 3.15.
        std::unique_ptr<PcePath> rot(CreatePath(11, &gStageParams[11], &x.user, *x.calc, x.regs.get()));
        // Set after the path was created: the fill reads the user parameters through the pointer,
        // so it sees the new value.
        x.user.depthScale = 3.15;
        rot->FillIsclSpecific();
        // (1.075 / 3.15 - 1) * 131072 rounds to -86341, which is 0x3FFEAEBB in 30 bits. A depth
        // scale of 1 would give exactly -1.
        EXPECT_EQ(x.f(kIscl1 + 0x0C, 0, 29),
                  static_cast<uint32_t>(RoundHalfAway(((3.15 / 2 - 0.5) / 3.15 - 1) * 131072)) & 0x3FFFFFFF);
    });
}

TEST(DepthFills, OutputRequestsAndLongStageSwitchesSetTheWriteCommonWords) {
    Camera rig;
    rig.run([&] {
        struct Case {
            uint16_t mask;
            uint8_t longStages, fullRange;
            // longStages selects between two sets of the last three values. Once it is on,
            // fullRange changes w0C from 2 to 1 and w14 from 0 to 0x7FFF, while w08 stays 3.
            uint32_t enables, tiled3, w08, w0C, w14;
        };
        // Request bits 0, 1, 2, 5, 8, 9, 10 -> enable bits 1, 0, 2, 5, 8, 9, 10;
        // bit 3 the tiled output of channel 3 (and its enable in this path),
        // bit 4 enable bit 4.
        const Case cases[] = {
            {0x0001, 0, 0, 1u << 1, 0, 0, 1, 0x1FFF}, {0x0002, 1, 0, 1u << 0, 0, 3, 2, 0},
            {0x0004, 1, 1, 1u << 2, 0, 3, 1, 0x7FFF}, {0x0008, 0, 0, 1u << 3, 1, 0, 1, 0x1FFF},
            {0x0010, 0, 0, 1u << 4, 0, 0, 1, 0x1FFF}, {0x0720, 0, 0, 1u << 5 | 7u << 8, 0, 0, 1, 0x1FFF},
        };
        for (const Case& k : cases) {
            Fixture x;
            x.user.outputMask = k.mask;
            x.user.longStages = k.longStages;
            x.user.longStagesFullRange = k.fullRange;
            PcePath_Scaler_DR_RG_Post3 path(0x1F05, &x.row, &x.user, *x.calc, x.regs.get());
            path.FillDmaSpecific();
            // The whole word is compared, so an enable that was not requested fails as well.
            // Request bits 0 and 1 change places: mask 0x0001 must give 2, and mask 0x0002 must
            // give 1.
            EXPECT_EQ(x.w(kWmaCommon), k.enables) << std::hex << k.mask;
            EXPECT_EQ(x.f(kWmaCommon + 0x2C, 0, 0), k.tiled3) << std::hex << k.mask;
            EXPECT_EQ(x.f(kWmaCommon + 0x30, 0, 0), k.mask >> 4 & 1u) << std::hex << k.mask;
            EXPECT_EQ(x.f(kWmaCommon + 0x08, 0, 1), k.w08);
            EXPECT_EQ(x.f(kWmaCommon + 0x18, 0, 1), k.w08);
            EXPECT_EQ(x.f(kWmaCommon + 0x0C, 24, 25), k.w0C);
            EXPECT_EQ(x.f(kWmaCommon + 0x14, 0, 15), k.w14);
            // These last fields are the same in every case and depend on neither the mask nor the
            // long-stage switches.
            EXPECT_EQ(x.f(kWmaCommon + 0x1C, 24, 25), 2u);
            EXPECT_EQ(x.f(kWmaCommon + 0x7C, 0, 1), 3u);
            EXPECT_EQ(x.f(kWmaCommon + 0x7C, 8, 8), 1u);
        }
    });
}

}  // namespace
}  // namespace camtest
