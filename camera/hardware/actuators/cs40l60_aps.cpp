// The CS40L60's absolute position: the APS record taken over (neutral
// position, the current cubic re-centred on it, the gravity sag and its
// drive, the bottom reference and faces), and the focus Hall sample turned
// into the lens height on every control sample, corrected for the OIS
// coils, the focus coil's own field and temperature; the gain, offset and
// drive-slope words the chip's loop streams, and group 4's focus words.
#include <math.h>
#include <string.h>

#include "camera/hardware/actuators/cs40l60_driver.h"

using ad5844::cubicAt;
using ad5844::kCodesPerMa;
using ad5844::roundedWord;
using ad5844::toInt;

namespace {

// Element size must stay one byte: sizeof is passed as the number of codes.
const uint8_t kWide[] = {13, 23, 25, 35, 44, 49, 57, 74, 88};
const uint8_t kTele[] = {14, 24, 26, 36, 54, 60, 63, 72};

bool member(const uint8_t* set, size_t n, uint8_t code) {
    for (size_t i = 0; i < n; ++i)
        if (set[i] == code) return true;
    return false;
}

// A quadratic form in (x, y): (k0 + x·k1 + ½·k3·y)·x + (½·k3·x + k2 + k4·y)·y.
float form(const float* k, float x, float y) {
    // The two halves of k[3] add up to one cross term, so this equals k0·x + k1·x² + k2·y + k3·x·y
    // + k4·y².
    return (k[0] + x * k[1] + 0.5f * k[3] * y) * x + (0.5f * k[3] * x + k[2] + k[4] * y) * y;
}

}  // namespace

// Answers 0 for the wide set, 1 for the tele set and 2 for neither. Code 73 is in neither set and
// counts as wide just for the neutral position, so the two forms of the call can disagree for it.
uint32_t CAutoFocusCS40L60::ModuleGroupGet(bool neutral) const {
    const uint8_t code = mApsCal.cameraModule;
    if (member(kWide, sizeof kWide, code) || (neutral && code == 73)) return 0;
    return member(kTele, sizeof kTele, code) ? 1 : 2;
}

void CAutoFocusCS40L60::SetAPSRaw(int16_t a, int16_t b, float temperature) {
    mRawMode = true;
    // The mean is an integer division that drops the half: 3 and 4 give 3.
    mFocusSample = static_cast<float>((a + b) / 2);
    mTemperature = temperature;
}

// One calibration point in raw mode: the sample, temperature and drive
// given, what the running loop reads (its sample, temperature, heights
// and words) left as it was: a point is not a lens reading.
CAutoFocusCS40L60::sEstimate CAutoFocusCS40L60::RawPoint(int16_t code, float temperature, int32_t drive, int32_t oisX,
                                                         int32_t oisY) {
    // Estimate reads its inputs from members, so they are swapped for the point's values and put
    // back afterwards. The OIS coil drives in mBRead are not swapped and still count in the
    // result.
    const float sample = mFocusSample, t = mTemperature;
    const int16_t b3 = mB3Read;
    const int32_t z = mCurrentZ;
    mB3Read = static_cast<int16_t>(ClampDrive(drive));
    // Doubling the code undoes the averaging in SetAPSRaw. The doubled value must fit 16 bits, so
    // codes have to lie within −16384 to 16383.
    SetAPSRaw(static_cast<int16_t>(2 * code), 0, temperature);
    const sEstimate e = Estimate(true, oisX, oisY);
    mRawMode = false;
    mFocusSample = sample, mTemperature = t, mB3Read = b3, mCurrentZ = z;
    return e;
}

float CAutoFocusCS40L60::BlendedCoupling(float d, float lo, float hi) const {
    const float n = mApsCal.Bz_emCoupling_n_Delta, p = mApsCal.Bz_emCoupling_p_Delta;
    // These two tests also cover hi <= lo, so the division below never sees a zero width.
    if (d <= lo) return n;
    if (d >= hi) return p;
    // Linear between the two couplings: limits −448 and 896 with d = 224 give u = 672/1344 = 0.5,
    // the middle of n and p. The clamp then keeps rounding from leaving that interval.
    const float u = (d - lo) / (hi - lo), v = n + u * (p - n);
    return fminf(fmaxf(v, fminf(n, p)), fmaxf(n, p));
}

