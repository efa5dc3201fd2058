// The structured-light stages: the infrared camera (calibration camera 0)
// matched against the projector's stored pattern (camera 1).
#include <math.h>

#include <utility>
#include <string.h>

#include <new>

#include "camera/hardware/depth_engine/pce_stage.h"

namespace {

// The scaled size is rounded up to a multiple of 8, so the processed image never loses source
// pixels: 0.5 * 552 = 276 becomes 35 * 8 = 280.
uint32_t processingSize(double s, uint32_t source) { return static_cast<uint32_t>(ceil(s * source / 8) * 8); }

void identityPose(CamParams& c) {
    memset(c.translation, 0, sizeof(c.translation));
    // In a row-major 3x3 array the indexes 0, 4 and 8 are the diagonal, which is what i % 4 == 0
    // selects for i below 9.
    for (unsigned i = 0; i < 9; ++i) c.rotation[i] = i % 4 == 0 ? 1.0 : 0.0;
}

void setIntrinsics(CamParams& c, const CamParams& from) {
    c.focalLength = from.focalLength;
    c.principalX = from.principalX;
    c.principalY = from.principalY;
}

Mat3 homography(const CamParams& a, const CamParams& b, double depth) {
    Mat3 h;
    RegsUpdate_calcHomographyCoefficients(a, b, depth, h);
    return h;
}

// Unlike homography(), which takes a single depth, this one goes through the calibration plane
// given by planeNormal and planeDistance, so both must be set in calc before the call.
Mat3 planeHomography(const CamParams& a, const CamParams& b, const CalcParams& calc) {
    Mat3 h;
    const Vec3 n{{{calc.planeNormal[0], calc.planeNormal[1], calc.planeNormal[2]}}};
    RegsUpdate_calcHomographyCoefficients(a, b, n, calc.planeDistance, h);
    return h;
}

void store(const Mat3& m, double out[3][3]) { memcpy(out, m.m, sizeof(m.m)); }

// Each row is a 5x5 grid stored row by row. The third grid is the transpose of the first and the
// fifth is the fourth mirrored left to right, so an edit to one of a pair has to be carried into
// the other.
constexpr int16_t kDrLog[5][25] = {
    {96, -8, -62, -8, 96, 96, -56, -132, -56, 96, 96, -72, -160, -72, 96, 96, -56, -132, -56, 96, 96, -8, -62, -8, 96},
    {96, 68, 0, -68, -96, 68, 48, 0, -48, -68, 0, 0, 0, 0, 0, -68, -48, 0, 48, 68, -96, -68, 0, 68, 96},
    {96, 96, 96, 96, 96, -8, -56, -72, -56, -8, -62, -132, -160, -132, -62, -8, -56, -72, -56, -8, 96, 96, 96, 96, 96},
    {192,  192,  160, 68, 0,    192,  192,  112, 0,   -68,  160,  112, 0,
     -112, -160, 68,  0,  -112, -192, -192, 0,   -68, -160, -192, -192},
    {0,   68,  160,  192,  192,  -68, 0,  112,  192,  192,  -160, -112, 0,
     112, 160, -192, -192, -112, 0,   68, -192, -192, -160, -68,  0}};

// Taking the array by reference keeps its length in the type, so sizeof(head) is 37 and not the
// size of a pointer.
void setCodes(CalcParams& calc, const uint8_t (&head)[37]) {
    // Clearing first matters because the two copies leave a gap: head fills bytes 0 to 36 and tail
    // bytes 64 to 67, so bytes 37 to 63 have to read as zero.
    memset(calc.rgPattern, 0, sizeof(calc.rgPattern));
    memcpy(calc.rgPattern, head, sizeof(head));
    const uint8_t tail[4] = {1, 2, 1, 1};
    memcpy(calc.rgPattern + 64, tail, sizeof(tail));
    calc.rgControl = 3535;
    calc.rgLevels = 3;
    calc.rgFlag = 0;
}

}  // namespace

