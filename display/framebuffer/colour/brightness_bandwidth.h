// Small calculations of the pipes: the brightness scale of the pixel
// pipeline, the combined brightness correction, and the bandwidth helpers
// of the real-time requests.
#pragma once
#include <stdint.h>

namespace GLB {

struct BrightnessScaleParams {
    uint8_t useLevelScale;  // the factor is the first input times levelMultiplier
    double stretchGain, stretchedCap, levelMultiplier, overallCap, minimumFactor;
};

// 16.16 in and out; `cap` and `stretchedLevel` receive the overall cap and
// the stretched level when given.
uint32_t computeBrightnessScale(const BrightnessScaleParams& p, uint32_t a, uint32_t level, uint32_t factor,
                                double* cap = nullptr, double* stretchedLevel = nullptr);
// The signed 16.16 product of the two corrections, times the pipe's scale.
uint32_t combineBrightnessCorrection(int32_t a, int32_t b, int32_t scale);

struct BandwidthRatioInput {
    float rate;
    uint32_t bytes;
};
// ceil(bytes x 4.5 x 1.03 / (rate x 100)); 0 for a zero rate.
uint32_t computeBandwidthRatio(const BandwidthRatioInput& input);

struct BandwidthRequests {
    float entries[4][2];  // {average, peak}
    float total, peak;
};
// The sum of the averages and the largest peak (0 when none is above 0),
// cached in the set and answered truncated.
void sumBandwidthRequests(BandwidthRequests& set, uint32_t* total, uint32_t* peak);

}  // namespace GLB
