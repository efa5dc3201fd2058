// The high-resolution path's thumbnail parameter block, as a frame's
// metadata carries it, and the pre-clip values of its Bayer order. Worked
// from the frame's white-balance gains (4.12), its two exposure-gain
// products, its tone factor and gain limit; a division by a zero scale or
// exposure gives the block's fixed answer, never a fault.
#pragma once
#include <stdint.h>

struct sThumbInputs {
    uint16_t wbRed, wbGr, wbGb, wbBlue;  // 4.12
    double firstExposure, firstGain, secondExposure, secondGain;
    float toneFactor;
    uint16_t gainLimit;      // 4.12
    uint16_t width, height;  // the frame's raw width, RawHeightGet of its raw height
    uint32_t scaleX, scaleY;
    uint16_t blackLevel;
    bool replay;      // a replayed frame keeps its recorded HR gain
    uint16_t hrGain;  // the recorded one
};

struct sThumbParams {
    float redGain, greenGain, blueGain, ratio, factor;
    uint16_t hrGain;
    float blend;
    uint16_t width, height, scaledHeight, scaledWidth;
    uint32_t scaleX, scaleY;
    uint16_t marker;
    float constant;
    uint16_t blackLevel;
    float blackGain;
};

namespace thumbnail {
inline constexpr uint16_t kMarker = 0xDEFF;
inline constexpr uint32_t kConstantBits = 0x3F92F129;
inline constexpr float kNoSecondRatio = 62.0f;

sThumbParams Compute(const sThumbInputs& in);
// The four pre-clip values of Bayer order `order` (0-3; others as 0).
void PreClip(uint32_t order, uint16_t wbRed, uint16_t wbBlue, uint16_t out[4]);
}  // namespace thumbnail
