#include "camera/foundation/device/focus_device.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "camera/foundation/device/gravity_source.h"
#include "framework/log/logger.h"

namespace {

constexpr float kXFirst = 140, kXStep = 180, kYFirst = 200, kYStep = 300;

float nominalEFL(uint8_t t) {
    switch (t) {
        case 0x18:
        case 0x24: return 6.0f;
        case 0x1A: return 6.6f;
        case 0x22: return 3.0f;
        case 0x23:
        case 0x2C: return 4.25f;
        case 0x31: return 5.1f;
        case 0x36:
        case 0x3F: return 6.25f;
        case 0x39:
        case 0x58: return 4.2f;
        case 0x3C:
        case 0x48: return 7.5f;
        case 0x40: return 2.88f;
        case 0x49: return 1.57f;
        case 0x4A: return 5.7f;
        default: return 4.0f;
    }
}
void fNumber(uint8_t t, float* n, float* c) {
    switch (t) {
        case 0x17:
        case 0x19:
        case 0x23: *n = 1.8f, *c = 0.00244f; break;
        case 0x18:
        case 0x24: *n = 2.4f, *c = 0.002f; break;
        case 0x1A:
        case 0x48: *n = 2.8f, *c = 0.002f; break;
        case 0x22:
        case 0x40: *n = 1.8f, *c = 0.0018f; break;
        case 0x2C: *n = 1.8f, *c = 0.0028f; break;
        case 0x36:
        case 0x3F: *n = 2.0f, *c = 0.002f; break;
        case 0x39:
        case 0x58: *n = 1.6f, *c = 0.0028f; break;
        case 0x3C: *n = 2.2f, *c = 0.002f; break;
        case 0x49: *n = 1.8f, *c = 0.002f; break;
        case 0x4A: *n = 1.5f, *c = 0.0038f; break;
        default: *n = 1.6f, *c = 0.0034f; break;
    }
}
float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
// Float to integer, saturated (a NaN is 0): the lens model's divisions
// can run far past 32 bits before calibration.
int32_t toInt(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483520.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}
constexpr float kCorrectionLimit = 10.0f;  // um
GravitySource gGravitySource = nullptr;

}  // namespace

void GravitySourceSet(GravitySource source) { gGravitySource = source; }

int GravityByTs(uint64_t timestamp, float* xyz) { return gGravitySource && xyz ? gGravitySource(timestamp, xyz) : -1; }

CAutoFocusDevice::CAutoFocusDevice(const char* name, CObject* parent, uint64_t id, CSMBusController* bus)
    : CDeviceDriverPeripheral(name, parent, id, bus),
      mActuatorBus(bus),
      mSlewRate(true),
      mPositionWord(0),
      mPosition(0),
      mResetPosition(0),
      mStep(10),
      mLimitMin(0),
      mLimitMax(0),
      mDacPosition(0),
      mWord3(3),
      mDacLimiting(false),
      mGravityEnable(false),
      mGravityUpdate(false),
      mGravityValue(0),
      mNeutral(kNeutralDefault),
      mClosedLoop{},
      mClosedLoopShort{},
      mLastZFeedback(0),
      mStateValue(0),
      mWord12800(12800),
      mSearch1{0, 0},
      mSearch6{0, 0},
      mSensitivity{0, 0},
      mCalDistanceA(0),
      mDefault{0, 0},
      mLensBackDistance(0),
      mZOffset(0),
      mZOffsetTraining(0),
      mEFLCoefficient(0),
      mEFLCoefficient2(0),
      mFloatParameter(0),
      mLensType(0),
      mRefTemperature(0),
      mTemperatureOffset(0),
      mEFL(0),
      mCal{},
      mBaseZWork(0),
      mLastObject(0),
      mLastImage(0),
      mEndStop{},
      mGrid{},
      mDeviceInfo(0),
      mContext(nullptr),
      mValue64(0),
      mFlag127(0),
      mFlag141(0),
      mFloat130(0),
      mValue144(0) {}

void CAutoFocusDevice::ClosedLoopFocusSearchLimitsSet(int32_t maximum, int32_t minimum) {
    mSearch1[0] = mSearch6[0] = minimum;
    mSearch1[1] = mSearch6[1] = maximum;
}

