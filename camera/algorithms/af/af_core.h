// The contrast auto-focus core of one AF channel: the scan plan, the
// per-frame intake of window scores, the one-shot contrast scan over fixed
// search positions and its end at the estimators' lens position. Its AF
// filter drives it frame by frame on the filter's task.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/algorithms/af/af_debug.h"
#include "camera/algorithms/af/af_estimators.h"
#include "camera/foundation/records/af_metadata.h"
#include "camera/algorithms/af/af_peak_steps.h"
#include "camera/algorithms/af/af_position.h"
#include "camera/algorithms/af/af_stats_record.h"
#include "camera/algorithms/blurm/blurm_output.h"
#include "framework/object/object.h"

struct CPDAFResult;

class CSensorTuningParam;
struct sMetaData;

namespace af {

inline constexpr unsigned kTileEntries = 16384;
inline constexpr unsigned kGravitySamples = 65;   // at the scan's first positions
inline constexpr size_t kHistoryBytes = 2850816;  // the history buffers of one channel

enum OneShotState : uint32_t {
    kOneShotIdle = 0,
    kOneShotScanning = 1,
    kOneShotFinished = 2,
    kOneShotFocused = 3,
    kOneShotRequested = 4,
    kOneShotJitter = 5,
    kOneShotBlurWait = 7,
};

// The frame's scores the scan works on, as the generation's score
// computation leaves them: combined (index 0) and per filter 1..10 (score
// slot f - 1), per window in use (packed) and for the frame's region.
struct AFFrameScores {
    uint64_t windowScore[kFilters + 1][kWindows];
    uint64_t score[kFilters + 1];
    uint32_t windowValue[4][kWindows];  // the four window focus values, packed
};

// What the scan reads of the frame's own record.
struct AFFrameInputs {
    uint16_t lensPosition;
    uint32_t frameRate;    // 8.8 frames per second
    int16_t stepSizes[3];  // small, medium, large, from the frame's AF record
    float lensStepMicrons;
    float lux;
    int32_t narrowCentre;
    uint32_t timeWord;  // the lens position a narrow scan centres on
};

// Per window index: what the score computation derived of its record.
struct AFWindowState {
    float percent[5];  // the four planes, the valid pixels
    uint8_t normalise, inUse;
    float means[5];
    uint32_t focusValues[4];
    float planeWeights[6];  // triple A over planes 1, 0, 2; triple B over 1, 3, 2
};

// The adaptive scan's step sizes and the focus curve they follow (filters
// 3 and 4 over the last three positions).
struct AdaptiveSteps {
    int16_t minStep, midStep, maxStep, increment, cur;
    int8_t direction;
    uint8_t counter, slowdown, counterLimit, peakPassedTwice;
    uint64_t stepScore, prevStepScore, maxStepScore;
    double curveA[3], curveB[3];
    int32_t pos[3];
    double slopeA, slopeB, curvA, curvB, prevSlopeA, prevSlopeB;
};

// The blur curve's step state, beside the focus curve's.
struct BlurSteps {
    int16_t step;
    uint8_t counter, slowdown;
    bool slowdownHint, peakPassed;
    double value0, prevValue0, value2, prevValue2, value3, prevValue3, maxValue0;
    double curveV1[3], curveV0[3], curveDiff[3];
    int32_t pos[3];
    double slopeA, slopeB, slopeDiff, curvA, curvB, prevSlopeA, prevSlopeB, prevSlopeDiff;
    double lineSlope, lineIntercept, zeroCross;
};

struct ScanFlags {
    bool newStats = false;
    bool vorlex = false;
    bool curveStep = false;
    bool jitterAF = false;
    bool tiles = false;
    bool blurM = false;
    bool narrow = false;
    bool restricted = false;
    bool instant = false;
    uint8_t directionHint = 0;  // the jitter's: 1 up, 2 down, else from the lens position
};

// The jitter phase: three measurements at and beside the lens position
// whose slopes decide the scan's direction and start.
struct JitterState {
    uint32_t state;
    uint16_t centre, startPos, positions[3], lensTarget;
    int16_t step, direction, fineStepRef, measureIndex;
    double slopes[4][kWindows];  // filter 3, filter 4, blur value 0, blur value 1
    float weightsA[kWindows], weightsB[kWindows];
    float voteSums[8];  // falling, rising: filter 3, filter 4, blur values 0 and 1
    bool decided, startAtZero, startAt255, continueFromJitter, skipNextStepUpdate;
    uint64_t scores[2][3][kWindows];  // filters 3 and 4 per jitter index and window
};

enum ePeakTrackingAFState : uint32_t {
    kPtIdle = 0,
    kPtStart = 1,
    kPtReverse = 2,
    kPtContinue = 3,
    kPtGroup = 4,
    kPtReturn = 5,
    kPtFineFromGroup = 6,
    kPtFineHere = 7,
    kPtFine = 8,
    kPtFinalMove = 9,
    kPtArrived = 10,
    kPtStore = 11,
};

// What one peak-tracking frame is asked to do.
struct PeakTrackingFlags {
    bool slowSpeed = false;
    uint16_t lux = 0;
    bool newStats = false, newPeakTracking = false, tiles = false, blurM = false;
    unsigned directionHint = 0;  // 1 up, 2 down, else from the lens position
    unsigned speedIndex = 0;
    bool usePdafRegion = false, returnToLast = false;
};

// The frame's scores one peak-tracking measurement keeps: combined, the ten
// filters and the blur object's four values.
struct PeakTrackingScores {
    uint64_t score[kFilters + 1];
    double blur[4];
};

// Continuous focus: coarse groups of three positions, a fine phase past the
// peak, and the bounded move to the estimate.
struct PeakTrackingState {
    static constexpr unsigned kGroup = 3, kSteps = sFilterBankHillTrackAFScoresPerFilter::kSteps;
    uint32_t state, type;
    bool goToPeakActive;
    uint32_t coarseStep, fineStep, step, speedOverride;
    uint16_t groupCount, groupPositions[kGroup];
    int16_t groupIndex;
    uint8_t groupRounds, boundaryHits;
    int16_t direction;
    uint16_t nextPos, targetPos, lastPos;
    PeakTrackingScores group[kGroup], groupMax, groupMin, peak, prev;
    int16_t groupMaxIndex, groupMinIndex;
    uint64_t groupWindows[kGroup][kFilters + 1][kWindows];  // per group index the windows' scores
    float groupGravity[3][kGroup];
    double groupBlurTiles[kGroup][4][4][16];         // per group index the blur values (metric, object, tile)
    uint64_t groupAFTiles[kGroup][kFilters][4][16];  // and the AF-tile scores
    uint64_t historyScores[kSteps];
    sFilterBankHillTrackAFScoresPerFilter hill;
    double hillBlur[4][kSteps];
    uint16_t historyPositions[kSteps];
    uint32_t historyCount, fineSteps;
    bool blurWaiting, blurTimedOut;
    uint64_t blurMissingSince;
};

class CAFAFE : public CObject {
public:
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* pointer);
    CAFAFE(const char* name, CObject* parent);
    ~CAFAFE() override;
    CAFAFE(const CAFAFE&) = delete;
    CAFAFE& operator=(const CAFAFE&) = delete;
    void Info() const override;

