// Calibrated rear lens pairs for the depth engine's mesh tests: compact
// distortion records (a focal length and the first inverse coefficient)
// with the pair's extrinsics valid, both cameras at 4032 x 3024.
#pragma once
#include <string.h>

#include <initializer_list>

#include "camera/foundation/calibration/calibration_blocks.h"
#include "camera/frame/distortion/dist_multi_drv.h"
#include "camera/frame/distortion/dist_types.h"

namespace camtest {

inline sDistortionCalData CompactDistortion(double efl, double k1) {
    sDistortionCompact c{};
    c.version = kDistCompact;
    c.efl = efl, c.radius = 3.0, c.pixelSize = 1.0;
    c.baseInverseCoef[1] = k1;
    sDistortionCalData r;
    memcpy(&r, &c, sizeof r);
    return r;
}

inline sExtBaseCalData PairExtrinsics(std::initializer_list<uint32_t> pairs) {
    sExtBaseCalData ext{};
    ext.version = kExtPairs;
    for (uint32_t p : pairs) ext.pairs.transX[p] = 10, ext.pairs.pairValid[p] = 1;
    return ext;
}

// The first camera's record carries the extrinsics, as the module's does.
inline void CalibratePair(CDistMultiDrv& multi, uint32_t pair, uint32_t first, const sDistortionCalData& a,
                          uint32_t second, const sDistortionCalData& b, const sExtBaseCalData& ext) {
    multi.AddLensPair(pair);
    multi.SetCalibrationData(pair, first, &a, nullptr, &ext);
    multi.SetCalibrationData(pair, second, &b, nullptr, nullptr);
    for (uint32_t cam : {first, second}) {
        multi.SetSensorSize(cam, 4032, 3024);
        multi.SetImageSize(cam, 4032, 3024);
    }
}

}  // namespace camtest
