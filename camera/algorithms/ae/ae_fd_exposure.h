// The face-aware exposure computation: once per frame it turns the tile
// statistics, the luma histogram and the frame's faces and bodies (through
// the channel's tracker) into the exposure average and target that replace
// the plain scene metering. All memory between frames lives in the caller's
// state record, one per channel. And the motion estimate that shares the
// state: a global Lucas-Kanade shift between two 24 x 32 luma grids.
#pragma once
#include <stdint.h>

#include "camera/algorithms/ae/ae_fd_tracker.h"
#include "camera/algorithms/ae/ae_maps.h"

namespace aecore {

enum eFDStatus : uint16_t {
    FD_STATUS_INIT = 0,
    FD_STATUS_NEW = 1,
    FD_STATUS_CONFIRMING = 2,
    FD_STATUS_DETECTED = 3,
    FD_STATUS_LOST = 4,
    FD_STATUS_FADING = 5,
};

// The face metering parameters, as the host sets them.
struct sCAEFDExposureParameters {
    int16_t defSceneTgt, lowKey, highKey, minKeyScale, maxKeyScale, darkOutliers, brightOutliers, faceTarget,
        maxFaceWeight, lowPercentile, centrePercentile, highPercentile;
};
static_assert(sizeof(sCAEFDExposureParameters) == 24);

struct sCAEFDExposureState {
    static constexpr uint32_t kMotionRows = 24, kMotionCols = 32;
    uint16_t histogram[256];
    uint16_t frameCount, status;
    int16_t prevFaceTarget;
    uint16_t faceSceneWeight, prevSceneAverage;
    float prevSceneAverageF, prevFaceAverage;
    uint16_t prevAeAverage;
    float prevAeAverageF;
    uint16_t detectionCount, lossCount;
    uint64_t prevEIT;
    uint8_t prevHistCentre;
    float prevLtmRatio;
    uint16_t motionGrid[kMotionRows * kMotionCols];
    uint32_t lastMotionFrame;
};

struct sNonFilterParameters {
    uint32_t aeAverage, aeTarget, sceneAverage, sceneTarget, faceAverage, faceTarget, faceWeight;
};

struct sFDAEExposureDebugParams {
    int32_t w[12];
};

struct sCAEFDDeepShadowOutput {
    float contrastIn, contrastOut;
};

// The frame's detections as the exposure core reads them.
struct sDetectionNode {
    static constexpr uint32_t kFaces = 16, kObjects = 10;
    uint64_t timestamp;  // microseconds
    uint32_t zerxID;
    uint32_t faceCount;
    _sROIItem faces[kFaces];
    uint32_t orientation;
    uint32_t objectCount;
    _sROIItemObject objects[kObjects];
    uint32_t selected;  // valid below 10
};

struct sFDExposureArgs {
    const uint32_t* luma16;
    const uint32_t* weights16;
    s3AMapSize size16;
    const uint32_t* luma32;
    const uint16_t* weights32;
    s3AMapSize size32;
    const uint32_t* histogram;  // 256 bins
    bool bracketing;
    const sDetectionNode* node;
    sBTRect cameraControlROI;
    uint64_t EIT;
    bool reset;
    sCAEFDExposureState* state;
    const sCAEFDExposureParameters* params;
    sFDAEExposureDebugParams* debug;
    sCAEFDDeepShadowOutput* deepShadow;
    uint32_t* aeAverage;
    uint32_t* aeTarget;
    uint32_t nonFilteredSceneTarget;
    int32_t prevFilteredKeyScale;
    sNonFilterParameters* nonFiltered;
    bool highlightBoost, flashCapture;
    uint16_t lux;
    sBodyDebug* bodyDebug;
    bool* firstFrame;
    uint8_t channel, previewMaster, statsMaster;
    float faceWeightMultiplier;
    float* ltmFaceAdjRatio;
    bool flashWeights;
    uint32_t debugFlags;
};

// What one call found beyond its outputs (read by tests and traces).
struct sFDExposureReport {
    float sceneAverage, faceAverage, ramping, expoCh;
    uint32_t sceneTarget, faceWeight, weightAfterStep4, blend, steps;
    int32_t keyScale, filteredKeyScale;
    int32_t lowBin, centreBin, highBin;
    float hYCh;
    uint32_t faces, bodies;
};

void computeExposureParameters(const sFDExposureArgs& a, sFDExposureReport* report = nullptr);
int32_t computeTrimmedSceneKeyScale(const uint32_t* histogram, uint32_t bins, uint32_t countThreshold, uint32_t lux);
uint32_t sqrti(uint32_t x);
void setZERXv2DebugFlags(uint32_t channel, uint32_t flags);
// The debug overlay's scene maps (at entry) and the face histories (at the
// end of each call) while its face flag is set; channels 0 to 4.
void publishFDAEMaps(const sFDExposureArgs& a);
void publishFDAEHistories(uint32_t channel, float faceAverage, uint64_t EIT, int32_t blend,
                          const sNonFilterParameters& nf, bool trace = false);

// The motion estimate: map holds `n` 16-bit elements per tile, tiles in rows
// of 32, element 3 the luma; a flat grid reports no motion.
void computeMotionParameters(const uint16_t* map, uint32_t n, sCAEFDExposureState* state, float* dx, float* dy,
                             bool* valid);
int computeLKOF(float* u, float* v, const float* previous, const float* current, uint32_t rows, uint32_t cols);

}  // namespace aecore
