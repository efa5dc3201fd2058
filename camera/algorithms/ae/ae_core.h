// CAEAFE: the exposure core of one camera channel. No task and no lock: the
// exposure filter owns one per channel and calls it on its own task, per
// statistics frame in this order: SetStats, SetCurrentEITUpdateParam,
// Process (when AE runs on the frame), GetMetaData. It measures the scene
// from the AE statistics, compares it with the target and, off target,
// splits the next EIT into frame length, integration time and gains through
// the exposure-gain table (curExpParams).
//
// Of the wider exposure control only the Initialize state is kept: no
// SIFR, no face metering, no flash, no bracketing, no master/slave step;
// frame length is the configuration's minimum or the exposure's lines if
// longer.
#pragma once
#include <stdint.h>

#include "camera/algorithms/ae/ae_fd_exposure.h"
#include "camera/algorithms/ae/ae_maps.h"
#include "camera/algorithms/ae/ae_types.h"
#include "framework/object/object.h"

struct sAETableEntry;  // a sensor tuning's table entry

class COverlayService;

namespace aecore {

// The exposure-bias curve (bias U to target multiplier K) and its inverse.
float BiasToTargetMultiplier(float u);
float TargetMultiplierToBias(float k);
// The default centre and face weights of the 16 x 16 averaging grid.
uint16_t DefaultCentreWeight(uint32_t r, uint32_t c);
uint16_t DefaultFaceWeight(uint32_t r, uint32_t c);

// Whether a request's frames read its lists (12 frames at most).
bool BracketReadsList(const sAEBracketingParams& p);

// A camera of a synchronised group as the slave step sees it: times in
// microseconds, lines in sensor lines.
struct SensorConfigParams {
    uint8_t delayedStart;  // starts frameOffset after its partner
    float aeRatio;         // relative sensitivity
    uint8_t splitCapable;
    uint32_t sensorClock;  // Hz; integration times in its ticks
    uint8_t frameGranularity;
    uint16_t leastSifrOffset;
    uint32_t sifrOffsetGranularity;
    uint16_t marginLines;
    uint32_t splitExtraTicks;  // integration lost when leaving split readout
    float lineTime, minFrameTime, frameOffset, splitLineTime, splitMinFrameTime;
    uint32_t fixedSifrOffset;
};

// One slave camera's exposure, derived from its master's.
struct SlaveUpdateParams {
    uint64_t channel;
    uint32_t frameLength;
    uint64_t exposure;
    uint16_t analogGain, digitalGain;
    uint32_t residualGain;
    uint16_t eitFactor;
    uint64_t sifrExposure;
    uint16_t sifrAnalogGain, sifrDigitalGain;
    uint32_t sifrWeightBits;
    uint32_t sifrRdOffset;
    uint32_t sifrEnable;
    uint8_t sifrTurningOff, splitPdReadout;
    uint64_t eit;
};

class CAEAFE : public CObject {
public:
    CAEAFE(const char* name, CObject* parent, uint8_t channel);
    ~CAEAFE() override;
    void Info() const override;
    void InfoTileWeights() const;

    virtual void Initialize();
    void Reset();
    virtual void PropertyWrite(uint32_t id, uint32_t value);
    virtual void PropertyRead(uint32_t id, uint32_t* value);
    virtual int SmoothingActivate(bool on);
    virtual int SetSmoothingSamplingRate(uint32_t rate);
    virtual void SetTimelapseConfig(uint32_t config);

    // Per frame.
    void SetStats(const AE_Input* input, const AE_Stats* stats);
    void SetCurrentEITUpdateParam(const sAEMetaData* md);
    void Process(uint32_t flickerFreqIn);
    virtual void GetMetaData(sAEMetaData* md, void* hostAE, sCIspMetaDataSharedCTMStats* ctm);
    virtual void EstimateCurrentBrightness();

    // Scene brightness and weighting.
    uint32_t EstimateCurrentBrightness(const _TILE_Stat_Elem* tiles);
    void AdjustTileWeightingMatrix(uint16_t winHeight, uint16_t winWidth, uint16_t roiHeight, uint16_t roiWidth);
    int ScaleTileWeightingMatrixForFace(const uint16_t map16[kAvgGrid][kAvgGrid]);
    void CalculateAverageBrightness(float* mean, float* p25, float* p75) const;
    void RankWindows(const uint32_t values[][kAvgGrid], uint32_t ranks[][kAvgGrid]) const;
    uint32_t ComputedWeightedSum(const uint32_t values[][kAvgGrid], const uint32_t weights[][kAvgGrid]) const;
    float EstimateLuxLevel(float brightness, uint16_t gain, uint64_t eit) const;
    static uint32_t IIRFilterBrightness(uint32_t a, uint32_t b, uint8_t w) { return (w * a + (255u - w) * b) / 255u; }
    // The host's cols x rows of the grid (the rest as it was); debug bit 5
    // shows them on the overlay.
    void SetTileWeights(const uint32_t weights[kAvgGrid][kAvgGrid], uint32_t cols = kAvgGrid, uint32_t rows = kAvgGrid);

    // Next exposure step.
    void ComputeNextFrameEIT(uint64_t* target, uint64_t* gainStep, uint64_t* expStep);
    uint32_t CalculateNextTargetGain(uint32_t request, uint8_t speed, bool useFrameFactor);
    void ComputeNextAESettings(bool oneFrame, uint64_t target, uint64_t gainStep, uint64_t expStep);
    uint64_t EVMinuAdjustment(uint64_t eit, uint32_t* factor, bool fast);
    void splitPDToggleControl(EITUpdateParams* r);
    // A flash sequence under way keeps the readout as it is.
    bool FlashHoldsReadout() const;
    // With debug bit 5, the converging gain into the shared EV ring.
    void RecordGainStep(uint32_t gain);
    static const void* GainRing();