// Fills the infrared camera as refCam and the pattern as picCam. Both get an identity pose at the
// origin, and both sizes derive from camera 0, because the pattern is treated as an image of the
// infrared frame plus left and right padding.
void PceStage_ZuririOnlyBasic::CalculateRefPicCameraParams() {
    const double s = stageParams->scaleRatio;
    const CamParams& c0 = calib->cam[0];
    const CamParams& c1 = calib->cam[1];
    memset(calc.picCam.translation, 0, sizeof(calc.picCam.translation));
    calc.scaleRatio = s;
    calc.rgTableByte[0] = stageParams->rgSettings[16];
    calc.rgTableByte[1] = stageParams->rgSettings[20];
    calc.depthPixelPitch = c0.pixelPitch;
    CamParams& ref = calc.refCam;
    CopyDistortionLut(c0, ref);
    setIntrinsics(ref, c0);
    identityPose(ref);
    identityPose(calc.picCam);
    identityPose(calc.usCamLut);
    ref.sourceWidth = c0.sourceWidth;
    ref.sourceHeight = c0.sourceHeight;
    ref.procWidth = processingSize(s, ref.sourceWidth);
    ref.procHeight = processingSize(s, ref.sourceHeight);
    // Scaling the image down makes each pixel cover more of the sensor, so the pitch grows: a
    // ratio of 0.5 doubles it. Focal length and principal point share the pitch's length unit and
    // therefore stay unscaled.
    ref.pixelPitch = c0.pixelPitch / s;
    CamParams& pic = calc.picCam;
    CopyDistortionLut(c1, pic);
    pic.focalLength = c1.focalLength;
    calc.padLeft = calib->padLeft;
    calc.padRight = calib->padRight;
    pic.sourceWidth = calc.padLeft + c0.sourceWidth + calc.padRight;
    pic.sourceHeight = c0.sourceHeight;
    pic.procWidth = processingSize(s, pic.sourceWidth);
    pic.procHeight = processingSize(s, pic.sourceHeight);
    const double h = c1.pixelPitch / s;
    pic.pixelPitch = h;
    // Left padding moves the image origin, so the principal point moves right by the same
    // distance. The ratio cancels out: h * s * padLeft equals the unscaled pitch times padLeft.
    pic.principalX = c1.principalX + h * (s * calc.padLeft);
    pic.principalY = c1.principalY;
    // ref.translation was zeroed by identityPose above, so the baseline is the projector's x
    // translation, sign included. CalculateOtherParams branches on that sign.
    calc.baseline = calib->projector.translation[0] - ref.translation[0];
}

void PceStage_ZuririOnlyBasic::CalculateTargetCameraParams() {
    const CamParams& c2 = calib->cam[2];
    CamParams& t = calc.targetCam;
    t.procWidth = t.sourceWidth = 552;
    t.procHeight = t.sourceHeight = 656;
    identityPose(t);
    // The pitch is chosen so that 552 target columns span the full sensor width of camera 2; a
    // source width of 1104 would double the pitch. The same pitch serves the rows.
    t.pixelPitch = c2.pixelPitch * c2.sourceWidth / 552;
    setIntrinsics(t, c2);
    SetIdentityLut(t);
}

void PceStage_ZuririOnlyBasic::CalculateRfvCamsParams() {
    InitializeRfvCamSrc();
    CamParams& src0 = calc.rgs[0].srcCam;
    // Lowering the principal point by four pitches moves the image origin by four pixels in each
    // direction; it has to follow InitializeRfvCamSrc, which prepares the source camera.
    src0.principalX -= 4 * src0.pixelPitch;
    src0.principalY -= 4 * src0.pixelPitch;
    CamParams& dst0 = calc.rgs[0].dstCam;
    CopyCamParams(calc.usCam, dst0, false);
    InitializeRfvCamTrgt();
    // Adds the parallax that the x offset between the two cameras causes at planeDistance. With an
    // offset of 10, a focal length of 2 and a plane at 1000 the shift is 0.02, in the unit of the
    // pitch.
    dst0.principalX += (dst0.translation[0] - calc.targetCam.translation[0]) * dst0.focalLength / calc.planeDistance;
    // Copied after the shift, so the second block starts from exactly the geometry that the first
    // block ends in.
    CopyCamParams(dst0, calc.rgs[1].srcCam, false);
    calc.rfvMode = 0;
}

