// The path classes of the stereo and rear-stereo presets, and the map from
// preset to path.
#include <math.h>

#include <initializer_list>
#include <new>

#include "camera/hardware/depth_engine/pce_path.h"
#include "camera/hardware/depth_engine/reg_field.h"

using namespace zuriri;

namespace {
// Rounds up to a multiple of 8: 640 stays 640, while 641 or 640.1 becomes 648. A floating-point
// product that lands slightly above a multiple therefore grows by a whole step.
uint32_t up8(double x) { return static_cast<uint32_t>(8 * ceil(x / 8)); }
}  // namespace

// Brings both DR units up the same way and then tells them apart by bit 12. In this file a unit
// that gets FillDr_StereoCommon has bit 17 cleared, and a unit that is left out has it set.
void PcePath::StereoDrUnits() {
    for (uint32_t dr : {kDr0, kDr1}) {
        SetBit(Block(dr)[0x00], 17, false);
        FillDr_StereoCommon(dr);
        // FillDrCommon writes this field for kDr0 alone, so kDr1 depends on the write here.
        SetField(Block(dr)[0x00], 20, 31, 0xFFF);
    }
    // Written after FillDr_StereoCommon so that these values stand whatever that call leaves in
    // bit 12. A path that wants another value must write it after this method returns.
    SetBit(Block(kDr0)[0x00], 12, true);
    SetBit(Block(kDr1)[0x00], 12, false);
}

// The caller passes a last row index, so the height it subtracts from must be at least 1. The
// field is 11 bits wide, which limits the index to 2047.
void PcePath::RearRgSpecific(uint32_t rgHeightMinus1) {
    const RegBlock rg = Block(kRg);
    SetBit(rg[0xA4], 28, true);
    SetField(rg[0xAC], 20, 23, 0);
    SetField(rg[0xAC], 16, 19, 0xF);
    SetBit(rg[0xAC], 0, true);
    SetField(rg[0xC4], 16, 26, rgHeightMinus1);
}

// Needs FillPpcommonCommon to have run, because it reads back the size halves written there for
// unit 8. RunStage keeps that order by running the path last.
void PcePath::Pp8Post() {
    const RegBlock pp8 = Block(kPp0 + 8 * kPpStride);
    SetField(pp8[0x00], 8, 10, 4);
    SetBit(pp8[0x00], 0, true);
    pp8[0x30] = 0x3FC00000;
    // Keeps the half stored at 0x12 as the upper 16 bits and zeroes the lower 16. With a source
    // width of 640 the half holds 639, and the word becomes 0x027F0000.
    pp8[0x10] = uint32_t{pp8.Half(0x12)} << 16;
    pp8[0x20] = uint32_t{pp8.Half(0x22)} << 16;
}

// A negative bit0 leaves bit 0 of the block as it was, zero clears it and a positive value sets
// it. The mode field has three bits, so it takes 0 to 7.
void PcePath::SetMode(uint32_t isclBlock, uint32_t mode, int bit0) {
    SetField(Block(isclBlock)[0x00], 29, 31, mode);
    if (bit0 >= 0) SetBit(Block(isclBlock)[0x00], 0, bit0 != 0);
}

// ---- two scalers, two refinement units

uint32_t PcePath_SCL01_DR01_ROT01::FillDmaSpecific() {
    const RegBlock top = Block(kTop), w = Block(kWmaCommon);
    FillRmaTopSizes();
    for (uint32_t o : {0x74u, 0x78u}) {
        // FillDmaCommon has already put the computed pack modes in these four bits. The path runs
        // after it, so 5 replaces them for both words.
        SetField(top[o], 0, 3, 5);
        SetBit(top[o], 7, false);
        SetBit(top[o], 8, false);
    }
    SetUserStartBits();
    SetBit(w[0x2C], 0, true);
    SetBit(w[0x30], 0, true);
    for (uint32_t o : {0x00u, 0x7Cu}) {
        SetBit(w[o], 3, true);
        SetBit(w[o], 4, true);
    }
    return 0;
}