    // Applied exposure and the target-EIT split.
    // sifrRatio <= 0: the default; lowLight: LowlightSifrTurnoff's force;
    // minSifrOffset < 0: the sensor's.
    virtual void SetParamsToMeetTargetEIT(uint64_t target, uint32_t kind, EITUpdateParams* r, bool noFrameLimit = false,
                                          bool noClamp = false, uint32_t frameSize = 0, float sifrRatio = 0,
                                          int32_t lowLight = -1, int64_t minSifrOffset = -1);
    // Frame length and fit (ae_frame_size.cpp).
    void ComputeFrameSize(EITUpdateParams* r, uint32_t minFrame, bool unlimited, uint32_t minSifrOffset = 0);
    static constexpr double kDefaultSifrRatio = 0.25;
    float AdjustExposureToBlank(EITUpdateParams* r, uint32_t minSifrOffset = 0);
    uint32_t ComputeVirtualFrameSizeForSampling(uint32_t frame, uint32_t samplingRate) const;
    // Replaces maxHighAGC as the cap of AdjustExposureToBlank when not 0;
    // nothing in the core sets it.
    uint32_t secondGainLimit = 0;

    // Exposure-gain tables and EIT boundaries: 0 done, -1 refused (nothing
    // stored).
    virtual int ExposureGainTableSet(uint32_t channel, uint32_t type, uint32_t count, const sCAEExpGainEntry* entries,
                                     uint8_t selector);
    int ExposureGainTableGet(uint32_t type, uint32_t* count, sCAEExpGainEntry* entries, uint8_t* kind) const;
    // Another channel's tuning table as type 15; -1 (nothing stored)
    // without that tuning or a usable list.
    static constexpr uint32_t kTypeSlave = 15;
    int ExposureGainTableSetForSlave(uint32_t channel, uint32_t type, uint8_t selector);
    // false (outputs untouched) for an empty table.
    bool LookUpExposureParamsFromTable(uint64_t target, const sExposureGainLUT& table, uint64_t* exposure,
                                       uint16_t* gain, uint64_t maxExposure, uint64_t minExposureArg,
                                       uint32_t flickerFrequency);
    uint64_t DetermineSifrTurnoffEIT(uint32_t type, float sifrRatio);
    void AdjustWideExposureTableForTele(bool adjust);
    int SetEITBoundaries(uint32_t configuration, const sEITParams* record);
    const sEITParams* GetEITBoundaries(uint32_t configuration) const;
    int UpdateEITBoundaries(uint32_t configuration);

    // The host's control settings (ae_settings.cpp): the gain limits, the
    // longest integration, the photometer's measurements and the values
    // only kept for their readers.
    void SetGainCap(uint32_t v);
    uint32_t GetGainCap() const {
        return static_cast<uint32_t>(static_cast<uint64_t>(maxHighAGC) * gainCapRemainder >> 8);
    }
    void SetGainCapMin(uint32_t v);
    void SetMaxGainCapInIntegration(uint32_t v);
    void SetMaxIntegrationTime(uint32_t us);
    uint32_t GetMaxIntegrationTime() const;
    void SetStabilityToUnstable(uint32_t v) { stableRangeGoIn = stableRangeGoOut = v; }
    void SetFlickerDetectionData(uint32_t freq, uint32_t clock);
    void SetVirtualFrameSize(uint32_t minHeight, uint32_t maxHeight, uint32_t clock);
    void Configure();
    static constexpr uint32_t kPhotometerEntries = 2;
    void StoreFlickerMetaData(uint32_t status, uint32_t count, const uint32_t* freq, const uint16_t* first,
                              const uint16_t* second);
    // The host's sAEControlParam (52 bytes).
    static constexpr unsigned long kControlParamBytes = 52;
    void GetControlParam(uint8_t* to) const;
    static constexpr uint32_t kPhotometerAssumed = 4;  // the status before any measurement
    struct sPhotometer {
        uint32_t status;
        uint16_t count;
        uint32_t freq[kPhotometerEntries];
        uint16_t first[kPhotometerEntries], second[kPhotometerEntries];
    } photometer{};
    uint32_t maxIntegrationTimeUs = 0;
    bool maxIntegrationOverride = false;
    uint32_t binningGainThreshold = 0, binningLuxThreshold = 0;
    bool slowSyncFlash = false;
    uint8_t tilesMatrixMetaData = 0;
    // Obsolete: each logs that it is, nothing is kept or returned.
    void StageDetectEnableSet(bool) const;
    void StageDetectEnableGet(bool*) const;
    float fdaeWeightMultiplier = 1.0f;
    static constexpr unsigned long kFDMeteringBytes = 24;
    uint8_t fdMetering[kFDMeteringBytes] = {};

