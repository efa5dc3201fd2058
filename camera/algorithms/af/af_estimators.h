// The lens-position estimators of the contrast scan: the tensor estimator
// over filter-bank window scores and the matrix estimator over combined
// window scores, each with its early-out. No heap: scratch on the stack.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace af {

inline constexpr unsigned kWindows = 16;
inline constexpr unsigned kFilters = 10;
inline constexpr unsigned kScanEntries = 256;

enum eAFTensorBestPosSelectMode : uint32_t { BestWindow = 0, TopWindowsPercentile = 1, TopWindowsMedian = 2 };

struct MatrixFocusParameters {
    uint16_t positionPercentile = 75;
    uint16_t earlyOutDropCount = 2;
    uint16_t earlyOutDropRatio = 56;
    uint16_t windowValidityDrop = 20;
    int16_t defaultPosition = 42;
    float qualityFloor = 1000.0f;
    uint8_t altFloorEnable = 0;
    float altQualityFloor = 0;
    eAFTensorBestPosSelectMode bestPosSelectMode = TopWindowsPercentile;
    uint16_t configLux = 0;
    uint8_t limitBankSet = 0;
    uint16_t jitterLuxThreshold = 5;
    uint32_t tensorPositionCount = 0;
    uint8_t tensorPositions[kScanEntries] = {};
    float tensorPositionSteps[kScanEntries] = {};
    uint16_t qualityPercentile = 75;
    uint8_t ptMinStepEnable = 0;
    uint8_t farStartMediumStep = 0;
    uint8_t blurSpreadMode = 0;
};

struct MatrixFocusDebug {
    uint32_t windowPeak[kWindows];
    uint8_t windowWeight[kWindows];
    uint8_t windowIndex[kWindows];
    uint16_t scanPositions[20];
    uint64_t bankScores[320];
    int16_t finalPosition;
    uint16_t estimateWindowCount;
    uint16_t scanPositionCount;
    uint32_t bestWindow;
    uint8_t windowValid[kWindows];
    uint32_t estimatorKind;
    double bankQuality[kFilters][kWindows];
    uint32_t windowBestBank[kWindows];
    uint8_t earlyOutFlags[kFilters];
    uint8_t earlyOutDropCounters[kFilters];
    uint64_t earlyOutTotals[kFilters];
    double blurWindowValues[4][kWindows];
    struct {
        uint8_t flags[2];  // blur metrics 0 and 1 dropped enough
        uint8_t counters[2];
        double totals[2];
    } sharpnessEarlyOut;
};

// The filter-bank score matrices: bank b's score of step p and window w at
// index p x stride + w.
struct sFilterBankMatrixAFScores {
    uint64_t* bank[kFilters];
    void* unused[2];
    uint32_t* perWindow[4];
};

// The AF-tile and blur-tile histories: per step 16 tiles of 4 objects, the
// value of step p, tile t and object o at index 64 x p + 4 x t + o.
inline constexpr unsigned kTileObjects = 4, kTileStride = 64;
inline constexpr unsigned kTileHistoryEntries = kTileStride * kScanEntries;
struct sFilterBankAFTileScores {
    const uint64_t* bank[kFilters];
};
struct sBlurMTileScores {
    const double* blur[4];
};

// Per filter bank the score of each one-shot scan step (256 at most).
struct sFilterBankScanPosAFScores {
    const uint64_t* bank[kFilters];
};

// Per filter bank the score of each peak-tracking history step.
struct sFilterBankHillTrackAFScoresPerFilter {
    static constexpr unsigned kSteps = 65;
    uint64_t bank[kFilters][kSteps];
};

// What the single-window estimators read of the core beside the scores.
struct SingleWindowContext {
    bool faceRegion;
    bool restartOnWindowChange;
};

// The core's fields the estimators write.
struct AFEstimatorState {
    int32_t matrixModeWindowID = -1;
    uint32_t matrixModeWindowList[kWindows] = {};
    int16_t matrixModeOverrideDefaultPosition = -1;
    bool matrixModeUsedOverrideDefaultPosition = false;
    uint8_t earlyOutDropCounter[kFilters] = {};
    uint8_t blurEarlyOutDropCounter[2] = {};
};

uint16_t tensorFocusLensPosition(AFEstimatorState& st, const sFilterBankMatrixAFScores& scores, unsigned long stride,
                                 const uint8_t* windowWeights, unsigned long windowCount, const uint16_t* positions,
                                 unsigned long positionCount, const MatrixFocusParameters& params,
                                 MatrixFocusDebug* debug, bool wideBankSet, bool forceAllWindows);
// The tensor estimate over one object's AF tiles, banks 0 to 3; an object
// past 3 is no estimate.
uint16_t tensorFocusLensPositionAFTiles(AFEstimatorState& st, uint16_t object, const sFilterBankAFTileScores& scores,
                                        const uint8_t* tileWeights, unsigned long tileCount, const uint16_t* positions,
                                        unsigned long positionCount, const MatrixFocusParameters& params,
                                        MatrixFocusDebug* debug, bool wideBankSet, bool forceAllWindows);