// Saturates at 0xFFFF rather than wrapping to the other end of the scale.
uint32_t CAutoFocusDevice::MoveForward() {
    if (mPosition == 0xFFFF) return 0;
    const uint32_t next = static_cast<uint32_t>(mPosition) + mStep;
    return MoveToPosition(static_cast<uint16_t>(next > 0xFFFF ? 0xFFFF : next));
}

uint32_t CAutoFocusDevice::MoveBackward() {
    if (mPosition == 0) return 0;
    return MoveToPosition(static_cast<uint16_t>(mPosition > mStep ? mPosition - mStep : 0));
}

uint32_t CAutoFocusDevice::FocusGravityZOverride(bool enable, int32_t z) {
    if (z < -256 || z > 256) return 1;
    mGravityEnable = enable;
    mGravityValue = static_cast<float>(z) / 256.0f;
    if (enable) mGravityUpdate = true;
    return 0;
}

uint32_t CAutoFocusDevice::ApsGetNeutralPositionValue() const {
    return mNeutral >= 5120 && mNeutral <= 40960 ? mNeutral : kNeutralDefault;
}

int32_t CAutoFocusDevice::LogicalToZ(float p, uint32_t mode) const {
    const int32_t* s = SearchLimits(mode);
    if (!s) return 0;
    p = clampf(p, 0, 255);
    return static_cast<int32_t>(p * static_cast<float>(s[1] - s[0]) / 255.0f + static_cast<float>(s[0]));
}

// A span of 0 (before calibration) has no scale: every position is at
// the clamp end the lens is at or beyond.
float CAutoFocusDevice::ZToLogical(int32_t z, uint32_t mode) const {
    const int32_t* s = SearchLimits(mode);
    if (!s) return 0;
    if (s[1] == s[0]) return z > s[0] ? 255.0f : 0.0f;
    return clampf(static_cast<float>(z - s[0]) * 255.0f / static_cast<float>(s[1] - s[0]), 0, 255);
}

int32_t CAutoFocusDevice::GetNominalEFL() const {
    return mEFL ? mEFL : static_cast<int32_t>(nominalEFL(mLensType) * 65536.0f);
}

int32_t CAutoFocusDevice::ApsGetEFL() {
    const float dt = DeltaTemperature();
    return toInt(dt * mEFLCoefficient * 65536.0f / 1000.0f + static_cast<float>(GetNominalEFL()));
}

void CAutoFocusDevice::GetHyperFocalObjectDistance(int32_t efl, float* nc, int32_t* distance) const {
    float n, c;
    fNumber(mLensType, &n, &c);
    const float f = static_cast<float>(efl) / 65536.0f;
    if (nc) *nc = n * c;
    if (distance) *distance = static_cast<int32_t>((f + f * f / (n * c)) * 0.1f) << 8;
}

int32_t CAutoFocusDevice::APSGetOpticalFocusPosition(int32_t z) {
    mLastImage = static_cast<int32_t>(static_cast<float>(mZOffset + z) * 256.0f * 0.001f);
    return mLastImage;
}

// The inverse term is kept between 1e-8 and 1e-3 in magnitude, so no
// distance is infinite.
int32_t CAutoFocusDevice::ClampedObjectDistance(int32_t v, int32_t efl) const {
    const float e = static_cast<float>(efl) / 256.0f;
    float x = (e ? 1.0f / e : 0.0f) - (v ? 1.0f / (static_cast<float>(v) / 256.0f) : 0.0f);
    if (x >= 0) x = clampf(x, 1e-8f, 1e-3f);
    else x = clampf(x, -1e-3f, -1e-8f);
    return toInt((1.0f / x) * 0.1f);
}

int32_t CAutoFocusDevice::APSGetObjectDistance(int32_t v) {
    mLastObject = ClampedObjectDistance(v, ApsGetEFL());
    return mLastObject;
}

int32_t CAutoFocusDevice::APSGetPositionFromObjectDistance(int32_t q) {
    const float f = static_cast<float>(ApsGetEFL()) / 65536.0f;
    const float denominator = (f ? 256.0f / f : 0.0f) + (static_cast<float>(q) / 65536.0f) / -10.0f;
    if (denominator == 0) return -mZOffset;
    return toInt(65536000.0f / denominator - static_cast<float>(mZOffset));
}

int32_t CAutoFocusDevice::APSGetZEstimateFromDi(int32_t v) const {
    return static_cast<int32_t>(static_cast<float>(static_cast<int32_t>((static_cast<float>(v) / 256.0f) / 0.001f -
                                                                        static_cast<float>(mZOffset))) +
                                0.5f);
}

