// The AD5844's stops, ranges and offsets: the bottom stop measured at
// calibration and the face-up and face-down bottoms, the linear range with
// the hybrid feedback's tangents, the gravity-compensated search range,
// and the offsets recalibration moves.
#include <math.h>
#include <string.h>

#include "camera/hardware/actuators/ad5844_driver.h"
#include "camera/hardware/actuators/ad5844_numeric.h"

using ad5844::toInt;

namespace {

constexpr float kCodesPerMa = 6.8233333f;
constexpr int32_t kBottomDrive = -1022;

float cubic(const float* c, float x) { return c[0] + x * (c[1] + x * (c[2] + x * c[3])); }

}  // namespace

// One calibration point: channels (a, b) at a temperature, drive and OIS
// position, measured without touching what the running loop reads (the
// stored block, the temperature, the last positions).
CAutoFocusAD5844::sApsPoint CAutoFocusAD5844::ApsEvaluate(int16_t a, int16_t b, float temperature, int32_t drive,
                                                          int32_t ox, int32_t oy) {
    uint8_t block[sizeof mBlock];
    memcpy(block, mBlock, sizeof block);
    const float t = mApsTemperature, last = mLastPosUm, zc = mTempCorrZ;
    const int32_t lin = mLinearPos, fb = mFeedback, zc256 = mTempCorrZ256, d = mDrive;
    const CAutoFocusApsMetaDataSample meta = mApsMeta;
    mDrive = drive;
    SetAPSRaw(a, b, temperature);
    sApsPoint p;
    APSDeltaGetPosition(&p.out, ox, oy, 0, false, true);
    p.zc = mTempCorrZ, p.linear = mLinearPos;
    memcpy(mBlock, block, sizeof block);
    mApsTemperature = t, mLastPosUm = last, mTempCorrZ = zc;
    mLinearPos = lin, mFeedback = fb, mTempCorrZ256 = zc256, mDrive = d;
    mApsMeta = meta;
    return p;
}

CAutoFocusAD5844::sApsPoint CAutoFocusAD5844::ApsEvaluate(int16_t raw, float temperature, int32_t drive) {
    return ApsEvaluate(raw, raw, temperature, drive, 0, 0);
}

// The drive the bottom stop's reading was taken at: the mean of the
// record's two end-stop limit codes.
int32_t CAutoFocusAD5844::ApsBottomStopDrive() const {
    return (mApsCal.endStopLimitDac[0] + mApsCal.endStopLimitDac[1]) / 2;
}

// The face-up and face-down bottoms (µm): the sag drive's share of the
// reading at the bottom stop taken out for the face-down one.
void CAutoFocusAD5844::ApsBottomPositions() {
    const sApsCalData& c = mApsCal;
    const float lin0 = c.APS_Lin_C0, lin1 = c.APS_Lin_C1;
    const float span = static_cast<float>(kBottomDrive - c.Bottom_endStop_DAC);
    const float share = span != 0 ? mSagDrive / span : 0;  // a stop at -1022 has no sag share
    if (c.endstop_Srl_Delta == 0) {
        const float* q = c.APS_Delta_C;
        auto root = [&](float c0) {
            if (q[2] == 0) return q[1] != 0 ? -c0 / q[1] : 0.0f;
            const float disc = fmaxf(q[1] * q[1] - 4 * q[2] * c0, 0);  // no real root: the vertex
            return q[1] > 0 ? (sqrtf(disc) - q[1]) / (2 * q[2]) : (-q[1] - sqrtf(disc)) / (2 * q[2]);
        };
        const float zb = static_cast<float>(mBottomEndstop) / 256 - c.aps_bottomEndStop_zPos;
        mFaceUp = lin0 + lin1 * root(q[0] - zb);
        mFaceDown = lin0 + lin1 * root(q[0] - mSagDrive * (c.aps_bottomEndStop_zPos / (span != 0 ? span : 1)) - zb);
        return;
    }
    const int16_t v = static_cast<int16_t>(2 * c.endstop_Srl_Delta);
    const float z0 = ApsEvaluate(v, c.endstop_APS_Delta_temp, ApsBottomStopDrive()).zc;
    const float z1 = ApsEvaluate(v, c.endstop_APS_Delta_temp, kBottomDrive).zc;
    mFaceUp = lin0 + lin1 * z1;
    mFaceDown = lin0 + lin1 * (z1 - share * (z1 - z0));
}

