// Construction, the shared back end, the 3A filters, a channel's own
// filters, the hardware start and stop of a channel, start, stop, reset.
#include "camera/control/flow/image_flow_ridez.h"

#include <string.h>

#include <initializer_list>

#include "camera/foundation/device/dac_focus_device.h"
#include "camera/foundation/device/device_assert.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/device/resource_manager.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/control/flow/afe_frame_ack.h"
#include "camera/hardware/actuators/rohm64293_driver.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/core/ruz_lock.h"
#include "framework/environment/environment.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/sharedmem/shared_memory.h"

namespace {

constexpr uint32_t kWrapperBootArg = 16, kDualPrimeBit = 0x2;
constexpr uint32_t kPowerRailFrontSensor = 6, kPowerChannelFront = 2;
constexpr int kStopTimeoutMs = 1500;

void* hostMalloc(size_t bytes, uint32_t tag, CObject* owner, uint32_t cacheMode) {
    CSharedMemory* s = CSharedMemory::instance;
    return s ? s->Malloc(bytes, tag, owner, nullptr, cacheMode, __FILE__, __LINE__) : nullptr;
}
void hostFree(void* block) {
    if (CSharedMemory::instance) CSharedMemory::instance->Free(block, 0);
}

}  // namespace

CImageFlowRidez::sSharedMemory CImageFlowRidez::sharedMemory = {&hostMalloc, &hostFree};

CImageFlowRidez::CImageFlowRidez(const char* name, CObject* parent, int p, CBufferPoolDynamicManager* manager,
                                 uint64_t channels)
    : CImageFlow(name, parent, p, manager, channels) {
    chDescrRidez = static_cast<sFlowChannelDescrRidez*>(_ruzCalloc(mChannels, sizeof(sFlowChannelDescrRidez)));
    DEVICE_ASSERT(chDescrRidez != 0);
    mMotionCapture = new CMotionCaptureRadez("MotionCaptureRadez", this, p, channels + kMotionPipesExtra, false);
    IspTracePoint(ktrace::kMotionCreated);
    if (mMotionCapture) mMotionCapture->Start();
    uint32_t word = 0;
    if (CEnvironment::instance && CEnvironment::instance->BootArg(kWrapperBootArg, &word) == 0 &&
        (word & kDualPrimeBit))
        mWrapperMode = kWrapperDualPrime;
    char n[kObjectNameBytes];
    mDepthProcTof = new CDepthProcTof(NameAppend(n, "DepthProcTof"), this, p + 20, channels);
    IspTracePoint(ktrace::kMotionCreated);
    mLensController = new CLensControllerRidez(NameAppend(n, "RidezLensController"), this, p - 8, 96, 5);
    if (!CDistMultiDrv::ms_distMultiDrv) CDistMultiDrv::ms_distMultiDrv = new CDistMultiDrv("DistMultiDrv");
    MakeWrappers(p - 12);
    IspTracePoint(ktrace::kLensControllerCreated);
    for (uint32_t i = 0; i < kLocalRawPools; ++i) {
        const unsigned long size = 0, alignment = rawAlignment, stride = 0;
        mLocalRaw[i] = new CBufferPoolDiscrete(NameAppend(n, "CommonLocalRaw", static_cast<int>(i)), this,
                                               kLocalRawBuffers, 1, &size, &alignment, &stride);
    }
    for (uint64_t ch = 0; ch < mChannels; ++ch) chDescrRidez[ch].localRawPool = kNoLocalRawPool;
}

template <typename W>
void CImageFlowRidez::HostCapture(W* w, uint32_t count, const uint64_t* channels, const char* const* texts) {
    if (!w) return;
    w->Run(false);
    for (uint32_t i = 0; i < count; ++i) {
        CICBase* ic = w->ImageCaptureChannelGet(i);
        CLogger::Print("ImageCaptureChannelGet ch %zu IC %p\n", static_cast<size_t>(i), static_cast<void*>(ic));
        if (Ch(channels[i])) Ch(channels[i])->hIC = ic;
        // A channel without a text may go without a capture filter.
        if (texts[i] && !ic) DeviceAssertFailed(__FILE__, __LINE__, texts[i]);
    }
}

