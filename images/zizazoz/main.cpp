// The camera firmware image: the framework's environment start-up
// (CPlatformEnvironment: up to the host channels, shared memory and
// "TERMINAL"), then the application: "MAIN" makes the configuration driver
// and the top controller "ISP" on "IO", runs its power-on (the system
// configurator with the board's buses and lines, the resource manager, the
// ISP engine), and ends; the boot thread idles for good.
#include "camera/control/controller/isp_controller.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/device/system_configurator.h"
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

constexpr int kDebugAgentPriority = 36;

void mainTask() {
    CTaskPool::instance->InqTaskArg(nullptr);
    CEnvironment* env = CEnvironment::instance;
    auto index = [env](const char* name) { return static_cast<unsigned long>(env->ChannelIndexGet(name)); };
    const sRuzBootInfo& boot = static_cast<CPlatformEnvironment*>(env)->BootInfo();
    FW_platformID = boot.platformId;
    CSystemConfigurator::hostSharedBase = boot.sharedBase;
    CSystemConfigurator::hostSharedSize = boot.sharedSize;
    CConfigDrv::Instance(nullptr);
    auto channel = [env, &index](const char* name) {
        return CIspController::sChannelRef{env->ChannelManagerGet(name), index(name)};
    };
    auto* isp =
        new CIspController("ISP", nullptr, CIspController::kPriority, env->ChannelManagerGet("IO"), index("IO"),
                           env->ChannelManagerGet("IO_T2H"), index("IO_T2H"), channel("BUF_H2T"), channel("BUF_T2H"));
    if (isp) {
        isp->PowerOn();
        if (isp->SpawnTask(CIspController::kStackWords) != 0)
            CLogger::Print("ERR: ISP: the controller's task could not be spawned\n");
    }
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
