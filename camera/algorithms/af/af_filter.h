// The auto-focus filter "AFDualPrime": one active object for the AF of the
// image flow's six camera channels. Per channel it owns one AF core
// (CAFAFERidez "Dev<n>") and one focus state; it collects a frame's
// statistics (pins 0, 1), phase-detection result (2), blur metric (4) and
// the lens controller's status (3, "LC2CAF"), runs the per-frame step
// (af_filter_step.cpp) once the statistics are complete and an
// "AFMETADATA" buffer is free, and posts the AF record to image capture
// ("AF2IC") and to the lens controller ("AF2LC").
//
// The lens hand-shake: every frame on which a focus operation advanced
// raises the channel's request counter; the record on "AF2LC" carries it
// with the lens position asked for, and the operation advances again only
// once the lens controller's status echoes that counter with the lens at
// rest, before the frame's exposure began. An echo that does not come
// within a second aborts the operation.
//
// Commands (opcodes 0-44, af_filter_commands.cpp) run on the task; a
// command for a channel past the last addresses the last, one with bit
// 31 set the same channel without it.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/algorithms/af/af_focus_bands.h"
#include "camera/algorithms/af/af_focus_hint.h"
#include "camera/algorithms/af/af_peak_steps.h"
#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/foundation/records/af_metadata.h"
#include "camera/algorithms/af/af_ridez.h"
#include "camera/algorithms/af/af_search_positions.h"
#include "camera/algorithms/blurm/blurm_output.h"
#include "camera/foundation/filters3a/filter_bases.h"
#include "camera/foundation/maths/gvs_math.h"
#include "camera/hardware/phase_layouts/pdaf_result.h"

class CBuffer;
struct sAfStatsConfig;
struct sMetaData;