void CImageFlowRidez::MakeWrappers(int p) {
    CDistMultiDrv* dist = CDistMultiDrv::ms_distMultiDrv;
    if (mWrapperMode == kWrapperMultiSync) {
        mMultiSyncCams = new CImageCaptureRidezMultiSyncCams("ICWrapperMultiSyncCams", this, p, 0, 3);
        if (mMultiSyncCams) mMultiSyncCams->DistMultiDrvSet(dist);
        static constexpr uint64_t kCams[] = {0, 1, 4};
        static constexpr const char* kCamTexts[] = {"chDescr[CIMAGEFLOW_RCAM_WIDE].hIC != 0",
                                                    "chDescr[CIMAGEFLOW_RCAM_TELE].hIC != 0",
                                                    "chDescr[CIMAGEFLOW_RCAM_SWIDE].hIC != 0"};
        HostCapture(mMultiSyncCams, 3, kCams, kCamTexts);
        mMultiSyncDepth = new CImageCaptureRidezMultiSyncCams("ICWrapperMultiSyncDepth", this, p, 5, 1);
        static constexpr uint64_t kDepth[] = {5};
        static constexpr const char* kDepthTexts[] = {"chDescr[CIMAGEFLOW_RCAM_DEPTH].hIC != 0"};
        HostCapture(mMultiSyncDepth, 1, kDepth, kDepthTexts);
    } else {
        mDualPrime = new CImageCaptureRidezDualPrime("ICWrapperDualPrime", this, p, 0);
        static constexpr uint64_t kPrime[] = {0, 1};
        static constexpr const char* kPrimeTexts[] = {"chDescr[0].hIC != 0", "chDescr[1].hIC != 0"};
        HostCapture(mDualPrime, 2, kPrime, kPrimeTexts);
        mDualPrimeNew = new CImageCaptureRidezDualPrime("ICWrapperDualPrimeNew", this, p, 4);
        static constexpr uint64_t kPrimeNew[] = {4, 5};
        static constexpr const char* kPrimeNewTexts[] = {"chDescr[CIMAGEFLOW_RCAM_SWIDE].hIC != 0", nullptr};
        HostCapture(mDualPrimeNew, 2, kPrimeNew, kPrimeNewTexts);
    }
    static constexpr uint64_t kFront[] = {2, 3};
    static constexpr const char* kFrontTexts[] = {"chDescr[2].hIC != 0", "chDescr[3].hIC != 0"};
    mDualFront = new CImageCaptureRidezDualFront("ICWrapperDualFront", this, p, 2);
    if (mDualFront) mDualFront->DistMultiDrvSet(dist);
    HostCapture(mDualFront, 2, kFront, kFrontTexts);
}

CImageFlowRidez::~CImageFlowRidez() {
    for (uint64_t ch = 0; ch < mChannels; ++ch) DeInit(ch);
    TearDown();
    DeleteProcessBackEnd();
    FlowDestroy(mDualFront);
    FlowDestroy(mMultiSyncCams);
    FlowDestroy(mMultiSyncDepth);
    FlowDestroy(mDualPrime);
    FlowDestroy(mDualPrimeNew);
    for (uint64_t ch = 0; ch < mChannels; ++ch) Ch(ch)->hIC = nullptr;
    if (CDistMultiDrv::ms_distMultiDrv) FlowDestroy(CDistMultiDrv::ms_distMultiDrv);
    for (CBufferPoolDiscrete*& pool : mLocalRaw) FlowDestroy(pool);
    if (mMotionCapture) mMotionCapture->Stop();
    FlowDestroy(mMotionCapture);
    FlowDestroy(mDepthProcTof);
    FlowDestroy(mLensController);
    FlowDestroy(mFocusKaltro);
    _ruzFree(chDescrRidez);
    chDescrRidez = nullptr;
}

// ---- the shared back end

