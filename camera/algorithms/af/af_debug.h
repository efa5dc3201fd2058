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
                   kJitterSums = 30956, kJitterScores = 31232, kPtResultSlots = 2368;
// The estimators' debug record in its own order: the best window (after
// the position words); the banks' qualities [bank][window] as doubles; the
// windows' best banks, the estimator kind, the final position and the
// position count; the banks' early-out flags, the blur metrics' two and
// the banks' totals.
constexpr uint32_t kMatrixBestWindow = 24208, kMatrixQuality = 24212, kMatrixBanks = 25492, kMatrixEarlyOut = 25564;
// The estimators' state: the override position, the best window, the
// window weights, the contributing windows; then the used-override flag
// and the blur metrics' two drop counters (each as u32).
constexpr uint32_t kMatrixState = 30164, kMatrixStateTail = 30252;
// With AF tiles: the statistics' tile set-up (count, enables, grid words,
// corner and size tables: bytes 0x218-0x3EFB as the set-up lays them) and
// the tile scores' history, u64[object][slot][tile][entry].
constexpr uint32_t kTileLayout = 32000, kTileLayoutFrom = 0x218, kTileLayoutBytes = 15588, kTileHistory = 47588;
}  // namespace cbafdbg

namespace blurdbg {
// The blur step state in the core's order: the six current and previous
// values, the peak value, the step, the two flags (as u32), the three-point
// curves, the differences, slopes and curvatures, the line fit.
constexpr uint32_t kScanState = 5104, kObjectId = 5104 + 220, kWindowMetrics = 5328, kOutput = 5872,
                   kOutputBytes = 4464, kObjectHistory = 46220, kFlags = 48268;
// The scan's time-outs, its wait and the frame's data of the lens (u32
// each), then the synchronisation's start and stop; the output's closing
// words from its level (the u16 widened); the jitter's tile values
// [object][value 0 or 1][tile][index]; the tile history
// [metric][object][tile][entry].
constexpr uint32_t kScanFlags = 5840, kOutputHeader = 10336, kJitterTiles = 10380, kTileHistory = 13452;
}  // namespace blurdbg

}  // namespace af
