// Power primitives of the simulated core, driven by core entries that use
// the SoC's core-side calls directly (no kernel): a core that powers down
// loses its registers and runs the domain hooks; the host's restart runs
// the entry again on a fresh stack, and switching back into the context
// saved before the power-down returns from it; a cold start drops every
// context of the run before. The power manager resets a domain's models
// when the domain falls to off.
#include <gtest/gtest.h>

#include <stdexcept>

#include "sim/devices/power_manager.h"
#include "sim/soc.h"

namespace {

struct CoreRun {
    int entries = 0;
    int returned_from_power_down = 0;
    sim::HostContext* saved = nullptr;
    bool cold = false;
};

// First entry: set a register, save the running context, power down. Each
// later entry switches back into the saved context, unless it is a cold
// start's, which just waits.
void entry(sim::Soc& soc, CoreRun& run) {
    sim::Cpu& cpu = *sim::Soc::current();
    if (++run.entries > 1) {
        EXPECT_EQ(cpu.regs().get(sim::reg::VBAR_EL1), 0u) << "registers back at reset";
        if (!run.cold) soc.switch_to_saved(cpu, run.saved);
        for (;;) soc.wait_for_interrupt(cpu);
    }
    cpu.write_sysreg(sim::reg::VBAR_EL1, 0x1000);
    cpu.daif = 0;
    run.saved = cpu.running;
    soc.power_down(cpu);
    ++run.returned_from_power_down;
    for (;;) soc.wait_for_interrupt(cpu);
}

TEST(CorePower, ARestartRunsTheEntryAgainAndTheSavedContextReturnsFromThePowerDown) {
    sim::Soc soc;
    CoreRun run;
    std::vector<unsigned> hooks;
    soc.add_power_down_hook([&](unsigned cpu) { hooks.push_back(cpu); });
    soc.start_cpu(0, [&] { entry(soc, run); });
    EXPECT_THROW(soc.restart_core(0), std::logic_error);  // not yet down: it has not run
    soc.run_for(10);
    ASSERT_TRUE(soc.powered_down(0));
    EXPECT_EQ(hooks, std::vector<unsigned>{0});
    EXPECT_EQ(soc.cpu(0).daif, sim::kDaifAll);
    EXPECT_EQ(soc.cpu(0).regs().get(sim::reg::VBAR_EL1), 0u);
    EXPECT_EQ(soc.cpu(0).regs().get(sim::reg::MIDR_EL1), sim::CpuConfig{}.midr);
    soc.run_for(10);
    EXPECT_EQ(run.entries, 1) << "a powered-down core stays down";

    soc.restart_core(0);
    soc.run_for(10);
    EXPECT_FALSE(soc.powered_down(0));
    EXPECT_EQ(run.entries, 2);
    EXPECT_EQ(run.returned_from_power_down, 1);
    EXPECT_EQ(soc.cpu(0).restarts, 1u);
    EXPECT_THROW(soc.restart_core(0), std::logic_error);  // running
}

TEST(CorePower, AColdStartDropsTheContextsOfTheRunBefore) {
    sim::Soc soc;
    CoreRun run;
    run.cold = true;
    soc.start_cpu(0, [&] { entry(soc, run); });
    soc.run_for(10);
    ASSERT_TRUE(soc.powered_down(0));
    // The port binds a kernel frame to the context that powered down.
    static const int frame = 0;
    soc.bind_frame_context(&frame, run.saved);
    run.saved->frame = &frame;
    soc.cold_start(0);
    soc.run_for(10);
    EXPECT_EQ(run.entries, 2);
    EXPECT_EQ(run.returned_from_power_down, 0);
    EXPECT_TRUE(soc.frame_contexts().empty());
}

TEST(CorePower, ANeverStartedCoreCannotBeRestarted) {
    sim::Soc soc;
    EXPECT_THROW(soc.restart_core(0), std::logic_error);
    EXPECT_THROW(soc.cold_start(0), std::logic_error);
}

TEST(PowerManagerModel, ADomainFallingToOffResetsItsModelsOnce) {
    sim::Bus bus;
    sim::PowerManager pm;
    pm.attach(bus, sim::PowerManager::kBase + sim::PowerManager::kWindowBytes - 4);
    constexpr uint64_t kDomain = sim::PowerManager::kPowerStateFirst;
    const uint64_t address = sim::PowerManager::kBase + kDomain;
    int resets = 0;
    pm.on_domain_off(kDomain, [&] { ++resets; });
    auto request = [&](uint32_t code) {
        bus.write(address, 4, code);
        uint64_t v = 0;
        bus.read(address, 4, &v);  // the current state follows
        return (v >> 4) & 0xF;
    };
    EXPECT_EQ(request(15), 15u);
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(request(0), 0u);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(request(0), 0u);  // already off
    EXPECT_EQ(request(4), 4u);
    EXPECT_EQ(resets, 1);
}

}  // namespace
