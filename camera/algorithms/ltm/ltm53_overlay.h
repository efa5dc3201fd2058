// What the LTM53 driver shows on the debug overlay, when the overlay
// service exists and draws it.
#pragma once
#include <stdint.h>

#include "camera/algorithms/ltm/ltm53_records.h"

namespace ltm {

// The computation input's local and global histograms, when the overlay
// draws them (channels 0 to 4).
void OverlayStatistics(uint64_t channel, const sLtmComputeInput* in);
// The colour-correction weight map, when the overlay draws the colour grid.
void OverlayWeightMap(uint64_t channel, const float* map);
// The driver's input goes away: the overlay forgets what pointed into it.
void OverlayRelease(const sLtmComputeInput* in);

}  // namespace ltm
