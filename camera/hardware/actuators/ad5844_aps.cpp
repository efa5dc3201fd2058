// The AD5844's absolute position: the APS record turned into the driver's
// working values (neutral position, the current map re-centred on it, the
// gravity sag and its drive, the chip's sensor-gain and crosstalk images),
// and a Hall reading turned into a lens position in 1/256 µm, compensated
// for the OIS coils' fields, the focus coil's own field and temperature.
#include <math.h>
#include <string.h>

#include <initializer_list>

#include "camera/foundation/device/smbus_controller.h"
#include "camera/hardware/actuators/ad5844_driver.h"
#include "camera/hardware/actuators/ad5844_numeric.h"
#include "camera/hardware/actuators/field_curvature_take.h"
#include "framework/log/logger.h"

using ad5844::clampi;
using ad5844::signed12;
using ad5844::toInt;

namespace {

// Last argument of both the immediate and the queued position read.
constexpr uint32_t kNoLimit = 0x7FFFFFFF;
// Drive codes per milliampere; 10 mA is about 68 codes. Turns the current map's result into a
// drive for the gravity sag.
constexpr float kCodesPerMa = 6.8233333f;

// Module codes whose calibration uses the wide coefficient set; the list after it selects the tele
// set. No code is in both, so the order of the two tests in ModuleGroup does not matter.
const uint8_t kWide[] = {0x0D, 0x17, 0x19, 0x23, 0x2C, 0x31, 0x39, 0x4A, 0x58};
const uint8_t kTele[] = {0x0E, 0x18, 0x1A, 0x24, 0x36, 0x3C, 0x3F, 0x48};

bool member(const uint8_t* set, size_t n, uint8_t code) {
    for (size_t i = 0; i < n; ++i)
        if (set[i] == code) return true;
    return false;
}

// Coefficients run from the constant term up, and exactly four are read.
float cubic(const float* c, float x) { return c[0] + x * (c[1] + x * (c[2] + x * c[3])); }

}  // namespace

// 0 selects the wide coefficients, 1 the tele ones. -1 is a normal result that callers must
// handle: the heights then keep their old values, the OIS crosstalk is 0 and no coefficients are
// handed out.
int CAutoFocusAD5844::ModuleGroup() const {
    const uint8_t code = mApsCal.cameraModule;
    if (member(kWide, sizeof kWide, code)) return 0;
    if (member(kTele, sizeof kTele, code)) return 1;
    return -1;
}

// ---- calibration

