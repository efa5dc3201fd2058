// "MSC" of this hardware generation: the constructor makes the system
// configurator, the resource manager and the ISP engine, then the base's
// common initialisation.
#include "camera/control/controller/ds_controller_ridez.h"

#include "camera/foundation/backchannel/trace_point.h"
#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/foundation/device/resource_manager.h"
#include "camera/foundation/device/system_configurator_ridez.h"
#include "camera/hardware/engine/sanity_check.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "camera/algorithms/neural_vision/vekt/vekt_client.h"
#include "framework/log/logger.h"
#include "framework/mmu/mmu.h"

namespace {
constexpr uint32_t kSanityCheckBit = 0x20;  // of boot argument 16
constexpr int kVektPriority = 50;
}  // namespace

// Platforms 1, 2 and 245 get 64 slots and any other number gets 68, so 245 gives 64 and 3 gives
// 68.
uint32_t CDSControllerRidez::EngineSlots(uint32_t platform) {
    constexpr uint32_t kEngineSlots = 68, kEngineSlotsSmall = 64;
    return platform == 1 || platform == 2 || platform == 245 ? kEngineSlotsSmall : kEngineSlots;
}

// A board without a configuration keeps no configurator: the controller
// then answers without the configurator's services.
CDSControllerRidez::CDSControllerRidez(const char* name, CObject* parent, int priority, bool flag,
                                       CBufferPoolDynamicManager* manager, uint64_t channels, bool printEnabled,
                                       bool unitTest)
    : CDSControllerRilo(name, parent, flag, manager, channels, printEnabled, false) {
    char n[kObjectNameBytes];
    auto* configurator = new CSystemConfiguratorRidez(NameAppend(n, "SysConfigurator"), this, unitTest);
    CispTracePoint(ktrace::kMscSysconfigCreated);
    if (configurator && configurator->Built()) {
        mConfigurator = configurator;
    } else {
        CLogger::Print("[%s] no system configuration on platform %#x\n", Name(), FW_platformID);
        delete configurator;
    }
    mResourceManager = new CIspRTResourceManagerRidez(NameAppend(n, "ResourceMgr"), this);
    // Tests one bit of the boot argument: 0x30 turns the check on, 0x1F leaves it off. The checker
    // object exists only when the bit is set, while the MMU's part also needs an MMU instance.
    if (CSystemConfigurator::BootArgGet(16) & kSanityCheckBit) {
        mSanityCheck = new CIspEngineSanityCheckRidez();
        if (CMMU::instance) CMMU::instance->EnableDMASanityCheck(true);
    }
    // Comes after the Built() test, because the engine is made through the configurator; without
    // one, construction carries on with no engine created here.
    if (mConfigurator) mConfigurator->CreateISPEngine(EngineSlots(FW_platformID), kEngineReserved);
    CommonInitialization();
    GenerationDefaults();
    DscMachineCreate();
    CispTracePoint(ktrace::kMscFsmCreated);
    AttachFlow(priority);
    mVektClient = new CVektClient("VektClient", this, kVektPriority);
    CispTracePoint(ktrace::kDscCreated);
}

// Tears down roughly in reverse of construction. The back end goes first because its release still
// calls through mFlow, so it has to precede DetachFlow. The resource manager is deleted before the
// configurator, which was made ahead of it.
CDSControllerRidez::~CDSControllerRidez() {
    if (mBackEndInitialised) ProcessBackEndDeInit();
    delete mVektClient;
    mVektClient = nullptr;
    DetachFlow();
    delete mSanityCheck;
    mSanityCheck = nullptr;
    delete mResourceManager;
    delete mConfigurator;
}

// Safe to repeat: mBackEndInitialised makes a second call return 0 without creating the pools
// again. With no flow attached, the pools are still created and the flag is still set, but the
// three processor pointers are not assigned.
int CDSControllerRidez::ProcessBackEndInit() {
    if (mBackEndInitialised) return 0;
    if (mFlow) {
        // Has to precede the three getters, which fetch the processors of the back end created
        // here.
        mFlow->CreateProcessBackEnd();
        mBayerProc = mFlow->BayerProcGet();
        mNoiClrProc = mFlow->NoiClrProcGet();
        mBesProc = mFlow->BESProcGet();
    }
    CispTracePoint(ktrace::kComponentsCreated);
    BackEndPoolsCreate();
    mBackEndInitialised = true;
    return 0;
}

// Undoes ProcessBackEndInit in reverse and does nothing when the back end is not up, so init and
// deinit can alternate.
int CDSControllerRidez::ProcessBackEndDeInit() {
    if (!mBackEndInitialised) return 0;
    BackEndPoolsDelete();
    // The borrowed pointers are cleared before the flow deletes its back end, so none is left
    // pointing at a deleted processor.
    mBayerProc = nullptr;
    mNoiClrProc = nullptr;
    mBesProc = nullptr;
    if (mFlow) mFlow->DeleteProcessBackEnd();
    mBackEndInitialised = false;
    return 0;
}

// Each call allocates a new controller and keeps no pointer to it here; the constructor does all
// the set-up before the pointer is returned.
CDSControllerRidez* CDSControllerRidez::ControllerCreate(const char* name, CObject* parent, int priority, bool flag,
                                                         CBufferPoolDynamicManager* manager, uint64_t channels,
                                                         bool printEnabled, bool unitTest) {
    return new CDSControllerRidez(name, parent, priority, flag, manager, channels, printEnabled, unitTest);
}
