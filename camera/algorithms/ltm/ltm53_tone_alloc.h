// The LTM53 tone allocation's building blocks: the three-tap histogram
// smoothing, the fitting of an allocation into a range (towards the
// ceilings, then the window), and the dark and high windows over the 64
// bins.
#pragma once
#include <stdint.h>

#include "camera/algorithms/ltm/ltm53_records.h"

namespace ltm {

// passes <= 0 copies in to out; in and out may be the same array.
void smoothHistogramMiddle(const float* in, float* out, int n, const float kernel[3], int passes, bool smoothEnds);

// base is read only when used > 0 (a null base is then taken as 0).
void scaleToFitRange(float out[kLocalBins], const float ceilings[kLocalBins], const float hist[kLocalBins],
                     const float model[kLocalBins], float range, const float window[kLocalBins], float used,
                     const float* base);

// The dark window of n bins: whole bins 1, the partial one its share.
void DarkWindow(float n, float w[kLocalBins]);
// The high band from bin p up: the partial bin its share, the rest 1.
void HighBand(float p, float w[kLocalBins]);

}  // namespace ltm
