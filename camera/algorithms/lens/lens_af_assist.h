// The AF assist of an AF driver (CLensCtrlAFAssist "LensDrvAFA" + channel):
// per frame it turns the channel's newest depth record (three regions), a
// manual depth and a distance shared by another channel into logical focus
// positions with their search windows and circles of confusion; and it
// learns the focus actuator's position error from the settled
// phase-detection positions at a trustworthy depth, correcting the
// actuator's optical offset towards zero error, the learning kept in the
// persistence record the host stores between runs. Offsets, errors and
// corrections in 1/256 µm, positions 0-255, distances in mm.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/algorithms/lens/lens_af_assist_record.h"
#include "framework/object/object.h"

class CLensCtrlDrv;
class CAutoFocusDevice;

// One depth region's results for the frame.
struct sLCAfAssistPlanar {
    uint8_t valid, position, upper, lower, cocResult;
    float coc;
};
struct sLCAfAssistDepthEntry {
    uint64_t depthTime;
    uint8_t lensPosition, upperPosition, lowerPosition;
    uint32_t depthType;  // 3: a manual depth
    float depthMm, depthConfidence;
    uint8_t apeLowError;
    uint32_t apeState;  // 2: the correction is not to be relied on
    float regionData[8];
    uint8_t windowDetected;
    uint8_t sharedPosition, sharedUpper, sharedLower, sharedUsed;
    float coc, sharedCoc;
    uint8_t cocValid, sharedCocValid, valid;
    float peakOffsetInf, peakOffsetMac;
    float fieldCurvatureValue, sharedFieldCurvatureValue;
    sLCAfAssistPlanar planar[2];  // back, front (region 1)
    float peakRoiX, peakRoiY;
    uint32_t recordWord;
    float regionCal[2][15];
    uint8_t gcolCompromised;
    uint32_t lastRegionWord;
};

// The frame's summary handed to the lens driver.
struct sLCPFLEstimatorState {
    float pdafDefocus, pflError, depthMm, depthLensPosition;
    uint8_t focusLocked;
    float afAuxValue, confidencePercent;
    uint8_t windowDetected, depthValid;
    float pflErrorRaw;
    uint8_t converged, lowError;
    float correction;
    uint8_t frameFlag;
    float blobCorrection, fdrDelta, sharedDistanceMm, sharedPosition;
    uint8_t sharedUsed;
};

struct sLCAPETestingStats {
    int32_t pflErrStart, luxLevel, motion, timeMsec, deltaC, minD, maxD, defocR;
    uint32_t status;
    uint8_t done, valid, reserved[2];
};
static_assert(sizeof(sLCAPETestingStats) == 40);

struct sLCAPETrainingStats {
    int32_t pflErrStart, pflErrUmEnd, luxLevel, motion, timeMsec, deltaC, minD, maxD, defocR, offsetCorrectionUm, time;
    uint32_t status;
    uint8_t training, converged, valid, reserved;
    int32_t fdrDelta, blobDelta;
};
static_assert(sizeof(sLCAPETrainingStats) == 60);

// What the assist reads of the frame and its AF block.
struct sLCAfAssistFrame {
    uint16_t lensPosition, previousLensPosition, measuredLensPosition;
    uint8_t focusLocked;
    uint32_t focusState;  // locked: focusLocked and a state above 1
    float pdafDefocus;
    uint32_t pdafConfidence;
    double afAuxValue;
    float lux;
    uint8_t frameFlag;
    uint8_t largeMotionFlag;  // the AF block's; the assist sets it
};

class CLensCtrlAFAssist : public CObject {
public:
    static constexpr uint32_t kBlobBytes = 4088, kDefocusBytes = 64, kRegions = 3, kTuningParams = 16;
    enum : uint32_t {
        kStatusNoDepth = 1u << 0,
        kStatusLowConfidence = 1u << 1,
        kStatusLargeMotion = 1u << 2,
        kStatusPdafUnstable = 1u << 4,
        kStatusSpotBad = 1u << 5,
        kStatusDepthSpread = 1u << 6,
        kStatusTooNear = 1u << 7,
        kStatusTooFar = 1u << 8,
        kStatusNotSettled = 1u << 9,
        kStatusRunning = 1u << 10,
        kStatusClamped = 1u << 11,
        kStatusOutlier = 1u << 12,
        kStatusNotLocked = 1u << 13,
        kStatusWindow = 1u << 14,
        kStatusGcol = 1u << 15,
        kStatusWindowEarly = 1u << 16,
        kStatusRestarted = 1u << 17,
        kStatusRevived = 1u << 18,
        kStatusOffsetMoved = 1u << 20,
        kStatusTempMoved = 1u << 21,
        kStatusOld = 1u << 22,
        kStatusFromBlob = 1u << 27,
        kStatusFromFdr = 1u << 28,
        kStatusReset = 0x2621
    };

