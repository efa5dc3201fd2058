// The gyroscope conditioner's filtering (plain code): the interval it
// measures picks the nearest nominal one (1000-20000 µs, a tie to the
// larger; past 28,571 µs the measured one, unfiltered), whose step
// configures a first-order low-pass of 0.016 s and a decimation to about
// 50 Hz (every n-th sample, n = 0.02 s over the step, rounded). An
// interval outside the band between the nominal's neighbours selects
// again; a sample older than the last is dropped.
#pragma once
#include <stdint.h>

#include "alwayson/motion/core/mtq_math.h"

// The decimation kept for a measured gyroscope interval.
struct MtqGyroInterval {
    uint32_t selected;  // µs, nominal (or the measured one past 28571)
    uint16_t lower, upper;
    uint8_t passThrough;
    uint32_t every;  // output every n samples
    float step;      // s
};
// Nearest nominal interval (1000-20000 µs, a tie to the larger).
MtqGyroInterval mtq_gyro_interval(uint32_t periodUs);

class MtqGyroConditioning {
public:
    static constexpr float kTimeConstant = 0.016f;
    // A sample at `t` (µs): true, with the conditioned rate, when an
    // output is due.
    bool take(uint64_t t, MtqVec3 rate, MtqVec3* out);
    // The interval the gyroscope reports; 0: it stopped.
    void select(uint32_t periodUs);
    void resetStatistics() {
        totalTime = 0;
        maximumRate = -1.0f;
    }

    MtqGyroInterval interval = {};
    uint64_t lastSample = 0;  // µs, 0 none
    float maximumRate = -1.0f;
    uint64_t totalTime = 0;  // µs of sampling since the statistics were reset

private:
    void restart();
    MtqVecSmoother lowPass_;
    uint32_t countdown_ = 1;
};