    void Initialize();
    void Reset() { Initialize(); }
    // Once per channel; false (and no buffers) when the heap refuses.
    bool AllocateAFHistoryBuffers(unsigned size);
    bool HistoryAllocated() const { return mHistory != nullptr; }

    void SetInitialPosition(uint16_t pos);
    // The frame's statistics buffer (and a second one, may be null) with
    // their lengths; false, nothing taken, for a buffer too short for its
    // window records.
    bool SetStats(const _FE_3A_Stats_Ridez* stats, uint64_t bytes, const _FE_3A_Stats_Ridez* stats2 = nullptr,
                  uint64_t bytes2 = 0);
    // The frame's AF record as the focus filter filled it, and the frame's
    // own record (rate, lux).
    void SetFrame(const sAFMetaData& af, const sMetaData& frame);
    // The generation's score computation; nothing here.
    virtual void ComputeWeightedAFScore(sCIspMetaDataSharedAF* host, CSensorTuningParam* tuning, bool newStats,
                                        bool aftEnable, bool blurTiles, bool vorlex);
    // The frame's blur-metric output (null: none); the core reads it during
    // the frame's calls only.
    void SetBlurMStats(const sBlurMOutput* out) { mBlur = out; }
    // The blur object the scan follows: 1 (face) before 2 (tap) before 0.
    uint16_t SetBlurMObjectIdForAf();
    // The blur output was measured where the frame's lens is.
    // The face's AF tiles are used: object 1's tiles are on and the active
    // window spans at least 10.8 tile diagonals.
    bool decideAFTile4FD(bool enable) const;
    bool decideBlurMDataValid() const { return mBlur && mBlur->LensPosition() == mInput.lensPosition; }
    // The blur-metric synchronisation's start and stop time codes and its
    // length in us.
    void GetAFScanBlurmSyncTimes(uint64_t* start, uint64_t* stop, uint32_t* durationUs);
    bool BlurTimedOutDuringScan() const { return mBlurTimeoutScan; }
    bool BlurTimedOutAtEnd() const { return mBlurTimeoutEnd; }
    uint16_t BlurLensPosition(unsigned k) const { return k < kScanEntries ? mBlurLens[k] : 0; }
    double BlurObjectHistory(unsigned metric, unsigned object, unsigned k) const {
        return metric < 4 && object < 4 && k < kScanEntries ? mBlurObjHistory[metric][object][k] : 0;
    }
    void SetSlaveWindowID(int32_t id) { mSlaveWindow = mLastSlaveWindow = id; }
    void ResetSlaveWindowID() { mSlaveWindow = -1; }
    uint8_t ActiveWindowCount() const { return mActiveWindows; }
    const AFFrameScores& FrameScores() const { return mFrame; }
    void SetWindowWeight(const uint8_t w[kWindows]);
    void GetWindowWeight(uint8_t w[kWindows]) const;
    // False for more than 256 positions, or while a scan runs.
    bool SetSearchPosition(const uint8_t* pos, uint16_t n);
    void GetSearchPosition(uint8_t* pos, uint16_t& n) const;
    void SetEarlyOutParam(uint8_t enable, uint8_t force, uint8_t count, uint8_t ratio);
    void GetEarlyOutParam(uint8_t* enable, uint8_t* force, uint8_t* count, uint8_t* ratio) const;
    void PeakPredictionEnable(bool on) { mPeakPrediction = on; }
    // False for a mode other than 0 (weighted sum) and 1 (matrix).
    bool FocusModeSet(uint16_t mode);
    void FocusModeGet(uint16_t* mode) const { *mode = mFocusMode; }
    void FocusPosOverride(uint16_t pos) { mFocusPosOverride = pos; }
    void EnableContinuousFocus(bool on);
    void MatrixModeConfigSet(uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint16_t e);
    void MatrixModeConfigGet(uint16_t* a, uint16_t* b, uint16_t* c, uint16_t* d, uint16_t* e) const;
    // Negative: none; a position past the lens's range is its end.
    void MatrixModeOverrideDefaultPosition(int16_t pos);
    bool MatrixModeUsedOverrideDefaultPosition() const { return mEst.matrixModeUsedOverrideDefaultPosition; }
    int32_t MatrixModeWindowIDGet() const { return mEst.matrixModeWindowID; }
    void MatrixModeWindowIDReset() { mEst.matrixModeWindowID = -1; }
    const MatrixFocusDebug& MatrixModeDebug() const { return mDebug; }
    MatrixFocusParameters& Parameters() { return mParams; }

