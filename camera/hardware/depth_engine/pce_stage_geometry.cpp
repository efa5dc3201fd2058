// The base stage's geometry: projection cameras, the registration target,
// the first Rgs block's cameras, the search range, the DXC rectification
// and the Rgs blocks' plane and disparity terms; and the DMA rules.
#include <math.h>
#include <string.h>

#include <initializer_list>

#include "camera/hardware/depth_engine/pce_stage.h"

namespace {

// Turns calibration data and user settings into the numbers kept in calc that later register setup
// needs. Camera models come first: projector and registration target, then the source and
// destination cameras of the first Rgs block. From them follow the search range, the rectifying
// homographies and, for each Rgs block, a pixel mapping with an inverse-depth polynomial. The DMA
// methods then size the read and write channels. The methods hand results on only through calc and
// the block passed in, so each relies on the cameras it reads being filled beforehand.
double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void copyMatrix(const Mat3& from, double to[3][3]) { memcpy(to, from.m, sizeof(from.m)); }

// Moves the principal point's origin from the image corner to the image centre, in length units.
// With 640 columns, a pitch of 0.01 and principalX 3.3, the result is 0.1.
void centre(CamParams& c) {
    c.principalX -= 0.5 * c.procWidth * c.pixelPitch;
    c.principalY -= 0.5 * c.procHeight * c.pixelPitch;
}

// Stores the matrix row by row, so entries 2, 5 and 8 are its third column. Code below reads those
// three as a camera's optical axis.
void setRotation(CamParams& c, const Mat3& r) {
    for (unsigned i = 0; i < 9; ++i) c.rotation[i] = r.m[i / 3][i % 3];
}

// A working copy of a camera model with tables of its own.
struct TempCam {
    CamParams c{};
    explicit TempCam(const CamParams& from) { CopyCamParams(from, c, true); }
    // The tables belong to this object and are freed here, which is why copying is deleted: two
    // owners would free them twice.
    ~TempCam() { FreeCamParams(c); }
    TempCam(const TempCam&) = delete;
    TempCam& operator=(const TempCam&) = delete;
};

// Counts 64-byte units, rounding up: 1000 bytes need 16.
double ceilDiv64(double x) { return ceil(x / 64); }

}  // namespace

// Maps one reference pixel into the picture camera twice, through planes facing along z at the
// row's far and near distances. The two results bound where the match can lie for depths in that
// range.
void EstimateChipCfgCoordsForStereo(const PceStageParams* row, const CalcParams& calc, double x, double y, double& xFar,
                                    double& yFar, double& xNear, double& yNear) {
    const Vec3 z{{{0, 0, 1}}};
    RegsUpdate_ApplyHomographyBetweenCams(row->farDistance, z, calc.refCam, calc.picCam, x, y, xFar, yFar);
    RegsUpdate_ApplyHomographyBetweenCams(row->nearDistance, z, calc.refCam, calc.picCam, x, y, xNear, yNear);
}

bool PceStage::IsStereoStage() const { return (stage >= 11 && stage <= 13) || (stage >= 19 && stage <= 30); }

// Models the projector as a camera: its pose comes from calibration, its optics and sizes from
// picCam, so picCam must be ready first. usCamLut gets the same optics but the position of cam4.
void PceStage::CalculateUsCamProj() {
    calc.planeDistance = calib->planeDistance;
    for (unsigned i = 0; i < 3; ++i) calc.planeNormal[i] = calib->planeNormal[i];
    CamParams& us = calc.usCam;
    memcpy(us.translation, calib->projector.translation, sizeof(us.translation));
    memcpy(us.rotation, calib->projector.rotation, sizeof(us.rotation));
    for (CamParams* c : {&calc.usCam, &calc.usCamLut}) {
        c->focalLength = calc.picCam.focalLength;
        c->principalX = calc.picCam.principalX;
        c->principalY = calc.picCam.principalY;
        c->pixelPitch = calc.picCam.pixelPitch;
        c->procWidth = calc.picCam.procWidth;
        c->procHeight = calc.picCam.procHeight;
        c->sourceWidth = calc.picCam.sourceWidth;
        c->sourceHeight = calc.picCam.sourceHeight;
        c->maxRadius = calc.picCam.maxRadius;
    }
    // The projector is treated as free of lens distortion.
    SetIdentityLut(us);
    memcpy(calc.usCamLut.translation, calib->cam4.translation, sizeof(calc.usCamLut.translation));
    calc.usCamLut.lutCount = kLutEntries;
    for (uint32_t i = 0; i < kLutEntries; ++i)
        calc.usCamLut.undistortedRadius[i] = calc.usCamLut.distortedRadius[i] = (i == 1 || i == 255) ? 1.0 : 0.0;
}

