// Several cores on one SoC: the seeded interleaving, WFE and SEV across
// cores, the doorbells, the release of a secondary core and the routing of
// the interrupt controller's sources.
#include <gtest/gtest.h>

#include <vector>

#include "sim/core/execution.h"
#include "sim/devices/cpu_cluster.h"
#include "sim/devices/wrapper_intc.h"
#include "sim/soc.h"

namespace {

constexpr uint64_t kWrapper = 0x24A400000ull;

sim::SocConfig two_cores(uint64_t seed) {
    sim::SocConfig config;
    config.cpus = 2;
    config.interleave_seed = seed;
    config.switch_one_in = 3;
    return config;
}

sim::Cpu& here() { return *sim::Soc::current(); }

// The core stops for good (a halted core never wakes again).
void wait_forever() {
    here().soc().note_halt(here(), 0, "done");
    for (;;) here().soc().wait_for_interrupt(here());
}

// Each core records its number at every delivery point it passes, a
// quarter batch of blocks apart.
std::vector<unsigned> interleaving(uint64_t seed) {
    sim::Soc soc(two_cores(seed));
    std::vector<unsigned> trace;
    auto body = [&trace] {
        for (int i = 0; i < 200; ++i) {
            trace.push_back(here().index());
            sim::charge_blocks(sim::Soc::kDrawBlocks / 4);
            here().soc().settle(here());
            here().soc().delivery_point(here());
        }
        wait_forever();
    };
    soc.start_cpu(0, body);
    soc.start_cpu(1, body);
    soc.run_until_idle();
    return trace;
}

TEST(MultiCore, TheSeedFixesTheInterleaving) {
    std::vector<unsigned> first = interleaving(7);
    ASSERT_EQ(first.size(), 400u);
    EXPECT_EQ(first, interleaving(7));
    EXPECT_NE(first, interleaving(8));
    // Mixed, not one core after the other.
    size_t changes = 0;
    for (size_t i = 1; i < first.size(); ++i) changes += first[i] != first[i - 1];
    EXPECT_GT(changes, 20u);
}

// The cores run different amounts between their turns, so each hands the
// host thread's count over at a different level: a core is charged what it
// ran and nothing of what the other one left, whatever the interleaving.
TEST(MultiCore, ACoreIsChargedOnlyTheBlocksItRan) {
    constexpr int kSteps = 300;
    for (uint64_t seed : {1, 2, 7}) {
        sim::Soc soc(two_cores(seed));
        auto body = [](int64_t per_step) {
            return [per_step] {
                for (int i = 1; i <= kSteps; ++i) {
                    sim::charge_blocks(per_step * 100);
                    here().soc().settle(here());  // the count never runs out
                    here().soc().delivery_point(here());
                }
                wait_forever();
            };
        };
        soc.start_cpu(0, body(1));
        soc.start_cpu(1, body(7));
        soc.run_until_idle();
        EXPECT_GT(soc.core_switches(), 10u) << "seed " << seed;
        EXPECT_EQ(soc.cpu(0).exec_blocks, uint64_t{100 * kSteps}) << "seed " << seed;
        EXPECT_EQ(soc.cpu(1).exec_blocks, uint64_t{700 * kSteps}) << "seed " << seed;
        // Whole ticks of each core's blocks (each core carries its own rest).
        EXPECT_EQ(soc.clock().now(), uint64_t{100 * kSteps / 8 + 700 * kSteps / 8}) << "seed " << seed;
    }
}

// The baton passes by code run, not by points: a core that reaches the
// SoC every few blocks (register accesses) beside one that only computes
// (reaching it at its budget's run-outs, a batch apart) gets about half
// the clock, not a sliver of it. Alone its work takes 10000 ticks.
TEST(MultiCore, ACoreThatTouchesRegistersKeepsPaceBesideOneThatComputes) {
    constexpr int kAccesses = 10000, kBatches = 400;
    constexpr int64_t kBlocksPerAccess = 8;
    for (uint64_t seed : {1, 2, 7}) {
        sim::SocConfig config = two_cores(seed);
        config.switch_one_in = 8;
        sim::Soc soc(config);
        uint64_t done = 0;
        soc.start_cpu(0, [&done] {
            for (int i = 0; i < kAccesses; ++i) {
                sim::charge_blocks(kBlocksPerAccess);
                here().soc().settle(here());
                here().soc().delivery_point(here());
            }
            done = here().soc().clock().now();
            wait_forever();
        });
        soc.start_cpu(1, [] {
            for (int i = 0; i < kBatches; ++i) {
                sim::charge_blocks(static_cast<int64_t>(sim::Soc::kDrawBlocks));
                here().soc().settle(here());
                here().soc().delivery_point(here());
            }
            wait_forever();
        });
        soc.run_until_idle();
        EXPECT_GT(done, uint64_t{kAccesses});
        // Drawn at every point it would finish after the computing core's 51200.
        EXPECT_LT(done, uint64_t{4 * kAccesses}) << "seed " << seed;
    }
}

TEST(MultiCore, WfeWaitsForAnotherCoresSev) {
    sim::SocConfig config = two_cores(3);
    config.switch_one_in = 0;  // turns pass only when a core waits
    sim::Soc soc(config);
    std::vector<int> order;
    soc.start_cpu(0, [&] {
        order.push_back(1);
        here().event_register = false;
        here().in_wfe = true;
        while (!here().event_register) here().soc().wait_for_interrupt(here());
        here().in_wfe = false;
        order.push_back(3);
        wait_forever();
    });
    soc.start_cpu(1, [&] {
        order.push_back(2);
        for (unsigned i = 0; i < here().soc().cpu_count(); ++i) here().soc().cpu(i).event_register = true;
        wait_forever();
    });
    soc.run_until_idle();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(MultiCore, DoorbellRaisesTheTargetCoresIrqUntilCleared) {
    sim::Soc soc(two_cores(5));
    sim::CpuCluster cluster(soc);
    cluster.attach(soc.bus(), kWrapper);
    bool woke = false;
    soc.start_cpu(0, [&] {
        soc.bus().write(kWrapper + sim::CpuCluster::kTrigger, 4, 1u << 1);
        wait_forever();
    });
    soc.start_cpu(1, [&] {
        here().soc().wait_for_interrupt(here());
        woke = here().ipi_pending();
        soc.bus().write(kWrapper + sim::CpuCluster::kClear, 4, 1u << 1);
        wait_forever();
    });
    soc.run_until_idle();
    EXPECT_TRUE(woke);
    EXPECT_FALSE(soc.cpu(1).irq_pending());
    EXPECT_FALSE(soc.cpu(0).irq_pending());
    EXPECT_EQ(cluster.doorbells_rung(), 1u);
}

void secondary_entry(uint64_t argument) {
    here().loader_argument = argument + here().index();
    wait_forever();
}

TEST(MultiCore, ReleaseStartsASecondaryAtTheArmedEntryOnce) {
    sim::Soc soc(two_cores(9));
    sim::CpuCluster cluster(soc);
    cluster.attach(soc.bus(), kWrapper);
    uint64_t started_before = 0, started_after = 0;
    soc.start_cpu(0, [&] {
        here().load_address = 0x800000000ull;
        here().loader_argument = 40;
        soc.bus().write(kWrapper + sim::CpuCluster::kRelease, 4, 0b10);  // not armed: ignored
        soc.bus().read(kWrapper + sim::CpuCluster::kRelease, 4, &started_before);
        cluster.arm(&secondary_entry);
        soc.bus().write(kWrapper + sim::CpuCluster::kRelease, 4, 0b111);  // core 0 and core 2 do not count
        soc.bus().write(kWrapper + sim::CpuCluster::kRelease, 4, 0b10);   // already started
        soc.bus().read(kWrapper + sim::CpuCluster::kRelease, 4, &started_after);
        wait_forever();
    });
    soc.run_until_idle();
    EXPECT_EQ(started_before, 0b01u);
    EXPECT_EQ(started_after, 0b11u);
    EXPECT_EQ(soc.cpu(1).load_address, 0x800000000ull);
    EXPECT_EQ(soc.cpu(1).loader_argument, 41u);
}

TEST(MultiCore, TimerGroupsGoToTheirCoreAndEverythingElseToCoreZero) {
    sim::Soc soc(two_cores(11));
    sim::WrapperIntc intc(soc.cpu(0));
    intc.add_target(soc.cpu(1));
    intc.attach(soc.bus(), kWrapper);
    uint64_t seen[2] = {};
    uint64_t external_on_1 = ~0ull;
    auto read_next = [&soc] {
        uint64_t id = 0;
        soc.bus().read(kWrapper + 0x818, 4, &id);
        return id;
    };
    soc.start_cpu(0, [&] {
        soc.bus().write(kWrapper + 0x1018 + 4, 4, 2);  // timer group 1 on
        intc.set_timer_group(1, true);
        soc.bus().write(kWrapper + 0xA80, 4, 1);  // external line 0 unmasked
        intc.set_line(0, true);
        wait_forever();
    });
    soc.start_cpu(1, [&] {
        here().soc().wait_for_interrupt(here());
        seen[1] = read_next();
        external_on_1 = read_next();
        wait_forever();
    });
    soc.run_until_idle();
    EXPECT_EQ(seen[1], 0x70008u);
    EXPECT_EQ(external_on_1, 0u);
    EXPECT_FALSE(soc.cpu(1).irq_pending());
    EXPECT_TRUE(soc.cpu(0).irq_pending());
    EXPECT_EQ(read_next(), 0x10000u);  // the host reads core 0's view
}

}  // namespace
