// The per-frame step of one AF channel: the frame's inputs to the core,
// one focus operation advanced (one-shot scan, peak tracking, PDAF or
// manual position), the AF record filled and posted. With focus hints on,
// the hint's watch runs between scans, and the hint, phase detection's
// range, its lost data or a new request ask for a scan. The multi-camera
// slave rules and the time-of-flight modes are not run: a channel focuses
// as its own master and keeps mode NCBAF.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <initializer_list>

#include "camera/algorithms/af/af_filter.h"
#include "camera/algorithms/af/af_focus_region.h"
#include "camera/algorithms/af/af_stats_record.h"
#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/records/host_metadata.h"
#include "camera/foundation/backchannel/trace_point.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/foundation/services/tuning_service.h"
#include "camera/foundation/services/lens_service.h"
#include "camera/foundation/services/motion_service.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "framework/buffers/buffer.h"
#include "framework/log/logger.h"

using namespace affilter;

static_assert(af::sCIspMetaDataSharedCBAFDebug::kBytes == kCbafDebugBytes);
static_assert(af::sCIspMetaDataSharedBlurAFDebug::kBytes >= kBlurDebugHintBytes);

namespace {

// Where phase detection's debug block lies in its host section.
constexpr uint32_t kPdafDebugAt = 0x48;
// The phase-detection result's result and report words: the two 16-bit
// words after its curve.
constexpr uint32_t kPdafResultWordAt = CPDAFResult::kValidPercent, kPdafReportWordAt = CPDAFResult::kSecondPercent;

// No bit in common between status and request, not moving, the counter
// the request carried.
bool LensReady(uint16_t status, uint16_t request, uint8_t moving, uint16_t echoed, uint16_t counter) {
    return (status & request) == 0 && moving == 0 && echoed == counter;
}

uint8_t* BlockOf(CBuffer* b, uint64_t* bytes) {
    if (!b || !b->BlockCount() || !b->BlockAddress(0)) return nullptr;
    if (bytes) *bytes = b->BlockSize(0);
    return static_cast<uint8_t*>(b->BlockAddress(0));
}

// A section of the shared metadata: present when its offset is not 0
// and the section of `need` bytes lies inside the buffer.
uint8_t* SectionOf(uint8_t* shared, uint64_t bytes, uint32_t index, uint64_t need) {
    if (!shared || bytes < hostmeta::kFirstSection) return nullptr;
    uint32_t at;
    memcpy(&at, shared + hostmeta::kOffsetsAt + 4 * index, sizeof at);
    if (at < hostmeta::kFirstSection || at > bytes || bytes - at < need) return nullptr;
    return shared + at;
}

template <typename T>
void Put(uint8_t* base, uint32_t at, T v) {
    memcpy(base + at, &v, sizeof v);
}

const char* PdafStatusName(uint32_t st) {
    static constexpr const char* kNames[] = {"NA", "NODATA", "TRACKING", "PENDING", "LOCKED"};
    return st < 5 ? kNames[st] : "UNKNOWN!";
}

// Without phase-detection data, the way to scan first: 1 up, 2 down, 0
// either; its lens position against its target, or the order of its
// range's first two positions.
uint32_t ScanDirection(const CPDAFResult& r, uint32_t status) {
    if (status != PDAF::NO_DATA) return 0;
    auto sign = [](int d) { return d > 0 ? 1u : d < 0 ? 2u : 0u; };
    uint8_t range[CPDAFResult::kSearchPositionsMax];
    const unsigned n = r.searchPositions(range);
    if (n >= 2) return sign(range[1] - range[0]);
    if (n == 1) return 0;
    return sign(r.Get<int16_t>(CPDAFResult::kFocusPosGoal) - r.Get<int16_t>(CPDAFResult::kFocusPos));
}

uint32_t ElapsedUs(uint64_t now, uint64_t since) {
    return since && now > since ? ClockToMicroSecondConvert(static_cast<uint32_t>(now - since)) : 0;
}

}  // namespace

// 13-14. The channel's time-of-flight mode from the frame's sample, and
// the restricted scan's switches while no one-shot scan runs; without
// usable time-of-flight data, mode 0 and no flag.
void CAFCorvane::TofModeStep(sCAFCameraFocusState& s, const sMetaData* meta, uint16_t frameLens, bool highFps) {
    af::CAFAFERidez* core = s.afCore;
    const bool scanning = core && core->IsOneShotFocusInProcess();
    if (!mTofAFEnable || !meta) {
        s.tofAFMode = kNCBAF;
        s.tofInstantAF = s.tofRestrictedCbaf = s.tofCovered = s.tofMacro = s.tofBlindSpot = s.tofCbafFallback = 0;
        s.tofFallbackLatched = s.tofFallbackHeld = s.tofPositionFallback = s.tofFlagFallback = 0;
        if (!scanning) s.restrictedCbafEnable = s.instantFar = s.restrictedFar = 0;
        return;
    }
    constexpr uint32_t kStaleUs = 2500000;
    sTofSample t;
    t.ai = meta->tofAI;
    t.distanceMm = meta->tofDistanceT;
    t.blindSpot = meta->tofBlindSpot != 0;
    t.instant = meta->tofInstant != 0;
    t.fallbackRequest = meta->tofFallbackRequest;
    t.forceFallback = meta->tofForceFallback;
    t.lowLight = mDfbEnable;
    t.coveringWindow = s.layout[2] != 0;
    // A frame without a sample time has no sample to trust.
    const uint64_t now = IspTimeCodeGet(), age = now - meta->tofTimestamp;
    t.stale = !meta->tofTimestamp || now < meta->tofTimestamp || age > 0xFFFFFFFFu ||
              ClockToMicroSecondConvert(static_cast<uint32_t>(age)) > kStaleUs;
    sTofFlags f{s.tofInstantAF,    s.tofRestrictedCbaf, s.tofCovered,          s.tofMacro,       s.tofBlindSpot,
                s.tofCbafFallback, s.tofFallbackHeld,   s.tofPositionFallback, s.tofFlagFallback};
    s.tofAFMode = TofAFModeSelect(t, s.tofFallbackLatched, &f);
    s.tofInstantAF = f.instantAF, s.tofRestrictedCbaf = f.restrictedCbaf, s.tofCovered = f.covered;
    s.tofMacro = f.macro, s.tofBlindSpot = f.blindSpot, s.tofCbafFallback = f.cbafFallback;
    s.tofFallbackHeld = f.fallbackHeld, s.tofPositionFallback = f.positionFallback, s.tofFlagFallback = f.flagFallback;
    if (s.tofAFMode != kNCBAF) {
        // Time of flight leads: phase detection's result is not used.
        s.pdaf.bytes[CPDAFResult::kHintMute] = 0;
        s.hint.hintPdafFrameLimit = 0;
    }
    if (scanning) return;
    const uint32_t kind = s.focusNow.focusNowKind();
    const int32_t apart = meta->tofLensPosition - static_cast<int32_t>(frameLens);
    const bool far = kind != 0 && (apart > 10 || apart < -10);
    s.restrictedCbafEnable = s.tofAFMode == kRCBAF || s.tofAFMode == kInstantAF;
    s.instantFar = s.tofAFMode == kInstantAF && far;
    s.restrictedFar = s.restrictedCbafEnable && s.tofAFMode == kRCBAF && far;
    if (highFps || kind == 4) s.instantFar = s.restrictedFar = 0;
}

