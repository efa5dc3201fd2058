// The CS40L60's stops, ranges and offsets: the bottom faces measured at
// the end-stop code, the open-loop height of a drive, the search and
// linear ranges with the hybrid feedback's tangents, the bottom-stop and
// recalibrated offsets, and group 6's words (the record's, the dual
// heights, the OIS interaction at height M; the "vsk_H" pairs have no
// field in this record and stay 0).
#include <math.h>

#include <initializer_list>

#include "camera/hardware/actuators/cs40l60_driver.h"

using ad5844::clampi;
using ad5844::cubicAt;
using ad5844::kCodesPerMa;
using ad5844::roundedWord;
using ad5844::toInt;

namespace {

float slope(const float* c, float x) { return c[1] + x * (2 * c[2] + x * 3 * c[3]); }

// The chip's 24-bit float: sign in bit 23, exponent (bias 63) in bits
// 16-22, the fraction's upper 16 bits below. Its smallest normal value is
// 2^−62: anything smaller is a signed zero; 2^64 and up the top exponent.
uint32_t float24(float v) {
    const uint32_t sign = signbit(v) ? 0x800000u : 0;
    const float a = fabsf(v);
    if (!(a >= 0x1p-62f)) return sign;
    if (a >= 0x1p64f) return sign | 0x7F0000u;
    int e = 0;
    const float m = frexpf(a, &e);  // a = m·2^e, m in [0.5, 1)
    const uint32_t frac = static_cast<uint32_t>((m * 2 - 1) * 65536) & 0xFFFF;
    return sign | static_cast<uint32_t>(e - 1 + 63) << 16 | frac;
}

}  // namespace

void CAutoFocusCS40L60::ApsGetValueAtStops(int16_t* a, int16_t* b, int16_t* c, int16_t* d) const {
    if (a) *a = mApsCal.endstop_Srl_Delta;
    if (b) *b = mApsCal.endstop_Srl_Delta;
    if (c) *c = mApsCal.aps_topFullLinearRegionADC;
    if (d) *d = mApsCal.aps_topFullLinearRegionADC;
}

// The faces from the reading at the end-stop limit code: face up at
// −1022, face down less the sag drive's share of the difference to the
// reading at the stop's own drive.
void CAutoFocusCS40L60::APSEndStopLimitCompute(bool useCache) {
    const sApsCalData& c = mApsCal;
    const float parked = mEndStopOffset;
    if (useCache) mEndStopOffset = 0;
    const int16_t code = static_cast<int16_t>(c.endStopLimitCode);
    const int32_t at = (c.endStopLimitDac[0] + c.endStopLimitDac[1]) / 2;
    const float x1 = RawPoint(code, c.endstop_APS_Delta_temp, -1022).x;
    const float x0 = RawPoint(code, c.endstop_APS_Delta_temp, at).x;
    const float span = static_cast<float>(-1023 - c.Bottom_endStop_DAC);
    const float share = span != 0 ? mDer.sagDac / span : 0;
    mDer.faceUp = c.APS_Lin_C0 + c.APS_Lin_C1 * x1;
    mDer.faceDown = c.APS_Lin_C0 + c.APS_Lin_C1 * (x1 - share * (x1 - x0));
    mEndStopOffset = parked;
}

// Inside the search range the µm-from-mA cubic; past either end its
// tangent there; held to the record's stops. The clamp indication notes a
// hold at the bottom stop, or a map in the range's lower half (2 face down).
void CAutoFocusCS40L60::GetOLTargetPosition(int16_t dac, int32_t* z, float g) const {
    if (!z) return;
    mOlClamp = 0;
    const sApsCalData& c = mApsCal;
    const float* u = c.aps_vcm_c_ummA;
    const float v = static_cast<float>(dac) + (1 - g) * -0.5f * mDer.sagDac;
    const float lo = mDer.searchDac[0], hi = mDer.searchDac[1];
    float r;
    if (v < lo) r = static_cast<float>(mDer.searchZ[0]) + (v - lo) / kCodesPerMa * slope(u, lo / kCodesPerMa) * 256;
    else if (v > hi)
        r = static_cast<float>(mDer.searchZ[1]) + (v - hi) / kCodesPerMa * slope(u, hi / kCodesPerMa) * 256;
    else r = cubicAt(u, v / kCodesPerMa) * 256;
    int32_t out = toInt(r);
    if (c.aps_topEndStop_zPos != 0) {
        const int32_t bottom = toInt(c.aps_bottomEndStop_zPos * 256);
        out = clampi(out, bottom, toInt(c.aps_topEndStop_zPos * 256));
        if (out == bottom) mOlClamp = 1;
    }
    const float middle =
        (static_cast<float>(c.linear_zLaser_BottomLin) + static_cast<float>(c.linear_zLaser_TopLin)) / 2;
    if (v >= lo && v <= hi && static_cast<float>(out) <= middle) mOlClamp = g >= -0.25f ? 1 : 2;
    *z = out;
}

