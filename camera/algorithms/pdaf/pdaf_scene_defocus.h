// PDAF::SceneDefocus: one robust defocus of a scene with its support, the
// summary the scene analysis makes and the focus controller decides on.
#pragma once
#include <stdint.h>

namespace PDAF {

struct SceneDefocus {
    uint8_t type;        // RoiType of the leading region
    int32_t total;       // tiles offered
    int32_t valid;       // valid tiles
    int32_t confidence;  // confidence mass
    float percentile;    // of the defocus in its histogram
    float defocus;       // lens units; positive: the target lies higher
    uint32_t level;      // smoothed flare level
    uint8_t corrHisto;   // the correlation histogram is usable
};

}  // namespace PDAF
