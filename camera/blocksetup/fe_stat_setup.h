// The front-end statistics set-up's arithmetic: the statistics path's input
// gain and what it leaves to the back end, the statistics colour matrix
// gains, the luma weights, the host's floating AF rectangle, the lens
// position in 1/128 pixel and the AF gain bands; and a unit's black level
// and input gains on its drivers.
#pragma once
#include <stdint.h>

class CISPGOCDrvRidez;

namespace ridez {

struct sStatsInputGain {
    uint32_t g;     // 4096 = 1.0
    uint16_t iblc;  // the gain the statistics path applies
    uint32_t v;     // 256 = 1.0: the rest, carried into the fourth gain factor
};
// From the third exposure gain factor (256 = 1.0).
sStatsInputGain StatsInputGain(uint32_t thirdGainFactor);

// Column gains (16384 = 1.0) of the statistics colour matrix, scaled down
// together when the largest passes 0x1FFFC.
struct sColumnGains {
    uint32_t k[3];
};
sColumnGains StatsColumnGains(uint32_t statsGainWord, uint32_t greenGain, uint32_t v, uint32_t rStats,
                              uint32_t bStats);

// Luma weights (2048 = 1.0) from the column sums of a 3x3 colour matrix;
// non-positive sums count 0, all zero gives zeros.
void LtmAverageWeights(const int16_t ccm[9], uint16_t out[3]);

// A rectangle in 1/1000 of the output size, in pixels.
void PerMilleRect(const uint32_t rect[4], uint32_t width, uint32_t height, uint32_t out[4]);

// A lens coordinate in pixels as 1/128 pixel, saturated to 16 bits.
int16_t LensPositionQ7(float pixels);

// The first band (0-7) whose [low, high] holds the gain, else 0, and the
// next three, capped at 7.
void AfBands(const uint32_t low[8], const uint32_t high[8], uint32_t gain, uint8_t out[4]);

// A unit's black level and input gain: offsets negated into 17 bits, the
// high clip 64030 with the low clip kept, the IBLC gain on every channel.
void StatsUnitLevels(CISPGOCDrvRidez& blc, CISPGOCDrvRidez& iblc, const int32_t offsetIn[4],
                     const int32_t offsetOut[4], const int16_t frameBlack[4], uint16_t iblcGain);

}  // namespace ridez