    // Face metering (ae_fd_metering.cpp). Metering modes 1 and 3 meter with
    // faces: fdAE's average and target replace the plain metering.
    struct sCIspFDProcDescr {
        uint32_t w[13];  // the face count is word 6
    };
    static_assert(sizeof(sCIspFDProcDescr) == 52);
    struct sCIspFDProcFaceDescr {
        uint32_t x, y, w, h;
        int32_t roll;
    };
    static constexpr uint32_t kFaceRects = 10;
    uint32_t fdAE(bool reset, uint32_t* average, uint32_t target, bool* firstFrame);
    // `node`: the detections that go with the result (kept while taken).
    void SetFaceData(const sCIspFDProcDescr* d, const sCIspFDProcFaceDescr* faces, const sDetectionNode* node);
    void SetFDMeteringParams(const sCAEFDExposureParameters* p);
    void GetFDMeteringParams(sCAEFDExposureParameters* p) const;
    void SetMeteringMode(uint32_t mode) { meteringMode = mode; }
    void SetFdaeWeightMultiplier(int v) { fdaeWeightMultiplier = static_cast<float>(v) / 16; }
    // A tele frame matched to the wide one in the AE loop weighs faces 1.5x.
    float FaceWeightMultiplier() const {
        const bool tele = aeInput && aeInput->aeLoop && aeInput->teleMatching && (aeChannel == 1 || aeChannel == 2);
        return tele ? 1.5f : fdaeWeightMultiplier;
    }
    void SetPreSceneBrightness(uint32_t v);
    void SetGainConvergenceNormalization(uint8_t v) { gainConvNormalization = v != 0; }
    void GetGainConvergenceNormalization(uint8_t* v) const { *v = gainConvNormalization; }
    void EnableTilesMatrixMetaData(uint32_t v) { tilesMatrixMetaData = v != 0; }
    bool FaceMetering() const { return meteringMode == 1 || meteringMode == 3; }
    // The lux curve's scene target at lux L.
    uint32_t LuxSceneTarget(uint32_t L) const;
    // The non-filtered scene target of a flash capture at lux L.
    uint32_t FlashSceneTarget(uint32_t L) const;
    struct sFaceExposureBlock {
        sCAEFDExposureState state;
        sFDAEExposureDebugParams debug;
        sCIspFDProcDescr descr;
        int32_t rects[kFaceRects][4];
        uint16_t descrWords[2];
        sBodyDebug bodyDebug;
        sDetectionNode node;
        bool nodeValid;
    } fd{};
    sNonFilterParameters fdNonFilter{};
    sCAEFDDeepShadowOutput fdDeepShadow{};
    sFDExposureReport fdReport{};
    int32_t fdPrevKeyScale = 0;
    float ltmFaceAdjRatio = 1.0f, fdaeEffectiveMultiplier = 1.0f;
    uint32_t flashFaceCount = 0;
    bool fdFirstFrame = true;
    uint32_t fdAverage = 0, fdTarget = 0;
    bool fdMetered = false;
    uint32_t histogram[256] = {};
    // The motion estimate, 1/256 tile a frame.
    int32_t motionVector[2] = {};
    bool motionValid = false;
    void EstimateMotion();
    void FaceMeter();

    // The host's manual exposure while AE is suspended (opcode 79's record
    // from byte 16): integration time, analogue and digital gain, ISP gain,
    // frame rate (8.8, 0 free) and the frame value image capture keeps.
    struct ManualAESetting {
        uint32_t iTimeUs;
        uint16_t analogGain, digitalGain;
        uint32_t ispGain, frameRate, frameValue;
    };
    static_assert(sizeof(ManualAESetting) == 20);
    static constexpr uint32_t kManualFrameMode = 258;
    // Dropped (false) while AE runs.
    bool SetManualAERequest(const ManualAESetting& s);
    // The host's exposure bias (8.8) and AE's suspension (ae_control.cpp).
    void SetExposureBias(uint16_t bias, uint32_t arg, bool autoSuspend);
    void SetExposureBiasInternal(uint16_t bias);
    void SetAESuspendState(bool suspend);
    uint16_t exposureBiasRequest = 256;
    bool biasPending = false, suspendPending = false;
    uint64_t suspendEIT = 0;
    uint32_t suspendRatio = 256;
    ManualAESetting manualRequest{};
    bool manualPending = false;

    // A burst's brackets first to end - 1 (ae_bracketing.cpp) from the EIT
    // before the burst, into the record's bracket area; the paired types'
    // other camera by the two cameras' sensitivities (none given: 1).
    virtual void GetMetaDataBracketing(uint64_t baseEIT, uint8_t first, uint8_t end, const sAEBracketingParams* params,
                                       sAEMetaDataExt* ext, void* sharedAE, sCIspMetaDataSharedCTMStats* ctm,
                                       const SensorConfigParams* ownConfig = nullptr,
                                       const SensorConfigParams* partnerConfig = nullptr);
    // Bracket frames lengthened so that each camera's lens can move to the
    // next frame's position (16 ms plus that frame's exposure), and back
    // after the last; the frames after a move marked.
    virtual void AdjustBracketingVsizeForFocus(uint8_t first, uint8_t count, const sAEBracketingParams* bp,
                                               sAEMetaDataExt* ext);
    virtual void SetUpBktEitUpdateParam(uint64_t exposure, uint32_t frameLength, uint16_t gain, uint8_t index,
                                        uint8_t count, uint64_t baseEIT);
    // Around a burst: the longest exposure (us) and the gain cap (8.8)
    // narrowed for it (0 keeps each; the flash-off snapshot and the EIT
    // factor kept), and everything back after it.
    void SetBracketingConstraints(uint32_t maxExposureUs, int16_t gainCap);
    void RestoreBracketingConstraints();
    struct sBracketLimits {
        uint8_t exposureSaved, gainSaved;
        uint64_t maxEITOfOneFrame, maxIntegration;
        uint32_t maxAGC, maxHighAGC, factor;
    } bracketLimits{};
    // An RGB camera's brackets with its infrared partner's fixed frames
    // (types 5 and 6 EV steps, 7 the base); another type logs and
    // prepares nothing, the metadata still written.
    void GetMetaDataRGBIRBracketing(uint64_t baseEIT, uint8_t first, uint8_t end, const sAEBracketingParams* params,
                                    sAEMetaDataExt* ext, void* sharedAE, sCIspMetaDataSharedCTMStats* ctm);