    // The table stays the caller's; null restores the built-in one.
    void SetPeakTrackingSpeedTable(const sFocusPeakTrackingSpeedTable* t) { mSpeedTable = t; }
    const sFocusPeakTrackingSpeedTable* PeakTrackingSpeedTable() const { return mSpeedTable; }

    // Phase detection: the target filtered every frame, the lens moved
    // towards it while that operation runs; true when the lens must move.
    void UpdatePDAF(const sLCStatus& lc, const CPDAFResult& result);
    bool ProcessPDAF(const sLCStatus& lc, const CPDAFResult& result);
    bool IsPDAFInProcess() const { return (mPdafState == 2 || mPdafState == 3) && mPdafRunFlag; }
    void ResetPdafState() { mPdafState = 0, mPdafRunFlag = 0; }
    uint32_t PdafState() const { return mPdafState; }
    float PdafFilteredTarget() const { return mPdafFilteredTarget; }
    float PdafRawTarget() const { return mPdafRawTarget; }
    uint16_t PdafTargetPos() const { return mPdafTargetPos; }
    // Positions set by the host (manual) or by another channel (follow).
    void ManualPositionSet(unsigned id, uint16_t pos, bool clearHistories);
    void ProcessManualPosition(bool newStats);
    bool IsManualPositionInProcess() const { return mManualState != kPositionIdle; }
    void FollowPositionSet(uint16_t pos, bool clearHistories);
    void ProcessFollowPosition(bool newStats);
    bool IsFollowPositionInProcess() const { return mFollowState == kPositionSet || mFollowState == kPositionMoving; }
    uint32_t ManualStateGet() const { return mManualState; }
    uint32_t FollowStateGet() const { return mFollowState; }
    uint32_t ManualRequestId() const { return mManualRequestId; }
    // The manual operation's getter; the host record may be null.
    void GetManualPositionMetaData(sAFMetaData* md, sCIspMetaDataSharedAF* host);
    const LastFocusResult& LastFocus() const { return mLastFocus; }

