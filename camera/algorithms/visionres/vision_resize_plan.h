// The vision resize filter's per-frame set-up of the vision statistics
// block and its resizer, worked out from the sensor frame, the crop and
// the vision picture's size: how far the pre-processing halves each axis
// before the resizer (the codes J and K), its subsample factors, the
// resizer's source and window, and the fixed set-up of the 1104-pixel-wide
// vision mode. The filter programs the drivers from it.
#pragma once
#include <stdint.h>

namespace visionres {

struct sRect {
    uint32_t x, y, width, height;
};

struct sResizePlan {
    uint8_t fixedMode;
    uint32_t j, k;     // pre-downsize codes (0: none; the fixed mode's pre-processing is its own)
    uint32_t hs, vs;   // subsample factors
    uint8_t downsize;  // pre-processing downsizes
    uint8_t wide;      // a sensor wider than 4096: the columns halved once more
    uint32_t srcWidth, srcHeight;
    sRect window;  // the crop in the downsized source
    uint32_t outWidth, outHeight;
    uint8_t upscaleH, upscaleV;
    // The fixed mode's integer set-up: steps and their inverses in 16.16.
    uint32_t stepX, stepY, inverseX, inverseY;
};

inline constexpr uint32_t kWideSensor = 4096;
inline constexpr uint32_t kFixedWidth = 1104, kFixedOutWidth = 216, kFixedOutHeight = 256;

// The pre-downsize code of a ratio: the first table without
// `powerOfTwo`, the second with it (they differ below 2 and above 128).
uint32_t DownsizeCode(double ratio, bool powerOfTwo);

// Whether a frame takes the fixed vision set-up: 1104 wide, 1315 or 1312
// high, its metadata marking the mode.
bool FixedVisionFrame(uint32_t sensorWidth, uint32_t sensorHeight, bool fixedMode);

sResizePlan PlanVisionResize(uint32_t sensorWidth, uint32_t sensorHeight, const sRect& crop, uint32_t outWidth,
                             uint32_t outHeight, bool powerOfTwo, bool fixedMode);

}  // namespace visionres
