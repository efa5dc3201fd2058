// The altitude history aligned with the step records (plain code): net
// altitudes at the filter's output times, smoothed four at a time, and the
// step counts of the recent step records, both readable at any time.
#pragma once
#include <stdint.h>

#include "alwayson/motion/core/mtq_math.h"

struct MtqAltitudeEntry {
    float metres;
    uint64_t time;
};

struct MtqStepEntry {
    uint32_t total;
    uint64_t time, firstStep, boutEnd;
    uint32_t since;
};

class MtqElevationHistory {
public:
    // The smoothed altitude at `t`: the ends outside the ring, linear
    // between; false when empty or t is 0.5 s past the newest.
    bool altitudeAt(uint64_t t, float* metres) const;
    // The step count at `t` and the time it stands for.
    bool stepsAt(uint64_t t, uint32_t* steps, uint64_t* time = nullptr) const;
    // One step record: its entry, the net altitude at the filter's last
    // output time, and the smoothing of the newest four.
    void push(const MtqStepEntry& steps, float netAltitude, uint64_t outputTime);
    // Largest (direction 1) or smallest net altitude in the buffer.
    float extreme(int direction) const;

    MtqRing<MtqAltitudeEntry, 4> buffer;
    MtqRing<MtqAltitudeEntry, 5> smoothed;
    MtqRing<MtqStepEntry, 7> steps;
    uint8_t skipChecks = 1, firstSmoothing = 1;

private:
    void smooth();
};
