// The white balance's face-assist state that the frame records carry: the
// tile grid and thresholds, the state that outlives a frame (part of
// fdAWBMetaData) and the skin samples' centroid.
#pragma once
#include <stdint.h>

namespace awbfd {

constexpr uint32_t kGrid = 32, kTiles = kGrid * kGrid, kBins = 32, kMaxFaces = 10;
constexpr uint32_t kSkinThreshold = 192, kProbGain = 40, kProbDecay = 8;
constexpr float kMaskThreshold = 0.4623f, kBlobStep = 1.0f / 32;

// The face assist's state that outlives a frame (part of fdAWBMetaData).
struct sFDState {
    uint32_t fdStatus;  // 0 used, 1 too few skin samples, 5 after a reset
    float fdWeight;
    int32_t faceFrames;
    uint8_t historyValid;
    uint8_t faceProb[kTiles];
    float blobWeight, blobTarget;
    uint16_t skinCount, facesUsed;
    uint8_t maskDetected;
};

// The skin samples' chroma centroid (smoothed with the last one unless
// under flash) and spread.
struct sSkinState {
    uint8_t historyValid;
    float centroid[2], sum[2], spread;
};

}  // namespace awbfd