void CAutoFocusDevice::FieldCurvatureGridsSet(const float* g1, const float* g2) {
    if (g1) memcpy(mGrid[0], g1, sizeof mGrid[0]);
    if (g2) memcpy(mGrid[1], g2, sizeof mGrid[1]);
}

void CAutoFocusDevice::APSGetZRelativePeakOffsetInMicronsFromFieldCurvatureCal(float x, float y, float* o1, float* o2,
                                                                               float* grid1, float* grid2) const {
    x = clampf(x, kXFirst, kXFirst + kXStep * (kGridColumns - 1));
    y = clampf(y, kYFirst, kYFirst + kYStep * (kGridRows - 1));
    const float gx = (x - kXFirst) / kXStep, gy = (y - kYFirst) / kYStep;
    const int c0 = gx >= kGridColumns - 1 ? kGridColumns - 2 : static_cast<int>(gx);
    const int r0 = gy >= kGridRows - 1 ? kGridRows - 2 : static_cast<int>(gy);
    const float fx = gx - static_cast<float>(c0), fy = gy - static_cast<float>(r0);
    auto at = [&](int g) {
        const float* v = mGrid[g];
        const float top = v[r0 * kGridColumns + c0] * (1 - fx) + v[r0 * kGridColumns + c0 + 1] * fx;
        const float bottom = v[(r0 + 1) * kGridColumns + c0] * (1 - fx) + v[(r0 + 1) * kGridColumns + c0 + 1] * fx;
        return top * (1 - fy) + bottom * fy;
    };
    if (o1) *o1 = at(0);
    if (o2) *o2 = at(1);
    if (grid1) memcpy(grid1, mGrid[0], sizeof mGrid[0]);
    if (grid2) memcpy(grid2, mGrid[1], sizeof mGrid[1]);
}

float CAutoFocusDevice::GetAFSensitivityUmPerFwDac(uint32_t mode) const {
    if (mode == 0 || mode == 2 || mode == 4 || mode == 9)
        return mSensitivity[0] * mSensitivity[1] * static_cast<float>(mLimitMax - mLimitMin) / 256.0f;
    const int32_t* s = mode == eAPSMode6 ? mSearch6 : mSearch1;
    return static_cast<float>(s[1] - s[0]) / 65536.0f;
}

void CAutoFocusDevice::GetDefaultFocusPositionInfo(int32_t efl, float a, float b, float* offset, float* p1, float* p2,
                                                   int32_t* position) {
    const float f = static_cast<float>(efl) / 65536.0f, d = mCalDistanceA;
    const float image = d != f ? f * d / (d - f) : 0.0f;
    const float off = (f == 0 || image == 0 || b == 0) ? 0.0f : ((f + a) - image) * 1000.0f / b;
    // Before the limits are calibrated (a span of 0) each default sits at
    // the clamp end it is at or beyond.
    auto logical = [&](uint16_t p) {
        if (mLimitMax == mLimitMin) return p > mLimitMin ? 255.0f : 0.0f;
        return clampf(256.0f / static_cast<float>(mLimitMax - mLimitMin) * static_cast<float>(p - mLimitMin), 0, 255);
    };
    const float l1 = logical(mDefault[0]), l2 = logical(mDefault[1]);
    if (offset) *offset = off;
    if (p1) *p1 = l1;
    if (p2) *p2 = l2;
    if (!offset || !p1 || !p2 || !position) return;
    float gravity[3] = {};
    if (GravityByTs(0, gravity) != 0) return;
    *position = static_cast<int32_t>(roundf((l1 - l2) * 0.5f * (gravity[2] + 1) + l1 + off));
}

const int32_t* CAutoFocusDevice::SearchLimits(uint32_t mode) const {
    return mode == eAPSMode1 ? mSearch1 : mode == eAPSMode6 ? mSearch6 : nullptr;
}

bool CAutoFocusDevice::NullParam(const char* function, bool missing) const {
    if (missing && mDbgLevel >= kDbgLevelError) CLogger::Print("%s: %s: Invalid NULL param", Name(), function);
    return missing;
}

int32_t CAutoFocusDevice::InverseObjectDistance(int32_t distance) {
    if (distance <= 0) return INT32_MAX;
    return toInt(16777216.0f / (static_cast<float>(distance) / 256.0f));
}

