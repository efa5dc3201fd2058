// The rear stereo stages (presets 19-21, 23-30): the portrait and
// landscape pairs, the wide/super-wide passes and the tele-wide kernels.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "camera/hardware/depth_engine/pce_stage.h"

namespace {

uint32_t roundUp(uint32_t v, uint32_t m) { return (v + m - 1) / m * m; }
uint32_t ceil64(double v) { return static_cast<uint32_t>(ceil(v / 64)); }

constexpr int16_t kGxxStereo[25] = {9,   4, 2, 4,  9,   4,  -5, -10, -5, 4, 2, -10, -16,
                                    -10, 2, 4, -5, -10, -5, 4,  9,   4,  2, 4, 9};
constexpr int16_t kDrLogTW[5][25] = {
    {96, -8, -62, -8, 96, 96, -56, -132, -56, 96, 96, -72, -160, -72, 96, 96, -56, -132, -56, 96, 96, -8, -62, -8, 96},
    {96, 68, 0, -68, -96, 68, 48, 0, -48, -68, 0, 0, 0, 0, 0, -68, -48, 0, 48, 68, -96, -68, 0, 68, 96},
    {96, 96, 96, 96, 96, -8, -56, -72, -56, -8, -62, -132, -160, -132, -62, -8, -56, -72, -56, -8, 96, 96, 96, 96, 96},
    {192,  192,  160, 68, 0,    192,  192,  112, 0,   -68,  160,  112, 0,
     -112, -160, 68,  0,  -112, -192, -192, 0,   -68, -160, -192, -192},
    {0,   68,  160,  192,  192,  -68, 0,  112,  192,  192,  -160, -112, 0,
     112, 160, -192, -192, -112, 0,   68, -192, -192, -160, -68,  0}};
constexpr uint8_t kStereoCommon[68] = {3, 2, 0, 0, 0, 0, 0, 0, 2, 3, 2, 0, 0, 0, 0, 0, 0, 2, 2, 1, 0, 0, 0,
                                       0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 2,
                                       2, 0, 0, 0, 0, 0, 0, 2, 3, 2, 0, 0, 0, 0, 0, 0, 2, 3, 1, 1, 0, 1};

void rotationAngles(CamParams& t) {
    const double* r = t.rotation;
    t.rotationAngles[0] = 1000 * atan2(r[7], r[8]);
    t.rotationAngles[1] = 1000 * atan2(-r[6], sqrt(r[7] * r[7] + r[8] * r[8]));
    t.rotationAngles[2] = 1000 * atan2(r[3], r[0]);
}

void offsetsFromRange(CalcParams& calc, const PceStageParams* row) {
    calc.predOffsetX = static_cast<int16_t>(floor((floor(calc.searchMinX) - 10) / 4) * 4);
    calc.predOffsetY = calc.searchMaxY > 127 ? static_cast<int16_t>(calc.searchMinY) : row->defaultPredOffsetY;
}

void disable(WmaParams& w) { PceStage::FillWmaParams(w, false, 640, 480, 0, false); }

}  // namespace

uint16_t GetMatchingResolution(const uint16_t size[2], uint16_t L) {
    const uint16_t M = std::max(size[0], size[1]), m = std::min(size[0], size[1]);
    double v;
    if (m == 0) {
        v = L;
    } else if (is16_9(M, m)) {
        v = L == 320 ? 180 : L == 640 ? 360 : L == 672 ? 392 : L * 9.0 / 16;
    } else if (is4_3(M, m)) {
        v = L == 320 ? 240 : L == 640 ? 480 : L == 672 ? 512 : L == 688 ? 528 : L * 3.0 / 4;
    } else {
        v = static_cast<double>(L) * m / M;
    }
    return static_cast<uint16_t>(floor(v / 2) * 2);
}

void PceStage_RearStereo::SetOutputRes() {
    const uint16_t size[2] = {userParams->outputWidth, userParams->outputHeight};
    calc.outHeight = stageParams->matchWidth;
    calc.outWidth = GetMatchingResolution(size, stageParams->matchWidth);
}