// Unit 0 scales the reference camera's image and unit 1 the picture camera's, both by the same
// isclStep. The step is a divisor here and must not be zero.
uint32_t PcePath_SCL01_DR01_ROT01::FillIsclSpecific() {
    const double s = calc.isclStep;
    for (uint32_t unit = 0; unit < 2; ++unit) {
        const uint32_t block = unit ? kIscl1 : kIscl0;
        const CamParams& cam = unit ? calc.picCam : calc.refCam;
        SetMode(block, 1, 0);
        const uint32_t w = cam.sourceWidth, h = cam.sourceHeight;
        // The output size is the source size divided by the step, to the nearest integer: 1000 at
        // a step of 1.5 gives 666.67 and so 667. The unrounded step still goes to SetIsclGeometry.
        SetIsclGeometry(block, w, h, static_cast<uint32_t>(RoundHalfAway(w / s)),
                        static_cast<uint32_t>(RoundHalfAway(h / s)), s);
        SetField(Block(block)[0x1C], 0, 11, 0);
        SetField(Block(block)[0x00], 8, 10, 0);
        FillPolyPhaseTable_RearStereo_FirstPass(block);
    }
    return 0;
}

uint32_t PcePath_SCL01_DR01_ROT01::FillDrSpecific() {
    StereoDrUnits();
    return 0;
}

uint32_t PcePath_SCL01_DR01_ROT01::FillRgSpecific() {
    // This path runs without the rear RG setup, so the bit that RearRgSpecific sets is cleared.
    SetBit(Block(kRg)[0xA4], 28, false);
    return 0;
}

uint32_t PcePath_SCL01_DR01_ROT01::FillPpcommonSpecific() {
    const RegBlock pc = Block(kPpcommon);
    SetField(pc[0x28], 0, 2, 1);
    SetField(pc[0x2C], 0, 2, 1);
    SetField(pc[0x30], 0, 4, 0x10);
    return 0;
}

// ---- scaler 1 on the transposed image

uint32_t PcePath_SCL1_DR1_ROT1::FillDmaSpecific() {
    const RegBlock top = Block(kTop), w = Block(kWmaCommon);
    top[0xB0] = 0;
    // Width goes in the upper half and height in the lower, the reverse of the second-pass paths
    // below, because the image is transposed. An output of 640 by 480 gives 0x028001E0.
    top[0xC4] = uint32_t{userParams->outputWidth} << 16 | userParams->outputHeight;
    SetBit(top[0x74], 7, false);
    SetBit(top[0x78], 7, false);
    SetBit(top[0x3C], 0, false);
    // Just the lowest bit of startWord is used, and it goes to 0x40; the matching bit at 0x3C is
    // cleared above.
    SetBit(top[0x40], 0, userParams->startWord & 1);
    SetBit(w[0x2C], 0, false);
    SetBit(w[0x30], 0, true);
    SetBit(w[0x00], 4, true);
    SetBit(w[0x7C], 4, true);
    FillDma_CommonLongStages();
    SetBit(Block(0x1F040)[0x00], 0, true);
    return 0;
}

void PcePath_SCL1_DR1_ROT1::FillPolyPhaseTable() {
    // Rows at (2i + 1)/64, the table of constants the unit takes.
    for (uint32_t i = 0; i < 32; ++i) {
        int64_t c[4];
        // The four taps sit at offsets -1, 0, 1 and 2 from the row's phase. Row 0 has phase 1/64,
        // so the cubic is taken at -1.015625, -0.015625, 0.984375 and 1.984375. A weight of 1.0
        // becomes 4096.
        for (int t = 0; t < 4; ++t) c[t] = RoundHalfAway(4096 * JustCubic(t - 1 - (2 * i + 1) / 64.0));
        const RegBlock b = Block(kIscl1);
        // The table is stored by tap, not by row: 32 words for one tap, then 32 for the next. Row
        // 31 of this tap is at 0xDC, just before the next tap starts at 0xE0. The outer taps have
        // 11-bit fields, the inner ones 14.
        SetField(b[0x60 + 4 * i], 0, 10, c[0]);
        SetField(b[0xE0 + 4 * i], 0, 13, c[1]);
        SetField(b[0x160 + 4 * i], 0, 13, c[2]);
        SetField(b[0x1E0 + 4 * i], 0, 10, c[3]);
    }
}

