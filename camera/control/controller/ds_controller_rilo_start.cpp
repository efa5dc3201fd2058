// A channel's start and stop in the Rilo layer: the resources a start
// takes before the dual-channel machine's event (or, with the
// configuration's multi-camera-extra flag, its memory start at once), and
// the stop event with the waits until capture, statistics, temporal
// filter, buffers and lens have stopped.
//
// The wait for the capture filter's full stop is bounded: a filter that
// never stops is reported and the stop goes on, instead of holding the
// controller's task (and every later host command) for good.
#include "camera/control/controller/ds_controller_rilo.h"

#include "camera/algorithms/ae/ae_base.h"
#include "camera/control/algo/algo_control.h"
#include "camera/foundation/backchannel/trace_point.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/device/resource_manager.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/foundation/device/tunables.h"
#include "camera/foundation/services/decimation_service.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "framework/log/logger.h"

namespace {
constexpr uint32_t kPowerRailSensor = 6;
constexpr uint64_t kLensChannels = 5;
constexpr uint64_t kIRChannel = 3;
constexpr uint32_t kCamProcOffline = 2;
constexpr uint32_t kPropertyFlowReset = 0x6080;
constexpr uint8_t kNoSessionSlot = 0xFF;
constexpr uint32_t kSessionModeNone = 3;

double msBetween(unsigned long long t0, unsigned long long t1) {
    const uint32_t hz = IspTimestampFrequency();
    return hz ? static_cast<double>(t1 - t0) * 1000.0 / hz : 0.0;
}

// A sensor interface takes one input and counts that stream's frame edges:
// a second channel started on it would re-point its input and both
// filters would count one stream's edges (the first runs out of frames).
// The host moves a channel to a free interface with property 0x508.
const sConnectivity* cameraLink(uint64_t ch) {
    const CSystemConfigurator* sc = CSystemConfigurator::instance;
    const sConnectivity* c = sc ? sc->ConnectivitiesGet(static_cast<uint32_t>(ch)) : nullptr;
    return c && c->sensorBus >= 0 && c->sif >= 0 ? c : nullptr;
}

}  // namespace

bool CDSControllerRilo::SensorInterfaceFree(uint64_t ch) const {
    const sConnectivity* mine = cameraLink(ch);
    if (!mine) return true;
    for (uint64_t i = 0; i < mChannelCount; ++i) {
        const sConnectivity* other = i != ch && mChannels[i].streaming ? cameraLink(i) : nullptr;
        if (!other || other->sif != mine->sif) continue;
        CLogger::Print("[%s] ch %llu: SIF %d streams channel %llu: start refused\n", Name(),
                       static_cast<unsigned long long>(ch), static_cast<int>(mine->sif),
                       static_cast<unsigned long long>(i));
        return false;
    }
    return true;
}