void CAutoFocusAD5844::APSCalibrationDataSet(const void* p) {
    // A null pointer keeps the record in use; otherwise a full sApsCalData is copied, so the
    // caller's buffer must be at least that large.
    if (!p) return;
    memcpy(&mApsCal, p, sizeof mApsCal);
    const sApsCalData& c = mApsCal;
    // A zero in the record means the value was not given, so the driver's present setting stays.
    if (c.afeGainReg) mAfeGain = c.afeGainReg;
    if (c.apsCurrentBiasReg) mApsCurrentBias = c.apsCurrentBiasReg;
    if (c.afeOffsetReg) mAfeOffset = c.afeOffsetReg;
    if (c.oisBiasReg) mOisBias = c.oisBiasReg;
    // The factory data's focal drift, when it overrides the model's.
    SetEFLTemperatureCoe(c.dBFLdTOverride ? c.dBFLdTOverrideUmPerC : c.EFL_Model_Temp_COE);
    // True when exactly one of the two flag bits is set: flags 1 or 2 negate channel b in the
    // measurement, 0 or 3 do not.
    mBNegative = (c.apsCalFlags & 1) != ((c.apsCalFlags >> 1) & 1);
    mChipComp = (c.chipModeOptionB & 1) != 0;
    // Times 128 is the mean of the two errors in 1/256 µm: 3 µm and 5 µm give 8 * 128 = 1024,
    // which is 4 µm.
    mPflCorrection = c.pflErrorFdrValid ? (c.pflErrorMacroUm + c.pflErrorInfUm) * 128 : 0;
    FieldCurvatureTake(*this, c.fieldCurve);
    // The estimate is switched off while the new record is evaluated and its earlier state is put
    // back near the end.
    const bool estimate = mZOffsetEstInUse;
    mZOffsetEstInUse = false;
    zeroEndStopOffsetEst();
    APSGetFocusOffset();
    ArcBaseFromResonance(c.afResFreqHz);
    // The order of these switches counts. Both crosstalk terms are off while the neutral position
    // is found, the self term then follows the option bit (clear means on), and the OIS term comes
    // on only after the bottom stop has been evaluated.
    mOisXtalkOn = mSelfXtalkOn = false;
    mEndStopOffset = 0;
    ApsNeutralPosition();
    // The bottom stop as the record's reading of it measures now.
    if ((c.apsCalibrationOption & 1) == 0) mSelfXtalkOn = true;
    const int32_t drive = mSelfXtalkOn ? ApsBottomStopDrive() : mDrive;
    mBottomEndstop = ApsEvaluate(static_cast<int16_t>(2 * c.endstop_Srl_Delta), c.endstop_APS_Delta_temp, drive).out;
    mOisXtalkOn = true;
    ApsGetGravitySag(&mSag);
    // Until a measurement arrives the lens counts as being at its neutral position. OisCrosstalk
    // interpolates by mLastPosUm, so the first measurement already needs a sensible height.
    mLastPosUm = mNeutral / 256;
    mLinearPos = mFeedback = toInt(mNeutral);
    const int group = ModuleGroup();
    // The drives between which SelfCoefficient blends its two coefficients. The record replaces an
    // end only when endStopUseTop is set and that end is not 0.
    mBz[0] = -448;
    mBz[1] = group == 1 ? 960 : 896;
    if (c.endStopUseTop) {
        if (c.Bottom_endStop_DAC) mBz[0] = c.Bottom_endStop_DAC;
        if (c.Top_endStop_DAC) mBz[1] = c.Top_endStop_DAC;
    }
    // mSag is half the sag, so twice that gives the position one full sag away from neutral. The
    // map gives the current for it, and the sign is reversed. Needs mNeutral and mSag from the
    // calls above.
    mSagDrive = -kCodesPerMa * cubic(c.aps_vcm_c_mAum, mNeutral / 256 + 2 * mSag / 256);
    ApsBottomPositions();
    // Slope of the true position against the linear one, as a straight line in the linear position
    // L. With z = (L - lin0) / lin1, the slope (c1 + 2 * c2 * z) / lin1 splits into the constant
    // mIlGain[0] and the factor of L, mIlGain[1]. A zero lin1 keeps the former gains.
    const float lin0 = c.APS_Lin_C0, lin1 = c.APS_Lin_C1, c1 = c.APS_Delta_C[1], c2 = c.APS_Delta_C[2];
    if (lin1 != 0) {
        mIlGain[0] = c1 / lin1 - 2 * c2 * lin0 / (lin1 * lin1);
        mIlGain[1] = 2 * c2 / (lin1 * lin1);
    }
    const float hp = c.vcmHigherPrecision;
    // Stored as a 20-bit two's-complement number with 14 fraction bits, so 16384 is a gain of 1.
    // APSDeltaGetPosition extends the sign again before dividing by it, and treats the 0 stored
    // for a missing precision as no reading.
    mSensorGain = hp != 0 ? static_cast<uint32_t>(toInt(lin1 * 0.5f / hp * 1023 / 150 * 16384)) & 0xFFFFF : 0;
    // The sum is twice the mean coefficient, which gives the same scale as the 2 * k * 2048 that
    // SelfCrosstalk writes.
    const float self = (c.Bz_emCoupling_p_Delta + c.Bz_emCoupling_n_Delta) * 2048;
    mSelfXtalkImage = c.chipModeOptionA & 1 ? static_cast<uint16_t>(toInt(self)) : 0;
    mFocusLoopGain = 61830 * c.microsToBCalculated;
    ApsVelocityModeReset();
    mZOffsetEstInUse = estimate;
    DacLimitsUpdate();  // and the search and linear ranges
}