// The hybrid feedback's tangents of the quadratic at the two stops and
// the linear gains of the two ends.
void CAutoFocusAD5844::ApsLinearRangeCompute() {
    const sApsCalData& c = mApsCal;
    const bool ois = mOisXtalkOn, self = mSelfXtalkOn;
    mOisXtalkOn = mSelfXtalkOn = false;
    const int16_t bottomStop = c.endstop_Srl_Delta != 0 ? c.endstop_Srl_Delta : c.aps_bottomFullLinearRegionADC;
    const sApsPoint p[4] = {
        ApsEvaluate(static_cast<int16_t>(2 * c.aps_bottomFullLinearRegionADC), c.ApsInitialTemp_Delta, 0),
        ApsEvaluate(static_cast<int16_t>(2 * c.aps_topFullLinearRegionADC), c.ApsInitialTemp_Delta, 0),
        ApsEvaluate(static_cast<int16_t>(2 * bottomStop), c.endstop_APS_Delta_temp, 0),
        ApsEvaluate(static_cast<int16_t>(2 * c.aps_topFullLinearRegionADC), c.endstop_APS_Delta_temp, 0)};
    const float za = p[2].zc, zb = p[3].zc;
    mOisXtalkOn = ois, mSelfXtalkOn = self;
    const float* q = c.APS_Delta_C;
    mHybrid.zlo = fminf(za, zb), mHybrid.zhi = fmaxf(za, zb);
    auto tangent = [&](float z, float* t) {
        t[1] = q[1] + 2 * q[2] * z;
        t[0] = q[0] + q[1] * z + q[2] * z * z - z * t[1];
    };
    tangent(mHybrid.zlo, mHybrid.bot);
    tangent(mHybrid.zhi, mHybrid.top);
    mHybrid.valid = mHybrid.zhi > mHybrid.zlo;
    auto gain = [](int32_t linear, int32_t stop, float laser, float stopUm) {
        const float den = laser - 256 * stopUm;
        if (laser == 0 || den == 0) return 1.0f;
        return fminf(fmaxf(static_cast<float>(linear - stop) / den, 0), 2);
    };
    mLinGain[0] =
        gain(p[0].linear, p[2].linear, static_cast<float>(c.linear_zLaser_BottomLin), c.aps_bottomEndStop_zPos);
    mLinGain[1] = gain(p[1].linear, p[3].linear, static_cast<float>(c.linear_zLaser_TopLin), c.aps_topEndStop_zPos);
}

// The search range: the laser-linear region widened toward the open-loop
// positions of the infinity and macro codes, kept off the stops; the
// linear range follows it through the full-linear points.
void CAutoFocusAD5844::ApsSearchRange() {
    const sApsCalData& c = mApsCal;
    const float* u = c.aps_vcm_c_ummA;
    mOLEnds[0] = toInt(256 * cubic(u, static_cast<float>(c.linear_Bottom_Delta_DAC) / kCodesPerMa));
    mOLEnds[1] = toInt(256 * cubic(u, static_cast<float>(c.linear_Top_Delta_DAC) / kCodesPerMa));
    GetOLTargetPosition(static_cast<int16_t>(mMacro - kZeroCurrent), &mZMacroUp, 1);
    GetOLTargetPosition(static_cast<int16_t>(mInfinity - kZeroCurrent), &mZInfDown, -1);
    GetOLTargetPosition(static_cast<int16_t>(c.infdPeak - kZeroCurrent), &mZInfUp, 1);
    const float laserLo = static_cast<float>(c.linear_zLaser_BottomLin) / 256;
    const float laserHi = static_cast<float>(c.linear_zLaser_TopLin) / 256;
    const float lower =
        fmaxf(fminf(laserLo - 25, static_cast<float>(mZInfDown) / 256 - 40), c.aps_bottomEndStop_zPos + 15);
    const float upper =
        fminf(fmaxf(laserHi + 30, static_cast<float>(mZMacroUp) / 256 + 45), c.aps_topEndStop_zPos - 10);
    mGcol[0] = toInt(256 * lower), mGcol[1] = toInt(256 * upper);
    ApsLinearRangeCompute();
    const float z0 = c.aps_bottomFullLinearRegionZPos / 256, z1 = c.aps_topFullLinearRegionZPos / 256;
    if (c.useHybridZFeedback || z1 == z0) {  // without two full-linear points there is no map
        mLinearRange[0] = mGcol[0], mLinearRange[1] = mGcol[1];
        return;
    }
    const float a0 = c.aps_bottomFullLinearRegionADC, a1 = c.aps_topFullLinearRegionADC;
    for (int i = 0; i < 2; ++i) {
        const float v = a0 + (a1 - a0) * (static_cast<float>(mGcol[i]) / 256 - z0) / (z1 - z0);
        mLinearRange[i] = toInt(256 * (c.APS_Lin_C0 + c.APS_Lin_C1 * v));
    }
}