// Builds a virtual camera at cam[2]'s position, turned by 90 degrees about the optical axis, so
// the target's height runs along the registration width. targetHeight must not be 0, as the pixel
// pitch is divided by it.
void PceStage::CalculateTargetCameraParams_Registration() {
    const CamParams& c2 = calib->cam[2];
    CamParams& t = calc.targetCam;
    const double Wt = static_cast<uint32_t>(userParams->targetWidth),
                 Ht = static_cast<uint32_t>(userParams->targetHeight);
    t.procWidth = t.sourceWidth = static_cast<uint32_t>(Wt);
    t.procHeight = t.sourceHeight = static_cast<uint32_t>(Ht);
    memcpy(t.translation, c2.translation, sizeof(t.translation));
    const double p2 = c2.pixelPitch, Wr = userParams->regWidth, Hr = userParams->regHeight;
    // Ht target pixels span exactly Wr pixels of cam[2]: with Wr = 640 and Ht = 1280 the pitch is
    // halved.
    const double pt = p2 * Wr / Ht;
    // X and Y are the principal point's offsets from the centre of the target's field of view,
    // still along cam[2]'s own axes. The first two terms re-centre the image to the registration
    // size.
    const double X = c2.principalX + p2 * (Wr - c2.procWidth) / 2 - pt * Ht / 2;
    const double Y = c2.principalY + p2 * (Hr - c2.procHeight) / 2 - pt * Wt / 2;
    t.pixelPitch = pt;
    // The quarter turn makes target x run along minus Y and target y along X. This must agree with
    // P below, whose first column is minus y and second is x; changing one without the other
    // shifts the image.
    t.principalX = pt * Wt / 2 - Y;
    t.principalY = pt * Ht / 2 + X;
    const Mat3 P{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};
    setRotation(t, MatMul(Rotation(c2), P));
    t.focalLength = c2.focalLength;
    CopyDistortionLut(c2, t);
}

// Describes the reference camera at half resolution. Halving the pixel counts and doubling the
// pitch keeps the field of view, so focal length and principal point, being lengths, need no
// change.
void PceStage::InitializeRfvCamSrc() {
    CamParams& s = calc.rgs[0].srcCam;
    CopyCamParams(calc.refCam, s, false);
    s.procWidth >>= 1;
    s.procHeight >>= 1;
    s.pixelPitch *= 2;
}

// Gives the first Rgs block the target camera widened for padding on both sides, and the second
// block the target as it is. InitializeRfvCamSrc must run first, since the padding is converted
// with the source camera's focal length and pitch.
void PceStage::InitializeRfvCamTrgt() {
    CamParams& d = calc.rgs[0].dstCam;
    const CamParams& t = calc.targetCam;
    d.procWidth = t.procWidth;
    d.procHeight = t.procHeight;
    d.sourceWidth = t.sourceWidth;
    d.sourceHeight = t.sourceHeight;
    d.focalLength = t.focalLength;
    d.principalX = t.principalX;
    d.principalY = t.principalY;
    d.pixelPitch = t.pixelPitch;
    CopyDistortionLut(t, d);
    memcpy(d.rotation, t.rotation, sizeof(d.rotation));
    const double s = stageParams->scaleRatio;
    const CamParams& src = calc.rgs[0].srcCam;
    const double Fs = src.focalLength / src.pixelPitch, Ft = d.focalLength / d.pixelPitch;
    // Converts padding from reference pixels to half-resolution source pixels, then by the ratio
    // of focal lengths in pixels to target pixels. With padLeft 20, padRight 10, s = 1 and Ft / Fs
    // = 2, L is 20 and E is 30.
    const double L = calc.padLeft * s * 0.5 / Fs * Ft;
    const double E = ceil(L + calc.padRight * s * 0.5 / Fs * Ft);
    // Rounds the widened width up to a multiple of 4: 720 + 30 becomes 752.
    d.procWidth = (d.procWidth + static_cast<uint32_t>(E) + 3) & ~3u;
    // The new columns on the left push the principal point right by the unrounded L, so existing
    // pixels keep their viewing rays.
    d.principalX += L * d.pixelPitch;
    CopyCamParams(t, calc.rgs[1].dstCam, false);
}

