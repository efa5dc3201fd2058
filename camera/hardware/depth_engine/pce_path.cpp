#include "camera/hardware/depth_engine/pce_path.h"

#include <math.h>

#include <initializer_list>
#include <new>

#include "camera/hardware/depth_engine/reg_field.h"

using namespace zuriri;

const sWmaBinding kWmaBinding[15] = {{0x1F0A8, 2, 0x04600000},  {0x1F140, 5, 0x03C00000},  {0x1F170, 6, 0},
                                     {0x1F1A0, 7, 0},           {0x1F1D0, 8, 0x01E00000},  {0x1F200, 9, 0x05000000},
                                     {0x1F230, 10, 0x05A00000}, {0x1F260, 11, 0},          {0x1F290, 12, 0x0C800000},
                                     {0x1F2C0, 13, 0x0D200000}, {0x1F2F0, 14, 0x0DC00000}, {0x1F040, 1, 0x03200000},
                                     {0x1F074, 0, 0x02800000},  {0x1F0D8, 3, 0x06400000},  {0x1F10C, 4, 0x06E00000}};
const uint32_t kRmaFixedAddress[7] = {0x00A00000, 0x01400000, 0, 0x0F000000, 0x0FA00000, 0x10400000, 0};

namespace {

FillContext contextOf(const PceStageParams* s, const RUUserParams* u, const CalcParams& c) { return {s, u, &c}; }

// The 4-tap cubic row for fractional position p, in 4096ths.
void cubicRow(double p, int64_t taps[4]) {
    for (int t = 0; t < 4; ++t) taps[t] = RoundHalfAway(4096 * JustCubic(t - 1 - p));
}

void writeRow(RegBlock b, uint32_t i, double p) {
    int64_t c[4];
    cubicRow(p, c);
    SetField(b[0x60 + 4 * i], 0, 10, c[0]);
    SetField(b[0xE0 + 4 * i], 0, 13, c[1]);
    SetField(b[0x160 + 4 * i], 0, 13, c[2]);
    SetField(b[0x1E0 + 4 * i], 0, 10, c[3]);
}

}  // namespace

PcePath::PcePath(PathType type, const PceStageParams* s, const RUUserParams* u, const CalcParams& c, zuririRegs_t* r)
    : pathType(type),
      stageParams(s),
      userParams(u),
      calc(c),
      regs(r),
      iscl0(contextOf(s, u, c), r, kIscl0, c.isclCoeff[0]),
      iscl1(contextOf(s, u, c), r, kIscl1, c.isclCoeff[1]),
      dr0(contextOf(s, u, c), r, kDr0),
      dr1(contextOf(s, u, c), r, kDr1),
      rgs0(contextOf(s, u, c), r, kRgs0, &c.rgs[0]),
      rgs1(contextOf(s, u, c), r, kRgs1, &c.rgs[1]),
      rma{},
      wma{} {
    for (uint32_t k = 0; k < 7; ++k)
        rma[k] = new (std::nothrow) RmaBlock(contextOf(s, u, c), r, kRmaChannel0 + kRmaStride * k, &c.rma[k]);
    for (uint32_t k = 0; k < 15; ++k)
        wma[k] = new (std::nothrow) WmaBlock(contextOf(s, u, c), r, kWmaBinding[k].block, &c.wma[k], k >= 11);
}

PcePath::~PcePath() {
    for (RmaBlock* b : rma) delete b;
    for (WmaBlock* b : wma) delete b;
}

uint32_t PcePath::RunPath() {
    Prepare();
    uint32_t status = FillDmaSpecific();
    if (status == 0) status = FillPpcommonSpecific();
    if (status == 0) status = FillRgSpecific();
    if (status == 0) status = FillRgsSpecific();
    if (status == 0 && (pathType & pathbits::kRgs0)) status = rgs0.FillBlock();
    if (status == 0 && (pathType & pathbits::kRgs1)) status = rgs1.FillBlock();
    if (status == 0) status = FillIsclSpecific();
    status = status == 0 && (pathType & pathbits::kIscl0) ? iscl0.FillBlock() : iscl0.FillDisabledBlock();
    status = status == 0 && (pathType & pathbits::kIscl1) ? iscl1.FillBlock() : iscl1.FillDisabledBlock();
    if (status == 0) {
        status = FillDrSpecific();
        if (status == 0 && (pathType & pathbits::kDr0)) status = dr0.FillBlock();
        if (status == 0 && (pathType & pathbits::kDr1)) status = dr1.FillBlock();
    }
    for (uint32_t k = 0; k < 7; ++k) {
        if (!rma[k]) return 1;
        if (kRmaFixedAddress[k]) rma[k]->FillBlock(kRmaFixedAddress[k] / 64);
        else rma[k]->FillBlock();
    }
    for (uint32_t k = 0; k < 15; ++k) {
        if (!wma[k]) return 1;
        if (kWmaBinding[k].fixedAddress) wma[k]->FillBlock(kWmaBinding[k].fixedAddress / 64);
        else wma[k]->FillBlock();
    }
    return status;
}