void CAutoFocusCS40L60::ApsCalculateSearchRange() {
    const sApsCalData& c = mApsCal;
    mDer.searchDac[0] = c.linear_Bottom_Delta_DAC, mDer.searchDac[1] = c.linear_Top_Delta_DAC;
    for (int i = 0; i < 2; ++i)
        mDer.searchZ[i] = toInt(cubicAt(c.aps_vcm_c_ummA, static_cast<float>(mDer.searchDac[i]) / kCodesPerMa) * 256);
    GetOLTargetPosition(static_cast<int16_t>(mMaxLimited - 1024), &mDer.zMacroUp, 1);
    GetOLTargetPosition(static_cast<int16_t>(mLimitMin - 1024), &mDer.zInfDown, -1);
    GetOLTargetPosition(c.infdPeak, &mDer.zThird, 1);
    const float laserLo = static_cast<float>(c.linear_zLaser_BottomLin) / 256;
    const float laserHi = static_cast<float>(c.linear_zLaser_TopLin) / 256;
    const float lower =
        fmaxf(fminf(laserLo - 25, static_cast<float>(mDer.zInfDown) / 256 - 40), c.aps_bottomEndStop_zPos + 20);
    const float upper =
        fminf(fmaxf(static_cast<float>(mDer.zMacroUp) / 256 + 25, laserHi + 10), c.aps_topEndStop_zPos - 10);
    mDer.gcol[0] = toInt(lower * 256), mDer.gcol[1] = toInt(upper * 256);
    // A record without a laser top leaves the stop's margin as the limit.
    const int32_t top = toInt((c.aps_topEndStop_zPos - 15) * 256);
    mTopLimit = c.linear_zLaser_TopLin != 0 && c.linear_zLaser_TopLin < top ? c.linear_zLaser_TopLin : top;
    ApsCalculateLinearRange();
    if (c.useHybridZFeedback) {
        mDer.linear[0] = mDer.gcol[0], mDer.linear[1] = mDer.gcol[1];
        return;
    }
    // The range's ends as sensor codes, on the line through the full-linear
    // point and the laser point, or the stop and the full-linear point.
    struct End {
        float laserZ, fullZ, stopZ;
        int16_t laser, full, stop;
    };
    const End ends[2] = {
        {static_cast<float>(c.linear_zLaser_BottomLin), c.aps_bottomFullLinearRegionZPos,
         c.aps_bottomEndStop_zPos * 256, c.aps_bottomFullLinearRegionADC, c.aps_bottomFullLinearRegionADC,
         c.endstop_Srl_Delta},
        {static_cast<float>(c.linear_zLaser_TopLin), c.aps_topFullLinearRegionZPos, c.aps_topEndStop_zPos * 256,
         c.aps_topFullLinearRegionADC, c.aps_topFullLinearRegionADC, c.aps_topFullLinearRegionADC}};
    for (int i = 0; i < 2; ++i) {
        const End& e = ends[i];
        const float z = static_cast<float>(mDer.gcol[i]);
        auto line = [](float z, float z0, float z1, float k0, float k1) {
            return z1 != z0 ? k0 + (k1 - k0) * (z - z0) / (z1 - z0) : k0;
        };
        float k;
        const bool beyond = i == 0 ? z >= e.laserZ : z <= e.laserZ;
        const bool inner = i == 0 ? z >= e.fullZ : z <= e.fullZ;
        const bool ordered = i == 0 ? e.fullZ > e.stopZ : e.fullZ < e.stopZ;
        if (beyond) k = e.laser;
        else if (inner) k = line(z, e.fullZ, e.laserZ, e.full, e.laser);
        else k = ordered ? line(z, e.stopZ, e.fullZ, e.stop, e.full) : e.full;
        mDer.linear[i] = toInt((c.APS_Lin_C0 + c.APS_Lin_C1 * k) * 256);
    }
}

// Four raw points: the laser codes and the two end-stop codes; the
// hybrid feedback's tangents at the stops and the ranges' linear ratios.
void CAutoFocusCS40L60::ApsCalculateLinearRange() {
    const sApsCalData& c = mApsCal;
    int16_t s0 = 0, s1 = 0;
    ApsGetValueAtStops(&s0, nullptr, &s1, nullptr);
    const sEstimate lo = RawPoint(c.aps_bottomFullLinearRegionADC, c.ApsInitialTemp_Delta, 0);
    const sEstimate hi = RawPoint(c.aps_topFullLinearRegionADC, c.ApsInitialTemp_Delta, 0);
    const sEstimate b = RawPoint(s0, c.endstop_APS_Delta_temp, 0);
    const sEstimate t = RawPoint(s1, c.endstop_APS_Delta_temp, 0);
    mDer.bottomEndStopLin = b.linear;
    mDer.hybridApsBot = fminf(b.x, t.x), mDer.hybridApsTop = fmaxf(b.x, t.x);
    const float* q = c.APS_Delta_C;
    auto tangent = [&](float v, float* out) {
        out[1] = q[1] + 2 * q[2] * v;
        out[0] = q[0] + q[1] * v + q[2] * v * v - v * out[1];
    };
    tangent(mDer.hybridApsBot, mDer.botC);
    tangent(mDer.hybridApsTop, mDer.topC);
    mDer.hybridValid = true;
    auto ratio = [](float linear, float stop, int32_t laser, float stopUm) {
        const float den = static_cast<float>(laser) - stopUm * 256;
        if (laser == 0 || den == 0) return 1.0f;
        return fminf(fmaxf((linear - stop) * 256 / den, 0), 2);
    };
    mDer.ratio[0] = ratio(lo.linear, b.linear, c.linear_zLaser_BottomLin, c.aps_bottomEndStop_zPos);
    mDer.ratio[1] = ratio(hi.linear, t.linear, c.linear_zLaser_TopLin, c.aps_topEndStop_zPos);
}