void CAutoFocusCS40L60::UpdateBzLimits(float* low, float* high) const {
    const uint32_t g = ModuleGroupGet();
    // For group 2 both limits stay untouched, so the caller has to fill them beforehand.
    if (g == 2 || !low || !high) return;
    *low = -448;
    *high = g == 0 ? 896 : 960;
}

// Modules of neither group have no limits of their own: they keep the
// stored end-stop drive limits.
float CAutoFocusCS40L60::ApsBzCorrection(float d) {
    float lo = mDer.lowLimit, hi = mDer.highLimit;
    UpdateBzLimits(&lo, &hi);
    return BlendedCoupling(d, lo, hi) * d;
}

void CAutoFocusCS40L60::ApsGetGravitySag(float* sag) {
    const float s = mApsCal.vcmSagUm;
    // Half the record's sag in 1/256 µm, its sign ignored: −80 gives 40 µm, stored as 10240. A
    // zero record stores 11008, which is 43 µm.
    mDer.sag = s == 0 ? 11008 : static_cast<int32_t>(fabsf(s) / 2 * 256);
    if (sag) *sag = s == 0 ? 0 : fabsf(s) / 2;
}

int32_t CAutoFocusCS40L60::ApsGetNeutralPositionValue(bool withGravity) const {
    // The sag is added in proportion to 1 − mGravityZ: nothing at 1, once at 0, twice at −1.
    if (withGravity && mGravityKnown) return toInt((1 - mGravityZ) * static_cast<float>(mDer.sag)) + mDer.neutral;
    return mDer.neutral;
}

// ---- calibration

