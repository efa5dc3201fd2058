// The Rilo layer's controller-wide operations (construction, Reset,
// Resume, Start, Stop, the DMA report) and a channel's set-up, reset,
// configuration apply and tear-down; the temporal filter's reference
// memory and the lens controller's split stop.
#include "camera/control/controller/ds_controller_rilo.h"

#include <string.h>

#include "camera/algorithms/ae/ae_base.h"
#include "camera/control/algo/algo_control.h"
#include "camera/algorithms/awb/awb_base.h"
#include "camera/foundation/backchannel/trace_point.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "camera/foundation/services/tuning_service.h"
#include "camera/frame/framevault/frame_vault.h"
#include "camera/algorithms/ltm/ltm_filter.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"

namespace {
// Carries a channel from set-up to tear-down and keeps the multi-camera session, handing the work
// on to the image flow and its filters. Two arrays indexed by channel hold the state: the base's
// records and this layer's, which the constructor allocates once. ChannelSetup stores the flow's
// filter pointers in both, and reset and configuration apply use them later, so it has to run
// first. A missing filter mostly means that its step is skipped, not that the call fails.
constexpr uint64_t kPipeDepth = 3;
constexpr uint32_t kPropertyFlowReset = 0x6080;
constexpr uint32_t kCamProcOffline = 2;
constexpr uint32_t kUnityZoom = 1024;
constexpr uint64_t kLensChannels = 5;  // channels 0-4 have lens controllers
constexpr uint32_t kPipelineDivider = 4;
constexpr uint32_t kStatsStreaming = 2;  // the statistics' streaming mode

}  // namespace

CDSControllerRilo::CDSControllerRilo(const char* name, CObject* parent, bool sharedCached,
                                     CBufferPoolDynamicManager* poolManager, uint64_t channelCount, bool printEnabled,
                                     bool flag)
    : CDSControllerBase(name, parent, sharedCached, poolManager, channelCount, printEnabled, flag) {
    mGeneralProcessRequests = 0;
    // Zero-filled, so filter pointers and held references start as none; RiloChannel answers null
    // if the allocation failed.
    mRilo = static_cast<sDSCChannelInfoRilo*>(_ruzCalloc(mChannelCount, sizeof(sDSCChannelInfoRilo)));
}

CDSControllerRilo::~CDSControllerRilo() {
    if (mFsmDSC && CFSM::instance) CFSM::instance->Delete(mFsmDSC);
    mFsmDSC = nullptr;
    // Done before mRilo is freed, because the pointers to the held buffers live in that record.
    for (uint64_t ch = 0; mRilo && mChannels && ch < mChannelCount; ++ch) ReleaseGeneralProcessBuffers(&mChannels[ch]);
    _ruzFree(mRilo);
    mRilo = nullptr;
}

CImageFlowRidez* CDSControllerRilo::RiloFlow() const { return static_cast<CImageFlowRidez*>(mImageFlow); }

// ---- the controller

int CDSControllerRilo::Reset() {
    const CSystemConfigurator* sc = CSystemConfigurator::instance;
    for (uint64_t ch = 0; ch < mChannelCount; ++ch) {
        PropertyWrite(ch, kPropertyFlowReset, 0);
        FEStatSWReset(ch);
        ImageFlowReset(ch);
        MasterChannelReset(ch);
        if (sc) {
            mChannels[ch].maxFesWidth = static_cast<uint16_t>(sc->MaxChannelFrameWidth());
            mChannels[ch].maxFesHeight = static_cast<uint16_t>(sc->MaxChannelFrameHeight());
        }
        ChannelCommonInit(ch);
    }
    mMultiCamSession = mMsSync = false;
    mHPerfSharing = false;
    for (sGeneralProcessSession& g : mGeneralProcessSessions) g.inUse = 0;
    return 0;
}

int CDSControllerRilo::Resume() {
    for (uint64_t ch = 0; mChannels && ch < mChannelCount; ++ch) mChannels[ch].resumed = 1;
    return 0;
}

