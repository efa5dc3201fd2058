// The pixel formats the display takes: one constant row per four-character
// code, the mapping of compressed codes to their base formats, the
// compressed-block sizes and the small surface helpers that read them.
#pragma once
#include <stdint.h>

namespace GLB {

struct PixelDef {
    uint32_t code;
    uint32_t kind;              // 3 RGB; 0, 1, 2 YUV full, video, extended; 4, 5, 7 YUV with an alpha plane
    uint32_t layout;            // 0-4 RGB packings, 5 4:4:4, 6 4:2:2, 7 4:2:0, 8 RGBA half-float
    uint32_t hChroma, vChroma;  // 0 no chroma planes, 1 full, 2 halved
    uint32_t depth;             // bits per component (YUV), bytes per pixel (RGB)
    uint32_t packing;           // 0 plain, 1 packed 10-bit, 2 passthrough
    uint32_t order;
};

constexpr uint32_t kKindRGB = 3;
constexpr uint32_t kNoCompressionFormat = 27;

struct CompressedBlock {
    uint32_t index, width, height, third;
    uint32_t bytes[4], second[4];
};

// The row of `code` (a compressed code is first mapped to its base); null
// when the format has none.
const PixelDef* getPixelDef(uint32_t code);
// The compression format index of a base code's plane; 27 for none.
uint32_t compressionFormatIndex(uint32_t code, uint32_t plane);
const CompressedBlock& compressedBlock(uint32_t index);  // 27 past the table
// The number of planes the format is laid out in: 1 for RGB, 2 for
// YCbCr, 3 for YCbCr with an alpha plane; 0 for null.
uint32_t formatPlanes(const PixelDef* def);

namespace UPSurface {
bool hasAlpha(const PixelDef* def);
uint32_t channelBits(const PixelDef* def, uint32_t channel);
}  // namespace UPSurface

}  // namespace GLB
