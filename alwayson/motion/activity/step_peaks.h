// The step detector's reading of a peak table (plain code): its
// fundamental and harmonic, the energy of its gait peaks, and whether two
// rings of recent harmonic frequencies agree.
#pragma once
#include <stdint.h>

#include "alwayson/motion/activity/features.h"
#include "alwayson/motion/core/stat_ring.h"

inline constexpr float kMtqStepNear = 0.1984127f;  // Hz
inline constexpr float kMtqStepApart = 0.3968254f;

struct MtqPeakAssessment {
    MtqPeak fundamental = {};
    MtqPeak harmonic = {};
    float energy = 0;  // smoothed
};

// The table's peaks from 0.4 Hz with at least `floor` prominence and some
// magnitude, by frequency; returns how many.
uint32_t mtq_filtered_peaks(const MtqPeak table[kMtqPeaks], float floor, MtqPeak out[kMtqPeaks]);
// Fundamental and harmonic of a filtered list (zero when none).
void mtq_fundamental(const MtqPeak* list, uint32_t n, float largest, MtqPeak* fundamental, MtqPeak* harmonic);
// The whole assessment of a table up to `upper` Hz.
void mtq_assess_peaks(const MtqPeak table[kMtqPeaks], float upper, float floor, MtqPeakAssessment* a);

using MtqHarmonicRing = MtqStatRing<4>;
// Some non-zero value of one ring is related (equal, or double or half,
// within 0.397 Hz) to at least three of the four positions of the two.
bool mtq_harmonics_agree(const MtqHarmonicRing& a, const MtqHarmonicRing& b);