int CImageFlowRidez::CreateProcessBackEnd() {
    const int p = mPriority;
    char n[kObjectNameBytes];
    const unsigned long channels = mChannels;
    mFrameVault = new CFrameVaultSarn(NameAppend(n, "FrameVault"), this, p + 8, 16, 16);
    IspTracePoint(ktrace::kFvltCreated);
    mPdaf = new CPDAF(NameAppend(n, "PDAF"), this, 116, 6);
    mPdaf->rpcSetupChanged();
    mLtm = new ltm::CLTMRidez(NameAppend(n, "LTM"), this, 52, channels);
    mVideoFlow = new CVideoFlowRidez(NameAppend(n, "VFlow"), this, p + 8, channels, channels);
    IspTracePoint(ktrace::kVideoflowCreated);
    mStillFlow = new CVideoFlowRidez(NameAppend(n, "SFlow"), this, p + 8, channels, channels);
    IspTracePoint(ktrace::kStillflowCreated);
    mUserAgent = new CIspEngineAgentRidez(NameAppend(n, "UserAgent"), this, p + 4, 96, 6);
    IspTracePoint(ktrace::kUseragentCreated);
    mKey = new CKeypointRidez(NameAppend(n, "Key"), this, p + 10, 96, 6);
    IspTracePoint(ktrace::kKeyCreated);
    mFdDcn = new CFDDcnProcRidez(NameAppend(n, "FDDcn"), this, p + 82, 96, 6);
    IspTracePoint(ktrace::kFddcnCreated);
    mAdDcn = new CDcnAttnRidez(NameAppend(n, "ADDcn"), this, p + 80, 96, 6);
    if (mFdDcn) mFdDcn->InjectHookSet(&FaceChainForInjection, this);
    IspTracePoint(ktrace::kAddcnCreated);
    mDaDiv = new CAICamProcZerx2(NameAppend(n, "DADiv"), this, 118, 96, 6);
    IspTracePoint(ktrace::kDadivCreated);
    mVio = new CVioProcRidez(NameAppend(n, "Vio"), this, 50, 96, 6);
    IspTracePoint(ktrace::kVioCreated);
    mPde = new CPDEProc("PDE", this, p + 16, 0);
    IspTracePoint(ktrace::kPdeCreated);
    mPceAlgo = new CPCEAlgoProcessor("PCEAlgoT", this, p + 74, 0);
    IspTracePoint(ktrace::kPceAlgoCreated);
    if (mPde) mPde->UpdatePCEAlgoPtr(mPceAlgo);
    mGdr = new CGDRProc("GDR", this, p + 14, 0);
    IspTracePoint(ktrace::kGdrCreated);
    if (mPde) mPde->UpdateGDRPtr(mGdr);
    mFod = new FOD("FOD", this, p + 74, 6);
    IspTracePoint(ktrace::kFodCreated);
    mNcc = new CNccProcRidez("NCC", this, p + 18, 8, 6);
    mAfDualPrime = new CAFCorvane(NameAppend(n, "AFDualPrime"), this, p + 6, 0, 6);
    mAlgoControl = new CAlgoControlRidez("AlgoCtrl", this, p + 10, 16, channels);
    IspTracePoint(ktrace::kAlgoctrlCreated);
    mBayerProc = new CAlgoControlBayerProc(NameAppend(n, "AlgoCtrlBayerProc"), this, channels, 1);
    mNoiClrProc = new CAlgoControlNoiClrProc(NameAppend(n, "AlgoCtrlNoiClrProc"), this, channels, 1);
    mBesProc = new CAlgoControlBESProc(NameAppend(n, "AlgoCtrlBESProc"), this, channels, 1);
    for (CAlgoControlProcBase* proc :
         {static_cast<CAlgoControlProcBase*>(mBayerProc), static_cast<CAlgoControlProcBase*>(mNoiClrProc),
          static_cast<CAlgoControlProcBase*>(mBesProc)})
        if (proc) proc->InitHandle(0, mAlgoControl, nullptr);
    IspTracePoint(ktrace::kBackendInited);
    return 0;
}