namespace affilter {

inline constexpr uint32_t kChannels = 6, kInPins = 7, kOutPins = 5, kPools = 2, kSlotBuffers = 14;
inline constexpr uint32_t kLastOpcode = 44;
inline constexpr uint32_t kRecordBytes = 2248, kDepthBytes = 156, kPointCloudBytes = 32316;
// The depth request's fields (154 of its 156 bytes written).
inline constexpr uint32_t kDepthRequestBytes = 154, kDepthReqChannel = 0, kDepthReqHistory = 4, kDepthReqScale = 8,
                          kDepthReqLayout = 12, kDepthReqWindows = 18, kDepthReqChannelWord = 148, kDepthReqDebug = 152;
inline constexpr unsigned long kStackWords = 3328;
// The echo the step waits for at most before it gives the operation up.
inline constexpr uint64_t kLensEchoLimitUs = 1000000;
inline constexpr uint32_t kNoFocusNow = 0xDEADBEEFu;
// The statistics header's lens index (which lens entry of the sensor's AF
// configuration spaces the new statistics' positions).
inline constexpr uint32_t kStatsLensIndex = 306;

enum eInPin : uint32_t {
    kInStats = 0,
    kInStats2 = 1,
    kInPdaf = 2,
    kInLens = 3,
    kInBlur = 4,
    kInCapture = 5,
    kInPointCloud = 6
};
enum eOutPin : uint32_t { kOutIC = 0, kOutLC = 1, kOutDepth = 2, kOutTofRate = 3, kOutPdaf = 4 };
enum eTofMode : uint32_t { kNCBAF = 0, kRCBAF = 1, kInstantAF = 2 };

// Sections of the shared metadata the step resolves, by table index.
inline constexpr uint32_t kSecAF = 3, kSecStats = 11, kSecPdafDebug = 14, kSecAfDebug = 22, kSecCbafDebug = 45,
                          kSecBlurDebug = 61;

// Byte places of sAFMetaData the filter itself writes (the core fills the rest).
namespace afmd {
inline constexpr uint32_t kStatus = 2, kCounter = 6, kLensPosition = 8, kFocusDone = 11, kDonePreflash = 12,
                          kPdafResultWord = 46, kFocusIdle = 782, kCafEnabled = 788, kPdafEnabled = 789,
                          kPdafLock = 790, kPdafRoi = 792, kFocusLockWait = 840, kPanning = 841, kHasAfDebug = 842,
                          kInFlash = 843, kAnyFocusing = 876, kReportFocusing = 884, kOptions = 892, kBmrt = 898,
                          kDfb = 899, kVorlex = 900, kSlaveMatrixOverride = 901, kSteps = 932, kHasCbafDebug = 938,
                          kHasBlurDebug = 939, kFocusNowKind = 940, kPyrWindows = 944, kLayout = 1072,
                          kMinWindowTop = 1080, kRoiType = 1084, kFocusRoi = 1088, kDefocusQuarter = 1132,
                          kLayout2 = 1956, kWindowRegions = 1962, kTofMode = 2244;
}  // namespace afmd
// Byte places of the host AF section the filter writes.
namespace afhost {
inline constexpr uint32_t kFocusIdle = 24, kWindowValues = 168, kCafEnabled = 2732, kPdafEnabled = 2733,
                          kPdafStatus = 2740, kQuarter = 2744, kReportWord = 2746, kFocusNowAck = 2776, kRoiType = 3360,
                          kRects = 3364;
}  // namespace afhost

// The host's focus-now record (its first 44 bytes; the command header's
// 12 bytes first).
struct sFocusNowRecord {
    uint8_t bytes[44];
    uint8_t preferPdaf() const { return bytes[12]; }
    uint8_t waitForFocus() const { return bytes[13]; }
    uint32_t Word(unsigned i) const {
        uint32_t v;
        __builtin_memcpy(&v, bytes + 4 * i, 4);
        return v;
    }
    void SetWord(unsigned i, uint32_t v) { __builtin_memcpy(bytes + 4 * i, &v, 4); }
    uint32_t timeoutMs() const { return Word(4); }
    uint32_t focusNowType() const { return Word(6); }
    uint32_t focusNowKind() const { return Word(8); }
    uint32_t id() const { return Word(10); }
};
static_assert(sizeof(sFocusNowRecord) == 44);

// The buffers one input pin holds for the frame being collected.
struct sInputSlot {
    uint32_t count = 0;
    CBuffer* b[kSlotBuffers] = {};
};

struct sRect {
    uint32_t x, y, w, h;
};

// The phase-detection result's bytes the focus side reads beyond its
// accessors: valid (its range positions count), no lock, a new request.
bool PdafResultValid(const CPDAFResult& r);
bool PdafResultNoLock(const CPDAFResult& r);
bool PdafResultLock(const CPDAFResult& r);
bool PdafResultRequest(const CPDAFResult& r);

// One channel's focus state (the parts of it this filter keeps).
struct sCAFCameraFocusState {
    af::CAFAFERidez* afCore = nullptr;
    uint64_t channel = 0;
    uint8_t bInFlash = 0;
    uint16_t counter = 0;
    uint32_t scanDirectionHint = 0, stepSpeedSetting = 3, directionForCore = 0, stepSpeedWord = 1;
    af::sLCStatus lcStatus{};
    uint64_t lcStatusTime = 0;  // when the status arrived (ISP time code)
    uint8_t lcStatusSeen = 0;
    uint8_t cafRequested = 0, cafEnabled = 0, pdafRequested = 1, pdafEnabled = 0;
    CPDAFResult pdafStaged{}, pdaf{};
    uint8_t pdafDivergeAbort = 0;
    int16_t pdafDivergenceProperty = 1, maxPdafDivergence = 0;
    uint32_t pdafPrevStatus = 0;
    uint8_t pdafPrevValid = 0, pdafPrevNoLock = 0, pdafPrevRoiKind = 15, noDataTransition = 0;
    uint32_t lastPdafRoi[4] = {};
    uint8_t cbafRequest = 0, pdafActive = 0, cafModeOverride = 0, cafKind = 0, oneShotFromCAF = 0;
    uint8_t cafFirstScan = 0;  // continuous focus on, no peak found yet: a scan is owed
    uint8_t panning = 0;
    _sQuaternion lastAttitude{1, 0, 0, 0};  // identity until a motion sample came
    _sPanningRingBuffer panningRing{};
    uint8_t focusLockWait = 0, manualPositionActive = 0;
    uint8_t oneShotViaCaf = 0, oneShotKeepsCaf = 0;
    uint32_t focusNowAck = kNoFocusNow, focusNowId = kNoFocusNow, focusNowStarted = 0;
    uint8_t focusStartedThisFrame = 0, focusNowScanStarted = 0, slaveScanStarted = 0;
    sFocusNowRecord focusNow{};
    uint64_t focusNowTime = 0;
    // The core's peak-tracking steps: a tuning block shorter than the
    // table keeps the built-in entries past its end.
    af::sFocusPeakTrackingSpeedTable speedTable{};
    int16_t lastSlaveSyncPos = -1;
    int16_t masterLensPosition = -1;
    sInputSlot inputs[kInPins];
    uint16_t expectedStatsInputs = 0;
    uint16_t arrived[kInPins] = {};
    uint8_t property727 = 0;
    uint32_t slaveObjectDistance = 0, slaveObjectDistance2 = 0;
    int32_t slaveFocusPosition = 0, slaveFocusPositionFar = 0, slaveFocusPositionNear = 0;
    int32_t slaveFocusMin = 0, slaveFocusMax = 0;  // the master-derived range, in micrometres
    uint8_t bAFDonePreflashCh = 0, focusDone = 0, started = 0, lastMasterCam = 1, lastMasterCamPreview = 1,
            pdafLockPending = 0;
    int32_t slaveWindowId = -1;
    uint8_t firstFramePending = 1;
    sRect focusRegions[3] = {};
    sRect previousFocusRegion = {};
    uint64_t noDataStart = 0;
    uint32_t apsRunMode = 0;
    int32_t singleAFRoiType = -1;
    uint8_t preFlashFocusHint = 0;
    sBlurMOutput blurM{};
    uint32_t afHistoryAllocated = 0;
    uint8_t restrictedCbafEnable = 0, instantFar = 0, restrictedFar = 0;
    uint32_t tofAFMode = kNCBAF, tofAFModePrev = kNCBAF;
    uint8_t tofCbafFallback = 0;
    uint32_t tofFallbackLatched = 0, tofPositionFallback = 0, tofFlagFallback = 0;
    uint8_t tofInstantAF = 0, tofRestrictedCbaf = 0, tofCovered = 0, tofMacro = 0, tofBlindSpot = 0,
            tofFallbackHeld = 0;
    // Window data (focus region and AF windows).
    int16_t pyrWindow[4][16] = {};
    uint16_t layout[3] = {};  // grid of 15, face window, covering window
    int16_t windowRegionsNorm[16][4] = {}, windowRegionsZoomed[16][4] = {};
    // Search-position set-up and the acceptable focus bands, with what the
    // last frame gave them: its inputs, lux, lens calibration (A, B, C),
    // gravity, the statistics' lens index (header byte 306, 0..7) and the
    // channel whose sensor tuning it came from.
    sSearchSetup search{};
    sFocusBands bands{};
    // The focus hint's watch and the AF record of the frame before, which
    // it reads as the frame's AF section.
    sFocusHint hint{};
    af::sAFMetaData lastRecord{};
    float totalGain = 1.0f;
    sSearchInputs frameSearch{};
    float frameLux = 0;
    float lensCalibration[3] = {};
    float gravity[3] = {};
    uint8_t statsLensIndex = 0;
    uint64_t tuningChannel = 0;
    uint8_t assist = 0;
    int16_t scanSteps[3] = {4, 8, 16};  // small, medium, large (lens steps)
    // The time the filter first saw the request it waits to see echoed.
    uint64_t echoWaitSince = 0;
    uint16_t echoWaitCounter = 0;
    uint32_t echoAborts = 0;
};

// One frame as the step sees it: its inputs resolved.
struct sFrameInputs {
    const uint8_t* stats = nullptr;
    uint64_t statsBytes = 0;
    const uint8_t* stats2 = nullptr;
    uint64_t stats2Bytes = 0;
    const sMetaData* meta = nullptr;
    uint8_t* shared = nullptr;
    uint64_t sharedBytes = 0;
    af::sCIspMetaDataSharedAF* afShared = nullptr;
    uint8_t* afDebug = nullptr;
    uint8_t* pdafDebug = nullptr;
    af::sCIspMetaDataSharedCBAFDebug* cbafDebug = nullptr;
    af::sCIspMetaDataSharedBlurAFDebug* blurDebug = nullptr;
};

// The time-of-flight frame-rate rule's filter-wide state.
struct sTofRate {
    float tofAfFps[kChannels] = {}, rgbFps[kChannels] = {};
    float tofAfFpsMax = 0, tofAfFpsMaxPrev = 0, rgbFpsMin = 0;
    uint32_t tofAfFpsMaxCh = 0, rgbFpsMinCh = 0;
};

// A frame's time-of-flight sample as the mode choice reads it: its
// coverage (AI), target distance (mm), blind spot, instant-focus flag, the
// host's fallback requests, whether the frame is a low-light one (DFBE),
// the channel's covering-window layout and whether the sample is older
// than the mode may use.
struct sTofSample {
    float ai = 0, distanceMm = 0;
    bool blindSpot = false, instant = false;
    uint32_t fallbackRequest = 0, forceFallback = 0;
    bool lowLight = false, coveringWindow = false, stale = false;
};
// The flags the choice leaves in the channel's focus state.
struct sTofFlags {
    uint8_t instantAF = 0, restrictedCbaf = 0, covered = 0, macro = 0, blindSpot = 0, cbafFallback = 0,
            fallbackHeld = 0;
    uint32_t positionFallback = 0, flagFallback = 0;
};
// The time-of-flight mode (kNCBAF, kRCBAF, kInstantAF); `f` holds the
// channel's flags as they stand and takes the new ones.
uint32_t TofAFModeSelect(const sTofSample& t, uint32_t fallbackLatched, sTofFlags* f);

// The depth request of a channel's frame into `p` (154 bytes).
void FillDepthRequest(uint8_t* p, uint16_t channel, const sCAFCameraFocusState& s, const sMetaData& meta, uint64_t ch,
                      bool debug);

// The lowest top edge (thousandths) of the windows that have a size; 1,000
// when none has.
uint32_t MinWindowTop(const int16_t regions[16][4]);
// The region type of a PDAF ROI kind; `keep` for a kind without one.
int32_t RoiTypeOfKind(uint32_t kind, int32_t keep);
// The defocus in quarter steps: the count and the value.
int16_t DefocusQuarterCount(float defocus);
// A rectangle in thousandths of an output size; 0 for a size of 0.
void NormaliseRect(const sRect& r, uint32_t width, uint32_t height, uint16_t out[4]);

}  // namespace affilter

