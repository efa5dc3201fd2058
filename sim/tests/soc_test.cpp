// The SoC's baton and virtual time, driven by a core entry that uses the
// SoC's core-side calls directly (no kernel).
#include "sim/soc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/core/execution.h"

namespace {

TEST(Soc, RunForAdvancesTimeWhileTheCoreWaits) {
    sim::Soc soc;
    int wakeups = 0;
    soc.start_cpu(0, [&] {
        sim::Cpu& cpu = *sim::Soc::current();
        for (;;) {
            cpu.soc().wait_for_interrupt(cpu);
            ++wakeups;
            cpu.set_irq(false);
        }
    });
    soc.clock().schedule_at(soc.clock().us_to_ticks(300), [&] { soc.cpu(0).set_irq(true); });
    soc.run_for(100);
    EXPECT_EQ(soc.now_us(), 100u);
    EXPECT_EQ(wakeups, 0);
    soc.run_for(500);
    EXPECT_EQ(soc.now_us(), 600u);
    EXPECT_EQ(wakeups, 1);
}

TEST(Soc, RunUntilIdleDoesNotJumpToFutureEvents) {
    sim::Soc soc;
    bool fired = false;
    soc.start_cpu(0, [&] {
        sim::Cpu& cpu = *sim::Soc::current();
        for (;;) cpu.soc().wait_for_interrupt(cpu);
    });
    soc.clock().schedule_at(soc.clock().us_to_ticks(50), [&] { fired = true; });
    soc.run_until_idle();
    EXPECT_FALSE(fired);
    EXPECT_EQ(soc.now_us(), 0u);
}

// Blocks the core ran count before a register access: settling (a write's
// first step) and a read's step charge them, so an event they reach has
// fired before the device sees the access, and one beyond has not.
TEST(Soc, AnAccessSeesTheEventsTheBlocksRunBeforeItReached) {
    sim::Soc soc;  // 8 blocks a tick
    std::vector<std::string> seen;
    auto note = [&](const char* what) {
        seen.push_back(what + std::string(" at ") + std::to_string(soc.clock().now()));
    };
    soc.clock().schedule_at(100, [&] { note("event"); });
    soc.clock().schedule_at(300, [&] { note("late event"); });
    soc.start_cpu(0, [&] {
        sim::Cpu& cpu = *sim::Soc::current();
        sim::charge_blocks(8 * 150);  // 150 ticks of code
        cpu.soc().settle(cpu);
        note("write");
        sim::charge_blocks(8 * 100);
        cpu.soc().time_step(cpu);
        note("read");
        for (;;) cpu.soc().wait_for_interrupt(cpu);
    });
    soc.run_for(20);  // 480 ticks
    const std::vector<std::string> want{"event at 150", "write at 150", "read at 251", "late event at 300"};
    EXPECT_EQ(seen, want);
}

TEST(Soc, HaltIsReportedWithReasonAndMessage) {
    sim::Soc soc;
    std::vector<sim::HaltReport> seen;
    soc.on_halt = [&](const sim::HaltReport& h) { seen.push_back(h); };
    soc.start_cpu(0, [&] {
        sim::Cpu& cpu = *sim::Soc::current();
        cpu.soc().note_halt(cpu, 4, "boom");
        for (;;) cpu.soc().wait_for_interrupt(cpu);
    });
    soc.run_for(10);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].reason, 4u);
    EXPECT_EQ(seen[0].message, "boom");
    EXPECT_TRUE(soc.halted(0));
}

}  // namespace

namespace {

// Frames are some hundreds of bytes apart in the kernel's records, so many
// share a slot of the cache in front of the record: every lookup must still
// answer the context bound now, and none once unbound.
TEST(Soc, FrameContextsAnswerWhatIsBoundThroughTheirCache) {
    sim::Soc soc;
    constexpr int kFrames = 64;
    struct alignas(16) Frame {
        unsigned char bytes[828];
    };
    static Frame frames[kFrames];
    static sim::HostContext contexts[kFrames], other;
    for (int i = 0; i < kFrames; ++i) soc.bind_frame_context(&frames[i], &contexts[i]);
    for (int round = 0; round < 2; ++round)  // the second round answers from the cache
        for (int i = 0; i < kFrames; ++i) ASSERT_EQ(soc.frame_context(&frames[i]), &contexts[i]) << i;
    for (int i = 0; i < kFrames; i += 2) soc.unbind_frame_context(&frames[i]);
    soc.bind_frame_context(&frames[1], &other);
    for (int i = 0; i < kFrames; ++i) {
        sim::HostContext* want = i % 2 == 0 ? nullptr : i == 1 ? &other : &contexts[i];
        EXPECT_EQ(soc.frame_context(&frames[i]), want) << i;
    }
    EXPECT_EQ(soc.frame_contexts().size(), static_cast<size_t>(kFrames / 2));
    for (Frame& frame : frames) soc.unbind_frame_context(&frame);  // the SoC frees what stays bound
}

// Each input against each mask: F masks the FIQ, I the IRQ and the doorbell;
// inputs share one word, so dropping one leaves the others up.
TEST(Soc, AnInterruptInputIsUpForDeliveryUnlessPstateMasksIt) {
    sim::Soc soc;
    sim::Cpu& cpu = soc.cpu(0);
    struct Input {
        const char* name;
        void (sim::Cpu::*set)(bool);
        uint32_t masked_by;
    };
    const Input inputs[] = {
        {"irq", &sim::Cpu::set_irq, sim::kDaifI},
        {"fiq", &sim::Cpu::set_fiq, sim::kDaifF},
        {"ipi", &sim::Cpu::set_ipi, sim::kDaifI},
    };
    const uint32_t masks[] = {
        0, sim::kDaifF, sim::kDaifI, sim::kDaifF | sim::kDaifI, sim::kDaifAll, sim::kDaifD | sim::kDaifA};
    for (const Input& input : inputs) {
        (cpu.*input.set)(true);
        for (uint32_t daif : masks) {
            cpu.daif = daif;
            EXPECT_EQ(cpu.unmasked_line_up(), (daif & input.masked_by) == 0) << input.name << " daif " << daif;
        }
        cpu.daif = 0;
        (cpu.*input.set)(false);
        EXPECT_FALSE(cpu.unmasked_line_up()) << input.name;
    }
    cpu.set_irq(true);
    cpu.set_ipi(true);
    cpu.set_fiq(true);
    cpu.set_irq(false);
    EXPECT_TRUE(cpu.irq_pending());  // the doorbell is still up
    EXPECT_TRUE(cpu.ipi_pending());
    EXPECT_TRUE(cpu.fiq_pending());
    cpu.set_ipi(false);
    EXPECT_FALSE(cpu.irq_pending());
    EXPECT_TRUE(cpu.fiq_pending());
    cpu.set_fiq(false);
    EXPECT_FALSE(cpu.fiq_pending());
}

}  // namespace
