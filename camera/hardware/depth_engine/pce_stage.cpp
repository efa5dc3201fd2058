/*
 * Carries a depth preset from its constant row and the caller's request to register values.
 * CalculateStageParams fills calc through virtual steps, cameras first and then the blocks that
 * depend on them. RunStage checks those numbers, lets the path's mask choose the common fills, and
 * runs the path last so that it can overwrite what the fills wrote. Both CalculateStageParams and
 * SetPath therefore have to come before RunStage. The fills and the path work on one shared
 * register image, and a nonzero status from a fill ends the run.
 */
#include "camera/hardware/depth_engine/pce_stage.h"

#include <math.h>

#include <initializer_list>

#include "camera/hardware/depth_engine/reg_field.h"
#include "framework/log/logger.h"

using namespace zuriri;

// A preset number beyond the table uses row 0, while stage keeps the number it was given. The
// request and the calibration are held by pointer, so both must outlive the stage.
PceStage::PceStage(RUStage s, const RUUserParams* user, const RUCamCalibFull& c, zuririRegs_t* r)
    : stage(s),
      path(nullptr),
      stageParams(&gStageParams[s < kRUStageCount ? s : 0]),
      userParams(user),
      calib(&c),
      regs(r) {}

PceStage::~PceStage() { delete path; }

// The stage owns its path and deletes the previous one here, so p must not be the path it already
// holds. Null is accepted and makes RunStage return -1.
void PceStage::SetPath(PcePath* p) {
    delete path;
    path = p;
}

void PceStage::CalculateStageParams() {
    // The modes number the two RGS blocks before any virtual step runs, so an override that
    // receives one block can tell which it has.
    calc.rgs[0].mode = 0;
    calc.rgs[1].mode = 1;
    CalculateStageParamsSpecific();
}

void PceStage::CalculateStageParamsSpecific() {
    CalculateCameraParams();
    CalculateBlockParams();
}

// The output size comes first so that the later camera steps can use it. Subclasses fill in the
// empty steps and can count on this order.
void PceStage::CalculateCameraParams() {
    SetOutputRes();
    CalculateRefPicCameraParams();
    CalculateUsCamProj();
    CalculateTargetCameraParams();
    CalculateRfvCamsParams();
    CalculateOtherParams();
}

// Runs after the camera steps because the blocks read their results; CalculateRgParamsRefX, for
// example, takes picCam.procWidth.
void PceStage::CalculateBlockParams() {
    CalculatePredictionParams();
    CalculateDxcParams();
    CalculateGmsParams();
    CalculateRgParamsRefX();
    CalculateRgParams();
    for (RgsPerBlockParams& b : calc.rgs) {
        // The specific step goes first so that the common step can build on what it left in the
        // block.
        CalculateRgsParams_specific(b);
        CalculateRgsParams_Common(b);
    }
    CalculateS2dParams();
    CalculateIsclParams();
    CalculateDmaParams();
    CalculateDrParams();
}

void PceStage::SetOutputRes() {
    calc.outWidth = userParams->outputWidth;
    calc.outHeight = userParams->outputHeight;
}

void PceStage::CalculateGmsParams() {
    for (unsigned i = 0; i < 8; ++i) calc.gmsWindows[i] = static_cast<int16_t>(stageParams->gmsWindows[i]);
}

void PceStage::CalculateRgParamsRefX() {
    calc.rgRefXStart = 0;
    // The range is inclusive: a processing width of 640 gives 0 to 639. A width of 0 would wrap to
    // 65535.
    calc.rgRefXEnd = static_cast<uint16_t>(calc.picCam.procWidth - 1);
}

// Limits apply when the output is both scaled and cropped; otherwise the answer is true. It reads
// calc.outWidth and calc.outHeight, so SetOutputRes must have run.
bool PceStage::IsUpscaleRatioWithinLimits() const {
    const RUUserParams& u = *userParams;
    if (!u.scaledOutput || !u.cropEnable) return true;
    const double s = stageParams->scaleRatio;
    // The crop bounds are inclusive, hence the + 1. With s = 0.5 and a crop of 0 to 639 the
    // divisor is 0.5 * 640 * 0.5 = 160, so an output width of 320 gives exactly 2 and passes,
    // while 321 does not.
    const double w = calc.outWidth / (s * (u.cropXLast - u.cropXStart + 1) * 0.5);
    const double h = calc.outHeight / (s * (u.cropYLast - u.cropYStart + 1) * 0.5);
    return !(w > 2 || h > 2);
}