void CAutoFocusCS40L60::APSCalibrationDataSet(const void* p) {
    if (!p) return;
    // The source must hold a full sApsCalData. Defaults and derived values written through c below
    // go into this copy, not into the caller's data.
    memcpy(&mApsCal, p, sizeof mApsCal);
    sApsCalData& c = mApsCal;
    mOpenLoop = false;
    if (c.EFL == 0) c.EFL = 277970, c.EFL_Model_Temp_COE = 0.8f;
    SetEFLTemperatureCoe(c.dBFLdTOverride ? c.dBFLdTOverrideUmPerC : c.EFL_Model_Temp_COE);
    float coe = 0;
    GetEFLTemperatureCoe(&coe, nullptr);
    EFLTemperatureCoeSet(coe, c.dBFLdTVariationPct);
    PflErrorFdrSet(c.pflErrorFdrValid ? (c.pflErrorMacroUm + c.pflErrorInfUm) * 256 * 0.5f : 0);
    const float parked = mEndStopOffset;
    zeroEndStopOffsetEst();
    APSGetFocusOffset();
    mSlopeScale = 1;  // the record's slope-scale flag has no reading here
    mSensitivity[0] = c.vcmSensitivityUmPerMa, mSensitivity[1] = 0.14655593f;
    // Estimate subtracts this offset from each sample, so it is held at 0 while the reference
    // points are computed; the parked value returns at the end, before the limits are updated.
    mEndStopOffset = 0;
    // Has to come before the lines below: the starting height and the sag drive use the neutral
    // position, and the OIS share of each raw point uses the dual heights.
    ApsGetNeutralPosition();
    const int16_t stop = c.endstop_Srl_Delta;
    const int32_t drive = c.apsCalibrationOption & 1 ? mB3Read : (c.endStopLimitDac[0] + c.endStopLimitDac[1]) / 2;
    mDer.bottomRef = toInt(RawPoint(stop, c.endstop_APS_Delta_temp, drive).z * 256);
    ApsGetGravitySag(nullptr);
    // The OIS interaction is blended by the last known height, so the first estimate needs a
    // plausible one to start from.
    mCurrentZ = mLinearZ = mDer.neutral;
    mOisZHeight = 0;
    mDer.lowLimit = -448, mDer.highLimit = 896;
    UpdateBzLimits(&mDer.lowLimit, &mDer.highLimit);
    // The record's own stops replace the group's limits if the flag is set and neither stop is 0.
    if (c.endStopUseTop && c.Bottom_endStop_DAC && c.Top_endStop_DAC)
        mDer.lowLimit = c.Bottom_endStop_DAC, mDer.highLimit = c.Top_endStop_DAC;
    // The current cubic at the neutral height plus twice the sag, the full shift at mGravityZ =
    // −1, turned into drive codes and negated.
    mDer.sagDac = -kCodesPerMa * cubicAt(c.aps_vcm_c_mAum, static_cast<float>(mDer.neutral + 2 * mDer.sag) / 256);
    ApsCalculateSearchRange();  // the open-loop map's ends, for the limits' heights
    GetOLTargetPosition(static_cast<int16_t>(mDer.lowLimit), &mDer.lowLimitZ, 1);
    GetOLTargetPosition(static_cast<int16_t>(mDer.highLimit), &mDer.highLimitZ, 1);
    if (c.endStopLimitCode != 0) {
        APSEndStopLimitCompute(false);
    } else {
        const float* q = c.APS_Delta_C;
        // Finds x where the height polynomial, without its cubic term, equals d. Of the two roots
        // it takes the one where the slope has the sign of q[1], which continues the linear
        // solution. With q = (0, 2, 1) and d = 3 the discriminant is 16 and x = (4 − 2)/2 = 1.
        auto root = [&](float d) {
            if (q[2] == 0) return q[1] != 0 ? (d - q[0]) / q[1] : 0.0f;
            const float disc = fmaxf(q[1] * q[1] - 4 * q[2] * (q[0] - d), 0);  // no real root: the vertex
            return q[1] > 0 ? (sqrtf(disc) - q[1]) / (2 * q[2]) : (-q[1] - sqrtf(disc)) / (2 * q[2]);
        };
        const float d = static_cast<float>(mDer.bottomRef) / 256 - c.aps_bottomEndStop_zPos;
        const float span = -static_cast<float>(c.Bottom_endStop_DAC + 1023);
        const float share = span != 0 ? mDer.sagDac * c.aps_bottomEndStop_zPos / span : 0;  // a stop at −1023: none
        mDer.faceUp = c.APS_Lin_C0 + c.APS_Lin_C1 * root(d);
        mDer.faceDown = c.APS_Lin_C0 + c.APS_Lin_C1 * root(d + share);
    }
    const float l0 = c.APS_Lin_C0, l1 = c.APS_Lin_C1;
    if (l1 != 0) {
        // With x = (L − l0)/l1 the height's slope over the linear position L is (q1 + 2·q2·x)/l1,
        // stored as ilGain[0] + ilGain[1]·L. For q1 = 2, q2 = 1, l0 = 1, l1 = 2 both are 0.5; at L
        // = 3, x is 1 and the slope 2 either way.
        mDer.ilGain[0] = c.APS_Delta_C[1] / l1 - 2 * c.APS_Delta_C[2] * l0 / (l1 * l1);
        mDer.ilGain[1] = 2 * c.APS_Delta_C[2] / (l1 * l1);
    }
    mEndStopOffset = parked;
    updateAFDACLimits();  // and the search range over the values above
}

