// The video-encoder firmware image: the framework's environment start-up
// (up to the host channels, shared memory and "TERMINAL"), the encoder's
// register window, then the application: "MAIN" builds the flow
// controller "ORVO" and ends, and the boot thread idles for good.
#include "encoder/flow/flow_controller.h"
#include "encoder/hardware/encoder_window.h"
#include "framework/environment/environment.h"
#include "framework/environment/platform_environment.h"
#include "framework/log/logger.h"
#include "framework/pools/task_pool.h"
#include "images/framework_test/platform.h"
#include "ziv/platform_device.h"
#include "ziv/semaphore.h"

using namespace fwtest;

namespace {

void target_task() {
    CEnvironment* env = CEnvironment::instance;
    auto index = [env](const char* name) { return static_cast<unsigned long>(env->ChannelIndexGet(name)); };
    // The buffer channels are looked up but the encoder does not use them.
    env->ChannelManagerGet("BUF_H2T");
    env->ChannelManagerGet("BUF_T2H");
    auto* orvo = new CFlowController("ORVO", CRoot::Instance(), 10, env->ChannelManagerGet("IO"), index("IO"),
                                     env->ChannelManagerGet("IO_T2H"), index("IO_T2H"));
    CLogger::Print("ORVO %s\n", orvo && orvo->Constructed() ? "ready" : "not ready");
    CTaskPool::instance->Terminate(nullptr);
}

int go_application() {
    CTaskPool::instance->Spawn("MAIN", 20, 2048, &target_task, nullptr, true);
    return 0;
}

}  // namespace

int main() {
    ZIV_DEVICE_CONTROL(ZIV_dev_platform, ZIV_DEV_START, 0, nullptr);
    if (!orvo::WindowStart()) {
        consolePrint("ORVO: the encoder register window cannot be mapped\n");
        return 0;
    }
    CPlatformEnvironment::platform = {kRamPhys, kRamBytes, &mapRam, &consoleVPrint};
    CPlatformEnvironment* environment = CPlatformEnvironment::Create(0, nullptr, true, false, true);
    if (!environment->ChannelManagerGet("IO")) return 0;  // no host channels
    go_application();
    _ziv_semaphore never;
    ZIV_semaphore_init(&never);
    for (;;) ZIV_semaphore_wait(&never);
}

extern "C" uint32_t ZIV_platform_clear_zerofill(void) { return 0; }