int CDSControllerRilo::Start() {
    CispTracePoint(ktrace::kCDSControllerRiloStart);
    CImageFlowRidez* flow = RiloFlow();
    return flow ? flow->Start() : 0;
}

// Channels left in standby still hold their flow channel: it stops here.
int CDSControllerRilo::Stop() {
    CImageFlowRidez* flow = RiloFlow();
    for (uint64_t ch = 0; flow && mChannels && ch < mChannelCount; ++ch) {
        if (!mChannels[ch].standby) continue;
        // Standby channels are stopped one by one before the flow as a whole stops below.
        flow->ChannelStop(ch);
        mChannels[ch].standby = 0;
        // In a session this reset is left to SessionMembersLeave, which does it when the session
        // ends.
        if (!mMultiCamSession) flow->StatAlgoControlReset(ch);
    }
    const int result = flow ? flow->Stop() : 0;
    // The machine is put in idle directly, not through a stop event, and also when the flow's stop
    // failed.
    if (mFsmDSC && CFSM::instance) CFSM::instance->Set(mFsmDSC, kIdle);
    return result;
}

// A pixel count of 10 gives a depth of 12.
int CDSControllerRilo::GetCTFDataBitDepth(uint32_t format) { return static_cast<int>(RawPixelCountGet(format)) + 2; }

int CDSControllerRilo::FEStatSWReset(uint64_t ch) {
    CImageFlowRidez* flow = RiloFlow();
    if (CFEStatRidez* s = flow ? flow->FEStatGet(ch) : nullptr) s->Reset(true);
    return 0;
}

int CDSControllerRilo::ImageFlowReset(uint64_t ch) {
    CImageFlowRidez* flow = RiloFlow();
    return flow ? flow->Reset(ch) : 0;
}

void CDSControllerRilo::DMAInfo() {
    const RuzOutputter out = Out();
    out("Sys DMA info:\n");
    out("- SIF & STAT\n");
    for (uint64_t ch = 0; mChannels && ch < mChannelCount; ++ch) {
        out(" Ch: %zu\n", static_cast<size_t>(ch));
        if (mChannels[ch].hIC) mChannels[ch].hIC->DMAInfo(ch);
        out("\n");
    }
    out("- RAW/RGB/YCC/BES\n");
    out("- FD\n");
    out("=============\n");
}

// ---- a channel's set-up, reset and configuration

int CDSControllerRilo::ChannelSetup(uint64_t ch) {
    sDSCChannelInfo* r = Channel(ch);
    sDSCChannelInfoRilo* x = RiloChannel(ch);
    CImageFlowRidez* flow = RiloFlow();
    // Checked before anything is changed, so a -1 from here leaves the channel untouched.
    if (!r || !x || !flow) return -1;
    CispTracePoint(ktrace::kDscFlowChannelsetup);
    // The flow's channel comes first: the getters below fetch the filters it provides.
    flow->ChannelSetup(ch, kPipeDepth);
    r->hIC = flow->ICGet(ch);
    x->algoFEStat = flow->AlgoControlFEStatGet(ch);
    x->staticDpc = flow->Ch(ch) ? static_cast<CDPCCorvaneSarn*>(flow->Ch(ch)->hDPC) : nullptr;
    r->hAF = flow->AFGet(ch);
    r->hAE = flow->AEGet(ch);
    r->hAWB = flow->AWBGet(ch);
    // The exposure filter's flicker detector reads the luma row sums.
    r->lumaRowSumsEnable = r->hAE != nullptr;
    r->toneCurveEnable = r->toneCurveSuspended = 0;
    // Written out although the records start zeroed: they outlive a tear-down, so a second set-up
    // would otherwise see the values of the last use.
    x->spatialNoiseEnable = 1;
    x->radialGainsLoaded = 0;
    x->statPixelOutputSrc = -1;
    x->hostReplaced[0] = x->hostReplaced[1] = x->hostReplaced[2] = 0;
    x->spatialNoiseRadiusScale = 0;
    x->rawAverageEnable = 0;
    x->localHistogramWord = 1;
    x->rawResizeInputCrop = {0, 0, 0, 0};
    x->rawResizeOutWidth = x->rawResizeOutHeight = 0;
    x->rawResizeOutFormat = 4;
    NoiseDefaults(ch);
    CispTracePoint(ktrace::kDscChbaseSetup);
    ChannelSetupBase(r);
    // Gives the method's answer: -1 without a capture filter, yet the default configuration below
    // still runs.
    const int result = r->hIC ? static_cast<int>(r->hIC->MultiCamFOVDeltaSet(ch, r->fovDeltaH, r->fovDeltaV)) : -1;
    CispTracePoint(ktrace::kDscDefaultConfig);
    DefaultConfigurationSetup(r);
    CispTracePoint(ktrace::kDscChSetupDone);
    return result;
}

