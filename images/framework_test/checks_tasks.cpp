// Tasks spawned with the build's priority mapping; a priority outside the
// kernel's range refused; slots given back once the terminator has run;
// the video-encoder build's cooperative stop.
#include <string.h>

#include "checks.h"
#include "framework/config/build.h"
#include "framework/pools/task_pool.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"

namespace fwtest {

namespace {

struct sProbe {
    uint64_t basePriority;
    uint64_t stackBytes;
    bool argSeen;
};

sProbe sSeen;
_ziv_semaphore sProbeDone;

void probeEntry() {
    void* arg = CTaskPool::instance->InqTaskArg(nullptr);
    ZIV_thread_get_attribute(nullptr, ZIV_THREAD_ATTR_BASE_PRIORITY, &sSeen.basePriority);
    ZIV_thread_get_attribute(nullptr, ZIV_THREAD_ATTR_STACK_SIZE, &sSeen.stackBytes);
    sSeen.argSeen = arg == &sSeen;
    CTaskPool::instance->Terminate(nullptr);
    ZIV_semaphore_signal(&sProbeDone);
}

// Waits (in virtual time) until the terminator has given `before` + 1 slots back.
bool waitForSlotBack(uint64_t before) {
    for (int i = 0; i < 100 && CTaskPool::instance->Exchanged() == before; ++i) ZIV_scheduler_pause(1000);
    return CTaskPool::instance->Exchanged() == before + 1;
}

struct sSpawnCase {
    unsigned long priority;
    int kernelPriority;  // -1: refused
};

constexpr sSpawnCase kFrameworkCases[] = {{64, 31}, {56, 35}, {36, 45},  {20, 53},
                                          {2, 62},  {0, -1},  {126, -1}, {200, -1}};
constexpr sSpawnCase kKernelCases[] = {{20, 20}, {10, 10}, {62, 62}, {0, -1}, {63, -1}};

void spawnCase(const sSpawnCase& c, unsigned long stack) {
    sSeen = {};
    const uint64_t before = CTaskPool::instance->Exchanged();
    _ziv_thread* t = CTaskPool::instance->Spawn("PROBE", c.priority, stack, &probeEntry, &sSeen, true);
    if (c.kernelPriority < 0) {
        say("fw: task priority %lu refused (kernel priority out of 1..62)", c.priority);
        expect(t == nullptr, "an out-of-range priority is refused");
        return;
    }
    expect(t != nullptr, "a task is spawned");
    if (!t) return;
    ZIV_semaphore_wait(&sProbeDone);
    const bool back = waitForSlotBack(before);
    say("fw: task priority %lu -> kernel priority %llu, stack %llu bytes, argument %s, slot %s", c.priority,
        static_cast<unsigned long long>(sSeen.basePriority), static_cast<unsigned long long>(sSeen.stackBytes),
        sSeen.argSeen ? "seen" : "lost", back ? "given back" : "kept");
    expect(sSeen.basePriority == static_cast<uint64_t>(c.kernelPriority), "the kernel priority of the mapping");
    expect(sSeen.stackBytes == CTaskPool::StackBytes(stack), "the stack size of the mapping");
    expect(sSeen.argSeen && back, "argument seen from the start, slot given back");
}

volatile int sLoops;

void loopEntry() {
    while (CTaskPool::instance->runUntil()) {
        sLoops = sLoops + 1;
        ZIV_scheduler_pause(100);
    }
}

void cooperativeStop() {
    sLoops = 0;
    _ziv_thread* t = CTaskPool::instance->Spawn("LOOP", 30, 4096, &loopEntry, nullptr, true);
    expect(t != nullptr, "the loop task is spawned");
    if (!t) return;
    ZIV_scheduler_pause(1000);
    CTaskPool::instance->Terminate(t);
    expect(CTaskPool::instance->WaitTillDie(t) == ZIV_ST_OK, "WaitTillDie returns once the task has ended");
    say("fw: task LOOP ran %s and stopped at its run flag", sLoops > 0 ? "its loop" : "nothing");
    expect(sLoops > 0, "the loop ran before its run flag was cleared");
}

}  // namespace

void checkTasks() {
    ZIV_semaphore_init(&sProbeDone);
    if (kRuzBuild.frameworkPriorities) {
        for (const auto& c : kFrameworkCases) spawnCase(c, 1024);
    } else {
        for (const auto& c : kKernelCases) spawnCase(c, 2048);
        cooperativeStop();
    }
    expect(CTaskPool::instance->Spawn(kIdleTaskName, 40, 1024, &probeEntry, nullptr, true) == nullptr,
           "IDLETASK is refused");
    const sTaskSlot* terminator = CTaskPool::instance->Slot(0);
    say("fw: task slot 0 \"%s\" at kernel priority %llu, %llu-byte stack", terminator->name,
        static_cast<unsigned long long>(terminator->priority), static_cast<unsigned long long>(terminator->stackSize));
}

}  // namespace fwtest
