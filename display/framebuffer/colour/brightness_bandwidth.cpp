/*
 * Arithmetic on brightness levels and bandwidth figures that keeps no state of its own. Brightness
 * is worked out in double or in 64-bit integer products and handed back as 16.16, while bandwidth
 * goes from float to whole numbers.
 */
#include "display/framebuffer/colour/brightness_bandwidth.h"

#include "ziv/ktr.h"

namespace GLB {

uint32_t computeBrightnessScale(const BrightnessScaleParams& p, uint32_t a, uint32_t level, uint32_t factor,
                                double* cap, double* stretchedLevel) {
    double l = level / 65536.0, f = factor / 65536.0;
    if (l > 1.0) {
        // Only the part above 1.0 is stretched: level 1.5 with a gain of 0.5 becomes 1.25, then
        // meets the cap.
        l = (l - 1.0) * p.stretchGain + 1.0;
        if (l > p.stretchedCap) l = p.stretchedCap;
    }
    // A factor of exactly 0 stays 0 rather than rising to the minimum.
    if (f != 0 && f < p.minimumFactor) f = p.minimumFactor;
    if (p.useLevelScale) f = (a / 65536.0) * p.levelMultiplier;
    if (stretchedLevel) *stretchedLevel = l;
    if (cap) *cap = p.overallCap;
    double r = l * f;
    if (r > p.overallCap) r = p.overallCap;
    r *= 65536.0;
    // Truncated toward zero; out-of-range results saturate rather than wrap.
    if (!(r > 0)) return 0;
    return r >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(r);
}

uint32_t combineBrightnessCorrection(int32_t a, int32_t b, int32_t scale) {
    // 0x8000 times 0x8000 is 0x40000000, shifted to 0x4000, or 0.25. The cast back to int32_t
    // restores the sign for the second product.
    const int32_t t = int32_t(uint32_t(uint64_t(int64_t(a) * int64_t(b)) >> 16));
    return uint32_t(uint64_t(int64_t(t) * int64_t(scale)) >> 16);
}

uint32_t computeBandwidthRatio(const BandwidthRatioInput& input) {
    const float x = input.rate * 100.0f;
    uint32_t result = 0;
    if (x != 0) {
        const float q = float(double(float(input.bytes) * 4.5f) * 1.03 / x);
        const float whole = float(uint32_t(q));
        // Rate 1 and 100 bytes give 4.635, hence 5; a whole quotient is kept as it is.
        result = q == whole ? uint32_t(q) : uint32_t(q) + 1;
    }
    _ziv_ktr_record(0x31800384, 2, 6u, result);
    return result;
}

void sumBandwidthRequests(BandwidthRequests& set, uint32_t* total, uint32_t* peak) {
    float sum = 0, largest = 0;
    for (const auto& e : set.entries) {
        sum += e[0];
        if (e[1] > largest) largest = e[1];
    }
    set.total = sum;
    set.peak = largest;
    if (total) *total = sum > 0 ? uint32_t(sum) : 0;
    if (peak) *peak = uint32_t(largest);
}

}  // namespace GLB