bool PceStage::CheckComputed() const {
    // Points at the first element of five 3x3 matrices, which the loop below walks as nine
    // consecutive doubles.
    const double* groups[] = {&calc.predHomography0[0][0], &calc.predHomography1[0][0], &calc.fundamentalMatrix[0][0],
                              &calc.dxcHomography0[0][0], &calc.dxcHomography1[0][0]};
    for (const double* g : groups)
        for (unsigned i = 0; i < 9; ++i)
            if (!isfinite(g[i])) return false;
    for (double v :
         {calc.searchMinX, calc.searchMaxX, calc.searchMinY, calc.searchMaxY, calc.dxcScale, calc.dxcMaxDisparity,
          calc.dxcAxis[0], calc.dxcAxis[1], calc.dxcAxis[2], calc.dxcAxis[3], calc.dxcOrigin0[0], calc.dxcOrigin0[1],
          calc.s2dScale, calc.s2dOffset, calc.invDepthSlope, calc.invDepthOffset, calc.isclStep})
        if (!isfinite(v)) return false;
    for (unsigned k = 0; k < 2; ++k) {
        // A block the path does not fill (the probing pattern's second) is
        // never computed.
        if (path && !(path->pathType & (k ? pathbits::kRgs1 : pathbits::kRgs0))) continue;
        const RgsPerBlockParams& b = calc.rgs[k];
        for (double v : {b.mapCoeff0, b.mapCoeff1, b.mapCoeff2, b.coeffScale, b.homographyNorm, b.translationTerm[0],
                         b.translationTerm[1], b.translationTerm[2], b.picScale[0], b.picScale[1]})
            if (!isfinite(v)) return false;
        for (const auto& row : b.rotationHomography)
            for (double v : row)
                if (!isfinite(v)) return false;
        // Zero is a finite number and gets through the loops above, so it needs its own test.
        if (b.coeffScale == 0) return false;
    }
    return true;
}

// Returns -1 for a missing path or non-finite values, before any register is written. After that
// the first nonzero status is returned at once, and registers written up to then keep their new
// values.
int PceStage::RunStage() {
    if (!path) return -1;
    if (!CheckComputed()) {
        RUZ_ERR(__FILE__, "depth preset %u: its geometry is not finite\n", stage);
        return -1;
    }
    const PathType t = path->pathType;
    uint32_t status = 0;
    if (t & pathbits::kRg) {
        if (stageParams->predictionEnable && (status = FillPredictionCommon())) return static_cast<int>(status);
        if ((status = FillRgCommon())) return static_cast<int>(status);
    }
    // The masks pick out groups of units: a path with mask 0x1F05 gives 0x01 under 0x33, 0x1800
    // under 0x1800 and 0x04 under 0xCC, so it gets all three of those common fills.
    if ((t & 0x33) && (status = FillIsclCommon())) return static_cast<int>(status);
    if ((t & 0x1800) && (status = FillRgsCommon())) return static_cast<int>(status);
    if ((t & pathbits::kGms) && (status = FillGmsCommon())) return static_cast<int>(status);
    if (t & pathbits::kDxcDsc) {
        if ((status = FillDxcCommon())) return static_cast<int>(status);
        if ((path->pathType & pathbits::kDxcDsc) && (status = FillDscCommon())) return static_cast<int>(status);
    }
    if ((status = FillDmaCommon())) return static_cast<int>(status);
    if ((t & pathbits::kRg) && (status = FillPpcommonCommon())) return static_cast<int>(status);
    if ((t & 0xCC) && (status = FillDrCommon())) return static_cast<int>(status);
    // The path goes last because several of its fills replace fields written above, such as the
    // pack modes from FillDmaCommon.
    return static_cast<int>(path->RunPath());
}

// Skips the finiteness check and the common fills, so the register image keeps what an earlier
// RunStage wrote there.
int PceStage::UpdateRegistersForTargetCamera() { return path ? static_cast<int>(path->RunShortenedPath()) : -1; }

// Reads the preset row and the request but nothing from calc, so it does not depend on
// CalculateStageParams having run.
void PceStage::FillDepthConfig(PCEDepthConfig& out) const {
    out.version = 5;
    out.scaleRatio = stageParams->scaleRatio;
    out.regWidth = userParams->regWidth;
    out.regHeight = userParams->regHeight;
    out.targetWidth = userParams->targetWidth;
    out.targetHeight = userParams->targetHeight;
    out.predOffsetX = stageParams->defaultPredOffsetX;
    out.predOffsetY = stageParams->defaultPredOffsetY;
    out.dxcProjectorMode = stageParams->dxcProjectorMode;
    out.gmsLevel0 = stageParams->gmsLevel[0];
}