// The dual heights of the module's group, the neutral position and the
// current cubic re-centred on it.
void CAutoFocusCS40L60::ApsGetNeutralPosition() {
    sApsCalData& c = mApsCal;
    const uint32_t g = ModuleGroupGet(true);
    if (g < 2) {
        const float* n = g == 0 ? c.oisInterWide_c : c.oisInterTele_c;
        const float* m = g == 0 ? c.oisInterWide_c_M : c.oisInterTele_c_M;
        // Entry 0 of each table is the sensor code at that height; the five after it are the
        // interaction's coefficients.
        mDer.heightN = toInt(RawPoint(static_cast<int16_t>(toInt(n[0])), c.ApsInitialTemp_Delta, mB3Read).z * 256);
        mDer.heightM = toInt(RawPoint(static_cast<int16_t>(toInt(m[0])), c.ApsInitialTemp_Delta, mB3Read).z * 256);
    }
    ApsReferencePositionsSet(mDer.heightN, mDer.heightM);
    // A provisional choice: if the µm-from-mA cubic has a constant or linear term, its constant
    // replaces this below. Otherwise that cubic's first two terms are filled in from the neutral
    // height and the nominal sensitivity.
    mDer.neutral = c.pAps_B_zPos != 0 ? toInt(c.pAps_B_zPos * 256) : mDer.heightN;
    float* u = c.aps_vcm_c_ummA;
    if (u[0] == 0 && u[1] == 0) {
        u[0] = static_cast<float>(mDer.neutral) / 256;
        u[1] = c.vcmSensitivityUmPerMa;
    } else {
        mDer.neutral = toInt(u[0] * 256);
    }
    const float o = static_cast<float>(mDer.neutral) / 256, *a = c.aps_vcm_c_mAum;
    // Expands the cubic around o, so that d applies to the distance from neutral. For a plain
    // square at o = 2, (2 + e)² = 4 + 4e + e², so d is 4, 4, 1, 0.
    mDer.d[3] = a[3];
    mDer.d[2] = a[2] + 3 * a[3] * o;
    mDer.d[1] = a[1] + 2 * a[2] * o + 3 * a[3] * o * o;
    mDer.d[0] = cubicAt(a, o);
}

// ---- the estimate

float CAutoFocusCS40L60::ApsDeltaGetOisPositionInterOffset(float x, float y, float* f) {
    const sApsCalData& c = mApsCal;
    const float n = static_cast<float>(mDer.heightN) / 256, m = static_cast<float>(mDer.heightM) / 256;
    // Blend ratio between the dual heights: with 100 and 300 µm, a lens at 150 µm gives 0.25. It
    // uses the height of the previous estimate, as the new one depends on this result. The floor
    // on the divisor covers equal or reversed heights.
    const float r = fminf(fmaxf((static_cast<float>(mCurrentZ) / 256 - n) / fmaxf(m - n, 1e-8f), 0), 1);
    mInterRatio = r;
    if (f) *f = 0;
    float sum = 0;
    for (int i = 1; i <= 5; ++i) sum += c.oisInterWide_c_M[i] + c.oisInterTele_c_M[i];
    // Without coefficients at height M no interaction is applied, and the default form is not used
    // either.
    if (sum == 0) return 0;
    const float def = form(mL, x, y);
    // f reports the default form until the patch is loaded, and the blended value from then on;
    // the caller uses it for the chip's offset word, while the return value enters the height
    // estimate.
    if (f) *f = def;
    const uint32_t g = ModuleGroupGet();
    if (g == 2) return def;
    const float* a = g == 0 ? c.oisInterWide_c : c.oisInterTele_c;
    const float* b = g == 0 ? c.oisInterWide_c_M : c.oisInterTele_c_M;
    float k[5];
    for (int i = 0; i < 5; ++i) k[i] = a[i + 1] + r * (b[i + 1] - a[i + 1]);
    const float v = form(k, x, y);
    if (f && mPatchLoaded) *f = v;
    return v;
}

float CAutoFocusCS40L60::RampScale() {
    if (mAfRamp < 100) {
        // Each call moves the ramp 2 % on, so it is full after 50 calls from 0. The cap at 98
        // makes an odd 99 end on 100 exactly. Calling this more than once per sample would shorten
        // the ramp.
        mAfRamp = static_cast<uint16_t>((mAfRamp > 98 ? 98 : mAfRamp) + 2);
        return static_cast<float>(mAfRamp) / 100;
    }
    return 1 - mTopRamp;
}

