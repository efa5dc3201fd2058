// How well a compass fit's samples cover the directions, and the candidate
// record a fit makes (plain code): the calibrated samples should sweep the
// horizontal circle and the sphere of directions, not one pose.
#pragma once
#include "alwayson/motion/calibration/compass_fit.h"
#include "alwayson/motion/calibration/compass_record.h"

namespace mtqcompass {

MtqVec3 calibrate(const float transform[12], MtqVec3 raw);
// [ (1/r) I | -centre / r ]; all zero when the radius is not positive.
void fitTransform(const MtqSphereFit& fit, float transform[12]);
// Arc the horizontal parts of the calibrated samples walk, over 2π, at most 1.
float horizontalCoverage(const MtqFieldRing& ring, const float transform[12], MtqVec3 gravity);
// Angle span about the least-spread axis times the spread along it, over
// 4π; `variance` receives the variance along that axis.
float directionCoverage(const MtqFieldRing& ring, const float transform[12], float& variance);
// The kind-6 record of a fit over `ring`.
MtqCompassRecord candidate(const MtqFieldRing& ring, const MtqSphereFit& fit, MtqVec3 gravity);
// A scored candidate worth offering: radius 8..90 and every offset
// component within `offsetLimit`.
bool plausible(const MtqCompassRecord& scored, float offsetLimit);

}  // namespace mtqcompass
