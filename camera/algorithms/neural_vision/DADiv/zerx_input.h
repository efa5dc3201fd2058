// The detection filter's frame input: a three-level 4:2:0 pyramid (luma
// planes in one buffer, interleaved chroma in another) described as an
// AcFrameInput, its level and detector sizes, the computer-vision pipe
// jobs that scale a level into the 608 x 448 detector input and cut the
// tracking and attribute crops (32-bit RGB out of YCbCr, coefficients in
// signed 4.12), and the reload of a pyramid from a replay block.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/algorithms/detection/ac_records.h"
#include "camera/hardware/engine/engine_operations.h"
#include "camera/hardware/engine/operation.h"

namespace zerxinput {
inline constexpr uint32_t kLevels = 3, kDetWidth = 608, kDetHeight = 448, kDetStride = 2432;
inline constexpr uint32_t kMaxLevelWidth = 1216;
inline constexpr uint16_t kFormat8 = 20, kFormat10 = 21, kFormatOut = 9;
// The colour conversion: Cb and Cr centred, BT.601 full range in 4.12,
// rows R, G, B over Y, Cb, Cr. B takes no Cr: a unit weight there (as
// once listed) would add the red difference to blue.
inline constexpr int16_t kMatrix[9] = {4096, 0, 5743, 4096, -1410, -2925, 4096, 7285, 0};

// Level L is half the previous one (level 0 half the frame), rounding up.
void LevelSizes(uint32_t width, uint32_t height, uint32_t w[kLevels], uint32_t h[kLevels]);
// 448 high below an aspect of 19/14, else 608 wide.
void DetectorSize(uint32_t width, uint32_t height, uint32_t* dw, uint32_t* dh);
// The first level at most 1,216 wide; the smallest level when none is.
uint32_t DetectorLevel(const AcInputPyramidInfo& p);
// Fields every pipe job sets alike.
void CommonConfig(CIspOperationCvPipeRidez::Config& c);
// The detector-input job for a frame: its level and configuration.
uint32_t DetectorJob(const AcFrameInput& in, CIspOperationCvPipeRidez::Config& c);
// A crop job; false when `isCrop` is clear or the crop is outside its level.
bool CropJob(const AcCropResizeCfg& cfg, const AcFrameInput& in, CIspOperationCvPipeRidez::Config& c);
// The output stride of a crop: four bytes a pixel, rows of whole 64 bytes.
inline uint32_t CropStride(uint32_t width) { return (4 * width + 63) & ~63u; }
// The four descriptors of a job over level `level` (plus the crop's offsets).
void Descriptors(const AcFrameInput& in, uint32_t level, uint64_t lumaOffset, uint64_t chromaOffset, uint32_t srcWidth,
                 uint32_t srcHeight, uint64_t out, uint32_t outWidth, uint32_t outHeight, uint32_t outStride,
                 sCIspBuffer d[4]);
// Reloads the pyramid of `in` from a replay block of `bytes` bytes (an
// earlier run's detection metadata with its debug block): 0, or -1 when the
// block is too short for its sections (nothing changed).
int ReplayLoad(const uint8_t* block, uint64_t bytes, AcFrameInput& in);
}  // namespace zerxinput