uint32_t PcePath_SCL1_DR1_ROT1::FillIsclSpecific() {
    iscl0.FillDisabledBlock();
    SetMode(kIscl1, 1, 0);
    const RegBlock b = Block(kIscl1);
    const uint32_t w = userParams->outputWidth, h = userParams->outputHeight;
    // Sizes are stored as last indices, so both must be at least 1. This field has 11 bits and
    // holds a height of up to 2048, while the width fields have 12.
    SetField(b[0x04], 0, 10, h - 1);
    SetField(b[0x04], 16, 27, w - 1);
    SetField(b[0x08], 0, 11, h - 1);
    SetField(b[0x08], 16, 27, w - 1);
    SetField(b[0x1C], 16, 27, w - 1);
    SetField(b[0x1C], 0, 11, 0);
    const double r = userParams->depthScale;
    // The start phase in units of 2^-17. A depthScale of 1 gives -1, stored as -131072; a scale of
    // 2 gives 0.25 - 1 = -0.75, stored as -98304. The scale must not be zero.
    const double phase = ldexp((r / 2 - 0.5) / r - 1, 17);
    SetFieldRound(b[0x0C], 0, 29, phase);
    SetFieldRound(b[0x10], 0, 29, phase);
    // 1 << 17 is a step of exactly 1.0 in the same units as the phase. The depth scale thus
    // changes where sampling starts but not the step.
    SetField(b[0x14], 0, 17, 1 << 17);
    SetField(b[0x18], 0, 17, 1 << 17);
    FillPolyPhaseTable();
    return 0;
}

// Only unit 1 is configured; unit 0 just has its bit 17 set. FillDrCommon covers kDr0 and not
// kDr1, so the 0xFFF field has to be written here.
uint32_t PcePath_SCL1_DR1_ROT1::FillDrSpecific() {
    SetBit(Block(kDr0)[0x00], 17, true);
    SetBit(Block(kDr1)[0x00], 17, false);
    SetBit(Block(kDr1)[0x00], 12, true);
    FillDr_StereoCommon(kDr1);
    SetField(Block(kDr1)[0x00], 20, 31, 0xFFF);
    return 0;
}

uint32_t PcePath_SCL1_DR1_ROT1::FillRgSpecific() {
    SetBit(Block(kRg)[0xA4], 28, false);
    return 0;
}

uint32_t PcePath_SCL1_DR1_ROT1::FillPpcommonSpecific() {
    const RegBlock pc = Block(kPpcommon);
    SetBit(pc[0x28], 0, false);
    SetBit(pc[0x28], 2, true);
    SetBit(pc[0x2C], 2, false);
    SetBit(pc[0x2C], 0, true);
    return 0;
}

// ---- rear stereo, non-diagonal

uint32_t PcePath_Scaler_DR_RG_Post2::FillDmaSpecific() {
    const RegBlock top = Block(kTop), w = Block(kWmaCommon);
    FillRmaTopSizes();
    SetBit(top[0x74], 7, false);
    SetBit(top[0x78], 7, false);
    SetUserStartBits();
    for (unsigned bit : {5u, 8u, 9u, 10u}) SetBit(w[0x7C], bit, true);
    SetField(w[0x28], 0, 1, 2);
    // The shift binds before the mask, so this tests bit 4 of outputMask. The bit is set when
    // asked for and otherwise left as it was, not cleared.
    if (userParams->outputMask >> 4 & 1) SetBit(w[0x30], 0, true);
    FillDma_WmaCommon();
    FillDma_CommonLongStages();
    return 0;
}