bool tensorFocusEarlyOut(AFEstimatorState& st, const sFilterBankMatrixAFScores& scores, unsigned long stride,
                         const uint8_t* windowWeights, unsigned long windowCount, unsigned long positionCount,
                         const MatrixFocusParameters& params, MatrixFocusDebug* debug, bool wideBankSet);
uint16_t matrixFocusLensPosition(AFEstimatorState& st, const uint64_t* scores, unsigned long stride,
                                 const uint8_t* windowWeights, unsigned long windowCount, const uint16_t* positions,
                                 unsigned long positionCount, const MatrixFocusParameters& params,
                                 MatrixFocusDebug* debug);
// The peak of the per-step average of the windows' maximum values (the
// first per-window history) leaving each step's largest out; 0 for none.
uint16_t vorlexFocusLensPosition(const sFilterBankMatrixAFScores& scores, unsigned long stride,
                                 unsigned long windowCount, const uint16_t* positions, unsigned long positionCount);
// The one-window estimate: the bank with the clearest peak, its peak (0
// when outside 1..255), and `matrixModeUsedOverrideDefaultPosition` set
// when its quality is below the floor in force.
uint16_t tensorSingleWinFocusLensPos(AFEstimatorState& st, const sFilterBankScanPosAFScores& scores,
                                     const uint16_t* positions, unsigned long positionCount,
                                     const MatrixFocusParameters& params, MatrixFocusDebug* debug, bool wideBankSet,
                                     const SingleWindowContext& ctx);
// A scan whose scores rose to its end in the bank that fell the most from
// it (over the banks the one-window estimate judges): that bank's fit at
// the end (`PeakPredictGaussAtEnd`) when its fall makes the quality
// floor, else 0.
uint16_t tensorSingleWinEndPeak(const sFilterBankScanPosAFScores& scores, const uint16_t* positions,
                                unsigned long positionCount, float qualityFloor);
uint16_t tensorSingleWinFocusLensPosPeakTracking(AFEstimatorState& st,
                                                 const sFilterBankHillTrackAFScoresPerFilter& scores,
                                                 const uint16_t* positions, unsigned long positionCount,
                                                 const MatrixFocusParameters& params, MatrixFocusDebug* debug,
                                                 bool wideBankSet, const SingleWindowContext& ctx);
// The blur-metric estimate over one object's blur tiles: per tile the
// metric with the best Gaussian fit, the percentile of their peaks (for
// the face object in a restarting scan, no estimate when the peaks spread
// wide). Always marked as a fallback estimate; 0 for no estimate.
uint16_t tensorFocusLensPositionBlurM(AFEstimatorState& st, uint16_t object, const sBlurMTileScores& scores,
                                      const uint8_t* tileWeights, unsigned long tileCount, const uint16_t* positions,
                                      unsigned long positionCount, const MatrixFocusParameters& params,
                                      MatrixFocusDebug* debug, const SingleWindowContext& ctx);
// True when enough tile weight has dropped on blur metric 0 or 1.
bool tensorBlurMSharpnessEarlyOut(AFEstimatorState& st, uint16_t object, const sBlurMTileScores& scores,
                                  const uint8_t* tileWeights, unsigned long tileCount, unsigned long positionCount,
                                  const MatrixFocusParameters& params, MatrixFocusDebug* debug);
// The tensor estimate over thirteen curves per window: the ten filter
// banks and the three blur metrics of the blur tile at the same place
// (`excludeBlurMetrics`: the banks only), judged by their Gaussian fits.
uint16_t tensorFocusLensPositionHybrid(AFEstimatorState& st, uint16_t blurObject, const sBlurMTileScores& blurScores,
                                       const sFilterBankMatrixAFScores& banks, unsigned long stride,
                                       const uint8_t* windowWeights, unsigned long windowCount,
                                       const uint16_t* positions, unsigned long positionCount,
                                       const MatrixFocusParameters& params, MatrixFocusDebug* debug,
                                       bool forceAllWindows, bool excludeBlurMetrics);
// The same over one object's AF tiles (banks 0 to 3) and blur tiles.
uint16_t tensorFocusLensPositionHybridAFTiles(AFEstimatorState& st, uint16_t blurObject,
                                              const sBlurMTileScores& blurScores, uint16_t tileObject,
                                              const sFilterBankAFTileScores& tileScores, const uint8_t* tileWeights,
                                              unsigned long tileCount, const uint16_t* positions,
                                              unsigned long positionCount, const MatrixFocusParameters& params,
                                              MatrixFocusDebug* debug, bool forceAllWindows, bool excludeBlurMetrics);
bool matrixFocusEarlyOut(const uint64_t* scores, unsigned long stride, const uint8_t* windowWeights,
                         unsigned long windowCount, unsigned long positionCount, const MatrixFocusParameters& params);

// The estimators' exchange sort, descending by key; equal keys end in the
// order its exchanges give, which callers rely on.
template <typename T, typename Key>
void ExchangeSortDescending(T* e, unsigned n, Key key) {
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = 0; j < n; ++j)
            if (key(e[j]) < key(e[i])) {
                T t = e[i];
                e[i] = e[j];
                e[j] = t;
            }
}

}  // namespace af