int CImageFlowRidez::DeleteProcessBackEnd() {
    FlowDestroy(mStillFlow);
    FlowDestroy(mVideoFlow);
    FlowDestroy(mAlgoControl);
    FlowDestroy(mAfDualPrime);
    FlowDestroy(mAeIr);
    FlowDestroy(mAeFront);
    FlowDestroy(mAeRear);
    FlowDestroy(mAwbFront);
    FlowDestroy(mAwbRear);
    FlowDestroy(mLtm);
    FlowDestroy(mUserAgent);
    FlowDestroy(mFdDcn);
    FlowDestroy(mAdDcn);
    for (CPipe*& p : mInjectedFace) FlowDestroy(p);
    FlowDestroy(mKey);
    FlowDestroy(mDaDiv);
    FlowDestroy(mVio);
    FlowDestroy(mNcc);
    FlowDestroy(mBesProc);
    FlowDestroy(mNoiClrProc);
    FlowDestroy(mBayerProc);
    FlowDestroy(mPdaf);
    FlowDestroy(mPde);
    FlowDestroy(mPceAlgo);
    FlowDestroy(mGdr);
    FlowDestroy(mFod);
    FlowDestroy(mFrameVault);
    // The channels' handles named the filters just deleted.
    for (uint64_t ch = 0; ch < mChannels; ++ch) {
        sImageFlowChDescr& r = chDescr[ch];
        r.hAE = nullptr;
        r.hAWB = nullptr;
        r.hAF = nullptr;
        r.hLTM = nullptr;
    }
    return 0;
}

int CImageFlowRidez::SetupAE() {
    IspTracePoint(ktrace::kImageflowSetupaestart);
    const int p = mPriority;
    char n[kObjectNameBytes];
    mAeIr = new CAECorvaneIR(NameAppend(n, "AEIR", 3), this, p + 6, 3, 1);
    mAeFront = new CAECorvane(NameAppend(n, "AE", 2), this, p + 6, 2);
    mAeRear = new CAECorvane(NameAppend(n, "AE", 0), this, p + 6, 5);
    for (uint64_t ch = 0; ch < mChannels; ++ch)
        chDescr[ch].hAE = ch == 2 ? mAeFront : ch == 3 ? static_cast<CAEBase*>(mAeIr) : mAeRear;
    IspTracePoint(ktrace::kImageflowSetupaeend);
    return 0;
}

int CImageFlowRidez::SetupAWB() {
    IspTracePoint(ktrace::kImageflowSetupawbstart);
    const int p = mPriority;
    char n[kObjectNameBytes];
    mAwbFront = new CAWBCorvane(NameAppend(n, "AWBFRGB", 2), this, p + 18, 1);
    mAwbRear = new CAWBCorvane(NameAppend(n, "AWBBRGB", 0), this, p + 18, 4);
    for (uint64_t ch = 0; ch < mChannels; ++ch)
        chDescr[ch].hAWB = ch == 0 || ch == 1 || ch == 4 ? mAwbRear : ch == 2 ? mAwbFront : nullptr;
    IspTracePoint(ktrace::kImageflowSetupawbend);
    return 0;
}

// ---- one channel's own filters