// Samples the reference image on a 4 by 4 grid and records how far a pixel can move, at the far
// and near distances, in the picture camera. Margins are then added and the bounds rounded
// outward, so rounding never narrows the range.
void PceStage::EstimateSearchRangeForCalcStageParams() {
    const double w = calc.refCam.procWidth, h = calc.refCam.procHeight;
    // Dividing by 3 puts the outer samples on the image edges: a width of 640 gives x = 0, 213,
    // 426 and 639.
    const double sx = (w - 1) / 3, sy = (h - 1) / 3;
    // Infinite starting bounds let the first sample replace them, whatever its sign.
    double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
    double y = 0;
    for (int j = 0; j < 4; ++j, y += sy) {
        double x = 0;
        for (int i = 0; i < 4; ++i, x += sx) {
            double far[2], near[2];
            EstimateChipCfgCoordsForStereo(stageParams, calc, x, y, far[0], far[1], near[0], near[1]);
            for (const double* o : {far, near}) {
                minX = fmin(minX, o[0] - x);
                maxX = fmax(maxX, o[0] - x);
                minY = fmin(minY, o[1] - y);
                maxY = fmax(maxY, o[1] - y);
            }
        }
    }
    calc.searchMinX = floor(minX - stageParams->searchMarginX);
    calc.searchMaxX = ceil(maxX + stageParams->searchMarginX);
    calc.searchMinY = floor(minY - stageParams->searchMarginY);
    calc.searchMaxY = ceil(maxY + stageParams->searchMarginY);
    // Rounds up to a multiple of 4, so a maximum of 5 becomes 8.
    calc.searchMaxYAligned = static_cast<uint16_t>(ceil(calc.searchMaxY / 4) * 4);
}