// The raw noise filter starts at the tuning's default knob (0 without a
// tuning object) at every gain, with defect correction on.
void CDSControllerRilo::NoiseDefaults(uint64_t ch) {
    constexpr uint32_t kGainSteps = 8, kUnityGain = 256;
    if (!mBayerProc) return;
    CTuningParamService* service = CTuningParamService::instance;
    CSensorTuningParam* t = service ? service->ChannelParam(static_cast<uint32_t>(ch)) : nullptr;
    const uint32_t knob = t ? t->SNFDefaultKnobGet() : 0;
    uint16_t gains[kGainSteps];
    uint8_t knobs[kGainSteps];
    // Every entry is the same pair, so the adaptation table gives one knob whatever the gain.
    for (uint32_t i = 0; i < kGainSteps; ++i) {
        gains[i] = kUnityGain;
        knobs[i] = static_cast<uint8_t>(knob);
    }
    mBayerProc->DPCEnable(ch, true, true);
    mBayerProc->RNFKnobSet(ch, static_cast<uint8_t>(knob));
    mBayerProc->RNFKnobGainAdaptationTableSet(ch, kGainSteps, gains, knobs);
}

int CDSControllerRilo::ChannelReset(uint64_t ch, uint32_t mode) {
    sDSCChannelInfo* r = Channel(ch);
    sDSCChannelInfoRilo* x = RiloChannel(ch);
    if (!r || !x) return -1;
    // A failing base half (the capture filter refused the window) fails the reset.
    const int res = CDSControllerBase::ChannelReset(ch, mode);
    // Copied after the base reset and before FEStatPipeInit, since the statistics black level
    // depends on these values; blcWord takes the white level.
    x->blackLevel = r->sensorBlackLevel;
    x->rawPixelFormat = r->sensorPixelFormat;
    x->blcWord = r->sensorWhiteLevel;
    RestoreSettingsFromSetfile(r);
    // On for flow type 3 and switched off for any other, so a changed flow type takes effect at
    // the next reset.
    if (CImageFlowRidez* flow = RiloFlow()) flow->StatAlgoControlEnable(ch, r->flowType == 3);
    FEStatPipeInit(ch, mode, x->algoFEStat);
    CispTracePoint(ktrace::kDscStatInit);
    ProcessingPipeInit(ch, mode);
    CispTracePoint(ktrace::kDscPpInit);
    const int loop = ControlLoopInit(ch, mode);
    CispTracePoint(ktrace::kDscCtrlloopInit);
    // The later steps run even after a failed base reset, whose code then wins over the loop's: -1
    // and 0 give -1.
    return res != 0 ? res : loop;
}

