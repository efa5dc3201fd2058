// The vision resize set-up's arithmetic (vision_resize_plan.h).
#include "camera/algorithms/visionres/vision_resize_plan.h"

namespace visionres {

// Splits a resize between a coarse reduction in the pre-processing and a fine one in the resizer.
// The planner first tries the fixed frame; otherwise it turns each axis's ratio of crop to output
// into a code, adjusts uneven pairs, and shifts source and window by the codes.
uint32_t DownsizeCode(double r, bool powerOfTwo) {
    if (r > 128) return powerOfTwo ? 1 : 0;
    if (r >= 64) return 4;
    if (r >= 32) return 3;
    if (r >= 4) return 2;
    if (r >= 2) return 1;
    return powerOfTwo ? 1 : 0;
}

bool FixedVisionFrame(uint32_t w, uint32_t h, bool fixedMode) {
    return fixedMode && w == kFixedWidth && (h == 1315 || h == 1312);
}

sResizePlan PlanVisionResize(uint32_t sensorW, uint32_t sensorH, const sRect& crop, uint32_t outW, uint32_t outH,
                             bool powerOfTwo, bool fixedMode) {
    sResizePlan p{};
    // This path ignores the crop and the requested output size.
    if (FixedVisionFrame(sensorW, sensorH, fixedMode)) {
        // Steps 1.28125 and 1 / 1.28125: 276 x 328 onto 216 x 256.
        p.fixedMode = 1;
        p.hs = p.vs = 2;
        p.srcWidth = 276;
        p.srcHeight = 328;
        p.window = {0, 0, p.srcWidth, p.srcHeight};
        p.outWidth = kFixedOutWidth;
        p.outHeight = kFixedOutHeight;
        p.stepX = p.stepY = 83968;
        p.inverseX = p.inverseY = 51150;
        return p;
    }
    p.wide = sensorW > kWideSensor;
    p.outWidth = outW;
    p.outHeight = outH;
    // A zero output size would divide by zero: it resizes nothing (ratio 1).
    double rh = outW && crop.width >= outW ? static_cast<double>(crop.width) / outW : 1.0;
    const double rv = outH && crop.height >= outH ? static_cast<double>(crop.height) / outH : 1.0;
    // An 8000-column crop onto 1000 has ratio 8, but 4 is left after the extra halving.
    if (p.wide) rh /= 2;
    p.j = DownsizeCode(rh, powerOfTwo);
    p.k = DownsizeCode(rv, powerOfTwo);
    p.hs = p.j ? p.j - 1 : 0;
    p.vs = p.k ? p.k - 1 : 0;
    p.downsize = p.j || p.k;
    // A vertical factor without a horizontal one is not kept. For 2048 lines onto 256, 512 / 256
    // is 2, below 4, so `k` drops to 1; at ratio 16 or more the columns are reduced further
    // instead.
    if (p.vs && !p.hs) {
        if (p.vs == 1 && static_cast<double>(crop.height >> p.k) / outH < 4) {
            --p.k;
            p.hs = p.vs = 0;
        } else {
            ++p.j;
            p.hs = 1;
        }
    }
    const uint32_t w = p.wide;
    p.srcWidth = sensorW >> p.j >> w;
    p.srcHeight = sensorH >> p.k;
    p.window = {crop.x >> p.j >> w, crop.y >> p.k, crop.width >> p.j >> w, crop.height >> p.k};
    p.upscaleH = p.window.width < outW;
    p.upscaleV = p.window.height < outH;
    return p;
}

}  // namespace visionres
