// "MSC"'s image flow: the services and the flow made after the common
// initialisation, the flow-wide set-up with the controller's, start and
// stop, and each channel's graph from set-up to tear-down.
#include "camera/controller/ds_controller_ridez.h"
#include "camera/device/tuning_params.h"
#include "camera/flow/image_flow_ridez.h"
#include "camera/flow/services/services.h"
#include "camera/flow/services/tuning_service.h"

namespace {
constexpr uint64_t kPipeDepth = 3;
}  // namespace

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

int CDSControllerRidez::Start() { return mFlow ? mFlow->Start() : 0; }
int CDSControllerRidez::Stop() { return mFlow ? mFlow->Stop() : 0; }

bool CDSControllerRidez::ChannelSensorPresent(uint64_t ch) { return mFlow && mFlow->GetSensorInfo(ch) == 0; }

int CDSControllerRidez::ChannelHardwareSetup(uint64_t ch) { return mFlow ? mFlow->SetupHardware(ch) : 0; }

int CDSControllerRidez::ChannelSetup(uint64_t ch) {
    if (!mFlow || !mFlow->ICGet(ch)) return -1;
    GenerationPoolsCreate(Channel(ch));
    int r = mFlow->Init(ch);
    r |= mFlow->WaitHardware(ch);
    r |= mFlow->BindICMotionCapture(ch);
    r |= mFlow->ChannelSetup(ch, kPipeDepth);
    // The host pools, the processing pipes and the flow's Bind.
    r |= ChannelSetupBase(Channel(ch));
    return r;
}

int CDSControllerRidez::ChannelTearDown(uint64_t ch) {
    if (!mFlow || !mFlow->Ch(ch) || !mFlow->Ch(ch)->pipe) return -1;
    int r = ChannelTearDownBase(Channel(ch));
    r |= mFlow->ChannelTearDown(ch);
    r |= mFlow->TeardownHardware(ch);
    r |= mFlow->DeInit(ch);
    GenerationPoolsDelete(Channel(ch));
    return r;
}

int CDSControllerRidez::FlowBind(uint64_t ch) { return mFlow ? mFlow->Bind(ch) : 0; }
int CDSControllerRidez::FlowUnbind(uint64_t ch) { return mFlow ? mFlow->Unbind(ch) : 0; }

CLensController* CDSControllerRidez::LensController() { return mFlow ? mFlow->LensControllerGet() : nullptr; }
CPDEProc* CDSControllerRidez::DepthProc() { return mFlow ? mFlow->DepthProcGet() : nullptr; }