// ---- offsets (z in 1/256 µm)

void CAutoFocusCS40L60::ApsSetZOffsetBottomStop(int32_t z) {
    const sApsCalData& c = mApsCal;
    if (c.APS_Lin_C1 == 0) return;  // no slope to turn a height into a sensor offset
    float b;
    if (c.endStopAverageFaces)
        b = mGravityKnown ? (1 + mGravityZ) / 2 * mDer.faceUp + (1 - mGravityZ) / 2 * mDer.faceDown
                          : (mDer.faceUp + mDer.faceDown) / 2;
    else b = static_cast<float>(mDer.bottomRef) / 256;
    mBescOffset = (static_cast<float>(z) / 256 - b) / c.APS_Lin_C1;
    mBescValid = true;
}

void CAutoFocusCS40L60::ApsGetZOffsetEstBesc(int32_t* a, int32_t* b, int32_t* c) const {
    const int32_t v = toInt(mBescOffset * mApsCal.APS_Lin_C1 * 256);
    if (a) *a = v;
    if (b) *b = v;
    if (c) *c = v;
}

void CAutoFocusCS40L60::ApsGetZOffsetEst(int32_t* a, int32_t* b, int32_t* c) const {
    ApsGetZOffsetEstBesc(a, b, c);
    const int32_t oe = toInt(mOeOffset * mApsCal.APS_Lin_C1 * 256);
    for (int32_t* p : {a, b, c})
        if (p) *p += oe;
}

void CAutoFocusCS40L60::SetRecalibratedOffsetValue(int32_t v, bool relative) {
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

void CAutoFocusCS40L60::UseNominalEFL(bool) {
    mApsCal.EFL = 0x40000;
    EFLSet(mApsCal.EFL);
    APSGetFocusOffset();
}

int32_t CAutoFocusCS40L60::APSGetZOffset() const {
    int32_t v = 0;
    ApsGetZOffsetEstBesc(nullptr, &v, nullptr);
    return v;
}

// The end-stop offset: the new reading at its drive and OIS position
// against the bottom-stop reference, both with the offsets held out; a
// result with no number keeps the old offset.
void CAutoFocusCS40L60::SetRecalibratedApsRawOffsetValue(int16_t a, int16_t b, float t, int16_t drive, int32_t x,
                                                         int32_t y, bool alsoSystem) {
    const sApsCalData& c = mApsCal;
    mSysRaw[0] = a, mSysRaw[1] = b, mSysTemp = t;
    const float parked = mEndStopOffset, besc = mBescOffset, oe = mOeOffset;
    mEndStopOffset = mBescOffset = mOeOffset = 0;
    const int32_t at = c.apsCalibrationOption & 1 ? mB3Read : (c.endStopLimitDac[0] + c.endStopLimitDac[1]) / 2;
    const float ref = RawPoint(c.endstop_Srl_Delta, c.endstop_APS_Delta_temp, at).x;
    const float now = RawPoint(static_cast<int16_t>((a + b) / 2), t, drive, x, y).x;
    mBescOffset = besc, mOeOffset = oe;
    mUsingRawOffset = true;
    const float d = now - ref;
    mEndStopOffset = isfinite(d) ? d : parked;
    if (alsoSystem && isfinite(d)) mSysOffset = d;
}

// ---- group 6

uint32_t CAutoFocusCS40L60::config_group_3b_regs(uint16_t* w) const {
    if (!w) return 1;
    for (int i = 0; i < 26; ++i) w[i] = 0;
    if (mOisEnabled) {
        const float* m = ModuleGroupGet() == 0 ? mApsCal.oisInterWide_c_M : mApsCal.oisInterTele_c_M;
        const float k[5] = {m[1] * 4096, m[3] * 4096, m[2] * 16384, m[5] * 16384, m[4] * 16384};
        for (int i = 0; i < 5; ++i) w[i] = static_cast<uint16_t>(toInt(roundf(k[i])));
    }
    auto pair = [&](int at, uint32_t p, uint32_t q) {
        w[at] = static_cast<uint16_t>(p), w[at + 1] = static_cast<uint16_t>(q);
        w[at + 2] = static_cast<uint16_t>((p >> 16 & 0xFF) | (q >> 16 & 0xFF) << 8);
    };
    const uint32_t* r = mApsCal.chipGroup3bApsWords;
    pair(5, r[0], r[1]);
    pair(8, r[2], r[3]);
    pair(11, float24(static_cast<float>(mDer.heightM) / 256), float24(static_cast<float>(mDer.heightN) / 256));
    return 0;
}
