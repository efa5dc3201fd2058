// The asynchronous scheduler on virtual time: entries run in order on the
// scheduler's workloop, the default action, refusals, the pool's limit and
// the end of a scheduler with work queued.
#include <string>
#include <vector>

#include "display/pipeline/scheduler/async_scheduler.h"
#include "display/runtime/testing/qumb_test.h"
#include "ziv/thread.h"
#include "ziv/workloop_wait.h"

namespace {

using GLB::UPAsynchronousScheduler;
using qumb_test::lines_with;
using qumb_test::QumbTest;

std::vector<std::string> g_ran;
// Global so that action(), a plain function, can find the workloop it is expected to run on.
UPAsynchronousScheduler* g_scheduler;

void action(uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4) {
    bool onItsLoop = ZIV_workloop_in_gate(g_scheduler->workloop()->kernelWorkloop());
    g_ran.push_back("action " + std::to_string(a1) + " " + std::to_string(a2) + " " + std::to_string(a3) + " " +
                    std::to_string(a4) + (onItsLoop ? " on its workloop" : ""));
}
// Records a1 alone under another word, so the log shows which entries fell back to the default
// action.
void fallback(uint64_t a1, uint64_t, uint64_t, uint64_t) { g_ran.push_back("default " + std::to_string(a1)); }
void nothing(uint64_t, uint64_t, uint64_t, uint64_t) {}

class AsyncScheduler : public QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        // g_ran outlives a single test, so lines left by an earlier one would break the
        // comparisons.
        g_ran.clear();
    }
};

TEST_F(AsyncScheduler, EntriesRunInOrderOnTheSchedulersWorkloop) {
    std::vector<uint32_t> ids;
    run(
        [&] {
            g_scheduler = UPAsynchronousScheduler::create(nullptr, "glb_driver_low", 0, 8);
            ASSERT_NE(g_scheduler, nullptr);
            g_scheduler->setDefaultAction(fallback);
            uint32_t id = 0;
            g_scheduler->startThreadWithAction(action, &id, 1, 2, 3, 4);
            ids.push_back(id);
            // The null action is accepted because a default is set; placed between two ordinary
            // entries, it also shows that falling back does not change the order.
            g_scheduler->createArgumentEntry(nullptr, &id, 7, 0, 0, 0);
            ids.push_back(id);
            g_scheduler->startThreadWithAction(action, &id, 5, 6, 7, 8);
            ids.push_back(id);
            // The pause gives the scheduler's workloop time to run the three entries and retire
            // them.
            ZIV_scheduler_pause(1000);
            ids.push_back(g_scheduler->queued());
        },
        100000);
    // Three ids counted from 1, then the queue length after the pause: 0, since retired entries
    // are no longer counted.
    EXPECT_EQ(ids, std::vector<uint32_t>({1, 2, 3, 0}));
    EXPECT_EQ(g_ran, std::vector<std::string>(
                         {"action 1 2 3 4 on its workloop", "default 7", "action 5 6 7 8 on its workloop"}));
}

TEST_F(AsyncScheduler, MissingActionsAreRefused) {
    std::vector<uint32_t> got;
    run([&] {
        g_scheduler = UPAsynchronousScheduler::create(nullptr, "glb_driver_low", 0, 8);
        got.push_back(g_scheduler->startThreadWithAction(nullptr, nullptr));
        // With no default set, this null action gets past the pool and is refused when it is
        // queued, so the two calls fail with the same status but log different lines.
        got.push_back(g_scheduler->createArgumentEntry(nullptr, nullptr, 0, 0, 0, 0));
        got.push_back(g_scheduler->queued());
    });
    EXPECT_EQ(got, std::vector<uint32_t>({0x80000001, 0x80000001, 0}));
    EXPECT_EQ(lines_with("NULL pAction passed").size(), 1u);
    EXPECT_EQ(lines_with("no default action for argument relying on it").size(), 1u);
}

TEST_F(AsyncScheduler, The513thEntryIsRefusedUntilThePoolDrains) {
    std::vector<uint32_t> got;
    run(
        [&] {
            g_scheduler = UPAsynchronousScheduler::create(nullptr, "glb_driver_low", 0, 8);
            uint32_t refused = 0;
            // No pause inside the loop: a slot given back midway would let the 513th call in.
            // Calls 1 to 512 fill the pool and the last one finds no free slot.
            for (int i = 0; i < 513; ++i)
                if (g_scheduler->startThreadWithAction(nothing, nullptr)) ++refused;
            got.push_back(refused);
            ZIV_scheduler_pause(10000);
            got.push_back(g_scheduler->queued());
            // Succeeds only if the drained slots can be claimed again.
            got.push_back(g_scheduler->startThreadWithAction(nothing, nullptr));
        },
        100000);
    EXPECT_EQ(got, std::vector<uint32_t>({1, 0, 0}));
    EXPECT_EQ(lines_with("ERROR: pool size exhausted").size(), 1u);
}

TEST_F(AsyncScheduler, EndingASchedulerWithWorkQueuedStops) {
    std::string message = run_to_halt([] {
        g_scheduler = UPAsynchronousScheduler::create(nullptr, "glb_driver_low", 0, 8);
        g_scheduler->startThreadWithAction(nothing, nullptr);
        // free() is called directly because the queued entry holds a reference, so a release() of
        // the creator's own would not end the scheduler.
        g_scheduler->free();
    });
    EXPECT_NE(message.find("argument queue not empty!"), std::string::npos) << message;
}

}  // namespace