// Called by the machine's start actions before the flow's channel start.
int CDSControllerRilo::ChannelConfigurationApply(sDSCChannelInfo* info) {
    if (!info) return -1;
    const uint64_t ch = info->channel;
    // Offline channels answer success with nothing applied: no statistics mode, zoom or filter
    // start.
    if (info->camProcMode == kCamProcOffline) return 0;
    const sDSCChannelInfoRilo* x = RiloChannel(ch);
    if (x && x->algoFEStat) x->algoFEStat->ModeSet(kStatsStreaming, true);
    SecondaryStatPipeConfig(info);
    int result = CDSControllerBase::ChannelConfigurationApply(info);
    const CSystemConfigurator* sc = CSystemConfigurator::instance;
    CImageFlowRidez* flow = RiloFlow();
    // Registration buffers are needed for vHDR or a running temporal filter, and are asked for at
    // a quarter of the largest frame each way: 4000 x 3000 becomes 1000 x 750.
    if ((info->vhdrEnabled || (x && x->tfActive)) && flow && sc)
        flow->RequestFusionRegistrationBuffers(sc->MaxChannelFrameWidth() / kPipelineDivider,
                                               sc->MaxChannelFrameHeight() / kPipelineDivider, mSessionMode);
    // Zoom is mapped again when the front end adjusts itself, when the 1.0x crops changed or when
    // a zoom is waiting; three factors of 1024 with neither flag set skip it.
    if (info->fesAutoAdjust || info->crop1xChanged || info->pendingZoom[0] != kUnityZoom ||
        info->pendingZoom[1] != kUnityZoom || info->pendingZoom[2] != kUnityZoom) {
        ApplyZoomFactor(ch);
        // The waiting factors are used up here, so the next start does not apply them again.
        info->pendingZoom[0] = info->pendingZoom[1] = info->pendingZoom[2] = kUnityZoom;
    }
    FlowConfigurationApply(info);
    CispTracePoint(ktrace::kDsc3aEnable);
    // A failed configuration stays the answer: the enables succeed always.
    if (info->hAE) {
        const int ae = AEEnable(ch, info->aeEnable != 0);
        if (result == 0) result = ae;
    }
    if (info->hAWB) AWBEnable(ch, info->awbEnable != 0);
    if (CBoundFilter* af = static_cast<CBoundFilter*>(info->hAF)) af->Start();
    if (info->useSecondaryStatAF) {
        // The partner is channel 1 for channel 0, and channel 0 for the others, the same pairing
        // the secondary statistics use.
        const sDSCChannelInfo* partner = Channel(ch == 0 ? 1 : 0);
        if (partner && partner->hAF) result = static_cast<CBoundFilter*>(partner->hAF)->Start();
    }
    return result;
}

int CDSControllerRilo::ChannelTearDown(uint64_t ch) {
    sDSCChannelInfo* r = Channel(ch);
    if (!r) return -1;
    ReleaseGeneralProcessBuffers(r);
    int result = ChannelTearDownBase(r);
    r->multiCamBit = 0;
    r->multiCamCompanion = -1;
    // Guards the unsigned count against wrapping below 0 outside a session; channel 1 leaving mask
    // 0x3 leaves 0x1.
    if (mSessionChannelCount) {
        --mSessionChannelCount;
        mSessionChannelMask &= ~(1u << ch);
    }
    // Results are ORed, so a failure in either half shows as non-zero.
    if (CImageFlowRidez* flow = RiloFlow()) result |= flow->ChannelTearDown(ch);
    return result;
}

// ---- the temporal filter and the lens

int CDSControllerRilo::TemporalFilterStart(uint64_t ch, uint32_t w, uint32_t h, bool shared, bool scale0) {
    sDSCChannelInfoRilo* x = RiloChannel(ch);
    CImageFlowRidez* flow = RiloFlow();
    if (!x || !flow) return -1;
    // A shared request in session mode 0 or 1 passes 2 to the allocation, everything else 4; pair
    // implies shared, so the sharing flag itself is the caller's.
    const bool pair = shared && mSessionMode <= 1;
    void* memory = flow->CTFBufferMalloc(ch, w, h, pair ? true : shared, scale0, pair ? 2 : 4, true);
    // A failed allocation stores 0, which tells TemporalFilterStop there is nothing to free.
    x->tfReferenceMemory = reinterpret_cast<uint64_t>(memory);
    x->tfShared = pair ? 1 : shared;
    if (memory) return 0;
    if (DbgLevel() >= kDbgLevelError) CLogger::Print("ERR: TF reference frame memory unavailable!\n");
    return -1;
}

