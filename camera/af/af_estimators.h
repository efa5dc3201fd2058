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
};

// The filter-bank score matrices: bank b's score of step p and window w at
// index p x stride + w.
struct sFilterBankMatrixAFScores {
    uint64_t* bank[kFilters];
    void* unused[2];
    uint32_t* perWindow[4];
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
};

uint16_t tensorFocusLensPosition(AFEstimatorState& st, const sFilterBankMatrixAFScores& scores, unsigned long stride,
                                 const uint8_t* windowWeights, unsigned long windowCount, const uint16_t* positions,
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
uint16_t tensorSingleWinFocusLensPosPeakTracking(AFEstimatorState& st,
                                                 const sFilterBankHillTrackAFScoresPerFilter& scores,
                                                 const uint16_t* positions, unsigned long positionCount,
                                                 const MatrixFocusParameters& params, MatrixFocusDebug* debug,
                                                 bool wideBankSet, const SingleWindowContext& ctx);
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