// Sets the disparity offset and the line that turns disparity into inverse depth. B is the
// disparity in pixels multiplied by depth, so B / Z is the disparity at depth Z.
void PceStage_ZuririOnlyBasic::CalculateOtherParams() {
    const double fRef = calc.refCam.focalLength, pRef = calc.refCam.pixelPitch;
    const double B = calc.baseline * fRef / pRef;
    // For a positive baseline the offset is the disparity between the near limit and the plane: B
    // = 50000, near 600 and plane 1000 give ceil(83.3 - 50) = 34. Otherwise the far end counts,
    // with 1e-5 as its inverse depth, plus a margin of 10: B = -50000 gives ceil(49.5) + 10 = 60.
    const double c = calc.baseline > 0 ? ceil(B * (1 / stageParams->nearDistance - 1 / calc.planeDistance))
                                       : ceil(B * (-1 / calc.planeDistance + 1e-5)) + 10;
    // Converting an infinite or NaN double to an integer is undefined in C++, so such a result,
    // for example from a zero plane distance, becomes 0.
    const int64_t ci = isfinite(c) ? static_cast<int64_t>(c) : 0;
    calc.disparityOffset = static_cast<uint16_t>(ci);
    calc.dxInvDepthSlope = -pRef / (fRef * calc.baseline);
    // The intercept makes the line pass through the plane: at a disparity equal to the offset,
    // slope * offset + intercept gives 1 / planeDistance.
    calc.dxInvDepthOffset = 1 / calc.planeDistance - calc.dxInvDepthSlope * static_cast<uint32_t>(ci);
}

// Builds the prediction from refCam to picCam by way of usCam: one homography for each end of the
// depth range and the fundamental matrix for the epipolar lines.
void PceStage_ZuririOnlyBasic::CalculatePredictionParams() {
    calc.searchMinX = stageParams->searchMinX;
    calc.searchMaxX = stageParams->searchMaxX;
    calc.searchMinY = stageParams->searchMinY;
    calc.searchMaxY = stageParams->searchMaxY;
    calc.searchMaxYAligned = static_cast<uint16_t>(ceil(calc.searchMaxY / 4) * 4);
    calc.predOffsetX = stageParams->defaultPredOffsetX;
    calc.predOffsetY = stageParams->defaultPredOffsetY;
    // The side on which refCam lies from usCam decides whether the near or the far limit feeds
    // predHomography0, so the two matrices swap depths when the cameras swap sides.
    const bool nearFirst = calc.refCam.translation[0] < calc.usCam.translation[0];
    const double z0 = nearFirst ? stageParams->nearDistance : stageParams->farDistance;
    const double z1 = nearFirst ? stageParams->farDistance : stageParams->nearDistance;
    // Working copies, so that the prediction offset can be taken off the principal point without
    // changing calc. Both are released with FreeCamParams at the end.
    CamParams A{}, B{};
    CopyCamParams(calc.refCam, A, true);
    CopyCamParams(calc.picCam, B, true);
    B.principalX -= calc.predOffsetX * B.pixelPitch;
    B.principalY -= calc.predOffsetY * B.pixelPitch;
    const Mat3 H0 = homography(A, calc.usCam, z0), H1 = homography(A, calc.usCam, z1);
    const Mat3 G = planeHomography(calc.usCamLut, B, calc), Gp = planeHomography(B, calc.usCamLut, calc);
    Mat3 F;
    RegsUpdate_CalcFundamentalMatrix(A, calc.usCam, F);
    // Matrices apply right to left: H0 takes a refCam pixel to usCam at depth z0, then G carries
    // it through the plane into the shifted picCam.
    store(MatMul(G, H0), calc.predHomography0);
    store(MatMul(G, H1), calc.predHomography1);
    // F relates refCam points to usCam lines. Since Gp maps picCam points into usCam, multiplying
    // by its transpose on the left restates the same constraint for picCam points.
    store(MatMul(Transpose(Gp), F), calc.fundamentalMatrix);
    FreeCamParams(A);
    FreeCamParams(B);
    CopyCamParams(calc.picCam, calc.predictionCam, false);
}

void PceStage_ZuririOnlyBasic::CalculateRgsParams_specific(RgsPerBlockParams& b) {
    b.weight = b.mode == 1 ? stageParams->rgsWeightPicToRef : stageParams->rgsWeightRefToPic;
    calc.invDepthSlope = -calc.refCam.pixelPitch / (calc.baseline * calc.refCam.focalLength);
    // Reads disparityOffset, so CalculateOtherParams must have run first. CalculateS2dParams has
    // the same dependency.
    calc.invDepthOffset = 1 / calc.planeDistance - calc.invDepthSlope * calc.disparityOffset;
    CalculateRgsParams_PicToRef(b);
}