    // Continuous focus, once per frame while it runs; `meta` gives the
    // frame rate (may be null), `lensPos` the frame's lens position.
    void PeakTrackingAFStart(uint32_t type, bool unused = false);
    void ProcessPeakTrackingAF(const PeakTrackingFlags& f, const sMetaData* meta, uint16_t lensPos);
    bool IsPeakTrackingFocusInProcess() const { return mPt.state != kPtIdle; }
    const PeakTrackingState& PeakTracking() const { return mPt; }
    // The peak-tracking getter; the host record may be null.
    void GetPeakTrackingMetaData(sAFMetaData* md, sCIspMetaDataSharedAF* host, bool tofAFEnable = false,
                                 uint32_t tofAFMode = 0);

    bool CanSetOneShotSearchPositions() const {
        return mOneShotState == kOneShotIdle || mOneShotState == kOneShotRequested;
    }
    bool IsOneShotFocusInProcess() const { return mOneShotState != kOneShotIdle; }
    bool AbortFocus();

    void SingleAF(bool restartOnChange);
    void StartSingleAF();
    void RestartSingleAF(bool restartOnChange, const ScanFlags& flags);
    void ProcessSingleAF(const ScanFlags& flags);
    // False, nothing taken, for more than 16 pairs.
    bool SetOneShotJitterWinWeights(const float* a, const float* b, uint16_t n);
    const JitterState& Jitter() const { return mJitter; }
    bool RestartedOnce() const { return mRestartedOnce; }
    void GetAfMaxScanAngle(float* angle) const {
        if (angle) *angle = mMaxGravityAngle;
    }
    uint32_t ScanTimeStamp(unsigned k) const { return k < kScanEntries ? mTimeStamps[k] : 0; }
    // Stores the tensor estimators' settings; false, nothing taken, for
    // more than 256 positions.
    bool TensorModeConfigSet(float qualityFloor, bool altFloorEnable, float altQualityFloor,
                             eAFTensorBestPosSelectMode mode, uint16_t configLux, bool limitBankSet,
                             uint16_t jitterLuxThreshold, const uint8_t* positions, unsigned n,
                             uint16_t qualityPercentile, bool ptMinStep, bool farStartMediumStep, uint8_t blurSpread);
    void MatrixModeDebugGet(uint32_t* windowPeak, uint8_t* weight, uint8_t* index, uint16_t* positions,
                            uint64_t* bankScores, uint16_t* finalPosition, uint16_t* windowCount,
                            uint16_t* positionCount) const;
    // 1 (matrix, every window weighted), 0 or 2 (a face region); stored.
    int32_t GetSingleAFRoiType();
    // The last scan's start and stop time codes and its length in us.
    void GetAFScanTimes(uint64_t* start, uint64_t* stop, uint32_t* durationUs);