int CImageFlowRidez::Init(uint64_t ch) {
    sImageFlowChDescr* r = Ch(ch);
    if (!r) return -1;
    if (r->bInitialised) {
        IspTracePoint(ktrace::kImageflowInited);
        return 0;
    }
    sFlowChannelDescrRidez& d = chDescrRidez[ch];
    d.afHistory = 0;
    const int p = mPriority, c = static_cast<int>(ch);
    char n[kObjectNameBytes];
    r->hAF = mAfDualPrime;
    bool historyAsked = false;
    if ((r->sensorC || FlowFocusChannel(ch)) && mAfDualPrime) {
        d.afHistory = mAfDualPrime->AllocateAFHistoryBuffers(ch, 1, true);
        historyAsked = true;
    }
    r->hLSC = new lscf::CLSC2(NameAppend(n, "LSC2", c), this, p + 80, ch);
    r->hToneCurve = new tonecurve::CToneCurve(NameAppend(n, "ToneCurve", c), this, p + 16);
    r->hDPC = new CDPCCorvaneSarn(NameAppend(n, "DPC", c), this, p + 20, ch);
    r->hLTM = ch == 0 || ch == 1 || ch == 2 || ch == 4 ? mLtm : nullptr;
    r->hDepthHist = ch == 5 ? new CDepthHistProc(NameAppend(n, "DepthHist", 5), this, p + 66) : nullptr;
    d.clearedAtInit = 0;
    const bool pd = (!historyAsked || d.afHistory == 0) && r->sensorA && r->sensorWord == 1;
    d.visionResize = new CVisionResizeRidez(NameAppend(n, "VisionRes", c), this, p - 10, 4, ch, pd);
    IspTracePoint(ktrace::kVisresCreated);
    d.algoFEStat = new CAlgoControlFEStat(NameAppend(n, "AlgoCtrlFEStat", c), this, 255, 1, ch);
    IspTracePoint(ktrace::kAlgofestatCreated);
    if (d.algoFEStat) d.algoFEStat->InitHandle(mAlgoControl, nullptr, d.feStat, ch, 0);
    if (mutex) ruzMutexGet(mutex);
    d.pIspEngClient = new CIspEngineClientRidez(NameAppend(n, "IspEngClient", c), this, 6);
    if (mutex) ruzMutexGive(mutex);
    DEVICE_ASSERT(chDescrRidez[ch].pIspEngClient != 0);
    d.statsAck = new CAFEFrameAck(NameAppend(n, "StatsAck", c), this, p + 10, ch);
    IspTracePoint(ktrace::kIspengineclientCreated);
    if (mAlgoControl) mAlgoControl->DownstreamInit(ch, mVideoFlow, mStillFlow, d.pIspEngClient);
    IspTracePoint(ktrace::kAlgoDownstreaminit);
    r->bInitialised = 1;
    IspTracePoint(ktrace::kImageflowInited);
    return 0;
}

int CImageFlowRidez::DeInit(uint64_t ch) {
    sImageFlowChDescr* r = Ch(ch);
    if (!r || !r->bInitialised) return 0;
    sFlowChannelDescrRidez& d = chDescrRidez[ch];
    // The pointers are cleared too: a later DeInit or teardown must not
    // reach a deleted filter through them.
    FlowDestroy(d.statsAck);
    for (CFlowBase* flow : {mVideoFlow, mStillFlow})
        if (flow) flow->EngineClientGone(d.pIspEngClient);
    FlowDestroy(d.pIspEngClient);
    FlowDestroy(d.visionResize);
    FlowDestroy(d.algoFEStat);
    FlowDestroy(r->hDPC);
    FlowDestroy(r->hToneCurve);
    FlowDestroy(r->hLSC);
    if (ch == 5) FlowDestroy(r->hDepthHist);
    r->bInitialised = 0;
    return 0;
}

// ---- hardware start and stop of one channel

int CImageFlowRidez::sWrapperSlot::StartAsync() const { return multi ? multi->ChannelStartAsync(index) : 0; }
int CImageFlowRidez::sWrapperSlot::WaitStartDone() const { return multi ? multi->WaitForAsyncStartDone(index) : 0; }
int CImageFlowRidez::sWrapperSlot::Stop(int timeout) const { return multi ? multi->ChannelStop(index, timeout) : 0; }

// Each wrapper starts its member by its index and waits by its channel.
CImageFlowRidez::sWrapperSlot CImageFlowRidez::WrapperOf(uint64_t ch, bool flowChannel) const {
    if (ch == 2 || ch == 3) return {mDualFront, flowChannel ? ch : ch - 2};
    if (mWrapperMode == kWrapperMultiSync) {
        if (ch == 5) return {mMultiSyncDepth, flowChannel ? ch : 0};
        return {mMultiSyncCams, flowChannel ? ch : (ch == 4 ? 2 : ch)};
    }
    if (ch <= 1) return {mDualPrime, ch};
    return {mDualPrimeNew, flowChannel ? ch : ch - 4};
}

