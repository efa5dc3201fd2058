// Sampling helpers of the LTM53 computation: curves on the levels i / 64,
// the level where a rising sequence reaches a value, curves on a rising
// axis, and the windows of whole bins and a partial one.
#pragma once
#include <stdint.h>

namespace ltm {

// f (65 samples at i / 64) at v: its first entry at or below 0, its last at
// or above 1.
float At65(const float* f, float v);
// The same for 257 samples at i / 256.
float At257(const float* f, float v);
// f interpolated at v on the given rising axis of n points; the ends
// outside it.
float AtAxis(const float* axis, const float* f, int n, float v);
// Where the rising c[0..n-1] reaches t, in steps of `step` per entry: 0 at
// or below c[0], (n - 1) x step once c[n - 1] <= t, otherwise between the
// first entry at or above t and the one before it. A flat stretch takes its
// end.
float LevelWhere(const float* c, int n, float t, float step);
// Entries 0 to ceil(n) - 2 are 1, entry ceil(n) - 1 is n - floor(n) when n
// is below len, the rest 0 (n held to 0..len).
void Window(float n, float* w, int len);

}  // namespace ltm

namespace ltm {

// The perceived lightness step from adapting level L to level Y (cd/m2).
float LightnessDifference(float y, float l);
// The 64-entry tail model of a histogram's upper part (sums to 1).
extern const float kTailModel[64];

}  // namespace ltm
