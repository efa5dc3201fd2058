// The step detector's models (plain code): the five low-pass filters it
// picks by the tracked step frequency, the cadence limit that corrects a
// burst counted too fast, the stride length from the carry position, the
// user's height and the steps' vigour, and the band-power test of a
// child's gait.
#pragma once
#include <stdint.h>

inline constexpr uint32_t kMtqStepTaps = 64, kMtqStepFilters = 5;

// Symmetric low-pass filters of unit DC gain; `half` holds the first 32
// coefficients.
struct MtqStepFilter {
    float half[kMtqStepTaps / 2];
    float cutoff;  // Hz at 50 Hz
};

// Cutoffs 2.0, 2.5, 3.0, 3.5 and 4.0 Hz.
const MtqStepFilter* mtq_step_filters();
// The filter kept or chosen for a tracked frequency `m` (Hz).
const MtqStepFilter* mtq_choose_step_filter(const MtqStepFilter* current, float m);
// The filtered value of 64 samples, oldest first.
float mtq_step_filtered(const MtqStepFilter& f, const float raw[kMtqStepTaps]);

// The most steps a second plausible in a gait mode (1-4).
float mtq_max_cadence(int32_t mode);

// Three rounding counters keep the halving and two-thirds cuts fair over
// many bouts.
struct MtqCadenceRounding {
    int32_t halves = 0, thirdsOne = 0, thirdsTwo = 0;
};
// The steps `added` over `duration` s, cut to the mode's cadence limit.
int32_t mtq_correct_cadence(int32_t added, float duration, float maxCadence, MtqCadenceRounding* rounding);

struct MtqStrideInputs {
    uint32_t run;    // the carry position's fast regime
    uint32_t carry;  // its class 0..3
    float heightCm;
    float amplitude;  // mean step amplitude
    float vigour;     // 4 x rms(|a| - 1) over a full magnitude ring, else 0
};
// Stride length (cm), 0..244.
float mtq_stride(const MtqStrideInputs& in);

// A child's gait in a band-power pair (p the low band, q the high).
bool mtq_kid_gait(float p, float q);