// Stride comes before width and height here but after them in FillWmaParams. The arguments are all
// integers, so a mix-up would still compile.
void PceStage::FillRmaParams(RmaParams& r, bool enable, uint32_t pixFmt, uint32_t pixPck, uint32_t stride,
                             uint16_t width, uint16_t height) {
    r.enable = enable;
    r.pixFmt = pixFmt;
    r.pixPck = pixPck;
    r.stride = stride;
    r.width = width;
    r.height = height;
}

void PceStage::FillWmaParams(WmaParams& w, bool enable, uint16_t width, uint16_t height, uint32_t stride, bool tiled) {
    w.enable = enable;
    w.width = width;
    w.height = height;
    w.stride = stride;
    w.tiled = tiled;
}

// ---- common fills

uint32_t PceStage::FillDrCommon() {
    // Covers kDr0 alone; a path that uses kDr1 writes this field itself.
    SetField(Block(kDr0)[0x00], 20, 31, 0xFFF);
    return 0;
}

uint32_t PceStage::FillRgsCommon() {
    const RegBlock r0 = Block(kRgs0);
    SetBit(r0[0x00], 1, true);
    SetBit(r0[0x00], 2, false);
    SetField(r0[0x00], 12, 17, 7);
    SetField(r0[0x50], 0, 9, 30);
    // This is the one kRgs1 field set here. The rest of that block is left to the path, which may
    // also replace the 18.
    SetField(Block(kRgs1)[0x50], 0, 9, 18);
    return 0;
}

uint32_t PceStage::FillDmaCommon() {
    const RegBlock w = Block(kWmaCommon), top = Block(kTop);
    SetBit(w[0xAC], 1, true);
    SetField(w[0x17C], 0, 21, 8000);
    SetBit(w[0x17C], 24, true);
    SetBit(Block(kRmaCommon)[0x00], 0, true);
    // A starting value taken from calc; some paths write a fixed mode over it in their own DMA
    // step.
    SetField(top[0x74], 0, 3, calc.pre0PackMode & 0xF);
    SetField(top[0x78], 0, 3, calc.pre1PackMode & 0xF);
    return 0;
}

uint32_t PceStage::FillGmsCommon() {
    const RegBlock g = Block(kGms);
    SetField(g[0x1C], 0, 9, 1);
    SetField(g[0x04], 0, 13, 1);
    // The mask keeps ten bits of the control value, while the field has eleven, so bit 10 is
    // written as 0.
    SetField(g[0x08], 0, 10, stageParams->gmsControl & 0x3FF);
    SetField(g[0x00], 0, 5, 0x3F);
    SetField(g[0x00], 8, 12, stageParams->gmsLevel[0]);
    SetField(g[0x00], 16, 20, stageParams->gmsLevel[1]);
    SetBit(g[0x00], 26, true);
    SetBit(g[0x00], 28, false);
    SetBit(g[0x00], 25, false);
    SetBit(g[0x00], 24, false);
    SetField(g[0x40], 0, 4, 0x1F);
    for (unsigned i = 0; i < 4; ++i)
        g[0x20 + 4 * i] = static_cast<uint16_t>(calc.gmsWindows[2 * i]) |
                          uint32_t{static_cast<uint16_t>(calc.gmsWindows[2 * i + 1])} << 16;
    SetField(g[0x0C], 0, 3, 0);
    SetBit(g[0x0C], 5, false);
    SetBit(g[0x0C], 6, true);
    SetField(g[0x18], 0, 11, 0);
    return 0;
}

