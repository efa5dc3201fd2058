// The barometer's pressure filter (plain code): a slow first-order path
// until a window of 164 samples is collected, then the window's mean every
// few samples (by the measured rate), standing for the window's middle.
#pragma once
#include <stdint.h>

#include "alwayson/motion/core/mtq_math.h"

struct MtqPressureOutput {
    float pressure, range;  // Pa; range -1 for a slow-path output
    uint64_t time;
};

// Height in metres by the international barometric formula.
float mtq_barometric_altitude(float pascal);

class MtqPressureFilter {
public:
    MtqPressureFilter() { reset(); }
    void reset();
    // One sample; true with `out` when an output later than the previous
    // one stands.
    bool sample(float pressure, uint64_t t, MtqPressureOutput* out);

    uint32_t sampling = 0, slowState = 0;
    float filtered = -1, range = 0;
    uint64_t filteredTime = 0;
    float interval = 0.04f;
    float rate = 0;
    uint16_t taps = 0;
    uint32_t offset = 0;
    int32_t step = 0;
    int64_t halfWindow = 0;
    MtqPressureOutput previous = {-1, 0, 0};

private:
    void resetWindow();
    void fastOutput(uint64_t t);
    void slowPath(float p, uint64_t t);

    MtqSmoother slow_;
    MtqRing<float, 164> raw_;
    MtqRing<float, 3> median_;
    uint64_t firstTime_ = 0, lastTime_ = 0, lastSlowTime_ = 0;
    int32_t counter_ = 0;
};
