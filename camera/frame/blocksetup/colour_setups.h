// The set-ups' arithmetic from the demosaic to the output range: hue map,
// full-resolution scaler, noise reduction and temporal filter, luma
// sharpening and colour matrix, the first gain stage and the SBM grid.
#pragma once
#include <stdint.h>

#include "camera/frame/blocksetup/ridez_channel.h"  // kCurveEntries

namespace ridez {

// The hue map: the gain over 16384 with its 1/1024 margin, rounded; the
// map's source is the raw frame down-scaled (a factor of 0 taken as 1).
int32_t HueMapGain(float gain);
uint32_t HueMapSource(uint32_t size, uint32_t downScale);

// The full-resolution scaler's gain: the two exposure gain factors' product
// (8.8), or 65535 from 0xFFFF00.
uint32_t FsclGain(uint32_t gain1, uint32_t gain2);
struct sFsclCrop {
    bool on;
    uint32_t x, y, width, height;
    uint16_t outWidth, outHeight;
};
struct sFsclGeometry {
    uint32_t x, y, cropWidth, cropHeight, outWidth, outHeight;
    bool cropOnly;
};
sFsclGeometry FsclGeometry(bool still, const uint16_t stillSize[2], const sFsclCrop& crop, const uint16_t size[2]);
// The raw-scaled output's tone curve: type 3's table, else BT.709 (any
// type but 2 and 3 with one "Not support tone curve %d in rsm proc, force
// to 709" line). Answers the type written.
uint32_t RsmToneCurve(uint32_t type, uint32_t out[kCurveEntries]);
void Bt709Curve(uint32_t out[kCurveEntries]);

// Noise reduction: the scale of an axis (63 is 1:1), the white-balance
// gains (Gr, R, B, Gb) brought to a smallest of 4096, and the multi-scale
// path's first colour converter from them.
uint16_t MbnrScale(uint32_t crop, uint32_t out);
void NormaliseWbGains(uint16_t g[4]);
void MsMbnrCsc1(const uint16_t normalised[4], int16_t out[9]);
// A piecewise-linear curve on `n` knots.
float PwlCurve(const float* knots, const float* values, uint32_t n, float x);

// The temporal filter's start and stop, from frame to frame.
struct sMstf {
    bool started, active;
    uint16_t size[2];
    uint32_t frameCount;
};
constexpr uint32_t kMstfStart = 1, kMstfStop = 2, kMstfStopActive = 4, kMstfTiles = 8, kMstfRefused = 16;
// What the frame does to it (a mask of the above); a step mode past the
// step table is refused.
uint32_t MstfStep(sMstf& s, bool tfThisStep, bool still, bool restart, const uint16_t tfSize[2], uint32_t stepMode,
                  uint32_t stepIndex);

// The five 65-entry motion tables from the sensor's temporal-filter tuning
// (its record from entry 23 on); without the tuning the tables stay and the
// answer is false.
constexpr uint32_t kMotionTables = 5, kMotionEntries = 65;
bool MakeMotionTable(uint16_t table[kMotionTables * kMotionEntries], const float* tuning, uint32_t tuningCount,
                     float spread, const float widths[kMotionTables]);

// Luma sharpening: the frame's strength (8-bit, held at 255) and the level
// gain 57087 / (65535 - level - black - adjustment) x demosaic word / 256,
// the divisor held at 1 or more.
struct sYshFrame {
    bool tn;           // temporal filter on this streaming frame
    bool modeFlag[2];  // the frame's two sensor-mode flags
    bool fhs;          // the tuning enables FHS for the sensor mode
    uint8_t strength;
};
uint8_t YshStrength(const sYshFrame& f);
float YshLevelGain(uint32_t level, int32_t black, int32_t adjust, uint32_t demosaicWord);

// The colour matrix by mode: 0 the frame's, 2 the host's (both kept), any
// other the one kept; halved (sign kept) with the static colour table.
void CcmChoose(uint32_t mode, const int16_t frame[9], const int16_t host[9], int16_t held[9], bool staticClut,
               int16_t out[9]);

// The first gain stage: the Q8 gain in Q12, scaled by the LTM-bypass
// compensation (Q13) when the LTM is bypassed, held at 65535; the output
// gain scaled with it.
uint32_t Goc1Gain(uint32_t gainQ8, bool gainDownOn, uint32_t gainDownQ13, bool ltmBypassed, uint16_t* outputGain);

// The HPP grid's fetch: entries a row, rows, first entry.
struct sSbmGrid {
    uint16_t entries;
    uint32_t rows;
    uint16_t start;
};
sSbmGrid SbmGridShape(bool sbmMode);

// The output colour range last programmed: its matrix and output offsets
// (`set` once a range was programmed).
struct sColourRangeApplied {
    int16_t coefficients[9];
    uint32_t outputOffset[3];
    bool set;
};

}  // namespace ridez