// The focus hint of the frame: its inputs from the AF record sent for the
// frame before, the statistics' windows, the motion service and the
// frame's metadata. The frame's record carries no hold flags: the first
// is taken as set (the scene settled), so the bands are set the hold's
// frames after the histories filled.
void CAFCorvane::FocusHintStep(sCAFCameraFocusState& s, const sFrameInputs& in) {
    af::CAFAFERidez* core = s.afCore;
    sHintFrame f;
    f.version = !mNTE ? 1 : !mBE ? 2 : 3;
    f.channel = s.channel;
    f.now = IspTimeCodeGet();
    _sVector3d g;
    if (CMotionService::instance && CMotionService::instance->GetGravityByTs(0, &g, false) == 0) {
        f.haveGravity = true;
        f.gravity[0] = static_cast<float>(g.x), f.gravity[1] = static_cast<float>(g.y),
        f.gravity[2] = static_cast<float>(g.z);
    }
    f.oneShot = core->IsOneShotFocusInProcess();
    f.peakTracking = core->IsPeakTrackingFocusInProcess();
    f.pdaf = core->IsPDAFInProcess();
    core->GetAfMaxScanAngle(&f.maxScanAngle);
    core->GetAFScanTimes(&f.scanStart, &f.scanStop, &f.scanDurationUs);
    const af::sAFMetaData& r = s.lastRecord;
    f.focusActivity = r.focusActivity;
    const uint64_t* scores = f.version == 1 ? r.windowScores : r.windowSlotScores[0];
    for (uint32_t i = 0; i < kBandWindows; ++i) {
        f.windowScores[i] = scores[i];
        f.windowLuma[i] = r.windowChannelMeans[4][i];
        for (unsigned m = 0; m < 4; ++m) f.blur[i][m] = s.blurM.Score(i, m, 0);
    }
    memcpy(f.roiSnapshot, r.roiSnapshot, sizeof f.roiSnapshot);
    if (in.stats && in.statsBytes >= af::afhdr::kFaceWindowSize + 4) {
        for (uint32_t i = 0; i < kBandWindows; ++i) {
            uint32_t size;
            memcpy(&size, in.stats + af::afhdr::kWindowSize + 4 * i, sizeof size);
            if (size) f.windowsInUse = static_cast<uint16_t>(f.windowsInUse | 1u << i);
        }
        memcpy(&f.faceSizeWord, in.stats + af::afhdr::kFaceWindowSize, sizeof f.faceSizeWord);
        memcpy(&f.faceIndex, in.stats + af::afhdr::kFaceIndex, sizeof f.faceIndex);
        memcpy(&f.floatingIndex, in.stats + af::afhdr::kFloatingIndex, sizeof f.floatingIndex);
    }
    if (in.meta) {
        f.gains[0] = in.meta->analogGain, f.gains[1] = in.meta->digitalGain, f.gains[2] = in.meta->sensorDigitalGain;
        f.lux = in.meta->lux;
        f.frameRate = in.meta->frameRateQ8;
    }
    f.holdFlags[0] = 1;
    memcpy(f.masterHoldFlags, mMasterHintHoldFlags, sizeof f.masterHoldFlags);
    f.panning = s.panning;
    f.waitForFocus = s.focusNow.waitForFocus();
    f.focusNowKind = s.focusNow.focusNowKind();
    f.preferPdaf = s.focusNow.preferPdaf();
    f.multiCamEnable = mMultiCamEnable, f.hintTuningAlt = mHintTuningAlt;
    f.pdafValid = PdafResultValid(s.pdaf);
    f.lastMasterCam = s.lastMasterCam;
    f.pdafStatus = s.pdaf.status();
    // The frame record has no time-of-flight fields: with time-of-flight
    // focus off the watch sees only its mode.
    f.tofAF = mTofAFEnable != 0;
    f.tofMode = s.tofAFMode, f.tofModePrev = s.tofAFModePrev;
    f.lensPosition = r.lensPosition;
    f.debug = mAfDebugPrint && s.afHistoryAllocated;
    if (f.version == 3) UpdateFocusHintTuningV3(s.hint, s.bands, f);
    else UpdateFocusHintTuningV1(s.hint, s.bands, f);
    if (!GetFocusHint(s.hint, s.bands, f)) return;
    // A hint: the next scan over the full range from its low end.
    s.search.hintRangeActive = 0;
    s.search.scanStart = 0;
    SetupSearchPositions(s);
    if (mAfDebugPrint)
        CLogger::Print("AFDBG CH[%zu]: FOCUS HINT V%u: new scan\n", static_cast<size_t>(mChannelBase + s.channel),
                       f.version);
}

// What a later search set-up reads of this frame.
void CAFCorvane::FrameSearchInputs(sCAFCameraFocusState& s, const sFrameInputs& in, const af::sAFMetaData& frameAF) {
    sSearchInputs& f = s.frameSearch;
    f.lensStepMicrons = frameAF.lensStepMicrons;
    f.predictedPosition = frameAF.predictedPosition;
    f.lensPosition = frameAF.lensPosition;
    f.restricted = mDfbEnable;
    f.tofAF = mTofAFEnable;
    f.tofMode = s.tofAFMode;
    f.tofScanFlags[0] = s.instantFar, f.tofScanFlags[1] = s.restrictedFar;
    f.debug = mAfDebugPrint != 0;
    f.channel = mChannelBase + s.channel;
    s.lensCalibration[0] = frameAF.lensCalibrationA;
    s.lensCalibration[1] = frameAF.lensCalibrationB;
    s.lensCalibration[2] = frameAF.lensCalibrationC;
    s.tuningChannel = mChannelBase + s.channel;
    if (in.meta) {
        s.frameLux = in.meta->lux;
        s.tuningChannel = in.meta->channel;
        s.totalGain = static_cast<float>(static_cast<double>(in.meta->analogGain) * in.meta->digitalGain *
                                         in.meta->sensorDigitalGain / 16777216.0);
    }
    s.statsLensIndex = 0;
    if (in.stats && in.statsBytes > kStatsLensIndex) s.statsLensIndex = in.stats[kStatsLensIndex];
}

