// Posture and lens-shift correction of the lens centres: the camera's
// posture moves its principal point by a built-in model of the gravity
// direction (relative to the calibration posture, or absolute for the
// float extrinsic), the lens shift moves it by the reported micrometres,
// and binning halves both about the sensor centre.
#include <math.h>

#include "camera/frame/distortion/dist_drv.h"
#include "camera/foundation/services/motion_service.h"

namespace {

constexpr int kTerms = 7;
using Row = float[kTerms];

struct sAngles {
    float a, e;  // azimuth, elevation
};

// Gravity along (-1, 0, 0) gives azimuth pi and elevation 0; along (0, 0, 1) it gives azimuth 0
// and elevation pi/2. The length cancels out, so the vector need not be normalised.
sAngles AnglesOf(float gx, float gy, float gz) { return {atan2f(gy, gx), atan2f(gz, sqrtf(gx * gx + gy * gy))}; }

float Dot(const Row& f, const Row& c) {
    float s = 0.0f;
    for (int i = 0; i < kTerms; ++i) s += f[i] * c[i];
    return s;
}

// The relative model's columns per lens: x then y.
constexpr Row kRelative[2][2] = {
    {{1.034086f, 0, 0, 0, 4.8648009f, 0, 0}, {0, 0, 0, 2.510263f, 0.240303f, 0, 0}},
    {{0, 0.4442f, 0, -0.4507f, 3.221f, 0, 0}, {-0.5483f, 0, 0, 3.727f, -0.3952f, 0, 0}},
};
// The absolute model's P columns per lens and axis, and the shared Q.
constexpr Row kAbsoluteP[2][2] = {
    {{-2.3899f, 0, 0.4297f, -0.2925f, 1.8906f, 0.9063f, 0},
     {-5.50351f, -3.3439901f, 0.61617f, -0.36738f, 4.7425599f, 0.84921f, 0}},
    {{2.59675f, -0.825f, 0.33823f, 0, -4.2378998f, 5.4803901f, 0},
     {-8.9111204f, -3.6370699f, 0.77067f, 0, 9.4807301f, -5.1313f, 0}},
};
// Indexed by axis alone: both lenses use the same two rows.
constexpr Row kAbsoluteQ[2] = {{0, 0.13094f, 0, 0, -0.755935f, -0.210135f, 0},
                               {0, 0.60667f, 0, 0, 0.313285f, 0, -0.141368f}};
constexpr float kQScale = 2.24f * 2.5047438f;

// A vector handed in wins over the motion service. False means that there is no service or that it
// reported an error.
bool GravityNow(const _sVector3d* given, _sVector3d& g) {
    if (given) return g = *given, true;
    return CMotionService::instance && CMotionService::instance->GetGravityByTs(0, &g, false) == 0;
}

// Scales the distance from the centre and leaves the centre itself in place. A calibrated 2100
// with half 2016 and factor 2 becomes 2016 + 84 / 2 = 2058.
void Move(const float cal[2], float half[2], float f[2], float out[2]) {
    for (int i = 0; i < 2; ++i) out[i] = half[i] + (cal[i] - half[i]) / f[i];
}

}  // namespace

// The result is in micrometres, as PostureCorrection divides it by the pixel size in micrometres.
// For a lens above 1 `out` stays untouched, so the caller has to initialise it.
void CDistDrv::unshifted_pc(uint32_t lens, float out[2], float gx, float gy, float gz) {
    if (lens > 1) return;
    const sAngles g = AnglesOf(gx, gy, gz);
    // The order of the terms has to match the columns of kRelative. The absolute model starts with
    // a constant 1 and shifts the rest by one place, so rows cannot be exchanged between the two
    // models.
    const Row F = {sinf(g.e), cosf(g.e), g.e, cosf(g.a) * cosf(g.e), sinf(g.a) * cosf(g.e), sinf(g.a), 0};
    out[0] = -Dot(F, kRelative[lens][0]);
    out[1] = -Dot(F, kRelative[lens][1]);
}

void CDistDrv::PostureCorrection_12616(uint32_t lens, float out[2], const _sVector3d& gravity) {
    if (lens > 1) return;
    const sAngles g = AnglesOf(gravity.x, gravity.y, gravity.z);
    const Row G = {1, sinf(g.e), cosf(g.e), g.e, cosf(g.a) * cosf(g.e), sinf(g.a) * cosf(g.e), sinf(g.a)};
    for (int axis = 0; axis < 2; ++axis) {
        const float p = Dot(G, kAbsoluteP[lens][axis]), q = Dot(G, kAbsoluteQ[axis]);
        // Each lens has its own sign and scaling for the same P and Q combination. Unlike the
        // relative model's, this result is not divided by the pixel size afterwards.
        out[axis] = lens == 0 ? -(p - kQScale * q) : (p - q * kQScale / 1.22f * 0.969697f) / -1.6f;
    }
}

