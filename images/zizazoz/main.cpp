// The camera firmware image: the framework's environment start-up
// (CPlatformEnvironment: up to the host channels, shared memory and
// "TERMINAL"), then the application: "MAIN" makes the ISP's four
// control-bus controllers, the configuration driver and the top controller
// "ISP" on "IO", and ends; the boot thread idles for good.
#include "camera/controller/isp_controller.h"
#include "camera/device/config_drv.h"
#include "camera/device/smbus_controller.h"
#include "camera/device/smbus_master_regs.h"
#include "framework/debug/debug_agent.h"
#include "framework/environment/environment.h"
#include "framework/environment/platform_environment.h"
#include "framework/log/logger.h"
#include "framework/pools/task_pool.h"
#include "images/framework_test/platform.h"
#include "images/zizazoz/layout.h"
#include "ziv/platform_device.h"
#include "ziv/semaphore.h"

namespace {

constexpr int kSmbPriority = 22;
constexpr int kDebugAgentPriority = 36;

// Until the system configurator exists: the controllers of buses 0-3, one
// per ISP master, at the bus settings' defaults.
void makeBusControllers() {
    static const char* const kNames[ispsmb::kMasters] = {"Smb0", "Smb1", "Smb2", "Smb3"};
    for (uint32_t n = 0; n < ispsmb::kMasters; ++n) {
        auto* smb = new CSMBusController(kNames[n], nullptr, reinterpret_cast<void*>(ispsmb::kBase + n * ispsmb::kStride),
                                         ispsmb::kLine0 + n, kSmbPriority);
        if (!smb) continue;
        smb->DbgLevelSet(kDbgLevelWarning);
        smb->SetSMBRegisters(n, false);
        SMBusInstanceSet(n, smb);
    }
}

void mainTask() {
    CTaskPool::instance->InqTaskArg(nullptr);
    CEnvironment* env = CEnvironment::instance;
    auto index = [env](const char* name) { return static_cast<unsigned long>(env->ChannelIndexGet(name)); };
    makeBusControllers();
    CConfigDrv::Instance(nullptr);
    auto* isp = new CIspController("ISP", nullptr, CIspController::kPriority, env->ChannelManagerGet("IO"),
                                   index("IO"), env->ChannelManagerGet("IO_T2H"), index("IO_T2H"));
    if (isp) isp->Spawn(CIspController::kStackWords, 0, nullptr, true);
    CLogger::Print("ISP: ready\n");
    CTaskPool::instance->Terminate(nullptr);
}

}  // namespace

int main() {
    ZIV_DEVICE_CONTROL(ZIV_dev_platform, ZIV_DEV_START, 0, nullptr);
    CPlatformEnvironment::platform = {zizazoz::kRamPhys, zizazoz::kRamBytes, &fwtest::mapRam, &fwtest::consoleVPrint};
    CPlatformEnvironment* environment = CPlatformEnvironment::Create(64, nullptr, true, false, true);
    if (!environment->ChannelManagerGet("IO")) return 0;  // the host's boot block was refused
    // The host's "DEBUG" tool: one agent, unless the environment made it.
    if (!CObject::GetByName("DEBUG AGENT"))
        new CDebugAgent("DEBUG AGENT", environment, kDebugAgentPriority, environment->ChannelManagerGet("DEBUG"),
                        static_cast<unsigned long>(environment->ChannelIndexGet("DEBUG")));
    CTaskPool::instance->Spawn("MAIN", 64, 1024, &mainTask, nullptr, true);
    // The boot thread has nothing more to do: it idles for good.
    _ziv_semaphore never;
    ZIV_semaphore_init(&never);
    for (;;) ZIV_semaphore_wait(&never);
}

extern "C" uint32_t ZIV_platform_clear_zerofill(void) { return 0; }