// Converts the DXC geometry to fixed point, where ldexp(x, n) is x times 2^n and n is the number
// of fraction bits. That number differs from field to field, so each scale has to stay with its
// own register.
uint32_t PceStage::FillDxcCommon() {
    const RegBlock d = Block(kDxc);
    const auto& H0 = calc.dxcHomography0;
    const auto& H1 = calc.dxcHomography1;
    SetBit(d[0x7C], 0, stageParams->dxcProjectorMode != 0);
    SetFieldRound(d[0x14], 0, 23, ldexp(calc.dxcScale, 20));
    SetFieldRound(d[0x20], 0, 20, calc.dxcMaxDisparity * 1024);
    SetField(d[0x00], 0, 1, 3);
    // Origins carry 8 fraction bits: 100.5 is stored as 25728.
    SetFieldRound(d[0x04], 0, 19, 256 * calc.dxcOrigin0[0]);
    SetFieldRound(d[0x08], 0, 19, 256 * calc.dxcOrigin0[1]);
    SetFieldRound(d[0x0C], 0, 19, 256 * calc.dxcOrigin1[0]);
    SetFieldRound(d[0x10], 0, 19, 256 * calc.dxcOrigin1[1]);
    SetFieldRound(d[0x18], 0, 20, ldexp(calc.dxcOffset0, 28));
    SetFieldRound(d[0x1C], 0, 24, ldexp(calc.dxcOffset1, 14));
    SetFieldRound(d[0x24], 0, 18, ldexp(calc.dxcAxis[0], 28));
    SetFieldRound(d[0x28], 0, 18, ldexp(calc.dxcAxis[1], 28));
    SetFieldRound(d[0x2C], 0, 15, ldexp(calc.dxcAxis[2], 25));
    SetFieldRound(d[0x30], 0, 23, ldexp(calc.dxcAxis[3], 23));
    SetField(d[0x38], 0, 7, 0);
    SetField(d[0x38], 16, 23, 0xFF);
    struct Row {
        uint32_t word;
        const double (*m)[3];
        int row;
    };
    // Row 1 of H1 has no entry; all three rows of H0 do. Each entry fills three words, so the last
    // one ends at 0x78, just below the mode word at 0x7C.
    const Row rows[] = {{0x40, H1, 0}, {0x4C, H1, 2}, {0x58, H0, 0}, {0x64, H0, 1}, {0x70, H0, 2}};
    for (const Row& r : rows) {
        const bool last = r.row == 2;
        // The last row's first two terms get ten more fraction bits, which keeps small values:
        // 0.00001 becomes 171799 with 34 bits but would be 168 with 24.
        SetFieldRound(d[r.word], 0, last ? 30 : 25, ldexp(r.m[r.row][0], last ? 34 : 24));
        SetFieldRound(d[r.word + 4], 0, last ? 30 : 25, ldexp(r.m[r.row][1], last ? 34 : 24));
        SetFieldRound(d[r.word + 8], 0, last ? 22 : 26, ldexp(r.m[r.row][2], last ? 22 : 14));
    }
    return 0;
}

