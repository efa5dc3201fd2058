// Floors climbed and descended (plain code): an excursion starts when the
// smoothed altitude moves 0.75 m in 5 s, runs while it keeps moving, and
// counts 3.4 m floors when it ends, only when walked (enough steps per
// metre, fast enough, not noisy, not in a vehicle mode).
#pragma once
#include <stdint.h>

#include "alwayson/motion/core/mtq_math.h"
#include "alwayson/motion/elevation/elevation_history.h"

inline constexpr float kMtqFloorMetres = 3.4f;

enum : uint16_t {
    kMtqElevationSwitchedWatched = 0x0004,
    kMtqElevationSwitchedUnwatched = 0x0008,
    kMtqElevationNoisyStart = 0x0100,
    kMtqElevationTooLow = 0x0200,
    kMtqElevationFewSteps = 0x0400,
    kMtqElevationTooSlow = 0x0800,
    kMtqElevationBlocked = 0x1000,
    kMtqElevationRecentMotion = 0x2000,
    kMtqElevationOtherMode = 0x4000,
};

class MtqFloorTracker {
public:
    using Alarm = void (*)(void* context, uint32_t trigger);

    // One new output altitude: the altitude and noise windows.
    void addAltitude(float h);
    void clearWindows();
    bool isNoisy() const;
    void start(uint32_t k, int8_t direction, float h0);
    float evaluate(uint32_t k, float h);
    void finish(uint32_t k, float h);
    // The queued step-record times, examined against `history`.
    void pass(const MtqElevationHistory& history);

    MtqRing<float, 6> altitudes;
    MtqRing<float, 15> noise;
    int8_t direction = 0;
    uint8_t noisy = 0;
    uint16_t flags = 0;
    uint32_t startSteps = 0;
    int32_t stalls = 0, periods = 0, idle = 0;
    float startAltitude = 0;
    float bestUp = 0, bestDown = 0;
    uint32_t floorsUp = 0, floorsDown = 0;
    float remainderUp = 0, remainderDown = 0;
    MtqRing<uint64_t, 5> queue;
    Alarm alarm = nullptr;  // asked for triggers 20 and 21 when armed
    void* alarmContext = nullptr;

private:
    void count(float e, uint32_t& floors, float& remainder);
    void period(const MtqElevationHistory& history, uint64_t t, float d, uint32_t k, float b);
};
