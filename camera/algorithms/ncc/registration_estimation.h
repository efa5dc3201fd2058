// The NCC registration filter's estimation steps that stand alone: the
// keypoint count brought to 400, the consistency and validity tests of
// two frame-to-frame transforms, a transform re-expressed about another
// origin and scale, and the gating of the motion sensor's prediction
// (status, confidence, the transform kept). Transforms are row-major 3x3
// float matrices with h2 = tx and h5 = ty in pixels.
#pragma once
#include <stdint.h>

namespace ncc {

inline constexpr uint32_t kMaxKeys = 400, kFillFrom = 350;

struct sMat3 {
    float h[9];
    float tx() const { return h[2]; }
    float ty() const { return h[5]; }
};
inline constexpr sMat3 kIdentity = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};

// The keypoints (room for kMaxKeys in each list) thinned to 400 evenly,
// or, below 350, filled with a grid in the part of the image the points
// leave empty; the new count.
uint32_t adjustKeys(float* xs, float* ys, uint32_t n, uint32_t width, uint32_t height, uint32_t channel);

// 1 when A and B move alike (strict: translations from 6 pixels on are
// compared, else from 15).
int Consistent(const sMat3& a, const sMat3& b, bool strict);
// 1 when H is a plausible frame-to-frame motion; otherwise 0 and H is
// clamped (scales to [0.9, 1.1], shears to [-0.02, 0.02], translations to
// [-60, 60]).
int ValidClamp(sMat3& h);
struct sPoint {
    float x, y;
};
// H = S H S^-1 with S the scale s about the shift b - a, normalised by
// h8; false (H unchanged) when h8 vanishes.
bool MapHomographyMatrix(sPoint a, sPoint b, sMat3& h, float scale);

// What the lens service gave for a frame.
struct sFrameLens {
    float x, y;      // lens position
    int32_t height;  // lens height, rounded
    uint32_t status;
    bool valid;
};

// The prediction's gating between two frames.
struct sGateState {
    sMat3 accepted = kIdentity;  // Ha
    bool consistent[4] = {}, small[4] = {};
    bool heightUnchanged = false;  // the previous frame's
    bool predictionAvailable = false;
};
struct sGateInput {
    bool motionService = true, motionUnusable = false, tripod = false;
    uint64_t previousMiddle = 0, currentMiddle = 0;
    int homographyResult = 0;                           // the motion service's answer: negative failed
    sMat3 gyro = kIdentity, gyro2 = kIdentity;          // Hg and Hg2
    uint32_t channel = 0, frameNumber = 0, gain = 256;  // gain in 1/256
    sFrameLens previous = {}, current = {};
    float pixelSizeMm = 0.001f;
};
enum eStatus : uint32_t {
    kAccepted = 1,
    kInconsistent = 2,
    kNoKeys = 4,
    kNoCover = 5,
    kPrediction = 6,
    kMotionFailed = 10,
    kLensMoved = 11,
    kHistory = 12,
    kNoMotion = 14,
    kTimes = 17,
};
struct sGateResult {
    uint32_t status;
    float confidence;
    sMat3 gyro;      // Hg once gated
    bool tripod;     // the answer is final: identity at 0.9
    bool requested;  // the motion service's homography was asked for
};
sGateResult GatePrediction(const sGateInput& in, sGateState& state);

}  // namespace ncc