// Rectifies the camera pair so that matches lie along a common row. It builds axes from the
// baseline, derives one homography for each camera, then the origins, the disparity scale and
// limit, and the terms that carry depth to the target camera. The two cameras must not share a
// position, because the baseline is normalised by its length.
void PceStage::CalculateDxcParams() {
    const bool stereo = IsStereoStage();
    const bool swap = !stereo && stageParams->swapCameras == 1;
    TempCam S(swap ? calc.picCam : calc.refCam), Q(swap ? calc.refCam : calc.picCam);
    centre(S.c);
    centre(Q.c);
    double d[3];
    // A stereo stage rectifies along the line between its two cameras, other stages along the line
    // from the camera to the projector.
    const double* to = stereo ? Q.c.translation : calc.usCam.translation;
    for (unsigned i = 0; i < 3; ++i) d[i] = to[i] - S.c.translation[i];
    const double len = sqrt(dot(d, d));
    double u[3] = {d[0] / len, d[1] / len, d[2] / len};
    // Keeps the rectified x axis pointing to positive x, so the image isn't turned round when the
    // other device sits on the negative side.
    if (d[0] < 0)
        for (double& x : u) x = -x;
    const double a[3] = {calc.refCam.rotation[2], calc.refCam.rotation[5], calc.refCam.rotation[8]};
    const double ua = dot(u, a);
    // Removes from the reference optical axis its part along the baseline; what is left,
    // normalised, is the rectified viewing direction. It would vanish if the camera looked along
    // the baseline.
    double v[3] = {a[0] - ua * u[0], a[1] - ua * u[1], a[2] - ua * u[2]};
    const double vl = sqrt(dot(v, v));
    for (double& x : v) x /= vl;
    // The cross product v by u completes a right-handed frame: u = (1, 0, 0) and v = (0, 0, 1)
    // give w = (0, 1, 0), and rect is then the identity.
    const double w[3] = {v[1] * u[2] - v[2] * u[1], v[2] * u[0] - v[0] * u[2], v[0] * u[1] - v[1] * u[0]};
    const Mat3 rect{{{u[0], w[0], v[0]}, {u[1], w[1], v[1]}, {u[2], w[2], v[2]}}};
    TempCam C(S.c);
    C.c.principalX = C.c.principalY = 0;
    setRotation(C.c, rect);
    Mat3 H0, H1;
    // C stands where S stands, so the mapping is a pure rotation with a change of optics, and the
    // plane distance of 1000 cancels out.
    RegsUpdate_calcHomographyCoefficients(S.c, C.c, 1000.0, H0);
    if (!stereo) {
        TempCam C2(calc.usCamLut);
        C2.c.principalX -= 0.5 * Q.c.procWidth * Q.c.pixelPitch;
        C2.c.principalY -= 0.5 * Q.c.procHeight * Q.c.pixelPitch;
        Mat3 Hreg, Hu;
        const Vec3 n{{{calc.planeNormal[0], calc.planeNormal[1], calc.planeNormal[2]}}};
        // First of two steps: the picture is carried to the position of usCamLut through the
        // calibrated reference plane. The second step, Hu, turns the result into the rectified
        // frame.
        RegsUpdate_calcHomographyCoefficients(Q.c, C2.c, n, calc.planeDistance, Hreg);
        TempCam U(calc.usCam);
        centre(U.c);
        TempCam C3(C2.c);
        C3.c.focalLength = S.c.focalLength;
        C3.c.pixelPitch = U.c.pixelPitch;
        C3.c.procWidth = U.c.procWidth;
        C3.c.procHeight = U.c.procHeight;
        C3.c.maxRadius = U.c.maxRadius;
        C3.c.principalX = C3.c.principalY = 0;
        setRotation(C3.c, rect);
        RegsUpdate_calcHomographyCoefficients(U.c, C3.c, 1000.0, Hu);
        // Hreg is applied first, so it stands on the right. The division below makes the last
        // element 1, which leaves the mapping unchanged because a homography has no fixed scale.
        H1 = MatMul(Hu, Hreg);
        const double h22 = H1.m[2][2];
        for (auto& row : H1.m)
            for (double& x : row) x /= h22;
    } else {
        // Takes S's optics at Q's position, giving both rectified views the same focal length and
        // pitch, without which rows and disparities wouldn't compare.
        TempCam C4(S.c);
        memcpy(C4.c.translation, Q.c.translation, sizeof(C4.c.translation));
        C4.c.principalX = C4.c.principalY = 0;
        setRotation(C4.c, rect);
        RegsUpdate_calcHomographyCoefficients(Q.c, C4.c, 1000.0, H1);
    }
    double c = 1;
    const CamParams* originQ = &Q.c;
    const CamParams* originS = &S.c;
    // For non-stereo stages S and Q were already exchanged at the top, so this returns refCam's
    // homography to slot 0 and picCam's to slot 1. Stereo stages made no such exchange, so here
    // their slots really change over.
    if (stageParams->swapCameras == 1) {
        const Mat3 t = H0;
        H0 = H1;
        H1 = t;
        originQ = &S.c;
        originS = &Q.c;
        c = -1;
    }
    copyMatrix(H0, calc.dxcHomography0);
    copyMatrix(H1, calc.dxcHomography1);
    // The homographies were built from centred cameras, so pixel positions must be shifted by half
    // the image size. A width of 640 with no prediction offset gives -320.5 here and -320 for the
    // second origin.
    calc.dxcOrigin0[0] = calc.predOffsetX - originQ->procWidth / 2.0 - 0.5;
    calc.dxcOrigin0[1] = calc.predOffsetY - originQ->procHeight / 2.0 - 0.5;
    calc.dxcOrigin1[0] = -(originS->procWidth / 2.0);
    calc.dxcOrigin1[1] = -(originS->procHeight / 2.0);
    calc.dxcOffset0 = calc.dxcOffset1 = 0;
    const double G = S.c.focalLength / S.c.pixelPitch;
    // G is the focal length in pixels, so b is the disparity of the reference plane: G = 600,
    // baseline 50 and distance 1000 give 30. Stereo stages measure disparity from no plane and use
    // 0.
    const double b = stereo ? 0 : G * calc.baseline / calc.planeDistance;
    if (stageParams->dxcProjectorMode == 0) {
        calc.dxcScale = c * fabs(calc.baseline / len);
        calc.dxcMaxDisparity = b + calc.disparityOffset;
        if (calc.dxcMaxDisparity >= 512) calc.dxcMaxDisparity = 512;
    }
    const double at[3] = {calc.targetCam.rotation[2], calc.targetCam.rotation[5], calc.targetCam.rotation[8]};
    double delta[3];
    for (unsigned i = 0; i < 3; ++i) delta[i] = calc.targetCam.translation[i] - S.c.translation[i];
    // Expresses the target's optical axis in the rectified frame. Dividing by G turns pixel
    // offsets into ray slopes; dividing the third term by G times the baseline lets it be
    // multiplied by disparity, which is itself G times baseline over depth.
    calc.dxcAxis[0] = dot(at, u) / G;
    calc.dxcAxis[1] = dot(at, w) / G;
    calc.dxcAxis[2] = dot(at, delta) / (G * calc.baseline);
    calc.dxcAxis[3] = dot(at, v);
    if (stageParams->dxcProjectorMode == 1) {
        // In this mode disparity counts equal steps of inverse depth, each Hp wide, and these
        // results replace the mode 0 formulas.
        const double H = calc.picCam.pixelPitch * calc.scaleRatio / 0.8;
        const double T = calc.picCam.focalLength * calc.usCam.translation[0];
        // Counts steps from the reference plane to an inverse depth of 1e-5. With a plane at 1000
        // and Hp = 4e-5, -24.75 rounds up to K = -24, and the limit below becomes 25 - 14 = 11.
        const double K = ceil((T / H) * (1e-5 - 1 / calc.planeDistance));
        const double Hp = H / T;
        calc.dxcScale = -calc.refCam.pixelPitch / calc.refCam.focalLength / calc.refCam.translation[0] / Hp;
        calc.dxcMaxDisparity = (1 / calc.planeDistance + (K + 10) * Hp) / Hp;
    }
}