class CAFBase : public CAMFBase {
public:
    CAFBase(const char* name, CObject* parent, int priority, unsigned long channels);
    ~CAFBase() override;

    // Facades of opcodes 5-25 (0-4 are the base's). Reads copy their reply
    // only when the post succeeded.
    int WindowWeightSet(unsigned long ch, const uint8_t weights[16], bool immediate);
    int WindowWeightGet(unsigned long ch, uint8_t weights[16]);
    int SearchPositionSet(unsigned long ch, const uint8_t* positions, uint16_t count, bool immediate);
    int SearchPositionGet(unsigned long ch, uint8_t* positions, uint16_t* count);
    int EarlyOutParamSet(unsigned long ch, const uint8_t params[4], bool immediate);
    int EarlyOutParamGet(unsigned long ch, uint8_t params[4]);
    int OneShot(unsigned long ch, bool immediate);
    int PeakPredictEnable(unsigned long ch, bool on, bool immediate);
    int ManualPositionSet(unsigned long ch, uint32_t id, uint16_t position, bool immediate);
    int FocusNowHintFWParamsSet(unsigned long ch, uint8_t enable, bool immediate);
    int FocusNowHintFWParamsGet(unsigned long ch, uint8_t* enable);
    int NewCBAFStatsParamsSet(unsigned long ch, uint8_t value, bool immediate);
    int NewCBAFStatsParamsGet(unsigned long ch, uint8_t* value);
    int NewCBAFSearchParamsSet(unsigned long ch, const uint8_t params[5], bool immediate);
    int NewCBAFSearchParamsGet(unsigned long ch, uint8_t params[5]);
    int VorlexParamsSet(unsigned long ch, uint8_t value, bool immediate);
    int VorlexParamsGet(unsigned long ch, uint8_t* value);
    int FocusRangeRestrictionModeSet(unsigned long ch, uint8_t mode, bool immediate);
    int FocusRangeRestrictionModeGet(unsigned long ch, uint8_t* mode);
    int FocusNowHintPreFlashFWGet(unsigned long ch, uint8_t multiCamFlash, uint8_t* decision);
    int AllocateAFHistoryBuffers(unsigned long ch, uint32_t count, bool immediate);
    // Opcode 44, here for the controller, which holds the filter as its base.
    int FocusPeakTrackingSpeedTableSet(unsigned long ch, const void* table, uint32_t bytes);
    // The controller's focus-position row: the position and its group mode.
    int ManualPositionSet(unsigned long ch, uint32_t position, uint8_t mode, bool immediate) {
        (void)mode;
        return ManualPositionSet(ch, 0u, static_cast<uint16_t>(position), immediate);
    }
    // Opcode 5 is the window weights here: the processing frequency has
    // no AF meaning, refused with a line.
    int ProcessFreqSet(unsigned long ch, unsigned short freq, bool immediate) override;
    // The caller's value travels in: an id the table does not read gives
    // it back unchanged.
    int PropertyRead(unsigned long ch, unsigned id, unsigned* value) override;