uint32_t PcePath::RunShortenedPath() {
    uint32_t status = 0;
    if (pathType & pathbits::kRgs1) status = rgs1.FillBlock();
    else SetBit(Block(kRgs1)[0x00], 0, false);
    SetField(Block(kPpcommon)[0x50], 12, 13, calc.rfvMode & 3);
    (void)FillPpcommonSpecific();
    return status;
}

void PcePath::FillPolyPhaseFilterTable_Iscl0_Stereo() {
    for (uint32_t i = 0; i < 32; ++i) writeRow(Block(kIscl0), i, i / 32.0);
}

void PcePath::FillPolyPhaseFilterTable_Default(uint32_t isclBlock) {
    for (uint32_t i = 0; i < 32; ++i) {
        const bool exact = i == 0 || i == 4 || i == 12 || i == 20 || i == 28;
        writeRow(Block(isclBlock), i, exact ? i / 32.0 : (2 * i + 1) / 64.0);
    }
}

void PcePath::FillPolyPhaseTable_RearStereo_FirstPass(uint32_t isclBlock) {
    const RegBlock b = Block(isclBlock);
    for (uint32_t i = 0; i < 32; ++i) {
        const double p = i < 4 ? 0 : i < 10 ? 0.2 : i < 16 ? 0.4 : i < 23 ? 0.6 : i < 29 ? 0.8 : 0.95;
        int64_t c[4];
        cubicRow(p, c);
        b[0x60 + 4 * i] = static_cast<uint32_t>(c[0]) & 0x7FF;
        b[0xE0 + 4 * i] = static_cast<uint32_t>(c[1]) & 0x3FFF;
        b[0x160 + 4 * i] = static_cast<uint32_t>(c[2]) & 0x3FFF;
        b[0x1E0 + 4 * i] = static_cast<uint32_t>(c[3]) & 0x7FF;
    }
}

void PcePath::FillDr_StereoCommon(uint32_t drBlock) {
    const RegBlock b = Block(drBlock);
    for (unsigned bit : {11u, 13u, 15u, 16u}) SetBit(b[0x00], bit, false);
    SetField(b[0x48], 0, 7, 0);
    SetField(b[0x4C], 0, 1, 0);
}

void PcePath::FillRfvCommon() {
    const RegBlock b = Block(kRgs0);
    for (unsigned bit : {5u, 7u, 18u, 19u}) SetBit(b[0x00], bit, true);
    SetField(b[0x10], 24, 31, 4);
    SetField(b[0x14], 24, 31, 4);
    SetField(b[0x94], 1, 11, 0x35B);
}

void PcePath::FillRgbRgsCommon() {
    const RegBlock b = Block(kRgs1);
    SetBit(b[0x00], 7, false);
    SetBit(b[0x00], 18, false);
    SetField(b[0x10], 24, 31, 1);
    SetField(b[0x14], 24, 31, 1);
    SetBit(b[0x94], 0, false);
    SetField(b[0x94], 2, 11, 0x143);
}

void PcePath::FillDma_WmaCommon() {
    const RegBlock w = Block(kWmaCommon);
    const uint16_t mask = userParams->outputMask;
    struct Map {
        unsigned request, enable;
    };
    const Map maps[] = {{0, 1}, {1, 0}, {2, 2}, {5, 5}, {8, 8}, {9, 9}, {10, 10}};
    for (const Map& m : maps)
        if (mask >> m.request & 1) SetBit(w[0x00], m.enable, true);
    if (mask >> 3 & 1) SetBit(w[0x2C], 0, true);
    SetBit(w[0x7C], 8, true);
}

void PcePath::FillDma_CommonLongStages() {
    const RegBlock w = Block(kWmaCommon);
    if (!userParams->longStages) {
        SetField(w[0x08], 0, 1, 0);
        SetField(w[0x18], 0, 1, 0);
        SetField(w[0x0C], 24, 25, 1);
        SetField(w[0x14], 0, 15, 0x1FFF);
    } else {
        SetField(w[0x08], 0, 1, 3);
        SetField(w[0x18], 0, 1, 3);
        if (userParams->longStagesFullRange) {
            SetField(w[0x0C], 24, 25, 1);
            SetField(w[0x14], 0, 15, 0x7FFF);
        } else {
            SetField(w[0x0C], 24, 25, 2);
        }
    }
    SetField(w[0x1C], 24, 25, 2);
}

void PcePath::SetIsclGeometry(uint32_t isclBlock, uint32_t inW, uint32_t inH, uint32_t outW, uint32_t outH, double s,
                              double a) {
    const RegBlock b = Block(isclBlock);
    SetField(b[0x04], 0, 10, inW - 1);
    SetField(b[0x04], 16, 27, inH - 1);
    SetField(b[0x08], 0, 11, outW - 1);
    SetField(b[0x08], 16, 27, outH - 1);
    SetField(b[0x1C], 16, 27, inH - 1);
    const double phase = ldexp(a * s + s / 2 - 0.5 - 1, 17), step = ldexp(s, 17);
    SetFieldRound(b[0x0C], 0, 29, phase);
    SetFieldRound(b[0x10], 0, 29, phase);
    SetFieldRound(b[0x14], 0, 17, step);
    SetFieldRound(b[0x18], 0, 17, step);
}

