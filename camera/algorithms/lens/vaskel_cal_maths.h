// The stabiliser plant identification's maths over one axis's step
// response y[] (Q8 µm) sampled every millisecond.
#pragma once
#include <stdint.h>

namespace vaskel_cal {

constexpr int kStepSamples = 400, kScanBins = 41;

// The resonance (Hz) the first overshoot and undershoot among the first
// 64 samples give (each refined by the parabola through it and its
// neighbours): their log decrement is half a period's, their distance
// half a period; 0 without such a pair.
double StepFrequencyEstimate(const int32_t* y, int count, int32_t final);

// The 41-bin scan (bins of 1000/4096 Hz around fe) of the normalised
// response's first difference: 1 with the resonance where the real part
// changes sign next to the bin of largest imaginary part, and the Q there;
// 0 without a sign change (or a flat step, or bins outside 0..500 Hz).
int PlantScan(const int32_t* y, int count, int32_t y0, int32_t final, double fe, float* frequency, float* q);

}  // namespace vaskel_cal
