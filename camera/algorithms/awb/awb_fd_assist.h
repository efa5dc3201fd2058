// The face assist of white balance: per statistics tile a face
// probability that faces raise and time lowers, the skin samples of the
// tiles above its threshold, a synthetic white blob added to the chroma
// histogram with a rate-limited weight, the face-mask test that keeps
// masked lower faces out, and the skin-only gains blended in and out over
// a third of a second.
#pragma once
#include <stdint.h>

#include "camera/foundation/records/awb_face_state.h"

class CAWBAFE;

namespace awbfd {

// A face box in statistics tiles (fractions allowed) with its area in
// detector pixels. A face whose mask probability reaches the threshold
// keeps the tiles of its lower part that look masked against its upper
// face (`ref`) out of the raise; `axis` is its direction down the face
// (rows, columns) per box height and width, about centre (cx, cy).
struct sFaceBox {
    float x0, y0, x1, y1;
    uint64_t area;
    float maskProb = 0;
    float cx = 0, cy = 0, axis[2] = {};
    float ref[3] = {};
};

struct sSkinPoint {
    float x, y;
};

// A tile's colour (R, Y, B means) as the mask test weighs it: R/Y, Y/255,
// B/Y with Y at least 1.
void MaskFeatures(const float rgb[3], float out[3]);

class CAWBAFEFDAssist {
public:
    virtual ~CAWBAFEFDAssist() = default;
    // Decay, then each face whose area x 4 exceeds the selected face's
    // raises the tiles it covers by round(40 x covered fraction), at most
    // 255 (`selected` < 0: no face counts). `tileRGB` (row-major, kGrid
    // wide) is what the mask test reads; null: no tile is kept out.
    static void UpdateFDTileProbTable(sFDState* s, const sFaceBox* faces, uint32_t count, int32_t selected,
                                      uint32_t cols, uint32_t rows, const float (*tileRGB)[3] = nullptr);
    // The tiles above the threshold, row-major, at most `room`.
    static uint32_t SkinTiles(const sFDState& s, uint32_t cols, uint32_t rows, uint32_t* tiles, uint32_t room);
    // The blob's weight toward `target` (by 1/32 while further away), then
    // the histogram blended with blob B keeping its mass; with fewer than
    // two skin points the state is reset and nothing changes (status 1).
    static void ModifyColorHistogram(sFDState* s, uint32_t skinPoints, float target, uint32_t* hist, const float* blob);
    // The face-mask probability from the lower and upper faces' mean R/Y,
    // Y/255 and B/Y.
    static float MaskProbability(const float lower[3], const float upper[3]);
    // The mask test over a face box's tiles: the upper face's means into
    // `ref`, the probability returned (0 without both parts).
    static float FaceMaskDetection(const sFaceBox& box, const float (*tileRGB)[3], uint32_t cols, uint32_t rows,
                                   float ref[3]);
    // The white blob: the white kernel centred on `wp`, sampled at every
    // bin centre.
    static void calculateWhiteColorHist(const float wp[2], float* blob);

    // The frame's working colours: each tile's mean, the face windows',
    // the skin samples' chroma, and the blob.
    static constexpr uint32_t kMaxSkin = kTiles + 2;
    float tileRGB[kTiles][3] = {};
    float windowRGB[2][3] = {};
    uint32_t windows = 0;
    sSkinPoint skinPoints[kMaxSkin] = {};
    float blob[kBins * kBins] = {};
};

// The skin-only gains' weight: 3 / fps a frame toward 1 with faces, toward
// 0 without (`frameRate` 8.8 fps, 0 taken as 1).
float SkinWeightStep(float weight, bool faces, uint16_t frameRate);

// The skin samples' weighted centroid and spread into `s`; false (nothing
// changed) with fewer than two points.
bool SkinCentroid(sSkinState* s, const sSkinPoint* points, uint32_t count, bool underFlash);
// The white point of skin chroma `c` as the skin-to-white table's white
// points weighted by their skin point's distance (106 entries of white x,
// y, skin x, y, all x 256); false when no entry weighs.
constexpr uint32_t kSkinToWhiteEntries = 106;
bool MapSkinColorToWhite_probWeighted(const uint8_t* table848, const float c[2], float wp[2]);
// The white point of the entries whose skin point lies within the skin
// kernel of `c` (3 bins each way in x, 5 in y), weighted by the kernel;
// `distance` the nearest skin point's distance, bins (1000 with none).
bool MapSkinColorToWhite_weighted(const uint8_t* table848, const float c[2], float wp[2], float* distance);
// The six three-point curves of the blob weight and the skin weights.
enum eFDCurve { kCurveSkin, kCurveTable, kCurveCount, kCurveSpread, kCurveDistance, kCurveOverlap };
float FDCurve(eFDCurve which, float in);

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