// Builds the mapping from source to destination pixels in two parts: a homography for rotation and
// optics, and a translation term to be weighted by inverse depth, which therefore fades for
// distant points. The source and destination cameras of b must be set.
void PceStage::CalculateRgsParams_PicToRef(RgsPerBlockParams& b) {
    const CamParams& src = b.srcCam;
    const CamParams& dst = b.dstCam;
    double sigma[2] = {1, 1}, f[2] = {dst.focalLength, dst.focalLength}, cc[2] = {dst.principalX, dst.principalY};
    if (b.mode == 1 && userParams->scaledOutput) {
        const RUUserParams& u = *userParams;
        double start[2] = {0, 0}, last[2], Ws;
        if (u.cropEnable) {
            start[0] = u.cropXStart;
            start[1] = u.cropYStart;
            last[0] = u.cropXLast;
            last[1] = u.cropYLast;
        } else {
            last[0] = calc.refCam.sourceWidth - 1.0;
            last[1] = calc.refCam.sourceHeight - 1.0;
        }
        Ws = calc.refCam.sourceWidth;
        const double s = stageParams->scaleRatio;
        // The factor s * 0.5 * m comes down to target width over source width, so s cancels. The
        // same factor serves both axes.
        const double m = calc.targetCam.procWidth / (s * Ws * 0.5);
        const double out[2] = {static_cast<double>(calc.outWidth), static_cast<double>(calc.outHeight)};
        for (int i = 0; i < 2; ++i) {
            const double o = start[i] * s * 0.5 * m;
            // The last crop index is inclusive, so one is added to get the end. With a factor of
            // 0.5, a crop from 320 to 959 runs from 160 to 480 in target pixels; an output 640
            // wide then gives sigma = 2.
            const double next = static_cast<int16_t>(static_cast<uint16_t>(static_cast<int32_t>(last[i]) + 1));
            sigma[i] = out[i] / (next * s * 0.5 * m - o);
            f[i] = dst.focalLength * sigma[i];
            // Scales the principal point and moves the crop's start to output pixel 0.
            cc[i] = cc[i] * sigma[i] - o * sigma[i] * dst.pixelPitch;
        }
    }
    for (int i = 0; i < 2; ++i) b.picScale[i] = b.outScale[i] = sigma[i];
    const double p = dst.pixelPitch;
    const Mat3 Kp{{{f[0] / p, 0, cc[0] / p}, {0, f[1] / p, cc[1] / p}, {0, 0, 1}}};
    const Mat3 A = MatMul(Kp, Transpose(Rotation(dst)));
    copyMatrix(MatMul(MatMul(A, Rotation(src)), PixelIntrinsicsInverse(src)), b.rotationHomography);
    double dt[3];
    for (unsigned i = 0; i < 3; ++i) dt[i] = src.translation[i] - dst.translation[i];
    for (unsigned r = 0; r < 3; ++r) b.translationTerm[r] = A.m[r][0] * dt[0] + A.m[r][1] * dt[1] + A.m[r][2] * dt[2];
}

