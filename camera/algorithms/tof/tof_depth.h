// The time-of-flight depth filter's measurements, as plain functions over
// a cloud: the target depth of a region (a confidence-weighted percentile
// of the kept distances), the split of the cloud by a fitted plane into a
// near and a far part, the temporal smoothing of channel 0's autofocus
// region, and the phase-detection spot verdict.
#pragma once
#include <stdint.h>

#include "camera/foundation/records/tof_records.h"

namespace tof {

inline constexpr uint32_t kBins = 32768;
inline constexpr float kConfidence = 0.8f, kPercentile = 0.34f, kMinDepthMm = 100.0f;
inline constexpr float kClampNearMm = 5.0f, kClampFarMm = 32000.0f;

// Points of a cloud or of a part of it.
struct sCloudView {
    uint32_t count;
    const float *confidence, *weight, *x, *y, *distance;
};
sCloudView ViewOf(const sCIspTofDepthPointCloud& c);

struct sBounds {
    float x0, x1, y0, y1;
};

struct sRegionDepth {
    float target;  // mm: the channel's default depth when invalid
    float keptRatio;
    int32_t kept, inRegion;
    float range, spread;
    bool invalid;
};

// The histogram the target depth is taken from: 1-mm bins from the
// smallest kept distance.
struct sHistogram {
    float weight[kBins];
};

sRegionDepth TargetDepth(const sCloudView& cloud, const sBounds& b, float minRatio, float defaultDepth, sHistogram& h);

// The cloud split by the plane distance = c0 + c1 x + c2 y fitted through
// all its points: points on or before the plane are the near part.
struct sPartitionParts {
    float confidence[2][kMaxPoints], weight[2][kMaxPoints], x[2][kMaxPoints], y[2][kMaxPoints], distance[2][kMaxPoints];
};
struct sPartition {
    bool made;                  // false when the plane cannot be fitted (a singular system)
    float nearDepth, farDepth;  // -1 for a part without a valid depth
    uint32_t counts[4];         // bit 9 near, bit 11 near, bit 9 far, bit 11 far
};
sPartition Partition(const sCIspTofDepthPointCloud& cloud, const sBounds& b, float minRatio, float defaultDepth,
                     sHistogram& h, sPartitionParts& parts);

// Inverse of a symmetric 3 x 3 matrix (its adjugate over its determinant);
// false for a singular one.
bool SymmetricInverse3(const double m[3][3], double out[3][3]);

// Channel 0's smoothing of its autofocus region: the number of bit-9
// points of both parts, the target depth and the far part's depth.
struct sTemporalFilter {
    uint32_t samples;
    double pole;
    struct {
        double input[3];  // the last three values, newest first
        double y1, y2;
    } section[3];
    double smoothed[3];
    uint8_t flag, lastInvalid;
};
// The two-plane flag of the new sample.
uint8_t TemporalStep(sTemporalFilter& f, double count, double target, double farDepth, bool invalid);

// The spot verdict: the record's valid bits rewritten to say which spots
// counted; the status byte and the median defocus (pixels).
struct sSpotParams {
    float minConfidence = 4.0f, minSpots = 5.0f, minPercent = 40.0f, range = 6.0f, maxSpread = 4.0f;
};
struct sSpotVerdict {
    uint8_t status;
    float defocus;
    float spread;
};
sSpotVerdict SpotVerdict(uint8_t* record, const float params[5]);

}  // namespace tof
