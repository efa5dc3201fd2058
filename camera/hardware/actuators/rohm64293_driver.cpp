/*
 * Drives the focus coil by sending 16-bit command words and predicts the lens position from the
 * drive code, since nothing is measured. IsAttached probes the chip and hands the module record to
 * TakeModuleData; APSCalibrationDataSet later copies the calibration and has CalculateSearchRange
 * build the face-up and face-down models. UpdateZGravity blends these into mNow, which both
 * directions of conversion read, so positions mean little before a calibration has arrived. Two
 * records of the drive exist: mDacPosition serves the ramps, standby and MoveToPosition, mLastCode
 * the APS calls, and MoveToPositionInternal sets both.
 */
#include "camera/hardware/actuators/rohm64293_driver.h"

#include <math.h>
#include <stddef.h>
#include <string.h>

#include "camera/foundation/device/nv_storage.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/hardware/actuators/field_curvature_take.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

// Both offsets are checked at compile time because the probe copies raw bytes out of the record: a
// changed module struct would otherwise shift the focus code or let the actuator copy run past the
// module's part.
static_assert(sRohm64293ModuleData::kFocusCodeAt == 48);
static_assert(sRohm64293ModuleData::kActuatorDataAt + sizeof(sCImageSensorModuleInfo::sActuatorData) <=
              sRohm64293ModuleData::kModuleAt + sizeof(sCImageSensorModuleInfo));