// Derives the block's inverse-depth polynomial, scaling limits and output size. It reads
// rotationHomography, so CalculateRgsParams_PicToRef must have run for the same block.
void PceStage::CalculateRgsParams_Common(RgsPerBlockParams& b) {
    const double axis[3] = {calc.targetCam.rotation[2], calc.targetCam.rotation[5], calc.targetCam.rotation[8]};
    double off[3];
    for (unsigned i = 0; i < 3; ++i) off[i] = b.dstCam.translation[i] - calc.targetCam.translation[i];
    const double x = dot(axis, off);
    // With no offset along the target's axis inverse depth passes through unchanged. Otherwise the
    // fitted terms are close to q - x * q * q, the start of the expansion of 1 / (1 / q + x).
    double b0 = 0, b1 = 1, b2 = 0;
    if (x != 0) {
        const double x2 = x * x, x3 = x2 * x, x4 = x3 * x;
        b2 = 1.102740098525856e-10 - 0.999999966914988 * x + 0.011039371132776 * x2 - 0.0001037937287708287 * x3 +
             9.463922584672482e-07 * x4;
        b1 = 0.999999999999605 - 1.144642326119051e-10 * x - 2.453525427235669e-05 * x2 + 3.033059709007154e-07 * x3 -
             3.085868774908691e-09 * x4;
        b0 = 9.82304383217777e-17 + 2.801983895882887e-14 * x + 5.430460587647579e-09 * x2 -
             7.110416730675044e-11 * x3 + 7.434758025171421e-13 * x4;
    }
    const double k1 = calc.invDepthSlope, k0 = calc.invDepthOffset;
    // Substitutes q = k1 * d + k0 into the polynomial, so it can be applied to d directly. With
    // b0, b1, b2 = 0, 1, -0.1, k1 = 2 and k0 = 1, the coefficients from second to zeroth order are
    // -0.4, 1.6 and 0.9.
    b.mapCoeff2 = b2 * k1 * k1;
    b.mapCoeff1 = b1 * k1 + 2 * b2 * k1 * k0;
    b.mapCoeff0 = b0 + b2 * k0 * k0 + b1 * k0;
    const auto& h = b.rotationHomography;
    // The norm is never below 1 and coeffScale never above 1, so a mapping that shrinks doesn't
    // lower the first and a steep polynomial doesn't raise the second.
    b.homographyNorm = fmax(1.0, fmax(fmax(fabs(h[0][0]), fabs(h[0][1])), fmax(fabs(h[1][0]), fabs(h[1][1]))));
    b.coeffScale = fabs(b.mapCoeff1) < 1 ? fabs(b.mapCoeff1) : 1;
    // The condition must match the one in CalculateRgsParams_PicToRef, or the size would disagree
    // with the scale built into the homography.
    if (b.mode == 1 && userParams->scaledOutput) {
        b.outWidth = calc.outWidth;
        b.outHeight = calc.outHeight;
    } else {
        b.outWidth = static_cast<uint16_t>(b.dstCam.procWidth);
        b.outHeight = static_cast<uint16_t>(b.dstCam.procHeight);
    }
}