// The bracket waits for every started channel's focus, but no longer than
// the wait's limit: a channel that gets no frames never locks, and the
// host's answer would wait for the stream's stop. At the limit the channels
// left behind are named and held with the others.
bool CAFCorvane::SlavesLockedOrLate(uint32_t waited) {
    char late[64] = "";
    size_t used = 0;
    for (unsigned long n = 0; n < mChannelTot; ++n) {
        const sCAFCameraFocusState& o = mStates[n];
        if (!o.started || !o.afHistoryAllocated || o.focusLockWait) continue;
        if (waited <= mSuspendMaxWaitUs) return false;
        const int w = snprintf(late + used, sizeof late - used, " %zu", static_cast<size_t>(mChannelBase + n));
        if (w > 0) used = std::min(sizeof late - 1, used + static_cast<size_t>(w));
    }
    if (used) {
        CLogger::Print("%s: focus and suspend: ch%s not locked within %u us, bracket proceeds\n", Name(), late,
                       static_cast<unsigned>(mSuspendMaxWaitUs));
        for (unsigned long n = 0; n < mChannelTot; ++n)
            if (mStates[n].started && mStates[n].afHistoryAllocated) mStates[n].focusLockWait = 1;
    }
    return true;
}

// The AF statistics configuration of the frame's sensor: the tuning the
// frame's sensor id names, else the channel's, else the base's.
const sAfStatsConfig& CAFCorvane::FrameAfConfig(const sFrameInputs& in, unsigned long ch) const {
    CTuningParamService* service = CTuningParamService::instance;
    CSensorTuningParam* t = nullptr;
    if (service)
        t = in.meta && in.meta->sensorId ? service->TuningParamsByID(in.meta->sensorId)
                                         : service->ChannelParam(static_cast<uint32_t>(mChannelBase + ch));
    const sAfStatsConfig* own = t ? t->GetAfStatsConfig() : nullptr;
    return own ? *own : AfStatsConfigDefault();
}

