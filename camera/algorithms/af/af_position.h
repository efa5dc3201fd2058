// What the AF core reads of the lens controller's status, and the record of
// the last completed focus.
#pragma once
#include <stdint.h>

#include "camera/algorithms/af/af_estimators.h"

namespace af {

// The lens-controller status posted to the AF side (16 bytes): only the two
// lens-position words are read here, the second the position reported now.
struct sLCStatus {
    uint16_t status, request, lastRequest, words[2];
    uint16_t lensPosition[2];
    uint8_t spare, moving;
};
static_assert(sizeof(sLCStatus) == 16);

struct LastFocusResult {
    uint64_t score;
    uint64_t filterScore[kFilters];
    double blur[4];
    uint16_t position;
};

enum ManualState : uint32_t { kPositionIdle = 0, kPositionSet = 1, kPositionMoving = 2, kFollowDone = 3 };

}  // namespace af
