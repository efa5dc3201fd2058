// The AD5844's gravity windows: the open-loop limits the macro peak and
// the laser-linear bottom leave (DAC limits), the clamp window moved
// between them and the native limits by the gravity factor, the logical
// map over that window; and the velocity mode's hold and the gravity-
// compensated open-loop target, which drive through the same maps.
#include <math.h>

#include <algorithm>

#include "camera/hardware/actuators/ad5844_driver.h"
#include "camera/hardware/actuators/ad5844_numeric.h"
#include "framework/log/logger.h"

using ad5844::clampi;
using ad5844::toInt;

namespace {

constexpr float kCodesPerMa = 6.8233333f;

float cubic(const float* c, float x) { return c[0] + x * (c[1] + x * (c[2] + x * c[3])); }

}  // namespace

// The gravity window's open-loop ends: the infinity side past the lowest
// linear position less 25 µm, the macro side short of the macro peak by
// the lens extension of the macro chart distance.
void CAutoFocusAD5844::DacLimitsUpdate() {
    mGravLow = mInfinity;
    mGravHigh = mMacro;
    const sApsCalData& c = mApsCal;
    const float d = c.fieldCurve.calDistanceMacro_mm;
    const float e = static_cast<float>(GetNominalEFL()) / 65536;
    const float k = c.vcmSensitivityUmPerMa / kCodesPerMa;
    // A distance at the focal length or a zero sensitivity has no extension.
    if (mDacLimiting && d > 0 && d != e && k > 0 && isfinite(k)) {
        const float x = fabsf(d * e / (d - e) - e);
        float m = static_cast<float>(c.mcupPeak) - 1000 * x / k - static_cast<float>(c.infdPeak);
        if (mMacroLimiting && ModuleGroup() == 0 &&
            c.vcmSensitivityUmPerMa * static_cast<float>(mMacro - c.mcupPeak) / kCodesPerMa < 15)
            m = 85 / k;
        const int32_t h = c.linear_zLaser_BottomLin != 0 ? c.linear_zLaser_BottomLin : mLinearRange[0];
        float o = cubic(c.aps_vcm_c_mAum, static_cast<float>(h) / 256 - 25) * kCodesPerMa;
        if (c.linear_Bottom_Delta_DAC != 0 && o >= c.linear_Bottom_Delta_DAC) o = c.linear_Bottom_Delta_DAC;
        const int32_t lo = mInfinity + std::max(0, toInt(o + 0.5f + 1024) - mInfinity);
        const int32_t hi = mMacro - toInt(m + 0.5f);
        mGravLow = static_cast<uint16_t>(clampi(lo, 0, 0x7FF));
        mGravHigh = static_cast<uint16_t>(clampi(hi, 0, 0x7FF));
    }
    ApsSearchRange();
}

void CAutoFocusAD5844::FocusDACLimitingEnable(bool on) {
    mDacLimiting = on;
    DacLimitsUpdate();
}

void CAutoFocusAD5844::FocusMacroLimitingMode(bool on) {
    mMacroLimiting = on;
    DacLimitsUpdate();
}

// The self-crosstalk bounds: the record's stop codes moved by the half of
// the sag drive the posture leaves, else the module group's.
void CAutoFocusAD5844::BzBoundsRefresh() {
    const sApsCalData& c = mApsCal;
    mBz[0] = -448;
    mBz[1] = ModuleGroup() == 1 ? 960 : 896;
    if (!c.endStopUseTop) return;
    const float shift = (1 - mG) / 2 * mSagDrive;
    if (c.Bottom_endStop_DAC) mBz[0] = toInt(static_cast<float>(c.Bottom_endStop_DAC) + shift);
    if (c.Top_endStop_DAC) mBz[1] = toInt(static_cast<float>(c.Top_endStop_DAC) + shift);
}

