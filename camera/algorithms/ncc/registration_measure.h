// The image half of the registration estimate: the NCC operation's
// results for the frame's keypoints turned into matches, the matches'
// coverage, the RANSAC fit of the previous frame's positions onto the
// current ones and its acceptance against the last accepted transform and
// the motion sensor's prediction; then the final validity. Coordinates in
// the registration image (quarter size) on the way in, full resolution
// for the fit.
#pragma once
#include <stdint.h>

#include "camera/algorithms/ncc/registration_estimation.h"

class CRANSAC;

namespace ncc {

inline constexpr uint32_t kMaxMatches = 200;

struct sMeasureInput {
    const int32_t *keyX, *keyY;    // the current frame's keypoints
    const int32_t *predX, *predY;  // their predicted places in the previous frame
    const uint32_t* ncc;           // two words a point: displacement (x bits 16-31, y 0-15), score
    uint32_t count;
    uint32_t width, height;  // the registration image
    sMat3 gyro;              // Hg
    bool predictionAvailable;
};
struct sMeasureResult {
    uint32_t status;
    float confidence;
    sMat3 transform;
    uint32_t matches, inliers;
};

// A match survives when its displacement lies within 19 of the search
// window's centre and its score is strong enough.
bool MatchKept(uint32_t displacement, uint32_t score);

// `accepted` is the last accepted transform (Ha), updated when the fit is
// accepted.
sMeasureResult MeasureAndEstimate(const sMeasureInput& in, CRANSAC& ransac, sMat3& accepted);

}  // namespace ncc