// Both scalers are disabled explicitly although the path's mask 0x1755 includes scaler bits
// (0x1755 & 0x33 is 0x11).
uint32_t PcePath_Scaler_DR_RG_Post2::FillIsclSpecific() {
    iscl0.FillDisabledBlock();
    iscl1.FillDisabledBlock();
    return 0;
}

uint32_t PcePath_Scaler_DR_RG_Post2::FillDrSpecific() {
    StereoDrUnits();
    // Has to follow StereoDrUnits, which sets this bit for kDr0 unconditionally. Here the lowest
    // bit of the preset's drSettings[4] decides it.
    SetBit(Block(kDr0)[0x00], 12, stageParams->drSettings[4] & 1);
    return 0;
}

uint32_t PcePath_Scaler_DR_RG_Post2::FillRgSpecific() {
    RearRgSpecific(calc.picCam.sourceHeight - 1);
    return 0;
}

uint32_t PcePath_Scaler_DR_RG_Post2::FillRgsSpecific() {
    const RegBlock r1 = Block(kRgs1);
    for (uint32_t o : {0xBCu, 0xC0u, 0x118u, 0x11Cu}) SetField(r1[o], 0, 24, 0);
    SetField(r1[0x00], 1, 2, 0);
    SetField(r1[0x00], 12, 17, 5);
    // FillRgsCommon configures kRgs0 for the paths that have either RGS bit. This path works with
    // kRgs1 and clears bit 0 of the other block.
    SetBit(Block(kRgs0)[0x00], 0, false);
    FillRgbRgsCommon();
    return 0;
}

uint32_t PcePath_Scaler_DR_RG_Post2::FillPpcommonSpecific() {
    const RegBlock pc = Block(kPpcommon);
    SetBit(pc[0x28], 2, true);
    SetBit(pc[0x2C], 2, true);
    SetBit(pc[0x30], 0, false);
    SetBit(pc[0x30], 2, false);
    SetBit(pc[0x30], 4, true);
    SetBit(pc[0x30], 5, true);
    SetField(pc[0x48], 0, 2, 0);
    SetField(pc[0x48], 4, 19, 0x1FFF);
    return 0;
}

// ---- RGB-infrared second pass

uint32_t PcePath_Unpacker0_Scaler1_DR_RG_Post2::FillDmaSpecific() {
    const RegBlock top = Block(kTop), w = Block(kWmaCommon);
    // The input can have fewer rows than the picture camera's processing height. FillIsclSpecific
    // and FillRgSpecific repeat this test, and the three must stay the same or the read, scaler
    // and RG heights will disagree.
    const bool fewer = calc.scaledInputRows < calc.picCam.procHeight;
    top[0xB0] = calc.rmaSize[0][0] | (fewer ? calc.scaledInputRows : calc.rmaSize[0][1]) << 16;
    top[0xC4] = calc.rmaSize[1][0] | uint32_t{calc.rmaSize[1][1]} << 16;
    SetBit(top[0x74], 7, false);
    // Replaces the pack mode from FillDmaCommon for 0x78 alone; the word at 0x74 keeps its
    // computed mode.
    SetField(top[0x78], 0, 3, 0xD);
    SetBit(top[0x78], 7, true);
    SetUserStartBits();
    if (userParams->outputMask >> 3 & 1) SetBit(w[0x00], 3, true);
    SetField(w[0x7C], 0, 1, 3);
    FillDma_WmaCommon();
    FillDma_CommonLongStages();
    SetBit(Block(0x1F040)[0x00], 0, true);
    return 0;
}