// A running filter is switched off first: it would go on reading the
// references freed here.
int CDSControllerRilo::TemporalFilterStop(uint64_t ch, uint32_t, uint32_t) {
    sDSCChannelInfoRilo* x = RiloChannel(ch);
    const sDSCChannelInfo* r = Channel(ch);
    CImageFlowRidez* flow = RiloFlow();
    if (!x || !r) return -1;
    int result = 0;
    if (x->tfActive)
        if (CAlgoControl* a = Algo()) result = a->TFEnable(ch, false, false, r->fusionType, true);
    // Clearing the address makes a repeated stop skip the free; tfShared must still be what
    // TemporalFilterStart stored, so that the same set is returned.
    if (x->tfReferenceMemory && flow) {
        flow->CTFBufferFree(ch, x->tfShared);
        x->tfReferenceMemory = 0;
    }
    return result;
}

int CDSControllerRilo::EnableMultiCamSession(bool enable, const sMultiCamSession* session) {
    constexpr uint32_t kSynchronised = 1, kChannels2And3 = 0xC;
    // Read before the base call, which may rewrite the mask, so that the former members are the
    // ones released.
    const uint32_t leaving = mSessionChannelMask;
    const int result = CDSControllerBase::EnableMultiCamSession(enable, session);
    CImageFlowRidez* flow = RiloFlow();
    CFrameVault* vault = flow ? flow->FrameVaultGet() : nullptr;
    // Enabling without a session description is handled as a disable.
    const bool on = enable && session;
    if (!on) {
        SessionMembersLeave(leaving);
        mHPerfSharing = mRegistrationShared = false;
        if (vault) vault->MultiCamSessionsCreate(false, kMaxChannels, mSyncGroupMask, mSyncGroup);
    } else {
        // Sharing needs a lone, unsynchronised group of exactly channels 2 and 3 (mask 0xC); once
        // set, it stays on until a disable or Reset clears it.
        if (session->groups == 1 && session->group[0].syncType != kSynchronised &&
            session->group[0].channelMask == kChannels2And3)
            mHPerfSharing = true;
        SessionMembersJoin(*session);
        // The frame history synchronises when a session holds a rear or a
        // front channel.
        constexpr uint32_t kSessionChannels = 0x1F, kMultiCamProperty = 0xD01;
        bool any = false;
        // At most three groups are read, whatever the count says. A group of channel 5 alone does
        // not count: 0x20 & 0x1F is 0.
        for (uint32_t k = 0; k < session->groups && k < 3; ++k)
            any |= (session->group[k].channelMask & kSessionChannels) != 0;
        if (vault) {
            vault->PropertyWrite(any, kMultiCamProperty, 1);
            vault->MultiCamSessionsCreate(any, mSessionCount, mSyncGroupMask, mSyncGroup);
        }
    }
    const sImageFlowChDescr* d0 = flow ? flow->Ch(0) : nullptr;
    if (d0 && d0->hLTM) d0->hLTM->MultiCamSyncSet(on, static_cast<uint8_t>(mSessionCount), mSyncGroupMask, mSyncGroup);
    if (vault) vault->CurrFVSyncInfo();
    return result;
}

// Each synchronised session's first member leads its capture; every
// channel up to such a session's highest one tells its exposure filter
// the sessions of all channels. The algorithm control synchronises the
// primary session (the last holding channel 0, 1 or 4).
// The white balance matches a master's slaves by these groups (none:
// every channel outside a group).
void CDSControllerRilo::SessionGroupsToAWB(uint64_t ch, const uint8_t* groups) {
    CImageFlowRidez* flow = RiloFlow();
    CAWBBase* awb = flow ? flow->AWBGet(ch) : nullptr;
    if (!awb) return;
    uint8_t g[CAWBBase::kSessionChannels];
    // 0xFF marks a channel outside a group, which is what a null argument leaves for all of them.
    memset(g, 0xFF, sizeof g);
    // Reads kSessionChannels bytes, so the caller's array has to be at least that long.
    if (groups) memcpy(g, groups, sizeof g);
    awb->Command(ch, CAWBBase::kOpMultiCamSession, g, sizeof g);
}