void PcePath::FillRmaTopSizes() {
    const RegBlock top = Block(kTop);
    top[0xB0] = calc.rmaSize[0][0] | uint32_t{calc.rmaSize[0][1]} << 16;
    top[0xC4] = calc.rmaSize[1][0] | uint32_t{calc.rmaSize[1][1]} << 16;
}

void PcePath::SetUserStartBits() {
    const RegBlock top = Block(kTop);
    SetBit(top[0x3C], 0, userParams->startWord & 1);
    SetBit(top[0x40], 0, userParams->startWord & 1);
}

// ---- structured light

uint32_t PcePath_Scaler_DR_RG_Post3::FillDmaSpecific() {
    const RegBlock top = Block(kTop), w = Block(kWmaCommon);
    SetBit(top[0x74], 7, false);
    SetField(top[0x78], 0, 3, 0xD);
    SetBit(top[0x78], 7, false);
    FillRmaTopSizes();
    SetUserStartBits();
    const uint16_t mask = userParams->outputMask;
    if (mask >> 3 & 1) SetBit(w[0x00], 3, true);
    if (mask >> 4 & 1) {
        SetBit(w[0x30], 0, true);
        SetBit(w[0x00], 4, true);
    }
    SetField(w[0x7C], 0, 1, 3);
    FillDma_WmaCommon();
    FillDma_CommonLongStages();
    SetBit(Block(0x1F040)[0x00], 0, true);
    return 0;
}

uint32_t PcePath_Scaler_DR_RG_Post3::FillIsclSpecific() {
    const RegBlock b = Block(kIscl0);
    if (userParams->phaseShift == 0 && stageParams->scaleRatio == 1.0) {
        SetBit(b[0x00], 0, true);
        SetField(b[0x00], 29, 31, 2);
    } else {
        SetField(b[0x00], 29, 31, 1);
    }
    const CamParams* src = calc.isclSourceCam ? calc.isclSourceCam : &calc.refCam;
    SetIsclGeometry(kIscl0, src->procWidth, src->procHeight, src->sourceWidth, src->sourceHeight, calc.isclStep,
                    userParams->phaseShift);
    SetField(b[0x1C], 16, 27, src->procHeight - 1);
    iscl1.FillDisabledBlock();
    FillPolyPhaseFilterTable_Default(kIscl0);
    return 0;
}

uint32_t PcePath_Scaler_DR_RG_Post3::FillDrSpecific() {
    SetBit(Block(kDr0)[0x00], 15, true);
    SetBit(Block(kDr0)[0x00], 16, true);
    SetBit(Block(kDr1)[0x00], 17, true);
    return 0;
}

uint32_t PcePath_Scaler_DR_RG_Post3::FillRgSpecific() {
    const RegBlock rg = Block(kRg);
    SetBit(rg[0xA4], 28, true);
    SetField(rg[0xAC], 16, 23, 0);
    SetBit(rg[0xAC], 0, false);
    SetField(rg[0xC4], 16, 26, calc.picCam.sourceHeight - 1);
    return 0;
}

uint32_t PcePath_Scaler_DR_RG_Post3::FillRgsSpecific() {
    FillRfvCommon();
    const RegBlock r0 = Block(kRgs0), r1 = Block(kRgs1);
    if (pathType & pathbits::kRgs1) {
        FillRgbRgsCommon();
        for (uint32_t o : {0xBCu, 0xC0u, 0x118u, 0x11Cu}) SetField(r1[o], 0, 24, 0);
        SetBit(r0[0x00], 20, false);
        SetBit(r1[0x00], 1, true);
        SetBit(r1[0x00], 5, true);
        SetBit(r1[0x00], 2, false);
        SetField(r1[0x00], 12, 17, 7);
    } else {
        SetBit(r1[0x00], 0, false);
        SetBit(r0[0x00], 20, true);
    }
    return 0;
}

uint32_t PcePath_Scaler_DR_RG_Post3::FillPpcommonSpecific() {
    const RegBlock pc = Block(kPpcommon), pp8 = Block(kPp0 + 8 * kPpStride);
    SetBit(pc[0x28], 2, false);
    SetBit(pc[0x2C], 2, false);
    SetField(pc[0x10], 0, 1, 0);
    SetField(pp8[0x00], 8, 10, 4);
    SetBit(pp8[0x00], 0, true);
    pp8[0x30] = 0x3FC00000;
    pp8[0x10] = uint32_t{pp8.Half(0x12)} << 16;
    pp8[0x20] = uint32_t{pp8.Half(0x22)} << 16;
    SetBit(pc[0x30], 4, true);
    return 0;
}
