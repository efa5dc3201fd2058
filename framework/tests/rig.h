// A framework build's kernel with what the active-object layer stands on:
// a capturing logger and small kernel-object pools, created on the test
// thread and destroyed after the body.
#pragma once
#include "capture.h"
#include "fixture.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/object/object.h"
#include "framework/pools/pools_start.h"
#include "framework/pools/task_pool.h"
#include "ziv/thread.h"

namespace fwtest {

inline constexpr sResourceConfiguration kRigPools = {16, 64, 32, 128, 32, 16, 8};

// A task still ends after its owner's destructor has had its last signal
// (the pool's end call, then the terminator's reclaim), so the pools go only
// once every spawned task is reclaimed (bounded: a task left running is the
// test's own fault, and the halt check then shows it).
inline void destroyPoolsAfterTasks(sRuzPools& pools) {
    for (int i = 0; i < 1000 && CTaskPool::instance && CTaskPool::instance->InUse() > 1; ++i) ZIV_scheduler_pause(1000);
    ruzPoolsDestroy(pools);
}

// A reboot clears the logger's class-wide routing with the rest of the
// firmware's statics; a test process does not, so the rig's logger would
// still route the next test's text (perhaps a host-only test's, with no core
// to ask for its context). After each run it is as a fresh boot finds it.
inline void loggerUnroute() {
    CLogger::instance = nullptr;
    CLogger::printEnabled = CLogger::debugEnabled = CLogger::errorEnabled = CLogger::assertEnabled = false;
    CLogger::vprint = CLogger::PrintOutMethod = CLogger::LogOutMethod = nullptr;
    CLogger::vsnprint = nullptr;
    CLogger::DebugOutMethod = CLogger::ErrorOutMethod = CLogger::AssertOutMethod = nullptr;
}

struct Rig {
    explicit Rig(uint64_t seed = 1) : f(seed) {}
    template <typename Body>
    void run(Body body, uint64_t us = 200000) {
        bool ended = false;
        f.run(
            [&] {
                gPrinted.clear();
                if (heapBytes) _ruzHeapInit(heap, heapBytes);
                CLogger logger(&capturePrint, &captureVsnprint);
                CObject::infoOutputterDefault = &CLogger::Print;
                sRuzPools pools = ruzPoolsCreate(poolConfig, nullptr);
                body();
                destroyPoolsAfterTasks(pools);
                CObject::infoOutputterDefault = nullptr;
                ended = true;
            },
            us);
        loggerUnroute();
        // A body still waiting when the run time is up checked nothing.
        EXPECT_TRUE(ended) << "the test body did not end within " << us << " us";
    }
    Framework f;
    // The kernel-object pools the body gets; a test building many objects
    // may give larger ones.
    sResourceConfiguration poolConfig = kRigPools;
    // A framework heap made before anything else, as an image's start-up
    // makes it from its RAM: for bodies whose objects outgrow the kernel's
    // heap section (without one, the framework allocates from that).
    void* heap = nullptr;
    size_t heapBytes = 0;
};

}  // namespace fwtest