    // The held output buffer (pool 0 of the channel, without waiting):
    // 1 when one is held.
    int RequestOutputBuffer(unsigned long ch);
    void ReleaseOutputBuffer();

protected:
    // Posts opcode `op` with `args` (argBytes) and copies `replyBytes` back.
    int Post(unsigned long ch, uint32_t op, const void* args, unsigned long argBytes, bool immediate,
             void* reply = nullptr, unsigned long replyBytes = 0);
    void Stopped() override;

    uint8_t* outputData = nullptr;
    CBuffer* outputBuffer = nullptr;
    uint8_t updateSuspended = 0;
};

class CAFCorvane : public CAFBase {
public:
    static constexpr int kDefaultPriority = 46;
    CAFCorvane(const char* name, CObject* parent, int priority = kDefaultPriority, unsigned long channelBase = 0,
               unsigned long channels = affilter::kChannels);
    ~CAFCorvane() override;
    using CIOObject::Info;
    void Info() const override;
    int DbgLevelSet(int level) override;
    bool ChannelInMF(unsigned long ch) const override;

    // Absolute channel numbers, passed on less the base.
    int BindInput(unsigned long ch, unsigned long port, unsigned long pin, CPipe* pipe);
    int BindOutput(unsigned long ch, unsigned long port, unsigned long pin, CPipe* pipe);
    int BindBufferPool(unsigned long ch, unsigned long port, unsigned long pool, CBufferPool* p);
    int ChannelStart(unsigned long ch);
    int ChannelStop(unsigned long ch, int timeout);