void PceStage_ZuririOnlyBasic::CalculateS2dParams() {
    calc.s2dScale = -calc.dxInvDepthSlope;
    calc.s2dOffset = 1 / calc.planeDistance - calc.dxInvDepthSlope * calc.disparityOffset;
}

void PceStage_ZuririOnlyBasic::CalculateIsclParams() {
    const double s = stageParams->scaleRatio;
    calc.isclSourceCam = &calc.refCam;
    // The step is the distance in source pixels between neighbouring output pixels: a ratio of 0.5
    // gives 2.
    calc.isclStep = 1 / s;
    const double distances[4] = {0, 1, 2, 3};
    cubicCoeff(distances, s, 4, calc.isclCoeff[0]);
    memcpy(calc.isclCoeff[1], calc.isclCoeff[0], sizeof(calc.isclCoeff[0]));
}

void PceStage_ZuririOnlyBasic::CalculateDmaParams() {
    calc.rmaSize[0][0] = static_cast<uint16_t>(calc.refCam.sourceWidth);
    calc.rmaSize[0][1] = static_cast<uint16_t>(calc.refCam.sourceHeight);
    calc.rmaSize[1][0] = static_cast<uint16_t>(calc.picCam.procWidth);
    calc.rmaSize[1][1] = static_cast<uint16_t>(calc.picCam.procHeight);
    CalculateDmaParams_NonStereo();
    CalculateRmaPre0PackMode();
    calc.pre1PackMode = 13;
}

void PceStage_ZuririOnlyBasic::CalculateDrParams() { memcpy(calc.drLog, kDrLog, sizeof(kDrLog)); }

void PceStage_ZuririOnlySparse::CalculateRgParams() {
    // Differs from the dense table at indexes 8, 16, 24 and 32, which are 0 here and 2 there.
    static constexpr uint8_t kHead[37] = {3, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 1, 0, 0, 0, 0, 1, 2,
                                          1, 1, 0, 0, 0, 0, 1, 1, 2, 1, 0, 0, 0, 0, 1, 1, 1, 2};
    setCodes(calc, kHead);
}

void PceStage_ZuririOnlyDense::CalculateRgParams() {
    static constexpr uint8_t kHead[37] = {3, 0, 0, 0, 0, 0, 0, 0, 2, 2, 1, 1, 1, 0, 0, 0, 2, 1, 2,
                                          1, 1, 0, 0, 0, 2, 1, 1, 2, 1, 0, 0, 0, 2, 1, 1, 1, 2};
    setCodes(calc, kHead);
}

// Maps a stage number to its class and returns a stage ready for use, which the caller owns. The
// result is null for a number with no branch here, such as 11 to 13, for a failed allocation, and
// when the calc buffers were not allocated.
PceStage* CreateStructuredLightStage(RUStage stage, const RUUserParams* user, const RUCamCalibFull& calib,
                                     zuririRegs_t* regs) {
    PceStage* s = nullptr;
    if (stage == 1 || stage == 4 || stage == 6)
        s = new (std::nothrow) PceStage_ZuririOnlySparse(stage, user, calib, regs);
    else if (stage == 0 || stage == 3 || stage == 5 || (stage >= 14 && stage <= 17))
        s = new (std::nothrow) PceStage_ZuririOnlyDense(stage, user, calib, regs);
    else if (stage == 2) s = new (std::nothrow) PceStage_GMC_SPARSE(stage, user, calib, regs);
    else if (stage == 7) s = new (std::nothrow) PceStage_DENSE_REGISTRATION(stage, user, calib, regs);
    else if (stage == 8) s = new (std::nothrow) PceStage_SPARSE_REGISTRATION(stage, user, calib, regs);
    else if (stage == 9 || stage == 10) s = new (std::nothrow) PceStage_ProbingPattern(stage, user, calib, regs);
    if (!s) return nullptr;
    if (!s->calc.Allocated()) {
        delete s;
        return nullptr;
    }
    // The parameters must be computed before the path is created, because CreatePath receives both
    // stageParams and calc.
    s->CalculateStageParams();
    s->SetPath(CreatePath(stage, s->stageParams, user, s->calc, regs));
    return s;
}

