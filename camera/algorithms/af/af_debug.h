// The host's two AF debug sections: contrast AF (162,564 bytes) and blur-
// metric AF (48,284 bytes). Byte records written through their offsets;
// the blocks the focus hint and peak tracking own are left as they are.
#pragma once
#include <stdint.h>

namespace af {

struct sCIspMetaDataSharedCBAFDebug {
    static constexpr uint32_t kBytes = 162564;
    uint8_t bytes[kBytes];
};

struct sCIspMetaDataSharedBlurAFDebug {
    static constexpr uint32_t kBytes = 48284;
    uint8_t bytes[kBytes];
};

namespace cbafdbg {
constexpr uint32_t kCount = 0, kPositions = 4, kSlotAverages = 1004, kWindowSlots = 1084, kValidityDrop = 2364,
                   kSlotHistory = 2448, kWindowSlotHistory = 3728, kNewStats = 25656, kLensStepMicrons = 25660,
                   kLensCalibration = 28088, kRestart = 28100, kBayer2Y = 28104, kPlaneWeights = 28116,
                   kScanTimes = 28500, kChannelMeans = 28584, kPercentages = 28904, kGravity = 29352,
                   kGravityAngle = 30132, kOverride = 30136, kJitter = 30264, kJitterSlopes = 30316,
                   kJitterSums = 30956, kJitterScores = 31232;
// With AF tiles: the statistics' tile set-up (count, enables, grid words,
// corner and size tables: bytes 0x218-0x3EFB as the set-up lays them) and
// the tile scores' history, u64[object][slot][tile][entry].
constexpr uint32_t kTileLayout = 32000, kTileLayoutFrom = 0x218, kTileLayoutBytes = 15588, kTileHistory = 47588;
}  // namespace cbafdbg

namespace blurdbg {
constexpr uint32_t kObjectId = 5104 + 220, kWindowMetrics = 5328, kOutput = 5872, kOutputBytes = 4464,
                   kObjectHistory = 46220, kFlags = 48268;
}  // namespace blurdbg

}  // namespace af