void CAutoFocusDevice::Info() const {
    CDeviceDriver::Info();
    RuzOutputter out = Out();
    if (!out) return;
    out("  Min position = %d, Max = %d, Step = %d\n", mLimitMin, mLimitMax, mStep);
    out("  Slew Rate Control = %s\n", mSlewRate ? "YES" : "NO");
    out("  Reset position = %d\n", mResetPosition);
    out("  Current position = %d\n", mPosition);
    out("  Current DAC = %d\n", mDacPosition);
}

void CAutoFocusDevice::ApsGetZOffsetEstBesc(int32_t* a, int32_t* b, int32_t* c) const {
    if (a) *a = 0;
    if (b) *b = 0;
    if (c) *c = 0;
}

uint32_t CAutoFocusDevice::StandbySkipMove(bool) {
    if (mDbgLevel >= kDbgLevelWarning) CLogger::Print("%s not implemented\n", "StandbySkipMove");
    return 0;
}

void CAutoFocusDevice::FocusLimitsGet(uint16_t* minimum, uint16_t* maximum) const {
    if (minimum) *minimum = mLimitMin;
    if (maximum) *maximum = mLimitMax;
}

void CAutoFocusDevice::SoftwareSlewRateControlConfigGet(sSoftwareSlewRateConfig* config, bool enabled) const {
    if (config) *config = {{enabled ? 255u : 0u, 3, 1000, enabled ? 80u : 200u, 1, 1000, 0, 0x30001, 0}};
}

uint32_t CAutoFocusDevice::InfinityToStandby(uint32_t* delay) {
    if (delay) *delay = 0;
    Standby(true);
    return 1;
}

int32_t CAutoFocusDevice::ApsGetDDF() const {
    return toInt(mCal.ddfSlope * (static_cast<float>(mClosedLoop[0]) - mCal.ddfReference) * 1000.0f +
                 mCal.ddfOffset * 1000.0f * 256.0f);
}

uint32_t CAutoFocusDevice::IsLongFocalLengthLens() const {
    switch (mLensType) {
        case 0x0E:
        case 0x18:
        case 0x1A:
        case 0x24:
        case 0x36:
        case 0x3C:
        case 0x3F:
        case 0x48: return 1;
        default: return 0;
    }
}

// Three ways to the Z offset: the thin-lens pair of a few lenses, the four
// measured focus points, or the offset given directly. A calibration that
// would divide by 0 leaves the term out.
int32_t CAutoFocusDevice::APSGetFocusOffset() {
    mBaseZWork = mCal.baseZ;
    const float a = mCal.thinLens[0], b = mCal.thinLens[1];
    const bool thin = (mLensType == 0x23 && mCal.lensSubCode == 0x1B) ||
                      (mLensType == 0x19 && (mCal.lensSubCode == 0x0E || mCal.lensSubCode == 0x11));
    int32_t z;
    if (thin) {
        const float sum = (a ? 1.0f / a : 0.0f) + (b ? 1.0f / b : 0.0f);
        mEFL = sum ? toInt(1.0f / sum * 65536.0f) : 0;
        const float f = static_cast<float>(mEFL) / 65536.0f;
        const float inverse = (f ? 1.0f / f : 0.0f) - (b ? 1.0f / b : 0.0f);
        mLensBackDistance = inverse ? 1.0f / inverse : 0.0f;
        z = toInt(mLensBackDistance * 1000.0f * 256.0f - static_cast<float>(mBaseZWork));
    } else if (mCal.directZOffset == 0) {
        const float f = static_cast<float>(GetNominalEFL()) / 65536.0f;
        const float u = f ? 1.0f / f : 0.0f;
        float sum = 0;
        for (int i = 0; i < 4; ++i) {
            const float term = u - (mCal.distances[i] ? 1.0f / mCal.distances[i] : 0.0f);
            if (term) sum += 1000.0f / term - mCal.positions[i];
        }
        z = toInt(256.0f * 0.25f * sum);
    } else {
        z = toInt(mCal.directZOffset * 256.0f * 1000.0f);
    }
    mZOffset = mZOffsetTraining = z;
    return z;
}

void CAutoFocusDevice::APSGetZObjectDistFromZPos(int32_t z, int32_t* distance, int32_t* image) {
    if (NullParam("APSGetZObjectDistFromZPos", !distance || !image)) return;
    *image = APSGetOpticalFocusPosition(z);
    *distance = APSGetObjectDistance(*image);
}

