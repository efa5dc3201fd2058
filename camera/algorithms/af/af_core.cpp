// The auto-focus core's state, intake and one-shot scan over fixed search
// positions.
#include "camera/algorithms/af/af_core.h"

#include <string.h>

#include "camera/algorithms/af/af_curve.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/camera_utils.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"

namespace af {
namespace {

// Holds the state of one auto-focus channel and the calls that feed and steer it. The constructor
// sets what outlives a restart, then Initialize sets the rest and may be called again later. The
// history buffers are a separate step after construction. Statistics and frame data come in
// through SetStats and SetFrame, tuning through the setters, and LensRequest derives the wanted
// lens position from whichever activity is running.
constexpr const char* kSource = "CAFAFE";
// One entry per window and scan step; the combined matrix, each bank and each value matrix share
// this size.
constexpr size_t kMatrixEntries = kWindows * kScanEntries;
// One byte per entry, so sizeof doubles as the number of positions in the constructor.
constexpr uint8_t kDefaultPositions[] = {0, 32, 64, 96, 128, 160, 192, 224, 255};

}  // namespace

// Being noexcept, a null result makes the new expression yield null without running the
// constructor, so whoever creates the object must check the pointer.
void* CAFAFE::operator new(size_t size) noexcept { return _ruzMalloc(size); }
void CAFAFE::operator delete(void* pointer) { _ruzFree(pointer); }

// The bank and value pointers must be null before the body runs, because Initialize clears
// whatever they point to.
CAFAFE::CAFAFE(const char* name, CObject* parent)
    : CObject(name, parent),
      mActiveWindows(0),
      mContinuous(false),
      mFocusMode(0),
      mMatrixCombined(static_cast<uint64_t*>(_ruzCalloc(kMatrixEntries, sizeof(uint64_t)))),
      mHistory(nullptr),
      mMatrixBank{},
      mMatrixValues{},
      mBlurTileHistory{},
      mTileHistory{},
      mHistorySize(0),
      mLastModeCode(0),
      mPreviousModeCode(0) {
    mSpeedTable = nullptr;
    mManualState = kPositionIdle;
    mManualTargetPos = 0;
    mManualRequestId = 0xDEADBEEFu;
    memset(mEarlyOut, 0, sizeof mEarlyOut);
    // Fills bytes, so each window starts at the full weight of 255.
    memset(mWindowWeight, 255, sizeof mWindowWeight);
    memset(mScanPos, 0, sizeof mScanPos);
    for (unsigned i = 0; i < sizeof kDefaultPositions; ++i) mScanPos[i] = kDefaultPositions[i];
    mNumScanPositions = sizeof kDefaultPositions;
    memset(&mFrame, 0, sizeof mFrame);
    memset(&mInput, 0, sizeof mInput);
    memset(&mJitter, 0, sizeof mJitter);
    memset(&mPt, 0, sizeof mPt);
    mPtHints[0] = mPtHints[1] = false;
    // Has to follow the memset of mJitter, which would wipe the weights back to 0.
    for (unsigned i = 0; i < kWindows; ++i) mJitter.weightsA[i] = mJitter.weightsB[i] = 1.0f;
    ClearFrameState();
    // The ROI type gets its -1 only here; Initialize resets the slave windows but leaves this one
    // alone.
    mSlaveWindow = mLastSlaveWindow = mSingleAFRoiType = -1;
    // Comes last, since it reads the buffer pointers and the estimator's override, which must be
    // set up by then.
    Initialize();
}

// Only two blocks are owned. The bank, value and tile history pointers lead into mHistory, so they
// must not be freed on their own.
CAFAFE::~CAFAFE() {
    _ruzFree(mMatrixCombined);
    _ruzFree(mHistory);
}

// Returns scan, tracking, phase-detection and history state to idle. Window weights, search
// positions, early-out settings and allocated buffers survive. The matrix and tensor parameters do
// not, so MatrixModeConfigSet and TensorModeConfigSet have to be called again afterwards.
void CAFAFE::Initialize() {
    mBestScanPos = 0;
    memset(mScore, 0, sizeof mScore);
    mPeakMeasurement = mPreMeasurement = mEarlyOutThreshold = 0;
    // -1 means no scan step is chosen; LensRequest tests for it before indexing the positions.
    mCurIndex = mNextIndex = -1;
    mPeakIndex = 0;
    mEarlyOutCounter = 0;
    mScanActive = mPeakPrediction = mRestartOnWindowChange = false;
    mFocusPosOverride = 256;
    mOneShotState = kOneShotIdle;
    mPdafState = mFollowState = 0;
    memset(&mPt, 0, sizeof mPt);
    mPdafRunFlag = 0;
    mPdafConfidence = mPdafRawTarget = 0;
    mPdafFilteredTarget = -1;
    mPdafTargetPos = mPdafLensPos = mFollowTargetPos = 0;
    memset(&mLastFocus, 0, sizeof mLastFocus);
    mScanStart = mScanStop = 0;
    mScanDuration = 0;
    memset(mGravity, 0, sizeof mGravity);
    mMaxGravityAngle = 0;
    memset(mTimeStamps, 0, sizeof mTimeStamps);
    mBlurMissMarker = -1;
    mBlurTimeoutScan = mBlurTimeoutEnd = mBlurWaiting = false;
    mBlurMissingSince = mBlurSyncStart = mBlurSyncStop = 0;
    mBlurSyncDuration = 0;
    memset(mBlurObjHistory, 0, sizeof mBlurObjHistory);
    memset(mBlurLens, 0, sizeof mBlurLens);
    memset(mBlurFrame, 0, sizeof mBlurFrame);
    mRestartedOnce = false;
    memset(mStartWindowSnapshot, 0, sizeof mStartWindowSnapshot);
    mHistoryCount = 0;
    memset(mHistoryPos, 0, sizeof mHistoryPos);
    memset(&mDebug, 0, sizeof mDebug);
    memset(&mSteps, 0, sizeof mSteps);
    // The memset just above leaves direction at 0, so it is set again here.
    mSteps.direction = 1;
    mParams = MatrixFocusParameters{};
    mSlaveWindow = mLastSlaveWindow = -1;
    // The override is a setting from outside and not a scan result, so it is carried across the
    // reset of the estimator state.
    const int16_t keepOverride = mEst.matrixModeOverrideDefaultPosition;
    mEst = AFEstimatorState{};
    mEst.matrixModeOverrideDefaultPosition = keepOverride;
    // The null checks cover a failed allocation here and, below, the time before
    // AllocateAFHistoryBuffers has run. Matrix contents are cleared, but the tile histories keep
    // theirs; only mHistoryCount goes back to 0.
    if (mMatrixCombined) memset(mMatrixCombined, 0, kMatrixEntries * sizeof(uint64_t));
    for (uint64_t* bank : mMatrixBank)
        if (bank) memset(bank, 0, kMatrixEntries * sizeof(uint64_t));
    for (uint32_t* values : mMatrixValues)
        if (values) memset(values, 0, kMatrixEntries * sizeof(uint32_t));
}

bool CAFAFE::AllocateAFHistoryBuffers(unsigned size) {
    // Once per channel: a second request keeps the buffers it has.
    if (mHistory || size == 0) return mHistory != nullptr || size == 0;
    // The block has a fixed size whatever the request; size is only recorded, and only once the
    // allocation has worked. A size of 0 succeeds without allocating.
    mHistory = static_cast<uint8_t*>(_ruzCalloc(1, kHistoryBytes));
    if (!mHistory) return false;
    mHistorySize = size;
    // Carves the block in order: the 64-bit banks, four 32-bit value matrices, four blur tile
    // planes of doubles, then the 64-bit AF tile banks.
    for (unsigned b = 0; b < kFilters; ++b) mMatrixBank[b] = reinterpret_cast<uint64_t*>(mHistory) + b * kMatrixEntries;
    uint32_t* values = reinterpret_cast<uint32_t*>(mMatrixBank[kFilters - 1] + kMatrixEntries);
    for (unsigned v = 0; v < 4; ++v) mMatrixValues[v] = values + v * kMatrixEntries;
    // Four 32-bit matrices take 16 bytes per entry, so the doubles that follow stay 8-byte
    // aligned. Keep that in mind when changing the number of value matrices.
    double* tiles = reinterpret_cast<double*>(values + 4 * kMatrixEntries);
    for (unsigned m = 0; m < 4; ++m) mBlurTileHistory[m] = tiles + m * kTileHistoryEntries;
    uint64_t* afTiles = reinterpret_cast<uint64_t*>(tiles + 4 * kTileHistoryEntries);
    for (unsigned b = 0; b < kFilters; ++b) mTileHistory[b] = afTiles + b * kTileHistoryEntries;
    // Mirrors the carving above term by term. A new part needs its own term here, or the check no
    // longer guards the end of the block.
    static_assert(kFilters * kMatrixEntries * 8 + 4 * kMatrixEntries * 4 + (4 + kFilters) * kTileHistoryEntries * 8 <=
                  kHistoryBytes);
    return true;
}

void CAFAFE::Info() const {
    CObject::Info();
    CLogger::Print("  numScanPositions=%d, bestScanPos=%d, curScanPositionIndex=%d.\n", mNumScanPositions, mBestScanPos,
                   mCurIndex);
    CLogger::Print("  peakMeasurement = %lld, preMeasurement=%lld\n", static_cast<long long>(mPeakMeasurement),
                   static_cast<long long>(mPreMeasurement));
    for (unsigned i = 0; i < mNumScanPositions; ++i)
        CLogger::Print("  scanPos[%d]=%d, score[%d]\n", i, mScanPos[i], static_cast<int>(mScore[0][i]));
    CLogger::Print("\n");
    CLogger::Print("  Focus States: oneShot %2d peakTracking %2d pdaf %2d manual %2d\n", mOneShotState, mPt.state,
                   mPdafState, mManualState);
    CLogger::Print("  peakTrackingType %2d\n", mPt.type);
}

// A position past 255 falls back to 0 and does not keep the earlier one. The value is also what
// LensRequest returns while nothing else is running, so it takes effect without a scan.
void CAFAFE::SetInitialPosition(uint16_t pos) {
    if (pos < 256) {
        mBestScanPos = pos;
        return;
    }
    RUZ_ERR(kSource, "Unexpected value: 0x%04X; resetting to 0", pos);
    mBestScanPos = 0;
}

// Clears one frame's measurements, not the progress of a scan: indices, states and best position
// are left alone, and so are the statistics buffers.
void CAFAFE::ClearFrameState() {
    memset(mWin, 0, sizeof mWin);
    memset(mSlotAverage, 0, sizeof mSlotAverage);
    memset(mFloatingSlots, 0, sizeof mFloatingSlots);
    memset(mFloatingAverage, 0, sizeof mFloatingAverage);
    memset(mSlaveAverage, 0, sizeof mSlaveAverage);
    memset(mFaceAverage, 0, sizeof mFaceAverage);
    mFrameScore = mFloatingScore = mSlaveScore = mFaceScore = 0;
    mWindowsInUse = 0;
    memset(mFrameScoreHistory, 0, sizeof mFrameScoreHistory);
    memset(mSlotHistory, 0, sizeof mSlotHistory);
    memset(mWindowSlots, 0, sizeof mWindowSlots);
    memset(mBayer2Y, 0, sizeof mBayer2Y);
    mFaceRegion = mPdafRegion = 0;
    // Dropped without freeing, as the core does not own it; the destructor does not free it
    // either.
    mBlur = nullptr;
    mBlurObject = 0;
    memset(mBlurTiles, 0, sizeof mBlurTiles);
    memset(mBlurObj, 0, sizeof mBlurObj);
    memset(mBlurTileCount, 0, sizeof mBlurTileCount);
    memset(mTileScores, 0, sizeof mTileScores);
    memset(mTileObjectCount, 0, sizeof mTileObjectCount);
    memset(mJitterBlurTiles, 0, sizeof mJitterBlurTiles);
    mDescriptors[0] = mDescriptors[1] = 0;
    mActiveWindowIndex = afhdr::kNone;
    mTileCount = 0;
}

bool CAFAFE::SetStats(const _FE_3A_Stats_Ridez* stats, uint64_t bytes, const _FE_3A_Stats_Ridez* stats2,
                      uint64_t bytes2) {
    // Both buffers are checked into locals first, so a bad second buffer also keeps the first from
    // being taken.
    AFStatsBuffer a, b;
    // A refused buffer leaves none: the last frame's may be gone.
    mStats = mStats2 = AFStatsBuffer{};
    // The second buffer is optional: when it is null, b stays empty and the call can still
    // succeed. On refusal only the two buffers are emptied; the header fields below keep their
    // earlier values.
    if (!AFStatsBufferOf(stats, bytes, a) || (stats2 && !AFStatsBufferOf(stats2, bytes2, b))) {
        RUZ_ERR(kSource, "%s: statistics of %llu and %llu bytes hold no AF window records", Name(),
                static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(bytes2));
        return false;
    }
    mStats = a, mStats2 = b;
    unsigned n = 0;
    // Counts enable bytes that are not zero, whatever their value. This and the header fields that
    // follow come from the first buffer alone.
    for (unsigned w = 0; w < kWindows; ++w) n += a.data[afhdr::kWindowEnable + w] != 0;
    mActiveWindows = static_cast<uint8_t>(n);
    mFaceRegion = a.U32(afhdr::kFaceWindowSize);
    mDescriptors[0] = a.U16(afhdr::kDescriptors), mDescriptors[1] = a.U16(afhdr::kDescriptors + 2);
    mActiveWindowIndex = a.U16(afhdr::kActiveWindow);
    mPdafRegion = a.U32(afhdr::kPdafRegion);
    mTileCount = a.U16(afhdr::kTileCount);
    return true;
}

void CAFAFE::SetFrame(const sAFMetaData& af, const sMetaData& frame) {
    mInput.lensPosition = af.lensPosition;
    mInput.frameRate = frame.frameRateQ8;
    for (int i = 0; i < 3; ++i) mInput.stepSizes[i] = af.tuningSteps[i];
    mInput.lensStepMicrons = af.lensStepMicrons;
    mInput.lux = frame.lux;
    mInput.narrowCentre = af.predictedPosition;
    // Keeps the low 32 bits only, so the word wraps; compare two of them by unsigned 32-bit
    // subtraction.
    mInput.timeWord = static_cast<uint32_t>(frame.timeStamp);
}

bool CAFAFE::TensorModeConfigSet(float qualityFloor, bool altFloorEnable, float altQualityFloor,
                                 eAFTensorBestPosSelectMode mode, uint16_t configLux, bool limitBankSet,
                                 uint16_t jitterLuxThreshold, const uint8_t* positions, unsigned n,
                                 uint16_t qualityPercentile, bool ptMinStep, bool farStartMediumStep,
                                 uint8_t blurSpread) {
    // Tested before the first write, so a refused call leaves the whole configuration as it was.
    // Zero positions are accepted and empty the table.
    if (n > kScanEntries || (n && !positions)) {
        RUZ_ERR(kSource, "%s: %u tensor positions, at most 256", Name(), n);
        return false;
    }
    MatrixFocusParameters& p = mParams;
    p.qualityFloor = qualityFloor, p.altFloorEnable = altFloorEnable, p.altQualityFloor = altQualityFloor;
    p.bestPosSelectMode = mode, p.configLux = configLux, p.limitBankSet = limitBankSet;
    p.jitterLuxThreshold = jitterLuxThreshold;
    p.tensorPositionCount = n;
    // Clears the entire tables first, so a shorter list leaves no entries of a longer one behind
    // its end.
    memset(p.tensorPositions, 0, sizeof p.tensorPositions);
    memset(p.tensorPositionSteps, 0, sizeof p.tensorPositionSteps);
    if (n) memcpy(p.tensorPositions, positions, n);
    // The steps are derived from the copied positions, so this must follow the memcpy, and whoever
    // changes the positions must derive them again.
    diff1d(p.tensorPositions, n, p.tensorPositionSteps);
    p.qualityPercentile = qualityPercentile, p.ptMinStepEnable = ptMinStep;
    p.farStartMediumStep = farStartMediumStep, p.blurSpreadMode = blurSpread;
    return true;
}

// A null pointer skips its field. Arrays are copied at their full size whatever the counts say, so
// each buffer must be as large as its debug array.
void CAFAFE::MatrixModeDebugGet(uint32_t* windowPeak, uint8_t* weight, uint8_t* index, uint16_t* positions,
                                uint64_t* bankScores, uint16_t* finalPosition, uint16_t* windowCount,
                                uint16_t* positionCount) const {
    const MatrixFocusDebug& d = mDebug;
    if (windowPeak) memcpy(windowPeak, d.windowPeak, sizeof d.windowPeak);
    if (weight) memcpy(weight, d.windowWeight, sizeof d.windowWeight);
    if (index) memcpy(index, d.windowIndex, sizeof d.windowIndex);
    if (positions) memcpy(positions, d.scanPositions, sizeof d.scanPositions);
    if (bankScores) memcpy(bankScores, d.bankScores, sizeof d.bankScores);
    if (finalPosition) *finalPosition = static_cast<uint16_t>(d.finalPosition);
    if (windowCount) *windowCount = d.estimateWindowCount;
    if (positionCount) *positionCount = d.scanPositionCount;
}

int32_t CAFAFE::GetSingleAFRoiType() {
    int32_t type;
    if (mFocusMode == 1 && mSlaveWindow < 0 && mFaceRegion == 0) {
        type = 1;
        // A single window of weight 0 turns the type to 0 for good, so 1 is left only if all
        // weights are non-zero. A face region skips this test and gives 2.
        for (uint8_t w : mWindowWeight) type = w ? type : 0;
    } else {
        type = mFaceRegion ? 2 : 0;
    }
    mSingleAFRoiType = type;
    return type;
}

bool CAFAFE::SetOneShotJitterWinWeights(const float* a, const float* b, uint16_t n) {
    if (n > kWindows || (n && (!a || !b))) return false;
    // With n below kWindows the remaining windows keep their earlier weights.
    for (unsigned i = 0; i < n; ++i) mJitter.weightsA[i] = a[i], mJitter.weightsB[i] = b[i];
    return true;
}

void CAFAFE::GetAFScanTimes(uint64_t* start, uint64_t* stop, uint32_t* durationUs) {
    // Subtracting the low words in 32 bits survives a wrap: from 0xFFFFFFF0 to 0x10 is 0x20, or 32
    // ticks. It holds for scans shorter than 2 to the power 32 ticks.
    mScanDuration = ClockToMicroSecondConvert(static_cast<uint32_t>(mScanStop) - static_cast<uint32_t>(mScanStart));
    if (start) *start = mScanStart;
    if (stop) *stop = mScanStop;
    if (durationUs) *durationUs = mScanDuration;
}

void CAFAFE::ComputeWeightedAFScore(sCIspMetaDataSharedAF*, CSensorTuningParam*, bool, bool, bool, bool) {}

void CAFAFE::SetWindowWeight(const uint8_t w[kWindows]) { memcpy(mWindowWeight, w, kWindows); }
void CAFAFE::GetWindowWeight(uint8_t w[kWindows]) const { memcpy(w, mWindowWeight, kWindows); }

bool CAFAFE::SetSearchPosition(const uint8_t* pos, uint16_t n) {
    if (n > kScanEntries || (n && !pos)) return false;
    // Accepts 0 positions. Entries past n keep their old values, so the count decides what is
    // valid. Byte input keeps each position within 0 to 255.
    mNumScanPositions = n;
    for (unsigned i = 0; i < n; ++i) mScanPos[i] = pos[i];
    return true;
}

// No buffer size is passed, so the caller must provide room for kScanEntries bytes, the largest
// count SetSearchPosition accepts.
void CAFAFE::GetSearchPosition(uint8_t* pos, uint16_t& n) const {
    n = static_cast<uint8_t>(mNumScanPositions);
    for (unsigned i = 0; i < mNumScanPositions; ++i) pos[i] = static_cast<uint8_t>(mScanPos[i]);
}

void CAFAFE::SetEarlyOutParam(uint8_t enable, uint8_t force, uint8_t count, uint8_t ratio) {
    mEarlyOut[0] = enable, mEarlyOut[1] = force, mEarlyOut[2] = count, mEarlyOut[3] = ratio;
}

// All four pointers are written without a check and must be valid, unlike those of
// MatrixModeDebugGet.
void CAFAFE::GetEarlyOutParam(uint8_t* enable, uint8_t* force, uint8_t* count, uint8_t* ratio) const {
    *enable = mEarlyOut[0], *force = mEarlyOut[1], *count = mEarlyOut[2], *ratio = mEarlyOut[3];
}

// Modes 0 and 1 exist; a higher value is refused and the current mode stays.
bool CAFAFE::FocusModeSet(uint16_t mode) {
    if (mode > 1) return false;
    mFocusMode = mode;
    return true;
}

void CAFAFE::EnableContinuousFocus(bool on) {
    mContinuous = on;
    // Switching off drops the phase-detection state, so a later switch-on does not resume from it.
    // Switching on resets nothing.
    if (!on) ResetPdafState();
}

// The default position takes the place of an estimate, so it must be a lens
// position: one past 255 (the host's or the tuning's) would move the lens
// outside its range; it is refused and the one before stays.
void CAFAFE::MatrixModeConfigSet(uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint16_t e) {
    // These four are stored before the default position is checked, so they change even when that
    // one is refused.
    mParams.positionPercentile = a, mParams.earlyOutDropCount = b, mParams.earlyOutDropRatio = c;
    mParams.windowValidityDrop = d;
    if (e <= 255) {
        mParams.defaultPosition = static_cast<int16_t>(e);
        return;
    }
    RUZ_ERR(kSource, "default position %u is no lens position; %d kept", e, mParams.defaultPosition);
}

void CAFAFE::MatrixModeOverrideDefaultPosition(int16_t pos) {
    // 300 becomes 255, while a negative value passes unchanged and means no override. The setting
    // stays in force across Initialize.
    mEst.matrixModeOverrideDefaultPosition = pos > 255 ? int16_t{255} : pos;
}

void CAFAFE::MatrixModeConfigGet(uint16_t* a, uint16_t* b, uint16_t* c, uint16_t* d, uint16_t* e) const {
    *a = mParams.positionPercentile, *b = mParams.earlyOutDropCount, *c = mParams.earlyOutDropRatio;
    *d = mParams.windowValidityDrop, *e = static_cast<uint16_t>(mParams.defaultPosition);
}

// Stops one-shot, peak tracking, phase detection and following. The best position is untouched, so
// LensRequest goes back to it unless a jitter is running, which this does not stop. The stop time
// is stamped here for GetAFScanTimes.
bool CAFAFE::AbortFocus() {
    mOneShotState = kOneShotIdle;
    mPt.state = kPtIdle;
    mPdafState = mFollowState = 0;
    mPdafRunFlag = 0;
    mScanActive = false;
    mRestartOnWindowChange = false;
    mScanStop = IspTimeCodeGet();
    return true;
}

// The order is the priority: jitter first, then a peak-tracking group, then an active scan, and
// the best position when none applies. The index test also covers a scan that has no next step
// yet, where mNextIndex is -1.
uint16_t CAFAFE::LensRequest() const {
    if (JitterRunning()) return mJitter.lensTarget;
    if (mPt.state == kPtGroup) return mPt.nextPos;
    if (mScanActive && mNextIndex >= 0 && mNextIndex < static_cast<int>(kScanEntries)) return mScanPos[mNextIndex];
    return mBestScanPos;
}

// Reading the result uses it up: the first call after focus returns true and sets the state to
// idle, so the next returns false until another one-shot finishes.
bool CAFAFE::TakeFocusDone() {
    if (mOneShotState != kOneShotFocused) return false;
    mOneShotState = kOneShotIdle;
    return true;
}

}  // namespace af
