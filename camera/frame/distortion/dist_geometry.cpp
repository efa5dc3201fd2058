// The geometry between the two lenses of a pair: the extrinsic matrix,
// the plane-induced homography, the crop window of lens 1 that shows what
// lens 0 sees (with its vertical de-noise), the zoom crop and the mapping
// of a lens-0 pixel through a plane into lens 1. Degenerate geometry (a
// zero focal length, a plane parallel to the ray) is refused, and the
// previous crop stays, rather than divided by.
#include <math.h>
#include <string.h>

#include "camera/frame/distortion/dist_drv.h"
#include "framework/log/logger.h"

namespace {

constexpr double kDegToRad = 3.1415926 / 180.0;
constexpr int32_t kPlaneMm = 1000;

using M3 = double[3][3];

// The product is built in a temporary because callers pass the same matrix as input and output.
void Mul(const M3 a, const M3 b, M3 out) {
    M3 t;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) t[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    memcpy(out, t, sizeof t);
}

// Applies H to (x, y, 1) and divides by the third component. A zero or non-finite divisor returns
// false with out untouched.
bool Dehomogenise(const float H[9], double x, double y, double out[2]) {
    const double w = H[6] * x + H[7] * y + H[8];
    if (w == 0.0 || !isfinite(w)) return false;
    out[0] = (H[0] * x + H[1] * y + H[2]) / w;
    out[1] = (H[3] * x + H[4] * y + H[5]) / w;
    return isfinite(out[0]) && isfinite(out[1]);
}

// The reference window's aspect fitted into a sensor size (integer
// arithmetic; 0 on a zero divisor).
void Fit(int32_t refW, int32_t refH, int32_t w, int32_t h, int32_t& fw, int32_t& fh) {
    // Aspects are compared in 1/256 steps. A 1920x1080 reference gives 455 and a 4000x3000 sensor
    // 341, so the full width 4000 is kept and the height becomes 1080 * 4000 / 1920 = 2250.
    const int32_t a = refH ? refW * 256 / refH : 0;
    const int32_t sensor = h ? w * 256 / h : 0;
    if (a < sensor) fw = refH ? refW * h / refH : 0, fh = h;
    else fh = refW ? refH * w / refW : 0, fw = w;
}

}  // namespace

// Builds R = Rz * Ry * Rx from degrees and writes [R | R t] to out. It also overwrites lens 1's
// static extrinsic, mRot[1] and mTrans[1], which the crop and mapping methods read, so it must run
// before them.
void CDistDrv::CalcExtrinsicMatrix(const double t[3], const double angles[3], double out[3][4]) {
    const double ax = angles[0] * kDegToRad, ay = angles[1] * kDegToRad, az = angles[2] * kDegToRad;
    const M3 rx = {{1, 0, 0}, {0, cos(ax), -sin(ax)}, {0, sin(ax), cos(ax)}};
    const M3 ry = {{cos(ay), 0, sin(ay)}, {0, 1, 0}, {-sin(ay), 0, cos(ay)}};
    const M3 rz = {{cos(az), -sin(az), 0}, {sin(az), cos(az), 0}, {0, 0, 1}};
    M3 r;
    Mul(rz, ry, r);
    Mul(r, rx, r);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) out[i][j] = r[i][j];
        // The translation is rotated too, so the matrix maps p to R (p + t): t is applied before
        // the rotation.
        out[i][3] = r[i][0] * t[0] + r[i][1] * t[1] + r[i][2] * t[2];
    }
    // Lens 1 in the pair's image axes: F E G with F = diag(-1, -1, 1).
    const double F[3] = {-1, -1, 1};
    sDistStatic& s = mStatic[1];
    for (int i = 0; i < 3; ++i) {
        // The sign changes only where exactly one of i and j is 2, so the result is still a
        // rotation.
        for (int j = 0; j < 3; ++j) s.ext[i][j] = F[i] * r[i][j] * F[j];
        s.ext[i][3] = F[i] * out[i][3];
        for (int j = 0; j < 3; ++j) mRot[1][i * 3 + j] = static_cast<float>(s.ext[i][j]);
        mTrans[1][i] = static_cast<float>(s.ext[i][3]);
    }
    s.extValid = 1;
}

