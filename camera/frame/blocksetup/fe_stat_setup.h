// The front-end statistics set-up's arithmetic: the statistics path's input
// gain and what it leaves to the back end, the statistics colour matrix
// gains, the luma weights, the host's floating AF rectangle, the lens
// position in 1/128 pixel and the AF gain bands; and a unit's black level
// and input gains on its drivers.
#pragma once
#include <stdint.h>

class CISPGOCDrvRidez;
class CISPFEStatsDrvRidez;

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
sColumnGains StatsColumnGains(uint32_t statsGainWord, uint32_t greenGain, uint32_t v, uint32_t rStats, uint32_t bStats);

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
void StatsUnitLevels(CISPGOCDrvRidez& blc, CISPGOCDrvRidez& iblc, const int32_t offsetIn[4], const int32_t offsetOut[4],
                     const int16_t frameBlack[4], uint16_t iblcGain);

// The lens-shading filter's front-end grid of the frame: first pixel, grid
// step - 1, offset and spacing code (x then y), and its table.
struct sStatsLscGrid {
    uint32_t firstPixel;
    uint16_t stepXm1, stepYm1, offsetX, offsetY, spacingX, spacingY;
    uint64_t table;
    uint32_t tableSize;
};

// The unit's lens-shading table fetch as the frame's request takes it: the
// buffer holding the table, its address and size, the fetch length and the
// table window (width, height, start x, start y in grid nodes).
struct sStatsLscDma {
    const void* buffer;
    uint64_t address;
    uint32_t size, length;
    uint16_t fetch[4];
};

// What a unit's set-up reads of the frame. Fields the frame record does not
// carry yet take 1.0 (and an identity colour matrix).
struct sStatUnitFrame {
    uint16_t requestWidth, requestHeight;
    uint32_t firstPixel;
    uint32_t width, height;        // the statistics frame: raw crop of a still, else the sensor output
    uint8_t srcShiftX, srcShiftY;  // the unit's decimation shifts while decimation is on, else 0
    int16_t black[4];              // by colour channel
    uint32_t gain3, gain4;         // third and fourth exposure gain factors, 256 = 1.0
    uint16_t wbR, wbGr, wbB;       // 4096 = 1.0
    uint32_t statsR, statsB;       // 16384 = 1.0
    uint32_t statsGainWord;        // 8192 = 1.0
    uint32_t statsGreen;           // 256 = 1.0
    int16_t ccm[9];                // the frame's colour matrix, row-major
    uint32_t rawBits;
    bool hostRawInput;  // a host-given raw frame in raw-input mode: fixed gains, no black level
    // The frame's lens-shading grid (none: the unit's shading off), the
    // buffer holding it, the statistics window's origin and the unit's
    // decimation shifts, taken whether or not decimation is on.
    const sStatsLscGrid* lsc;
    const void* lscBuffer;
    int32_t lscOriginX, lscOriginY;
    uint8_t lscShiftX, lscShiftY;
};

// What a unit keeps from frame to frame.
struct sStatUnit {
    bool enabled, active;
    int32_t blackOffsetIn[4], blackOffsetOut[4];
    int16_t statsCcm[9];  // the path's matrix before the gains, as the pipe's set-up read it
    int16_t statsCsc2[9];
    bool slinOff;
    bool lscApplied;
    sStatsLscDma lscDma;             // cleared while no grid reaches the unit
    uint32_t statWidth, statHeight;  // the statistics frame of the last set-up
    uint32_t statsBufferSize;        // the unit's buffer as its header lays it out
};

// One active unit's registers for the frame: sizes, black level and input
// gains, the local matrix and offsets, the luma weights, SLin, the colour
// matrix and second converter with the frame's gains, and the lens shading
// on the frame's grid (off without one). Returns the fourth gain factor
// the frame keeps (the part of the gain the statistics path leaves).
uint32_t FEStatUnitSetup(CISPFEStatsDrvRidez& drv, sStatUnit& unit, const sStatUnitFrame& f);

}  // namespace ridez
