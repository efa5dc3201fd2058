// The pixel engine's work item as it crosses to the host byte for byte:
// PDAF::Update (a 512-byte header, the context, spare bytes) and the
// context's output region with its tile results, window results, gain
// records and flare block, and the engine's entry points.
// The stages themselves are in pdaf_engine.h.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/device/le_bytes.h"

namespace PDAF {
namespace PixelEngine {

enum Mode : uint32_t { kModeAFE = 2, kModeAFEDual = 3, kModeShiftMap = 4 };

// Tile flag bits (TileResult flags and corrFlags).
enum TileFlag : uint8_t {
    NO_TEXTURE = 1 << 0,
    SUPERSEDED = 1 << 1,
    OUT_OF_RANGE = 1 << 2,
    WEAK = 1 << 3,
    GAIN_ERROR = 1 << 4,
    VALID = 1 << 5,
};
inline constexpr uint8_t kCorrValid = 0xA0, kCorrInvalid = 0x88;

// Context field offsets (bytes).
namespace ctx {
inline constexpr uint32_t kBytes = 520080, kFormatStamp = 0, kMode = 4, kEngine = 8, kLayout = 12, kLineLength = 16,
                          kLineCount = 20, kTileWidth = 24, kTileHeight = 28, kTilesX = 32, kTilesY = 34, kInputs = 36,
                          kDir = 132, kDirBytes = 56, kFocusPosition = 288, kDisparityOffset = 292, kDefocusScale = 296,
                          kDefocusGain = 300, kWeightShift = 308, kWindowSize = 316, kAsymmetryGain = 324,
                          kOverrideInvalid = 328, kMergeMode = 346, kTextureCheck = 348, kMinPosition = 356,
                          kGainErrorLimit = 408, kShiftMin = 616, kCorrelationEnable = 612, kNeighbourhood = 660,
                          kShiftMapEnable = 692, kWeightMapEnable = 716, kFlareEnable = 6864, kTileStats = 6952,
                          kOutput = 469800, kScratch = 487248, kScratchArea = 487312, kScratchAreaBytes = 32768;
inline constexpr uint32_t kFormat = 272, kMaxTiles = 128;
// DirectionSetup fields.
inline constexpr uint32_t kProfileLength = 28, kUpsample = 32, kUpsampledLength = 36;
}  // namespace ctx

// Output region offsets (from the region's start).
namespace out {
inline constexpr uint32_t kBytes = 17448, kFocusPosition = 0, kWindows = 4, kWindowBytes = 16, kGain = 4100,
                          kGainBytes = 48, kTiles = 10244, kFlare = 16900, kFlareBytes = 548;
}  // namespace out

struct TileResult {
    uint32_t count;
    uint32_t weight;
    float defocus;
    float gainError;  // -1: none
    float fusionWeight;
    uint8_t flags;
    uint8_t reserved0[3];
    uint32_t corrConfidence;  // x 1000
    uint32_t corrTexture;
    float corrDefocus;
    uint8_t reserved1[8];
    uint8_t corrFlags;
    uint8_t reserved2[3];
    uint8_t mapWeight;
    uint8_t reserved3[3];
};
static_assert(sizeof(TileResult) == 52 && offsetof(TileResult, flags) == 20 && offsetof(TileResult, corrFlags) == 44 &&
              offsetof(TileResult, mapWeight) == 48);
static_assert(out::kTiles + ctx::kMaxTiles * sizeof(TileResult) == out::kFlare);
static_assert(out::kFlare + out::kFlareBytes == out::kBytes);
static_assert(ctx::kOutput + out::kBytes == ctx::kScratch);
static_assert(ctx::kScratchArea + ctx::kScratchAreaBytes == ctx::kBytes);

// The context as raw bytes: it crosses to the host unchanged.
struct Context {
    uint8_t bytes[ctx::kBytes];

    template <typename T>
    T Get(uint32_t at) const {
        return camera_bytes::Arg<T>(bytes, at);
    }
    template <typename T>
    void Set(uint32_t at, T v) {
        camera_bytes::Put(bytes, at, v);
    }
    uint8_t* Output() { return bytes + ctx::kOutput; }
    const uint8_t* Output() const { return bytes + ctx::kOutput; }
    // Tile t of the output (t below 128).
    TileResult Tile(uint32_t t) const;
    void SetTile(uint32_t t, const TileResult& r);
};

// The scratch descriptors from the two direction setups.
void SetupBuffers(Context* c);
// One input buffer (modes 2 and 4); two input buffers (mode 3). A mode
// that does not belong to the entry point leaves the output zero apart
// from the focus position. The sizes bound every read of the buffers.
inline constexpr size_t kUnbounded = SIZE_MAX;
void Process_x1(const uint8_t* input, Context* c, size_t inputBytes = kUnbounded);
void Process_x2(const uint8_t* input0, const uint8_t* input1, Context* c, size_t input0Bytes = kUnbounded,
                size_t input1Bytes = kUnbounded);

}  // namespace PixelEngine

// The work item of one pixel-engine run (one buffer of the update pool).
namespace update {
inline constexpr uint32_t kBytes = 520704, kHeaderBytes = 512, kRegion = 0, kSensorRect = 4, kTiles = 20,
                          kRegionRect = 36, kTileSize = 52, kRegionTiles = 60, kFrameInfo = 68, kNoiseCurve = 308,
                          kZeroDisparityDefocus = 438, kContext = 512;
static_assert(kContext + PixelEngine::ctx::kBytes + 112 == kBytes);
}  // namespace update

}  // namespace PDAF
