// Acceptable focus bands: from the last seven frames of each AF window,
// the mean and spread of its score, of a second measure and (version 3)
// of three blur measures, the band a new frame must stay inside for the
// focus to count as still good, and the window's weight (also the one-shot
// jitter weights). The focus-hint step decides when they are set.
#pragma once
#include <stdint.h>

namespace affilter {

inline constexpr uint32_t kBandWindows = 16, kBandFrames = 7, kBlurMeasures = 3, kTofMeasures = 3;

struct sFocusBands {
    uint32_t bandWindowCount = 0;  // windows with bands, at most 16
    uint8_t uniformBandWeights = 0;
    int64_t scoreHistory7[kBandWindows][kBandFrames] = {};
    float metricHistory7[kBandWindows][kBandFrames] = {};
    double blurHistory7[kBlurMeasures][kBandWindows][kBandFrames] = {};
    uint16_t tofHistory7[kTofMeasures][kBandFrames] = {};
    // Results.
    int64_t scoreMean[kBandWindows] = {};
    uint64_t scoreStd[kBandWindows] = {};
    int64_t scoreBandLow[kBandWindows] = {}, scoreBandHigh[kBandWindows] = {};
    float metricMean[kBandWindows] = {}, metricStd[kBandWindows] = {};
    float metricBandLow[kBandWindows] = {}, metricBandHigh[kBandWindows] = {};
    double blurMean[kBlurMeasures][kBandWindows] = {}, blurStd[kBlurMeasures][kBandWindows] = {};
    double blurLowerBound[kBlurMeasures][kBandWindows] = {}, blurUpperBound[kBlurMeasures][kBandWindows] = {};
    uint64_t bandWeight[kBandWindows] = {};
    float jitterWeightsA[kBandWindows] = {}, jitterWeightsB[kBandWindows] = {};
    int16_t tofMean[kTofMeasures] = {}, tofStd[kTofMeasures] = {};
    // Tuning: percentages of the spread (scores, second measure) and
    // multipliers of it (blur); the floors give the lower band as a share
    // of the mean.
    uint64_t scoreBandLowPct = 325, scoreBandHighPct = 325, scoreBandFloorPct = 85;
    float metricBandLowPct = 325.0f, metricBandHighPct = 325.0f, metricBandFloorPct = 85.0f;
    double blurBandALow = 3.0, blurBandAHigh = 3.0, blurBandLow = 3.0, blurBandHigh = 3.0;
    // A factor of the mean, as the focus hint's tuning sets it.
    double blurBandFloor = 0.85;

    uint32_t Windows() const { return bandWindowCount < kBandWindows ? bandWindowCount : kBandWindows; }
};

// Scores and the second measure, the centre-weighted table over windows
// 0..14 (or the uniform one); with time of flight, its three means first.
void SetAcceptableFocusBands(sFocusBands& b, bool tofAF);
// The same with the three blur measures' bands and the 16-window table.
void SetAcceptableFocusBandsV3(sFocusBands& b, bool tofAF);

}  // namespace affilter