// Sets up the read channels, then the write channels that outputMask asks for. Strides are in
// 64-byte units, and the main outputs use two bytes for each element. The output size is settled
// first because several channels depend on it.
void PceStage::CalculateDmaParams_NonStereo() {
    const RUUserParams& u = *userParams;
    if (u.scaledOutput) {
        calc.dmaWidth = calc.outWidth;
        calc.dmaHeight = calc.outHeight;
    } else {
        calc.dmaWidth = calc.targetCam.procWidth;
        calc.dmaHeight = calc.targetCam.procHeight;
    }
    const uint16_t in0w = calc.rmaSize[0][0], in0h = calc.rmaSize[0][1], in1w = calc.rmaSize[1][0],
                   in1h = calc.rmaSize[1][1];
    FillRmaParams(calc.rma[0], true, u.inputPacked && u.inputBitDepth == 10 ? 1 : 4, !u.inputPacked,
                  static_cast<uint32_t>(ceilDiv64(u.inputLineBytes)), in0w, in0h);
    const uint32_t h = in1w >> 1;
    uint32_t L = 0;
    if (h != 0) {
        // Euclid's algorithm leaves the greatest common divisor of h and 64 in a, so L is their
        // least common multiple: the shortest run of whole lines that ends on a 64-byte boundary.
        uint32_t a = h, b = 64;
        while (b) {
            const uint32_t t = a % b;
            a = b;
            b = t;
        }
        L = (h / a) * 64;
    }
    // Joins n lines into one long row, so lines need no padding. For in1w = 720, h is 360, the
    // divisor 8 and L 2880: n = 8, the row is 1440 wide with stride 45, and the height is divided
    // by 8.
    const uint32_t n = h ? L / h : 0;
    const uint32_t nMod = n % 65536;
    // A width below 2 leaves n at 0; the test on nMod then gives height 0 instead of dividing by
    // zero.
    FillRmaParams(calc.rma[1], true, 4, 1, L >> 6, static_cast<uint16_t>((in1w >> 2) * n),
                  static_cast<uint16_t>(nMod ? in1h / nMod : 0));
    const uint16_t mask = u.outputMask;
    const CamParams* src = calc.isclSourceCam ? calc.isclSourceCam : &calc.refCam;
    // Unscaled input with no phase shift is written at the source size; otherwise the processed
    // size applies. refCam stands in when no separate source camera is set.
    const bool exact = stageParams->scaleRatio == 1.0 && u.phaseShift == 0;
    const uint32_t w = exact ? src->sourceWidth : src->procWidth, hh = exact ? src->sourceHeight : src->procHeight;
    if (mask >> 3 & 1) {
        FillWmaParams(calc.wma[13], true, static_cast<uint16_t>((w >> 2) * 1), static_cast<uint16_t>(hh),
                      static_cast<uint32_t>(ceilDiv64(w >> 1)), false);
        FillWmaParams(calc.wma[14], true, static_cast<uint16_t>(in1w >> 2), in1h,
                      static_cast<uint32_t>(ceilDiv64(in1w >> 1)), false);
    }
    const uint32_t dw = calc.dmaWidth, dh = calc.dmaHeight;
    if (mask >> 1 & 1)
        FillWmaParams(calc.wma[12], true, static_cast<uint16_t>(dw), static_cast<uint16_t>(dh),
                      static_cast<uint32_t>(ceilDiv64(2.0 * dw)), false);
    if (mask >> 2 & 1)
        FillWmaParams(calc.wma[0], true, static_cast<uint16_t>(dw >> 1), static_cast<uint16_t>(dh),
                      static_cast<uint32_t>(ceilDiv64(dw)), false);
    if (mask & 1)
        FillWmaParams(calc.wma[11], true, static_cast<uint16_t>(dw), static_cast<uint16_t>(dh),
                      static_cast<uint32_t>(ceilDiv64(2.0 * dw)), false);
    CalculateDmaParams_Common();
}

// Adds the outputs sized from refCam's processed resolution, reading other bits of the same mask.
// Channels whose bit is clear are left as they were.
void PceStage::CalculateDmaParams_Common() {
    const uint32_t w = calc.refCam.procWidth, h = calc.refCam.procHeight;
    const uint16_t mask = userParams->outputMask;
    const uint32_t stride = static_cast<uint32_t>(ceilDiv64(w));
    if (mask >> 8 & 1)
        FillWmaParams(calc.wma[4], true, static_cast<uint16_t>(w >> 1), static_cast<uint16_t>(h >> 1), stride, false);
    if (mask >> 9 & 1)
        FillWmaParams(calc.wma[5], true, static_cast<uint16_t>(w >> 1), static_cast<uint16_t>(h >> 1), stride, false);
    if (mask >> 10 & 1)
        FillWmaParams(calc.wma[6], true, static_cast<uint16_t>(w >> 2), static_cast<uint16_t>(h >> 1),
                      static_cast<uint32_t>(ceilDiv64(w >> 1)), false);
    // This channel has a fixed size that doesn't follow the camera resolution.
    if (mask >> 5 & 1) FillWmaParams(calc.wma[1], true, 8000, 1, 1000, false);
}

// Picks the packing code from the bit depth; alternate packing uses the code one lower, so 10 bits
// give 3 or 2. Other depths, 11 included, return early and leave pre0PackMode as it was.
void PceStage::CalculateRmaPre0PackMode() {
    uint32_t mode;
    switch (userParams->inputBitDepth) {
        case 10: mode = 3; break;
        case 12: mode = 5; break;
        case 13: mode = 7; break;
        case 14: mode = 9; break;
        case 15: mode = 11; break;
        default: return;
    }
    calc.pre0PackMode = mode - (userParams->altPacking ? 1 : 0);
}