// The dual heights of the module's group, the neutral position and the
// current map re-centred on it.
void CAutoFocusAD5844::ApsNeutralPosition() {
    // Not const: a record without a position map gets its first two terms filled in below, and
    // APSCalibrationDataGet then returns the record with them.
    sApsCalData& c = mApsCal;
    const int group = ModuleGroup();
    if (group >= 0) {
        const float* n = group == 0 ? c.oisInterWide_c : c.oisInterTele_c;
        const float* m = group == 0 ? c.oisInterWide_c_M : c.oisInterTele_c_M;
        for (int i = 0; i < 2; ++i) {
            const int16_t v = static_cast<int16_t>(toInt(2 * (i == 0 ? n : m)[0]));
            mHeight[i] = static_cast<float>(ApsEvaluate(v, c.ApsInitialTemp_Delta, mDrive).out);
        }
    }
    // Order of preference: the position map's own constant term when the map is present, else
    // pAps_B_zPos, else height N. This line must come first because an empty map takes its
    // constant from the result.
    mNeutral = c.pAps_B_zPos != 0 ? c.pAps_B_zPos * 256 : mHeight[0];
    float* u = c.aps_vcm_c_ummA;
    if (u[0] == 0 && u[1] == 0) {
        u[0] = mNeutral / 256;
        u[1] = c.vcmSensitivityUmPerMa;
    } else {
        mNeutral = u[0] * 256;
    }
    // Shifts the cubic so that its variable is the distance from neutral; mD[0] is the current at
    // neutral itself. With a = {1, 2, 3, 0} and p = 2, mD is {17, 14, 3, 0}: one step away gives
    // 17 + 14 + 3 = 34, the same as the original map at 3.
    const float p = mNeutral / 256, *a = c.aps_vcm_c_mAum;
    mD[3] = a[3];
    mD[2] = a[2] + 3 * a[3] * p;
    mD[1] = a[1] + 2 * a[2] * p + 3 * a[3] * p * p;
    mD[0] = cubic(a, p);
}

void CAutoFocusAD5844::APSCalibrationDataGet(void* p) {
    if (p) memcpy(p, &mApsCal, sizeof mApsCal);
}

// Entry 0 of each set is the reading at that height and entries 1 to 5 are the crosstalk
// coefficients. With an unknown module, or if either pointer is null, both outputs are left
// untouched.
void CAutoFocusAD5844::APSVskCalibrationDataGet(float a[6], float b[6]) const {
    const int group = ModuleGroup();
    if (group < 0 || !a || !b) return;
    memcpy(a, group == 0 ? mApsCal.oisInterWide_c : mApsCal.oisInterTele_c, 6 * sizeof(float));
    memcpy(b, group == 0 ? mApsCal.oisInterWide_c_M : mApsCal.oisInterTele_c_M, 6 * sizeof(float));
}

// Gives half the sag's magnitude in 1/256 µm, so a recorded sag of -20 µm yields 2560. Without a
// recorded sag the result is 0x2B00, which is 43 µm.
void CAutoFocusAD5844::ApsGetGravitySag(float* sag) {
    if (!sag) return;
    *sag = mApsCal.vcmSagUm != 0 ? fabsf(mApsCal.vcmSagUm) * 0.5f * 256 : 0x2B00;
}

// The first two outputs receive the same bottom value and the last two the same top value; a null
// output is skipped.
void CAutoFocusAD5844::ApsGetValueAtStops(int32_t* a, int32_t* b, int32_t* c, int32_t* d) const {
    if (a) *a = mApsCal.aps_bottomFullLinearRegionADC;
    if (b) *b = mApsCal.aps_bottomFullLinearRegionADC;
    if (c) *c = mApsCal.aps_topFullLinearRegionADC;
    if (d) *d = mApsCal.aps_topFullLinearRegionADC;
}