    // Facades of opcodes 26-44.
    int FocusPosOverride(unsigned long ch, uint16_t position, bool immediate);
    int PeakTrackingEnable(unsigned long ch, bool on, bool immediate);
    int PeakTrackingStart(unsigned long ch, uint32_t direction, uint32_t speed, bool immediate);
    int FocusModeSet(unsigned long ch, uint16_t mode, bool immediate);
    int FocusModeGet(unsigned long ch, uint16_t* mode, bool immediate);
    int MatrixModeConfigSet(unsigned long ch, const uint16_t values[5], bool immediate);
    int MatrixModeConfigGet(unsigned long ch, uint16_t values[5], bool immediate);
    int ScanHistoryGet(unsigned long ch, uint32_t* count, uint16_t* positions, af::sCIspAFScoreHistory* history);
    // The matrix estimate's debug areas into `message` at their host offsets
    // (12, 76, 92, 108, 148) and its three counts at 2708-2713.
    int MatrixModeDebugGet(unsigned long ch, uint8_t* message);
    int ContinuousFocusEnable(unsigned long ch, uint8_t enable, uint8_t kind);
    int PDAFEnable(unsigned long ch, bool on);
    int FocusHint(unsigned long ch);
    // Answered when the focus has settled (or the waits ran out), or when
    // the channel stops or is reset.
    int FocusAndSuspendForBracket(unsigned long ch, bool waitForSlave);
    int FocusAndSuspendForBracketParams(unsigned long ch, uint32_t minWaitUs);
    // The host's focus-now record (at least 44 bytes); with waitForFocus
    // the caller sees the answer only when the scan has ended.
    int FocusNow(unsigned long ch, const void* record);
    int FocusSlavePosGet(unsigned long ch, int32_t* value);
    int FocusSlaveDistGet(unsigned long ch, int32_t* value);
    int FocusMultiCamBehaviorSet(unsigned long ch, uint32_t behavior);