int CDSControllerRilo::ChannelStart(uint64_t ch) {
    sDSCChannelInfo* r = Channel(ch);
    sDSCChannelInfoRilo* x = RiloChannel(ch);
    CImageFlowRidez* flow = RiloFlow();
    if (!r || !x || !flow) return -1;
    if (!OutputsFitPools(r) || !SensorInterfaceFree(ch)) return -1;
    CispTracePoint(ktrace::kCDSControllerRiloChannelStart);
    mCurrentChannel = ch;
    CispTracePoint(ktrace::kCaptureStart);
    if (r->fesEnabled) {
        if (!r->fesCropPending) {
            ProcessFESCropCommand(ch, &r->pendingFesCrop);
            r->crop1xChanged = 1;
        }
        if (!r->fesSizePending) ProcessFESSizeCommand(ch, r->pendingFesWidth, r->pendingFesHeight);
    }
    if (r->camProcMode != kCamProcOffline) DefaultConfigurationCSC2(ch);
    if (r->auxPyramidEnable && !(ch == kIRChannel && mHPerfSharing)) {
        uint64_t w = 0, h = 0;
        GetMaxFESOutputSize(&w, &h);
        flow->RequestAuxsclPYRBuffers(ch, static_cast<uint32_t>(w), static_cast<uint32_t>(h), r->auxPyramidSecond,
                                      r->auxPyramidLevels, r->auxPyramidFormat, r->auxPyramidPackType, false);
    }
    if (r->clrBeTileEnable) ClrBeTileStart(*r);
    if (r->vhdrEnabled) VhdrTemporalFilterStart(r, x);
    if (x->tfReferenceMemory) {
        // The filter's references feed the noise reducer's pyramid: its
        // streaming use case runs the multi-scale path from the start.
        flow->RequestMBNRBuffers(ch, r->fesOutputWidth, r->fesOutputHeight);
        if (CAlgoControl* a = Algo()) a->MBNREnable(ch, 1, true, 0);
    }
    r->registrationMode = (x->tfActive && !x->tnrAverage) || r->vhdrEnabled
                              ? (CIspRTResourceManager::instance
                                     ? CIspRTResourceManager::instance->GetRegistrationMode(static_cast<uint32_t>(ch))
                                     : 0)
                              : 0;
    bool anyStreaming = false;
    for (uint64_t i = 0; i < mChannelCount; ++i) {
        anyStreaming = anyStreaming || mChannels[i].streaming;
        if (CIspRTResourceManager::instance && (mSessionChannelMask >> i & 1) &&
            CIspRTResourceManager::instance->GetRegistrationMode(static_cast<uint32_t>(i)) == 1)
            mRegistrationShared = true;
    }
    if (!mHPerfSharing) mHPerfSharing = mRegistrationShared;
    uint32_t binning = 0;
    if (r->hIC) {
        r->hIC->SensorBinningModeSupportGet(ch, r->configIndex, &binning);
        const bool raw = r->camProcMode == kCamProcOffline ? false
                         : r->registrationMode == 2        ? true
                                                           : (r->flowType != 3 || binning == 0);
        r->hIC->FEPRawOutputEnable(ch, raw);
    }
    if (CPowerSupply* ps = CPowerSupply::instance) {
        ps->TurnOnPower(ch, static_cast<ePowerRail>(kPowerRailSensor));
        ps->WaitHWReady();
    }
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    if (sc && (!anyStreaming || mHPerfSharing))
        sc->IspHPerfBlockInit(static_cast<uint32_t>(ch), true, r->flowType, mHPerfSharing);
    if (TunableManager* t = TunableManager::GetInstance()) t->InitRTDmaConfig(static_cast<uint32_t>(ch), false);
    if (CDepthProcTof* tof = flow->DepthProcTofGet()) tof->ChannelStart(ch);
    CLensControllerRidez* lc = flow->LensControllerGet();
    if (lc && ch < kLensChannels) {
        Print("[%s]hLensController async start...\n", Name());
        const unsigned long long t0 = IspTimeCodeGet();
        lc->ChannelStartAsync(ch);
        Print("[%s]hLensController async start done! total %.2f ms\n", Name(), msBetween(t0, IspTimeCodeGet()));
    }
    if (CMotionCaptureRadez* mc = flow->MotionCaptureGet()) mc->StartCapture();
    if (ltm::CLTMRidez* ltm = flow->Ch(ch) ? flow->Ch(ch)->hLTM : nullptr) {
        if (r->lscTableSet && r->ltmEnable) ltm->ChannelStart(ch);
        else ltm->ChannelStop(ch, -1);
    }
    PreCameraStartConfig(r);
    SensorInterfacesConfig(r);
    r->streaming = 1;
    PipelineFrequencyRequest(r);
    UpdateSetFileParams(ch);
    if (r->hIC) {
        // The projector's data; its timing is for the AE filter's
        // projector start, which comes with that filter.
        uint16_t a = 0, b = 0, timing = 0;
        uint32_t c = 0, d = 0, e = 0;
        r->hIC->ProjectorSpecGet(ch, &a, &b, &c, &d, &e, &timing);
    }
    MasterSuspendForSlaveStart(ch);
    if (r->registrationMode && AcquireRegistrationResource(ch) == 0 && r->hIC)
        r->hIC->RegistrationEnable(ch, r->registrationMode, r->registrationScheme);
    else if (r->hIC) r->hIC->RegistrationEnable(ch, 0, 0);
    flow->EnableRegistration(ch, r->registrationMode);
    flow->BindRegistration(ch, true);
    if (r->hIC) r->hIC->CaptureStart(ch);
    // A capture without its local buffers streams nothing the host can
    // use: the start goes through the machine as ever, is undone and
    // answers -1.
    const int buffers = ImageCaptureInit(ch, r->resetConfigIndex);
    int result = 0;
    if (MultiCamExtra()) {
        result = Ch0StartEventDMA(this);
    } else if (Side0(ch)) {
        result = CFSM::instance->PostCallback(mFsmDSC, ThroughMemory(r->flowType) ? kS0StartMemory : kS0Start, nullptr);
        mSide0Channel = ch;
    } else {
        result = CFSM::instance->PostCallback(mFsmDSC, ThroughMemory(r->flowType) ? kS1StartMemory : kS1Start, nullptr);
        mSide1Channel = ch;
    }
    if (lc && ch < kLensChannels) {
        Print("[%s]hLensController start to wait done...\n", Name());
        const unsigned long long t0 = IspTimeCodeGet();
        lc->WaitForChannelStartDone(ch);
        Print("[%s]hLensController start done! total %.2f ms\n", Name(), msBetween(t0, IspTimeCodeGet()));
        lc->ApsMotionProcessStart(ch, true);
        lc->OisMotionProcessStart(ch, true);
    }
    for (uint64_t i = 0; i < mChannelCount; ++i)
        if (mChannels[i].streaming) UpdateDecimationConfig(i);
    if (buffers == 0 && result == 0) return 0;
    // The channel's machine stays configured after a refused start (no
    // local buffers, or a capture that cannot stream): a stream left
    // running would outlive the host's stop and the tear-down.
    CLogger::Print("[%s] ch %llu: start refused, the channel stopped again\n", Name(),
                   static_cast<unsigned long long>(ch));
    ChannelStop(ch, false);
    return -1;
}