void CAFCorvane::CAFProcess(unsigned long ch) {
    if (!ChannelInMF(ch) || !outputData) return;
    sCAFCameraFocusState& s = mStates[ch];
    af::CAFAFERidez* core = s.afCore;
    if (!core) return;
    if (ch < kChannels) ++mSteps[ch];
    uint8_t* out = outputData;
    auto* md = reinterpret_cast<af::sAFMetaData*>(out);
    memset(out, 0, kRecordBytes);
    const uint64_t now = IspTimeCodeGet();

    // 1. The lens controller's last status.
    s.focusStartedThisFrame = 0;
    const af::sLCStatus& lc = s.lcStatus;
    const bool lcReadyNow = LensReady(lc.status, lc.request, lc.moving, lc.lastRequest, s.counter);

    // 2. Blur metric and phase detection.
    uint64_t bytes = 0;
    if (s.inputs[kInBlur].count) {
        if (const uint8_t* b = BlockOf(s.inputs[kInBlur].b[0], &bytes); b && bytes >= sizeof(sBlurMOutput))
            memcpy(&s.blurM, b, sizeof(sBlurMOutput));
    }
    if (s.inputs[kInPdaf].count) {
        if (const uint8_t* b = BlockOf(s.inputs[kInPdaf].b[0], &bytes); b && bytes >= sizeof(CPDAFResult)) {
            memcpy(&s.pdafStaged, b, sizeof(CPDAFResult));
            const uint32_t st = s.pdafStaged.status();
            if (!PdafResultLock(s.pdaf) && PdafResultLock(s.pdafStaged)) s.pdafLockPending = 1;
            s.pdafActive = st == PDAF::NO_DATA ? PdafResultValid(s.pdafStaged) : st <= PDAF::LOCKED ? 0 : s.pdafActive;
            s.pdafPrevStatus = s.pdaf.status();
            s.pdafPrevValid = PdafResultValid(s.pdaf), s.pdafPrevNoLock = PdafResultNoLock(s.pdaf);
            s.pdafPrevRoiKind = s.pdaf.regionType();
            memcpy(&s.pdaf, &s.pdafStaged, sizeof(CPDAFResult));
        }
    }
    core->UpdatePDAF(lc, s.pdaf);
    const uint32_t pdafStatus = s.pdaf.status();
    Put<uint16_t>(out, afmd::kPdafResultWord, s.pdaf.Get<uint16_t>(kPdafResultWordAt));

    // 3. The frame: statistics, metadata, shared metadata and its sections.
    sFrameInputs in;
    sInputSlot& st = s.inputs[kInStats];
    if (st.count > 0) in.stats = BlockOf(st.b[0], &in.statsBytes);
    if (st.count > 1) {
        uint64_t mb = 0;
        const uint8_t* m = BlockOf(st.b[1], &mb);
        if (m && mb >= sizeof(sMetaData)) in.meta = reinterpret_cast<const sMetaData*>(m);
    }
    if (st.count > 2) in.shared = BlockOf(st.b[2], &in.sharedBytes);
    if (in.shared) {
        in.afShared = reinterpret_cast<af::sCIspMetaDataSharedAF*>(
            SectionOf(in.shared, in.sharedBytes, kSecAF, sizeof(af::sCIspMetaDataSharedAF)));
        if (uint8_t* section = SectionOf(in.shared, in.sharedBytes, kSecStats, 1)) {
            in.stats = section;
            in.statsBytes = in.shared + in.sharedBytes - section;
        }
        in.afDebug = SectionOf(in.shared, in.sharedBytes, kSecAfDebug, 0x1030);
        in.pdafDebug = SectionOf(in.shared, in.sharedBytes, kSecPdafDebug, kPdafDebugAt + CPDAFResult::kDebugBytes);
        in.cbafDebug = reinterpret_cast<af::sCIspMetaDataSharedCBAFDebug*>(
            SectionOf(in.shared, in.sharedBytes, kSecCbafDebug, sizeof(af::sCIspMetaDataSharedCBAFDebug)));
        in.blurDebug = reinterpret_cast<af::sCIspMetaDataSharedBlurAFDebug*>(
            SectionOf(in.shared, in.sharedBytes, kSecBlurDebug, sizeof(af::sCIspMetaDataSharedBlurAFDebug)));
    }
    out[afmd::kHasAfDebug] = in.afDebug != nullptr;
    out[afmd::kHasCbafDebug] = in.cbafDebug != nullptr;
    out[afmd::kHasBlurDebug] = in.blurDebug != nullptr;
    if (s.inputs[kInStats2].count) in.stats2 = BlockOf(s.inputs[kInStats2].b[0], &in.stats2Bytes);

    // 4. At a high frame rate a focus-now mutes phase detection's range.
    const bool highFps = in.meta && in.meta->frameRateQ8 / 256 >= 238;
    if (s.focusNow.focusNowKind() != 0 && highFps) {
        s.pdaf.bytes[CPDAFResult::kHintMute] = 0;
        s.pdaf.Set<int16_t>(CPDAFResult::kSearchCount, 0);
        memset(s.pdaf.bytes + CPDAFResult::kSearchPositions, 0, CPDAFResult::kSearchPositionsMax);
    }
    s.search.hintPositionCount = static_cast<uint16_t>(s.pdaf.searchPositions(s.search.hintPositions));

    // The frame's own view of the lens: ready when the echo came before
    // the frame's exposure began (a frame or echo without a time code
    // cannot tell: taken as before), at the position the echo reported.
    const uint64_t frameStart = in.meta ? in.meta->timeStamp : 0;
    const bool lcReadyBeforeFrame =
        lcReadyNow && s.lcStatusSeen && (!frameStart || !s.lcStatusTime || s.lcStatusTime <= frameStart);
    const uint16_t frameLens = s.lcStatus.lensPosition[1];

    // The echo that never comes: a second without it gives the operation up.
    const bool operating =
        core->IsOneShotFocusInProcess() || core->IsPeakTrackingFocusInProcess() || core->IsManualPositionInProcess();
    if (!operating || lcReadyNow) {
        s.echoWaitSince = 0;
    } else if (!s.echoWaitSince || s.echoWaitCounter != s.counter) {
        s.echoWaitSince = now, s.echoWaitCounter = s.counter;
    } else if (ElapsedUs(now, s.echoWaitSince) > kLensEchoLimitUs) {
        core->AbortFocus();
        s.manualPositionActive = 0;
        s.echoWaitSince = 0;
        ++s.echoAborts;
        CLogger::Print("%s: ch %zu: no lens echo of request %u within %llu us: focus aborted\n", Name(),
                       static_cast<size_t>(ch), static_cast<unsigned>(s.counter),
                       static_cast<unsigned long long>(kLensEchoLimitUs));
    }

    // 5. The lens service's mode of the camera.
    s.apsRunMode = CLensService::instance ? CLensService::instance->GetApsRunMode(mChannelBase + ch) : 0;
    // 6-7. The continuous-focus hold and the master bookkeeping. Each
    // channel is its own master (no frame carries a group's focus master
    // or a host request), so its next frame releases a hold it took.
    if (mCafHold) mCafHoldRequest = mCafHold = 0;
    if (mCafHoldRequest) mCafHoldRequest = 0, mCafHold = 1;
    if (ch < kChannels) mMaster3ACamCh = mMasterPreviewCamCh = mMaster3ACamCh;

    // 8. Motion: the camera pans when ten frames turned it one way.
    s.panning = 0;
    _sVector3d gravity;
    _sQuaternion attitude;
    float lensAt;
    int rcGravity = -1, rcAttitude = -1, rcLens = -1;
    if (CMotionService::instance) {
        rcGravity = CMotionService::instance->GetGravityByTs(0, &gravity, false);
        rcAttitude = CMotionService::instance->GetQuaternionByTs(0, &attitude, false);
    }
    if (CLensService::instance && in.meta && rcGravity == 0)
        rcLens = CLensService::instance->GetLenPosition(&lensAt, in.meta->channel,
                                                        static_cast<uint16_t>(in.meta->lensPosition), gravity.z);
    if (rcGravity == 0 && rcAttitude == 0 && rcLens == 0) {
        s.gravity[0] = gravity.x, s.gravity[1] = gravity.y, s.gravity[2] = gravity.z;
        s.panning = GVSDetectPanningSimple(&s.panningRing, &s.lastAttitude, &attitude, lensAt, 0.5f);
        s.panningRing.writeIndex = (s.panningRing.writeIndex + 1) % kPanningFrames;
        s.lastAttitude = attitude;
    }
    if (mAfDebugPrint && s.afHistoryAllocated)
        CLogger::Print(
            "AFDBG CH[%zu]: rcGetGravityByTs=[%d] rcGetQuaternionByTs=[%d] rcGetLenPosition=[%d] panning=[%d]\n",
            static_cast<size_t>(mChannelBase + ch), rcGravity, rcAttitude, rcLens, s.panning);

    // 10. Options into the record.
    out[afmd::kVorlex] = mVorlexEnable;
    out[afmd::kOptions] = mNST ? 1 : 0;
    out[afmd::kOptions + 1] = mNSE;
    out[afmd::kOptions + 2] = mNPT;
    out[afmd::kOptions + 3] = mNJE;
    out[afmd::kOptions + 4] = mNTE;
    out[afmd::kOptions + 5] = mAFT;

    // 11. Low light: without phase detection, with the property or a
    // low-light focus-now, under 1 lux at a total gain above 200. The
    // frame record has no gain-cap index: the cap is 256, at most the
    // sensor's gain.
    {
        double total = 0;
        float lux = 1.0f;
        if (in.meta) {
            const uint64_t sensor =
                uint64_t{in.meta->analogGain} * in.meta->digitalGain * in.meta->sensorDigitalGain >> 16;
            const uint64_t cap = sensor < 256 ? sensor : 256;
            total = static_cast<double>(cap) / 256.0 * (in.meta->ispGain / 256.0);
            lux = in.meta->lux;
        }
        mDfbEnable = pdafStatus <= PDAF::NO_DATA && (mDfbPropertyEnable || s.focusNow.focusNowKind() == 4) &&
                     lux < 1.0f && total > 200.0;
        out[afmd::kDfb] = mDfbEnable;
    }

    // 12-18. Time of flight and blur-metric real time.
    mTofAFEnable = in.meta && in.meta->tofPresent && in.meta->tofState == 3 && !mTofFdto;
    TofModeStep(s, in.meta, frameLens, highFps);
    if (!s.afHistoryAllocated) s.tofAFMode = kNCBAF;
    const bool lcReady4CBAF = mTofAFEnable && s.tofAFMode == kInstantAF ? lcReadyNow : lcReadyBeforeFrame;
    // 17. A better source ends a one-shot scan of continuous focus: phase
    // detection tracking with a lock allowed (its enable is last frame's),
    // or instant focus newly chosen, the lens going to the time-of-flight
    // position. (The record carries no capture-sequence or capture-request
    // flag: neither holds the scan.)
    const bool pdafLeads = !PdafResultNoLock(s.pdaf) && s.pdafEnabled && pdafStatus == PDAF::TRACKING;
    const bool tofLeads =
        mTofAFEnable && s.tofAFModePrev < kInstantAF && s.tofAFMode == kInstantAF && (!s.layout[1] || !s.layout[2]);
    if ((pdafLeads || tofLeads) && s.cafEnabled && !s.focusLockWait && core->IsOneShotFocusInProcess())
        core->AbortFocus();
    mBmrtEnable = mBE && s.afHistoryAllocated && (!s.cafEnabled || pdafStatus <= PDAF::NO_DATA);
    out[afmd::kBmrt] = mBmrtEnable;
    if ((!mTofAFEnable || s.tofAFMode == kNCBAF) && !core->IsOneShotFocusInProcess())
        s.restrictedCbafEnable = mDfbEnable;

    // 21. Trace, PDAF in use.
    CispTracePoint(ktrace::kBAf);
    s.pdafEnabled = s.pdafRequested && pdafStatus != PDAF::NA;

    // 22. Focus-and-suspend for bracket capture.
    if (mFocusAndSuspend) {
        const uint32_t waited = ElapsedUs(now, mFocusAndSuspendStart);
        const bool ready = pdafStatus == PDAF::TRACKING ? lcReadyNow : lcReady4CBAF;
        if (waited > mSuspendMaxWaitUs || (ready && !core->IsOneShotFocusInProcess())) {
            s.focusLockWait = 1;
            bool proceed = true;
            if (mTotActiveCh > 1 && mBktWait4Slave) {
                proceed = SlavesLockedOrLate(waited);
            } else if (mTotActiveCh > 1) {
                for (unsigned long n = 0; n < mChannelTot; ++n)
                    if (mStates[n].started && mStates[n].afHistoryAllocated) mStates[n].focusLockWait = 1;
            }
            if (proceed) {
                mFocusAndSuspend = 0;
                mFocusSuspended = 1;
                mSuspendStart = now;
                mSuspendHoldUs = 10000000;
                if (mSuspendAckOwed) CmdAcknowledge();
                mSuspendAckOwed = 0;
            }
        }
    } else if (mFocusSuspended && ElapsedUs(now, mSuspendStart) > mSuspendHoldUs) {
        mFocusSuspended = 0;
        for (unsigned long n = 0; n < mChannelTot; ++n)
            if (mStates[n].started && mStates[n].afHistoryAllocated) mStates[n].focusLockWait = 0;
    }

    // 23. Core intake: the frame's AF record as the lens stood.
    out[afmd::kCafEnabled] = s.cafEnabled;
    out[afmd::kPdafEnabled] = s.pdafEnabled;
    out[afmd::kFocusLockWait] = s.focusLockWait;
    af::sAFMetaData frameAF{};
    frameAF.lensPosition = frameLens;
    frameAF.lensStepMicrons = 2.5f;
    frameAF.tuningSteps[0] = 4, frameAF.tuningSteps[1] = 8, frameAF.tuningSteps[2] = 16;
    // 10. The new statistics' scan steps, each frame from the AF
    // configuration of the sensor the frame names.
    if (mNST) {
        ScanStepsOf(FrameAfConfig(in, ch).ranges[0].scanSteps, frameAF.lensStepMicrons, s.scanSteps, mChannelBase + ch);
        memcpy(frameAF.tuningSteps, s.scanSteps, sizeof s.scanSteps);
    }
    sMetaData frameMeta{};
    if (in.meta) memcpy(&frameMeta, in.meta, sizeof frameMeta);
    core->SetFrame(frameAF, frameMeta);
    if (in.stats)
        core->SetStats(reinterpret_cast<const _FE_3A_Stats_Ridez*>(in.stats), in.statsBytes,
                       reinterpret_cast<const _FE_3A_Stats_Ridez*>(in.stats2), in.stats2Bytes);
    core->SetBlurMStats(mBE ? &s.blurM : nullptr);
    core->ComputeWeightedAFScore(in.afShared, nullptr, mNST, mAFT, mBE, mVorlexEnable);
    Put<uint16_t>(out, afmd::kStatus, 0);
    FrameSearchInputs(s, in, frameAF);

    // 24. The first frame builds the search positions, also without focus
    // hints: the core's scan is set up (peak prediction, early out) before
    // the first scan.
    if (s.firstFramePending) {
        s.firstFramePending = 0;
        s.search.hintRangeActive = 0;
        SetupSearchPositions(s);
    }

    // 24-25. The focus hint and what asks for a scan, while no lock or
    // capture holds the channel.
    bool autoTrigger = false;
    if (mFocusHintEnable) {
        if (s.focusLockWait) {
            s.hint.hintSlaveRequest = s.hint.hintSlaveRequestSeen = 0;
            s.hint.hintStopTime = now;
            s.hint.hintRunTimeUs = ElapsedUs(now, s.hint.hintStartTime);
            ResetFocusHintParams(s.hint);
        } else {
            FocusHintStep(s, in);
            autoTrigger = HintTriggers(s, pdafStatus, highFps);
        }
    }

    // 27. Continuous focus starts its scan.
    if (s.cafEnabled && !s.focusLockWait && (!s.pdafEnabled || pdafStatus == PDAF::NO_DATA)) {
        s.cafKind = s.cafModeOverride                                                  ? s.cafModeOverride
                    : s.focusNow.focusNowType() >= 2 && s.focusNow.focusNowType() <= 3 ? 2
                                                                                       : 1;
        // Phase detection's own request starts a scan here only with the
        // time-of-flight modes; else the hint's triggers turned it into
        // a scan request.
        const bool tofModes = mTofAFEnable && (s.tofAFMode == kRCBAF || s.tofAFMode == kInstantAF);
        // Contrast focus alone (no phase detection, no hint to trigger it)
        // scans for its first peak unasked.
        const bool firstScan = s.cafFirstScan && !s.pdafEnabled && !mFocusHintEnable;
        const bool asked = s.cbafRequest || autoTrigger || firstScan;
        const bool request =
            s.cafKind == 1 && tofModes ? asked || PdafResultRequest(s.pdaf) : (asked || s.cafKind == 2) && !s.panning;
        if (request && !mCafHold) {
            s.focusNowStarted = 0;
            if (mFocusHintEnable) {
                s.hint.hintScanStartTime = now;
                s.hint.hintScanDelayUs = ElapsedUs(now, s.hint.hintScanRequestTime);
                s.hint.hintScanPdafValid = PdafResultValid(s.pdaf);
            }
            if (!core->IsPeakTrackingFocusInProcess() && !core->IsOneShotFocusInProcess()) {
                s.scanDirectionHint = ScanDirection(s.pdaf, pdafStatus);
                if (s.cafKind == 1) {
                    s.oneShotFromCAF = 1;
                    core->SingleAF(false);
                } else {
                    core->PeakTrackingAFStart(s.pdafEnabled ? 2 : 0, mNST);
                }
                s.focusStartedThisFrame = 1;
                s.cafFirstScan = 0;
            }
        }
    }
    s.cbafRequest = 0;

    // 28. Step words.
    s.stepSpeedWord = s.stepSpeedSetting;
    s.directionForCore = s.scanDirectionHint;

    // 30. One operation a frame; counted frames raise the request counter.
    // A counted step asks the lens controller for its move (request bit 0).
    auto count = [&] {
        if (!updateSuspended) ++s.counter, Put<uint16_t>(out, afmd::kStatus, 1);
        else Put<uint16_t>(out, afmd::kStatus, 0);
    };
    auto idle = [&](bool inProcess) {
        const uint16_t v = inProcess ? 0 : 1;
        if (in.afShared) Put<uint16_t>(reinterpret_cast<uint8_t*>(in.afShared), afhost::kFocusIdle, v);
        Put<uint16_t>(out, afmd::kFocusIdle, v);
    };
    af::ScanFlags flags;
    flags.newStats = mNST;
    flags.vorlex = mVorlexEnable;
    flags.curveStep = mNSE;
    flags.jitterAF = mNJE;
    flags.tiles = mAFT;
    flags.blurM = mBE;
    flags.narrow = mDfbEnable;
    flags.restricted = s.restrictedCbafEnable;
    flags.directionHint = static_cast<uint8_t>(s.directionForCore);
    if (s.manualPositionActive) {
        if (lcReadyBeforeFrame && core->IsManualPositionInProcess()) {
            core->ProcessManualPosition(mNST);
            idle(true);
            core->GetManualPositionMetaData(md, in.afShared);
            count();
        } else {
            idle(core->IsManualPositionInProcess());
            core->GetManualPositionMetaData(md, in.afShared);
            Put<uint16_t>(out, afmd::kStatus, 0);
            if (!core->IsManualPositionInProcess()) s.manualPositionActive = 0, s.focusDone = 1;
        }
    } else if (s.cafEnabled && !s.focusLockWait && s.pdafEnabled && !core->IsPeakTrackingFocusInProcess() &&
               !core->IsOneShotFocusInProcess()) {
        for (unsigned i = 0; i < 4; ++i) s.lastPdafRoi[i] = static_cast<uint32_t>(s.pdaf.regionRect(0, i));
        if (!lcReadyNow) {
            idle(false);
            core->GetPDAFMetaData(md, in.afShared, mTofAFEnable, s.tofAFMode);
            Put<uint16_t>(out, afmd::kStatus, 0);
        } else {
            const bool moved = core->ProcessPDAF(lc, s.pdaf);
            out[afmd::kPdafLock] = PdafResultLock(s.pdaf);
            core->GetPDAFMetaData(md, in.afShared, mTofAFEnable, s.tofAFMode);
            // Done once, on the frame the result's lock came.
            s.focusDone = s.pdafLockPending;
            s.pdafLockPending = 0;
            if (moved && !updateSuspended) ++s.counter;
            else Put<uint16_t>(out, afmd::kStatus, 0);
        }
    } else if (core->IsOneShotFocusInProcess()) {
        if (lcReady4CBAF || updateSuspended) {
            flags.directionHint = static_cast<uint8_t>(s.directionForCore);
            core->ProcessSingleAF(flags);
            idle(true);
            core->GetMetaData(md, in.afShared, mNSE, mNJE, mTofAFEnable, s.tofAFMode);
            count();
            if (updateSuspended && !core->IsOneShotFocusInProcess()) s.bInFlash = 0;
            if (!core->IsOneShotFocusInProcess()) {
                s.focusDone = 1;
                if ((s.cafKind == 1 && s.oneShotFromCAF) || (s.cafRequested && s.bInFlash)) {
                    s.cafEnabled = 1;
                    core->EnableContinuousFocus(true);
                }
                s.oneShotFromCAF = 0;
            }
        } else {
            idle(true);
            core->GetMetaData(md, in.afShared, mNSE, mNJE, mTofAFEnable, s.tofAFMode);
            Put<uint16_t>(out, afmd::kStatus, 0);
        }
    } else if ((lcReadyBeforeFrame && core->IsPeakTrackingFocusInProcess()) || updateSuspended) {
        af::PeakTrackingFlags f;
        f.lux = in.meta ? static_cast<uint16_t>(in.meta->lux) : 0;
        f.newStats = mNST, f.newPeakTracking = mNPT, f.tiles = mAFT, f.blurM = mBE;
        f.directionHint = s.directionForCore;
        f.speedIndex = s.stepSpeedWord;
        f.usePdafRegion = s.cafEnabled && s.pdafEnabled;
        f.returnToLast = s.cafEnabled && s.panning;
        core->ProcessPeakTrackingAF(f, in.meta, frameLens);
        idle(true);
        core->GetPeakTrackingMetaData(md, in.afShared, mTofAFEnable, s.tofAFMode);
        count();
        s.focusDone = !core->IsPeakTrackingFocusInProcess();
    } else {
        idle(core->IsPeakTrackingFocusInProcess());
        core->GetPeakTrackingMetaData(md, in.afShared, mTofAFEnable, s.tofAFMode);
        Put<uint16_t>(out, afmd::kStatus, 0);
    }
    if (!updateSuspended) {
        // The metadata functions set the status; a suspended channel keeps 0.
    } else {
        Put<uint16_t>(out, afmd::kStatus, 0);
    }

    // 31-33. Focus region, window summary, PDAF and ROI. The cameras'
    // field-of-view ratios are not in the frame's record: no zoom.
    sRegionFrame region;
    region.stats = in.stats, region.bytes = in.statsBytes;
    region.channel = in.meta ? in.meta->channel : mChannelBase + ch;
    region.frame = in.meta ? in.meta->frameNumber : 0;
    region.tofAF = mTofAFEnable, region.bmrt = mBmrtEnable;
    ComputeFocusRoi(region, *core, s);
    UpdatePyrAFWin(region, in.afShared ? in.afShared->afWindowRegions : nullptr, s);
    Put<uint32_t>(out, afmd::kMinWindowTop, MinWindowTop(s.windowRegionsNorm));
    memcpy(out + afmd::kPyrWindows, s.pyrWindow, sizeof s.pyrWindow);
    memcpy(out + afmd::kLayout, s.layout, sizeof s.layout);
    memcpy(out + afmd::kLayout2, s.layout, sizeof s.layout);
    memcpy(out + afmd::kWindowRegions, s.windowRegionsZoomed, sizeof s.windowRegionsZoomed);
    memcpy(out + afmd::kPdafRoi, s.lastPdafRoi, sizeof s.lastPdafRoi);
    const float defocus = s.pdaf.focusPosTarget() - static_cast<float>(s.pdaf.focusPos());
    const int16_t quarters = DefocusQuarterCount(defocus);
    Put<float>(out, afmd::kDefocusQuarter, static_cast<float>(quarters) / 4.0f);
    int32_t roiType = 0;
    memcpy(&roiType, out + afmd::kRoiType, sizeof roiType);
    roiType = s.singleAFRoiType != -1 ? s.singleAFRoiType : RoiTypeOfKind(s.pdaf.regionType(), roiType);
    Put<int32_t>(out, afmd::kRoiType, roiType);
    // The regions are the pipeline's: thousandths of its output size (the
    // frame's own size without the processing-window service).
    CProcWindowService::sSize out0{};
    if (CProcWindowService::instance)
        CProcWindowService::instance->ProcWindowOutputSizeGet(static_cast<uint32_t>(region.channel), 0, &out0,
                                                              region.frame);
    if (!out0.width || !out0.height) out0 = {in.meta ? in.meta->width : 0u, in.meta ? in.meta->height : 0u};
    uint16_t roi[4] = {};
    if (pdafStatus >= PDAF::TRACKING && pdafStatus <= PDAF::LOCKED) {
        for (unsigned i = 0; i < 4; ++i) roi[i] = static_cast<uint16_t>(s.pdaf.regionRect(0, i));
    } else {
        NormaliseRect(s.focusRegions[0], out0.width, out0.height, roi);
    }
    memcpy(out + afmd::kFocusRoi, roi, sizeof roi);
    if (in.afShared) {
        auto* host = reinterpret_cast<uint8_t*>(in.afShared);
        Put<int16_t>(host, afhost::kQuarter, quarters);
        Put<int32_t>(host, afhost::kRoiType, roiType);
        uint16_t rects[3][4] = {};
        for (unsigned k = 0; k < 3; ++k) {
            if (pdafStatus >= PDAF::TRACKING && pdafStatus <= PDAF::LOCKED) {
                for (unsigned i = 0; i < 4; ++i) rects[k][i] = static_cast<uint16_t>(s.pdaf.regionRect(k, i));
            } else {
                NormaliseRect(s.focusRegions[k], out0.width, out0.height, rects[k]);
            }
            memcpy(host + afhost::kRects + 8 * k, rects[k], sizeof rects[k]);
        }
        if (mRecordFocusRoiEnable) RecordFocusRoi(region.channel, region.frame, rects);
    }

    // 34. Flash completion (a single camera).
    out[afmd::kPanning] = s.panning;
    if (s.bInFlash && md->focusDone) s.bAFDonePreflashCh = 1;
    if (s.bAFDonePreflashCh && (mTotActiveCh <= 1 || !mMultiCamEnable)) {
        out[afmd::kDonePreflash] = 1;
        s.bAFDonePreflashCh = s.bInFlash = 0;
    }
    out[afmd::kInFlash] = s.bInFlash;
    Put<uint32_t>(out, afmd::kFocusNowKind, s.focusNow.focusNowKind());

    // 35. Focusing report.
    long focusing = -1;
    for (unsigned long n = 0; n < mChannelTot && n < kChannels && focusing < 0; ++n) {
        const sCAFCameraFocusState& o = mStates[n];
        if (o.started && o.afCore &&
            (o.afCore->IsOneShotFocusInProcess() || o.afCore->IsPeakTrackingFocusInProcess() || mSlaveWaitMaster))
            focusing = static_cast<long>(n);
    }
    out[afmd::kAnyFocusing] = focusing >= 0;
    Put<uint16_t>(out, afmd::kReportFocusing, focusing == static_cast<long>(ch) && mReportFocusing ? 1 : 0);
    out[afmd::kSlaveMatrixOverride] = 0;
    Put<uint16_t>(out, afmd::kCounter, s.counter);
    Put<uint32_t>(out, afmd::kTofMode, s.tofAFMode);

    // 36. The record to image capture and to the lens controller.
    for (unsigned long pin : {kOutIC, kOutLC}) {
        const unsigned long o = OutputIndexGet(ch, 0, pin);
        if (!OutputPipe(o) || !outputBuffer) continue;
        ruzMsg m{};
        CBuffer* b[1] = {outputBuffer};
        if (m.SetBuffers(0, 1, b)) Deliver(o, &m, 0);  // the pipe takes its own reference
    }

    // 37. Time-of-flight frame rate and the depth request.
    if (mTofAFEnable && s.afHistoryAllocated && in.meta) {
        const sMetaData& m = *in.meta;
        TofFrameRateUpdate(ch, mMasterPreviewCamCh, static_cast<float>(m.frameRateQ8) / 256.0f, m.rgbSkip, pdafStatus,
                           m.tofInstant != 0, m.lux, m.apePowerState);
        DepthRequestSend(ch, m, in.afShared && in.cbafDebug);
    }

    // 38. A changed time-of-flight mode goes to phase detection.
    if (s.afHistoryAllocated && s.tofAFMode != s.tofAFModePrev) CAF2PDAFDataSend(ch);
    s.tofAFModePrev = s.tofAFMode;
    s.tofFallbackLatched = s.tofCbafFallback && !s.tofPositionFallback && !s.tofFlagFallback && !mDfbEnable;
    s.pdafDivergeAbort = 0;

    // 39. Histories, focus-now completion, host metadata.
    core->GetScanHistoryMetaData(in.afShared);
    // The debug selection: AF tiles in the low byte, the blur metric's
    // section in the high one.
    const uint16_t debugSelect = static_cast<uint16_t>((mBE ? 0x100 : 0) | (mAFT ? 1 : 0));
    core->GetNewStatsScanHistoryMetaData(in.afShared, in.cbafDebug, in.blurDebug, &frameAF, mNST, debugSelect);
    // The watch into the host sections; the time-of-flight words: its
    // enable, the frame's target distance and the channel's blind spot
    // (the record has none of the three others: 0).
    if (in.afShared) {
        uint32_t tof[6] = {mTofAFEnable, 0, 0, 0, 0, s.tofBlindSpot};
        if (in.meta) memcpy(&tof[1], &in.meta->tofDistanceT, sizeof tof[1]);
        memcpy(in.afShared->tofWords, tof, sizeof tof);
        UpdateFocusHintHostMetaData(s.hint, s.bands, s.search, in.cbafDebug ? in.cbafDebug->bytes : nullptr,
                                    mBE && in.blurDebug ? in.blurDebug->bytes : nullptr, mBmrtEnable);
    }
    if (s.focusNowId != s.focusNowAck) {
        if (s.focusStartedThisFrame) s.focusNowScanStarted = 1;
        const bool busy = core->IsPeakTrackingFocusInProcess() || core->IsOneShotFocusInProcess();
        const uint64_t limitUs = uint64_t{s.focusNow.timeoutMs()} * 1000 + 500000;
        const bool done = !s.focusNow.waitForFocus() || (s.pdafEnabled && pdafStatus == PDAF::LOCKED) ||
                          ((s.focusNowScanStarted || s.slaveScanStarted) && pdafStatus == PDAF::NO_DATA && !busy) ||
                          (!s.pdafEnabled && !busy) || ElapsedUs(now, s.focusNowTime) > limitUs;
        if (done) {
            s.focusNowAck = s.focusNowId;
            s.focusNowScanStarted = s.slaveScanStarted = 0;
            if (mFocusNowWaiting == static_cast<int32_t>(ch)) {
                CmdAcknowledge();
                mFocusNowWaiting = -1;
            }
        }
    }
    if (in.afShared) {
        auto* host = reinterpret_cast<uint8_t*>(in.afShared);
        Put<uint32_t>(host, afhost::kFocusNowAck, s.focusNowAck);
        host[afhost::kCafEnabled] = s.cafEnabled;
        host[afhost::kPdafEnabled] = s.pdafEnabled;
        if (pdafStatus < 5) Put<uint32_t>(host, afhost::kPdafStatus, pdafStatus);
        Put<uint16_t>(host, afhost::kReportWord, s.pdaf.Get<uint16_t>(kPdafReportWordAt));
        if (in.pdafDebug && s.pdaf.Get<uint16_t>(CPDAFResult::kDebug) != 0)
            memcpy(in.pdafDebug + kPdafDebugAt, s.pdaf.bytes + CPDAFResult::kDebug, CPDAFResult::kDebugBytes);
        // 19. The statistics' window records: each window's first four
        // values, their top 48 bits' low 32.
        af::AFStatsBuffer sb;
        if (in.stats && af::AFStatsBufferOf(reinterpret_cast<const _FE_3A_Stats_Ridez*>(in.stats), in.statsBytes, sb))
            for (uint32_t i = 0; i < 16; ++i)
                for (uint32_t k = 0; k < 4; ++k) {
                    uint64_t v;
                    memcpy(&v, sb.data + sb.windows + uint64_t{af::afhdr::kWindowRecord} * i + 8 * k, sizeof v);
                    in.afShared->windowFocusValues[i][k] = static_cast<uint32_t>(v >> 16);
                }
    }
    Put<uint16_t>(out, afmd::kCounter, s.counter);

    // The record the next frame's focus hint reads as its AF section.
    memcpy(&s.lastRecord, out, sizeof s.lastRecord);

    // The channel's debug traces: the full set with property 0x74D, the
    // state, readiness and position lines also while a bracket or flash
    // focus runs.
    if (!s.afHistoryAllocated) return;
    const size_t c = static_cast<size_t>(mChannelBase + ch);
    const int fc = in.meta ? static_cast<int>(in.meta->frameNumber) : 0;
    const bool all = mAfDebugPrint != 0, busy = mFocusAndSuspend || s.bInFlash,
               flashDone = out[afmd::kDonePreflash] != 0;
    if (s.bInFlash) CLogger::Print("AFDBG CH[%zu]: FC=[%d] bAFDonePreflashCh=[%d]\n", c, fc, s.bAFDonePreflashCh);
    if (all || busy || flashDone)
        CLogger::Print("AFDBG CH[%zu]: FC=[%d] INITPOS=[%d] GO2POS=[%d] LCPOS=[%d] (VLD=%d)\n", c, fc,
                       static_cast<int>(frameLens), static_cast<int>(md->lensPosition),
                       static_cast<int>(s.lcStatus.lensPosition[1]), s.lcStatusSeen);
    if (all) {
        CLogger::Print(
            "AFDBG CH[%zu]: master3ACamCh=[%zu] masterPreviewCamCh=[%zu] masterCam=[%d] masterCamPreview=[%d]\n", c,
            static_cast<size_t>(mMaster3ACamCh), static_cast<size_t>(mMasterPreviewCamCh), s.lastMasterCam,
            s.lastMasterCamPreview);
        CLogger::Print(
            "AFDBG CH[%zu]: FC=[%d] LUX=[%.3f] TOTGAIN=[%.3f] TOFFWOWNER=[%d] TOFAFEN=[%d] TOFFDTO=[%d] "
            "TOFAFMODE=[%s] PDAFNL=[%d]\n",
            c, fc, static_cast<double>(s.frameLux), static_cast<double>(s.totalGain), 0, mTofAFEnable, mTofFdto,
            s.tofAFMode == kRCBAF       ? "RCBAF"
            : s.tofAFMode == kInstantAF ? "INSTANTAF"
                                        : "NCBAF",
            s.pdafPrevNoLock);
        CLogger::Print(
            "AFDBG CH[%zu]: NST=[%d] TS=[%d] NSE=[%d] NJE=[%d] NPT=[%d] NTE=[%d] AFT=[%d] BE=[%d] BMRTE=[%d] "
            "DFBE=[%d] UMPFD=[%.2f] F0IDX=[%d]\n",
            c, mNST, mVorlexEnable, mNSE, mNJE, mNPT, mNTE, mAFT, mBE, mBmrtEnable, mDfbEnable,
            static_cast<double>(frameAF.lensStepMicrons), static_cast<int>(s.statsLensIndex));
    }
    if (all || busy) {
        uint16_t mode = 0;
        core->FocusModeGet(&mode);
        CLogger::Print(
            "AFDBG CH[%zu]: lcReadyNow=[%d] lcReadyBeforeFrame=[%d] lcReady4CBAF=[%d] lcReady4Suspend=[%d] "
            "focusMode=[%s]\n",
            c, lcReadyNow, lcReadyBeforeFrame, lcReady4CBAF, pdafStatus == PDAF::TRACKING ? lcReadyNow : lcReady4CBAF,
            mode == 1 ? "MATRIX" : "WEIGHTED_SUM");
        CLogger::Print("AFDBG CH[%zu]: PDAF=[%s] ONESHOT=[%d] PEAKTRACKING=[%d] MANUAL=[%d] COUNTER=[%u]\n", c,
                       PdafStatusName(pdafStatus), core->IsOneShotFocusInProcess(),
                       core->IsPeakTrackingFocusInProcess(), core->IsManualPositionInProcess(),
                       static_cast<unsigned>(s.counter));
    }
}