int CImageFlowRidez::SetupHardware(uint64_t ch) {
    if (ch > 5) return 0;
    if (ch == 2 && CPowerSupply::instance) {
        CPowerSupply::instance->TurnOnPower(kPowerChannelFront, static_cast<ePowerRail>(kPowerRailFrontSensor));
        CPowerSupply::instance->WaitHWReady();
    }
    return WrapperOf(ch, false).StartAsync();
}

int CImageFlowRidez::WaitHardware(uint64_t ch) {
    if (ch > 5) return 0;
    WrapperOf(ch, true).WaitStartDone();
    CICBase* ic = ICGet(ch);
    if (!ic) return 0;  // no capture filter: no devices to hand on
    if (ch <= 2) LensDevicesSetup(ch, ic);
    else if (FlowFocusChannel(ch) && mLensController && !mLensController->LensDeviceGet(ch)) KaltroFocusSetup(ic);
    if (mWrapperMode == kWrapperMultiSync && ch == 1 && mLensController) mLensController->SubscribeToChannel(1, 0, 0);
    if (mWrapperMode == kWrapperMultiSync && ch == 5 && Ch(5)->hDepthHist)
        Ch(5)->hDepthHist->SetupDeviceByChannel(5, ic->ImageSensorGet(), ic->StrobeDriverGet());
    return 0;
}

// The lens controller drives the focus actuator and stabiliser the
// capture filter discovered, with its sensor (and, with the dual-prime
// wrappers, its module's data). The flow wakes the actuator once for it:
// a stabilising CS40L60 is powered and reset first, a ROHM64293 taken out
// of its standby after its start.
void CImageFlowRidez::LensDevicesSetup(uint64_t ch, CICBase* ic) {
    if (!mLensController || mLensController->LensDeviceGet(ch)) return;  // a set-up again keeps them
    CAutoFocusDevice* focus = ic->FocusDeviceGet();
    if (!focus) return;
    COisDevice* ois = ic->StabiliserDeviceGet();
    if (ois == focus) {
        focus->PowerOn();
        focus->Reset();
    }
    focus->Start();
    if (focus->IDGet() == CAutoFocusROHM64293::kId)
        focus->Standby(false);  // its wake-up: resonance, reference, wake word
    void* module = mWrapperMode == kWrapperMultiSync ? nullptr : ic->ModuleDataGet();
    mLensController->SetupLensDeviceByChannel(ch, focus, ois, ic->ImageSensorGet(), module);
    ic->LensControllerFocusSet(true);
}

bool CImageFlowRidez::FlowFocusChannel(uint64_t ch) {
    static constexpr uint32_t kKaltro = 0x100E3;
    return ch == 4 && FW_platformID == kKaltro;
}

// Kaltro's channel 4 has a DAC actuator on its sensor's bus that no
// capture filter drives: the flow probes it there and hands it on.
void CImageFlowRidez::KaltroFocusSetup(CICBase* ic) {
    CImageSensor* sensor = ic->ImageSensorGet();
    if (!mFocusKaltro) {
        CSMBusController* bus = sensor ? sensor->BusController() : nullptr;
        mFocusKaltro = CAutoFocusDac::IsAttached(bus, "LensDrv04", this);
        if (!mFocusKaltro) return;
        mFocusKaltro->Start();
    }
    mLensController->SetupLensDeviceByChannel(4, mFocusKaltro, nullptr, sensor, nullptr);
    ic->LensControllerFocusSet(true);
}

int CImageFlowRidez::TeardownHardware(uint64_t ch) {
    if (ch > 5) return 0;
    return WrapperOf(ch, false).Stop(kStopTimeoutMs);
}

int CImageFlowRidez::BindICMotionCapture(uint64_t ch) {
    CICBase* ic = ICGet(ch);
    if (!ic || !descrCommon || !descrCommon->motionCaptureOutuPipe) return 0;  // no capture filter: nothing to feed
    return ic->BindInput(0, 0, 7, descrCommon->motionCaptureOutuPipe[ch]);
}