// Builds Kd (R + t n^T / distance) Ks^-1, which takes source pixels to destination pixels for the
// plane z = distance in the source lens's frame. With equal rotations, both focals 1000, equal
// principal points, t = (10, 0, 0) and distance 1000, the picture shifts by 10 pixels.
bool CDistDrv::CalcHomographyNew(const sHomographyParams& s, const sHomographyParams& d, float distance, float H[9]) {
    if (s.focalPx == 0 || distance == 0.0f || !s.principal || !d.principal) return false;
    const double fs = s.focalPx, fd = d.focalPx;
    const M3 ksInv = {{1 / fs, 0, -s.principal[0] / fs}, {0, 1 / fs, -s.principal[1] / fs}, {0, 0, 1}};
    const M3 kd = {{fd, 0, d.principal[0]}, {0, fd, d.principal[1]}, {0, 0, 1}};
    M3 rs, rd, r;
    // rs is filled transposed, which inverts the source rotation; rd is copied as it stands.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) rs[j][i] = s.rotation[i * 3 + j], rd[i][j] = d.rotation[i * 3 + j];
    Mul(rd, rs, r);  // R_d R_s^T
    double t[3];
    for (int i = 0; i < 3; ++i)
        t[i] =
            d.translation[i] - (r[i][0] * s.translation[0] + r[i][1] * s.translation[1] + r[i][2] * s.translation[2]);
    M3 m;
    Mul(r, ksInv, m);
    // The plane normal is (0, 0, 1) and the last row of ksInv is (0, 0, 1), so the plane term
    // touches the third column only.
    for (int i = 0; i < 3; ++i) m[i][2] += t[i] / distance;
    Mul(kd, m, m);
    for (int i = 0; i < 9; ++i) H[i] = static_cast<float>(m[i / 3][i % 3]);
    return true;
}

// Maps lens 0's centre into lens 1 through the near and far planes, takes the midpoint and puts a
// window scaled by the focal ratio around it. Each successful call updates mPrevCropTop, so
// results depend on earlier calls; a failed call leaves it alone.
int CDistDrv::CalcDstROINew2(const sDistortion& p0, const sDistortion& p1, sBTRect* crop, sBTRect* win0,
                             const sROIParams& roi) {
    const sHomographyParams src{static_cast<int32_t>(p0.focalPx), p0.principal, mRot[0], mTrans[0]};
    const sHomographyParams dst{static_cast<int32_t>(p1.focalPx), p1.principal, mRot[1], mTrans[1]};
    float hNear[9], hFar[9];
    if (!CalcHomographyNew(src, dst, static_cast<float>(roi.nearMm), hNear)) return -1;
    if (roi.farMm == roi.nearMm) memcpy(hFar, hNear, sizeof hFar);
    else if (!CalcHomographyNew(src, dst, static_cast<float>(roi.farMm), hFar)) return -1;
    const int32_t w0 = static_cast<int32_t>(p0.sensorWidth), h0 = static_cast<int32_t>(p0.sensorHeight);
    const double x = (w0 + 1) / 2.0, y = (h0 + 1) / 2.0;
    double a[2], b[2];
    if (!Dehomogenise(hNear, x, y, a) || !Dehomogenise(hFar, x, y, b)) return -1;
    const double cx = (a[0] + b[0]) / 2, cy = (a[1] + b[1]) / 2;
    int32_t fw0, fh0, fw1, fh1;
    Fit(roi.refWidth, roi.refHeight, w0, h0, fw0, fh0);
    Fit(roi.refWidth, roi.refHeight, static_cast<int32_t>(p1.sensorWidth), static_cast<int32_t>(p1.sensorHeight), fw1,
        fh1);
    // Sizes of 1 would make the divisors refWidth - 1 and refHeight - 1 zero.
    if (roi.refWidth <= 1 || roi.refHeight <= 1 || roi.outWidth <= 0 || roi.outHeight <= 0) return -1;
    // src.focalPx cannot be zero here, as CalcHomographyNew has already refused that.
    const double k = static_cast<double>(dst.focalPx) / src.focalPx;
    // With fw1 = 4001, outWidth = 961, refWidth = 1921 and k = 0.5, this is 0.5 * 4000 * 960 /
    // 1920 = 1000. Around cx = 2000 the edges are 1500 and 2500, both included, hence the width
    // 1001.
    const double w = floor(k * round(static_cast<double>(fw1 - 1) * (roi.outWidth - 1) / (roi.refWidth - 1)));
    const double h = floor(k * round(static_cast<double>(fh1 - 1) * (roi.outHeight - 1) / (roi.refHeight - 1)));
    const double x0 = floor(cx - w / 2), x1 = floor(cx + w / 2), y0 = floor(cy - h / 2), y1 = floor(cy + h / 2);
    // Must precede the integer casts below, which are undefined for values outside the target
    // type.
    if (!isfinite(x0 + x1 + y0 + y1) || fabs(x0) > 1e9 || fabs(y0) > 1e9 || fabs(x1) > 1e9 || fabs(y1) > 1e9) return -1;
    float top = static_cast<float>(y0);
    // A dead band of two rows holds the top still. From 100, a new top of 101.5 stays at 100 and
    // 105 moves to 103. A previous top of 0 counts as no history, and the height still comes from
    // the unsmoothed edges.
    if (mCropDeNoise && mPrevCropTop != 0.0f) {
        const float d = top - mPrevCropTop;
        top = d > 2.0f ? mPrevCropTop + (d - 2.0f) : d < -2.0f ? mPrevCropTop + (d + 2.0f) : mPrevCropTop;
    }
    mPrevCropTop = top;
    *crop = DistRect(static_cast<int32_t>(x0), static_cast<int32_t>(top), static_cast<uint32_t>(x1 - x0 + 1),
                     static_cast<uint32_t>(y1 - y0 + 1));
    if (!win0) return 0;
    *win0 = DistRect((w0 - fw0) / 2, (h0 - fh0) / 2, static_cast<uint32_t>(fw0), static_cast<uint32_t>(fh0));
    if (fw0 > w0) {
        if (Err()) RUZ_ERR(__FILE__, "img width %d > adjustedWidth %d", w0, fw0);
        win0->x = 0;
    }
    // Possible because Fit compares truncated aspects: 1920x1080 in a 1923x1080 sensor gives 455
    // for both, so the width is kept and the height becomes 1081.
    if (fh0 > h0) {
        if (Err()) RUZ_ERR(__FILE__, "img Height %d > adjustedHeight %d", h0, fh0);
        win0->y = 0;
    }
    return 0;
}