// ---- the position block

void CAutoFocusAD5844::SetAPSRaw(int16_t a, int16_t b, float temperature) {
    // Packs two 12-bit readings into bytes 3 to 5 in the layout ApsGetRawSensorMeasurement
    // unpacks: 0x123 and 0x456 become 12 34 56. Negative readings keep their low 12 bits and
    // regain the sign on the way out. The temperature is set directly, and the next block taken
    // replaces it.
    const uint16_t ua = static_cast<uint16_t>(a) & 0xFFF, ub = static_cast<uint16_t>(b) & 0xFFF;
    mBlock[3] = static_cast<uint8_t>(ua >> 4);
    mBlock[4] = static_cast<uint8_t>((ua & 0xF) << 4 | ub >> 8);
    mBlock[5] = static_cast<uint8_t>(ub);
    mApsTemperature = temperature;
}

void CAutoFocusAD5844::ApsGetRawSensorMeasurement(int16_t* a, int16_t* b, int32_t* t, bool) const {
    if (a) *a = static_cast<int16_t>(signed12(mBlock[3] << 4 | mBlock[4] >> 4));
    if (b) *b = static_cast<int16_t>(signed12((mBlock[4] & 0xF) << 8 | mBlock[5]));
    if (t) *t = static_cast<int32_t>(mApsTemperature);
}

// 14 bytes at the position address, no register address; the block's
// temperature code (0x621 at 0 °C, 5.72 a degree) becomes the current one.
uint32_t CAutoFocusAD5844::ReadPositionBlock() {
    CSMBusController* bus = BusController();
    // Read into a local buffer so that a failed transfer leaves the last good block and
    // temperature in place.
    uint8_t b[sizeof mBlock] = {};
    const uint32_t r = bus ? bus->Read(static_cast<uint16_t>(mAddress + 1), nullptr, 0, b, sizeof b, kNoLimit) : 1;
    if (r != 0) {
        if (mDbgLevel >= kDbgLevelError)
            CLogger::Print("%s: %s: position read failed\n", Name(), "APSDeltaGetPosition");
        return r;
    }
    TakeBlock(b);
    return 0;
}

void CAutoFocusAD5844::TakeBlock(const uint8_t* b) {
    memcpy(mBlock, b, sizeof mBlock);
    // The code is 12 bits, the low nibble of byte 7 above byte 8. Nibble 6 and byte 0xB0 make
    // 1712, and (1712 - 1569) / 5.72 = 25 °C.
    mApsTemperature = (static_cast<float>((b[7] & 0xF) << 8 | b[8]) - 0x621) / 5.72f;
}

uint32_t CAutoFocusAD5844::ApsTriggerPositionRead() {
    CSMBusController* bus = BusController();
    if (!bus) return 1;
    // Cleared before the read is queued, so ParseReadAsyncData cannot take an earlier completion
    // for this one. The block and the word are members because the transfer writes to them after
    // this call has returned.
    mAsyncWord = 0;
    return bus->ReadAsync(static_cast<uint16_t>(mAddress + 1), nullptr, 0, mAsyncBlock, sizeof mAsyncBlock, mAsyncEvent,
                          &mAsyncWord, kNoLimit);
}

// The bus marks a read 1 once it completed whole, 2 when it failed: a block
// that did not arrive keeps the last one.
void CAutoFocusAD5844::ParseReadAsyncData(bool readNow) {
    if (readNow) {
        ReadPositionBlock();
        return;
    }
    // Covers a read still under way (0) as well as a failed one (2); both count as dropped.
    if (mAsyncWord != 1) {
        ++mDroppedReads;
        return;
    }
    // Consumes the completion: a second call without a new trigger counts a dropped read and does
    // not take the same block twice.
    mAsyncWord = 0;
    TakeBlock(mAsyncBlock);
}