    CLensCtrlAFAssist(const char* name, CObject* parent, uint32_t channel = 0, CLensCtrlDrv* lens = nullptr);
    int PDAFSpotRoiDataSet(uint8_t status, float median, const void* defocus, size_t bytes);
    // The host's persistence record (lens_af_assist_record.cpp): -1 when
    // it was dropped (its size not its version's, a wrong check word, an
    // unknown version), the state unchanged.
    int APEPersistentDataSet(const void* blob, uint32_t size, uint16_t crc, uint64_t recordTime, uint64_t now);
    // The version-5 record (4088 bytes; -1 with less room, nothing written).
    int APEPersistentDataGet(void* blob, uint32_t room, uint32_t* size, uint16_t* crc, uint64_t* recordTime,
                             uint8_t* flags);
    // The APS mode a loaded record is compared with.
    void ApsModeSet(uint32_t mode) { mApsMode = mode; }
    const CLCAPERecord& Record() const { return mRecord; }
    // Everything learned and the tuning back to their defaults; the
    // factory-data correction applied.
    void APEReset();
    void FocusInit();
    int PFLOffsetReset();
    int TOFAFModeSet(uint32_t mode);
    void HandleSharedData(bool valid, int32_t objectDistance);
    bool SharedValid() const { return mSharedValid; }
    float SharedDistanceMm() const { return mSharedDistanceMm; }
    // 0-15; another index is logged and changes nothing.
    void APETuningParamValueSet(uint32_t index, int32_t value);
    void DebugSwitch(bool on) { mVerbose = on; }
    void SettingSet(uint32_t value) { mManualDepthMm = static_cast<int32_t>(value); }  // manual depth, mm
    void SwitchSet(bool on) { mManualDepthEnable = on; }

    // Per frame (lens_af_assist.cpp): the frame's depth and learning, then
    // the summary to the lens driver; `entries` are the frame's three.
    void UpdateCurrentMetaData(sLCAfAssistFrame* frame);
    const sLCAfAssistDepthEntry* Entries() const { return mEntry; }
    const sLCPFLEstimatorState& EstimatorState() const { return mEstimatorState; }

    // The measured position error `e` at lens position `p` (0-255) taken
    // into the outlier history and, with `use`, into the test, the training
    // and the correction (lens_af_assist_learn.cpp).
    void PositionErrorTake(float e, float p, bool use);
    void AfAssistApeTestingStatsGet(sLCAPETestingStats* out) const;
    void AfAssistApeTrainingStatsGet(sLCAPETrainingStats* out) const;

    uint32_t Spots() const { return mSpots; }
    uint8_t SpotStatus() const { return mSpotStatus; }
    float SpotMedian() const { return mMedian; }
    uint32_t Resets() const { return mResets; }
    uint32_t TofMode() const { return mTofMode; }
    bool LowError() const { return mLowError; }
    bool Converged() const { return mConverged; }
    bool Halted() const { return mHalted; }
    int32_t Correction() const { return mCorrection; }
    float PflError() const { return mPflError; }
    float StepGain() const { return mStepGain; }
    int32_t MaxCorrection() const { return static_cast<int32_t>(mT.maxCorrection); }
    uint32_t LowErrorCount() const { return mTrain.lowErrorCount; }
    float SearchHalfWidth() const { return mSearch; }
    float DepthLatencyMs() const { return mDepthLatencyMs; }
    bool DepthValid() const { return mDepthValid; }
    void SettledSet(bool on) { mSettled = on; }
    void LensTemperatureSet(float t) { mLensTemperature = t; }

private:
    // An exported run's temperature change and the history it now holds.
    void TraceHistory(const sLCAPEPersistenceBlob_V5& b) const;
    struct sTuning {
        float gain, settleTimeS;
        uint16_t pdafHistoryLength;
        float pdafDefocusLimit;
        int32_t skipFrames;
        uint16_t depthChangeLimit;
        float reserved6, tofLatencyLimitMs, motionLimit, minConfidence, depthSpreadLimit, depthMismatchLimit;
        float minDepthMm, outlierLimit, maxCorrection, lowErrorLimit, maxDepthMm;
    };
    struct sPhase {
        bool started, done, needed;
        uint64_t startTime, endTime;
        float minDepth, maxDepth, startTemperature;
        double sum, sumAbs, sumDefocusSq;
        uint32_t n, lowErrorCount;
    };
    CAutoFocusDevice* Focus() const;
    uint32_t Mode() const;
    // Logical positions of a depth (mm): plain and field-curvature corrected.
    float Position(float depthMm) const;
    float FcPosition(float depthMm, float peakInf, float peakMac, float* second) const;
    void Window(float p, uint8_t* position, uint8_t* lower, uint8_t* upper) const;
    // Sets or clears `bits` in the words whose phase has not started.
    void StatusEarly(uint32_t bits, bool on);
    void StatusEarlySetOnly(uint32_t bits);
    int LatestDepth(uint8_t* record, uint64_t* seq) const;
    void ComputePosForDepth(sLCAfAssistFrame& f);
    bool NewDepth(const sLCAfAssistFrame& f, int r, const uint8_t* record, uint64_t seq);
    void Region(uint32_t k, const sLCAfAssistFrame& f);
    void ManualDepth();
    void Temperature(float t);
    void Histories(sLCAfAssistFrame& f, bool newDepth);
    void UpdatePFLEstimator(const sLCAfAssistFrame& f);
    void UpdateDepthPosMappingOpticalOffset(float p, bool usable);
    void UpdateAPEState();
    void TestStep(float depthMm, float temperature, float defocus, uint64_t now);
    void LeastSquaresStep(float depthMm, float temperature);
    void TrainingLow(uint64_t now);
    void TrainingSample(float p);
    void AFEndStopCalFinished();
    void APEHaltUpdate(bool reset);
    void UpdateLCMetaData();
    // Trace lines (lens_af_assist_trace.cpp), with the verbose switch only.
    void TraceSearch(float shift, int32_t hi, int32_t lo) const;
    void TraceTemperature(float shift) const;
    void TraceRegion(const sLCAfAssistDepthEntry& e, float p) const;
    void TraceMotion(float shift, bool large) const;
    void TraceDepthHistory(uint16_t at) const;
    void TracePdafHistory(uint16_t at) const;
    void TraceEstimator(float p, float e, bool use, bool outlier) const;
    void TraceTestEnd() const;
    void TraceTrainingData(float d, int32_t o, float r, float z, float T) const;
    void TraceTrainingStats(const char* mark) const;
    void TraceTrainingLow() const;
    uint64_t Now() const;
    float MsSince(uint64_t then) const;