void PceStage_RearStereo::CalculateRefPicCameraParams() {
    const CamParams& c0 = calib->cam[0];
    const CamParams& c1 = calib->cam[1];
    memset(calc.picCam.translation, 0, sizeof(calc.picCam.translation));
    calc.scaleRatio = stageParams->scaleRatio;
    calc.rgTableByte[0] = stageParams->rgSettings[16];
    calc.rgTableByte[1] = stageParams->rgSettings[20];
    calc.depthPixelPitch = c1.pixelPitch;
    const double a = c0.sourceWidth ? static_cast<double>(calc.outHeight) / c0.sourceWidth : 0;
    const double b = c0.sourceHeight ? static_cast<double>(calc.outWidth) / c0.sourceHeight : 0;
    const double c = a + b != 0 ? 2 * a * b / (a + b) : 0;
    CamParams& ref = calc.refCam;
    CamParams& pic = calc.picCam;
    pic.pixelPitch = c1.pixelPitch / c;
    ref.pixelPitch = c0.pixelPitch / c;
    static constexpr double P[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    double PR[9];
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned j = 0; j < 3; ++j) {
            PR[3 * i + j] = 0;
            for (unsigned k = 0; k < 3; ++k) PR[3 * i + j] += P[3 * i + k] * c0.rotation[3 * k + j];
        }
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned j = 0; j < 3; ++j) {
            ref.rotation[3 * i + j] = 0;
            for (unsigned k = 0; k < 3; ++k) ref.rotation[3 * i + j] += PR[3 * i + k] * P[3 * j + k];
        }
    for (unsigned i = 0; i < 3; ++i)
        ref.translation[i] =
            P[3 * i] * c0.translation[0] + P[3 * i + 1] * c0.translation[1] + P[3 * i + 2] * c0.translation[2];
    const uint32_t Ow = calc.outWidth, Oh = calc.outHeight;
    ref.principalX = ref.pixelPitch * Ow - c0.principalY;
    ref.principalY = c0.principalX;
    pic.principalX = pic.pixelPitch * (Ow + 40) - c1.principalY;
    pic.principalY = c1.principalX;
    ref.sourceWidth = ref.procWidth = roundUp(Ow, 16);
    ref.sourceHeight = ref.procHeight = roundUp(Oh, 16);
    pic.sourceWidth = pic.procWidth = roundUp(Ow + 40, 16);
    pic.sourceHeight = pic.procHeight = roundUp(Oh + 40, 16);
    const double dWr = ref.procWidth - Ow, dWp = pic.procWidth - (Ow + 40.0);
    ref.principalX += ref.pixelPitch * dWr;
    pic.principalX += pic.pixelPitch * dWp;
    CopyDistortionLut(c1, pic);
    pic.focalLength = c1.focalLength;
    for (unsigned i = 0; i < 9; ++i) pic.rotation[i] = i % 4 == 0 ? 1 : 0;
    CopyDistortionLut(c0, ref);
    ref.focalLength = c0.focalLength;
    CamParams& t = calc.targetCam;
    t.sourceWidth = t.procWidth = userParams->outputHeight;
    t.sourceHeight = t.procHeight = userParams->outputWidth;
    t.principalX = ref.principalX - ref.pixelPitch * dWr;
    t.principalY = ref.principalY;
    t.pixelPitch = userParams->outputWidth ? ref.pixelPitch * Oh / userParams->outputWidth : 0;
    t.focalLength = c0.focalLength;
    memcpy(t.translation, ref.translation, sizeof(t.translation));
    memcpy(t.rotation, ref.rotation, sizeof(t.rotation));
    CopyDistortionLut(ref, t);
    if (t.lutCount && t.distortedRadius) t.maxRadius = t.distortedRadius[t.lutCount - 1];
    calc.baseline = pic.translation[0] - ref.translation[0];
    calc.padLeft = calib->padLeft;
    calc.padRight = calib->padRight;
}

void PceStage_RearStereo::CalculateRfvCamsParams() {
    InitializeRfvCamSrc();
    CamParams& src0 = calc.rgs[0].srcCam;
    src0.principalX -= 3.75 * src0.pixelPitch;
    src0.principalY -= 3.75 * src0.pixelPitch;
    CopyCamParams(calc.picCam, calc.rgs[0].dstCam, false);
    InitializeRfvCamTrgt();
    CopyCamParams(src0, calc.rgs[1].srcCam, false);
    calc.rfvMode = 0;
}

