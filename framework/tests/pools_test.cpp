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
    struct Case { unsigned long requested; int framework; int kernel; };
    const Case cases[] = {
        {64, 31, -1}, {56, 35, 56}, {36, 45, 36}, {20, 53, 20}, {4, 61, 4},    {123, 2, -1},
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
