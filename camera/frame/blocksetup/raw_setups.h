// The white-balance gain and lens-shading set-ups of the raw path.
#pragma once
#include <stdint.h>

class CISPGOCDrvRidez;
class CISPLSCDrvRidez;
class CISPCLRProcDrvRidez;
class CISPRawProcDrvRidez;
class CISPRawScaleDrvRidez;

namespace ridez {

constexpr uint32_t kPedestal = 8448, kWhiteAbove = 57087, kUnityQ13 = 8192, kUnityQ12 = 4096;
// Colour channels in the order the gains are written: R, B, Gr, Gb.
constexpr uint32_t kWbgOrder[] = {1, 2, 0, 3};

// Gains per colour channel (0 Gr, 1 R, 2 B, 3 Gb) and the common shift.
struct sWbgGains {
    uint16_t gain[4];
    uint16_t shift;
};

// The channel's black-level state: additional black offsets and output
// offsets per colour channel (at 16 bits) and the stage's enable.
struct sBlcState {
    uint16_t black[4], out[4];
    uint8_t enable;
};

// What the black level of a frame stands on: the raw depth, the frame's
// black levels (0 while the sensor clamps) and the tuning's adjustment;
// a companded sensor's flag and its gain (256 = 1.0); the host's mark that
// the raw is already normalised to the frame's black level; the second
// scaler's mode (1: it passes the frame through).
struct sBlcFrame {
    uint32_t rawBits;
    int32_t black[4];
    int16_t adjust;
    bool decompand = false;
    uint16_t decompandGain = 256;
    bool normalised = false;
    int32_t frameBlack = 0;
    uint32_t secondScalerMode = 0;
};

// The raw scalers' linearisation as the black level left it.
enum class eSlin : uint8_t { Off, Decompanding, Linear };
struct sBlcResult {
    int16_t adjust;
    eSlin slin;
    uint32_t gain[4];  // before the 16-bit field
};

// The fixed decompanding curve the linearisation stages take from 16 bits.
const uint32_t* DecompandingCurve();
constexpr uint32_t kSlinEntries = 257;

// The black level (D = black + state offset + adjustment, held below the
// top) taken off and the range from it to the top (65535, or 0xFE00 from
// 16 bits) stretched over 0..57087 on raw scaler 0's stage and, with both
// scalers, scaler 1's; the input offsets are all channel 3's. A companded
// frame whose channel-3 gain outgrows 16 bits takes the black off in the
// linearisation instead, on a linear curve of that gain (`slinTable`).
sBlcResult BLCSetup(CISPGOCDrvRidez* const blc[2], CISPRawScaleDrvRidez* const rscl[2], bool dualRawScaler,
                    const sBlcState& state, const sBlcFrame& f, uint32_t slinTable[kSlinEntries]);
// The fixed-pattern stage is always bypassed.
void FPNRSetup(CISPRawScaleDrvRidez* const rscl[2], bool dualRawScaler);

// The raw frame's split between the raw scalers: both take w x h, the
// second from W / 2 - 64, merged at `mergeColumn` over 64 columns (32,
// with w and the column halved, when the FHS stage runs); one takes the
// frame alone. Answers each scaler's rectangle (x, y, width, height).
struct sRsclFrame {
    uint32_t rawWidth, rawHeight, scalerWidth, scalerHeight, mergeColumn;
    bool dual, fhsOn, secondPassesThrough;
};
struct sScalerRects {
    uint32_t rect[2][4];
};
sScalerRects RsclCropMergeSetup(CISPRawProcDrvRidez& raw, const sRsclFrame& f);
// FHS at w / (w / 2) on both scalers when it runs, else bypassed on both.
void FHSSetup(CISPRawProcDrvRidez& raw, bool fhsOn, uint32_t scalerWidth);

// The gains (R, Gr, Gb, B; 4096 = 1.0) times the lens-shading multiplier
// (8192 = 1.0), brought under 16 bits by one shift. A multiplier of 0 is
// taken as 1.0: it only means no lens-shading result set it.
sWbgGains WbgGains(const uint16_t rgrgbb[4], uint32_t multiplier);

// White balance kept per channel: mode 0 follows the frame, 2 is manual,
// any other holds the last gains applied.
struct sWbState {
    uint32_t mode[2];       // normal, flash frame
    uint16_t manual[2][4];  // R, Gr, Gb, B
    uint16_t last[4];
};

// The gains a frame applies (and keeps as the last ones); a gain of 0 (no
// white-balance result yet) is the last one applied, at first 1.0.
void WbgChoose(sWbState& s, bool flashFrame, const uint16_t frameGains[4], uint16_t out[4]);
void WBGSetup(CISPGOCDrvRidez& wbg, bool pedestalMode, const uint16_t gains[4], uint32_t multiplier);

// What the lens-shading filter hands a frame: the grid and its table.
struct sLensShadingOutput {
    uint32_t firstPixel;
    uint16_t stepXm1, stepYm1;
    uint16_t offsetX, offsetY;
    uint16_t spacingX, spacingY;  // 2-bit codes
    uint64_t table;
    uint32_t tableSize;
    uint16_t strength;        // 256 = full
    uint16_t countX, countY;  // the grid the table holds, rowBytes apart
    uint32_t rowBytes;
};

struct sLscDma {
    const void* buffer;
    uint64_t address;
    uint32_t size, fetch;
    uint16_t countX, countY;
    uint32_t rowBytes;
};

struct sLscResult {
    bool applied;
    float strength;
    uint32_t intervalX, intervalY, offsetX, offsetY;
    sLscDma dma;
};

// Offset of one axis in 1/32768 of a grid step, rounded.
uint32_t GridOffset(uint32_t value, uint32_t step);

// A preview or still request (not a reprocessing) with the filter's record,
// or none: the block is disabled and its table fetch cleared. The grid is
// the sensor's; the block sees the frame after the raw block's binning by
// 2^shiftX across (its start, the sensor's origin, stays).
sLscResult LSCSetup(CISPLSCDrvRidez& lsc, const sLensShadingOutput* record, const void* buffer, bool hostEnable,
                    uint32_t originX, uint32_t originY, uint32_t shiftX = 0);

// The local tone map while no LTM result reaches a frame: the local and
// global tone curves and the LTM colour matrix off (their tables are not
// fetched), the weight mix on, and the HITH statistics enabled as the host
// left them (thumbnails, local and global histograms).
struct sLtmResult {
    bool ltcDma, ccmDma;
};
sLtmResult LTMSetupWithoutResult(CISPCLRProcDrvRidez& clr, const uint16_t thumbnails[6], bool localHist,
                                 bool globalHist, bool bypassRequest);

}  // namespace ridez
