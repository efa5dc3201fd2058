// "MSC"'s image flow: the services and the flow made after the common
// initialisation, the flow-wide set-up with the controller's, start and
// stop, and each channel's graph from set-up to tear-down.
#include "camera/control/controller/ds_controller_ridez.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "camera/frame/registry/services.h"
#include "camera/foundation/services/tuning_service.h"

void CDSControllerRidez::AttachFlow(int priority) {
    char n[kObjectNameBytes];
    mServices = new CServices(NameAppend(n, "Services"), this);
    mDefaultTuning = CSensorTuningParam::Create("DefaultSensorTuning", this);
    if (CTuningParamService::instance) CTuningParamService::instance->DefaultTuningParamRegister(mDefaultTuning);
    mFlow = new CImageFlowRidez("Flow", this, priority, mPoolManager, mChannelCount);
    mImageFlow = mFlow;
}

void CDSControllerRidez::DetachFlow() {
    delete mFlow;
    mFlow = nullptr;
    mImageFlow = nullptr;
    if (CTuningParamService::instance) CTuningParamService::instance->DefaultTuningParamRegister(nullptr);
    delete mDefaultTuning;
    mDefaultTuning = nullptr;
}

int CDSControllerRidez::Setup(uint32_t mask) {
    const int result = CDSControllerBase::Setup(mask);
    if (!mFlow) return result;
    return result | mFlow->Setup() | mFlow->SetupAE() | mFlow->SetupAWB();
}

int CDSControllerRidez::TearDown(uint32_t mask) {
    if (mFlow) mFlow->TearDown();
    return CDSControllerBase::TearDown(mask);
}

bool CDSControllerRidez::ChannelSensorPresent(uint64_t ch) { return mFlow && mFlow->GetSensorInfo(ch) == 0; }

int CDSControllerRidez::ChannelHardwareSetup(uint64_t ch) { return mFlow ? mFlow->SetupHardware(ch) : 0; }

int CDSControllerRidez::ChannelSetup(uint64_t ch) {
    if (!mFlow || !mFlow->ICGet(ch)) return -1;
    GenerationPoolsCreate(Channel(ch));
    int r = mFlow->Init(ch);
    r |= mFlow->WaitHardware(ch);
    if (sDSCChannelInfo* info = Channel(ch)) info->resumed = 1;
    r |= mFlow->BindICMotionCapture(ch);
    if (sDSCChannelInfoRilo* x = RiloChannel(ch)) x->visionResize = mFlow->ChRidez(ch)->visionResize;
    // The flow's channel graph, the host pools, the processing pipes and the flow's Bind.
    return r | CDSControllerRilo::ChannelSetup(ch);
}

int CDSControllerRidez::ChannelTearDown(uint64_t ch) {
    if (!mFlow || !mFlow->Ch(ch) || !mFlow->Ch(ch)->pipe) return -1;
    int r = CDSControllerRilo::ChannelTearDown(ch);
    r |= mFlow->TeardownHardware(ch);
    r |= mFlow->DeInit(ch);
    if (sDSCChannelInfo* info = Channel(ch)) info->resumed = 0;
    GenerationPoolsDelete(Channel(ch));
    return r;
}

void CDSControllerRidez::PostCameraStopConfig(sDSCChannelInfo*) {
    for (uint64_t ch = 0; mChannels && ch < mChannelCount; ++ch)
        if (mChannels[ch].streaming) return;
    if (CSystemConfigurator::instance) CSystemConfigurator::instance->PostCameraStopHook();
}

int CDSControllerRidez::FlowBind(uint64_t ch) { return mFlow ? mFlow->Bind(ch) : 0; }
int CDSControllerRidez::FlowUnbind(uint64_t ch) { return mFlow ? mFlow->Unbind(ch) : 0; }
int CDSControllerRidez::FlowBindSink(uint64_t ch) { return mFlow ? mFlow->BindSink(ch) : 0; }
int CDSControllerRidez::FlowUnbindSink(uint64_t ch) { return mFlow ? mFlow->UnbindSink(ch) : 0; }

CLensController* CDSControllerRidez::LensController() { return mFlow ? mFlow->LensControllerGet() : nullptr; }

int CDSControllerRidez::MotionRingReset() {
    CMotionCaptureRadez* mc = mFlow ? mFlow->MotionCaptureGet() : nullptr;
    return mc ? mc->RadezRingBufferReset() : 0;
}

int CDSControllerRidez::LensMotionRingSet(uint64_t address) {
    CLensControllerRidez* lc = mFlow ? mFlow->LensControllerGet() : nullptr;
    return lc ? lc->InitRadezRingBuffer(address) : -1;
}
CPDEProc* CDSControllerRidez::DepthProc() { return mFlow ? mFlow->DepthProcGet() : nullptr; }
CDepthProcTof* CDSControllerRidez::DepthProcTof() { return mFlow ? mFlow->DepthProcTofGet() : nullptr; }