uint32_t PcePath_Unpacker0_Scaler1_DR_RG_Post2::FillIsclSpecific() {
    SetMode(kIscl0, 1, 0);
    const uint32_t W = calc.picCam.procWidth, H = calc.picCam.procHeight, n = calc.scaledInputRows;
    const double c = calc.scaleRatio;
    const bool fewer = n < H;
    // With fewer rows the height pair is scaledInputRows in and inputRows out. Otherwise the
    // output is the scaled height rounded up to 8: a ratio of 1.5 on 241 rows gives 361.5 and so
    // 368.
    const uint32_t inH = fewer ? n : H, outH = fewer ? calc.inputRows : up8(c * H);
    SetIsclGeometry(kIscl0, W, inH, up8(c * W), outH, 1 / c);
    SetMode(kIscl1, 5, 1);
    // Falls back to the reference camera when no source camera is chosen. FillPpcommonCommon makes
    // the same choice for its size limits, so the two must change together.
    const CamParams* src = calc.isclSourceCam ? calc.isclSourceCam : &calc.refCam;
    // Unit 1 takes its step from the preset row's ratio, unit 0 above from the computed ratio in
    // calc.
    SetIsclGeometry(kIscl1, src->procWidth, src->procHeight, src->sourceWidth, src->sourceHeight,
                    1 / stageParams->scaleRatio);
    FillPolyPhaseFilterTable_Iscl0_Stereo();
    FillPolyPhaseFilterTable_Default(kIscl1);
    return 0;
}

uint32_t PcePath_Unpacker0_Scaler1_DR_RG_Post2::FillDrSpecific() {
    SetBit(Block(kDr1)[0x00], 17, true);
    SetBit(Block(kDr0)[0x00], 12, false);
    SetBit(Block(kDr0)[0x00], 17, false);
    FillDr_StereoCommon(kDr0);
    return 0;
}

uint32_t PcePath_Unpacker0_Scaler1_DR_RG_Post2::FillRgSpecific() {
    const bool fewer = calc.scaledInputRows < calc.picCam.procHeight;
    // In the short case this is the last row of scaler 0's output, since that height is inputRows
    // too.
    RearRgSpecific(fewer ? calc.inputRows - 1 : calc.picCam.sourceHeight - 1);
    return 0;
}

uint32_t PcePath_Unpacker0_Scaler1_DR_RG_Post2::FillRgsSpecific() {
    const RegBlock r1 = Block(kRgs1);
    for (uint32_t o : {0xBCu, 0xC0u, 0x118u, 0x11Cu}) SetField(r1[o], 0, 24, 0x800);
    // Replaces the 18 that FillRgsCommon put in this field, which works because the path runs
    // after the common fills.
    SetField(r1[0x50], 0, 9, 0xF);
    SetField(r1[0x00], 1, 2, 0);
    SetBit(r1[0x00], 5, true);
    SetField(r1[0x00], 12, 17, 5);
    SetBit(Block(kRgs0)[0x00], 0, false);
    FillRgbRgsCommon();
    return 0;
}

uint32_t PcePath_Unpacker0_Scaler1_DR_RG_Post2::FillPpcommonSpecific() {
    const RegBlock pc = Block(kPpcommon);
    SetBit(pc[0x28], 2, false);
    SetBit(pc[0x2C], 2, false);
    // Writes bits 4 and 5 together: 4 becomes 1 and 5 becomes 0. The non-diagonal path sets both.
    SetField(pc[0x30], 4, 5, 1);
    SetField(pc[0x10], 0, 1, 0);
    Pp8Post();
    return 0;
}

// ---- rear-stereo second pass

uint32_t PcePath_Unpacker_RG_Post1::FillDmaSpecific() {
    const RegBlock top = Block(kTop), w = Block(kWmaCommon);
    // Height is in the upper half and width in the lower, so 640 by 480 gives 0x01E00280. The mask
    // stops a width above 16 bits from running into the height.
    top[0xB0] = calc.refCam.sourceHeight << 16 | (calc.refCam.sourceWidth & 0xFFFF);
    top[0xC4] = calc.picCam.sourceHeight << 16 | (calc.picCam.sourceWidth & 0xFFFF);
    SetField(top[0x74], 0, 3, 0xD);
    SetField(top[0x78], 0, 3, 0xD);
    SetBit(top[0x78], 7, true);
    SetUserStartBits();
    if (userParams->outputMask >> 4 & 1) SetBit(w[0x30], 0, true);
    SetField(w[0x28], 0, 1, 2);
    for (unsigned bit : {5u, 9u, 10u}) SetBit(w[0x7C], bit, true);
    FillDma_WmaCommon();
    FillDma_CommonLongStages();
    return 0;
}