// z relative to the neutral position: the cubic's coefficients are
// re-centred there.
void CAutoFocusCS40L60::ApsDoNonLinCorrection(int32_t z, bool openLoop) {
    const float e = static_cast<float>(z) / 256, *d = mDer.d;
    // Open loop takes the chord from neutral, the cubic less d[0] divided by e, which stays finite
    // at e = 0. Closed loop takes the local derivative. For d = (4, 4, 1, 0) at e = 2 these are 6
    // and 8.
    float s = openLoop ? d[1] + d[2] * e + d[3] * e * e : mSlopeScale * (d[1] + 2 * d[2] * e + 3 * d[3] * e * e);
    const float k = mApsCal.vcmSensitivityMaPerUm;
    if (mApsCal.sensitivityScaleMax > 0 && k > 0)
        s = fminf(fmaxf(s, k * mApsCal.sensitivityScaleMin), k * mApsCal.sensitivityScaleMax);
    // Kept in mA per µm before the ramp is applied, while the chip's word carries the ramp and is
    // scaled by 2048.
    mDriveSlope = s;
    mWrite.afDriveScale = roundedWord(s * kCodesPerMa * RampScale() * 2048);
}

CAutoFocusCS40L60::sEstimate CAutoFocusCS40L60::Estimate(bool raw, int32_t oisX, int32_t oisY) {
    const sApsCalData& c = mApsCal;
    sEstimate e{};
    // With mSensorWide set, a live sample leaves these four terms at 0; a raw point needs them in
    // either mode.
    if (!mSensorWide || raw) {
        e.i = ApsDeltaGetOisPositionInterOffset(static_cast<float>(oisX) / 256, static_cast<float>(oisY) / 256, &e.f);
        e.r = mInterRatio;
        e.bz = BlendedCoupling(mB3Read, mDer.lowLimit, mDer.highLimit) * mB3Read;
        e.oisDrive = c.oisInterWide_b[0] * mBRead[0] + c.oisInterWide_b[1] * mBRead[1];
    }
    const float offsets = mEndStopOffset + (mBescValid ? mBescOffset : 0) + mOeOffset;
    const float s = mFocusSample - e.i - e.bz - e.oisDrive - offsets;
    const float dT = mTemperature - c.ApsInitialTemp_Delta;
    // Temperature is removed in two steps: first the shift proportional to dT, then a part that
    // depends on the height w reached at m. With s = 960, beta 2 and dT 5, m is 950; at dT = 0
    // both steps vanish and x equals s.
    e.m = s - c.beta_Delta * dT;
    const float* q = c.APS_Delta_C;
    const float w = q[0] + q[1] * e.m + q[2] * e.m * e.m;
    e.x = e.m - dT * c.rho_Delta * (c.APS_Delta_A1 * w + c.APS_Delta_A2 * w * w + c.APS_Delta_A3 * w * w * w);
    e.z = cubicAt(q, e.x);
    e.linear = c.APS_Lin_C0 + c.APS_Lin_C1 * e.x;
    return e;
}

void CAutoFocusCS40L60::APSDeltaGetPosition(int32_t* z, int32_t oisX, int32_t oisY, float, bool readNow, bool) {
    // A raw sample set beforehand must not be overwritten by a fresh read, so the read is skipped
    // in raw mode.
    if (!mRawMode && readNow) ParseReadAsyncData(true);
    const bool raw = mRawMode;
    const sEstimate e = Estimate(raw, oisX, oisY);
    mTempCorr = e.x;
    if (!raw) {
        const float* q = mApsCal.APS_Delta_C;
        float offset;
        if (!mSensorWide) {
            // Gain is the cubic's slope at the whole code below x in magnitude.
            const float t = truncf(e.x), g = q[1] + 2 * q[2] * t + 3 * q[3] * t * t;
            mFocusGain = g;
            mWrite.afGain = roundedWord(g * 2048);
            // Chosen so that gain times (sample − OIS drive − f − offset) gives e.z. With gain
            // 0.5, a reduced sample of 1000 and a height of 200 the offset is 600, and 0.5·400 =
            // 200. A zero gain keeps the previous offset.
            offset = g != 0 ? mFocusSample - e.oisDrive - e.f - e.z / g : mFocusOffset;
        } else {
            offset = mFocusSample - e.x;  // the chip takes the corrections out itself
        }
        mFocusOffset = roundf(offset);
        mWrite.afOffset = static_cast<uint16_t>(roundedWord(mFocusOffset));
        ApsDoNonLinCorrection(toInt(e.z * 256) - mDer.neutral, mOpenLoop);
    }
    // Written after Estimate, which needed the old height for its blend ratio.
    mCurrentZ = toInt(e.z * 256);
    mLinearZ = toInt(e.linear * 256);
    // Raw mode lasts for one call; the next one uses live samples again.
    mRawMode = false;
    mLastZFeedback = mCurrentZ - mOisZHeight;
    GetOLTargetPosition(mB3Read, &mOlPredicted, mGravityZ);
    RecordApsMeta(e);
    if (z) *z = mCurrentZ - mOisZHeight;
}