void PceStage_RearStereo::CalculateOtherParams() {
    const double f = calc.refCam.focalLength, p = calc.refCam.pixelPitch;
    const double c = calc.baseline > 0 ? ceil(calc.baseline * f / p / stageParams->nearDistance) : 4;
    const int64_t ci = isfinite(c) ? static_cast<int64_t>(c) : 0;
    calc.disparityOffset = static_cast<uint16_t>(ci);
    calc.dxInvDepthSlope = -1000 * p / (f * calc.baseline);
    calc.dxInvDepthOffset = -static_cast<double>(ci) * calc.dxInvDepthSlope;
}

void PceStage_RearStereo::CalculatePredictionParams() {
    if (stageParams->estimateSearchRange == 1) {
        EstimateSearchRangeForCalcStageParams();
    } else {
        calc.searchMinX = stageParams->searchMinX;
        calc.searchMaxX = stageParams->searchMaxX;
        calc.searchMinY = stageParams->searchMinY;
        calc.searchMaxY = stageParams->searchMaxY;
        calc.searchMaxYAligned = static_cast<uint16_t>(ceil(calc.searchMaxY / 4) * 4);
    }
    offsetsFromRange(calc, stageParams);
    const bool nearFirst = calc.refCam.translation[0] < calc.picCam.translation[0];
    const double z0 = nearFirst ? stageParams->nearDistance : stageParams->farDistance;
    const double z1 = nearFirst ? stageParams->farDistance : stageParams->nearDistance;
    CamParams A{}, B{};
    CopyCamParams(calc.refCam, A, true);
    CopyCamParams(calc.picCam, B, true);
    B.principalX -= calc.predOffsetX * B.pixelPitch;
    B.principalY -= calc.predOffsetY * B.pixelPitch;
    Mat3 H;
    RegsUpdate_calcHomographyCoefficients(A, B, z0, H);
    memcpy(calc.predHomography0, H.m, sizeof(H.m));
    RegsUpdate_calcHomographyCoefficients(A, B, z1, H);
    memcpy(calc.predHomography1, H.m, sizeof(H.m));
    RegsUpdate_CalcFundamentalMatrix(A, B, H);
    memcpy(calc.fundamentalMatrix, H.m, sizeof(H.m));
    FreeCamParams(A);
    FreeCamParams(B);
    CopyCamParams(calc.picCam, calc.predictionCam, false);
}

void PceStage_RearStereo::CalculateRgParams() {
    memcpy(calc.rgPattern, kStereoCommon, sizeof(kStereoCommon));
    calc.rgControl = 3435;
    calc.rgFlag = 0;
    calc.rgLevels = 3;
}

void PceStage_RearStereo::FillDrLogTableGxyGyy() {
    memcpy(calc.drLog[1], kGxxStereo, sizeof(kGxxStereo));
    memcpy(calc.drLog[2], kGxxStereo, sizeof(kGxxStereo));
}

// ---- wide / super-wide

void PceStage_REAR_STEREO_W_SW_1ST_PASS::CalculateCameraParams() {
    SetOutputRes();
    CopyCamParams(calib->cam[0], calc.refCam, false);
    CopyCamParams(calib->cam[1], calc.picCam, false);
}

void PceStage_REAR_STEREO_W_SW_1ST_PASS::CalculateIsclParams() {
    calc.isclStep = calc.outHeight ? static_cast<double>(calc.refCam.procWidth) / calc.outHeight : 0;
    const double d[4] = {0, 1, 2, 3};
    cubicCoeff(d, stageParams->scaleRatio, 4, calc.isclCoeff[0]);
    memcpy(calc.isclCoeff[1], calc.isclCoeff[0], sizeof(calc.isclCoeff[0]));
}