// With hybrid feedback past a tangent point the tangent's line, else the
// quadratic; without it the linear position.
int32_t CAutoFocusAD5844::ApsFeedback(float zc, int32_t quadratic) const {
    if (!mHybrid.valid || !mApsCal.useHybridZFeedback) return mLinearPos;
    if (zc < mHybrid.zlo) return toInt(256 * (mHybrid.bot[0] + mHybrid.bot[1] * zc));
    if (zc > mHybrid.zhi) return toInt(256 * (mHybrid.top[0] + mHybrid.top[1] * zc));
    return quadratic;
}

// ---- offsets

void CAutoFocusAD5844::ApsSetZOffsetBottomStop(int32_t z) {
    const sApsCalData& c = mApsCal;
    if (c.APS_Lin_C1 == 0) return;  // no slope to turn a position into a sensor offset
    float reference;
    if (c.endStopAverageFaces) {
        reference = mGravityComp ? (mG + 1) / 2 * mFaceUp + (1 - mG) / 2 * mFaceDown : (mFaceUp + mFaceDown) / 2;
    } else {
        const int16_t v = c.endStopUseTop
                              ? c.aps_topFullLinearRegionADC
                              : (c.endstop_Srl_Delta != 0 ? c.endstop_Srl_Delta : c.aps_bottomFullLinearRegionADC);
        const float bottom = mBottomStopOffset, end = mEndStopOffset;
        mBottomStopOffset = mEndStopOffset = 0;
        const int32_t linear =
            ApsEvaluate(static_cast<int16_t>(2 * v), c.endstop_APS_Delta_temp, ApsBottomStopDrive()).linear;
        mBottomStopOffset = bottom, mEndStopOffset = end;
        reference = static_cast<float>(linear) / 256;
    }
    mBottomStopOffset = (static_cast<float>(z) / 256 - reference) / c.APS_Lin_C1;
    mBottomStopValid = true;
}

uint32_t CAutoFocusAD5844::ApsGetBzNearEndStop(int16_t* near, int16_t* stop, bool useGravity) {
    const sApsCalData& c = mApsCal;
    const bool top = c.endStopUseTop != 0;
    const float end = top ? c.Top_endStop_DAC : c.Bottom_endStop_DAC;
    const float lin = top ? c.linear_Top_Delta_DAC : c.linear_Bottom_Delta_DAC;
    const float e = mGravityComp ? mSagDrive * (1 - mG) * 0.5f : useGravity ? mSagDrive : 0;
    const float s = end + e;
    const float n = top ? fmaxf(s - 30, lin + e) : fminf(s + 30, lin + e);
    if (stop) *stop = static_cast<int16_t>(toInt(s));
    if (near) *near = static_cast<int16_t>(toInt(n));
    return mGravityComp ? 1 : 0;
}

void CAutoFocusAD5844::SetRecalibratedOffsetValue(int32_t v, bool relative) {
    mFocusOffsetNew = true;
    if (relative) {
        mRelativeOffset = v - mZOffset;
        return;
    }
    if (v > 256000 || v < -256000) {
        mZOffset = v;
    } else {
        mZOffset += v;
        mPflCorrection = static_cast<float>(v);
    }
    mRelativeOffset = 0;
}

void CAutoFocusAD5844::SetRecalibratedApsRawOffsetValue(int16_t w, int16_t e, float temperature, int16_t code,
                                                        int32_t ox, int32_t oy, bool system) {
    const sApsCalData& c = mApsCal;
    mSysOffset[0] = w, mSysOffset[1] = e, mSysTemperature = temperature;
    const bool inUse = mZOffsetEstInUse, ois = mOisXtalkOn;
    mZOffsetEstInUse = false;
    const float end = mEndStopOffset;
    mEndStopOffset = 0;
    const float reference =
        ApsEvaluate(static_cast<int16_t>(2 * c.endstop_Srl_Delta), c.endstop_APS_Delta_temp, ApsBottomStopDrive()).zc;
    mOisXtalkOn = ox != 0 || oy != 0;
    const float measured = ApsEvaluate(w, e, temperature, code, ox, oy).zc;
    mEndStopOffset = measured - reference;
    if (!isfinite(mEndStopOffset)) mEndStopOffset = end;
    if (system) mSystemOffset = mEndStopOffset;
    mRawOffsetInUse = true;
    mZOffsetEstInUse = inUse, mOisXtalkOn = ois;
}

void CAutoFocusAD5844::UseNominalEFL(bool) {
    mApsCal.EFL = 0x40000;
    EFLSet(mApsCal.EFL);
    APSGetFocusOffset();
}