int32_t CAutoFocusAD5844::APSGetLastOpenLoopValue() const {
    int32_t z = 0;
    GetOLTargetPosition(static_cast<int16_t>(mDrive), &z, mG);
    return z;
}

// ---- crosstalk

void CAutoFocusAD5844::QueueIfChanged(uint8_t reg, int32_t value, int32_t* last) {
    // Narrowed to the register's 16 bits before the comparison, so that the remembered value is
    // what was sent. Measurements call this repeatedly, and an unchanged coefficient costs no bus
    // traffic.
    const int32_t v = static_cast<int16_t>(value);
    if (v == *last) return;
    *last = v;
    Queue(reg, static_cast<uint16_t>(v));
    Flush();
}

// The OIS coils' field at the lens's height: the coefficients interpolated
// between heights N and M by the last position.
float CAutoFocusAD5844::OisCrosstalk(int32_t oisX, int32_t oisY) {
    const sApsCalData& c = mApsCal;
    float sumM = 0;
    // Starts at 1 because entry 0 is a height reading, not a crosstalk coefficient. If the sum
    // over both groups is 0, or the module is unknown, the result is 0 and the crosstalk registers
    // are not written.
    for (int i = 1; i <= 5; ++i) sumM += c.oisInterWide_c_M[i] + c.oisInterTele_c_M[i];
    const int group = ModuleGroup();
    mInterRatio = 0;
    if (sumM == 0 || group < 0) return 0;
    const float* a = group == 0 ? c.oisInterWide_c : c.oisInterTele_c;
    const float* b = group == 0 ? c.oisInterWide_c_M : c.oisInterTele_c_M;
    // 0 at height N and 1 at height M: with heights of 100 and 300 µm, a lens at 150 µm gives
    // 0.25. It is not clamped, so positions outside the two heights extrapolate. The lower bound
    // on the divisor avoids dividing by zero when the heights coincide.
    const float t = (mLastPosUm - mHeight[0] / 256) / fmaxf((mHeight[1] - mHeight[0]) / 256, 1e-8f);
    mInterRatio = t;
    float k[6];
    for (int i = 1; i <= 5; ++i) k[i] = a[i] + t * (b[i] - a[i]);
    const float x = static_cast<float>(oisX) / 256, y = static_cast<float>(oisY) / 256;
    // Field per unit of drive on each axis. The mixed term k[4] is split evenly, so gx * x + gy *
    // y adds up to k1 x + k2 x² + k3 y + k5 y² + k4 x y, while each axis also has a single
    // coefficient to give to the chip.
    const float gx = k[1] + k[2] * x + 0.5f * k[4] * y, gy = k[3] + k[5] * y + 0.5f * k[4] * x;
    // The OIS record's drive scales; 4096 before a record names one (a 0
    // would divide by zero).
    const auto scale = [&](int axis) {
        const uint16_t v = mOisCal.micronsToB[axis];
        return static_cast<float>(v != 0 ? v : 4096) / 256;
    };
    QueueIfChanged(kRegOisXtalkX, toInt(2 * gx / scale(0) * 2048), &mLastReg[1]);
    QueueIfChanged(kRegOisXtalkY, toInt(2 * gy / scale(1) * 2048), &mLastReg[2]);
    return gx * x + gy * y;
}

// Runs linearly from the n coefficient at the lower drive end to p at the upper one and stays flat
// outside. With ends -448 and 896, a drive of 224 lies halfway and gives their mean. The two early
// returns also cover equal or reversed ends, so the division never meets a zero span. The last
// clamp holds rounding within n and p.
float CAutoFocusAD5844::SelfCoefficient(float d) const {
    const float n = mApsCal.Bz_emCoupling_n_Delta, p = mApsCal.Bz_emCoupling_p_Delta;
    const float lo = static_cast<float>(mBz[0]), hi = static_cast<float>(mBz[1]);
    if (d <= lo) return n;
    if (d >= hi) return p;
    const float v = p * (d - lo) / (hi - lo) + n * (1 - (d - lo) / (hi - lo));
    return fminf(fmaxf(v, fminf(n, p)), fmaxf(n, p));
}

