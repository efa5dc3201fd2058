// Resampling of statistics maps between grids. A map's element (r, c) lies
// at r * stride + c; factors are source / destination per axis (integer).
// Each returns 0, or -1 when the sizes do not fit the operation.
#pragma once
#include <stdint.h>

namespace aecore {

struct s3AMapSize {
    uint32_t stride, width, height;
};

int downscaleMap(const uint32_t* src, s3AMapSize s, uint32_t* dst, s3AMapSize d);
int downscaleMap(const uint16_t* src, s3AMapSize s, uint16_t* dst, s3AMapSize d);
int downsampleMap(const uint32_t* src, s3AMapSize s, uint32_t* dst, s3AMapSize d);
int rescaleMap(const uint32_t* src, s3AMapSize s, uint32_t* dst, s3AMapSize d);
int rescaleMap(const uint16_t* src, s3AMapSize s, uint16_t* dst, s3AMapSize d);

}  // namespace aecore