uint32_t PcePath_Unpacker_RG_Post1::FillIsclSpecific() {
    const double c = calc.scaleRatio, s = calc.isclStep;
    const uint32_t W = calc.picCam.procWidth, H = calc.picCam.procHeight;
    SetMode(kIscl0, 5, 1);
    // Output sizes round up to 8, but the step comes from isclStep as it is and is not refitted to
    // the rounded size.
    SetIsclGeometry(kIscl0, W, H, up8(c * W), up8(c * H), s);
    SetMode(kIscl1, 5, 1);
    const CamParams* src = calc.isclSourceCam ? calc.isclSourceCam : &calc.refCam;
    SetIsclGeometry(kIscl1, src->procWidth, src->procHeight, src->sourceWidth, src->sourceHeight, s);
    FillPolyPhaseFilterTable_Iscl0_Stereo();
    FillPolyPhaseFilterTable_Default(kIscl1);
    return 0;
}

uint32_t PcePath_Unpacker_RG_Post1::FillDrSpecific() {
    // Neither DR unit is configured in this pass. The mask 0x3722 has none of the 0xCC bits, so
    // RunStage skips FillDrCommon as well.
    SetBit(Block(kDr0)[0x00], 17, true);
    SetBit(Block(kDr1)[0x00], 17, true);
    return 0;
}

uint32_t PcePath_Unpacker_RG_Post1::FillRgSpecific() {
    RearRgSpecific(calc.picCam.sourceHeight - 1);
    return 0;
}

uint32_t PcePath_Unpacker_RG_Post1::FillRgsSpecific() {
    const RegBlock r1 = Block(kRgs1);
    for (uint32_t o : {0xBCu, 0xC0u, 0x118u, 0x11Cu}) SetField(r1[o], 0, 24, 0);
    SetField(r1[0x00], 1, 2, 0);
    SetField(r1[0x00], 12, 17, 5);
    SetBit(Block(kRgs0)[0x00], 20, false);
    FillRgbRgsCommon();
    return 0;
}

uint32_t PcePath_Unpacker_RG_Post1::FillPpcommonSpecific() {
    const RegBlock pc = Block(kPpcommon);
    SetBit(pc[0x28], 2, true);
    SetBit(pc[0x2C], 2, true);
    SetBit(pc[0x30], 4, false);
    SetField(pc[0x48], 0, 2, 3);
    SetField(pc[0x48], 4, 19, 0x1FFF);
    return 0;
}

// The hex argument is the path's mask, whose bits decide which common fills RunStage makes. Null
// means either a preset without a path (18, 22 or above 30) or a failed allocation, and the caller
// cannot tell which. The caller owns the result until it hands it to SetPath.
PcePath* CreatePath(RUStage s, const PceStageParams* p, const RUUserParams* u, const CalcParams& c, zuririRegs_t* r) {
    if (s <= 8 || (s >= 14 && s <= 17)) return new (std::nothrow) PcePath_Scaler_DR_RG_Post3(0x1F05, p, u, c, r);
    if (s == 9 || s == 10) return new (std::nothrow) PcePath_Scaler_DR_RG_Post3(0x0F05, p, u, c, r);
    if (s == 11) return new (std::nothrow) PcePath_SCL1_DR1_ROT1(0x0090, p, u, c, r);
    if (s == 12 || s == 13) return new (std::nothrow) PcePath_Unpacker0_Scaler1_DR_RG_Post2(0x1725, p, u, c, r);
    if (s == 19 || s == 29) return new (std::nothrow) PcePath_SCL01_DR01_ROT01(0x0099, p, u, c, r);
    if (s == 20 || s == 21 || s == 30) return new (std::nothrow) PcePath_Unpacker_RG_Post1(0x3722, p, u, c, r);
    if (s >= 23 && s <= 28) return new (std::nothrow) PcePath_Scaler_DR_RG_Post2(0x1755, p, u, c, r);
    return nullptr;
}
