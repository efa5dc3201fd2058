// The framework test image (one per framework build): the start-up the
// environment will do (MMU manager, framework heap, logger, the boot
// context as "System Thread", the kernel-object pools), then "MAIN" with
// the build's priority runs the system checks and the boot context
// reports and returns (halt 2).
#include <stdarg.h>
#include <stdio.h>

#include "checks.h"
#include "framework/config/build.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/mmu/mmu.h"
#include "framework/object/object.h"
#include "framework/pools/pools_start.h"
#include "framework/pools/task_pool.h"
#include "arch/cpu.h"
#include "platform.h"
#include "ziv/log_format.h"
#include "ziv/device.h"
#include "ziv/interrupts.h"
#include "ziv/platform_device.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"

namespace fwtest {

namespace {

int sChecks, sFailures;
_ziv_semaphore sMainDone;

void mainTask() {
    CTaskPool::instance->InqTaskArg(nullptr);
    checkPools();
    checkTasks();
    checkObjectTree();
    checkTimerManager();
    checkMmu();
    checkStateMachines();
    checkActiveObjects();
    checkLogger();
    CTaskPool::instance->Terminate(nullptr);
    ZIV_semaphore_signal(&sMainDone);
}

void notCalled(void*) {}

}  // namespace

void expect(bool holds, const char* what) {
    ++sChecks;
    if (holds) return;
    ++sFailures;
    CLogger::Print("CHECK FAILED: %s\n", what);
}

int failures() { return sFailures; }
int checks() { return sChecks; }

void say(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    ZIV_vformat(line, sizeof line, format, args);
    va_end(args);
    CLogger::Print("%s\n", line);
}

}  // namespace fwtest

using namespace fwtest;

int main() {
    const ziv_status_t platform = ZIV_DEVICE_CONTROL(ZIV_dev_platform, ZIV_DEV_START, 0, nullptr);
    CMMU* mmu = new CMMU("MMUManager", nullptr, true, true);
    new CLogger(&consoleVPrint, &ZIV_vformat);
    CObject::infoOutputterDefault = &CLogger::Print;
    void* ram = mapRam(kRamPhys, kRamBytes);
    const ziv_status_t heap = ram ? _ruzHeapInit(ram, kRamBytes - kCoredumpBytes) : ZIV_ST_NO_MEMORY;
    mmu->InitLogger();
    say("fw: %s build of the framework (\"%s\"), platform start 0x%x", kRuzBuild.imageName, kRuzBuild.environmentName,
        platform);
    say("fw: framework heap 0x%x: %zu bytes, %zu free", heap, _ruzHeapSize(), _ruzHeapfree());

    // The boot context becomes "System Thread" and stays CPU 0's, so main
    // returns (and the image halts) there.
    const uint32_t affinity[] = {ZIV_THREAD_ATTR_AFFINITY};
    const uintptr_t cpu0[] = {1};
    ZIV_thread_create_with_attributes("System Thread", &notCalled, nullptr, nullptr, 0, 1, 1, affinity, cpu0);
    ZIV_enable_all_interrupts();
    sRuzPools pools = ruzPoolsCreate(kRuzBuild.pools, nullptr);
    (void)pools;

    ZIV_semaphore_init(&sMainDone);
    const bool framework = kRuzBuild.frameworkPriorities;
    // The checks log through the firmware's own formatter, on MAIN's stack:
    // 2048 bytes left the object dumps 176 bytes short.
    _ziv_thread* main =
        CTaskPool::instance->Spawn("MAIN", framework ? 64 : 20, framework ? 1024 : 4096, &mainTask, nullptr, true);
    if (main) ZIV_semaphore_wait(&sMainDone);
    expect(main != nullptr, "MAIN is spawned");
    say("fw: %d checks, %d failed; main returns on CPU %u", checks(), failures(),
        static_cast<unsigned>(ziv_cpu_sysreg_read(ZIV_SYSREG_MPIDR_EL1) & 0xFF));
    return 0;
}

extern "C" uint32_t ZIV_platform_clear_zerofill(void) { return 0; }