    // The lens position wanted now: the next scan position while scanning.
    uint16_t LensRequest() const;
    uint16_t BestScanPos() const { return mBestScanPos; }
    // True once, when a finished scan has reached its position.
    bool TakeFocusDone();
    // The one-shot (and no-mode) getter; the host record may be null. With
    // both hand-over flags (the adaptive steps and the jitter) a running
    // jitter reports its own target. The time-of-flight mode names a scan
    // it restricts or replaces.
    void GetMetaData(sAFMetaData* md, sCIspMetaDataSharedAF* host, bool handOverA = false, bool handOverB = false,
                     bool tofAFEnable = false, uint32_t tofAFMode = 0);
    // The phase-detection getter: the lens controller's position of the
    // last result is the one reported; done once the result locks.
    void GetPDAFMetaData(sAFMetaData* md, sCIspMetaDataSharedAF* host, bool tofAFEnable = false,
                         uint32_t tofAFMode = 0);
    void GetScanHistoryMetaData(sCIspMetaDataSharedAF* host) const;
    // The debug sections (either may be null): nothing without the host
    // record or the history buffers. `frame` is the frame's AF record
    // copy (may be null); debugSelect's high byte asks for the blur one.
    void GetNewStatsScanHistoryMetaData(sCIspMetaDataSharedAF* host, sCIspMetaDataSharedCBAFDebug* cbaf,
                                        sCIspMetaDataSharedBlurAFDebug* blur, const sAFMetaData* frame, bool newStats,
                                        uint16_t debugSelect);
    // The scan-history command's reply: positions (256) and 16 windows.
    // In Vorlex mode the windows' first focus values in place of their scores.
    void ScanHistoryGet(uint32_t* count, uint16_t* positions, sCIspAFScoreHistory* windows, bool vorlex = false) const;
    uint32_t OneShotStateGet() const { return mOneShotState; }
    uint32_t ScanHistoryCount() const { return mHistoryCount; }
    uint16_t ScanHistoryPosition(unsigned i) const { return i < kScanEntries ? mHistoryPos[i] : 0; }
    uint64_t ScanScore(unsigned i) const { return i < kScanEntries ? mScore[0][i] : 0; }

protected:
    AFStatsBuffer mStats, mStats2;
    uint32_t mFaceRegion;
    uint16_t mDescriptors[2], mActiveWindowIndex, mTileCount;
    uint32_t mPdafRegion;
    AFFrameScores mFrame;
    AFFrameInputs mInput;
    AFWindowState mWin[kWindows];
    uint64_t mSlotAverage[kFilters], mFloatingSlots[kFilters], mFloatingAverage[kFilters], mSlaveAverage[kFilters],
        mFaceAverage[kFilters];
    uint64_t mFrameScore, mFloatingScore, mSlaveScore, mFaceScore;
    uint8_t mWindowsInUse;
    const sBlurMOutput* mBlur;
    uint16_t mBlurObject;
    // The frame's blur values per tile (metric, object, tile) and per object
    // (object, metric).
    double mBlurTiles[4][4][16], mBlurObj[4][4];
    uint8_t mBlurTileCount[4];
    // The blur level in use, -1 for none or one past the output's levels.
    int BlurLevel() const { return mBlur && mBlur->LevelUsed() < sBlurMOutput::kLevels ? mBlur->LevelUsed() : -1; }
    bool BlurObjectValid(unsigned o) const { return BlurLevel() >= 0 && mBlur->Enabled(BlurLevel(), o) == 1; }
    // The blur values of the frame as the one-shot scan takes them.
    virtual void ProcessBlurMTileStats() {}
    // The frame's AF-tile scores (slot, object, tile) and tile counts.
    virtual void ProcessAFTileStats() {}
    uint64_t mTileScores[kFilters][4][16];
    uint8_t mTileObjectCount[4];
    uint64_t mFrameScoreHistory[16], mSlotHistory[16][kFilters];
    uint64_t mWindowSlots[kWindows][kFilters];  // per window index, 0 for the floating one
    int16_t mBayer2Y[3];
    int32_t mSlaveWindow, mLastSlaveWindow, mSingleAFRoiType;
    uint8_t mWindowWeight[kWindows];
    bool mRestartOnWindowChange;
    uint32_t mHistoryCount;

