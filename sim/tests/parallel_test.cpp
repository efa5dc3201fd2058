// The parallel mode: the cores' host threads run at once, virtual time
// moves only at read steps and at the jumps of a world where every core
// waits, and the host side runs only once every core has stopped. Checks
// here hold for every interleaving the host's scheduler picks.
#include <gtest/gtest.h>

#include <atomic>

#include "sim/devices/cpu_cluster.h"
#include "sim/soc.h"

namespace {

constexpr uint64_t kWrapper = 0x24A400000ull;

sim::SocConfig parallel_cores(unsigned n = 2) {
    sim::SocConfig config;
    config.cpus = n;
    config.parallel = true;
    return config;
}

sim::Cpu& here() { return *sim::Soc::current(); }

void wait_forever() {
    here().soc().note_halt(here(), 0, "done");
    for (;;) here().soc().wait_for_interrupt(here());
}

void read_steps(int n) {
    for (int i = 0; i < n; ++i) here().soc().time_step(here());
}

// Each core waits for the other's flag without passing any delivery point:
// with one core at a time this never ends.
TEST(Parallel, CoresRunAtOnce) {
    sim::Soc soc(parallel_cores());
    std::atomic<int> arrived{0};
    auto meet = [&] {
        arrived.fetch_add(1);
        while (arrived.load() < 2) {}
        wait_forever();
    };
    soc.start_cpu(0, meet);
    soc.start_cpu(1, meet);
    soc.run_until_idle();
    EXPECT_EQ(arrived.load(), 2);
    EXPECT_EQ(soc.halts().size(), 2u);
    EXPECT_EQ(soc.core_switches(), 0u);
}

// Each read step adds its ticks under the lock, whoever takes it; a world
// where every core waits with nothing due stops without a jump.
TEST(Parallel, TimeMovesOnlyByTheReadStepsOfAllCores) {
    sim::Soc soc(parallel_cores());
    soc.start_cpu(0, [] {
        read_steps(300);
        wait_forever();
    });
    soc.start_cpu(1, [] {
        read_steps(200);
        wait_forever();
    });
    soc.run_until_idle();
    EXPECT_EQ(soc.clock().now(), 500u * soc.config().read_step_ticks);
}

// The last core to wait makes time jump to the next event; the event wakes
// the other core at its time.
TEST(Parallel, TimeJumpsWhenEveryCoreWaits) {
    sim::Soc soc(parallel_cores());
    uint64_t woke_at = 0;
    soc.start_cpu(0, [&] {
        {
            sim::MachineLock lock(soc);
            soc.clock().schedule_at(24000, [&soc] { soc.cpu(1).set_irq(true); });
        }
        wait_forever();
    });
    soc.start_cpu(1, [&] {
        here().soc().wfi(here());
        {
            sim::MachineLock lock(soc);
            woke_at = soc.clock().now();
        }
        wait_forever();
    });
    soc.run_for(5000);
    EXPECT_EQ(woke_at, 24000u);
    EXPECT_EQ(soc.halts().size(), 2u);
    EXPECT_EQ(soc.now_us(), 5000u);
}

// A read that reaches the run's limit stops the world: every core parks at
// its next port call, the host looks at a still machine, and the next run
// goes on where each core stopped.
TEST(Parallel, TheLimitStopsEveryCoreAndTheNextRunGoesOn) {
    sim::Soc soc(parallel_cores());
    std::atomic<uint64_t> steps[2] = {0, 0};
    auto busy = [&] {
        for (;;) {
            here().soc().time_step(here());
            steps[here().index()].fetch_add(1, std::memory_order_relaxed);
        }
    };
    soc.start_cpu(0, busy);
    soc.start_cpu(1, busy);
    soc.run_for(100);
    uint64_t limit = soc.clock().us_to_ticks(100);
    EXPECT_EQ(soc.clock().now(), limit);
    EXPECT_TRUE(soc.cpu(0).parked);
    EXPECT_TRUE(soc.cpu(1).parked);
    uint64_t first[2] = {steps[0].load(), steps[1].load()};
    EXPECT_EQ(first[0] + first[1] + 1, limit) << "one read reached the limit and parked before counting";
    soc.run_for(100);
    EXPECT_EQ(soc.clock().now(), 2 * limit);
    // The read that parked counts once its core runs again, which it may not
    // do before the other core reaches the next limit.
    uint64_t counted = steps[0].load() + steps[1].load();
    EXPECT_GE(counted, 2 * limit - 2);
    EXPECT_LE(counted, 2 * limit - 1);
}

TEST(Parallel, WfeWaitsForAnotherCoresSev) {
    sim::Soc soc(parallel_cores());
    std::atomic<bool> ready{false};
    bool saw_ready = false;
    soc.start_cpu(0, [&] {
        while (!ready.load(std::memory_order_acquire)) here().soc().wfe(here());
        saw_ready = true;
        wait_forever();
    });
    soc.start_cpu(1, [&] {
        read_steps(50);
        ready.store(true, std::memory_order_release);
        here().soc().send_event();
        wait_forever();
    });
    soc.run_until_idle();
    EXPECT_TRUE(saw_ready);
    EXPECT_EQ(soc.halts().size(), 2u);
}

// A core released by a register write of another joins the run at once.
void secondary_entry(uint64_t) {
    read_steps(10);
    wait_forever();
}

TEST(Parallel, AReleasedSecondaryJoinsTheRun) {
    sim::Soc soc(parallel_cores(3));
    sim::CpuCluster cluster(soc);
    cluster.attach(soc.bus(), kWrapper);
    cluster.arm(&secondary_entry);
    soc.start_cpu(0, [&] {
        {
            sim::MachineLock lock(soc);
            soc.bus().write(kWrapper + sim::CpuCluster::kRelease, 4, 0b110);
        }
        read_steps(10);
        wait_forever();
    });
    soc.run_until_idle();
    ASSERT_EQ(soc.halts().size(), 3u);
    EXPECT_EQ(soc.clock().now(), 30u * soc.config().read_step_ticks);
}

// A core powers down while the other runs on; the host's restart runs its
// entry again, which resumes the context saved before the power-down.
TEST(Parallel, APoweredDownCoreRestartsAndResumesItsSavedContext) {
    sim::Soc soc(parallel_cores());
    int entries = 0;
    bool resumed = false;
    sim::HostContext* saved = nullptr;
    soc.start_cpu(0, [&] {
        sim::Cpu& cpu = here();
        if (++entries > 1) soc.switch_to_saved(cpu, saved);
        saved = cpu.running;
        soc.power_down(cpu);
        resumed = true;
        wait_forever();
    });
    soc.start_cpu(1, [] {
        read_steps(100);
        wait_forever();
    });
    soc.run_for(10);
    ASSERT_TRUE(soc.powered_down(0));
    soc.restart_core(0);
    soc.run_for(10);
    EXPECT_EQ(entries, 2);
    EXPECT_TRUE(resumed);
    EXPECT_EQ(soc.cpu(0).restarts, 1u);
    EXPECT_EQ(soc.halts().size(), 2u);
}

// The SoC goes away with its cores stopped in the middle of their work.
TEST(Parallel, ShutdownUnwindsCoresStoppedAnywhere) {
    auto soc = std::make_unique<sim::Soc>(parallel_cores());
    soc->start_cpu(0, [] {
        for (;;) here().soc().time_step(here());
    });
    soc->start_cpu(1, [] {
        for (;;) here().soc().wfi(here());
    });
    soc->run_for(10);
    soc.reset();
    SUCCEED();
}

}  // namespace