namespace {

constexpr uint32_t kNoLimit = 2147483647;
constexpr uint8_t kProbeOpen = 0xC0, kProbeClose = 0x00;

// Coefficients run from the constant term up, the order the calibration's arrays use.
float cubic(const float* c, float x) { return c[0] + c[1] * x + c[2] * x * x + c[3] * x * x * x; }

int32_t clampI(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Position (µm) of a code less 512 by a model's position-from-current cubic.
float zOfCode(const float* pfc, float codeMinus512) {
    // The division turns codes into milliamperes, the cubic's input: 341 codes above zero current
    // are 40 mA. A negative argument is a current in the other direction.
    return cubic(pfc, codeMinus512 / CAutoFocusROHM64293::kCodesPerMa);
}

}  // namespace

// ---- probe

CAutoFocusROHM64293* CAutoFocusROHM64293::IsAttached(CSMBusController* bus, const char* name, CObject* parent,
                                                     const void* sensorInfo, unsigned long) {
    if (!bus || !sensorInfo) return nullptr;
    const auto* info = static_cast<const uint8_t*>(sensorInfo);
    uint16_t code = 0;
    memcpy(&code, info + sRohm64293ModuleData::kFocusCodeAt, sizeof code);
    // Setting bit 4 folds the two accepted codes into one test: 71 (0x47) becomes 87 (0x57), and
    // 87 stays as it is.
    if ((code | 0x10) != kModuleCode) return nullptr;
    // The count is taken before the first transfer so that a failed probe can subtract just its
    // own errors: with 5 before and 7 after, errors - now is -2 modulo 2^32.
    const uint32_t errors = bus->ErrorCountGet();
    if (bus->Write(kAddress, nullptr, 0, &kProbeOpen, 1, kNoLimit) != 0) {
        const uint32_t now = bus->ErrorCountGet();
        if (now > errors) bus->ErrorCountAdd(errors - now);  // a probe leaves no error behind
        return nullptr;
    }
    uint8_t id[2] = {};
    // A successful read alone is not enough; the second byte must also match, or another chip
    // answering at this address would be taken for this one.
    const bool present = bus->Read(kAddress, nullptr, 0, id, sizeof id, kNoLimit) == 0 && id[1] == kIdentityByte;
    CAutoFocusROHM64293* d = nullptr;
    if (present) {
        d = new CAutoFocusROHM64293(name, parent, bus);
        // TakeModuleData only fills fields and prints, so no command word is queued while the
        // probe is still open.
        d->TakeModuleData(code, info);
    }
    // Sent whether or not the chip was recognised, and before the count is read again, so an error
    // of this write is also taken back when no device was found. When one was found the count
    // stays as it is.
    bus->Write(kAddress, nullptr, 0, &kProbeClose, 1, kNoLimit);
    const uint32_t now = bus->ErrorCountGet();
    if (!present && now > errors) bus->ErrorCountAdd(errors - now);
    return d;
}

CAutoFocusROHM64293::CAutoFocusROHM64293(const char* name, CObject* parent, CSMBusController* bus)
    : CAutoFocusDevice(name, parent, kAddress, bus) {
    StepSizeSet(143);
    FocusLimitsSet(kNativeLow, kNativeHigh);
    // 384 is four times the default reference position of 96, so the ramps start from the
    // reference in drive codes. TakeModuleData may change the reference afterwards without
    // touching this value.
    mDacPosition = 384;
    mPosition = 0;
    ApsAvailableSet(false);
    GcolAvailableSet(true);
}

// Parks the lens and puts the chip in standby. Inside a destructor the call resolves to this
// class's own Standby.
CAutoFocusROHM64293::~CAutoFocusROHM64293() { Standby(true); }

void CAutoFocusROHM64293::TakeModuleData(uint16_t code, const uint8_t* info) {
    // The older module code takes fixed values and returns before the record's actuator data is
    // read; sensitivity, chart distances and peak codes then keep their member defaults.
    if (code != kModuleCode) {
        mReferencePos = 96;
        CLogger::Print("refPos set to 0x%x\n", mReferencePos);
        mVcmResFreq = 80.0f;
        CLogger::Print("vcmResFreq set to %f\n", static_cast<double>(mVcmResFreq));
        FocusISRCEnableSet(false);
        return;
    }
    sCImageSensorModuleInfo::sActuatorData m;
    // Copied rather than cast, since the byte pointer need not be aligned for the struct.
    memcpy(&m, info + sRohm64293ModuleData::kActuatorDataAt, sizeof m);
    mCameraProject = m.cameraProject;
    // The fallback of 128 corresponds to drive code 4 * 128 = 512, which is zero current.
    mReferencePos = m.refPosValid ? m.refPos : 128;
    CLogger::Print("refPos set to 0x%x\n", mReferencePos);
    // A resonance that is not a finite positive number would give a
    // meaningless resonance word: the chip's default stands instead.
    mVcmResFreq = m.resFreqValid && isfinite(m.resFreqHz) && m.resFreqHz > 0 ? m.resFreqHz : 83.0f;
    CLogger::Print("vcmResFreq set to %f\n", static_cast<double>(mVcmResFreq));
    FocusISRCEnableSet(true);
    mSensitivityUmPerMa = m.sensitivityUmPerMa;
    mSfrInf = m.sfrDistanceInf;
    mSfrMacro = m.sfrDistanceMacro;
    mPeakInfDown = m.peakInfDown;
    mPeakMacroUp = m.peakMacroUp;
}

// ---- bus

void CAutoFocusROHM64293::Send(uint16_t word) {
    // Without a bus the word is dropped silently, and no result is returned in any case. The
    // callers' records therefore hold what was asked for, not what the chip confirmed.
    CSMBusController* bus = BusController();
    if (!bus) return;
    bus->EnqueueQuickWrite(kAddress, 0, 0, word, 2, kNoLimit);
    bus->Trigger(false, static_cast<eDeviceI2CUpdateType>(0), nullptr, nullptr, kNoLimit);
}

uint16_t CAutoFocusROHM64293::ResonanceWord(float hz) {
    // The field is hz / 5 - 9, rounded by adding a half before truncation: 80 Hz gives 7.5, cut to
    // 7, and the word 0xE03A; 83 Hz gives 8 and 0xE042. The mask keeps the field clear of the
    // command's low three bits.
    const int f = static_cast<int>(hz * 20.0f / 100.0f - 9.0f + 0.5f);
    return static_cast<uint16_t>(kWordResonance | ((f << 3) & 0x0FF8));
}

// ---- standby and ramps

uint32_t CAutoFocusROHM64293::Standby(bool on) {
    // The reference is held in units of four drive codes, so it is scaled before it is compared
    // with mDacPosition or sent as a drive code.
    const uint16_t reference = static_cast<uint16_t>(4 * mReferencePos);
    if (on) {
        // The lens is moved to the reference only on the way into standby, and only if it is
        // elsewhere. A repeated call skips this but still sends the standby word below.
        if (mStandbyState != kStateStandby) {
            if (mDacPosition != reference) Send(DriveWord(reference));
            mDacPosition = reference;
            mStandbyState = kStateStandby;
        }
        // The mode bits sit just above the 10-bit code: reference 128 with the mode at 4 gives
        // 0x5000 | 0x400 | 0x200 = 0x5600.
        Send(static_cast<uint16_t>(kWordStandby | (mModeSelect << 8) | (reference & 0x3FF)));
        return 0;
    }
    // Resonance and reference go out before the wake word, so the chip has both settings when it
    // wakes. Here the reference is sent unscaled, not times four. mDacPosition is left alone, so a
    // following ramp starts from the recorded position.
    Send(ResonanceWord(mVcmResFreq));
    Send(static_cast<uint16_t>(kWordReference | (mReferencePos & 0x7FF)));
    Send(kWordWake);
    mStandbyState = kStateAwake;
    return 0;
}

// Changes the records as Standby would but sends nothing. A later Standby(true) then finds the
// state already set and sends the standby word alone, with no drive word.
uint32_t CAutoFocusROHM64293::StandbySkipMove(bool on) {
    if (!on) {
        mStandbyState = kStateAwake;
    } else if (mStandbyState != kStateStandby) {
        mDacPosition = static_cast<uint16_t>(4 * mReferencePos);
        mStandbyState = kStateStandby;
    }
    return 0;
}

// One step of a ramp that the caller repeats. From 515 towards a reference of 512 with ISRC off,
// the calls send 513 (returns 0) and 512 (returns 1); a further call finds the lens there and
// sends the standby word.
uint32_t CAutoFocusROHM64293::InfinityToStandby(uint32_t* delay) {
    if (delay) *delay = 1000000;
    const uint16_t reference = static_cast<uint16_t>(4 * mReferencePos);
    if (mDacPosition == reference) {
        Standby(true);
        mDacPosition = reference;
        return 1;
    }
    uint16_t next = reference;
    // With ISRC on, the whole distance goes out as one drive word; otherwise a call moves at most
    // kRampStep codes, and the last step is shortened so that it cannot overshoot.
    if (!mIsrcEnable) {
        const int d = static_cast<int>(reference) - mDacPosition;
        next = static_cast<uint16_t>(mDacPosition + (d > kRampStep ? kRampStep : d < -kRampStep ? -kRampStep : d));
    }
    mDacPosition = next;
    Send(DriveWord(next));
    return next == reference ? 1 : 0;
}

// The opposite ramp, towards mLimitMin. It returns 1 only when called with the lens already there,
// so the call that sends the last step still returns 0. It does not wake the chip; that is left to
// Standby(false).
uint32_t CAutoFocusROHM64293::StandbyToInfinity(uint32_t* delay) {
    if (delay) *delay = 1000000;
    const uint16_t low = mLimitMin;
    if (mDacPosition == low) return 1;
    uint16_t next = low;
    const int d = static_cast<int>(low) - mDacPosition;
    if (!mIsrcEnable && (d > kRampStep || d < -kRampStep))
        next = static_cast<uint16_t>(mDacPosition + (d > 0 ? kRampStep : -kRampStep));
    mDacPosition = next;
    Send(DriveWord(next));
    return 0;
}

uint32_t CAutoFocusROHM64293::InfinityToStandbyDelayGet() const {
    if (mIsrcEnable) return 33333000;
    // Counts mLimitMin / 2 steps at the delay the ramps report for each: a limit of 132 gives 66
    // steps and 66000000.
    return static_cast<uint32_t>(mLimitMin / kRampStep) * 1000000u;
}

uint32_t CAutoFocusROHM64293::StandbyToInfinityDelayGet() const { return InfinityToStandbyDelayGet(); }

// ---- moves

uint32_t CAutoFocusROHM64293::MoveToPosition(uint16_t position) {
    const uint32_t low = mLimitMin, high = mLimitMax;
    // Splits the inclusive code range into 256 parts. Limits 132 and 732 give a span of 601, so
    // position 128 becomes 132 + (128 * 601 >> 8) = 432 and 255 becomes 730. Inverted limits give
    // a span of 0, and each position then lands on the low limit.
    const uint32_t span = high >= low ? high - low + 1 : 0;
    const uint16_t code =
        static_cast<uint16_t>(clampI(static_cast<int32_t>(low + ((position * span) >> 8)), 0, kCodeMax));
    Send(DriveWord(code));
    mPosition = position;
    mDacPosition = code;
    return 0;
}

// The reverse scaling, over the search codes and from mLastCode. Truncation can lose a step: code
// 432 in 132..732 gives 127, although position 128 leads to that code. The result stays within
// 0..255, as the top code gives 600 * 256 / 601 = 255. The early return also keeps the divisor
// from being 0.
uint32_t CAutoFocusROHM64293::GetLogicalOLPosFromCurrentDAC() {
    const uint32_t lo = mSearchLow, hi = mSearchHigh;
    if (hi < lo) return 0;
    const uint32_t c = mLastCode < lo ? lo : mLastCode > hi ? hi : mLastCode;
    return static_cast<uint16_t>(((c - lo) << 8) / (hi - lo + 1));
}

// The limits double as the face-down infinity and face-up macro codes. They must be stored before
// CalculateSearchRange, which converts them to positions.
void CAutoFocusROHM64293::NativeFocusLimitsSet(uint16_t low, uint16_t high) {
    FocusLimitsSet(low, high);
    mInfDownCode = low;
    mMacroUpCode = high;
    mSearchLow = low;
    mSearchHigh = high;
    CalculateSearchRange();
}

void CAutoFocusROHM64293::SoftwareSlewRateControlConfigGet(sSoftwareSlewRateConfig* config, bool up) const {
    if (!config) return;
    // Both initialisers are positional, so their meaning depends on the field order of
    // sSoftwareSlewRateConfig. The direction changes only the first and fourth values.
    if (mIsrcEnable) *config = {{up ? 255u : 0u, 1, 16667, up ? 0u : 255u, 1, 1000, 0, 1u | 170u << 16, 0}};
    else *config = {{up ? 255u : 0u, 4, 1900, up ? 80u : 200u, 1, 700, 1, 4u | 6u << 16, 0}};
}

// Sends nothing: the mode reaches the chip with the next drive or standby word, where 4 shifted by
// 8 sets bit 10. The flag and the mode must change together, because the ramps test the flag while
// the words carry the mode.
uint32_t CAutoFocusROHM64293::FocusISRCEnableSet(bool on) {
    mIsrcEnable = on;
    mModeSelect = on ? 4 : 0;
    return 0;
}

void CAutoFocusROHM64293::ApsSetRawActuatorValue(int32_t value) {
    // Clamped before the comparison, so 1100 after 1023 counts as a repeat and is not sent.
    const uint16_t v = static_cast<uint16_t>(clampI(value, 0, kCodeMax));
    if (v == mLastCode) return;
    Send(DriveWord(v));
    mLastCode = v;
}

// There is no sensor to read, so zeros are reported; each pointer may be null.
void CAutoFocusROHM64293::ApsGetRawSensorMeasurement(int16_t* w, int16_t* e, int32_t* t, bool) const {
    if (w) *w = 0;
    if (e) *e = 0;
    if (t) *t = 0;
}

// ---- the open-loop model

void CAutoFocusROHM64293::GetInterpolatedVCMGravity(float g) {
    // The weights sum to 1: g = 1 gives the face-up model, -1 the face-down one, 0 their mean. A g
    // outside -1..1 extrapolates.
    const double wu = (static_cast<double>(g) + 1.0) / 2.0, wd = (1.0 - static_cast<double>(g)) / 2.0;
    const float* up = &mUp.pfc[0];
    const float* down = &mDown.pfc[0];
    float* now = &mNow.pfc[0];
    // Walks the struct as one flat array of 14 floats, so codes, edge positions and end stops are
    // blended along with the cubics. A member of another type in sModel would break this.
    for (size_t i = 0; i < sizeof(sModel) / sizeof(float); ++i) now[i] = static_cast<float>(wu * up[i] + wd * down[i]);
}

uint32_t CAutoFocusROHM64293::UpdateZGravity(float g) {
    // The fixed gravity value, when enabled, replaces the caller's. The model is then rebuilt only
    // if the value changed or mGravityUpdate asks for it.
    if (mGravityEnable) g = mGravityValue;
    if (g != mGravity || mGravityUpdate) {
        mGravityUpdate = false;
        mGravity = g;
        GetInterpolatedVCMGravity(g);
    }
    return 0;
}

int32_t CAutoFocusROHM64293::GetOLTargetPosition(int16_t c) const {
    const sModel& m = mNow;
    double e;
    if (c >= m.linCode[0] && c <= m.linCode[1]) {
        e = static_cast<double>(zOfCode(m.pfc, c)) * 256.0;
    } else {
        const bool below = c < m.linCode[0];
        const float b = below ? m.linCode[0] : m.linCode[1];
        const float p = below ? m.linPos[0] : m.linPos[1];
        const float bi = b / kCodesPerMa;
        // The cubic's derivative at the nearer edge, in µm per mA. Beyond the linear range the
        // position follows this straight line from the stored edge position, as the cubic itself
        // may bend away there.
        const float slope = m.pfc[1] + 2 * m.pfc[2] * bi + 3 * m.pfc[3] * bi * bi;
        e = p + ((c - b) / kCodesPerMa) * slope * 256.0;
    }
    const double lo = m.endStop[0] * 256.0, hi = m.endStop[1] * 256.0;
    if (!(e >= lo)) e = lo;  // a NaN takes the low end stop
    if (e > hi) e = hi;
    // 2147483520 is the largest float below 2^31, so the conversion to int32_t cannot overflow
    // even when the end stops are huge.
    if (e > 2147483520.0) e = 2147483520.0;
    if (e < -2147483520.0) e = -2147483520.0;
    return static_cast<int32_t>(e);
}

void CAutoFocusROHM64293::MoveToPositionInternal(float z, int32_t* achieved, bool force) {
    const float x = z / 256.0f;
    const float ma = cubic(mNow.cfp, x) * kCodesPerMa;
    // Bounded while still a float, because converting an out-of-range or NaN value to an integer
    // is undefined. A non-finite current becomes 0 and so code 512, zero current.
    const float bounded = isfinite(ma) ? (ma < -1024.0f ? -1024.0f : ma > 1024.0f ? 1024.0f : ma) : 0.0f;
    // The fraction is cut off: 10 mA is 85.25 codes, giving 597.
    const uint16_t code = static_cast<uint16_t>(clampI(static_cast<int32_t>(bounded) + kZeroCurrentCode, 0, kCodeMax));
    mDacPosition = code;
    if (code != mLastCode || force) {
        Send(DriveWord(code));
        mLastCode = code;
    }
    // Computed back from the code really used, so rounding and clamping show in the result: code
    // 597 stands for 9.97 mA, not 10.
    const int32_t reached = GetOLTargetPosition(static_cast<int16_t>(code - kZeroCurrentCode));
    if (achieved) *achieved = reached;
}

// The position is the model's value for mLastCode; no bus transfer takes place and the other
// arguments have no effect. Gravity enters the sample in 1/256, so 0.5 is stored as 128.
void CAutoFocusROHM64293::APSDeltaGetPosition(int32_t* out, int32_t, int32_t, float, bool, bool) {
    mSample[2] = mSample[3] = 0;
    const int32_t z = GetOLTargetPosition(static_cast<int16_t>(mLastCode - kZeroCurrentCode));
    mSample[0] = mSample[1] = mSample[4] = z;
    mLastZFeedback = z;
    mSample[5] = static_cast<int32_t>(mGravity * 256.0f);
    if (out) *out = z;
}

// The caller's buffer must hold all 80 bytes. Entries from index 6 on stay 0.
void CAutoFocusROHM64293::APSInternalDataGet(void* sample) {
    if (sample) memcpy(sample, mSample, sizeof mSample);
}

// ---- calibration

void CAutoFocusROHM64293::APSCalibrationDataSet(const void* p) {
    if (!p) return;
    // The caller's block is not needed after this copy. The recentred cubic below is written into
    // the copy, not into the caller's data.
    memcpy(&mCalCopy, p, sizeof mCalCopy);
    sApsCalData& c = mCalCopy;
    // The mean of the two errors in 1/256 µm: 4 and 6 µm give 10 * 256 / 2 = 1280, which is 5 µm.
    mPflOffset = c.pflErrorFdrValid ? static_cast<int32_t>((c.pflErrorMacroUm + c.pflErrorInfUm) * 256.0f / 2.0f) : 0;
    SetEFLTemperatureCoe(c.dBFLdTOverride ? c.dBFLdTOverrideUmPerC : c.EFL_Model_Temp_COE);
    mEflVariation = c.dBFLdTVariationPct;
    mCircleOfConfusion = c.fNumber * c.pixelSizeUm;
    mSfrInf = c.colorAfFocus[2];
    mSfrMacro = c.colorAfFocus[3];
    mPeakInfDown = static_cast<uint16_t>(c.infdPeak);
    mPeakMacroUp = static_cast<uint16_t>(c.mcupPeak);
    FieldCurvatureTake(*this, c.fieldCurve);
    // The constant term of the face-up cubic is the position at zero current. A value that is not
    // finite, not positive or too large for the integer gives a neutral position of 0.
    const float neutral = c.aps_vcm_c_ummA[0] * 256.0f;
    mNeutral = isfinite(neutral) && neutral > 0 && neutral < 2.0e9f ? static_cast<uint32_t>(neutral) : 0;
    const float x0 = static_cast<float>(static_cast<int32_t>(mNeutral)) / 256.0f;
    const float* a = c.aps_vcm_c_mAum;
    float* d = c.aps_vcm_d_Delta;
    // Rewrites the current-from-position cubic about the neutral position x0, so that d[0] is the
    // current at x0. The order matters: d[1] uses d[2], and d[0] uses both. With a = {0, 1, 0.1,
    // 0} and x0 = 10, d[2] is 0.1, d[1] is 3 and d[0] is -10 + 30 = 20, the same as a at 10.
    d[3] = a[3];
    d[2] = a[2] + 3 * a[3] * x0;
    d[1] = a[1] - 3 * a[3] * x0 * x0 + 2 * x0 * d[2];
    d[0] = a[3] * x0 * x0 * x0 + a[0] - x0 * x0 * d[2] + x0 * d[1];
    // Half the distance between the face-up and face-down rest positions: 60 and 40 µm give 10 µm,
    // stored as 2560.
    const float sag = fabsf(c.aps_vcm_c_ummA[0] - c.aps_vcm_down_c_ummA[0]) * 0.5f * 256.0f;
    mGravitySag = isfinite(sag) && sag < 2.0e9f ? static_cast<int32_t>(sag) : 0;
    // Must follow the assignments of the peak codes, which it converts to positions. It also
    // rebuilds mNow for the present gravity from the new record.
    CalculateSearchRange();
    APSGetFocusOffset();
    mSearchLow = mLimitMin;
    mSearchHigh = mLimitMax;
}

void CAutoFocusROHM64293::CalculateSearchRange() {
    const sApsCalData& c = mCalCopy;
    auto fill = [](sModel& m, const float* pfc, const float* cfp, int16_t lo, int16_t hi, float stopLo, float stopHi) {
        memcpy(m.pfc, pfc, sizeof m.pfc);
        memcpy(m.cfp, cfp, sizeof m.cfp);
        m.linCode[0] = lo, m.linCode[1] = hi;
        m.linPos[0] = zOfCode(pfc, lo) * 256.0f, m.linPos[1] = zOfCode(pfc, hi) * 256.0f;
        m.endStop[0] = stopLo, m.endStop[1] = stopHi;
    };
    // Makes an absolute code relative to zero current, so 732 becomes 220. The linear-range fields
    // are treated as absolute codes too, despite the Delta in their names.
    auto rel = [](uint16_t v) { return static_cast<int16_t>(static_cast<int32_t>(v) - kZeroCurrentCode); };
    fill(mUp, c.aps_vcm_c_ummA, c.aps_vcm_c_mAum, rel(static_cast<uint16_t>(c.linear_Bottom_Delta_DAC)),
         rel(static_cast<uint16_t>(c.linear_Top_Delta_DAC)), c.aps_bottomEndStop_zPos, c.aps_topEndStop_zPos);
    fill(mDown, c.aps_vcm_down_c_ummA, c.aps_vcm_down_c_mAum, rel(c.linear_Bottom_Delta_down_DAC),
         rel(c.linear_Top_Delta_down_DAC), c.aps_down_bottomEndStop_zPos, c.aps_down_topEndStop_zPos);
    // Infinity codes go through the face-down cubic and macro codes through the face-up one, for
    // the limits and the peaks alike.
    mInfDownPos = static_cast<int32_t>(zOfCode(c.aps_vcm_down_c_ummA, rel(mInfDownCode)) * 256.0f);
    mMacroUpPos = static_cast<int32_t>(zOfCode(c.aps_vcm_c_ummA, rel(mMacroUpCode)) * 256.0f);
    mPeakInfDownPos = static_cast<int32_t>(zOfCode(c.aps_vcm_down_c_ummA, rel(mPeakInfDown)) * 256.0f);
    mPeakMacroUpPos = static_cast<int32_t>(zOfCode(c.aps_vcm_c_ummA, rel(mPeakMacroUp)) * 256.0f);
    // GetOLTargetPosition reads mNow, so the face-up model is put there for the two end-stop
    // conversions. The last line of this method restores the blend for mGravity; without it later
    // moves would use the face-up model.
    GetInterpolatedVCMGravity(1.0f);
    mEndStopCalc[0] = GetOLTargetPosition(static_cast<int16_t>(c.Bottom_endStop_DAC - kZeroCurrentCode));
    mEndStopCalc[1] = GetOLTargetPosition(static_cast<int16_t>(c.Top_endStop_DAC - kZeroCurrentCode));
    // In µm from here on.
    const float infDown = mInfDownPos / 256.0f, macroUp = mMacroUpPos / 256.0f;
    const float bottomUp = mUp.linPos[0] / 256.0f, bottomDown = mDown.linPos[0] / 256.0f;
    const float topUp = mUp.linPos[1] / 256.0f, topDown = mDown.linPos[1] / 256.0f;
    // Low starts 10 µm above the bottom stop or at the lower linear edge, whichever is higher, and
    // is then held between infDown - 30 and infDown. With the stop at 0, edges at 15 and 5 and
    // infDown at 50, it goes 10, 10, 20.
    float low = fmaxf(mEndStopCalc[0] / 256.0f + 10.0f, fminf(bottomUp, bottomDown));
    low = fminf(low, infDown);
    low = fmaxf(infDown - 30.0f, low);
    // The mirror of this at the top: a stop at 200, edges at 170 and 180 and macroUp at 140 give
    // 180, then 170.
    float high = fminf(mEndStopCalc[1] / 256.0f - 10.0f, fmaxf(topUp, topDown));
    high = fminf(macroUp + 30.0f, high);
    auto q8 = [](float um) {
        const float v = um * 256.0f;
        // A non-finite limit becomes 0, and the bounds keep a finite one within int32_t.
        return isfinite(v) ? static_cast<int32_t>(fmaxf(-2.0e9f, fminf(2.0e9f, v))) : 0;
    };
    mSearch1[0] = mSearch6[0] = q8(low);
    mSearch1[1] = mSearch6[1] = q8(high);
    GetInterpolatedVCMGravity(mGravity);
}

// ---- Info

void CAutoFocusROHM64293::Info() const {
    CAutoFocusDevice::Info();
    CLogger::Print("  referencePos   = 0x%02x\n", mReferencePos);
    CLogger::Print("  vcmResFreq(Hz) = %f\n", static_cast<double>(mVcmResFreq));
    CLogger::Print("  enableISRC     = 0x%02x\n", mIsrcEnable ? 1 : 0);
    CLogger::Print("  modeSelect     = 0x%02x\n", mModeSelect);
    CLogger::Print("  camera project = 0x%02x\n", mCameraProject);
    CLogger::Print("  sensitivity    = %f um/mA\n", static_cast<double>(mSensitivityUmPerMa));
    CLogger::Print("  sfr chart distance inf, macro: %f, %f\n", static_cast<double>(mSfrInf),
                   static_cast<double>(mSfrMacro));
    CLogger::Print("  inf down, macro up:            %u, %u\n", mInfDownCode, mMacroUpCode);
    CLogger::Print("  peak inf down, macro up:       %u, %u\n", mPeakInfDown, mPeakMacroUp);
    const sApsCalData& c = mCalCopy;
    CLogger::Print("CAutoFocusROHM64293::VCM Calibration Data: \n");
    CLogger::Print("***** Face Up \n");
    for (int i = 0; i < 4; ++i)
        CLogger::Print("aps_vcm_c%d_mAum          %f \n", i, static_cast<double>(c.aps_vcm_c_mAum[i]));
    CLogger::Print("linear_Bottom_Delta_DAC        %d\n", c.linear_Bottom_Delta_DAC);
    CLogger::Print("linear_Top_Delta_DAC        %d\n", c.linear_Top_Delta_DAC);
    CLogger::Print("***** Face Down \n");
    for (int i = 0; i < 4; ++i)
        CLogger::Print("aps_vcm_down_c%d_mAum          %f \n", i, static_cast<double>(c.aps_vcm_down_c_mAum[i]));
    CLogger::Print("linear_Bottom_Delta_down_DAC   %d\n", c.linear_Bottom_Delta_down_DAC);
    CLogger::Print("linear_Top_Delta_down_DAC   %d\n", c.linear_Top_Delta_down_DAC);
    // Info blocks its caller here and again at its end, so it does not belong in time-critical
    // paths.
    ZIV_scheduler_pause(1000);
    CLogger::Print("***** Distortion \n");
    CLogger::Print("dynamicDistortionFactor_m %f\n", static_cast<double>(c.dynamicDistortionFactor_m));
    CLogger::Print("dynamicDistortionFactor_b %f\n", static_cast<double>(c.dynamicDistortionFactor_b));
    CLogger::Print("***** Laser Measurements \n");
    CLogger::Print("linear_zLaser_BottomLin   %d\n", static_cast<int>(c.linear_zLaser_BottomLin));
    CLogger::Print("linear_zLaser_TopLin      %d\n", static_cast<int>(c.linear_zLaser_TopLin));
    CLogger::Print("***** Calculated Position \n");
    CLogger::Print("m_zInfDown                %f\n", static_cast<double>(mInfDownPos / 256.0f));
    CLogger::Print("m_zMacroUp                %f\n", static_cast<double>(mMacroUpPos / 256.0f));
    CLogger::Print("***** DAC Values \n");
    CLogger::Print("m_lastCode                %u\n", mLastCode);
    CLogger::Print("***** Focus Search \n");
    CLogger::Print("search low, high          %d, %d\n", mSearch1[0], mSearch1[1]);
    CLogger::Print("***** FDR/Syscfg PFL Error \n");
    CLogger::Print("PFL Error FDR Valid       %d\n", c.pflErrorFdrValid);
    CLogger::Print("***** FDR/Syscfg Field Curvature \n");
    InfoFieldCurvature(c.fieldCurve);
    ZIV_scheduler_pause(50000);
}

// One line per window pair; the ROI's distances and centres when given.
void CAutoFocusROHM64293::InfoFieldCurvature(const sFieldCurveData& f) const {
    CLogger::Print("Field Curvature Valid     %d\n", f.valid);
    if (f.valid) {
        // The longer list sets the number of rows, held to the arrays' 15 entries. With 9 infinity
        // and 4 macro windows, rows 4 to 8 print 0 for macro.
        const int n = f.infWinCount > f.macroWinCount ? f.infWinCount : f.macroWinCount;
        for (int i = 0; i < n && i < 15; ++i)
            CLogger::Print("Relative position (um) in ROI[%2d]:  INF %8.2f   MACRO %8.2f\n", i,
                           static_cast<double>(i < f.infWinCount ? f.infWin[i] : 0),
                           static_cast<double>(i < f.macroWinCount ? f.macroWin[i] : 0));
    }
    // The ROI data has its own flag and is printed even when the window offsets above are not
    // valid.
    if (!f.roiValid) return;
    CLogger::Print("ROI distance inf, macro   %f, %f mm\n", static_cast<double>(f.calDistanceInf_mm),
                   static_cast<double>(f.calDistanceMacro_mm));
    for (int i = 0; i < 15; ++i)
        CLogger::Print("ROI[%2d] centre           %f, %f\n", i, static_cast<double>(f.roi_center_x_coord[i]),
                       static_cast<double>(f.roi_center_y_coord[i]));
}