    void ClearFrameState();

private:
    void Measure(int k, bool newStats);
    bool EarlyOut(int k, const ScanFlags& f, bool matrix);
    bool peakPredictTensorEarlyOut(int k, MatrixFocusDebug* dbg, bool useFilter4);
    void UpdateWeightedSumModeDataPerFilter(int k);
    void Peak(int k, bool newStats);
    void BestPosition(int k, const ScanFlags& f, bool matrix);
    uint16_t WeightedSumEstimate(int k, const ScanFlags& f);
    uint16_t TensorEstimate(int k, const ScanFlags& f);
    uint16_t HybridEstimate(int k, const ScanFlags& f);
    // Blur data out of step with the scan's first k + 1 positions, or no
    // blur tiles (then `tiles` is the window count).
    bool BlurFallback(int k, unsigned* tiles) const;
    bool mTilesOn = false;  // the scan stores its AF tiles
    void Advance(int k, bool curveStep);
    void GetMetaDataCommon(sAFMetaData* md, sCIspMetaDataSharedAF* host, bool tofAFEnable = false,
                           uint32_t tofAFMode = 0);
    int32_t FocusModeCode(bool tofAFEnable, uint32_t tofAFMode, bool pdafActive, bool pdafLocked) const;
    // A reported position into the scan history at its count, which stays.
    void StoreReportedPosition(uint16_t pos);
    uint64_t WindowHistory(unsigned entry, unsigned ordinal) const;
    // Window index w is in use and within the histories' window count.
    bool WindowInUse(unsigned w, unsigned ordinal) const;
    void InitAdaptiveStepSizeParams(bool narrow);
    void EnterScan(const ScanFlags& f);
    void TakeWindowSnapshot();
    bool WindowChanged() const;
    void FirstFrameDirection(const ScanFlags& f);
    void JitterFrame(const ScanFlags& f);
    void JitterStart(const ScanFlags& f);
    void JitterMeasure(int16_t k, bool newStats, bool blurM);
    void JitterDecide(const ScanFlags& f);
    void InitScanAfterJitter(bool narrow, bool blurM);
    void FarStart();
    void ClearFirstEntries(bool blurM);
    bool MeasureAndEnd(int k, int blurIndex, const ScanFlags& f, bool matrix);
    int BlurScanIndex(int k) const;
    bool BlurMissing(int k);
    bool BlurEndWait(int k, int blurIndex);
    void UpdateOneShotBlurMScanData(int k);
    void CBAFDebug(sCIspMetaDataSharedCBAFDebug& d, const sAFMetaData* frame, bool newStats) const;
    void AFTileDebug(sCIspMetaDataSharedCBAFDebug& d) const;
    void BlurAFDebug(sCIspMetaDataSharedBlurAFDebug& d) const;
    void MatrixDebugBlocks(uint8_t* d) const;
    void BlurStateBlocks(uint8_t* d) const;
    void BlurTileBlocks(uint8_t* d, unsigned n) const;
    bool JitterBlurWait();
    void JitterBlurMeasure(int16_t k);
    void JitterBlurVotes();
    void JitterBlurWindowWeights();
    void GetStepSizeFromFocusCurve(int k);
    struct StepCounter {
        int16_t& cur;
        uint8_t& counter;
        uint8_t& slowdown;
    };
    // `restart` takes the largest step.
    void StepRule(StepCounter c, bool restart, int k, bool peakPassed, bool slowdownHint, double slopeB);
    void GetStepSizeFromBlurMSharpnessCurve(int k);
    void FocusCurveStep(uint64_t score3, uint64_t score4, int32_t pos, bool first, int k, bool hints);
    void BlurCurveStep(const double v[4], int32_t pos, bool first, int k, bool hints);

public:
    const AdaptiveSteps& Steps() const { return mSteps; }
    const BlurSteps& BlurStepState() const { return mBlurSteps; }

private:
    AdaptiveSteps mSteps;
    BlurSteps mBlurSteps;
    bool MatrixMode() const { return mFocusMode == 1 && mSlaveWindow < 0 && mFaceRegion == 0; }
    JitterState mJitter;
    // A scan entered for the jitter whose jitter does not run (no adaptive
    // steps) scans its positions: only a running jitter aims the lens.
    bool JitterRunning() const { return mOneShotState == kOneShotJitter && mJitter.state != 0; }
    uint16_t mStartWindowSnapshot[5];
    bool mRestartedOnce;
    uint64_t mScanStart, mScanStop;
    uint32_t mScanDuration;
    float mGravity[3][kGravitySamples];
    float mMaxGravityAngle;
    uint32_t mTimeStamps[kScanEntries];
    // Blur-metric synchronisation of the running scan.
    int16_t mBlurMissMarker;
    bool mBlurTimeoutScan, mBlurTimeoutEnd, mBlurWaiting;
    uint64_t mBlurMissingSince, mBlurSyncStart, mBlurSyncStop;
    uint32_t mBlurSyncDuration;
    double mBlurObjHistory[4][4][kScanEntries];
    uint16_t mBlurLens[kScanEntries];
    uint32_t mBlurFrame[kScanEntries];
    double mJitterBlurTiles[2][3][16];  // blur values 0 and 1 of the object's tiles per jitter index