void PceStage_REAR_STEREO_W_SW_1ST_PASS::CalculateDmaParams() {
    const CamParams& ref = calc.refCam;
    const CamParams& pic = calc.picCam;
    calc.rmaSize[0][0] = static_cast<uint16_t>(ref.procWidth);
    calc.rmaSize[0][1] = static_cast<uint16_t>(ref.procHeight);
    calc.rmaSize[1][0] = static_cast<uint16_t>(pic.procWidth);
    calc.rmaSize[1][1] = static_cast<uint16_t>(pic.procHeight);
    calc.pre0PackMode = calc.pre1PackMode = 5;
    const uint32_t S = ceil64(2.0 * std::max(pic.procWidth, pic.procHeight));
    FillRmaParams(calc.rma[0], true, 4, 1, S, calc.rmaSize[0][0], calc.rmaSize[0][1]);
    FillRmaParams(calc.rma[1], true, 4, 1, S, calc.rmaSize[1][0], calc.rmaSize[1][1]);
    const double r = ref.procWidth ? static_cast<double>(calc.outHeight) / ref.procWidth : 0;
    auto rotated = [&](WmaParams& w, uint32_t pw, uint32_t ph) {
        const uint32_t width = 64 * static_cast<uint32_t>(ceil(r * ph / 16));
        FillWmaParams(w, true, static_cast<uint16_t>(width), static_cast<uint16_t>(ceil(r * pw / 16)), width >> 5,
                      true);
    };
    rotated(calc.wma[13], ref.procWidth, ref.procHeight);
    rotated(calc.wma[14], pic.procWidth, pic.procHeight);
}

void PceStage_REAR_STEREO_W_SW_2ND_PASS::CalculateIsclParams() {
    calc.isclSourceCam = &calc.refCam;
    calc.isclStep = stageParams->scaleRatio != 0 ? 1 / stageParams->scaleRatio : 0;
    const double fixed[4] = {0.3991, 0.242, 0.054, 0.0044};
    memcpy(calc.isclCoeff[0], fixed, sizeof(fixed));
    memcpy(calc.isclCoeff[1], fixed, sizeof(fixed));
}

void PceStage_REAR_STEREO_W_SW_2ND_PASS::CalculateDmaParams() {
    const CamParams& ref = calc.refCam;
    const CamParams& pic = calc.picCam;
    calc.rmaSize[0][0] = static_cast<uint16_t>(ref.procWidth);
    calc.rmaSize[0][1] = static_cast<uint16_t>(ref.procHeight);
    calc.rmaSize[1][0] = static_cast<uint16_t>(pic.procWidth);
    calc.rmaSize[1][1] = static_cast<uint16_t>(pic.procHeight);
    calc.dmaWidth = (calc.targetCam.procHeight + 7) / 8 * 64;
    calc.dmaHeight = (calc.targetCam.procWidth + 7) / 8;
    calc.pre0PackMode = calc.pre1PackMode = 13;
    FillRmaParams(calc.rma[0], true, 4, 1, ceil64(8.0 * ref.procWidth), static_cast<uint16_t>(4 * ref.procWidth),
                  static_cast<uint16_t>(ref.procHeight >> 4));
    FillRmaParams(calc.rma[1], true, 4, 1, ceil64(8.0 * pic.procWidth), static_cast<uint16_t>(4 * pic.procWidth),
                  static_cast<uint16_t>(pic.procHeight >> 4));
    if (userParams->outputMask >> 3 & 1) {
        const CamParams* src = calc.isclSourceCam ? calc.isclSourceCam : &calc.refCam;
        const bool exact = stageParams->scaleRatio == 1.0 && userParams->phaseShift == 0;
        const uint32_t w = exact ? src->sourceWidth : src->procWidth, hh = exact ? src->sourceHeight : src->procHeight;
        FillWmaParams(calc.wma[13], true, static_cast<uint16_t>(w >> 2), static_cast<uint16_t>(hh), ceil64(w >> 1),
                      false);
        FillWmaParams(calc.wma[14], true, static_cast<uint16_t>(calc.rmaSize[1][0] >> 2), calc.rmaSize[1][1],
                      ceil64(calc.rmaSize[1][0] >> 1), false);
    }
    FillWmaParams(calc.wma[12], true, static_cast<uint16_t>(calc.dmaWidth), static_cast<uint16_t>(calc.dmaHeight),
                  ceil64(2.0 * calc.dmaWidth), true);
    disable(calc.wma[0]);
    disable(calc.wma[11]);
    CalculateDmaParams_Common();
}

void PceStage_REAR_STEREO_W_SW_CINVID_2ND_PASS_Y63b::CalculateRgsParams_specific(RgsPerBlockParams& b) {
    PceStage_Stereo::CalculateRgsParams_specific(b);
    if (b.mode == 1) b.weight = stageParams->rgsWeightPicToRef;
}

// ---- the landscape pairs