void CAutoFocusDevice::APSGetZObjectDistFromLogicalFocusPos(float p, uint32_t mode, int32_t* distance, int32_t* image) {
    if (NullParam("APSGetZObjectDistFromLogicalFocusPos", !distance || !image)) return;
    APSGetZObjectDistFromZPos(LogicalToZ(p, mode), distance, image);
}

void CAutoFocusDevice::APSGetZLogicalFocusPosFromObjectDist(int32_t distance, uint32_t mode, float* p) {
    if (NullParam("APSGetZLogicalFocusPosFromObjectDist", !p)) return;
    if (mZOffset == 0) {
        *p = -1.0f;
        return;
    }
    *p = ZToLogical(APSGetPositionFromObjectDistance(InverseObjectDistance(distance)), mode);
}

void CAutoFocusDevice::APSGetZLogicalFocusPosFromObjectDist(int32_t distance, uint32_t mode, int32_t* p) {
    if (NullParam("APSGetZLogicalFocusPosFromObjectDist", !p)) return;
    float f = 0;
    APSGetZLogicalFocusPosFromObjectDist(distance, mode, &f);
    *p = static_cast<int32_t>(f);
}

// Between the two calibration distances the peak offset moves linearly
// from a to b; two equal calibration points give a alone.
void CAutoFocusDevice::APSGetFieldCurvatureCorrectedZLogicalFocusPosFromObjectDist(int32_t distance, uint32_t mode,
                                                                                   float a, float b, float* p,
                                                                                   float* correction) {
    if (NullParam("APSGetFieldCurvatureCorrectedZLogicalFocusPosFromObjectDist", !p || !correction)) return;
    auto lensAt = [&](int32_t d) {
        return static_cast<float>(APSGetPositionFromObjectDistance(InverseObjectDistance(d))) / 256.0f;
    };
    const float zd = lensAt(distance);
    const float za = lensAt(toInt(mCalDistanceA * 0.1f * 256.0f));
    const float zb = lensAt(toInt(mCal.distanceB * 0.1f * 256.0f));
    const float c = zb != za ? a + (zd - za) * (b - a) / (zb - za) : a;
    *correction = clampf(c, -kCorrectionLimit, kCorrectionLimit);
    *p = SearchLimits(mode) ? ZToLogical(toInt((zd + *correction) * 256.0f), mode) : 0.0f;
}

void CAutoFocusDevice::APSGetFocusOffsetFromLogPosObjDist(float p, int32_t distance, uint32_t mode, float* offset,
                                                          float* z) {
    if (NullParam("APSGetFocusOffsetFromLogPosObjDist", !offset || !z)) return;
    const int32_t c = LogicalToZ(p, mode);
    const int32_t position = APSGetPositionFromObjectDistance(InverseObjectDistance(distance));
    *offset = static_cast<float>(mZOffset) + static_cast<float>(position) - static_cast<float>(c);
    *z = static_cast<float>(mZOffset);
}

void CAutoFocusDevice::APSGetAPETrainingData(float p, uint32_t mode, int32_t* distance, int32_t* image, float* dt,
                                             int32_t* eflT, float* position) {
    if (NullParam("APSGetAPETrainingData", !distance || !image || !dt || !eflT || !position)) return;
    const int32_t c = LogicalToZ(p, mode);
    *image = toInt(static_cast<float>(mZOffsetTraining + c) * 256.0f * 0.001f);
    *position = static_cast<float>(c) / 256.0f;
    *dt = DeltaTemperature();
    *eflT = toInt(*dt * mEFLCoefficient * 65536.0f / 1000.0f + static_cast<float>(GetNominalEFL()));
    *distance = ClampedObjectDistance(*image, *eflT);
}

uint32_t CAutoFocusDevice::APSGetCoCFromDeltaZ(uint32_t mode, float p1, float p2, float* coc) const {
    if (!coc || !(mCal.cocScale > 0)) return 0;
    *coc = fabsf(static_cast<float>(LogicalToZ(p1, mode) - LogicalToZ(p2, mode))) / 256.0f / mCal.cocScale;
    return 1;
}

void CAutoFocusDevice::zeroEndStopOffsetEst() {
    if (mEndStop.valid) mEndStop.last = mEndStop.current;
    mEndStop.current = 0;
    mEndStop.value = 0;
    mEndStop.valid = false;
    mEndStop.counter = 0;
}
