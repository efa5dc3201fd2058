// The focus hint: between scans, the watch over a channel's AF windows
// that arms a new one-shot scan once enough window weight has left its
// acceptable band (af_focus_bands.h) while staying stable. Seven-frame
// histories of each window's score and brightness (and, in version 3, of
// three blur measures), the gravity's motion and orientation, and the
// faces the statistics track. Plain functions over one channel's hint and
// band state; the focus filter gathers a frame's inputs and, on a hint,
// rebuilds the search positions and asks for a scan.
#pragma once
#include <stdint.h>

#include "camera/algorithms/af/af_focus_bands.h"
#include "camera/algorithms/af/af_search_positions.h"

namespace affilter {

inline constexpr uint32_t kMotionEntries = 32, kOrientationEntries = 8, kScanGravitySamples = 256;

// One channel's watch (the focus state's hint fields).
struct sFocusHint {
    // Motion and orientation.
    float gravity[3] = {}, previousGravity[3] = {};
    float motionRing[kMotionEntries] = {};
    uint32_t motionRingIndex = 0;
    uint8_t orientationRing[kOrientationEntries] = {};
    uint32_t orientationRingIndex = 0;
    uint8_t dominantOrientation = 0;
    float motionFactor = 0;
    float scanGravity[3][kScanGravitySamples] = {};
    uint32_t scanGravityCount = 0;
    float maxScanAngle = 0, maxScanAngleLimit = 0.044f, motionThreshold = 0.02f;
    float recentMotionMax = 0, recentMotionMin = 0;
    uint8_t hintMotion = 0;
    // Means and counters.
    int64_t scoreMean7[kBandWindows] = {}, scoreMean7Prev[kBandWindows] = {};
    float metricMean7[kBandWindows] = {}, metricMean7Prev[kBandWindows] = {};
    double blurMean7[kBlurMeasures][kBandWindows] = {}, blurMean7Prev[kBlurMeasures][kBandWindows] = {};
    float scoreStablePct = 7.0f, metricStablePct = 7.0f;
    float blurStablePct[kBlurMeasures] = {20.0f, 20.0f, 20.0f};
    uint8_t bandsSet = 0;
    uint32_t holdCount = 0, holdFrames = 3, historyFill = 0, historyLength = 7;
    uint32_t outsideFrames = 0, scoreStableFrames = 0, metricStableFrames = 0;
    uint32_t blurStableFrames[kBlurMeasures] = {};
    uint32_t triggerFrames = 5;
    float outsideRatio = 0.666f;
    uint64_t totalWeight = 0, outsideWeight = 0, scoreStableWeight = 0, metricStableWeight = 0;
    uint64_t blurOutsideWeight[kBlurMeasures] = {}, blurStableWeight[kBlurMeasures] = {};
    float scoreBandWiden = 1.0f, metricBandWiden = 5.0f;
    float totalGain = 1.0f;
    int16_t hintLux = 0;
    uint16_t hintFrameRate = 0;
    uint32_t bandGravityCount = 0;
    // Faces.
    uint8_t facePresent = 0, facePresentPrev = 0, faceEntered = 0;
    float faceSizeHistory7[2][kBandFrames] = {};
    float faceSizeMean[2] = {};
    uint8_t faceSizeSimilar = 0;
    uint32_t faceSizeSimilarPct = 80;
    double hintWidenFactor = 2.0;
    uint32_t hintWaitFactor = 2;
    // Timing and results.
    uint8_t hintSceneChange = 0, hintWordHigh = 0;
    uint64_t hintScanRequestTime = 0;
    uint8_t hintMasterChanged = 0;
    uint64_t lastScanStartTime = 0, hintStartTime = 0;
    uint32_t lastScanDurationUs = 0;
    uint64_t waitStartTime = 0, waitStopTime = 0;
    uint32_t waitElapsedUs = 0;
    uint32_t hintPdafFrameLimit = 15;
    // The phase-detection range rules' trend, accumulated range positions
    // and frames; the request mirrored to and seen from the other camera.
    uint8_t hintPdafTrend = 0;
    int16_t hintPdafAccum = 0;
    uint32_t hintPdafFrames = 0;
    uint8_t hintSlaveRequest = 0, hintSlaveRequestSeen = 0;
    // Versions 2 and 3 with time-of-flight focus: the means of its rows.
    int16_t tofMean7[kTofMeasures] = {}, tofMean7Prev[kTofMeasures] = {};
    // The step's timing of the watch: when a lock or capture stopped it
    // and how long it had run, when the hinted scan started, its delay
    // after the hint and whether phase detection was valid then.
    uint64_t hintStopTime = 0, hintScanStartTime = 0;
    uint32_t hintRunTimeUs = 0, hintScanDelayUs = 0;
    uint8_t hintScanPdafValid = 0;
};

// What one frame gives the watch. The AF record is the one the filter
// sent for the frame before (the frame's AF section as capture returns it).
struct sHintFrame {
    uint32_t version = 1;  // 1, 2 or 3
    uint64_t channel = 0;
    uint64_t now = 0;
    // Gravity, when the motion service answered.
    bool haveGravity = false;
    float gravity[3] = {};
    // The core: a one-shot, peak tracking or phase-detection focus runs.
    bool oneShot = false, peakTracking = false, pdaf = false;
    float maxScanAngle = 0;
    uint64_t scanStart = 0, scanStop = 0;
    uint32_t scanDurationUs = 0;
    // The frame's AF section.
    uint32_t focusActivity = 0;
    uint64_t windowScores[kBandWindows] = {};
    float windowLuma[kBandWindows] = {};
    uint16_t roiSnapshot[5] = {};
    // The statistics: windows in use, the face and floating windows.
    uint16_t windowsInUse = 0;  // bit per window 0..15 with a size
    uint32_t faceSizeWord = 0;
    uint16_t faceIndex = 0xFFFF, floatingIndex = 0xFFFF;
    // Version 3: object 0's four blur metrics per tile.
    float blur[kBandWindows][4] = {};
    // The frame's metadata and the filter's.
    float gains[3] = {};  // the three gain words
    float lux = 0;
    uint32_t frameRate = 0;  // 8.8
    uint8_t holdFlags[2] = {}, masterHoldFlags[2] = {};
    bool panning = false, waitForFocus = false;
    uint32_t focusNowKind = 0;
    bool multiCamEnable = false, hintTuningAlt = false, pdafValid = false, preferPdaf = false;
    uint8_t lastMasterCam = 1;
    uint32_t pdafStatus = 0;
    // Time-of-flight focus (versions 2 and 3): its mode this frame and the
    // last, the frame's target, upper and lower positions, its distance,
    // delta and two auxiliary rows, and the lens position of the AF record.
    bool tofAF = false, tofBlindSpot = false, tofDeltaValid = false;
    uint32_t tofMode = 0, tofModePrev = 0;
    uint16_t tofPositions[3] = {}, tofAux[2] = {}, lensPosition = 0;
    float tofDistanceT = 0, tofDelta = 0;
    // The version-3 window trace.
    bool debug = false;
};

// The tunings, set just before the hint of their version runs.
void UpdateFocusHintTuningV1(sFocusHint& h, sFocusBands& b, const sHintFrame& f);
void UpdateFocusHintTuningV3(sFocusHint& h, sFocusBands& b, const sHintFrame& f);
// One frame of the watch; true when it raised a hint (the watch then
// restarts, keeping its histories; the caller rebuilds the positions).
bool GetFocusHint(sFocusHint& h, sFocusBands& b, const sHintFrame& f);
// Restarts the watch; histories, means and bands stay.
void ResetFocusHintParams(sFocusHint& h);

// The watch into the host's metadata: the contrast-AF debug section's
// blocks of the watch (162,564 bytes; null skips them) and, with the blur
// metric on, the blur-AF debug section's first 5,104 bytes (null skips).
// The time-of-flight words and blocks and the blocks copied as stored are
// left as they are.
inline constexpr uint32_t kCbafDebugBytes = 162564, kBlurDebugHintBytes = 5104;
void UpdateFocusHintHostMetaData(const sFocusHint& h, const sFocusBands& b, const sSearchSetup& s, uint8_t* cbaf,
                                 uint8_t* blur, uint32_t bmrtEnable);

}  // namespace affilter