// A synchronised slave (not channel 2 or 3) starting while its master
// streams with its exposure loop running: the master's loop waits for the
// slave's first frame, the slave's exposure slot run on every frame while
// the wait is set up.
void CDSControllerRilo::MasterSuspendForSlaveStart(uint64_t ch) {
    constexpr uint32_t kAeSlot = 5;
    const CSystemConfigurator* sc = CSystemConfigurator::instance;
    const uint32_t c = static_cast<uint32_t>(ch);
    if (!sc || ch == 2 || ch == kIRChannel || sc->MSSyncGet(c) == 0) return;
    const int32_t m = sc->StatsMasterModeGet() ? sc->StatsMasterGet() : sc->MasterChannelGet(c);
    const sDSCChannelInfo* master =
        m >= 0 && static_cast<uint64_t>(m) != ch ? Channel(static_cast<uint64_t>(m)) : nullptr;
    auto* ae = master ? static_cast<CAEBase*>(master->hAE) : nullptr;
    if (!ae || !master->streaming || master->aeSuspended) return;
    CPipelineDecimationService* d = CPipelineDecimationService::instance;
    int unused = 0, table = -1;
    uint32_t mask = 0, period = 0;
    const bool held = d && d->GetConfigSetting(kAeSlot, c, unused, table, &mask, &period) == 0;
    if (held) d->AddOrModifyOneConfig(kAeSlot, c, 1, 1, unused, table);
    ae->UpdateSuspendAutoResume(ch, static_cast<uint64_t>(m), ch, true);
    if (held) d->AddOrModifyOneConfig(kAeSlot, c, mask, period, unused, table);
}

// The colour back end's tiles for the whole sensor, the margin being the
// lines the previewed output leaves above it (none with a virtual crop).
void CDSControllerRilo::ClrBeTileStart(const sDSCChannelInfo& r) {
    constexpr uint32_t kTileWidth = 4224, kTileHeight = 3176, kTile420 = 19, kTileOther = 26;
    const uint32_t h = r.previewScaler == 0   ? r.outputs[0].height
                       : r.previewScaler == 1 ? r.outputs[1].height
                                              : r.maxFesHeight;
    auto yuv420 = [](uint32_t f) { return f == 0 || f == 18 || f == 19; };
    const int format = yuv420(r.outputs[0].format) && yuv420(r.outputs[2].format) ? kTile420 : kTileOther;
    const uint32_t margin = r.besVirtualCrop || h >= r.maxFesHeight ? 0 : (r.maxFesHeight - h) / 2;
    RiloFlow()->RequestClrBeTileBuffers(r.channel, kTileWidth, kTileHeight, margin, format);
}

// The vHDR temporal filter's references, once: the shared set for the
// session's largest output (two while the session mode is 0 or 1), or the
// channel's own four for its own size. Without them the filter is still
// enabled and the start goes on.
void CDSControllerRilo::VhdrTemporalFilterStart(sDSCChannelInfo* r, sDSCChannelInfoRilo* x) {
    CImageFlowRidez* flow = RiloFlow();
    const uint64_t ch = r->channel;
    if (!x->tfReferenceMemory) {
        const bool shared = ShouldEnableSharedCTFPool(r);
        uint64_t w = r->fusionType == 0 ? r->maxFesWidth : r->rawWidth;
        uint64_t h = r->fusionType == 0 ? r->maxFesHeight : r->rawHeight;
        if (shared && r->fusionType == 0) GetMaxFESOutputSize(&w, &h);
        if (shared && r->fusionType != 0) GetMaxRawOutputSize(&w, &h);
        const uint32_t count = shared && mSessionMode < 2 ? 2 : 4;
        void* memory = flow->CTFBufferMalloc(ch, static_cast<uint32_t>(w), static_cast<uint32_t>(h), shared,
                                             r->bMSTFScale0En, count, true);
        x->tfReferenceMemory = reinterpret_cast<uint64_t>(memory);
        x->tfShared = shared;
        if (!memory && DbgLevel() >= kDbgLevelError) CLogger::Print("ERR: TF reference frame memory unavailable!\n");
    }
    if (r->hIC) r->hIC->TFEnable(ch, true);
}