    PeakTrackingState mPt;
    bool mPtHints[2];  // the focus curve's slowdown and peak-passed hints of its last step
    void ProcessSinglePeakTrackingAF(const PeakTrackingFlags& f, const sMetaData* meta, uint16_t lensPos);
    PeakTrackingScores PtCurrent(const PeakTrackingFlags& f) const;
    void PtPlanGroup(const PeakTrackingFlags& f, const sMetaData* meta, uint16_t lensPos);
    void PtMeasureGroup(const PeakTrackingFlags& f, const PeakTrackingScores& cur);
    bool PtGroupVote(const PeakTrackingFlags& f, bool* falling);
    void PtGroupEnd(const PeakTrackingFlags& f, double bMin);
    void PtStartFine(const PeakTrackingFlags& f, const PeakTrackingScores& cur);
    void PtFine(const PeakTrackingFlags& f, const PeakTrackingScores& cur);
    void PtRecordStep(unsigned k, const PeakTrackingScores& cur, const uint64_t windows[kFilters + 1][kWindows],
                      const float gravity[3], const double tiles[4][4][16], const uint64_t afTiles[kFilters][4][16]);
    void PtShiftHistory();
    const uint64_t (*FrameAFTiles(const PeakTrackingFlags& f) const)[4][16];
    void PtAdaptiveStep(const PeakTrackingFlags& f, const PeakTrackingScores& cur, uint16_t pos, bool first);
    void PtSeedCurves(const PeakTrackingFlags& f, const PeakTrackingScores& newest, uint16_t newestPos,
                      const PeakTrackingScores* older, const uint16_t* olderPos, unsigned n);
    static bool GravityNow(float g[3]);
    void PtReturnToLast();
    void PtBoundedMove();
    void PtFinish(const PeakTrackingFlags& f);
    uint16_t PtEstimate(const PeakTrackingFlags& f);
    long BlurEstimate(unsigned object, unsigned steps, const SingleWindowContext& ctx);
    int16_t CheckForPeakTrackingLimits(const PeakTrackingFlags& f, int nextPos, unsigned count, int16_t* direction,
                                       uint32_t* state);
    bool PtBlurWait();
    uint32_t PtReducedStep(const PeakTrackingFlags& f, uint32_t step) const;
    void PtEndFrame(const PeakTrackingFlags& f, const PeakTrackingScores& cur);
    void ClearPeakTrackingHistories();
    const sFocusPeakTrackingSpeedTable* mSpeedTable;
    uint32_t mPdafState, mManualState, mFollowState, mManualRequestId;
    uint8_t mPdafRunFlag;
    float mPdafConfidence, mPdafRawTarget, mPdafFilteredTarget;
    uint16_t mPdafTargetPos, mPdafLensPos, mManualTargetPos, mFollowTargetPos;
    LastFocusResult mLastFocus;
    void ClearForPosition(bool clearHistories);
    void StoreLastFocus(bool newStats, uint16_t pos);

