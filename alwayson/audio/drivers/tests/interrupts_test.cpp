// The drivers' interrupt plumbing: a line's enables counted across the
// drivers that share it, registration only with a handler for the line,
// and every registered driver's handleInterrupt run on the work loop when
// the line fires.
#include <gtest/gtest.h>

#include "alwayson/audio/drivers/interrupts.h"
#include "alwayson/audio/framework/tests/on_core.h"
#include "alwayson/hub/service/run_loop.h"
#include "ziv/thread.h"

using namespace af;

namespace {

struct Counting : PlainComponent {
    int interrupts = 0;
    uint64_t line = 0;
    explicit Counting(uint32_t id, ZIVMutex* lock) : PlainComponent(id, fourcc("irqt"), lock) {}
    Component* handleInterrupt(uint64_t irq) override {
        ++interrupts;
        line = irq;
        return this;
    }
};

struct Interrupts : audio_test::OnCore {};

TEST_F(Interrupts, EnablesAreCountedPerLine) {
    run([] {
        ZIVMutex lock, a, b;
        InterruptEventsource source;
        InterruptHandler handler(0x10036, &source, &lock);
        EXPECT_EQ(InterruptHandler::find(0x10036), &handler);
        Counting first(fourcc("irq0"), &a), second(fourcc("irq1"), &b);
        InterruptEventHandler orphan(0x10099), one(0x10036), two(0x10036);
        EXPECT_EQ(orphan.registerCallback(&first), kNoDevice);
        EXPECT_EQ(orphan.setEnable(true), kBadArgument);
        ASSERT_EQ(one.registerCallback(&first), kOk);
        ASSERT_EQ(two.registerCallback(&second), kOk);
        ASSERT_EQ(one.setEnable(true), kOk);
        ASSERT_EQ(two.setEnable(true), kOk);
        EXPECT_EQ(handler.enableCount(), 2u);
        ASSERT_EQ(one.setEnable(false), kOk);
        EXPECT_EQ(handler.enableCount(), 1u);  // the line stays on for the other
        ASSERT_EQ(two.setEnable(false), kOk);
        EXPECT_EQ(two.setEnable(false), kCountUnderflow);
        EXPECT_FALSE(two.enabled());
    });
}

TEST_F(Interrupts, AFiringLineRunsItsDriversOnTheWorkLoop) {
    // Kept inside the body: these objects lock and unlock kernel locks when
    // they go, which only the simulated core may do.
    static int counts[2];
    static uint64_t line;
    run(
        [] {
            ZIVMutex lock, a, b;
            InterruptEventsource source;
            InterruptHandler handler(0x10035, &source, &lock);
            Counting first(fourcc("irq2"), &a), second(fourcc("irq3"), &b);
            InterruptEventHandler one(0x10035), two(0x10035);
            RunLoop* loop = RunLoop::create("drivers", nullptr, 8192, 20);
            ASSERT_EQ(handler.attachSource(loop->workloop()), kOk);
            ASSERT_EQ(one.registerCallback(&first), kOk);
            ASSERT_EQ(two.registerCallback(&second), kOk);
            handler.fire();
            handler.fire();  // before the loop ran: one delivery
            ZIV_scheduler_pause(1000);
            handler.fire();
            ZIV_scheduler_pause(1000);
            counts[0] = first.interrupts;
            counts[1] = second.interrupts;
            line = first.line;
            // The loop keeps the source: leave it no work once the body ends.
            ZIV_workloop_remove(loop->workloop(), source.kernelSource());
        },
        10000);
    EXPECT_EQ(counts[0], 2);
    EXPECT_EQ(counts[1], 2);
    EXPECT_EQ(line, 0x10035u);
}

}  // namespace