// Returns the focus coil's own contribution to the reading. With mChipComp set the coefficient
// also goes to the chip, which is why the closed-loop branch of APSDeltaGetPosition then does not
// subtract this term.
float CAutoFocusAD5844::SelfCrosstalk(int32_t drive) {
    if (!mSelfXtalkOn) return 0;
    const float k = SelfCoefficient(static_cast<float>(drive));
    if (mChipComp) QueueIfChanged(kRegSelfXtalk, toInt(2 * k * 2048), &mLastReg[0]);
    return k * static_cast<float>(drive);
}

// The same product as SelfCrosstalk, but independent of the mSelfXtalkOn switch and without a
// register write.
float CAutoFocusAD5844::ApsBzCorrection(float x) { return SelfCoefficient(x) * x; }

// ---- measurement

void CAutoFocusAD5844::APSDeltaGetPosition(int32_t* out, int32_t oisX, int32_t oisY, float, bool read,
                                           bool twoChannels) {
    const sApsCalData& c = mApsCal;
    // Uses the position of the previous measurement, since the new one is not known yet; the
    // coefficient registers are updated before the block is read.
    const float c1 = mOisXtalkOn ? OisCrosstalk(oisX, oisY) : 0;
    const float c2 = mOisXtalkOn ? c.oisInterWide_b[0] * mOisX + c.oisInterWide_b[1] * mOisY : 0;
    const float c3 = SelfCrosstalk(mDrive);
    if (!mOisXtalkOn) mInterRatio = 0;
    // On a failed read the output and the stored positions keep their previous values.
    if (read && ReadPositionBlock() != 0) return;
    int16_t a = 0, b = 0;
    ApsGetRawSensorMeasurement(&a, &b, nullptr, false);
    float r;
    // Closed loop uses channel a alone, divided by the chip's sensor gain; a gain word of 16384
    // turns a = 200 into 100. Otherwise the two channels are averaged, b negated if the record
    // says so: 300 and -100 then give 200.
    if (mFocusLoopClosed && (read || !twoChannels)) {
        const int32_t g =
            mSensorGain & 0x80000 ? static_cast<int32_t>(mSensorGain) - 0x100000 : static_cast<int32_t>(mSensorGain);
        r = g != 0 ? static_cast<float>(a) / (static_cast<float>(g) / 16384) * 0.5f : 0;
        if (!mChipComp) r -= c3;
    } else {
        r = (static_cast<float>(a) + static_cast<float>(mBNegative ? -b : b)) / 2 - c1 - c3;
    }
    // The offsets are in the units of the reading and come off before the temperature terms, which
    // are relative to the temperature in the record.
    float z = r - c2 - mEndStopOffset - mBottomStopOffset;
    const float dT = mApsTemperature - c.ApsInitialTemp_Delta;
    z -= c.beta_Delta * dT;
    const float m = z;
    const float* q = c.APS_Delta_C;
    // First pass: an approximate position, needed because the temperature correction itself
    // depends on position. The limits at the stops apply to this estimate only, not to the final
    // position, and are skipped when no top stop is recorded.
    float qz = q[0] + q[1] * z + q[2] * z * z;
    if (c.aps_topEndStop_zPos != 0) qz = fminf(fmaxf(qz, c.aps_bottomEndStop_zPos), c.aps_topEndStop_zPos);
    const float zc = z - dT * c.rho_Delta * (qz * c.APS_Delta_A1 + qz * qz * c.APS_Delta_A2);
    const float pos = q[0] + q[1] * zc + q[2] * zc * zc;
    mTempCorrZ = zc;
    mTempCorrZ256 = toInt(256 * zc);
    mLastPosUm = pos;
    // The offset estimate shifts the linear position only; mLastPosUm and the returned position
    // are computed without it.
    const float zl = mZOffsetEstInUse ? zc - mZOffsetEst : zc;
    mLinearPos = toInt(256 * (c.APS_Lin_C0 + c.APS_Lin_C1 * zl));
    mFeedback = ApsFeedback(zc, toInt(256 * pos));
    const float terms[3] = {c1, c2, c3};
    // Has to follow the assignments above, since the sample is built from the members they set.
    RecordApsMeta(r, m, terms);
    mOLTarget = toInt(256 * pos);
    if (out) *out = mOLTarget;
}

