// The phase-detection filter's result of a frame as the auto-focus side
// reads it (CPDAFResult, 30,256 bytes, little-endian), its status values
// and the piecewise-linear curves it carries.
#pragma once
#include <stdint.h>
#include <string.h>

#include "camera/foundation/device/le_bytes.h"

namespace PDAF {

enum Status : uint32_t { NA = 0, NO_DATA = 1, TRACKING = 2, PENDING = 3, LOCKED = 4 };

struct CurvePoint {
    float x, y;
};

// y at x on the curve through `count` points: the first segment whose end
// lies past x (else the last), the fraction clamped to 0..1; a segment
// whose ends share x gives its first y. No point gives 0, one its y.
float EstimateCurve(const CurvePoint* points, unsigned long count, float x);

}  // namespace PDAF

struct CPDAFResult {
    static constexpr uint32_t kBytes = 30256;
    static constexpr uint32_t kChannel = 0, kStatus = 8, kFrame = 12, kTargetSmoothing = 16, kFocusPos = 20,
                              kFocusPosGoal = 22, kFocusPosTarget = 24, kMinStep = 28, kMaxStep = 30, kConvergence = 32,
                              kSpeedCurve = 36, kValidPercent = 100, kSecondPercent = 102, kFocusStable = 104,
                              kForcedTrigger = 105, kSearchPositions = 106, kSearchCount = 138, kHintMute = 140,
                              kTrackingMargin = 141, kShiftMap = 142, kRegionType = 144, kRunFlag = 145,
                              kRegionIndex = 148, kRegionRects = 152, kDebug = 200, kDebugBytes = 25912,
                              kFocusMap = 26112, kFocusMapBytes = 4144;
    static constexpr unsigned kCurvePoints = 8, kSearchPositionsMax = 32;

    uint8_t bytes[kBytes];

    uint32_t status() const { return Get<uint32_t>(kStatus); }
    uint16_t focusPos() const { return Get<uint16_t>(kFocusPos); }
    uint16_t focusPosGoal() const { return Get<uint16_t>(kFocusPosGoal); }
    float focusPosTarget() const { return Get<float>(kFocusPosTarget); }
    float confidence() const { return Get<float>(kTargetSmoothing); }
    uint8_t runFlag() const { return bytes[kRunFlag]; }
    uint16_t minStep() const { return Get<uint16_t>(kMinStep); }
    uint16_t maxStep() const { return Get<uint16_t>(kMaxStep); }
    uint16_t convergence() const { return Get<uint16_t>(kConvergence); }
    PDAF::CurvePoint speedCurve(unsigned i) const {
        return {Get<float>(kSpeedCurve + 8 * (i % kCurvePoints)), Get<float>(kSpeedCurve + 8 * (i % kCurvePoints) + 4)};
    }
    // The search positions the result names: a count below 0 names none,
    // one past 32 names the 32.
    unsigned searchPositions(uint8_t out[kSearchPositionsMax]) const {
        const int16_t n = Get<int16_t>(kSearchCount);
        const unsigned count = n < 0 ? 0 : n < static_cast<int>(kSearchPositionsMax) ? n : kSearchPositionsMax;
        memcpy(out, bytes + kSearchPositions, count);
        return count;
    }
    uint8_t regionType() const { return bytes[kRegionType]; }
    int32_t regionIndex() const { return Get<int32_t>(kRegionIndex); }
    int32_t regionRect(unsigned r, unsigned i) const { return Get<int32_t>(kRegionRects + 16 * (r % 3) + 4 * (i % 4)); }

    template <typename T>
    T Get(uint32_t at) const {
        return camera_bytes::Arg<T>(bytes, at);
    }
    template <typename T>
    void Set(uint32_t at, T v) {
        camera_bytes::Put(bytes, at, v);
    }
};
static_assert(sizeof(CPDAFResult) == 30256);
static_assert(CPDAFResult::kFocusMap + CPDAFResult::kFocusMapBytes == CPDAFResult::kBytes);
static_assert(CPDAFResult::kDebug + CPDAFResult::kDebugBytes == CPDAFResult::kFocusMap);
