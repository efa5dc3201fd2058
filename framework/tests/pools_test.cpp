#include "fixture.h"
#include "framework/config/build.h"
#include "framework/pools/rtos_pool.h"
#include "framework/pools/task_pool.h"

namespace fwtest {
namespace {

TEST(Pools, EmptyPoolAnswersNullAndTheWatermarkStays) {
    Framework f;
    bool third = true, firstTwo = false;
    uint32_t watermark = 0;
    unsigned long available = 0;
    int fullReturn = 0;
    f.run([&] {
        CQueuePool pool("QueuePool", nullptr, 2);
        _ruz_queue* a = pool.Acquire();
        _ruz_queue* b = pool.Acquire();
        firstTwo = a && b && a != b;
        third = pool.Acquire() != nullptr;
        _ruz_queue* keep = a;
        pool.Return(a);
        pool.Return(b);
        fullReturn = pool.ObjectReturn(keep);  // a third object into a queue of two
        watermark = pool.Watermark();
        available = pool.Available();
    });
    EXPECT_TRUE(firstTwo);
    EXPECT_FALSE(third);
    EXPECT_EQ(watermark, 2u);
    EXPECT_EQ(available, 2u);
    EXPECT_EQ(fullReturn, -1);
}

// The build's priority mapping, as a table; outside 1..62 it is a refusal.
TEST(Pools, TaskPriorityMappingOfTheBuild) {
    struct Case {
        unsigned long requested;
        int framework;
        int kernel;
    };
    const Case cases[] = {
        {64, 31, -1}, {56, 35, 56}, {36, 45, 36}, {20, 53, 20},  {4, 61, 4},   {123, 2, -1},
        {2, 62, 2},   {124, 1, -1}, {0, -1, -1},  {126, -1, -1}, {62, 32, 62}, {1, -1, 1},
    };
    for (const Case& c : cases) {
        const int expected = kRuzBuild.frameworkPriorities ? c.framework : c.kernel;
        EXPECT_EQ(CTaskPool::KernelPriority(c.requested), expected) << c.requested;
    }
    EXPECT_EQ(CTaskPool::StackBytes(1024), kRuzBuild.frameworkPriorities ? 4096u : 1024u);
}

}  // namespace
}  // namespace fwtest

#include "framework/pools/pools_start.h"

namespace fwtest {
namespace {

uint32_t gRanOn = 99;
int32_t gSlotCpu = 99;

void recordCpu() {
    gRanOn = thisCpu();
    for (int i = 0; i < CTaskPool::instance->SlotCount(); ++i) {
        const sTaskSlot* s = CTaskPool::instance->Slot(i);
        if (s->inUse && s->thread == _ziv_thread_get_current_thread_pointer()) gSlotCpu = s->cpu;
    }
}

// A CPU index is honoured only with the pinning switch set.
TEST(TaskPool, SpawnWithOptsPinsOnlyWithTheSwitch) {
    if (!kRuzBuild.threadHistory) GTEST_SKIP() << "no SpawnWithOpts in this build";
    struct Case {
        bool pinning;
        uint32_t cpu;
        int32_t slotCpu;
    };
    const Case cases[] = {{true, 1, 1}, {true, 0, 0}, {false, 1, -1}};
    for (const Case& c : cases) {
        Framework f(3);
        gRanOn = 99;
        gSlotCpu = 99;
        f.run([&] {
            sRuzPools pools = ruzPoolsCreate({8, 8, 8, 32, 8, 8, 8}, nullptr);
            pools.tasks->SetCpuPinning(c.pinning);
            pools.tasks->SpawnWithOpts("PINNED", 40, 1024, &recordCpu, nullptr, static_cast<CPU_IDX>(c.cpu));
            ZIV_scheduler_pause(2000);
        });
        EXPECT_EQ(gSlotCpu, c.slotCpu) << c.pinning << " " << c.cpu;
        if (c.pinning) {
            EXPECT_EQ(gRanOn, c.cpu);
        }
    }
}

int gOwnArg = 1, gStaleArg = 2;
void* gArgSeen = nullptr;
volatile unsigned long* gGo = nullptr;

void argAfterGo() {
    ZIV_semaphore_wait(ruzSemaphore(gGo));
    gArgSeen = CTaskPool::instance->InqTaskArg(nullptr);
}

// An ended task's slot waits for the terminator while, on another CPU, a
// new task may already run on the thread the kernel freed: the new task
// still gets its own argument.
TEST(TaskPool, ANewTaskOnAFreedThreadGetsItsOwnArgument) {
    Framework f;
    f.run([&] {
        sRuzPools pools = ruzPoolsCreate({8, 8, 8, 32, 8, 8, 8}, nullptr);
        gGo = CSemaphorePool::instance->Acquire();
        // An earlier task ends first: its slot, below the new one's, is free again.
        pools.tasks->Spawn(
            "ENDED", 40, 1024, [] {}, nullptr, true);
        ZIV_scheduler_pause(1000);
        _ziv_thread* t = pools.tasks->Spawn("NEW", 40, 1024, &argAfterGo, &gOwnArg, true);
        ASSERT_NE(t, nullptr);
        // The ended task's slot: same thread, spawned earlier, in the first free slot.
        sTaskSlot* live = nullptr;
        sTaskSlot* stale = nullptr;
        for (int i = 1; i < pools.tasks->SlotCount(); ++i) {
            auto* s = const_cast<sTaskSlot*>(pools.tasks->Slot(i));
            if (s->inUse && s->thread == t) live = s;
            else if (!s->inUse && !stale) stale = s;
        }
        ASSERT_TRUE(live && stale && stale < live);
        const sTaskSlot cleared = *stale;
        *stale = *live;
        stale->arg = &gStaleArg;
        stale->spawnSequence = live->spawnSequence - 1;
        ZIV_semaphore_signal(ruzSemaphore(gGo));
        ZIV_scheduler_pause(1000);
        *stale = cleared;
        CSemaphorePool::instance->Return(gGo);
    });
    EXPECT_EQ(gArgSeen, &gOwnArg);
}

}  // namespace
}  // namespace fwtest