uint32_t CAutoFocusAD5844::UpdateZGravity(float g, bool write, bool force) {
    mGravityComp = true;
    if (mGravityEnable) g = mGravityValue;
    g = g == g ? fminf(fmaxf(g, -1), 1) : 0;  // a factor is a cosine: NaN reads as level
    if (!mFocusEnabled || (g == mG && !force && !mGravityUpdate)) return 0;
    const float inf = mInfinity, mac = mMacro, gl = mGravLow, gm = mGravHigh;
    const float lo = mGravLow >= mInfinity ? (gl + inf) / 2 + g * (gl - inf) / 2 : inf;
    const float hi = mGravHigh <= mMacro ? (gm + mac) / 2 + g * (mac - gm) / 2 : mac;
    mClampLow = static_cast<uint16_t>(clampi(toInt(lo), 0, 0x7FF));
    mClampHigh = static_cast<uint16_t>(clampi(toInt(hi), mClampLow, 0x7FF));
    mG = g;
    mGravityUpdate = false;
    uint32_t r = 0;
    const uint16_t code = ClampCode(mTargetCode);
    if (write && code != mCurrentCode && IsDeviceActive()) {
        mCurrentCode = code;
        r = WriteDrive(ClampDrive(static_cast<int32_t>(code) - kZeroCurrent), false);
    }
    BzBoundsRefresh();
    return r;
}

// The logical position over the window the gravity factor opens.
int32_t CAutoFocusAD5844::DoZtoOLMapping(int32_t z) {
    const float span = static_cast<float>(mMacro - mInfinity + 1);
    const int32_t p = toInt(static_cast<float>(mGravLow - mInfinity) * 256 / span);
    const float f = mG + 1;
    const int32_t h = toInt(f * static_cast<float>(p) / 2);
    if (z <= h) return 0;
    const int32_t top = toInt(f * static_cast<float>(255 - p) / 2 +
                              static_cast<float>(toInt(static_cast<float>(mGravHigh - mInfinity) * 256 / span)));
    return top <= z ? 255 : z - h;
}

// ---- velocity mode

void CAutoFocusAD5844::MoveToPositionVelOL(uint16_t position, uint32_t) {
    const uint32_t span = static_cast<uint32_t>(mMacro) - mInfinity + 1;
    uint32_t code = mInfinity + ((span * position) >> 8);
    mTargetCode = static_cast<uint16_t>(code);
    code = mFocusEnabled ? ClampCode(code) : mParkCode;
    mPendingVel = ClampDrive(static_cast<int32_t>(code) - kZeroCurrent);
}

// The shared low-pass of the target and the velocity term; the count
// says how many calls came (at most 5).
void CAutoFocusAD5844::VelocityStep(float target, float measured) {
    sVelocityMode& m = mVel;
    m.y = m.count == 0 ? target : 0.11216024f * (target + m.prevTarget) + 0.7756795f * m.y;
    m.v = m.count == 0 ? 0 : m.h * (measured - m.prevMeasured) + 0.04321f * m.v;
    m.prevTarget = target;
    m.prevMeasured = measured;
    if (m.count < 5) ++m.count;
}

void CAutoFocusAD5844::APSMaintainDACVelOL() {
    VelocityStep(static_cast<float>(mPendingVel), static_cast<float>(mLinearPos));
    int32_t code = 0;
    if (mVel.count >= 4) {
        int32_t ol = 0;
        GetOLTargetPosition(static_cast<int16_t>(mDrive), &ol, mG);
        const float p = static_cast<float>(ol) / 256, s = mApsCal.vcmSensitivityMaPerUm;
        const float k = fminf(fmaxf(mD[1] + mD[2] * p + mD[3] * p * p, 0.8f * s), 1.2f * s);
        code = toInt(k * kCodesPerMa * mVel.v / 256 + mVel.y);
    }
    WriteDrive(ClampDrive(code), false);  // the drive field holds ±1023
}

// ---- the gravity-compensated open-loop target

uint32_t CAutoFocusAD5844::GetZGCOLTarget() {
    const float want = static_cast<float>(mOLTarget);
    const int32_t ref = toInt((1 - mG) * mSag + mNeutral);
    float z = want;
    for (int i = 0; i < 10; ++i) {
        const float d = (z - mNeutral) / 256;
        const float k = mD[1] + mD[2] * d + mD[3] * d * d;
        const int32_t code = ClampDrive(toInt(k * kCodesPerMa * (z - static_cast<float>(ref)) / 256));
        int32_t o = 0;
        GetOLTargetPosition(static_cast<int16_t>(code), &o, mG);
        const float next = want + z - static_cast<float>(o);
        if (mDbgLevel >= kDbgLevelError)
            CLogger::Print("%s: %s Iter %d: zDesired: %f, zIter %f, zTmp %f, delta %f\n", Name(), "GetZGCOLTarget", i,
                           static_cast<double>(want), static_cast<double>(z), static_cast<double>(o),
                           static_cast<double>(next - z));
        z = next;
    }
    return static_cast<uint32_t>(toInt(z));
}