    // What tests and the flow read (filter channel indices).
    const affilter::sCAFCameraFocusState* State(unsigned long ch) const {
        return ch < mChannelTot ? &mStates[ch] : nullptr;
    }
    af::CAFAFERidez* Core(unsigned long ch) const { return ch < mChannelTot ? mStates[ch].afCore : nullptr; }
    uint32_t TotalActive() const { return mTotActiveCh; }
    uint8_t FocusAndSuspendPending() const { return mFocusAndSuspend; }
    uint8_t FocusSuspended() const { return mFocusSuspended; }
    uint8_t UpdateSuspendedFlag() const { return updateSuspended; }
    uint32_t Steps(unsigned long ch) const { return ch < affilter::kChannels ? mSteps[ch] : 0; }
    const affilter::sTofRate& TofRate() const { return mTof; }
    // The rule of the time-of-flight AF frame rate; -1 without its pipe.
    void TraceTofRates(unsigned long ch, float rgbFps, unsigned rgbSkip, bool tofInstant, uint32_t powerState) const;
    int TofFrameRateUpdate(unsigned long ch, unsigned long previewMaster, float rgbFps, unsigned rgbSkip,
                           uint32_t pdafStatus, bool tofInstant, float lux, uint32_t powerState);
    int CAF2PDAFDataSend(unsigned long ch);
    // The depth request on "AF2DEPTH" (a stale one taken back first); -1
    // without its pipe, pool buffer or room.
    int DepthRequestSend(unsigned long ch, const sMetaData& meta, bool debug);
    void TofModeStep(affilter::sCAFCameraFocusState& s, const sMetaData* meta, uint16_t frameLens, bool highFps);

protected:
    void Started() override;
    void ChannelStarted(unsigned long ch) override;
    void ChannelStopped(unsigned long ch) override;
    void BufferProcessor(unsigned long port, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;
    void DataProcessor(unsigned long port, unsigned long length, void* data) override;
    int CmdProcessor(unsigned long op, unsigned long length, unsigned long replyRoom, void* record) override;
    bool Handles(unsigned long op) const override { return op <= affilter::kLastOpcode; }
    int Handle(unsigned long op, unsigned long length, uint8_t* record) override;

private:
    friend struct CAFCorvaneStep;
    void ChannelResetState(unsigned long ch);
    void ChannelInitFocusHintParams(unsigned long ch);
    void FilterWideReset();
    void ReleaseSlot(affilter::sInputSlot& s);
    void ReleaseInputs(unsigned long ch);
    void FdtoTrace(unsigned long ch, CBuffer* meta) const;
    void CAFProcess(unsigned long ch);
    // Acknowledges a focus-and-suspend command that waits for its reply.
    void FocusAndSuspendRelease();
    bool SlavesLockedOrLate(uint32_t waited);
    void PropertyWriteHandle(affilter::sCAFCameraFocusState& s, uint32_t id, uint32_t value);
    void PropertyReadHandle(affilter::sCAFCameraFocusState& s, uint32_t id, uint32_t* value);
    void OneShotRequest(affilter::sCAFCameraFocusState& s);
    void FocusNowTake(affilter::sCAFCameraFocusState& s, const uint8_t* record);
    void PreFlashDecision(affilter::sCAFCameraFocusState& s, uint8_t* args);
    int HandleOwn(uint32_t op, affilter::sCAFCameraFocusState& s, uint8_t* args);
    int HandleOwn2(uint32_t op, affilter::sCAFCameraFocusState& s, uint8_t* args);
    unsigned long Partner(unsigned long ch) const { return ch == 0 ? 1 : 0; }
    // The default scan range and the search positions of a new scan, from
    // the last frame's inputs, applied to the channel's core.
    void SetupSearchPositions(affilter::sCAFCameraFocusState& s);
    void FrameSearchInputs(affilter::sCAFCameraFocusState& s, const affilter::sFrameInputs& in,
                           const af::sAFMetaData& frameAF);
    const sAfStatsConfig& FrameAfConfig(const affilter::sFrameInputs& in, unsigned long ch) const;
    // The focus hint of one frame (its tuning, then the watch); on a hint
    // the search positions are rebuilt and a scan asked for.
    void FocusHintStep(affilter::sCAFCameraFocusState& s, const affilter::sFrameInputs& in);
    // After the hint: the scans the hint, the phase-detection range, the
    // no-data transition and new requests ask for; true when the no-data
    // transition ran out (an automatic trigger).
    bool HintTriggers(affilter::sCAFCameraFocusState& s, uint32_t pdafStatus, bool highFps);
    void HintRescan(affilter::sCAFCameraFocusState& s, bool hintRange);

    unsigned long mChannelBase, mChannelTot;
    affilter::sCAFCameraFocusState* mStates = nullptr;
    uint8_t mSlaveWaitMaster = 0, mSlaveOneShotPending = 0, mSlavePdafSync = 0, mSlaveFollowEnable = 0,
            mSlaveFollowPending = 0, mSlaveFollowStarted = 0;
    uint32_t mSlaveWaitFrames = 0;
    uint8_t mCafHoldRequest = 0, mCafHold = 0;
    uint32_t mFocusRangeRestrictionMode = 0;
    uint8_t mFocusHintEnable = 0, mNST = 0, mNSE = 0, mNPT = 0, mNJE = 0, mNTE = 0, mAFT = 0, mBE = 0;
    uint8_t mBmrtEnable = 0, mDfbEnable = 0, mVorlexEnable = 0;
    uint8_t mMultiCamSlaveScan = 1, mMultiCamSlaveFollow = 1, mMultiCamEnable = 0;
    uint32_t mFocusMultiCamBehavior = 1, mReportFocusing = 1;
    uint8_t mRecordFocusRoiEnable = 0;
    uint32_t mTotActiveCh = 0;
    uint8_t mFocusAndSuspend = 0, mFocusSuspended = 0, mBktWait4Slave = 0, mSuspendAckOwed = 0;
    uint64_t mSuspendStart = 0, mFocusAndSuspendStart = 0;
    uint32_t mSuspendHoldUs = 10000000, mSuspendMinWaitUs = 500000, mSuspendMaxWaitUs = 3900000;
    uint8_t mMasterHintHoldFlags[2] = {}, mHintTuningAlt = 0, mMultiCamFlash = 0, mDfbPropertyEnable = 0;
    uint8_t mTofAFEnable = 0, mTofFdto = 0;
    uint32_t mAfDebugPrint = 0, mTofPowerRule = 0;
    affilter::sTofRate mTof;
    uint8_t* mPointCloud = nullptr;
    uint64_t mMaster3ACamCh = 0, mMasterPreviewCamCh = 0;
    uint32_t mSteps[affilter::kChannels] = {};
    // A focus-now command that waits for its scan's end: its channel.
    int32_t mFocusNowWaiting = -1;
};
