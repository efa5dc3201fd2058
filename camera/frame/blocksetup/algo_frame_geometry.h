// Algorithm control's small per-frame computations: the colour range of the
// colour-processing output, the output scaler of a back-end output, the
// keypoint input's subsampling, the multi-scale noise reduction's and the
// frame companion's level sizes, the order of static defect-pixel entries,
// the two-pipe widths, the colour size, the sensor format code and the
// vision-control crop. None keeps state.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/device/block_drivers.h"

struct sMetaData;

// The multi-scale noise reduction's per-scale sizes: which levels are on,
// their table words, heights and widths, and how many are on.
struct sMsMbnrMConfigInfo {
    uint8_t enable[6];
    uint16_t table[6];
    uint16_t height[6];
    uint16_t width[6];
    uint16_t levels;
};
static_assert(sizeof(sMsMbnrMConfigInfo) == 44);

namespace algoctl {

struct sCLRProcColorRangeSetting {
    int16_t forward[9];  // RGB to YCbCr, rows Y, Cb, Cr, 4.12
    int16_t inverse[9];  // YCbCr to RGB, rows R, G, B
    uint32_t inputOffset[3], outputOffset[3], lowerClip[3], upperClip[3];
};
// The words follow the two matrices without padding.
static_assert(sizeof(sCLRProcColorRangeSetting) == 84 && offsetof(sCLRProcColorRangeSetting, inputOffset) == 36);

// 0 full range BT.601, 1 limited BT.601, 2 limited BT.709; any other mode
// is taken as 0.
void MapColorRange(uint32_t mode, sCLRProcColorRangeSetting* out);

// The scaler of a back-end output: 1 for output 1, else 0.
inline uint32_t GetOuputScaler(uint32_t output) { return output == 1 ? 1 : 0; }

// 0 to 3: the power of two the source is subsampled by so that it comes
// nearest the keypoint input (tw, th); 0 without a target, for a target at
// least the source or a source below 2 pixels.
uint32_t GetKeySubsampleFactor(const sBTRect* source, uint16_t targetWidth, uint16_t targetHeight);

// Level k halves level k - 1 rounding up; a level is on while at least
// 64 x 32.
void ComputeMsMbnrMConfig(uint32_t width, uint32_t height, sMsMbnrMConfigInfo* out);

// Group 0: the tile rows of the height and of half of it (32 lines a row);
// group 1: 7 << shift; other groups leave the answer.
struct sFrameCompanionMConfigInfo {
    uint16_t a, b;
};
void ComputerFrameCmpnMConfig(uint32_t height, sFrameCompanionMConfigInfo& out, uint32_t group, uint32_t shift);

// Static defect-pixel entries (x in bits 0-12, y in 13-25) by row, then
// column.
int CompareAddr2(const void* a, const void* b);

// The black-level blocks' width and the half width: in two-pipe mode half
// the source plus 64 and half the source, else the source twice.
struct sPipeWidths {
    uint32_t front, half;
};
sPipeWidths PipeWidths(uint32_t sourceWidth, bool twoPipe);

// The sensor format of a format code (codes 0-15; -1 for none).
int32_t SensorFormatOf(uint32_t code);

// A frame whose capture kind is 1 or 3 is not to be colour-corrected: its
// white-balance gains become 1.0 (4096) before the block set-ups take
// them; true when they did.
bool UnityColourGains(sMetaData* meta);

// The output crop reported while vision control is on: shrunk about its
// centre by 1.1 (the divisor's exact double), rounded half away from zero.
sBTRect VisionControlCrop(const sBTRect& crop);

}  // namespace algoctl

namespace algoctl {

// The temporal filter's motion weights: five curves of 65 points falling
// from their heights as the motion index grows, steeper with the frame's
// total gain, exposure time and the caller's strength. The CTF tuning:
// gain points 0-4 and factors 6-10, exposure points 12-14 and factors
// 15-17, slopes 18-22, heights 23-27, the common height 28; a set CTF
// parameter block (16 floats: gain points, gain factors, exposure points,
// exposure factors) stands in for the gain and exposure tables.
inline constexpr uint32_t kMotionCurves = 5, kMotionPoints = 65, kMotionEntries = kMotionCurves * kMotionPoints,
                          kCtfTuningFloats = 29, kCtfParamFloats = 16;
struct sMotionFrame {
    uint16_t gain[3];  // 8.8 each
    uint32_t exposure;
};
// Without tuning the table is all 0 (no curve has a height).
void MakeMotiontable(uint16_t* table, const float* tuning, const float* ctfParams, const sMotionFrame& frame,
                     float strength);

}  // namespace algoctl

namespace algoctl {

// A pass's block sizes from the frame's window: the black level's front
// width and the half width (two-pipe mode), the raw-scaled size (the raw
// horizontal shift), the processing size (the front scaler's output once
// set, never for stills), the colour size (the processing size shifted
// down by the colour shift) and the same shifted back, the back end's
// source (output 0's, else output 1's size under YUV replay; the shifted
// back colour size otherwise) and the histogram regions (x1, y1; starts
// 0), multiples of 4.
struct sImageSizeInput {
    uint32_t width, height;
    bool twoPipe, still;
    uint32_t rawShift, colourShift;
    bool fsclSet;
    uint32_t fsclWidth, fsclHeight;
    bool yuvReplay, output0On;
    uint32_t output0[2], output1[2];
};
struct sImageSizes {
    uint32_t front, half, rawScaled[2], processing[2], colour[2], colourBack[2], besSource[2], hist[2], brightHist[2];
};
sImageSizes ComputeImageSizes(const sImageSizeInput& in);

}  // namespace algoctl

namespace algoctl {

// The channel's HITH statistics buffer: a 128-byte header, then the
// thumbnails, the local and the global histogram, each on 64 bytes.
struct sHithLayout {
    uint32_t thumbnailOffset, thumbnailSize, localOffset, localSize, globalOffset, globalSize;
    uint32_t Total() const { return globalOffset + globalSize; }
};
sHithLayout GetHITHStatSize();

}  // namespace algoctl