void CAutoFocusCS40L60::RecordApsMeta(const sEstimate& e) {
    // Values go into the record in 1/256 steps; heights already in that unit and the drive code
    // are copied as they are.
    const auto q = [](float v) { return toInt(v * 256); };
    CAutoFocusApsMetaDataSample& s = mApsMeta;
    s.z = mCurrentZ, s.linearZ = mLinearZ, s.feedback = mLastZFeedback, s.olPredicted = mOlPredicted;
    s.gravityZ = q(mGravityZ), s.m = q(e.m), s.x = q(e.x);
    s.inter = q(e.i), s.interDefault = q(e.f), s.interRatio = q(e.r), s.bz = q(e.bz), s.oisDrive = q(e.oisDrive);
    s.endStopOffset = q(mEndStopOffset), s.bescOffset = mBescValid ? q(mBescOffset) : 0, s.oeOffset = q(mOeOffset);
    s.sample = q(mFocusSample), s.temperature = q(mTemperature), s.afDrive = mB3Read;
    s.oisZHeight = mOisZHeight, s.oisZShift = mOisZShift;
}

void CAutoFocusCS40L60::APSInternalDataGet(void* sample) {
    // The destination needs room for the whole sample record.
    if (sample) memcpy(sample, &mApsMeta, sizeof mApsMeta);
}

// Wide modules answer their set, tele modules theirs, others nothing.
void CAutoFocusCS40L60::APSVskCalibrationDataGet(float a[6], float b[6]) const {
    const uint32_t g = ModuleGroupGet();
    // Nothing is written for a module of neither group, so the caller's arrays keep their
    // contents.
    if (g == 2 || !a || !b) return;
    memcpy(a, g == 0 ? mApsCal.oisInterWide_c : mApsCal.oisInterTele_c, 6 * sizeof(float));
    memcpy(b, g == 0 ? mApsCal.oisInterWide_c_M : mApsCal.oisInterTele_c_M, 6 * sizeof(float));
}

// ---- group 4's focus words

uint32_t CAutoFocusCS40L60::config_group_2_regs() {
    const sApsCalData& c = mApsCal;
    uint16_t* w = mGroup4;  // registers 0x0020 on
    // Turns 1/256 µm into quarter micrometres with rounding: 1000 becomes 1032 >> 6 = 16.
    mWrite.afTarget = static_cast<int16_t>((ApsGetNeutralPositionValue(true) + 32) >> 6);
    w[2] = static_cast<uint16_t>(mWrite.afTarget);
    mWrite.afOffset = static_cast<uint16_t>(AfStaticOffsetGet() & 0xFFF);
    w[6] = mWrite.afOffset;
    mFocusGain = c.APS_Delta_C[1];
    // The slope at x = 0 serves as the starting gain; APSDeltaGetPosition replaces gain, offset
    // and drive scale with values for the actual height.
    mWrite.afGain = roundedWord(c.APS_Delta_C[1] * 2048);
    w[3] = static_cast<uint16_t>(mWrite.afGain);
    const bool ramp = (mMode & 4) != 0;
    // A ramped start sends a zero drive scale and lets RampScale raise it from 2 %; otherwise 100
    // marks the ramp as finished and the nominal sensitivity is sent at once.
    mAfRamp = ramp ? 0 : 100;
    mWrite.afDriveScale = ramp ? int16_t{0} : roundedWord(c.vcmSensitivityMaPerUm * kCodesPerMa * 2048);
    w[4] = static_cast<uint16_t>(mWrite.afDriveScale);
    mDriveSlope = c.vcmSensitivityMaPerUm;
    mWrite.oisZScale = 0, mWrite.oisZOffset = 0;  // no OIS-Z section is read
    w[5] = w[7] = 0;
    return 0;
}