void PceStage_REAR_STEREO_NON_DIAG::SetOutputRes() {
    const uint16_t size[2] = {userParams->outputWidth, userParams->outputHeight};
    calc.outWidth = stageParams->matchWidth;
    calc.outHeight = GetMatchingResolution(size, stageParams->matchWidth);
}

void PceStage_REAR_STEREO_NON_DIAG::CalculateRefPicCameraParams() {
    const CamParams& c0 = calib->cam[0];
    const CamParams& c1 = calib->cam[1];
    CamParams& ref = calc.refCam;
    CamParams& pic = calc.picCam;
    memset(pic.translation, 0, sizeof(pic.translation));
    calc.rgTableByte[0] = stageParams->rgSettings[16];
    calc.rgTableByte[1] = stageParams->rgSettings[20];
    calc.depthPixelPitch = c1.pixelPitch;
    pic.focalLength = c1.focalLength;
    pic.principalX = c1.principalX;
    pic.principalY = c1.principalY;
    pic.pixelPitch = c1.pixelPitch;
    CopyDistortionLut(c1, pic);
    pic.sourceWidth = c1.sourceWidth;
    pic.sourceHeight = c1.sourceHeight;
    pic.procWidth = roundUp(pic.sourceWidth, 8);
    pic.procHeight = roundUp(pic.sourceHeight, 8);
    for (unsigned i = 0; i < 9; ++i) pic.rotation[i] = i % 4 == 0 ? 1 : 0;
    ref.focalLength = c0.focalLength;
    ref.principalX = c0.principalX;
    ref.principalY = c0.principalY;
    ref.pixelPitch = c0.pixelPitch;
    memcpy(ref.translation, c0.translation, sizeof(ref.translation));
    memcpy(ref.rotation, c0.rotation, sizeof(ref.rotation));
    CopyDistortionLut(c0, ref);
    ref.sourceWidth = c0.sourceWidth;
    ref.sourceHeight = c0.sourceHeight;
    ref.procWidth = roundUp(ref.sourceWidth, 8);
    ref.procHeight = roundUp(ref.sourceHeight, 8);
    calc.baseline = pic.translation[0] - ref.translation[0];
    calc.padLeft = calc.padRight = 0;
    CamParams& t = calc.targetCam;
    t.sourceWidth = t.procWidth = userParams->outputWidth;
    t.sourceHeight = t.procHeight = userParams->outputHeight;
    t.pixelPitch = userParams->outputWidth ? ref.pixelPitch * ref.procWidth / userParams->outputWidth : 0;
    t.focalLength = ref.focalLength;
    t.principalX = ref.principalX;
    t.principalY = ref.principalY;
    memcpy(t.translation, ref.translation, sizeof(t.translation));
    memcpy(t.rotation, ref.rotation, sizeof(t.rotation));
    CopyDistortionLut(ref, t);
    t.maxRadius = ref.maxRadius;
    rotationAngles(t);
}

void PceStage_REAR_STEREO_NON_DIAG::CalculateS2dParams() {
    const double p = calc.refCam.pixelPitch, f = calc.refCam.focalLength;
    calc.s2dScale = p / (f * calc.baseline);
    calc.s2dOffset = ceil(f * calc.baseline / (p * stageParams->nearDistance)) * calc.s2dScale;
}

void PceStage_REAR_STEREO_NON_DIAG::CalculateIsclParams() {
    const double r = calc.refCam.procWidth ? static_cast<double>(calc.outWidth) / calc.refCam.procWidth : 0;
    calc.isclSourceCam = &calc.refCam;
    calc.isclStep = r != 0 ? 1 / r : 0;
    const double d[4] = {0, 1, 2, 3};
    cubicCoeff(d, r, 4, calc.isclCoeff[0]);
    memcpy(calc.isclCoeff[1], calc.isclCoeff[0], sizeof(calc.isclCoeff[0]));
}