    // Unified brackets (ae_unified_bracketing.cpp): a frame's target EIT,
    // an EIT through a table's gain at it, a pair's frames first to end - 1
    // (the own camera's and the partner's; false for a type other than 15
    // and 16, nothing prepared), and one camera slot's frames of a
    // multi-channel bracket, from its own block (source < 0) or derived
    // from slot `source`'s records (-1 for a slot past 3, a source past 2
    // or a slot the record has no room for, nothing written).
    uint64_t UBTargetEIT(uint8_t channel, int16_t ev, uint8_t mode, uint64_t base);
    // The host's target against the scene's brightness (x256, at least 1),
    // the exposure bias taken (or held while suspended) on the way.
    uint64_t BiasedTargetRatio();
    static uint64_t UBTableGain(uint64_t eit, const sExposureGainLUT* table);
    virtual bool GetMetaDataUnifiedBracketing(uint64_t baseEIT, uint8_t first, uint8_t end,
                                              const sAEUnifiedBracketingParams* params, sAEMetaDataExt* ext,
                                              void* sharedAE, sCIspMetaDataSharedCTMStats* ctm,
                                              const SensorConfigParams* own, const SensorConfigParams* partner);
    virtual int ComputeMultiUB(uint64_t baseEIT, int32_t slot, const sAEMultiChUnifiedBracketingParams* params,
                               sAEMetaDataExt* ext, int32_t source, const SensorConfigParams* sourceConfig);

    // The flash sequence (ae_flash.cpp). A snapshot of the exposure: the
    // one before the pre-flash, the converged flash-off one and the
    // pre-flash one; `taken` once filled.
    struct sFlashAEParams {
        uint8_t taken;
        uint32_t luxLevel, lux2, lux3, sceneBrightness;
        uint32_t virtFrmHeight, maxVirtFrmHeight, vFrameSize;
        uint64_t exposure;
        uint16_t analogGain, digitalGain, finalEITFactor;
        uint64_t currentEIT;
        uint64_t sifrExposure;
        float sifrWeight;
        uint16_t sifrAnalogGain, sifrDigitalGain;
        uint32_t sifrRdOffset, sifrEnable;
        uint8_t sensorModeByte, splitPdReadout;
        uint32_t residualGain;
        uint16_t modeFactor;
        uint32_t inputTargetBrightness;
        uint8_t frameSizeChanged;
        float luxEstimate;
        sNonFilterParameters nonFilter;  // the face metering's, unfiltered
    };
    // The main flash's eight words (word 0 not kept): target, least
    // exposure (lines), frame-height limit (lines, 0 none), least exposure
    // ratio (8.8), longest exposure (ticks, 0 none), analogue and digital
    // gain caps (8.8).
    static constexpr uint32_t kMainFlashWords = 8;
    struct sAEFlashManualExposure {
        uint32_t strobeManualOverride, unused, manualITime;  // microseconds
        uint16_t manualAnalogGain, manualDigitalGain;
    };
    static_assert(sizeof(sAEFlashManualExposure) == 16);
    void PrepareForPreflash();
    void StoreAEParamsWithFlashOff();
    void StoreAEParamsWithPreflash();
    void SetMainFlashParamsSet(const uint32_t words[kMainFlashWords]);
    void GetMainFlashParams(uint32_t words[kMainFlashWords]) const;
    // r1, r2 the main flash's power against the pre-flash's (8.8 each).
    void GetBrightnessDiff(uint32_t r1, uint16_t r2, bool evaluate, uint8_t channel, uint32_t flashTimeUs);
    void GetMainFlashBrightnessInfo(uint32_t& predicted, uint32_t& flashPart) const;
    // The flash-off average blended with the faces of `d` over `luma` in
    // the statistics window (ae_flash_prediction.cpp); the faces' own
    // average into `faceAverage`.
    uint32_t ReCalculateLODOffAverage(uint32_t prev, const sCIspFDProcDescr& d, const int32_t rects[][4],
                                      const uint32_t luma[kAvgGrid][kAvgGrid], int32_t x0, int32_t y0, int32_t w,
                                      int32_t h, int32_t cols, int32_t rows, int32_t maxWeight,
                                      uint32_t* faceAverage) const;
    // The face branch's gain factors of the last prediction.
    float flashG1 = 1.0f, flashG2 = 1.0f;

