// The neural-engine firmware image: the framework's environment start-up
// (CPlatformEnvironment: up to the host channels, shared memory and
// "TERMINAL"), then the application: "MAIN" builds the controller "VEKT"
// and ends, and the boot thread idles for good.
#include "framework/environment/environment.h"
#include "framework/environment/platform_environment.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/pools/task_pool.h"
#include "images/framework_test/platform.h"
#include "neural/controller/vekt_controller.h"
#include "ziv/heap.h"
#include "ziv/platform_device.h"

using namespace fwtest;

namespace {

uint8_t sMainArgument[2];

void target_task() {
    const auto* flags = static_cast<const uint8_t*>(CTaskPool::instance->InqTaskArg(nullptr));
    CEnvironment* env = CEnvironment::instance;
    auto index = [env](const char* name) { return static_cast<unsigned long>(env->ChannelIndexGet(name)); };
    new CVektControllerKusk("VEKT", nullptr, 20, env->ChannelManagerGet("IO"), index("IO"),
                            env->ChannelManagerGet("IO_T2H"), index("IO_T2H"), env->ChannelManagerGet("BUF_H2T"),
                            index("BUF_H2T"), env->ChannelManagerGet("BUF_T2H"), index("BUF_T2H"),
                            flags ? flags[0] != 0 : false, flags ? flags[1] != 0 : false, 2, false);
    CLogger::Print("Initial Heap: Total size: %ld bytes used: %ld bytes\n", long(ZIV_heap_size()),
                   long(ZIV_heap_size() - ZIV_heap_free()));
    CLogger::Print("Current Extra Heap: Total size: %ld bytes used: %ld bytes\n", long(_ruzHeapSize()),
                   long(_ruzHeapSize() - _ruzHeapfree()));
    CTaskPool::instance->Terminate(nullptr);
}

int go_application() {
    CTaskPool::instance->Spawn("MAIN", 64, 1024, &target_task, sMainArgument, true);
    return 0;
}

}  // namespace

int main() {
    ZIV_DEVICE_CONTROL(ZIV_dev_platform, ZIV_DEV_START, 0, nullptr);
    CPlatformEnvironment::platform = {kRamPhys, kRamBytes, &mapRam, &consoleVPrint};
    CPlatformEnvironment* environment = CPlatformEnvironment::Create(64, nullptr, true, false, true);
    if (!environment->ChannelManagerGet("IO")) return 0;  // the host's boot block was refused
    go_application();
    environment->Idle();  // this build's environment suspends the boot thread for good
    return 0;
}

extern "C" uint32_t ZIV_platform_clear_zerofill(void) { return 0; }