int CDSControllerRilo::ChannelStop(uint64_t ch, bool standby) {
    sDSCChannelInfo* r = Channel(ch);
    CImageFlowRidez* flow = RiloFlow();
    if (!r || !flow) return -1;
    mCurrentChannel = ch;
    if (!mSuspending) LensControllerAsyncStopInit(ch);
    if (r->hIC) r->hIC->CapturePrepareToStop(ch);
    if (CMotionCaptureRadez* mc = flow->MotionCaptureGet()) mc->StopCapture();
    if (ltm::CLTMRidez* ltm = flow->Ch(ch) ? flow->Ch(ch)->hLTM : nullptr) ltm->InitParamsSet(ch);
    if (CDepthProcTof* tof = flow->DepthProcTofGet()) tof->ChannelStop(ch, -1);
    r->previewScaler = 0;
    r->previewCrop = &r->besCrop;
    r->stopToStandby = standby;
    r->maxFrameRateAllowed = 0;
    r->fesCropPending = r->fesSizePending = 0;
    int result;
    if (MultiCamExtra()) {
        result = Ch0StopEvent(this);
    } else {
        const int event = Side0(ch) ? (standby ? kS0StopStandby : kS0Stop) : (standby ? kS1StopStandby : kS1Stop);
        result = CFSM::instance->PostCallback(mFsmDSC, event, nullptr);
    }
    r->visControl = 0;
    r->streaming = 0;
    ReleaseRegistrationResource(ch);
    SetRegistrationBypass(ch, false);
    if (ch == kIRChannel) mHPerfSharing = false;
    SessionLeave(ch);
    if (TunableManager* t = TunableManager::GetInstance()) t->InitRTDmaConfig(static_cast<uint32_t>(ch), true);
    PostCameraStopConfig(r);
    PropertyWrite(ch, kPropertyFlowReset, 0);
    if (CImageFlowRidez* flow = RiloFlow()) flow->RestoreDefautFlowConnection(ch, r->flowConnection);
    if (ChannelWaitForFullStop(ch) != 0) result = -1;
    // The next stream numbers its frames from 0 again: the windows the last
    // one recorded must not answer for them.
    if (CProcWindowService* pw = CProcWindowService::instance) pw->FlushData(static_cast<uint32_t>(ch), false);
    if (!mSuspending && CPowerSupply::instance)
        CPowerSupply::instance->TurnOffPower(ch, static_cast<ePowerRail>(kPowerRailSensor));
    return result;
}

// Outside a multi-camera session a stopping member leaves the session's
// channels; the last one resets its slots.
void CDSControllerRilo::SessionLeave(uint64_t ch) {
    if (mMultiCamSession || mSessionChannelCount == 0) return;
    mSessionChannelMask &= ~(1u << ch);
    if (--mSessionChannelCount) return;
    if (sDSCChannelInfo* r = Channel(ch)) r->multiCamBit = 0;
    mSessionMode = kSessionModeNone;
    memset(mSyncGroup, kNoSessionSlot, sizeof mSyncGroup);
    memset(mSyncGroupMask, 0, sizeof mSyncGroupMask);
    memset(mSyncGroupMaster, 0, sizeof mSyncGroupMaster);
}

int CDSControllerRilo::ChannelWaitForFullStop(uint64_t ch) {
    sDSCChannelInfo* r = Channel(ch);
    sDSCChannelInfoRilo* x = RiloChannel(ch);
    CImageFlowRidez* flow = RiloFlow();
    if (!r || !x || !flow) return -1;
    int result = 0;
    if (r->hIC && r->hIC->WaitForFullStop(ch, kFullStopTimeoutMs) != 0) {
        CLogger::Print("[%s] ch %zu: the capture did not stop within %d ms\n", Name(), static_cast<size_t>(ch),
                       static_cast<int>(kFullStopTimeoutMs));
        result = -1;
    }
    flow->StopAFEStats(ch);
    if (x->tfReferenceMemory) TemporalFilterStop(ch, 0, 0);
    flow->ImageCaptureLocalRawOutDisable(ch);
    flow->ReleaseAllBuf(ch);
    if (!mSuspending) LensControllerStopWaitForFullStop(ch);
    return result;
}