// Fills lens 0's radius tables once. If BuildTable fails the flag stays clear, so the next call
// tries again and the caller runs Distort with apply false.
void CDistDrv::BuildLens0RadiusTables() {
    if (mLens0TablesBuilt) return;
    if (mMaxRadius[0] == 0 && BuildTable(0, mImageDistance1m[0], false, mTable[0], &mMaxRadius[0]) != 0) return;
    const float px = mPixelSize[0];
    for (uint32_t i = 0; i < kTableEntries; ++i) {
        mRadiusA[0][i] = sRadiusSamples[i] * px;
        // Table entries are 1/256 pixel corrections: radius 100 with entry 512 gives 102 pixels,
        // or 0.102 at a pixel size of 0.001.
        mRadiusB[0][i] = px * (sRadiusSamples[i] + mTable[0][i] / 256.0f);
    }
    mLens0TablesBuilt = 1;
}

// Tries the override first, then a centred default while data is incomplete, then the computed
// crop. Only a computed crop is stored in mParams, and that stored crop is what a later failure
// returns with -1.
int CDistDrv::GetCropWindow(sBTRect* crop, sBTRect* win0, int32_t dist1, int32_t dist0, const sBTRect* zoom,
                            float focalMm) {
    if (!crop) return -1;
    // The override leaves win0 unwritten, as does the default below.
    if (mCropOverride.width && mCropOverride.height) return *crop = mCropOverride, 0;
    if (zoom && zoom->height) UpdateOutputSize(static_cast<float>(zoom->width) / zoom->height);
    if (!AllReady()) {
        *crop = DistRect((mSensorW[1][0] - mOutW) / 2, (mSensorH[1][0] - mOutH) / 2, mOutW, mOutH);
        return 0;
    }
    for (uint32_t l = 0; l < 2; ++l) {
        sDistortion& d = mParams[l];
        // Lens 1 takes dist1 and lens 0 dist0, though dist1 comes first in the parameter list.
        d.imageDistance = static_cast<int32_t>(d.flScale * static_cast<float>(l ? dist1 : dist0));
        d.focusDistancePx = mPixelSize[l] > 0.0f ? d.imageDistance / mPixelSize[l] / 256000.0f : 0.0f;
    }
    sBTRect out{}, w0{};
    int rc = 0;
    if (mPair == LENS_PAIR_WIDE_SWIDE) {
        BuildLens0RadiusTables();
        float n[3] = {0, 0, 1}, cx = 0, cy = 0;
        const float x = (mSensorW[0][0] - 1) / 2.0f, y = (mSensorH[0][0] - 1) / 2.0f;
        // Without a zoom the whole reference window is the zoom.
        const sBTRect full = DistRect(0, 0, mRefW, mRefH);
        // AdjustCropForZoom may return without writing out; its zero size is then caught as a
        // failure below.
        if (!ApplyHomgraphyBetweenCams(static_cast<float>(kPlaneMm), n, x, y, &cx, &cy, focalMm)) rc = -1;
        else AdjustCropForZoom(&w0, &out, zoom ? *zoom : full, cx, cy, focalMm);
    } else {
        const sROIParams roi{kPlaneMm, kPlaneMm, mRefW, mRefH, mOutW, mOutH};
        rc = CalcDstROINew2(mParams[0], mParams[1], &out, &w0, roi);
        // The offset goes in before the zoom step, so a zoomed crop is centred on the shifted
        // window.
        out.x += mParams[1].cropOffset[0], out.y += mParams[1].cropOffset[1];
        if (rc == 0 && zoom)
            AdjustCropForZoom(&w0, &out, *zoom, static_cast<int32_t>(out.x) + out.width / 2.0f,
                              static_cast<int32_t>(out.y) + out.height / 2.0f, focalMm);
    }
    if (rc != 0 || out.width == 0 || out.height == 0) {
        if (Err()) RUZ_ERR(__FILE__, "%s: %s: degenerate geometry, crop kept", Name(), "GetCropWindow");
        *crop = mParams[1].crop;
        if (win0) *win0 = mParams[0].crop;
        return -1;
    }
    *crop = mParams[1].crop = out;
    if (win0) *win0 = mParams[0].crop = w0;
    return 0;
}