// Limits the reference columns to the unpadded part of the pattern. The start rounds down and the
// end up, so partly covered columns count. With ratio 0.5, padding 5 and 7 and 100 real columns,
// the width is 112 and the range 2 to 52.
void PceStage_GMC_SPARSE::CalculateRgParamsRefX() {
    const double s = stageParams->scaleRatio;
    calc.rgRefXStart = static_cast<uint16_t>(floor(s * calc.padLeft));
    calc.rgRefXEnd =
        static_cast<uint16_t>(ceil(s * (static_cast<double>(calc.picCam.sourceWidth) - calc.padRight - 1)));
}

// ---- the probing pattern

namespace {

// Inverts by the adjugate: c holds the cofactors already transposed, and dividing by the
// determinant finishes the job.
Mat3 inverse(const Mat3& a) {
    const auto& m = a.m;
    Mat3 c{};
    c.m[0][0] = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    c.m[0][1] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
    c.m[0][2] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
    c.m[1][0] = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    c.m[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
    c.m[1][2] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
    c.m[2][0] = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    c.m[2][1] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
    c.m[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    // Because c is transposed, expanding along the first row of m uses the first column of c.
    const double det = m[0][0] * c.m[0][0] + m[0][1] * c.m[1][0] + m[0][2] * c.m[2][0];
    for (auto& row : c.m)
        for (double& v : row) v /= det;  // a singular matrix gives non-finite values, which CheckComputed refuses
    return c;
}

}  // namespace

void PceStage_ProbingPattern::CalculateBlockParams() {
    CalculatePredictionParams();
    CalculateDxcParams();
    CalculateGmsParams();
    CalculateRgParamsRefX();
    CalculateRgParams();
    CalculateDrParams();
    CalculateRgsParams_specific(calc.rgs[0]);
    CalculateRgsParams_Common(calc.rgs[0]);
    CalculateS2dParams();
    CalculateIsclParams();
    CalculateDmaParams();
}

// After the swap refCam holds the projector pattern and picCam the infrared camera. The
// prediction, scaling and DMA methods of this class are written for that order, and a second call
// would swap the two back.
void PceStage_ProbingPattern::CalculateRfvCamsParams() {
    std::swap(calc.refCam, calc.picCam);
    InitializeRfvCamSrc();
    CamParams& src0 = calc.rgs[0].srcCam;
    src0.principalX -= 4 * src0.pixelPitch;
    src0.principalY -= 4 * src0.pixelPitch;
    CopyCamParams(src0, calc.rgs[1].srcCam, false);
    CopyCamParams(calc.targetCam, calc.rgs[0].dstCam, false);
    calc.rfvMode = 2;
}

void PceStage_ProbingPattern::CalculatePredictionParams() {
    calc.searchMinX = stageParams->searchMinX;
    calc.searchMaxX = stageParams->searchMaxX;
    calc.searchMinY = stageParams->searchMinY;
    calc.searchMaxY = stageParams->searchMaxY;
    calc.searchMaxYAligned = static_cast<uint16_t>(ceil(calc.searchMaxY / 4) * 4);
    calc.predOffsetX = stageParams->defaultPredOffsetX;
    calc.predOffsetY = stageParams->defaultPredOffsetY;
    const bool nearFirst = calc.refCam.translation[0] < calc.usCam.translation[0];
    const double z0 = nearFirst ? stageParams->nearDistance : stageParams->farDistance;
    const double z1 = nearFirst ? stageParams->farDistance : stageParams->nearDistance;
    CamParams A{}, B{};
    CopyCamParams(calc.refCam, A, true);
    CopyCamParams(calc.picCam, B, true);
    B.principalX -= calc.predOffsetX * B.pixelPitch;
    B.principalY -= calc.predOffsetY * B.pixelPitch;
    // Both homographies start from picCam here, the reverse of the base class, and G leads from
    // usCam into refCam.
    const Mat3 H0 = homography(B, calc.usCam, z0), H1 = homography(B, calc.usCam, z1);
    const Mat3 G = planeHomography(calc.usCamLut, A, calc), Gp = planeHomography(A, calc.usCamLut, calc);
    Mat3 F;
    RegsUpdate_CalcFundamentalMatrix(B, calc.usCam, F);
    // The product maps picCam to refCam, so it is inverted to give the refCam to picCam direction
    // that the base class stores. The depths also trade places: z1 goes into the first matrix and
    // z0 into the second.
    store(inverse(MatMul(G, H1)), calc.predHomography0);
    store(inverse(MatMul(G, H0)), calc.predHomography1);
    // The inner product relates picCam points to refCam lines; the outer transpose exchanges the
    // two sides, matching the order used by the base class.
    store(Transpose(MatMul(Transpose(Gp), F)), calc.fundamentalMatrix);
    FreeCamParams(A);
    FreeCamParams(B);
    CopyCamParams(calc.refCam, calc.predictionCam, false);
}

void PceStage_ProbingPattern::CalculateRgParams() {
    static constexpr uint8_t kHead[37] = {3, 2, 2, 2, 2, 0, 0, 0, 0, 2, 1, 1, 1, 0, 0, 0, 0, 1, 2,
                                          1, 1, 0, 0, 0, 0, 1, 1, 2, 1, 0, 0, 0, 0, 1, 1, 1, 2};
    setCodes(calc, kHead);
    // Must follow setCodes, which resets the flag to 0.
    calc.rgFlag = 1;
}

// Builds the reprojection matrices directly instead of calling CalculateRgsParams_PicToRef, with
// picCam supplying pitch and focal length because the cameras are swapped.
void PceStage_ProbingPattern::CalculateRgsParams_specific(RgsPerBlockParams& b) {
    b.weight = b.mode == 1 ? stageParams->rgsWeightPicToRef : stageParams->rgsWeightRefToPic;
    calc.invDepthSlope = -calc.picCam.pixelPitch / (calc.baseline * calc.picCam.focalLength);
    calc.invDepthOffset = 1 / calc.planeDistance - calc.invDepthSlope * calc.disparityOffset;
    const Mat3 Ksrc = PixelIntrinsicsInverse(b.srcCam), Kdst = PixelIntrinsics(b.dstCam);
    const Mat3 Rdst = Rotation(b.dstCam), Rus = Rotation(calc.usCam), Rlut = Rotation(calc.usCamLut);
    const double z = calc.planeDistance;
    const double* n = calc.planeNormal;
    const double* tL = calc.usCamLut.translation;
    Mat3 P{};
    // P moves a viewing ray to the plane and re-expresses it from usCamLut's position, up to
    // scale. With z = 1000, n = (0, 0, 1) and t = (50, 0, 0), the ray (0.1, 0, 1) becomes (50, 0,
    // 1000).
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned j = 0; j < 3; ++j) P.m[i][j] = (i == j ? z : 0) - tL[i] * n[j];
    const Mat3 KR = MatMul(Kdst, Transpose(Rdst));
    // Read from the right: pixel to ray, ray to plane point, into usCamLut's axes, out through
    // usCam's rotation, then into dstCam's axes and pixels.
    store(MatMul(MatMul(MatMul(MatMul(KR, Rus), Transpose(Rlut)), P), Ksrc), b.rotationHomography);
    // The part that does not depend on the source pixel: the offset between usCam and dstCam,
    // turned into dstCam's axes and scaled to pixels.
    for (unsigned i = 0; i < 3; ++i) {
        b.translationTerm[i] = 0;
        for (unsigned k = 0; k < 3; ++k)
            b.translationTerm[i] += KR.m[i][k] * (calc.usCam.translation[k] - b.dstCam.translation[k]);
    }
    b.picScale[0] = b.picScale[1] = b.outScale[0] = b.outScale[1] = 1;
}

void PceStage_ProbingPattern::CalculateIsclParams() {
    PceStage_ZuririOnlyBasic::CalculateIsclParams();
    // Has to come after the base call, which points the source at refCam; after the swap the
    // infrared image is in picCam.
    calc.isclSourceCam = &calc.picCam;
}

void PceStage_ProbingPattern::CalculateDmaParams() {
    // With the cameras swapped, these assignments still put the infrared source size first and the
    // processed pattern size second, as in the base class.
    calc.rmaSize[0][0] = static_cast<uint16_t>(calc.picCam.sourceWidth);
    calc.rmaSize[0][1] = static_cast<uint16_t>(calc.picCam.sourceHeight);
    calc.rmaSize[1][0] = static_cast<uint16_t>(calc.refCam.procWidth);
    calc.rmaSize[1][1] = static_cast<uint16_t>(calc.refCam.procHeight);
    CalculateDmaParams_NonStereo();
    CalculateRmaPre0PackMode();
    calc.pre1PackMode = 13;
}
