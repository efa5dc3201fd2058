#include <cstring>

#include "capture.h"
#include "fixture.h"
#include "rig.h"
#include "framework/config/build.h"
#include "framework/log/logger.h"
#include "framework/pools/pools_start.h"
#include "framework/pools/task_pool.h"
#include "framework/timer/task_profiler.h"
#include "framework/timer/timer_manager.h"

namespace fwtest {
namespace {

uint64_t gNow;
unsigned long long fakeNow() { return gNow; }
unsigned int fakeRate() { return 1000000; }
unsigned int fakeToUs(unsigned int counts) { return counts; }

TEST(TimeProfiler, KeepsTheNewestEventsAndTrueDistancesAcrossTheWrap) {
    Framework f;
    int first = -1, write = -1;
    uint32_t start = 0;
    std::string shown;
    bool before = true, after = true;
    f.run([&] {
        gPrinted.clear();
        CLogger logger(&capturePrint, &captureVsnprint);
        CTimeProfiler profiler("TP", nullptr, 4, &fakeNow, &fakeRate, &fakeToUs);
        profiler.Profiling("early");
        before = profiler.Write() != 0;
        gNow = 0xFFFFFFF0ull;
        profiler.ProfilingBegin();
        const char* names[] = {"a", "b", "c", "d", "e", "f"};
        for (int i = 0; i < 6; ++i) {
            gNow += 0x10;  // the fourth event wraps past 2^32
            profiler.Profiling(names[i]);
        }
        first = profiler.First();
        write = profiler.Write();
        start = profiler.StartTime();
        profiler.ProfilingEnd();
        profiler.Profiling("late");
        after = profiler.Write() != write;
        gPrinted.clear();
        profiler.Show();
        shown = gPrinted;
    });
    EXPECT_FALSE(before);
    EXPECT_FALSE(after);
    EXPECT_EQ(write, 2);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(start, 0x30u);  // the oldest kept event, "d"
    EXPECT_NE(shown.find("EVT#3: d @ 0x30"), std::string::npos) << shown;
    EXPECT_NE(shown.find("EVT#1: f @ 0x50, (0.000080), diff: 32 us, delta: 16 us"), std::string::npos) << shown;
}

// Tasks through the pool with a small resource configuration: the history
// of creations and deletions and the task listing.
TEST(TaskPool, HistoryAndListing) {
    Framework f;
    std::string history, listing;
    f.run([&] {
        gPrinted.clear();
        CLogger logger(&capturePrint, &captureVsnprint);
        sRuzPools pools = ruzPoolsCreate({8, 8, 8, 32, 8, 8, 8}, nullptr);
        pools.tasks->ThreadHistoryLogInit();
        static _ziv_semaphore done;
        ZIV_semaphore_init(&done);
        // 1024 words, or 4096 bytes where stacks are given in bytes: the
        // simulated core stops a thread that outgrows its stack.
        pools.tasks->Spawn(
            "WORKER", kRuzBuild.frameworkPriorities ? 64 : 31, kRuzBuild.frameworkPriorities ? 1024 : 4096,
            [] { ZIV_semaphore_signal(&done); }, nullptr, true);
        ZIV_semaphore_wait(&done);
        ZIV_scheduler_pause(5000);
        char text[2048] = {};
        pools.tasks->GetThreadHistory(text, sizeof text);
        history = text;
        gPrinted.clear();
        pools.tasks->List(&CLogger::Print, "Tasks", false);
        listing = gPrinted;
        destroyPoolsAfterTasks(pools);
    });
    if (kRuzBuild.threadHistory) {
        EXPECT_NE(history.find(",WORKER,"), std::string::npos) << history;
        const size_t created = history.find(",WORKER,");
        const size_t deleted = history.find(",WORKER,", created + 1);
        ASSERT_NE(deleted, std::string::npos) << history;
        EXPECT_NE(history.find(",0,31\n", created), std::string::npos) << history;
        EXPECT_NE(history.find(",1,31\n", deleted), std::string::npos) << history;
        EXPECT_NE(listing.find("        Task       Pri   Pin     State         Stack Base"), std::string::npos);
    } else {
        EXPECT_EQ(history, "");
        EXPECT_NE(listing.find("Task            _ Pri _ State "), std::string::npos) << listing;
    }
    EXPECT_NE(listing.find("TASKTERMINATOR"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("WORKER"), std::string::npos) << listing;  // its slot was given back
}

}  // namespace
}  // namespace fwtest

namespace fwtest {
namespace {

// The task profiler prints its line and the CPU-use report every period
// until stopped; stopping waits for its pass to end.
TEST(TaskProfiler, ReportsEveryPeriodUntilStopped) {
    Framework f;
    std::string printed;
    bool gone = false;
    f.run(
        [&] {
            gPrinted.clear();
            CLogger logger(&capturePrint, &captureVsnprint);
            sRuzPools pools = ruzPoolsCreate({8, 8, 16, 32, 8, 8, 8}, nullptr);
            CTaskProfiler::Start();
            ZIV_scheduler_pause(2500000);
            CTaskProfiler::Stop();
            gone = CTaskProfiler::mInstance == nullptr;
            printed = gPrinted;
            destroyPoolsAfterTasks(pools);
        },
        4000000);
    size_t lines = 0;
    for (size_t at = printed.find("freq=1/1000ms, winSize=100ms\n"); at != std::string::npos;
         at = printed.find("freq=1/1000ms, winSize=100ms\n", at + 1))
        ++lines;
    EXPECT_EQ(lines, 3u) << printed;  // at 1 s, 2 s, and the pass the stop waited for
    EXPECT_TRUE(gone);
    if (kRuzBuild.threadHistory) {
        EXPECT_NE(printed.find("CPU num: 2\n"), std::string::npos) << printed;
        // titled with the image (no environment here), not the profiler
        EXPECT_NE(printed.find(std::string("- ") + kRuzBuild.imageName + " "), std::string::npos) << printed;
        EXPECT_EQ(printed.find("- CTaskProfiler "), std::string::npos) << printed;
    }
}

}  // namespace
}  // namespace fwtest