void PceStage_REAR_STEREO_NON_DIAG::CalculateDmaParams() {
    const CamParams& ref = calc.refCam;
    const CamParams& pic = calc.picCam;
    calc.rmaSize[0][0] = static_cast<uint16_t>(ref.sourceWidth);
    calc.rmaSize[0][1] = static_cast<uint16_t>(ref.sourceHeight);
    calc.rmaSize[1][0] = static_cast<uint16_t>(pic.sourceWidth);
    calc.rmaSize[1][1] = static_cast<uint16_t>(pic.sourceHeight);
    calc.dmaWidth = calc.targetCam.procWidth;
    calc.dmaHeight = calc.targetCam.procHeight;
    calc.pre0PackMode = calc.pre1PackMode = 5;
    const uint32_t S = userParams->inputLineBytes > 0 ? userParams->inputLineBytes >> 6
                                                      : ceil64(2.0 * std::max(ref.sourceWidth, pic.sourceWidth));
    FillRmaParams(calc.rma[0], true, 4, 1, S, calc.rmaSize[0][0], calc.rmaSize[0][1]);
    FillRmaParams(calc.rma[1], true, 4, 1, S, calc.rmaSize[1][0], calc.rmaSize[1][1]);
    if (userParams->outputMask >> 1 & 1)
        FillWmaParams(calc.wma[12], true, static_cast<uint16_t>(calc.dmaWidth), static_cast<uint16_t>(calc.dmaHeight),
                      ceil64(2.0 * calc.dmaWidth), false);
    for (unsigned k : {0u, 11u, 13u, 14u}) disable(calc.wma[k]);
    CalculateDmaParams_Common();
}

void PceStage_REAR_STEREO_NON_DIAG_TW::CalculateRgParams() {
    memset(calc.rgPattern, 0, sizeof(calc.rgPattern));
    for (unsigned i = 0; i < 37; i += 9) calc.rgPattern[i] = 1;
    calc.rgControl = 3435;
    calc.rgFlag = 0;
    calc.rgLevels = 2;
}

void PceStage_REAR_STEREO_NON_DIAG_TW::CalculateDrParams() { memcpy(calc.drLog, kDrLogTW, sizeof(kDrLogTW)); }

void PceStage_REAR_STEREO_NON_DIAG_W_SW_PORTRAIT_MCAML_MCAMR_P812::SetOutputRes() {
    calc.outWidth = static_cast<uint16_t>(calib->cam[2].sourceWidth);
    calc.outHeight = static_cast<uint16_t>(calib->cam[2].sourceHeight);
}

void PceStage_REAR_STEREO_NON_DIAG_W_SW_PORTRAIT_MCAML_MCAMR_P812::CalculateDmaParams() {
    const CamParams& ref = calc.refCam;
    const CamParams& pic = calc.picCam;
    calc.rmaSize[0][0] = static_cast<uint16_t>(ref.sourceWidth);
    calc.rmaSize[0][1] = static_cast<uint16_t>(ref.sourceHeight);
    calc.rmaSize[1][0] = static_cast<uint16_t>(pic.sourceWidth);
    calc.rmaSize[1][1] = static_cast<uint16_t>(pic.sourceHeight);
    calc.dmaWidth = calc.targetCam.procWidth;
    calc.dmaHeight = calc.targetCam.procHeight;
    calc.pre0PackMode = calc.pre1PackMode = 1;
    const uint32_t S = ceil64(ref.sourceWidth);
    FillRmaParams(calc.rma[0], true, 0, 1, S, calc.rmaSize[0][0], calc.rmaSize[0][1]);
    FillRmaParams(calc.rma[1], true, 0, 1, S, calc.rmaSize[1][0], calc.rmaSize[1][1]);
    const uint16_t mask = userParams->outputMask;
    if (mask >> 1 & 1)
        FillWmaParams(calc.wma[12], true, static_cast<uint16_t>(calc.dmaWidth), static_cast<uint16_t>(calc.dmaHeight),
                      ceil64(2.0 * calc.dmaWidth), false);
    if (mask & 1)
        FillWmaParams(calc.wma[11], true, static_cast<uint16_t>(calc.dmaWidth), static_cast<uint16_t>(calc.dmaHeight),
                      ceil64(2.0 * calc.dmaWidth), false);
    uint32_t& w18 = regs->at(zuriri::kWmaCommon + 0x18);
    if (userParams->longStages) {
        w18 |= 3;
        regs->at(zuriri::kWmaCommon + 0xD4) = 0x20008312;
    } else {
        w18 &= ~3u;
    }
    for (unsigned k : {0u, 13u, 14u}) disable(calc.wma[k]);
    CalculateDmaParams_Common();
}
