/*
 * Turns the settings of two exposures into thumbnail parameters and clip levels. Compute takes the
 * exposure ratio first, raises hrGain from it unless a replay supplies one, and then derives the
 * colour gains and the blend from hrGain, so those steps depend on their order. Gains are 16-bit
 * fixed point with 4096 as 1.0, and no state is kept between calls.
 */
#include "camera/frame/capture/thumbnail_params.h"

#include <math.h>
#include <string.h>

namespace thumbnail {
namespace {

constexpr double kUnity = 4096.0;

float BlendOf(uint16_t limit, uint16_t hr) {
    const double t = limit / kUnity;
    if (t == 1.0) return 0.999f;
    // Falls from 0.999 at an hr of 1.0 to 0.6 at the limit: limit 4.0 with hr 2.0 gives 2/3 x
    // 0.399 + 0.6 = 0.866.
    const double b = ((t - hr / kUnity) / (t - 1.0)) * 0.399 + 0.6;
    if (isnan(b)) return 0.999f;
    return static_cast<float>(b < 0.6 ? 0.6 : b > 0.999 ? 0.999 : b);
}

uint16_t ClipOf(uint16_t gain) {
    const double g = gain / kUnity;
    return g > 0 ? static_cast<uint16_t>(fmin(65535.0 / g, 65535.0)) : 0xFFFF;
}

}  // namespace

sThumbParams Compute(const sThumbInputs& in) {
    sThumbParams p = {};
    const double second = in.secondExposure * in.secondGain;
    p.ratio = second > 0 ? static_cast<float>(in.firstExposure * in.firstGain / second) : kNoSecondRatio;
    p.factor = in.toneFactor;
    if (in.replay) {
        p.hrGain = in.hrGain;
    } else {
        // A ratio below 1 counts as 1. Ratio 3 with factor 0.5 gives 2.0, or 8192; the cap at
        // 65535 keeps the cast in range.
        const double raised = fmin((fmax(p.ratio - 1.0, 0.0) * p.factor + 1.0) * kUnity, 65535.0);
        p.hrGain = static_cast<uint16_t>(fmin(raised, in.gainLimit));
    }
    // A gain of 0 has no inverse: the colour gains are then 0.
    const double hr = p.hrGain;
    p.redGain = hr ? static_cast<float>(in.wbRed / hr) : 0.0f;
    p.greenGain = hr ? static_cast<float>((in.wbGr + in.wbGb) / 2.0 / hr) : 0.0f;
    p.blueGain = hr ? static_cast<float>(in.wbBlue / hr) : 0.0f;
    p.blend = BlendOf(in.gainLimit, p.hrGain);
    p.width = in.width, p.height = in.height;
    p.scaleX = in.scaleX, p.scaleY = in.scaleY;
    p.scaledHeight = in.scaleY ? static_cast<uint16_t>(in.height / in.scaleY) : 0;
    p.scaledWidth = in.scaleX ? static_cast<uint16_t>(in.width / in.scaleX) : 0;
    p.marker = kMarker;
    memcpy(&p.constant, &kConstantBits, sizeof p.constant);
    p.blackLevel = in.blackLevel;
    p.blackGain = in.blackLevel < 0xFFFF ? static_cast<float>(65535.0 / (65535 - in.blackLevel)) : 0.0f;
    return p;
}

// Positions that are neither red nor blue stay at 65535, and an order above 3 uses row 0.
void PreClip(uint32_t order, uint16_t wbRed, uint16_t wbBlue, uint16_t out[4]) {
    const uint16_t r = ClipOf(wbRed), b = ClipOf(wbBlue), n = 0xFFFF;
    const uint16_t table[4][4] = {{n, r, b, n}, {r, n, n, b}, {b, n, n, r}, {n, b, r, n}};
    memcpy(out, table[order < 4 ? order : 0], 4 * sizeof out[0]);
}

}  // namespace thumbnail
