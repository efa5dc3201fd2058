/*
 * Computes the gains, weights, rectangles and positions for the statistics path, and loads black
 * levels and input gain into two drivers. StatsInputGain splits one gain into a 16-bit part and a
 * remainder v; StatsColumnGains multiplies by a v on the same 256 = 1.0 scale. Only
 * StatsUnitLevels touches hardware drivers; the other functions depend on their arguments alone.
 */
#include "camera/blocksetup/fe_stat_setup.h"

#include "camera/blocksetup/be_drivers.h"
#include "camera/blocksetup/raw_setups.h"

namespace ridez {

sStatsInputGain StatsInputGain(uint32_t third) {
    sStatsInputGain r{};
    r.g = static_cast<uint32_t>(static_cast<double>(third) * 16.0 * 256.0 / 289.0 + 0.5);
    if (r.g < 65536) {
        r.v = 256, r.iblc = static_cast<uint16_t>(r.g);
    } else {
        // The 16-bit gain saturates and v takes the rest: third 8192 gives g 116105 and v 453,
        // about 1.77.
        r.v = static_cast<uint32_t>(static_cast<uint64_t>(r.g) * 256 / 65535), r.iblc = 0xFFFF;
    }
    return r;
}

sColumnGains StatsColumnGains(uint32_t statsGainWord, uint32_t greenGain, uint32_t v, uint32_t rStats,
                              uint32_t bStats) {
    const uint64_t base = static_cast<uint64_t>(statsGainWord) * greenGain >> 8;
    // With base 8192 and v 256 the three gains are rStats, 16384 and bStats.
    uint64_t k[3] = {base * (static_cast<uint64_t>(v) * rStats >> 8) >> 13, (v * base >> 7) & 0x7FFFF,
                     base * (static_cast<uint64_t>(v) * bStats >> 8) >> 13};
    uint64_t top = 0;
    for (uint64_t x : k) top = x > top ? x : top;
    if (top > 0x1FFFC) {
        // One factor for all three keeps their ratios, and rounding it down keeps the largest
        // within the limit: a top of 0x3FFF8 gives f 128, a halving.
        const uint64_t f = 0x1FFFCull * 256 / top;
        for (uint64_t& x : k) x = x * f >> 8;
    }
    return {{static_cast<uint32_t>(k[0]), static_cast<uint32_t>(k[1]), static_cast<uint32_t>(k[2])}};
}

void LtmAverageWeights(const int16_t ccm[9], uint16_t out[3]) {
    int64_t s[3];
    int64_t total = 0;
    for (uint32_t j = 0; j < 3; ++j) {
        const int64_t sum = int64_t{ccm[j]} + ccm[3 + j] + ccm[6 + j];
        s[j] = sum > 0 ? sum : 0;
        total += s[j];
    }
    // Sums 1000, -200 and 3000 give 512, 0 and 1536; truncation can leave the total just under
    // 2048.
    for (uint32_t j = 0; j < 3; ++j) out[j] = total ? static_cast<uint16_t>(s[j] * 2048 / total) : 0;
}

void PerMilleRect(const uint32_t rect[4], uint32_t width, uint32_t height, uint32_t out[4]) {
    const uint32_t size[4] = {width, height, width, height};
    for (uint32_t i = 0; i < 4; ++i) out[i] = static_cast<uint32_t>(uint64_t{rect[i]} * size[i] / 1000);
}

int16_t LensPositionQ7(float pixels) {
    const float v = pixels * 256.0f / 2.0f;
    // Both bounds come before the cast, since converting an out-of-range float is undefined.
    if (!(v > -32768.0f)) return -32768;  // NaN too
    if (v > 32767.0f) return 32767;
    return static_cast<int16_t>(v);
}

void AfBands(const uint32_t low[8], const uint32_t high[8], uint32_t gain, uint8_t out[4]) {
    uint8_t f = 0;
    for (uint8_t k = 0; k < 8; ++k)
        if (low[k] <= gain && gain <= high[k]) {
            f = k;
            break;
        }
    out[0] = f;
    // A first band of 5 gives 5, 6, 7, 7.
    for (uint32_t i = 1; i < 4; ++i) out[i] = out[i - 1] >= 6 ? 7 : static_cast<uint8_t>(out[i - 1] + 1);
}

void StatsUnitLevels(CISPGOCDrvRidez& blc, CISPGOCDrvRidez& iblc, const int32_t offsetIn[4],
                     const int32_t offsetOut[4], const int16_t frameBlack[4], uint16_t iblcGain) {
    for (uint32_t c = 0; c < 4; ++c) {
        // Widened to 64 bits so that neither the sum nor the negation can overflow.
        blc.OffsetsSet(c, static_cast<uint32_t>(-(int64_t{offsetIn[c]} + frameBlack[c])),
                      static_cast<uint32_t>(-int64_t{offsetOut[c]}));
        int32_t low = 0;
        uint32_t high = 0;
        blc.ClipsGet(c, low, high);
        blc.ClipsSet(c, static_cast<uint32_t>(low), 64030);
    }
    for (uint32_t c : kWbgOrder) iblc.GainSet(c, iblcGain);
}

}  // namespace ridez