void CDSControllerRilo::SessionMembersJoin(const sMultiCamSession& session) {
    constexpr uint32_t kLeadProperty = 0x535, kRearChannels = 0x13, kSessionEntries = 6;
    CImageFlowRidez* flow = RiloFlow();
    int primary = -1;
    for (uint32_t k = 0; k < session.groups && k < 3; ++k) {
        const uint32_t mask = session.group[k].channelMask & 0x3F;
        // A later match overrides: groups 0x3 and 0x10 give primary 1. The choice comes before the
        // sync test, so an unsynchronised group can be primary too.
        if (mask & kRearChannels) primary = static_cast<int>(k);
        if (session.group[k].syncType != 1 || !mask) continue;
        const uint64_t lead = SyncGroupMasterGet(k);
        if (const sDSCChannelInfo* r = Channel(lead); r && r->hIC) r->hIC->PropertyWrite(lead, kLeadProperty, lead);
        // Runs up to the highest set bit, members or not: mask 0x12 visits channels 0 to 4.
        for (uint64_t c = 0; mask >> c; ++c) {
            if (CAEBase* ae = flow ? flow->AEGet(c) : nullptr) ae->MultiCamSessionSet(c, kSessionEntries, mSyncGroup);
            SessionGroupsToAWB(c, mSyncGroup);
        }
    }
    if (CAlgoControl* algo = Algo()) algo->MSControlEnable(primary >= 0 ? SyncGroupMaskGet(primary) : 0);
}

// Undoes SessionMembersJoin for the channels in the mask, which EnableMultiCamSession saved before
// the base call. Null groups tell the exposure and white-balance filters that the session is gone.
void CDSControllerRilo::SessionMembersLeave(uint32_t mask) {
    CImageFlowRidez* flow = RiloFlow();
    for (uint64_t c = 0; c < kMaxChannels; ++c) {
        if (!(mask >> c & 1)) continue;
        if (CAEBase* ae = flow ? flow->AEGet(c) : nullptr) ae->MultiCamSessionSet(c, 6, nullptr);
        SessionGroupsToAWB(c, nullptr);
        if (flow) flow->StatAlgoControlReset(c);
    }
}

int CDSControllerRilo::ProcessMultiCamSessionStatusCommand(uint8_t* status) {
    CImageFlowRidez* flow = RiloFlow();
    return flow ? flow->MultiCamSesionStatusGet(status) : 0;
}

int CDSControllerRilo::MBNRBuffersRequest(uint64_t ch, uint32_t width, uint32_t height) {
    CImageFlowRidez* flow = RiloFlow();
    return flow ? flow->RequestMBNRBuffers(ch, width, height) : -1;
}

// First half of the lens stop: it begins the stop and returns, and
// LensControllerStopWaitForFullStop later waits for the end.
int CDSControllerRilo::LensControllerAsyncStopInit(uint64_t ch) {
    CImageFlowRidez* flow = RiloFlow();
    CLensControllerRidez* lc = flow ? flow->LensControllerGet() : nullptr;
    if (!lc || ch >= kLensChannels) return 0;
    lc->OisMotionProcessStart(ch, false);
    lc->ChannelStopAsync(ch);
    // With no lens device the wait half does nothing, so the stop is completed here at once.
    if (!lc->LensDeviceGet(ch)) lc->ChannelStop(ch, -1);
    return 0;
}

// Second half of the lens stop: waits where LensControllerAsyncStopInit left a device stopping.
// Both test LensDeviceGet, and the two tests have to agree, or a channel would be left without its
// wait or its direct stop.
int CDSControllerRilo::LensControllerStopWaitForFullStop(uint64_t ch) {
    CImageFlowRidez* flow = RiloFlow();
    CLensControllerRidez* lc = flow ? flow->LensControllerGet() : nullptr;
    if (lc && ch < kLensChannels && lc->LensDeviceGet(ch)) lc->WaitForChannelStopDone(ch);
    return 0;
}