    // The earlier slow-sync decision (ae_slow_sync.cpp); times in ticks.
    struct sSlowSyncArgs {
        float powerRatio;
        uint32_t backgroundTargetBase, foregroundTargetBase;
        bool face;
        float faceFlashOffLux, facePreFlashLux, faceWeight;
        float facePreFlashBrightness;  // the face's pre-flash brightness, as the statistics give it
        float minGap, maxMainFlashDuration, lowerLimitMainFlashDuration, maxExposureDurationLimit;
    };
    struct sSlowSyncResult {
        float flashTime, exposure;
        int32_t gain;  // 8.8; left as it was when no flash is decided
        uint8_t slowSync;
        float sceneLux, foregroundTarget, flashLux, ltmRatio;
    };
    struct sSlowSyncAverages {
        float Ab, Db, Af, Df, flashSum;
        uint32_t weakCells;
        float maxDiff;  // the largest flash difference and its cell
        uint32_t maxRow, maxColumn;
    };
    // The earlier decision's memory of the last capture: its time code,
    // skip and face flags, its averages after every adjustment, its
    // flash-off and pre-flash lux maps and its result; e1 and e2 the last
    // change measures against it.
    struct sSlowSyncEarlier {
        uint8_t valid, skip, face, flag;
        uint64_t time;
        float Ab, Db, Af, Df;
        float offLux[kAvgGrid][kAvgGrid], preLux[kAvgGrid][kAvgGrid];
        uint16_t gain;
        float exposure, flash, ltm;
        float e1, e2;
    } ssfEarlier{};
    // The earlier decision's cell maps: pre-flash lux and the dilated
    // flash-off brightness.
    float slowSyncPreflashLux[kAvgGrid][kAvgGrid] = {};
    uint32_t slowSyncOpenFlashOff[kAvgGrid][kAvgGrid] = {};
    bool SlowSyncLimitAverages(bool face, float& Ab, float& Db, float& Af, float& Df);
    void SlowSyncBlendResult(uint8_t& flag, float& exposure, float& flashTime, sSlowSyncResult* out);
    void SlowSyncTrace(const sSlowSyncAverages& s, float Ab, float Db, float Af, float Df) const;
    void GetSlowSyncParameters(const sSlowSyncArgs& a, sSlowSyncResult* out);
    // The later decision (ae_slow_sync_v3.cpp), run in place of the earlier
    // one when `slowSyncAlgorithm` is not 0, and what it keeps of the last
    // capture.
    void GetSlowSyncParametersV3(const sSlowSyncArgs& a, sSlowSyncResult* out);
    float getPreflashSNR(float brightness) const;
    void TraceSlowSyncV3(float flashTime, float exposure, float gain, int32_t finalGain, bool slowSync) const;
    uint8_t slowSyncAlgorithm = 0;
    struct sSlowSyncPrevious {
        uint8_t valid, skip, face, resultValid, flag;
        uint64_t time;
        float Ab, Db, Af, Df;
        float gain, flash, exposure, ltm;
        uint32_t tiles[kAvgGrid][kAvgGrid];
    } ssfPrev{};
    static void DilateFlashOff(const uint32_t in[kAvgGrid][kAvgGrid], uint32_t rows, uint32_t cols,
                               uint32_t out[kAvgGrid][kAvgGrid]);
    static float SlowSyncFalloff(uint32_t row, uint32_t column);
    static void SlowSyncSchedule(float Af, float Df, float* m, float* targetFactor, float* q);
    void SlowSyncCellStatistics(sSlowSyncAverages* s);
    uint32_t slowSyncWeights[kAvgGrid][kAvgGrid] = {};
    // Per cell the flash-off light over the pre-flash's added light
    // (without the power ratio; 0 where the flash added none), and the
    // flash's share of each cell under the decided setting (1/1024, the
    // host's mix matrix).
    float slowSyncOffOverFlash[kAvgGrid][kAvgGrid] = {};
    // The later decision's flash-off lux per cell, for its overlay map.
    float slowSyncAmbientLux[kAvgGrid][kAvgGrid] = {};
    void SendSlowSyncMaps();
    // The earlier decision's report: r0 to r5 its averages and nominees,
    // r6 and r7 the schedule's gains x 1000 or the marker of the path
    // that ended it (-1 else), r8 and r9 the face's lux (-1 without); the
    // block's targets and reached brightness (-1 where none); the setting
    // (ticks, 8.8) the host's report takes.
    // The later decision fills the same report and its decision record:
    // the flag, the frame counter and 0 (both set at each copy), the
    // four time inputs in us, the nominators, the lux and flat-scene
    // weights, the case, the pre-flash SNR, the scenes' likeness, the
    // combined weight and the bounded EIT ratio (floats as their bits
    // from word 7).
    struct sSlowSyncReport {
        float r[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
        float block[5] = {-1, -1, -1, -1, -1};
        float flashTime = 0, exposure = 0;
        int32_t gain = 0;
        uint32_t decision[16] = {};
    } slowSyncReport{};
    static constexpr uint32_t kDecisionFrameWord = 1;
    static constexpr uint32_t kMixRows = 17;
    uint16_t flashMixMatrix[kMixRows][kAvgGrid] = {};
    // m: the exposure over the flash time of the setting (1 without slow
    // sync), pr the power ratio.
    void FlashMix(float m, float pr);
    float slowSyncWeights2[2] = {};  // the lux and flat-scene weights
    sSlowSyncAverages slowSyncStats{};
    sSlowSyncResult slowSyncResult{};
    void AdjustParamsForMainFlash(sAEMetaData* md);
    void AdjustEITParams(sAEMetaData* md, uint32_t ratio);
    void AddRestoreParamsForMainFlash(sAEMetaDataExt* ext);
    // A paired camera's block `camera` (1 or 2) of the master's frames,
    // this core's clock and gain: the master's clock and its sensitivity
    // against the master's.
    // -1 for a camera other than 1 or 2, no clock or sensitivity, or more
    // frames than a block's 13 (nothing written).
    int GenerateSlaveFlashBracketingParams(sAEMetaDataExt* ext, uint32_t camera, uint32_t masterClock, float factor);
    // Null: the snapshot from before the pre-flash.
    void RestoreFlashOffAEParams(sAEMetaDataExt* ext, void* shared, const sFlashAEParams* snapshot);
    void SetManualFlashExposure(const sAEFlashManualExposure* m);
    void ManualFlashExposureOverride(sAEMetaData* md);
    struct sFlashState {
        sFlashAEParams prePreflash, flashOff, preflash;
        uint32_t flashOffLuma[kAvgGrid][kAvgGrid], preflashLuma[kAvgGrid][kAvgGrid];
        uint32_t params[kMainFlashWords];
        uint32_t target;
        uint32_t r1;
        uint16_t r2;
        float flashPart, flashOffBrightness, preflashBrightness, predicted, weightedPredicted;
        uint32_t predictedLuma[kAvgGrid][kAvgGrid], weights[kAvgGrid][kAvgGrid], overlay[kAvgGrid][kAvgGrid];
        uint16_t share[kAvgGrid][kAvgGrid];
        float ltmRatio;
        uint8_t preflashPrepared, mainFlashPending, applied, frameSizeChanged;
        uint16_t slowSyncInUse;
        sAEFlashManualExposure manual;
        // The tiles' highlight counts (word 15) on the 16-column grid at the
        // flash-off and pre-flash snapshots, kept for the later slow-sync
        // decision.
        uint32_t flashOffHighlights[kAvgGrid][kAvgGrid], preflashHighlights[kAvgGrid][kAvgGrid];
        uint8_t highlightsKept;
        uint32_t flashOffFaceCount;  // the faces counted when the flash-off snapshot was taken
    } flash{};
    bool GatherHighlights(uint32_t to[kAvgGrid][kAvgGrid]) const;
    // Properties 267 and 336: the lux above which a scene counts as bright
    // for the flash prediction, and the flash control word (upper half
    // not 0: fire; lower half the value).
    uint32_t flashLuxLimit = 0xFFFFFFFF, flashControl = 0;