// Sizes lens 1's crop around (cx, cy) to match the zoom on lens 0. The zoom is copied out even
// when a zero size or focal length leaves the crop as it was.
void CDistDrv::AdjustCropForZoom(sBTRect* copy, sBTRect* crop, const sBTRect& zoom, float cx, float cy, float focalMm) {
    const float px0 = mPixelSize[0];
    const float f = mPair == LENS_PAIR_WIDE_SWIDE && focalMm > 0.0f ? focalMm : mParams[0].focalPx * px0;
    if (copy) *copy = zoom;
    if (!zoom.width || !zoom.height || px0 == 0.0f || mParams[1].focalPx == 0.0f) return;
    const float rx = static_cast<float>(mRefW) / zoom.width, ry = static_cast<float>(mRefH) / zoom.height;
    // The harmonic mean merges unequal zooms into one factor: 2 and 3 give 12 / 5 = 2.4.
    const float m = 2 * rx * ry / (rx + ry);
    // k is output pixels per lens-1 pixel. A lens-0 focal of 3000 pixels, m = 2 and a lens-1 focal
    // of 2000 give k = 3, so an output width of 1500 spans 500 lens-1 pixels.
    const float k = (f / px0) * m / mParams[1].focalPx;
    // The negated test also stops NaN, before the divisions by k.
    if (!(k > 0.0f) || !isfinite(k)) return;
    const float hw = (mOutW / k - 1) / 2, hh = (mOutH / k - 1) / 2;
    const float x0 = roundf(cx - hw), x1 = roundf(cx + hw), y0 = roundf(cy - hh), y1 = roundf(cy + hh);
    *crop = DistRect(static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<uint32_t>(x1 - x0),
                     static_cast<uint32_t>(y1 - y0));
}

