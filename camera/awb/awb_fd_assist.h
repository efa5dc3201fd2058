// The face assist of white balance: per statistics tile a face
// probability that faces raise and time lowers, the skin samples of the
// tiles above its threshold, a synthetic white blob added to the chroma
// histogram with a rate-limited weight, the face-mask test that keeps
// masked lower faces out, and the skin-only gains blended in and out over
// a third of a second.
#pragma once
#include <stdint.h>

class CAWBAFE;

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

// A face box in statistics tiles (fractions allowed) with its area in
// detector pixels.
struct sFaceBox {
    float x0, y0, x1, y1;
    uint64_t area;
};

class CAWBAFEFDAssist {
public:
    virtual ~CAWBAFEFDAssist() = default;
    // Decay, then each face whose area x 4 exceeds the selected face's
    // raises the tiles it covers by round(40 x covered fraction), at most
    // 255 (`selected` < 0: no face counts).
    static void UpdateFDTileProbTable(sFDState* s, const sFaceBox* faces, uint32_t count, int32_t selected,
                                      uint32_t cols, uint32_t rows);
    // The tiles above the threshold, row-major, at most `room`.
    static uint32_t SkinTiles(const sFDState& s, uint32_t cols, uint32_t rows, uint32_t* tiles, uint32_t room);
    // The blob's weight toward `target` (by 1/32 while further away), then
    // the histogram blended with blob B keeping its mass; with fewer than
    // two skin points the state is reset and nothing changes (status 1).
    static void ModifyColorHistogram(sFDState* s, uint32_t skinPoints, float target, uint32_t* hist,
                                     const float* blob);
    // The face-mask probability from the lower and upper faces' mean R/Y,
    // Y/255 and B/Y.
    static float MaskProbability(const float lower[3], const float upper[3]);
};

// The skin-only gains' weight: 3 / fps a frame toward 1 with faces, toward
// 0 without (`frameRate` 8.8 fps, 0 taken as 1).
float SkinWeightStep(float weight, bool faces, uint16_t frameRate);

// The skin samples' chroma, their weighted centroid (smoothed with the
// last one unless under flash) and spread.
struct sSkinPoint {
    float x, y;
};
struct sSkinState {
    uint8_t historyValid;
    float centroid[2], sum[2], spread;
};
// false (nothing changed) with fewer than two points.
bool SkinCentroid(sSkinState* s, const sSkinPoint* points, uint32_t count, bool underFlash);
// The white point of skin chroma `c` as the skin-to-white table's white
// points weighted by their skin point's distance (106 entries of white x,
// y, skin x, y, all x 256); false when no entry weighs.
constexpr uint32_t kSkinToWhiteEntries = 106;
bool MapSkinColorToWhite_probWeighted(const uint8_t* table848, const float c[2], float wp[2]);

// The skin-only gains (R, G, B, Q12) of spatial CCM and their weight;
// `faceWP` is the face white point, its x pulled toward the projection.
struct sSkinGains {
    float weight;
    float target[2];  // R and B of the last target, as floats
    uint32_t gain[3];
};
void calculateSkinOnlyWBGain(const CAWBAFE& core, sSkinGains* s, uint32_t fdStatus, float faceWP[2], float fdWeight,
                             uint16_t luxLevel);

}  // namespace awbfd
