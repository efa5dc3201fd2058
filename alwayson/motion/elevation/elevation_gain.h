// The elevation gain (plain code): centimetres climbed on foot, from the
// smoothed altitude against a slow baseline, counted in steps of a climb
// while walking and held as pending while the walk pauses.
#pragma once
#include <stdint.h>

#include "alwayson/motion/core/mtq_math.h"
#include "alwayson/motion/elevation/elevation_history.h"

class MtqElevationGain {
public:
    void update(const MtqElevationHistory& history, uint64_t t);

    uint32_t gain = 0;                         // cm
    uint32_t climbRate = 0;                    // cm/s
    float baseline = 0, previousBaseline = 0;  // S
    float previousAltitude = 0;
    uint32_t previousSteps = 0;
    int32_t climb = 0;  // C: -1, 0, 1
    int32_t falls = 0, nonRises = 0, rises = 0;
    uint64_t climbStartTime = 0;
    float climbStart = 0, climbLatest = 0;
    int32_t walking = 1;
    int32_t walkStarts = 0, walkStops = 0;
    struct {
        float altitude, baseline;
        uint32_t steps;
        uint64_t time;
    } walkReference = {};
    float pending = 0;
    int32_t pendingCount = 0;
    uint8_t armed = 0, initialised = 0;
    MtqRing<uint64_t, 5> queue;

private:
    bool step(const MtqElevationHistory& history, uint64_t t);
    void climbState(uint64_t t, float h);
    void walkState(const MtqElevationHistory& history, uint64_t t, float h, uint32_t k, uint64_t tk);
    void gainStep(uint64_t t, float h);
    void addPending(float h);
    void rebase(float h) {
        baseline = previousBaseline = h;
        armed = 0;
    }
};
