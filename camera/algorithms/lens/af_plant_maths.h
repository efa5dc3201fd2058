// The AF plant identification's maths over a step response s[] in Q8 µm
// sampled every millisecond, from the base position to the final one.
#pragma once

namespace af_plant {

constexpr int kStepSamples = 399;

// The first two overshoots among the step's first 64 samples (the
// largest, the smallest after it, the largest after that), each refined
// by the parabola through it and its neighbours: 1 with the damping from
// their log decrement (NaN when it has no logarithm) and their positions
// (samples); 0 without them.
int Overshoots(const float* s, int count, float final, float* zeta, float* pos1, float* pos2);

// The 101-bin scan (bins of 1000/2048 Hz around f0) of the normalised
// response's first difference, for the bin whose phase is nearest ±90°:
// 1 with the interpolated frequency (Hz) and magnitude; 0 without a
// crossing (or for an f0 outside 0..1000 Hz, or a flat response).
int PhaseScan(const float* s, int count, float base, float final, float f0, float* frequency, float* magnitude);

// The gel fit of `count` (2..399) step samples against the reference
// model of `frequency` and `q`: 0 with the four fit values; 1 without real
// roots, with an unstable root or for inputs it cannot take (fit zeroed
// unless roots were found).
int GelFit(const float* samples, int count, float* fit, float base, float final, float frequency, float q);

}  // namespace af_plant