    // The group step (ae_slave.cpp). On the master's core: its frame
    // length stretched so the slave can run the same frame time. On a
    // slave's core: the master's result in this sensor's timing and gains,
    // true when it differs from the exposure in flight; the same per
    // bracket (its gains left as the caller set them).
    uint32_t AdjuastMasterFrameTime(uint32_t frameLength, bool masterSplit, const SensorConfigParams& m,
                                    const SensorConfigParams& s) const;
    bool SetSlaveExposure(const sAEMetaData& master, SlaveUpdateParams* p, const SensorConfigParams& m,
                          const SensorConfigParams& s);
    void SetSlaveSifrParam(SlaveUpdateParams* p, float ratio, uint32_t room, uint64_t flickerPeriod) const;
    void SetSlaveExposureBKT(const EITUpdateParams& a, EITUpdateParams& b, SlaveUpdateParams* p,
                             const SensorConfigParams& m, const SensorConfigParams& s) const;
    // The host's AE section (ae_host_metadata.cpp), `bytes` its room; the
    // lux of a main-flash frame (into meta's lux when given); what a second
    // output of the frame copies (nothing when either is null).
    static constexpr uint32_t kHostAEBytes = 0x14CE;
    void GetHostMetaData(uint8_t* hostAE, uint32_t bytes);
    void EstimateFlashLux(sAEMetaData* meta);
    static void CopyHostMetaData(uint8_t* dst, const uint8_t* src);
    // The slow-sync weight of the flash-off lux F.
    static float SlowSyncFlashOffWeight(float F);
    uint32_t flashLux = 0;
    // The exposure state of this core (the group's AE loop) into another
    // camera's record and host section (null: none).
    void GetCrossChannelMetaData(sAEMetaData* md, uint8_t* hostAE, uint32_t hostBytes) const;
    // The record's tile matrix (the flash mix matrix) and its companions.
    void PutTileMatrix(sAEMetaData* md) const;
    bool dynamicSifrOffset = false;

    // What the filter keeps and points the core at.
    const EITUpdateParams* sentExposure = nullptr;
    uint16_t curCounter = 0;
    uint8_t brightnessFilterOff = 0;

    // State read by tests, the filter and the metadata.
    uint8_t aeChannel;
    const AE_Input* aeInput = nullptr;
    const AE_Stats* aeStats = nullptr;
    EITUpdateParams curExpParams{};
    uint64_t prevEIT = 0;
    uint16_t noUpdateCount = 0;
    uint32_t inputTargetBrightness = 200, targetSceneBrightness = 200;
    uint32_t curSceneBrightnessEstimate = 0, prevSceneBrightness = 0;
    uint32_t meteredBrightness = 0, frameWeightedAverage = 0;
    uint32_t brightnessRatio = 256;
    bool isStable = false, brightAtLimit = false, darkAtLimit = false;
    uint32_t stableRangeGoIn = 8, stableRangeGoOut = 8;
    uint32_t flickerFreq = 0, flickerFreqOverride = 0;
    uint64_t flickerPeriod = 0;
    bool flickerChanged = false, flickerJumped = false;
    uint32_t pixelClock = 0, pixelClockMHz = 0;
    uint32_t virtFrmWidth = 0, virtFrmHeight = 0, maxVirtFrmHeight = 0, exposureMarginLines = 0;
    uint32_t normalMinHeight = 0, normalMaxHeight = 0, splitMinHeight = 0, splitMaxHeight = 0;
    uint64_t minExposure = 0, maxEITOfOneFrame = 0, maxIntegration = 0;
    uint32_t maxAGC = 0, maxHighAGC = 0, sensorMaxAnalogGain = 0, gainCapRemainder = 0, minAG = 0;
    uint32_t maxGainCapInIntegration = 0, fixedSifrRdOffset = 0, readoutMode = 0;
    bool limitsChanged = false;
    uint64_t sifrTurnoffEIT = 0;
    uint32_t evMinusFactor = 256, evMinusTarget = 362;
    bool evMinusEnable = false, evMinusRampPending = false;
    uint16_t evMinusMin = 2083, evMinusMax = 7692;
    uint8_t videoFormatFlag = 0;
    uint8_t gainConvSpeedL2S = 255, gainConvSpeedS2L = 255, brightnessConvSpeed = 255;
    bool gainConvNormalization = false;
    uint32_t lines30fps = 0;
    uint8_t expLatency = 3, gainLatency = 2;
    bool oneFrameAEEnable = true, oneFrameLowLight = false;
    uint8_t oneFrameHoldCount = 0;
    uint32_t aeMode = 0;
    uint64_t aeModeEIT = 0;
    int16_t aeModeLimits[2] = {256, -256};
    uint32_t exposureMode = 1, meteringMode = 0;
    bool recomputeRequest = false, restartPending = true;
    bool aeSuspended = false;
    uint32_t exposureBias = 256, exposureBiasRatio = 256, exposureBiasHeld = 256;
    uint32_t exposureBiasArg = 0xFFFFFFFF;
    bool timelapseSmoothing = false;
    uint32_t smoothingSamplingRate = 0;
    uint8_t smoothingChangeCount = 0;
    uint16_t luxGain = 256;
    uint32_t debugFlags = 1;
    uint32_t outlierClipCnt = 0;
    uint32_t readoutPolicy = 0;
    uint8_t maxGainReached = 0, frameAtMaxLength = 0;