// ---- start, stop, reset

int CImageFlowRidez::Start() {
    for (uint64_t ch = 0; ch < mChannels; ++ch)
        if (CICBase* ic = ICGet(ch)) ic->Start();
    for (CIOObject* f : std::initializer_list<CIOObject*>{mAeRear, mAeFront, mAeIr, mAwbFront, mAwbRear})
        if (f) f->Start();
    if (mLtm) mLtm->Start();
    if (mSink) mSink->Start();
    if (mPdaf) mPdaf->Start();
    if (mFod) mFod->Start();
    if (mKey) mKey->Start();
    if (mAlgoControl) mAlgoControl->Start();
    for (CIOObject* f : std::initializer_list<CIOObject*>{mVideoFlow, mStillFlow, mFrameVault, mFdDcn, mAdDcn, mDaDiv})
        if (f) f->Start();
    for (CBoundFilter* f : std::initializer_list<CBoundFilter*>{mPde, mUserAgent})
        if (f) f->Start();
    if (mVio) mVio->Start();
    if (mGdr) mGdr->Start();
    if (mPceAlgo) mPceAlgo->Start();
    if (mNcc) mNcc->Start();
    if (mDepthProcTof) mDepthProcTof->Start();
    if (mLensController) mLensController->Start();
    return 0;
}

int CImageFlowRidez::Stop() {
    for (uint64_t ch = 0; ch < mChannels; ++ch)
        if (CICBase* ic = ICGet(ch)) ic->Stop();
    for (CIOObject* f : std::initializer_list<CIOObject*>{mAeRear, mAeFront, mAeIr, mAwbRear, mAwbFront, mLtm})
        if (f) f->Stop();
    if (mAfDualPrime) mAfDualPrime->Stop();
    for (CIOObject* f : std::initializer_list<CIOObject*>{mVideoFlow, mStillFlow})
        if (f) f->Stop();
    if (mAlgoControl) mAlgoControl->Stop();
    if (mPdaf) mPdaf->Stop();
    if (mFod) mFod->Stop();
    if (mKey) mKey->Stop();
    for (CIOObject* f : std::initializer_list<CIOObject*>{mSink, mFrameVault, mFdDcn, mAdDcn, mDaDiv})
        if (f) f->Stop();
    if (mNcc) mNcc->Stop();
    if (mPde) mPde->Stop();
    if (mPceAlgo) mPceAlgo->Stop();
    if (mGdr) mGdr->Stop();
    if (mVio) mVio->Stop();
    if (mUserAgent) mUserAgent->Stop();
    if (mDepthProcTof) mDepthProcTof->Stop();
    if (CIspRTResourceManager::instance) CIspRTResourceManager::instance->DestroySession(nullptr);
    return 0;
}

int CImageFlowRidez::Reset(uint64_t ch) {
    const int r = CImageFlow::Reset(ch);
    if (ch > 5) return r;
    if (CImageCaptureMultiCamWrapper* w = WrapperOfChannel(ch)) w->ChannelReset(ch);
    return r;
}

// ---- getters and the report

CAlgoControlFEStat* CImageFlowRidez::AlgoControlFEStatGet(uint64_t ch) const {
    return ChRidez(ch) ? ChRidez(ch)->algoFEStat : nullptr;
}
CFEStatRidez* CImageFlowRidez::FEStatGet(uint64_t ch) const { return ChRidez(ch) ? ChRidez(ch)->feStat : nullptr; }

void CImageFlowRidez::Info() const {
    CImageFlow::Info();
    const auto proc = [&](const char* line, const CObject* o) {
        Out()(line, static_cast<const void*>(o), o ? o->Name() : "-");
    };
    proc("  RawProc = %p, [%s]\n", mBayerProc);
    proc("  NoiClrProc = %p, [%s]\n", mNoiClrProc);
    proc("  BESProc = %p, [%s]\n", mBesProc);
    Out()("  wrapper mode = %u, set-up channels = %d\n", mWrapperMode, static_cast<int>(channelSetupCnt));
}
