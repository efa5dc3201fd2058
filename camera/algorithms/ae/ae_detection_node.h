// The region-of-interest service's detection node as the exposure core's
// detections: the faces with their identities, rolls and frontal flags,
// the objects (bodies) with their identities, categories and both boxes,
// and the selected object. The node's layout is its writer's: a face of
// 100 bytes (box 0, score 52, roll 56, identity 72, frontal 76), an object
// of 52 (identity 0, category 4, box 8, second box 24, a word at 40 and
// the value at 44), the selected object's index at 1724.
#pragma once
#include <stdint.h>

#include "camera/algorithms/ae/ae_fd_exposure.h"

struct _sROIInfoNode;

namespace aefilter {

struct sNodeTaken {
    uint32_t faces, objects;            // kept
    uint32_t extraFaces, extraObjects;  // a count beyond the core's tables (none taken), else 0
    uint32_t badBoxes;                  // left out: a box value not finite or beyond -1..2
};

// Fills `out` (its timestamp and frame left to the caller) from `in`; the
// node's counts are not trusted past its lists or the core's tables.
sNodeTaken ReadDetections(const _sROIInfoNode& in, aecore::sDetectionNode* out);

}  // namespace aefilter
