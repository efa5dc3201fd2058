// The stereo stages built here: the RGB-infrared first pass (preset 11).
#include <math.h>
#include <string.h>

#include <new>

#include "camera/hardware/depth_engine/pce_stage.h"

namespace {

// Relies on integer division: (1080 + 15) / 16 = 68, so 1080 becomes 1088. A multiple of m is
// returned unchanged, and m must not be zero.
uint32_t roundUp(uint32_t v, uint32_t m) { return (v + m - 1) / m * m; }
// Counts blocks of 64, rounded up: 65 gives 2 and 0 gives 0. The 64-bit parameter lets callers
// pass products such as 8ull * T without wrapping.
uint32_t ceil64(uint64_t v) { return static_cast<uint32_t>((v + 63) / 64); }
uint32_t gcd(uint32_t a, uint32_t b) {
    while (b) {
        const uint32_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

constexpr int16_t kGxxStereo[25] = {9,   4, 2, 4,  9,   4,  -5, -10, -5, 4, 2, -10, -16,
                                    -10, 2, 4, -5, -10, -5, 4,  9,   4,  2, 4, 9};
constexpr int16_t kGxyRgbIr[25] = {146,  67, 26, 67,  146,  67,  -85, -159, -85, 67, 26, -159, -248,
                                   -159, 26, 67, -85, -159, -85, 67,  146,  67,  26, 67, 146};

}  // namespace

// Each window is a pair of ranges that stays 5 away from the borders of a half-size image: 640x480
// gives {5, 315, 5, 235}. The same four values are written twice.
void PceStage_Stereo::CalculateGmsParams() {
    const int w = static_cast<int>(calc.refCam.procWidth), h = static_cast<int>(calc.refCam.procHeight);
    const int16_t win[4] = {5, static_cast<int16_t>(floor(w / 2.0 - 5)), 5, static_cast<int16_t>(floor(h / 2.0 - 5))};
    memcpy(calc.gmsWindows, win, sizeof(win));
    memcpy(calc.gmsWindows + 4, win, sizeof(win));
}

// The tables are filled in two halves so that a camera family can supply its own tables 1 and 2
// while sharing tables 0, 3 and 4.
void PceStage_Stereo::CalculateDrParams() {
    FillDrLogTableGxxGsGd();
    FillDrLogTableGxyGyy();
}

void PceStage_Stereo::FillDrLogTableGxxGsGd() {
    memcpy(calc.drLog[0], kGxxStereo, sizeof(kGxxStereo));
    for (unsigned i = 0; i < 25; ++i) calc.drLog[3][i] = calc.drLog[4][i] = 16;
}

void PceStage_RgbIr::FillDrLogTableGxyGyy() {
    memcpy(calc.drLog[1], kGxyRgbIr, sizeof(kGxyRgbIr));
    memcpy(calc.drLog[2], kGxyRgbIr, sizeof(kGxyRgbIr));
}

// Describes the colour camera as refCam, turned by a quarter turn and padded to multiples of 16,
// and the infrared camera as picCam at the origin. It also settles calc.scaleRatio, which the
// scaling and DMA methods read later.
void PceStage_RgbIr::CalculateRefPicCameraParams() {
    const CamParams& c0 = calib->cam[0];
    const CamParams& c1 = calib->cam[1];
    const RUUserParams& u = *userParams;
    memset(calc.picCam.translation, 0, sizeof(calc.picCam.translation));
    calc.scaleRatio = stageParams->scaleRatio;
    calc.rgTableByte[0] = stageParams->rgSettings[16];
    calc.rgTableByte[1] = stageParams->rgSettings[20];
    calc.depthPixelPitch = c1.pixelPitch;
    const uint32_t Ow = u.outputWidth, Oh = u.outputHeight, Rw = u.regWidth, Rh = u.regHeight;
    // g is the number of padding columns: an output width of 1080 gives W = 1088 and g = 8.
    const uint32_t W = roundUp(Ow, 16), H = roundUp(Oh, 16), g = W - Ow;
    CamParams& ref = calc.refCam;
    ref.sourceWidth = ref.procWidth = W;
    ref.sourceHeight = ref.procHeight = H;
    ref.focalLength = c0.focalLength;
    // Because of the quarter turn, the registered sensor width is spread over the output height: a
    // pitch of 0.001 with 4000 columns over 1000 rows gives 0.004. A zero height gives 0 instead
    // of a division by zero.
    const double p0 = c0.pixelPitch, m = Oh ? p0 * Rw / Oh : 0;
    ref.pixelPitch = m;
    // Sensor y becomes image x with its sign reversed, which is why c0.principalY is subtracted
    // here while c0.principalX is added below. For a centred camera whose crop matches the output,
    // the result is m * (g + Ow / 2): the image centre, with the padding on the left.
    ref.principalX = m * g + m * (Ow >> 1) - (c0.principalY - p0 * c0.sourceHeight / 2 + p0 * Rh / 2 - Ow * m / 2);
    ref.principalY =
        m * (H - Oh) + m * (Oh >> 1) + (c0.principalX - p0 * c0.sourceWidth / 2 + p0 * Rw / 2 - Oh * m / 2);
    memcpy(ref.translation, c0.translation, sizeof(ref.translation));
    // A quarter turn about the optical axis. Multiplying it on the right of the camera's rotation
    // keeps the pose consistent with the exchanged image axes.
    static constexpr double P[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned j = 0; j < 3; ++j) {
            double v = 0;
            for (unsigned k = 0; k < 3; ++k) v += c0.rotation[3 * i + k] * P[3 * k + j];
            ref.rotation[3 * i + j] = v;
        }
    CopyDistortionLut(c0, ref);
    CamParams& pic = calc.picCam;
    pic.sourceWidth = c1.sourceWidth;
    pic.sourceHeight = c1.sourceHeight;
    double X = stageParams->rgbIrScale;
    // Without a configured scale, it is the ratio of the two focal lengths in pixels, rounded to
    // the nearest 1/32: 700 against 500 gives 1.4 * 32 = 44.8, so 45 / 32 = 1.40625. If a divisor
    // is zero, X stays 0 and the sizes and pitch below become 0 as well.
    if (X == 0 && m != 0 && c1.focalLength != 0) {
        const double v = 32 * (c0.focalLength / m) * c1.pixelPitch / c1.focalLength;
        X = (v < 0 ? -floor(-v + 0.5) : floor(v + 0.5)) / 32;
    }
    // Replaces the configured ratio stored earlier, so later code has to use calc.scaleRatio and
    // not stageParams->scaleRatio.
    calc.scaleRatio = X;
    pic.procWidth = static_cast<uint32_t>(ceil(X * pic.sourceWidth / 8) * 8);
    pic.procHeight = static_cast<uint32_t>(ceil(X * pic.sourceHeight / 8) * 8);
    pic.principalX = c1.principalX;
    pic.principalY = c1.principalY;
    pic.pixelPitch = X != 0 ? c1.pixelPitch / X : 0;
    pic.focalLength = c1.focalLength;
    for (unsigned i = 0; i < 9; ++i) pic.rotation[i] = i % 4 == 0 ? 1 : 0;
    CopyDistortionLut(c1, pic);
    CamParams& t = calc.targetCam;
    t.sourceWidth = t.procWidth = static_cast<uint32_t>(u.targetWidth);
    t.sourceHeight = t.procHeight = static_cast<uint32_t>(u.targetHeight);
    t.pixelPitch = t.procWidth ? m * W / t.procWidth : 0;
    // The target has no padding, so the left and top margins that were added to refCam's principal
    // point are taken off again.
    t.principalX = ref.principalX - m * g;
    t.principalY = ref.principalY - m * (H - Oh);
    t.focalLength = ref.focalLength;
    memcpy(t.translation, ref.translation, sizeof(t.translation));
    memcpy(t.rotation, ref.rotation, sizeof(t.rotation));
    const double* r = t.rotation;
    // Euler angles about x, y and z in thousandths of a radian. If camera 0 has an identity
    // rotation, the quarter turn alone gives 0, 0 and 1000 * atan2(-1, 0), about -1570.8.
    t.rotationAngles[0] = 1000 * atan2(r[7], r[8]);
    t.rotationAngles[1] = 1000 * atan2(-r[6], sqrt(r[7] * r[7] + r[8] * r[8]));
    t.rotationAngles[2] = 1000 * atan2(r[3], r[0]);
    CopyDistortionLut(ref, t);
    // pic.translation was zeroed at the start, so this is the negated x translation of the colour
    // camera.
    calc.baseline = pic.translation[0] - ref.translation[0];
    calc.padLeft = calc.padRight = 0;
}

void PceStage_RgbIr::CalculateRfvCamsParams() {
    InitializeRfvCamSrc();
    CamParams& src0 = calc.rgs[0].srcCam;
    src0.principalX -= 4 * src0.pixelPitch;
    src0.principalY -= 4 * src0.pixelPitch;
    CopyCamParams(calc.picCam, calc.rgs[0].dstCam, false);
    InitializeRfvCamTrgt();
    // The copy comes after the four-pixel shift, so both blocks use the same shifted source
    // camera.
    CopyCamParams(src0, calc.rgs[1].srcCam, false);
    calc.rfvMode = 0;
}

void PceStage_RgbIr::CalculateOtherParams() {
    const double fRef = calc.refCam.focalLength, pRef = calc.refCam.pixelPitch;
    // Here the offset is the whole disparity at the near limit, with no plane term: a product of
    // 50000 and a near limit of 600 give ceil(83.3) = 84. A baseline that is not positive gets a
    // fixed 4.
    const double c = calc.baseline > 0 ? ceil(calc.baseline * fRef / pRef / stageParams->nearDistance) : 4;
    const int64_t ci = isfinite(c) ? static_cast<int64_t>(c) : 0;
    calc.disparityOffset = static_cast<uint16_t>(ci);
    calc.dxInvDepthSlope = -pRef / (fRef * calc.baseline);
    calc.dxInvDepthOffset = 1 / calc.planeDistance - calc.dxInvDepthSlope * static_cast<double>(ci);
}

void PceStage_STEREO_RGB_IR_1ST_PASS::CalculateIsclParams() {
    const double s = calc.scaleRatio;
    calc.isclSourceCam = &calc.refCam;
    calc.isclStep = s != 0 ? 1 / s : 0;
    const double distances[4] = {0, 1, 2, 3};
    // Row 0 is computed from the scale and row 1 is fixed; PceStage_RgbIr::CalculateIsclParams
    // uses the two rows the other way round.
    cubicCoeff(distances, s, 4, calc.isclCoeff[0]);
    const double fixed[4] = {0.3991, 0.242, 0.054, 0.0044};
    memcpy(calc.isclCoeff[1], fixed, sizeof(fixed));
}

// The first pass reads the colour image through channel 1 and switches channel 0 off. It writes
// channel 14 on every run and channel 13 on request.
void PceStage_STEREO_RGB_IR_1ST_PASS::CalculateDmaParams() {
    const RUUserParams& u = *userParams;
    // Input sizes as the RGB-infrared passes.
    calc.rmaSize[0][0] = static_cast<uint16_t>(calc.picCam.sourceWidth);
    calc.rmaSize[0][1] = static_cast<uint16_t>(calc.picCam.sourceHeight);
    calc.rmaSize[1][0] = static_cast<uint16_t>(calc.refCam.procWidth / 16 * 16);
    calc.rmaSize[1][1] = static_cast<uint16_t>(calc.refCam.procHeight / 16 * 16);
    CalculateRmaPre0PackMode();
    calc.pre1PackMode = u.inputBitDepth == 10 && (u.inputPacked || !u.altPacking) ? 3 : 15;
    if (u.scaledOutput) {
        calc.dmaWidth = calc.outWidth;
        calc.dmaHeight = calc.outHeight;
    } else {
        calc.dmaWidth = calc.targetCam.procWidth;
        calc.dmaHeight = calc.targetCam.procHeight;
    }
    DisableRmaParams(calc.rma[0]);
    const uint32_t Ow = u.outputWidth, Oh = u.outputHeight;
    const bool packed = u.inputPacked != 0;
    // The stride counts 64-byte units. Packed or non-10-bit input uses the output height divided
    // by 32, rounded up (1090 gives 34 + 1 = 35); unpacked 10-bit input uses the caller's line
    // size. Oh serves as the line length because the sensor is read a quarter turn from the
    // output.
    const uint32_t stride = packed || u.inputBitDepth != 10 ? (Oh >> 5) + ((Oh & 31) != 0) : ceil64(u.inputLineBytes);
    FillRmaParams(calc.rma[1], true, GetIscl0PixFmt(static_cast<int>(u.inputBitDepth), packed), GetIscl0PixPck(packed),
                  stride, static_cast<uint16_t>(Oh), static_cast<uint16_t>(Ow));
    if (u.outputMask >> 3 & 1) {
        const double s = calc.scaleRatio;
        const uint32_t w0 = calc.rmaSize[0][0], h0 = calc.rmaSize[0][1];
        const uint32_t D = static_cast<uint32_t>(ceil(s * w0 / 8) * 8), E = static_cast<uint32_t>(ceil(s * h0 / 8) * 8);
        const uint32_t G = D / 2;
        // L is the least common multiple of the row size G and 64, so n whole rows fill a line
        // that ends on a 64-byte boundary. For D = 360: G = 180, the gcd is 4, L = 2880, n = 16
        // and the stride is 45. The tests on G and n avoid dividing by zero.
        const uint32_t L = G ? G / gcd(G, 64) * 64 : 0;
        const uint32_t n = G ? L / G : 0;
        FillWmaParams(calc.wma[13], true, static_cast<uint16_t>(n * (D / 4)),
                      static_cast<uint16_t>(n ? (E + n - 1) / n : 0), L >> 6, false);
    }
    const uint32_t T = roundUp(Ow, 16);
    // This geometry is what PceStage_RgbIr::CalculateDmaParams sets up for reading on channel 1,
    // so the two must change together. For T = 1088 the line is 4352 wide with a stride of 136.
    FillWmaParams(calc.wma[14], true, static_cast<uint16_t>(4 * T), static_cast<uint16_t>((Oh + 15) / 16),
                  ceil64(8ull * T), true);
}

// ---- the second passes

namespace {

// Halves round away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
double nearest(double v) { return v < 0 ? -floor(-v + 0.5) : floor(v + 0.5); }

}  // namespace

void PceStage_Stereo::CalculateRgsParams_specific(RgsPerBlockParams& b) {
    // Compares against outWidth, so the output size must be known before this runs.
    if (b.mode == 1) b.weight = calc.refCam.procWidth == calc.outWidth ? 0.25 : 0;
    else b.weight = stageParams->rgsWeightRefToPic;
    calc.invDepthSlope = -calc.refCam.pixelPitch / (calc.baseline * calc.refCam.focalLength);
    // There is no plane term, so the line reaches zero inverse depth, meaning infinite distance,
    // at a disparity equal to the offset.
    calc.invDepthOffset = -calc.invDepthSlope * calc.disparityOffset;
    CalculateRgsParams_PicToRef(b);
}

void PceStage_Stereo::CalculateS2dParams() {
    const double T = calc.usCam.translation[0], D = calc.depthPixelPitch / 0.8, f = calc.picCam.focalLength;
    // The scale is the reciprocal of k, the product of disparity and depth, so it converts one
    // pixel of disparity into inverse depth.
    calc.s2dScale = D / (f * T);
    const double k = f * T / D;
    const double c = T > 0 ? ceil(k * (1 / stageParams->nearDistance - 1 / calc.planeDistance))
                           : ceil(k * (1e-5 - 1 / calc.planeDistance)) + 10;
    // With k = 50000, near 600 and plane 1000, c is 34 and the offset 0.001 + 0.00068 = 0.00168.
    // That is just above 1 / 600, so the near limit is covered.
    calc.s2dOffset = 1 / calc.planeDistance + c * calc.s2dScale;
}

void PceStage_RgbIr::CalculateRgParams() {
    static constexpr uint8_t kStereoCommon[68] = {3, 2, 0, 0, 0, 0, 0, 0, 2, 3, 2, 0, 0, 0, 0, 0, 0, 2, 2, 1, 0, 0, 0,
                                                  0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 2,
                                                  2, 0, 0, 0, 0, 0, 0, 2, 3, 2, 0, 0, 0, 0, 0, 0, 2, 3, 1, 1, 0, 1};
    // The table covers all of bytes 0 to 67, so this method needs no clearing step as setCodes
    // does.
    memcpy(calc.rgPattern, kStereoCommon, sizeof(kStereoCommon));
    calc.rgControl = 3435;
    calc.rgFlag = 1;
    calc.rgLevels = 2;
}

void PceStage_RgbIr::CalculateRgsParams_specific(RgsPerBlockParams& b) {
    b.weight = b.mode == 1 ? stageParams->rgsWeightPicToRef : stageParams->rgsWeightRefToPic;
    calc.invDepthSlope = -calc.refCam.pixelPitch / (calc.baseline * calc.refCam.focalLength);
    calc.invDepthOffset = -calc.invDepthSlope * calc.disparityOffset;
    CalculateRgsParams_PicToRef(b);
    // Set after CalculateRgsParams_PicToRef so that the doubled output scale is the value that
    // remains.
    if (b.mode == 1) b.outScale[0] = b.outScale[1] = 2;
}

void PceStage_RgbIr::CalculateIsclParams() {
    const double s = calc.scaleRatio;
    calc.isclSourceCam = &calc.refCam;
    calc.isclStep = s != 0 ? 1 / s : 0;
    const double fixed[4] = {0.3991, 0.242, 0.054, 0.0044};
    memcpy(calc.isclCoeff[0], fixed, sizeof(fixed));
    const double distances[4] = {0, 1, 2, 3};
    cubicCoeff(distances, s, 4, calc.isclCoeff[1]);
}

void PceStage_RgbIr::CalculateDmaParams() {
    const RUUserParams& u = *userParams;
    calc.rmaSize[0][0] = static_cast<uint16_t>(calc.picCam.sourceWidth);
    calc.rmaSize[0][1] = static_cast<uint16_t>(calc.picCam.sourceHeight);
    calc.rmaSize[1][0] = static_cast<uint16_t>(calc.refCam.procWidth / 16 * 16);
    calc.rmaSize[1][1] = static_cast<uint16_t>(calc.refCam.procHeight / 16 * 16);
    CalculateRmaPre0PackMode();
    calc.pre1PackMode = 13;
    // The common rules (output size, the channels of mask bits 1, 2, 0 and
    // the common outputs), then this family's inputs and mask-bit-3 outputs.
    CalculateDmaParams_NonStereo();
    // The rows to read include the vertical search range, so the prediction parameters must be
    // ready: 1088 rows plus a range of 12 make 1100, rounded up to 1104.
    calc.inputRows = roundUp(calc.refCam.procHeight + static_cast<uint32_t>(ceil(calc.searchMaxY / 4) * 4), 8);
    // Rounds the step to a multiple of 1/131072 before counting rows, so the count follows the
    // quantised step. A step of 0.75 over 1104 rows needs 828, plus 4 extra, so 832.
    const double step = nearest(calc.isclStep * 131072) / 131072;
    calc.scaledInputRows = static_cast<uint32_t>(ceil(step * calc.inputRows)) + 4;
    const bool packed = u.inputPacked != 0;
    FillRmaParams(calc.rma[0], true, GetIscl0PixFmt(static_cast<int>(u.inputBitDepth), packed), GetIscl0PixPck(packed),
                  ceil64(u.inputLineBytes), calc.rmaSize[0][0], static_cast<uint16_t>(calc.scaledInputRows));
    const uint32_t w1 = calc.rmaSize[1][0], h1 = calc.rmaSize[1][1];
    FillRmaParams(calc.rma[1], true, 4, 1, ceil64(8ull * w1), static_cast<uint16_t>(4 * w1),
                  static_cast<uint16_t>(h1 >> 4));
    // Shifts bind tighter than the bitwise and, so this tests bit 3 of the mask. Channel 13 packs
    // several rows into one line as the first pass does, while channel 14 writes quarter-width
    // rows: 1088 gives 272, with a stride of ceil(544 / 64) = 9.
    if (u.outputMask >> 3 & 1) {
        const double s = calc.scaleRatio;
        const uint32_t w0 = calc.rmaSize[0][0], h0 = calc.rmaSize[0][1];
        const uint32_t D = static_cast<uint32_t>(ceil(s * w0 / 8) * 8), E = static_cast<uint32_t>(ceil(s * h0 / 8) * 8);
        const uint32_t G = D / 2;
        const uint32_t L = G ? G / gcd(G, 64) * 64 : 0;
        const uint32_t n = G ? L / G : 0;
        FillWmaParams(calc.wma[13], true, static_cast<uint16_t>(n * (D / 4)),
                      static_cast<uint16_t>(n ? (E + n - 1) / n : 0), L >> 6, false);
        FillWmaParams(calc.wma[14], true, static_cast<uint16_t>(w1 >> 2), static_cast<uint16_t>(h1), ceil64(w1 >> 1),
                      false);
    }
}

// Predicts straight from refCam to picCam, without going through usCam. The search range has to be
// estimated first, because both offsets are derived from it.
void PceStage_STEREO_RGB_IR_2ND_PASS::CalculatePredictionParams() {
    EstimateSearchRangeForCalcStageParams();
    // Places the offset at least 10 pixels below the smallest disparity, on a multiple of 4. Floor
    // keeps that true for negative values: -30.2 gives -31, then -41, then -44.
    calc.predOffsetX = static_cast<int16_t>(floor((floor(calc.searchMinX) - 10) / 4) * 4);
    calc.predOffsetY = calc.searchMaxX > 127 ? static_cast<int16_t>(calc.searchMinY) : stageParams->defaultPredOffsetY;
    CamParams A{}, B{};
    CopyCamParams(calc.refCam, A, true);
    CopyCamParams(calc.picCam, B, true);
    B.principalX = calc.picCam.principalX - B.pixelPitch * calc.predOffsetX;
    B.principalY = calc.picCam.principalY - B.pixelPitch * calc.predOffsetY;
    // H is reused for three results, so each one is copied into calc before the next call
    // overwrites it.
    Mat3 H;
    RegsUpdate_calcHomographyCoefficients(A, B, stageParams->nearDistance, H);
    memcpy(calc.predHomography0, H.m, sizeof(H.m));
    RegsUpdate_calcHomographyCoefficients(A, B, stageParams->farDistance, H);
    memcpy(calc.predHomography1, H.m, sizeof(H.m));
    RegsUpdate_CalcFundamentalMatrix(A, B, H);
    memcpy(calc.fundamentalMatrix, H.m, sizeof(H.m));
    FreeCamParams(A);
    FreeCamParams(B);
    // Copies the camera held in calc, whose principal point does not contain the prediction offset
    // that was applied to B.
    CopyCamParams(calc.picCam, calc.predictionCam, false);
}

// Sets the search range and offsets by the same rules as the plain second pass, but computes no
// homographies or fundamental matrix of its own.
void PceStage_STEREO_RGB_IR_2ND_PASS_GMC::CalculatePredictionParams() {
    EstimateSearchRangeForCalcStageParams();
    calc.predOffsetX = static_cast<int16_t>(floor((floor(calc.searchMinX) - 10) / 4) * 4);
    calc.predOffsetY = calc.searchMaxX > 127 ? static_cast<int16_t>(calc.searchMinY) : stageParams->defaultPredOffsetY;
}
