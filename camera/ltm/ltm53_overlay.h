// What the LTM53 driver shows on the debug overlay, when the overlay
// service exists and draws it.
#pragma once
#include <stdint.h>

#include "camera/ltm/ltm53_records.h"

namespace ltm {

// The computation input and its four global histograms, when the overlay
// draws statistics (channels 0 to 4).
void OverlayStatistics(uint64_t channel, const sLtmComputeInput* in);
// The colour-correction weight map, when the overlay draws maps.
void OverlayWeightMap(uint64_t channel, const float* map);

}  // namespace ltm