    uint32_t mChannel;
    CLensCtrlDrv* mLens;
    CLCAPERecord mRecord;
    uint32_t mApsMode = 0;
    uint8_t mDefocus[kDefocusBytes] = {};
    uint32_t mSpots = 0, mResets = 0, mTofMode = 0;
    uint8_t mSpotStatus = 0;
    float mMedian = 0;
    bool mVerbose = false, mTofAssist = false, mTofEnable = false, mManualDepthEnable = false;
    int32_t mManualDepthMm = 0;
    bool mSharedValid = false, mPdafSpotGood = false, mApeCapable = false;
    float mSharedDistanceMm = 0;
    sLCAfAssistFrame* mFrame = nullptr;

    sTuning mT{};
    uint16_t mDepthHistoryLength = 10;
    uint8_t mDepthRecord[264] = {};
    uint64_t mDepthSeq = 0, mDepthTimeCode = 0;
    bool mDepthSeen = false, mDepthValid = false, mManualApplied = false, mNewDepth = false;
    float mDepthLatencyMs = 0;
    float mEntryPosition[kRegions] = {};
    sLCAfAssistDepthEntry mEntry[kRegions] = {};
    float mSearchBase = 15.0f, mSearch = 15.0f;
    float mLensTemperature = 0, mTempAtCorrection = 30.0f, mEflTempCoeff = 0;
    float mPflError = 0, mPflErrorRaw = 0, mStepGain = 0;
    int32_t mCorrection = 0;
    float mFdrCorrection = 0, mFdrDelta = 0;
    float mBescOffset = 0;
    bool mBescDone = false, mGcolSeen = false, mGcolCompromised = false;
    bool mHalted = false, mConverged = false, mLowError = false, mRestartPending = false, mLowErrorAtStart = false;
    bool mSettled = false, mFocusInitDone = false, mWindowDetected = false, mTrackingError = false;
    uint64_t mFocusInitTime = 0;
    uint8_t mLargeMotionFlag = 0;
    int16_t mSkipCount = 0;
    struct {
        float depth[10];
        uint16_t position[10];
        uint16_t count, index;
        float minDepth, maxDepth, minPosition, maxPosition;
    } mDepthHist = {};
    struct {
        float defocus[40];
        uint16_t position[40];
        uint16_t count, index;
    } mPdafHist = {};
    float mPdafDefocusMax = 0, mPdafPositionSpread = 0;
    struct {
        float error[30], square[30];
        double sum, sumSq;
        uint32_t count, index;
    } mErrHist = {};
    float mPflErrorStd = 0, mPflErrorMean = 0;
    sPhase mTest = {}, mTrain = {};
    float mP[2][2] = {}, mOffsetDelta = 0, mDBFLdTDelta = 0;
    sLCPFLEstimatorState mEstimatorState = {};
    sLCAPETestingStats mTestingStats = {};
    sLCAPETrainingStats mTrainingStats = {};
};
