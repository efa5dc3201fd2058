// The blur metric's record of one frame (BlurM::Context, 591,796 bytes,
// little-endian): the frame's data, three pyramid levels' window and tile
// geometry, the output block that goes to auto-focus as sBlurMOutput and
// the tile analysis' working buffers. The filter fills the frame part,
// Prepare lays out the windows and tiles, Process scores the tiles; the
// same record is handed whole to the host for its remote run and written
// to host files as a debug dump, so its layout is a format.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/algorithms/blurm/blurm_output.h"

namespace BlurM {

inline constexpr uint32_t kContextBytes = 591796;
inline constexpr uint32_t kLevels = 3, kWindows = 4, kMaxTiles = 16;

// Frame part.
inline constexpr uint32_t kVersionAt = 0x0000, kSecondAt = 0x0004, kResultAt = 0x0008, kChannelAt = 0x000C,
                          kFrameAt = 0x0010, kLensAt = 0x0014, kLensUpdateAt = 0x0016, kLuxAt = 0x0018,
                          kWinStartXAt = 0x001A, kWinStartYAt = 0x003A, kWinWidthAt = 0x005A, kWinHeightAt = 0x007A,
                          kIsDefaultAt = 0x009A, kIsFDAt = 0x009C, kIsTTFAt = 0x009E;
// Geometry part (copied whole into the output block).
inline constexpr uint32_t kGeometryAt = 0x00A0, kLevelRecordBytes = 1472, kLevelUsedAt = 0x11E0, kSlopeAt = 0x11E4,
                          kInterceptAt = 0x11E8, kCopiesAt = 0x11EC, kGeometryEnd = 0x1200;
inline constexpr uint32_t kLogAt = 0x1200, kLevelCountAt = 0x1204, kDescriptorsAt = 0x1208, kDescriptorBytes = 20,
                          kInputWidthAt = 0x1244, kInputHeightAt = 0x1248, kOutputAt = 0x124C, kWorkAt = 0x27AC;
inline constexpr uint32_t kWorkBytes = kContextBytes - kWorkAt;
// A level descriptor: index byte, 3 spare, width, height, size, stride.
inline constexpr uint32_t kDescWidth = 4, kDescHeight = 8, kDescSize = 12, kDescStride = 16;
// A level's geometry record: arrays of four (one per window).
inline constexpr uint32_t kLeft = 0x000, kTop = 0x020, kRight = 0x040, kBottom = 0x060, kWidth = 0x080, kHeight = 0x0A0,
                          kStepX = 0x0C0, kStepY = 0x0E0, kMostAcross = 0x100, kMostDown = 0x120, kTilesAcross = 0x140,
                          kTilesDown = 0x150, kTileWidth = 0x160, kTileHeight = 0x180, kEdges = 0x1A0, kEdgeBlock = 256,
                          kEnabled = 0x5A0, kThreshold = 0x5B0;

static_assert(kOutputAt + sBlurMOutput::kBytes == kWorkAt && kWorkBytes == 581640);
static_assert(kGeometryAt + kLevels * kLevelRecordBytes == kLevelUsedAt);
static_assert(kGeometryEnd - kGeometryAt == sBlurMOutput::kBytes - sBlurMOutput::kGeometry);

enum Window : unsigned { kDefault = 0, kFace = 1, kTap = 2, kOther = 3 };

struct Context {
    uint8_t bytes[kContextBytes];
};

// Level k's field at `at` of its geometry record, window w's entry of
// element size `size`.
inline constexpr uint32_t LevelField(unsigned k, uint32_t at, unsigned w = 0, uint32_t size = 8) {
    return kGeometryAt + kLevelRecordBytes * k + at + size * w;
}

// Writes everything but the frame part, the output block and the working
// buffers (the filter's fields at 0x0C-0x9F, the log byte, the level
// descriptors and W, H are read).
void Prepare(Context* context);
// Cuts a window into tiles: even steps (adjusted in place), a power-of-two
// tile size of at most 256 and at most 16 left and top edges, clamped into
// the level.
void createROI(double levelWidth, double levelHeight, double left, double top, double, double, double right,
               double bottom, double mostAcross, double mostDown, double* stepX, double* stepY, int32_t* tilesAcross,
               int32_t* tilesDown, double* tileWidth, double* tileHeight, double* lefts, double* tops, uint8_t log);

// Scores every tile of the enabled windows of the level used; `planes` are
// levels 0-2 (8-bit samples, rows a stride apart as the descriptors say).
void Process(Context* context, const uint8_t* const* planes);

// The tile analysis' stages (16-bit integer images, samples x 16).
void hlwt2(const int16_t* img, int width, int height, int16_t* a, int16_t* h, int16_t* v, int16_t* d, int16_t* L,
           int16_t* H, uint8_t log);
void calcEmap(const int16_t* h, const int16_t* v, const int16_t* d, int width, int height, int16_t* emap, uint8_t log);
void calcNoiseMAD_Mean(const int16_t* x, int width, int height, int16_t* mean, int16_t* mad, int16_t* sigma,
                       int16_t* scratch, uint8_t log);
void calcNoiseFilter(const int16_t* x, int width, int height, int16_t* base, int16_t* factor, int16_t* threshold,
                     int16_t* sigma, int16_t* out, uint8_t log);
void detectBlur(const int16_t* fine, const int16_t* coarse, int width, int height, const float* threshold,
                float* blurConf, float* blurExtent, uint8_t log);
void print2dRoiDBL(const int16_t* data, int x, int y, int width, int height, int stride);
void printPyrRoiU8(const uint8_t* data, int x, int y, int width, int height, int stride);

// Reads and writes of the record's fields.
template <typename T>
T Get(const Context* c, uint32_t at) {
    return camera_bytes::Arg<T>(c->bytes, at);
}
template <typename T>
void Set(Context* c, uint32_t at, T v) {
    camera_bytes::Put(c->bytes, at, v);
}

}  // namespace BlurM
