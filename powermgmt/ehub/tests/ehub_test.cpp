// EHUB start, enables, accounting with its sanity stop, the doorbell's
// mask and the energy report groups.
#include "powermgmt/ehub/tests/ehub_fixture.h"

#include <vector>

#include "powermgmt/config/hist_chip.h"
#include "powermgmt/ehub/energy_groups.h"
#include "powermgmt/perf/chip_drivers.h"
#include "ziv/trace.h"
#include "ziv/vm.h"

namespace {

using namespace zperf_test;

// These tests drive the EHUB from firmware code in a simulated machine and judge it from the
// host's side. Each body passes run() a lambda that starts the block with ehub_up(), makes its
// calls and leaves its observations in g_host.values or a static. Where the shared page matters,
// copy_page() must come after the last change, because page32() and page64() are read once run()
// has returned. The assertions then go by the order of the pushes, so an added push shifts the
// expected lists. A halt is checked first, since a stopped run leaves values missing.
class EhubTest : public EhubFixture {
protected:
    // The key must fit the eight characters of a report name: six letters and two digits, plus the
    // terminator, fill the nine bytes. The result is null when no such group is registered, which
    // the tests use to prove absence.
    const sim::IoReportGroup* counter_group(uint32_t channel) {
        char key[9];
        snprintf(key, sizeof key, "ECNTER%02u", channel);
        return group(ZIV_ioreport_name_code(key));
    }
};

TEST_F(EhubTest, StartFillsThePageAndGivesTheBlockItsPageNumber) {
    run([] {
        g_host.values.push_back(pm_ehub_page_number());  // 0 before the start
        ehub_up();
        copy_page();
        g_host.values.push_back(pm_ehub_page_number());
        g_host.values.push_back(pm_ehub.channel_count);
        uint64_t pa = 0;
        // The page number handed out must be the physical address in 4 KiB units, so the test
        // works it out from the virtual address and compares the two.
        ZIV_vm_virt_to_phys(reinterpret_cast<uint64_t>(pm_ehub.page), &pa);
        g_host.values.push_back(pa >> 12);
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    ASSERT_EQ(g_host.values.size(), 4u);
    EXPECT_EQ(g_host.values[0], 0u);
    EXPECT_EQ(g_host.values[1], g_host.values[3]);
    EXPECT_NE(g_host.values[1], 0u);
    EXPECT_EQ(ehub.page_number(), g_host.values[1]);
    EXPECT_EQ(g_host.values[2], uint64_t(kChannels));
    const std::pair<uint32_t, const char*> names[] = {
        {kChBat, "BAT"}, {kChSoc, "SOC"},   {kChEcore0, "ECORE0"}, {kChEcore0 + 3, "ECORE3"}, {kChPcore0, "PCORE0"},
        {kChIsp, "ISP"}, {kChVdec, "VDEC"}, {kChMsr, "MSR"},       {kChDcs, "DCS"},           {kChGpuSram, "GPU SRAM"}};
    for (auto& [c, name] : names) {
        ASSERT_LT(c, kChannels) << name << " has no channel in the table";
        EXPECT_EQ(page_name(c), name) << c;
    }
    // The last channel's name pins the length of the table: a channel added or dropped without its
    // constant moves this entry.
    EXPECT_EQ(page_name(kChannels - 1), "GPU SRAM") << "the last channel";
    // Counter-backed SOC: its register's address, scale, selector, fields.
    EXPECT_EQ(page64(kEhubEnergy + 8 * kChSoc), kEhubBlockBase + kEhubCounters);
    EXPECT_EQ(page32(kEhubScale + 4 * kChSoc), 1000u);
    EXPECT_EQ(page32(kEhubSelector + 4 * kChSoc), 0x10000u);
    EXPECT_EQ(g_page[kEhubFields + 64 + kChSoc], 48u);
    EXPECT_EQ(page32(kEhubInterval + 4 * kChBat), 1000u);
    // Host-controlled computed nodes start enabled; the host sees the mask.
    EXPECT_EQ(page64(kEhubHostMask), (1ull << kChBat) | (1ull << kChPsu));
    // Doorbell 21: page 0x8000 of the doorbell block plus the default offset, bit 5.
    EXPECT_EQ(page64(kEhubDoorbellAddr), kMailboxDoorbellBase + 0x8000 + 0x1c000);
    EXPECT_EQ(page64(kEhubDoorbellBit), 1u << 5);
}

// The count goes 1, 2, 1, 0 and then stays at 0, while the enable register changes only on the
// first enable and on the disable that reaches 0.
TEST_F(EhubTest, EnableCountsAndCallsTheRoutineOnTheEdgesOnly) {
    run([] {
        ehub_up();
        const uint64_t gpu = 1ull << kChGpu, bat = 1ull << kChBat;
        // The answer holds the four channels that can be switched, although only GPU and BAT were
        // passed in. BAT is missing from it because it has no routine.
        g_host.values.push_back(pm_ehub_enable(true, gpu | bat));
        pm_ehub_enable(true, gpu);
        g_host.values.push_back(pm_ehub.channels[kChGpu].enable_count);
        pm_ehub_enable(false, gpu);
        g_host.values.push_back(ZIV_reg_read32(kEhubBlockBase + kEhubEnableReg));  // still on
        pm_ehub_enable(false, gpu);
        g_host.values.push_back(ZIV_reg_read32(kEhubBlockBase + kEhubEnableReg));
        pm_ehub_enable(false, gpu);  // already off: stays at zero
        g_host.values.push_back(pm_ehub.channels[kChGpu].enable_count);
        g_host.values.push_back(pm_ehub.channels[kChBat].enable_count);  // no routine: untouched
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    const uint64_t switchable = (1ull << kChGpu) | (1ull << kChVekt) | (1ull << kChIsp) | (1ull << kChGpuSram);
    // The register shows bit 12, the GPU's node number, and not its channel's bit.
    EXPECT_EQ(g_host.values, (std::vector<uint64_t>{switchable, 2, 1u << 12, 0, 0, 0}));
}

// VEKT starts enabled and is absent from the request, so the action has to switch it off as well
// as switch GPU and ISP on.
TEST_F(EhubTest, DoorbellBringsTheEnabledChannelsToTheHostsMask) {
    run([] {
        ehub_up();
        pm_ehub_enable(true, 1ull << kChVekt);
        // The host asks for GPU and ISP (and a channel without a routine).
        uint64_t wanted = (1ull << kChGpu) | (1ull << kChIsp) | (1ull << kChSoc);
        memcpy(pm_ehub.page + kEhubHostMask, &wanted, 8);
        pm_ehub_doorbell_action(nullptr);
        // The action writes its result over the request in the same mask field, so a copy taken
        // earlier would show only what the host asked for.
        copy_page();
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    uint64_t result = page64(kEhubHostMask);
    // SOC is dropped from the answer because it cannot be switched, and BAT and PSU stay although
    // the host did not ask for them.
    EXPECT_EQ(result, (1ull << kChBat) | (1ull << kChPsu) | (1ull << kChGpu) | (1ull << kChIsp));
    EXPECT_TRUE(ehub.node_enabled(12));
    EXPECT_TRUE(ehub.node_enabled(14));
    EXPECT_FALSE(ehub.node_enabled(13));
}

// One power reading in mW, the flag given to ehub_up(), and whether the core is expected to halt.
struct SanityCase {
    bool anrg;
    uint32_t power;
    bool stops;
};

class EhubSanity : public EhubFixture, public ::testing::WithParamInterface<SanityCase> {};

TEST_P(EhubSanity, NodePowerAboveTheLimitStopsOnlyWithAnrg) {
    // The lambda captures nothing, so the case reaches it through a static. The assignment is
    // separate because a static's initializer runs once, and later cases in the same process would
    // keep the first parameter.
    static SanityCase c;
    c = GetParam();
    run(
        [] {
            ehub_up(c.anrg);
            pm_ehub_account(12, 0, 1, 777, 5000, c.power, 0, 0, 0);
            // Reached only if the accounting returned, so the value's presence shows that the core
            // ran on.
            g_host.values.push_back(1);
        },
        2000);
    EXPECT_EQ(h.halted(), c.stops);
    if (c.stops)
        EXPECT_NE(
            h.halt_message().find("[3/11] Node 12 power was 30001 mW. 777 total ticks, 5000 delta nJ, 0 total nJ"),
            std::string::npos)
            << h.halt_message();
    else EXPECT_EQ(g_host.values.size(), 1u);
}

// 30000 mW passes and 30001 stops, which fixes the limit as the last allowed value. Without the
// flag even 60000 runs on.
INSTANTIATE_TEST_SUITE_P(Limits, EhubSanity,
                         ::testing::Values(SanityCase{true, 30000, false}, SanityCase{true, 30001, true},
                                           SanityCase{false, 60000, false}),
                         [](const ::testing::TestParamInfo<SanityCase>& info) {
                             // Gives names such as Anrg30001. They must be unique within the suite
                             // and made of characters gtest accepts.
                             return std::string(info.param.anrg ? "Anrg" : "NoAnrg") + std::to_string(info.param.power);
                         });

// The accounting answers the channel it charged, or 255 when it charged none: before the start,
// for an instance that does not exist and for a node without a channel.
TEST_F(EhubTest, AccountingAddsEnergyStampsTimeAndSamplesPower) {
    run([] {
        g_host.values.push_back(pm_ehub_account(12, 0, 1, 10, 1, 1, 0, 0, 0));  // not live yet
        ehub_up();
        g_host.values.push_back(pm_ehub_account(12, 0, 1, 100, 4000, 2500, 0, 0, 0));
        pm_ehub_account(12, 0, 2, 200, 6000, 3500, 0, 0, 0);
        g_host.values.push_back(pm_ehub_account(12, 1, 1, 10, 1, 1, 0, 0, 0));  // no instance 1
        g_host.values.push_back(pm_ehub_account(2, 0, 1, 10, 1, 1, 0, 0, 0));   // no BUCK node
        pm_ehub_account(4, 0, 1, 300, 999, 100, 0, 0, 0);                       // counter-backed SOC
        // Two accountings more than the history holds, so the ring wraps and slots 0 and 1 are
        // written twice.
        for (uint32_t i = 0; i < kEhubHistory + 2; ++i) pm_ehub_account(5, 0, 1, 1000 + i, 10, 1, 0, 0, 0);
        copy_page();
        const uint64_t* buckets = pm_hist_buckets(pm_hist_group(pm_hist_power_gpu.desc));
        // The answer 99 makes an unregistered histogram fail the comparison instead of reading
        // through null. The samples of 2500 and 3500 mW are expected in buckets 2 and 3, one entry
        // each.
        g_host.values.push_back(buckets ? pm_hist_entries(buckets[2]) : 99);
        g_host.values.push_back(buckets ? pm_hist_entries(buckets[3]) : 99);
        g_host.values.push_back(pm_ehub.history_next[0]);
        g_host.values.push_back(pm_ehub.history[0][1].total);
        g_host.values.push_back(pm_ehub.history[0][1].now);
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    // The last three values follow from a history of 80 slots. After 82 writes the next index is
    // 2, and slot 1 holds the last write, with a total of 82 x 10 = 820 and a time of 1000 + 81 =
    // 1081.
    EXPECT_EQ(g_host.values, (std::vector<uint64_t>{255, kChGpu, 255, 255, 1, 1, 2, 820, 1081}));
    // 4000 + 6000 nJ from the two GPU accountings; the one made before the start left nothing
    // behind.
    EXPECT_EQ(page64(kEhubEnergy + 8 * kChGpu), 10000u);
    EXPECT_EQ(page64(kEhubUpdated + 8 * kChGpu), 200u);
    EXPECT_EQ(page64(kEhubEnergy + 8 * kChSoc), kEhubBlockBase + kEhubCounters) << "the address stays";
    EXPECT_EQ(page64(kEhubUpdated + 8 * kChSoc), 300u);
}

TEST_F(EhubTest, EnergyCounterGroupsReportTheChannelsInMillijoules) {
    // 7,000,000,000 / 1000 = 7,000,000 nJ, which the group reports as 7 mJ.
    ehub.set_counter(0, 7000000000ull);  // the SOC counter, scaled by 1000
    run(
        [] {
            ehub_up();
            // 25,000,000 nJ are 25 mJ. The power stays far below the sanity limit so that the run
            // is not stopped.
            pm_ehub_account(12, 0, 1, 100, 25000000, 2500, 0, 0, 0);
            pm_ehub_account(kEhubNodeVdec, 0, 1, 100, 3000000, 300, 0, 0, 0);
            report_update();
        },
        5000);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    const struct {
        uint32_t channel;
        const char* name;
        uint64_t mj;
    } cases[] = {
        {kChGpu, "GPU", 25}, {kChSoc, "SOC", 7}, {kChVdec, "VDEC", 3}, {kChMsr, "MSR", 0}, {kChGpuSram, "GPU SRAM", 0}};
    for (const auto& c : cases) {
        const sim::IoReportGroup* g = counter_group(c.channel);
        ASSERT_NE(g, nullptr) << c.name;
        EXPECT_EQ(g->name, "Energy Counters");
        EXPECT_EQ(g->second_name, c.name);
        EXPECT_EQ(g->channels[0].value, c.mj) << c.name;
    }
    // kChannels is one past the last valid channel, so a group here would mean that registration
    // ran too far.
    EXPECT_EQ(counter_group(kChannels), nullptr) << "one group per channel";
    EXPECT_NE(group(ZIV_ioreport_name_code("ZPMHI101")), nullptr) << "the GPU's power histogram";
}

TEST_F(EhubTest, BlockModelIntegratesStatesAndEvents) {
    // SOC_REST device 0 ("SMX"): level 1 (800 MHz), active (state 2) from
    // the first read on; 12/8 per event.
    const uint64_t regs = kEnergyBlocks;
    counters.set(regs + energy_state_reg(0), 2);
    counters.set(regs + energy_level_reg(0), 1);
    counters.set(regs + energy_event_reg(0, 0), 800, 8);
    // Static, because the lambda has no captures and the values are compared after run() has
    // returned.
    static uint64_t energy[2];
    run([] {
        pm_energy_groups_init();  // works the terms out; the groups' first read starts the integration
        // A start 1000 ticks ahead keeps both reads later than the one made by the init. The time
        // between that read and t0 is not known exactly, so the first result has only a lower
        // bound, 800 x 12 / 8 = 1200.
        uint64_t t0 = ZIV_tracekit_get_ticks() + 1000;
        energy[0] = pm_energy_device_energy(0, 0, t0);
        // The gap equals the divisor of the active term, so the difference should be 800 x 800 x 3
        // = 1,920,000. The events do not change between the reads and cancel out.
        energy[1] = pm_energy_device_energy(0, 0, t0 + 722500);
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_GE(energy[0], 800u * 12 / 8) << "the events count from the start";
    // Active term at 800 MHz: 800^2 x 3 / 722500 per tick.
    EXPECT_NEAR(double(energy[1] - energy[0]), 800.0 * 800 * 3, 1.0);
}

TEST_F(EhubTest, DeviceGroupsOnlyWithPnrb) {
    run([] {
        // Must be set before the init, which is where the groups are registered. The block groups
        // appear regardless of it.
        zura_patch.pnrb = 0;
        pm_energy_groups_init();
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    const sim::IoReportGroup* block = group(ZIV_ioreport_name_code("BLOCK1"));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->second_name, "MCC");
    EXPECT_EQ(group(ZIV_ioreport_name_code("DEVNRG00")), nullptr);
}

TEST_F(EhubTest, DeviceGroupsNameTheirDevice) {
    run([] {
        zura_patch.pnrb = 1;
        pm_energy_groups_init();
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    const sim::IoReportGroup* dev = group(ZIV_ioreport_name_code("DEVNRG02"));
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(dev->second_name, "RMX");
}

}  // namespace
