// The neural-engine firmware image: the framework's start-up up to the
// host channels (MMU manager, framework heap, logger, pools, managers, the
// boot handshake, the channel table, shared memory, "TERMINAL"), then the
// application: "MAIN" builds the controller "VEKT" and ends, and the boot
// thread idles for good.
#include <stdio.h>
#include <string.h>

#include "framework/boot/handshake.h"
#include "framework/boot/host_protocol.h"
#include "framework/config/build.h"
#include "framework/environment/environment.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/mmu/mmu.h"
#include "framework/object/object.h"
#include "framework/platform/coredump.h"
#include "framework/platform/managers.h"
#include "framework/pools/pools_start.h"
#include "framework/pools/rtos_pool.h"
#include "framework/pools/task_pool.h"
#include "framework/sharedmem/shared_memory.h"
#include "framework/terminal/logger_inter_processor.h"
#include "images/framework_test/platform.h"
#include "neural/controller/vekt_controller.h"
#include "ziv/heap.h"
#include "ziv/interrupts.h"
#include "ziv/platform_device.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"

using namespace fwtest;
using namespace ruzhost;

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
    CLogger::Print("Initial Heap: Total size: %ld bytes used: %ld bytes\n", long(_ruzHeapSize()),
                   long(_ruzHeapSize() - _ruzHeapfree()));
    CLogger::Print("Current Extra Heap: Total size: %ld bytes used: %ld bytes\n", 0L, 0L);
    CTaskPool::instance->Terminate(nullptr);
}

int go_application() {
    CTaskPool::instance->Spawn("MAIN", 64, 1024, &target_task, sMainArgument, true);
    return 0;
}

void notCalled(void*) {}

// Brings up the framework and the host channels; false when the host's
// boot block was refused.
bool environmentCreate() {
    ZIV_DEVICE_CONTROL(ZIV_dev_platform, ZIV_DEV_START, 0, nullptr);
    CMMU* mmu = new CMMU("MMUManager", nullptr, true, true);
    new CLoggerInterProcessor(&consoleVPrint, &vsnprintf, false);
    CObject::infoOutputterDefault = &CLogger::Print;
    void* ram = mapRam(kRamPhys, kRamBytes);
    if (ram) _ruzHeapInit(ram, kRamBytes - kCoredumpBytes);
    mmu->InitLogger();
    const uint32_t affinity[] = {ZIV_THREAD_ATTR_AFFINITY};
    const uintptr_t cpu0[] = {1};
    ZIV_thread_create_with_attributes("System Thread", &notCalled, nullptr, nullptr, 0, 1, 1, affinity, cpu0);
    ZIV_enable_all_interrupts();
    new CPlatformGPIOManager("GPIO", nullptr);
    RuzCoredumpSetRegion(kRamPhys);
    extPrepare4Coredump = &RuzPrepare4Coredump;
    ruzPoolsCreate(kRuzBuild.pools, nullptr);
    new CPlatformISRManager("ISRManager", nullptr);
    new CPlatformIPIManager("IPIManager", nullptr, false);
    CChannelManager::cadenceTimer = new CPlatformTimerManager("GPTimer0", nullptr, 100, 1000000000, 106, false);

    auto* environment = new CEnvironment(kRuzBuild.environmentName, 64, false);
    sRuzBootInfo info{};
    uint32_t count = environment->BootArgCapacity();
    if (RealChannelCreateTarget(environment, 32, 0x6000000, &info, environment->BootArgs(), &count, 0) != 0)
        return false;
    environment->BootArgsCopied(count);
    while (CGPIOManager::instance->Read(kRegExtraHeap) != kHandshakeWord) {
    }
    environment->ChannelMatching(&RealChannelManagerTargetGet, &RealChannelIndexTargetGet);
    new CSharedMemory("SharedMemoryManager", environment, RealChannelManagerTargetGet("SHAREDMALLOC"),
                      RealChannelIndexTargetGet("SHAREDMALLOC"), 0);
    new CIPSynchroReal("IPSynchro", environment, true);
    CGPIOManager::instance->Write(kRegExtraHeap, 0);
    CLoggerInterProcessor::Channel(RealChannelManagerTargetGet("TERMINAL"),
                                   static_cast<int>(RealChannelIndexTargetGet("TERMINAL")));
    return true;
}

}  // namespace

int main() {
    if (!environmentCreate()) return 0;
    go_application();
    // The boot thread has nothing more to do: it idles for good.
    _ziv_semaphore never;
    ZIV_semaphore_init(&never);
    for (;;) ZIV_semaphore_wait(&never);
}

extern "C" uint32_t ZIV_platform_clear_zerofill(void) { return 0; }