void CDistDrv::PostureCorrection(uint32_t lens, float out[2], const sDistortionCalData* record,
                                 const sDistExtCalData* extrinsic, const _sVector3d& gravity, float pixelSize) {
    // The absolute model needs no reference posture, so this leaves before one is chosen.
    if (extrinsic && extrinsic->version == kExtFloat) return PostureCorrection_12616(lens, out, gravity);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(record);
    // Either source can declare the face-up calibration posture. The record's byte is consulted
    // only for versions above 0xC302.
    const bool facingUp = (extrinsic && extrinsic->version == kExtFacing && extrinsic->facingUp == 1) ||
                          (record && record->version > 0xC302 && bytes[kFacingUpAt] == 1);
    const _sVector3d ref = facingUp ? _sVector3d{0, 0, 1} : _sVector3d{-1, 0, 0};
    float now[2] = {}, at[2] = {};
    // The model is evaluated at both postures and subtracted, so the correction is zero when the
    // camera is held as it was calibrated.
    unshifted_pc(lens, now, gravity.x, gravity.y, gravity.z);
    unshifted_pc(lens, at, ref.x, ref.y, ref.z);
    const float um = pixelSize * 1000.0f;
    // Micrometres to pixels: a pixel size of 0.0014 mm makes um 1.4, and a difference of 2.8
    // becomes 2 pixels. An unknown (zero) pixel size gives no correction.
    out[0] = um != 0.0f ? (now[0] - at[0]) / um : 0.0f;
    out[1] = um != 0.0f ? (now[1] - at[1]) / um : 0.0f;
}

void CDistDrv::CalcCXY(sDistortion& d, const sCenterCorrection* shift, float pixelSize, uint8_t binnedX,
                       uint8_t binnedY) {
    float f[2] = {binnedX ? 2.0f : 1.0f, binnedY ? 2.0f : 1.0f};
    const float um = pixelSize * 1000.0f;
    float p[2], s[2] = {};
    for (int i = 0; i < 2; ++i) p[i] = d.postureShift[i] / f[i];
    // A shift of 14 um on 1.4 um pixels is 10 pixels, or 5 on a binned axis. Without a report the
    // shift stays zero.
    if (shift && um != 0.0f) s[0] = shift->x / um / f[0], s[1] = shift->y / um / f[1];
    float half[2] = {static_cast<float>(d.sensorWidth / 2), static_cast<float>(d.sensorHeight / 2)};
    float a[2], b[2], oa[2], ob[2];
    Move(d.calPrincipal, half, f, a);
    Move(d.calDistCentre, half, f, b);
    Move(d.olCalPrincipal, half, f, oa);
    Move(d.olCalDistCentre, half, f, ob);
    for (int i = 0; i < 2; ++i) {
        // Posture is subtracted and lens shift added, for the calibrated and the overlay centres
        // alike. The NoShift variants keep the posture part only.
        d.principal[i] = a[i] - p[i] + s[i];
        d.principalNoShift[i] = a[i] - p[i];
        d.distCentre[i] = b[i] - p[i] + s[i];
        d.olPrincipal[i] = oa[i] - p[i] + s[i];
        d.olPrincipalNoShift[i] = oa[i] - p[i];
        d.olDistCentre[i] = ob[i] - p[i] + s[i];
    }
}

void CDistDrv::CenterXYAdjust(const sCenterCorrection* shift0, const sCenterCorrection* shift1,
                              const _sVector3d* gravity, uint8_t binnedX, uint8_t binnedY) {
    _sVector3d g{};
    const bool known = GravityNow(gravity, g);
    for (uint32_t l = 0; l < 2; ++l) {
        sDistortion& d = mParams[l];
        if (known) PostureCorrection(l, d.postureShift, mRecord[l], &mExt, g, mPixelSize[l]);
        else d.postureShift[0] = d.postureShift[1] = 0.0f;
        d.gravity[0] = g.x, d.gravity[1] = g.y, d.gravity[2] = g.z;
    }
    // With a report for just one lens, only that lens's centres are recomputed; the other keeps
    // its centres although its postureShift was refreshed above. With two reports or none, both
    // are recomputed.
    const bool both = (shift0 && shift1) || (!shift0 && !shift1);
    if (both || shift0) CalcCXY(mParams[0], shift0, mPixelSize[0], binnedX, binnedY);
    if (both || shift1) CalcCXY(mParams[1], shift1, mPixelSize[1], binnedX, binnedY);
}

void CDistDrv::UpdatePrincipalOffsetAndPFLScale(float offsetX, float offsetY, float scale, uint16_t frameSequence,
                                                uint32_t lens) {
    if (lens <= 1) {
        sDistortion& d = mParams[lens];
        sDistortion& other = mParams[1 - lens];
        d.principalOffset[0] = offsetX, d.principalOffset[1] = offsetY, d.flScale = scale;
        // Offset and scale belong to one lens at a time, so setting them on one puts the other
        // back to neutral.
        other.principalOffset[0] = other.principalOffset[1] = 0.0f, other.flScale = 1.0f;
    }
    for (uint32_t l = 0; l < 2; ++l) {
        // Starts from the static focal length each time, so scales do not accumulate: 3000 at 1.01
        // gives 3030 however often this runs. It runs for both lenses, since the other one's scale
        // may just have been reset.
        if (mPixelSize[l] != 0.0f) mParams[l].focalPx = mStatic[l].focalPx * mParams[l].flScale;
        mParams[l].frameSequence = frameSequence;
    }
}

void CDistDrv::Reset() {
    for (uint32_t l = 0; l < 2; ++l) {
        mParams[l].flScale = 1.0f;
        mParams[l].frameSequence = 0;
        mParams[l].focalPx = mStatic[l].focalPx;
    }
    mParams[1].principalOffset[0] = mParams[1].principalOffset[1] = 0.0f;
}