    // Maps.
    uint32_t tilesX = 0, tilesY = 0, tileCount = 0, tilePixels16 = 0;
    uint32_t fullResLuma[kStatGrid * kStatGrid] = {}, prevFullResLuma[kStatGrid * kStatGrid] = {};
    uint32_t packedTileRGB[kStatGrid * kStatGrid] = {};
    uint32_t numTilesX = kAvgGrid, numTilesY = kAvgGrid;
    uint32_t lowResLuma[kAvgGrid][kAvgGrid] = {};
    uint32_t tileWeights[kAvgGrid][kAvgGrid] = {};
    uint16_t centerWeightFDAE[kAvgGrid][kAvgGrid] = {};
    bool customTileWeights = false;
    uint16_t scaledFaceMap[kStatGrid * kStatGrid] = {};
    uint32_t faceMapW = 0, faceMapH = 0;
    uint32_t savedRegion[4] = {0, 0, 1000, 1000};
    uint32_t regionTiles[4] = {};
    uint32_t tileMin = 0, tileMax = 0, maxTileChange = 0, firstTileCount = 0;
    float brightMean = 0, brightP25 = 0, brightP75 = 0, prevMean = 0, prevP25 = 0, prevP75 = 0;
    float luxEstimate = 1000;
    uint32_t luxRounded[3] = {1000, 1000, 1000};
    uint16_t pseudoY[3] = {1024, 2560, 512};
    uint32_t luxK = 472, luxS = 5, luxOverride = 0;

    // Tables and boundaries.
    sExposureGainLUT expGainTableStore[10] = {};
    sExposureGainLUT* expGainTable[kTableTypes] = {};
    sExposureGainLUT* sifrExpGainTable[kTableTypes] = {};
    bool timelapseTableActive = false, wideTableAdjusted = false;
    uint32_t gainCapOverride = 0;
    sEITParams eitParams[kConfigurations] = {};
    struct sLuxTargetCurve {
        uint32_t count;
        uint16_t x[4], y[4];
    } luxTargetCurve = {3, {15, 30, 60, 0}, {92, 140, 184, 0}};
    uint32_t contextSwitchConfig = 0;