    uint16_t mScanPos[kScanEntries];
    uint16_t mNumScanPositions;
    uint16_t mBestScanPos;
    uint64_t mScore[kFilters + 1][kScanEntries];
    uint64_t mPeakMeasurement, mPreMeasurement, mEarlyOutThreshold;
    int16_t mCurIndex, mNextIndex;
    uint16_t mPeakIndex;
    uint8_t mEarlyOutCounter;
    uint8_t mEarlyOut[4];  // enable, force, count threshold, ratio in 1/64
    uint8_t mActiveWindows;
    bool mScanActive, mPeakPrediction, mContinuous;
    uint16_t mFocusPosOverride;
    uint16_t mFocusMode;
    uint32_t mOneShotState;
    // Matrix histories: combined from construction, per filter with the
    // history buffers; window + windowCount x step.
    uint64_t* mMatrixCombined;
    uint8_t* mHistory;
    uint64_t* mMatrixBank[kFilters];
    uint32_t* mMatrixValues[4];        // the four per-window values, as the banks
    double* mBlurTileHistory[4];       // blur values per step, tile and object (64 per step)
    uint64_t* mTileHistory[kFilters];  // AF-tile scores per bank in the same layout
    void ClearAFTileHistories();
    void StoreAFTiles(unsigned k, const uint64_t tiles[kFilters][4][16]);
    // The face's AF-tile (with `blur`, hybrid) estimate, else the scene's.
    long FaceTileEstimate(const uint16_t* positions, unsigned long steps, bool medianStands,
                          const sBlurMTileScores* blur, bool excludeBlur, bool force, bool wide);
    sBlurMTileScores BlurTileHistories() const {
        return {{mBlurTileHistory[0], mBlurTileHistory[1], mBlurTileHistory[2], mBlurTileHistory[3]}};
    }
    void ClearBlurTileHistories();
    void StoreBlurTiles(unsigned k, const double tiles[4][4][16]);
    unsigned mHistorySize;
    uint16_t mHistoryPos[kScanEntries];
    MatrixFocusParameters mParams;
    MatrixFocusDebug mDebug;
    AFEstimatorState mEst;
    // Per filter bank 1..10 of the weighted-sum mode.
    uint64_t mFilterPeak[kFilters], mFilterPrev[kFilters], mFilterThreshold[kFilters];
    uint16_t mFilterPeakIndex[kFilters], mFilterBestPos[kFilters];
    int32_t mLastModeCode;
    uint32_t mPreviousModeCode;
};

}  // namespace af