// Turns a lens-0 pixel into a corrected ray, carries it into lens 1's frame, meets it with the
// plane there and projects the hit point. A focalMm of zero or less falls back to lens 0's own
// focal length.
bool CDistDrv::ApplyHomgraphyBetweenCams(float distance, float normal[3], float x, float y, float* u, float* v,
                                         float focalMm) {
    const sDistortion& l0 = mParams[0];
    const float px = mPixelSize[0];
    if (focalMm <= 0.0f) focalMm = l0.focalPx * px;
    if (focalMm == 0.0f || !u || !v) return false;
    const double(*E)[4] = mStatic[1].ext;
    double M[3][3], T[3];
    // The wide/swide pair uses the extrinsic as stored; other pairs use its inverse, R^T and -R^T
    // t.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) M[i][j] = mPair == LENS_PAIR_WIDE_SWIDE ? E[i][j] : E[j][i];
    for (int i = 0; i < 3; ++i)
        T[i] = mPair == LENS_PAIR_WIDE_SWIDE ? E[i][3] : -(E[0][i] * E[0][3] + E[1][i] * E[1][3] + E[2][i] * E[2][3]);
    const double D[3] = {1, 1, -1};
    double A[3][3], b[3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) A[i][j] = D[i] * M[i][j] * D[j];
        b[i] = -D[i] * T[i];
    }
    const float p[3] = {(x - l0.distCentre[0]) * px - l0.principalOffset[0],
                        (y - l0.distCentre[1]) * px - l0.principalOffset[1], 1.0f};
    // Must run before Distort, which reads these tables and the built flag.
    BuildLens0RadiusTables();
    const float* tables[2] = {mRadiusA[0], mRadiusB[0]};
    float q[3];
    // The inverse lookup goes by the B radii, so the limit is B's last entry.
    Distort(p, 3, tables, mRadiusB[0][kTableEntries - 1], focalMm, nullptr, mLens0TablesBuilt != 0, true, q);
    const double len = sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    if (len == 0.0) return false;
    // This rewrites the caller's normal at unit length, so distance is measured along it.
    for (int i = 0; i < 3; ++i) normal[i] = static_cast<float>(normal[i] / len);
    const double r[3] = {q[0] / focalMm, q[1] / focalMm, 1.0};
    double Ar[3], nb = 0, nAr = 0;
    for (int i = 0; i < 3; ++i) {
        Ar[i] = A[i][0] * r[0] + A[i][1] * r[1] + A[i][2] * r[2];
        nb += normal[i] * b[i];
        nAr += normal[i] * Ar[i];
    }
    if (nAr == 0.0) return false;
    // Solves normal . (lambda * Ar + b) = distance. With normal (0, 0, 1), b zero, Ar[2] = 1 and
    // distance 1000, lambda is 1000. A ray parallel to the plane has been refused above.
    const double lambda = (distance - nb) / nAr;
    float W[3];
    for (int i = 0; i < 3; ++i) W[i] = static_cast<float>(lambda * Ar[i] + b[i]);
    const float tilt[2] = {0, 0};
    return ProjectWorldToCam(W, tilt, u, v, 1.0f);
}

// Projects a lens-1 point to the sensor plane, distorts it, adds offset and centre, then converts
// to pixels. With focal length 4 mm, (100, 0, 1000) lands at 0.4 mm, about 286 pixels at 0.0014 mm
// each.
bool CDistDrv::ProjectWorldToCam(const float point[3], const float tilt[2], float* u, float* v, float scale) {
    const sDistortion& l1 = mParams[1];
    const float p1 = mPixelSize[1];
    // Lens 0 is the identity: the point is already in its frame.
    const float a = l1.focalPx * p1;
    if (point[2] == 0.0f || p1 == 0.0f || !u || !v) return false;
    const float xy[2] = {point[0] * a / point[2], point[1] * a / point[2]};
    const float* tables[2] = {mRadiusA[1], mRadiusB[1]};
    float d[2];
    // A last A radius of zero means lens 1's table is not filled, so Distort is called with apply
    // false.
    Distort(xy, 2, tables, mRadiusA[1][kTableEntries - 1], a, tilt, mRadiusA[1][kTableEntries - 1] > 0.0f, false, d);
    *u = (l1.principalOffset[0] + d[0] * scale + l1.distCentre[0] * p1) / p1;
    *v = (l1.principalOffset[1] + d[1] * scale + l1.distCentre[1] * p1) / p1;
    return isfinite(*u) && isfinite(*v);
}
