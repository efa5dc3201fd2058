#include "camera/device/focus_device.h"

#include <math.h>
#include <string.h>

namespace {

constexpr float kXFirst = 140, kXStep = 180, kYFirst = 200, kYStep = 300;

float nominalEFL(uint8_t t) {
    switch (t) {
        case 0x18: case 0x24: return 6.0f;
        case 0x1A: return 6.6f;
        case 0x22: return 3.0f;
        case 0x23: case 0x2C: return 4.25f;
        case 0x31: return 5.1f;
        case 0x36: case 0x3F: return 6.25f;
        case 0x39: case 0x58: return 4.2f;
        case 0x3C: case 0x48: return 7.5f;
        case 0x40: return 2.88f;
        case 0x49: return 1.57f;
        case 0x4A: return 5.7f;
        default: return 4.0f;
    }
}
void fNumber(uint8_t t, float* n, float* c) {
    switch (t) {
        case 0x17: case 0x19: case 0x23: *n = 1.8f, *c = 0.00244f; break;
        case 0x18: case 0x24: *n = 2.4f, *c = 0.002f; break;
        case 0x1A: case 0x48: *n = 2.8f, *c = 0.002f; break;
        case 0x22: case 0x40: *n = 1.8f, *c = 0.0018f; break;
        case 0x2C: *n = 1.8f, *c = 0.0028f; break;
        case 0x36: case 0x3F: *n = 2.0f, *c = 0.002f; break;
        case 0x39: case 0x58: *n = 1.6f, *c = 0.0028f; break;
        case 0x3C: *n = 2.2f, *c = 0.002f; break;
        case 0x49: *n = 1.8f, *c = 0.002f; break;
        case 0x4A: *n = 1.5f, *c = 0.0038f; break;
        default: *n = 1.6f, *c = 0.0034f; break;
    }
}
float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

int GravityByTs(uint64_t, float*) { return -1; }

CAutoFocusDevice::CAutoFocusDevice(const char* name, CObject* parent, uint64_t id, CSMBusController* bus)
    : CDeviceDriverPeripheral(name, parent, id, bus),
      mPosition(0),
      mStep(10),
      mLimitMin(0),
      mLimitMax(0),
      mSearch1{0, 0},
      mSearch6{0, 0},
      mSensitivity{0, 0},
      mNeutral(kNeutralDefault),
      mLensType(0),
      mEFL(0),
      mZOffset(0),
      mEFLCoefficient(0),
      mRefTemperature(0),
      mTemperatureOffset(0),
      mLastObject(0),
      mLastImage(0),
      mGrid{},
      mDefault{0, 0},
      mCalDistanceA(0),
      mGravityEnable(false),
      mGravityUpdate(false),
      mGravityValue(0) {}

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
    const int32_t* s = mode == eAPSMode1 ? mSearch1 : mode == eAPSMode6 ? mSearch6 : nullptr;
    if (!s) return 0;
    p = clampf(p, 0, 255);
    return static_cast<int32_t>(p * static_cast<float>(s[1] - s[0]) / 255.0f + static_cast<float>(s[0]));
}

// A span of 0 (before calibration) has no scale: every position is at
// the clamp end the lens is at or beyond.
float CAutoFocusDevice::ZToLogical(int32_t z, uint32_t mode) const {
    const int32_t* s = mode == eAPSMode1 ? mSearch1 : mode == eAPSMode6 ? mSearch6 : nullptr;
    if (!s) return 0;
    if (s[1] == s[0]) return z > s[0] ? 255.0f : 0.0f;
    return clampf(static_cast<float>(z - s[0]) * 255.0f / static_cast<float>(s[1] - s[0]), 0, 255);
}

int32_t CAutoFocusDevice::GetNominalEFL() const {
    return mEFL ? mEFL : static_cast<int32_t>(nominalEFL(mLensType) * 65536.0f);
}

int32_t CAutoFocusDevice::ApsGetEFL() {
    const float dt = GetLensTemperture() - mRefTemperature - mTemperatureOffset;
    return static_cast<int32_t>(dt * mEFLCoefficient * 65536.0f / 1000.0f + static_cast<float>(GetNominalEFL()));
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

int32_t CAutoFocusDevice::APSGetObjectDistance(int32_t v) {
    const float efl = static_cast<float>(ApsGetEFL()) / 256.0f;
    float x = (efl ? 1.0f / efl : 0.0f) - (v ? 1.0f / (static_cast<float>(v) / 256.0f) : 0.0f);
    if (x >= 0) x = clampf(x, 1e-8f, 1e-3f);
    else x = clampf(x, -1e-3f, -1e-8f);
    mLastObject = static_cast<int32_t>((1.0f / x) * 0.1f);
    return mLastObject;
}

int32_t CAutoFocusDevice::APSGetPositionFromObjectDistance(int32_t q) {
    const float f = static_cast<float>(ApsGetEFL()) / 65536.0f;
    const float denominator = (f ? 256.0f / f : 0.0f) + (static_cast<float>(q) / 65536.0f) / -10.0f;
    if (denominator == 0) return -mZOffset;
    return static_cast<int32_t>(65536000.0f / denominator) - mZOffset;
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

void CAutoFocusDevice::APSGetZRelativePeakOffsetInMicronsFromFieldCurvatureCal(float x, float y, float* o1,
                                                                               float* o2, float* grid1,
                                                                               float* grid2) const {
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

void CAutoFocusDevice::GetDefaultFocusPositionInfo(int32_t efl, float a, float b, float* offset, float* p1,
                                                   float* p2, int32_t* position) {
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