uint32_t PceStage::FillDscCommon() {
    const RegBlock d = Block(kDsc);
    const sExtents ref = ExtentsOf(calc.refCam), pic = ExtentsOf(calc.picCam);
    // Must equal the last argument of both table builds, as the limits at 0x54 and 0x58 are
    // derived from it. (m - 1) * 64 is 66584512, which fits their 26 bits.
    constexpr double m = 1040384;
    double picRange = 0, refRange = 0;
    // The picture table takes the reference camera's extents (not read by
    // the builder either way).
    double* picTable = RegsUpdate_buildLUTForDUC1100(calc.picCam.lutCount, calc.picCam.undistortedRadius,
                                                     calc.picCam.distortedRadius, 316, 12, calc.picCam.pixelPitch, 19,
                                                     -1.0, 0.7, ref.rx, ref.ry, 10, true, &picRange, 4, 2, 1040384);
    double* refTable = RegsUpdate_buildLUTForDUC1100(calc.refCam.lutCount, calc.refCam.undistortedRadius,
                                                     calc.refCam.distortedRadius, 316, 12, calc.refCam.pixelPitch, 20,
                                                     -1.0, 0.7, ref.rx, ref.ry, 10, true, &refRange, 4, 2, 1040384);
    uint32_t status = 0;
    // Both tables are tested before the first write, so a failed build leaves this block
    // untouched. The status of 1 then makes RunStage stop.
    if (!picTable || !refTable) {
        RUZ_ERR(__FILE__, "Dsc: no memory for its tables\n");
        status = 1;
    } else {
        SetBit(d[0x00], 0, true);
        // Centres are shifted by 8 and stored with 9 fraction bits: a cx of 328 gives 320 * 512 =
        // 163840.
        SetFieldRound(d[0x04], 0, 19, (ref.cx - 8) * 512);
        SetFieldRound(d[0x08], 0, 19, (ref.cy - 8) * 512);
        for (uint32_t o : {0x0Cu, 0x10u, 0x24u, 0x28u}) SetField(d[o], 0, 20, -1024000);
        for (uint32_t o : {0x14u, 0x18u, 0x2Cu, 0x30u}) SetField(d[o], 0, 20, 1024000);
        // The picture centre also moves by the prediction offset and half a pixel. A cx of 328
        // with an offset of 10 gives 310.5 * 512 = 158976.
        SetFieldRound(d[0x1C], 0, 19, (pic.cx - 8 - calc.predOffsetX + 0.5) * 512);
        SetFieldRound(d[0x20], 0, 19, (pic.cy - 8 - calc.predOffsetY + 0.5) * 512);
        // The cast drops the fraction, unlike the rounded fields around it: 1000.9 is stored as
        // 1000.
        SetField(d[0x34], 0, 19, static_cast<int64_t>(refRange));
        SetField(d[0x38], 0, 19, static_cast<int64_t>(refRange));
        SetField(d[0x3C], 0, 19, static_cast<int64_t>(picRange));
        SetField(d[0x40], 0, 19, static_cast<int64_t>(picRange));
        for (uint32_t o : {0x44u, 0x48u, 0x4Cu, 0x50u}) SetField(d[o], 0, 23, 0);
        SetFieldRound(d[0x54], 0, 25, (m - 1) * 64);
        SetFieldRound(d[0x58], 0, 25, (m - 1) * 64);
        SetBit(d[0x5C], 0, false);
        for (uint32_t i = 0; i < 316; ++i) {
            // Entries have 19 fraction bits, so 1.0 is 524288. With 316 entries this table ends at
            // 0xCEC, below the area at 0xD00 that is cleared next.
            SetFieldRound(d[0x800 + 4 * i], 0, 19, ldexp(picTable[i], 19));
            SetFieldRound(d[0x200 + 4 * i], 0, 19, ldexp(refTable[i], 19));
        }
        // Clears 12 banks that start 768 bytes apart. The 140 words take 560 bytes, so the last
        // 208 of each bank are not written.
        for (uint32_t k = 0; k < 12; ++k)
            for (uint32_t w = 0; w < 140; ++w) SetField(d[0xD00 + 768 * k + 4 * w], 0, 19, 0);
    }
    // Both outcomes come through here, so the tables are released after a failure too.
    FreeLut(picTable);
    FreeLut(refTable);
    return status;
}

uint32_t PceStage::FillPpcommonCommon() {
    const RegBlock pc = Block(kPpcommon);
    // Keeps the low 32 bits of the scaled value; the field at 0x38 below records the sign. A scale
    // of 1/1024 gives 0x10000000 with 1, and -1/1024 gives 0xF0000000 with 3.
    pc[0x3C] = static_cast<uint32_t>(RoundHalfAway(ldexp(calc.s2dScale, 38)));
    SetField(pc[0x38], 0, 1, calc.s2dScale < 0 ? 3 : 1);
    pc[0x40] = static_cast<uint32_t>(RoundHalfAway(ldexp(calc.s2dOffset, 29)));
    const CamParams* src = calc.isclSourceCam ? calc.isclSourceCam : &calc.refCam;
    for (uint32_t unit : {0u, 4u, 1u, 5u, 2u, 6u, 3u, 7u, 8u, 9u}) {
        const RegBlock pp = Block(kPp0 + kPpStride * unit);
        // Stores the last column index in four halves of the unit, and the next loop does the same
        // for rows. Pp8Post later reads two of these halves back for unit 8.
        for (uint32_t o : {0x12u, 0x16u, 0x1Au, 0x1Eu}) pp.SetHalf(o, static_cast<uint16_t>(src->sourceWidth - 1));
        for (uint32_t o : {0x22u, 0x26u, 0x2Au, 0x2Eu}) pp.SetHalf(o, static_cast<uint16_t>(src->sourceHeight - 1));
    }
    const RegBlock sel = Block(kPpcommonSel);
    // Byte 3 is left out of the list; bit 24 of the first word, set after the loop, lies in it.
    const uint32_t bytes[7] = {0, 1, 2, 4, 5, 6, 7};
    for (uint32_t i = 0; i < 7; ++i)
        SetField(sel[bytes[i] & ~3u], (bytes[i] & 3) * 8, (bytes[i] & 3) * 8 + 4, 4 * (i + 1));
    SetBit(sel[0], 24, true);
    SetBit(pc[0x10], 5, true);
    SetBit(pc[0x24], 0, true);
    SetField(pc[0x50], 12, 13, calc.rfvMode & 3);
    return 0;
}
