// One crop-and-resize job for the filter's crop operation: which pyramid
// level to read (the first whose scale ratio to the output lies in
// 0.5..4), the window of that level (offsets, size, origin, all inside the
// level) and the 1/16-pixel start and 2.14 fixed-point step.
#pragma once
#include "camera/algorithms/detection/ac_records.h"

// 1 when a job was made, else 0 (cfg.isCrop then 0).
extern "C" unsigned acCropResizeGenerateConfig(unsigned imageWidth, unsigned imageHeight,
                                               const AcInputPyramidInfo& srcPyrInfo, unsigned dstWidth,
                                               unsigned dstHeight, float x, float y, float width, float height,
                                               unsigned crop, AcCropResizeCfg& cfg);