    static constexpr uint32_t kDefaultFlicker = 60u << 16;

private:
    void InitLimits();
    void ApplyTarget();
    uint32_t StableRange() const;
    void NormalPath(bool oneFrame, uint32_t range);
    void UpdateFlicker(uint32_t flickerFreqIn);
    void NoUpdateWatch();
    void MeterSpotWindows(uint32_t gain);
    void WriteTileMatrix(sCIspMetaDataSharedCTMStats* ctm) const;
    uint16_t EITRatioAtModeChange() const;
    bool SeesSameIntegration(const EITUpdateParams& r, const EITUpdateParams& sent) const;
    void StoreTable(sExposureGainLUT* to, uint8_t kind, uint32_t count, const sCAEExpGainEntry* entries);
    uint64_t Period(uint32_t f) const;
    uint64_t Quantise(uint64_t ticks, uint32_t f, bool ceiling) const;
    struct sLookup {
        uint32_t cap, maxGain, f;
        uint64_t period, maxExp;
    };
    void WalkTable(uint64_t T, const sExposureGainLUT& table, uint32_t count, sLookup& l, uint64_t* e,
                   uint64_t* g) const;
    void BoundAndQuantise(uint64_t T, const sLookup& l, uint64_t minExp, uint64_t* e, uint64_t* g) const;
    uint64_t MaxTarget() const;
    uint32_t LinesFor(const sExposureGainLUT& m, uint64_t eit, uint64_t maxExp, uint32_t f);
    const sEITParams& Active() const { return eitParams[contextSwitchConfig]; }
    void ManualPath();
    void SuspendedPath();
    void ApplyBiasToFrozen();
    void SendOverlayData();
    // The debug overlay when one of `bits` of the debug flags is set and
    // the channel has an overlay record. The service registry makes the
    // service; a per-frame path making it would leave it behind the run.
    ::COverlayService* DebugOverlay(uint32_t bits) const;
    void SendMap(const char* name, const void* data, int stride, int columns, int rows, int gen, int mode);
    void SendPrimaryMaps();
    void PrecomputedLuma();
    // A tile's luma into the frame's extremes, its largest change and the
    // last frame's map.
    void NoteTileLuma(uint32_t at, uint32_t luma);
    void SendUnitWeights();
    // A statistics frame's tiles as the debug overlay shows them.
    struct sTileColours {
        uint16_t average[3][kStatGrid * kStatGrid];
        uint8_t rgb[3 * kStatGrid * kStatGrid];
        uint32_t histogram[256];
        uint32_t across, down;
        bool histogramValid;
    };
    void TileColours(const AE_Stats& st, sTileColours& out) const;
    sTileColours prim{}, sifr{};
    void SendWeightMaps();
    uint32_t BracketTable(uint32_t kind) const;
    void BracketPartner(const sAEBracketingParams& p, uint8_t i, bool firstFrame, uint64_t base, float s,
                        uint64_t partnerChannel, const EITUpdateParams& partnerTemplate, int16_t partnerList,
                        EITUpdateParams& own, EITUpdateParams& other);
    bool FirstCameraList() const;
    int32_t SentSifrWord() const;
    int64_t BracketSifrOffset(bool firstFrame, const EITUpdateParams& previous) const;
    static float UBSifrRatio(uint8_t given, int16_t sifrEv);
    bool TuningListUsable(const sAETableEntry* list, uint32_t count) const;
    void StoreTuningList(sExposureGainLUT* to, uint8_t kind, const sAETableEntry* list, uint32_t count);
    void BracketFields(EITUpdateParams& r, uint8_t type, uint8_t index, uint8_t count, uint64_t base, bool evList,
                       int16_t ev);
    void BracketEV(int16_t ev, uint64_t base);
    void BracketCode(int16_t code, uint64_t base);
    void BracketManual(const sAEBracketingParams& p, uint8_t i, uint64_t base, sAEMetaDataExt* ext, uint32_t slot);
    bool BracketManualSifr(EITUpdateParams& r, uint64_t exposure, uint16_t gain);
    uint32_t ManualFrameRate(bool* free) const;
    uint32_t UBTable(uint8_t mode) const;
    void UBFields(EITUpdateParams& r, uint8_t index, uint8_t count, uint64_t base, uint8_t tag);
    void UBDerive(EITUpdateParams& r, float s) const;
    void UBInfrared(EITUpdateParams& r, uint8_t tag) const;
    void UBManual(EITUpdateParams& r, const sAEMultiChUnifiedBracketingParams::sFrame& f, bool sifr);
    void UBSplit(uint64_t b, uint64_t conv, uint64_t P, uint64_t* exposure, uint16_t* gain, uint32_t* residual) const;
    void TakeSnapshot(sFlashAEParams& s);
    float ToLux(float v, const sFlashAEParams& s, uint16_t modeFactor) const;
    void PredictBrightScene(float a, float b);
    void PredictTiles(float a, float b);
    void PredictFaces(float a, float b);
    float SlowSyncEIT(float T, float light, bool gain) const;
    float SlowSyncBright(float light, float g) const;
    float SlowSyncTableExposure(float eit);
    void SlowSyncStep(float a, float b, uint32_t flashTimeUs);
    void WeighFlashShare();
    void LowerForMainFlash(uint32_t R, uint64_t& E, uint16_t& A, uint16_t& D, uint32_t& fraction) const;
    uint32_t prop262 = 0xFFFFFFFF;
    uint32_t prop271 = 0;

public:
    // Property 288: 1 switches the SIFR readout off, 0 allows it; the fixed
    // SIFR readout offset in lines, from the exposure boundaries.
    bool sifrSwitchedOff = false;

    // SIFR and video HDR (ae_sifr.cpp). sifrControl (property 288): 0
    // automatic, 1 off, 2 on. sensorTuningId: the sensor tuning's id, 0
    // without one (no cell then counts as dark).
    void UpdateSIFRTurnoffEIT();
    void LowlightSifrTurnoff(EITUpdateParams* r, uint64_t targetEIT, int32_t force);
    bool vHDRAdaptiveControl(float& unused, bool currentOn);
    void UpdateExposureMetaDataWithSifr(sAEMetaData* meta);
    // The short exposure's statistics of the frame (debug bit 8: shown).
    void ProcessSifr(const AE_Stats* stats);
    uint32_t sifrControl = 0, vhdrControl = 0, sensorTuningId = 0;
    // The region display of the exposure's metering window.
    static constexpr uint32_t kRoiDisplayAE = 4;
    // Cleared by Initialize, which the constructor calls: nothing reloads
    // it, so every threshold is 0 and the decision stays on.
    struct sVideoHdr {
        uint8_t decision;
        uint32_t tableStride, tableSecond, lastSwitchFrame, lastFrame, changeCount;
        uint32_t maxDarkCells, persistFrames, minSwitchInterval, darkThreshold;
        uint32_t thresholdTable[kAvgGrid][kAvgGrid];
    } vhdr{};
    void SetFixedSifrRDOffset(uint32_t lines) { fixedSifrRdOffset = lines; }
    // The target step's HDR readout under readout mode 2: the sensor
    // tuning's HDR setting (2: HDR whenever SIFR is on; 0: adaptive about
    // its reference EIT, in ticks; kHdrSettingNone, the state here, whose
    // tuning holds none: no HDR frame) gives the record's sensorModeByte
    // and the default SIFR ratio it returns.
    static constexpr uint32_t kHdrSettingAdaptive = 0, kHdrSettingAlways = 2, kHdrSettingNone = 0xFF;
    uint32_t hdrSetting = kHdrSettingNone;
    uint64_t hdrReferenceEIT = 0;
    double HdrReadout(uint64_t targetEIT, EITUpdateParams* r);
};

}  // namespace aecore

using aecore::CAEAFE;