// The sample of one measurement: the crosstalk terms, the positions, the
// open-loop estimate of the drive with its gravity factor, the offsets.
void CAutoFocusAD5844::RecordApsMeta(float sample, float m, const float terms[3]) {
    const auto q = [](float v) { return toInt(v * 256); };
    CAutoFocusApsMetaDataSample& s = mApsMeta;
    // Clears the whole sample first, so a field not set below reads 0 and not the previous
    // measurement's value.
    s = {};
    s.z = toInt(256 * mLastPosUm), s.linearZ = mLinearPos, s.feedback = mFeedback;
    GetOLTargetPosition(static_cast<int16_t>(mDrive), &s.olPredicted, mG);
    s.gravityZ = q(mG), s.m = q(m), s.x = mTempCorrZ256;
    s.inter = q(terms[0]), s.interRatio = q(mInterRatio), s.oisDrive = q(terms[1]), s.bz = q(terms[2]);
    s.endStopOffset = q(mEndStopOffset), s.bescOffset = mBottomStopValid ? q(mBottomStopOffset) : 0;
    s.oeOffset = mZOffsetEstInUse ? q(mZOffsetEst) : 0;
    s.sample = q(sample), s.temperature = q(mApsTemperature), s.afDrive = mDrive;
}

void CAutoFocusAD5844::APSInternalDataGet(void* sample) {
    if (sample) memcpy(sample, &mApsMeta, sizeof mApsMeta);
}

// ---- offsets

void CAutoFocusAD5844::ApsSetZOffsetEst(int32_t z) {
    // Converts an offset in 1/256 of linear position into reading units by dividing out the linear
    // slope: 512 with a slope of 0.5 is stored as 4. A zero slope stores 0, yet the estimate still
    // counts as in use.
    const float lin1 = mApsCal.APS_Lin_C1;
    mZOffsetEst = lin1 != 0 ? static_cast<float>(z) / 256 / lin1 : 0;
    mZOffsetEstInUse = true;
}

// Outputs in 1/256 of linear position: both stop offsets together, the bottom-stop offset alone,
// and the sum less the system offset. Each pointer may be null.
void CAutoFocusAD5844::ApsGetZOffsetEstBesc(int32_t* a, int32_t* b, int32_t* c) const {
    const float lin1 = mApsCal.APS_Lin_C1, both = mBottomStopOffset + mEndStopOffset;
    if (a) *a = toInt(256 * both * lin1);
    if (b) *b = toInt(256 * mBottomStopOffset * lin1);
    if (c) *c = toInt(256 * (both - mSystemOffset) * lin1);
}

void CAutoFocusAD5844::ApsGetZOffsetEst(int32_t* a, int32_t* b, int32_t* c) const {
    ApsGetZOffsetEstBesc(a, b, c);
    // Undoes the scaling of ApsSetZOffsetEst, so a stored 4 at slope 0.5 adds 512 again to each
    // output requested. With the estimate switched off the results equal those of
    // ApsGetZOffsetEstBesc.
    const int32_t est = mZOffsetEstInUse ? toInt(256 * mZOffsetEst * mApsCal.APS_Lin_C1) : 0;
    for (int32_t* v : {a, b, c})
        if (v) *v += est;
}

// The bottom-stop offset alone, without the estimate even when that is in use.
int32_t CAutoFocusAD5844::APSGetZOffset() const {
    int32_t second = 0;
    ApsGetZOffsetEstBesc(nullptr, &second, nullptr);
    return second;
}
